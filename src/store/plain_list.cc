/*
 * Joins the lines into one text, copies the list whole, and builds the error for a bad index.
 */
#include "store/plain_list.h"

#include "store/store_text.h"

namespace kfx {

std::string PlainList::Text() const { return JoinStoreText(lines_); }

std::unique_ptr<StoreList> PlainList::Clone() const {
  return std::unique_ptr<StoreList>(new PlainList(*this));
}

Status PlainList::NoSuchLine() { return Status::InvalidArgument("no such line"); }

}  // namespace kfx

#include "store/plain_list.h"

#include "host/frame.h"
#include "store/store_text.h"

namespace kfx {

std::string PlainList::Text() const { return JoinStoreText(lines_); }

std::unique_ptr<StoreList> PlainList::Clone() const {
  return std::unique_ptr<StoreList>(new PlainList(*this));
}

const std::string& PlainList::Line(int64_t i) const {
  if (i < 0 || static_cast<uint64_t>(i) >= lines_.size()) Fail("no such line");
  return lines_[static_cast<size_t>(i)];
}

void PlainList::SetLine(int64_t i, std::string text) {
  if (i < 0 || static_cast<uint64_t>(i) >= lines_.size()) Fail("no such line");
  if (journaling()) {
    Journal([i, text](StoreList& l) { static_cast<PlainList&>(l).SetLine(i, text); });
  }
  lines_[static_cast<size_t>(i)] = std::move(text);
}

}  // namespace kfx

#include "store/plain_list.h"

#include "store/store_text.h"

namespace kfx {

std::string PlainList::Text() const { return JoinStoreText(lines_); }

std::unique_ptr<StoreList> PlainList::Clone() const {
  return std::unique_ptr<StoreList>(new PlainList(*this));
}

namespace {

Status NoSuchLine() { return Status::InvalidArgument("no such line"); }

}  // namespace

Status PlainList::Line(int64_t i, const std::string** line) const {
  if (i < 0 || static_cast<uint64_t>(i) >= lines_.size()) return NoSuchLine();
  *line = &lines_[static_cast<size_t>(i)];
  return Status::OK();
}

Status PlainList::SetLine(int64_t i, std::string text) {
  if (i < 0 || static_cast<uint64_t>(i) >= lines_.size()) return NoSuchLine();
  if (journaling()) {
    Journal([i, text](StoreList& l) { return static_cast<PlainList&>(l).SetLine(i, text); });
  }
  lines_[static_cast<size_t>(i)] = std::move(text);
  return Status::OK();
}

}  // namespace kfx

/*
 * Turns the lines into one store text and reads or replaces single lines by zero-based number,
 * checking the range before each access.
 */
#include "store/plain_list.h"

#include "host/frame.h"
#include "store/store_text.h"

namespace kfx {

std::string PlainList::Text() const { return JoinStoreText(lines_); }

// The reference points into the vector, so a later Append may leave it dangling; copy the text
// first if the list will grow.
const std::string& PlainList::Line(int64_t i) const {
  if (i < 0 || static_cast<uint64_t>(i) >= lines_.size()) Fail("no such line");
  return lines_[static_cast<size_t>(i)];
}

void PlainList::SetLine(int64_t i, std::string text) {
  if (i < 0 || static_cast<uint64_t>(i) >= lines_.size()) Fail("no such line");
  lines_[static_cast<size_t>(i)] = std::move(text);
}

}  // namespace kfx

// A store list that is nothing but its lines in order: every operation is an
// index into a vector. KMEMDATA1 uses it; its functions address lines by number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/store_list.h"

namespace kfx {

class PlainList : public StoreList {
 public:
  explicit PlainList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  size_t LineCount() const override { return lines_.size(); }
  std::string Text() const override;
  std::unique_ptr<StoreList> Clone() const override;

  // Line i; InvalidArgument when i names no line.
  Status Line(int64_t i, const std::string** line) const {
    if (!Names(i)) return NoSuchLine();
    *line = &lines_[static_cast<size_t>(i)];
    return Status::OK();
  }
  // Replaces line i; InvalidArgument when i names no line.
  Status SetLine(int64_t i, std::string text) {
    if (!Names(i)) return NoSuchLine();
    if (journaling()) {
      Journal([i, text](StoreList& l) { return static_cast<PlainList&>(l).SetLine(i, text); });
    }
    lines_[static_cast<size_t>(i)] = std::move(text);
    return Status::OK();
  }

 private:
  bool Names(int64_t i) const { return i >= 0 && static_cast<uint64_t>(i) < lines_.size(); }
  static Status NoSuchLine();

  std::vector<std::string> lines_;
};

}  // namespace kfx

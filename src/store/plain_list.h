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
  Status Line(int64_t i, const std::string** line) const;
  // Replaces line i; InvalidArgument when i names no line.
  Status SetLine(int64_t i, std::string text);

 private:
  std::vector<std::string> lines_;
};

}  // namespace kfx

// The content of one memory store: an ordered list of text lines, kept on
// disk as one CR LF line per list line. Each store keeps its lines in a list
// type of its own, with whatever index its functions answer from.
#pragma once

#include <cstddef>
#include <string>

namespace kfx {

class StoreList {
 public:
  virtual ~StoreList() = default;
  // Number of lines.
  virtual size_t LineCount() const = 0;
  // Every line in order, each followed by CR LF (the store file's content).
  virtual std::string Text() const = 0;
};

}  // namespace kfx

// The KMEM2 store: values filed by number and stock under memory keys, one
// line per value ("A5ASH600000=1.500"), in a list that keeps the file's lines
// as they are. Every operation finds its lines from an index, so a call costs
// the same on a list of a hundred lines and of a hundred thousand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/indexed_lines.h"
#include "store/store_answer.h"
#include "store/store_list.h"

namespace kfx {

class KeyedValues : public StoreList {
 public:
  explicit KeyedValues(const std::vector<std::string>& lines);

  size_t LineCount() const override { return lines_.Count(); }
  std::string Text() const override;

  // Operation op for number n and the call's market code; value is argument 3
  // (-1000000 when absent). Throws CallError when the call fails.
  StoreAnswer Run(int32_t op, int32_t n, float value, const std::string& market);

  // 1: stores value under the key: replaces the first line holding the key
  // whose text differs from the new value line, or appends one when no line
  // holds the key. Below -999999 nothing is written.
  StoreAnswer Write(int32_t n, const std::string& market, float value);
  // 2: the value in the first line holding the key; 0 when there is none.
  StoreAnswer Read(int32_t n, const std::string& market);
  // 3: removes every line holding the key.
  StoreAnswer Remove(int32_t n, const std::string& market);
  // 4: removes every line holding the number marker of n, whatever the code.
  StoreAnswer RemoveNumber(int32_t n);
  // 5: removes every line.
  StoreAnswer Clear();

 private:
  IndexedLines lines_;
};

}  // namespace kfx

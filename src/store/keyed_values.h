// The KMEM2 store: values filed by number and stock under memory keys, one
// line per value ("A5ASH600000=1.500"), in a list that keeps the file's lines
// as they are. Every operation finds its lines from an index, so a call costs
// the same on a list of a hundred lines and of a hundred thousand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/file_note.h"
#include "store/indexed_lines.h"
#include "store/store_answer.h"
#include "store/store_list.h"

namespace kfx {

// A value line of the store ("A<number>A<stock>=<value>"), as reads see it.
struct ValueLine {
  int64_t line = 0;  // from 1
  int32_t number = 0;
  std::string stock;      // the market code of its key
  std::string text;       // the value as stored
  bool readable = false;  // a read of its key answers from this line, and the value is a number
  float value = 0;        // that answer
};

// The value lines of the store's lines, found as the store's reads find
// them. With `notes`, notes a line that is no value line, a second line for
// a key (reads answer from the first line holding it) and a value that is no
// number where a read would answer it.
std::vector<ValueLine> ReadValueLines(const std::vector<std::string>& lines,
                                      std::vector<FileNote>* notes);

// KMEM2's operations, by the number a formula passes.
enum ValueOperation : int32_t {
  kWriteValue = 1,
  kReadValue = 2,
  kRemoveValue = 3,
  kRemoveNumber = 4,
  kClearValues = 5,
};

class KeyedValues : public StoreList {
 public:
  explicit KeyedValues(const std::vector<std::string>& lines);

  size_t LineCount() const override { return lines_.Count(); }
  std::string Text() const override;
  std::unique_ptr<StoreList> Clone() const override;

  // Operation op for number n and the call's market code; value is argument 3
  // (kNoValue when absent). The answer goes into *answer; a failure is
  // the call's.
  Status Run(int32_t op, int32_t n, float value, const std::string& market, StoreAnswer* answer);

  // 1: stores value under the key: replaces the first line holding the key
  // whose text differs from the new value line, or appends one when no line
  // holds the key. Below kValueFloor nothing is written; a value that is
  // not finite is InvalidArgument (no read could take it back).
  Status Write(int32_t n, const std::string& market, float value, StoreAnswer* answer);
  // 2: the value in the first line holding the key; 0 when there is none.
  // Corruption when that line holds no number.
  Status Read(int32_t n, const std::string& market, StoreAnswer* answer) const;
  // 3: removes every line holding the key.
  StoreAnswer Remove(int32_t n, const std::string& market);
  // 4: removes every line holding the number marker of n, whatever the code.
  StoreAnswer RemoveNumber(int32_t n);
  // 5: removes every line.
  StoreAnswer Clear();

  // The slot of the first line holding the key of n and market, which a read
  // answers from; false when none holds it.
  bool AnsweringLine(int32_t n, const std::string& market, uint32_t* slot) const;

 private:
  IndexedLines lines_;
};

}  // namespace kfx

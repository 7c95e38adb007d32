// The KMEMBLK store: stocks tagged with numbers, one memory key per line
// ("A5ASH600000"), in a list that keeps the file's lines as they are. Every
// operation finds its lines from an index, so a call costs the same on a
// list of a hundred lines and of a hundred thousand; the range test reads
// only the stock's own tags, whatever the width of the range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/file_note.h"
#include "store/indexed_lines.h"
#include "store/store_answer.h"
#include "store/store_list.h"

namespace kfx {

// A tag line of the store: a line that, less blanks and control bytes at
// either end, is the memory key of a number and a stock ("A5ASH600000"), as
// the tag test finds it.
struct TagLine {
  int64_t line = 0;  // from 1
  int32_t number = 0;
  std::string stock;
};

// The tag lines of the store's lines. With `notes`, notes every other line
// that is not blank.
std::vector<TagLine> ReadTagLines(const std::vector<std::string>& lines,
                                  std::vector<FileNote>* notes);

// KMEMBLK's operations, by the number a formula passes.
enum TagOperation : int32_t {
  kUntag = 0,  // with number 0: every tag cleared
  kAddTag = 1,
  kHasTag = 2,
  kCountNumber = 3,
  kCountTags = 4,
  kClearTags = 5,
  kHasRange = 6,
};

class TagList : public StoreList {
 public:
  explicit TagList(const std::vector<std::string>& lines);

  size_t LineCount() const override { return lines_.Count(); }
  std::string Text() const override;
  std::unique_ptr<StoreList> Clone() const override;

  // Operation op for number n, the upper end m of a range and the call's
  // market code; quorum is argument 4 as passed (0 when absent), converted
  // by operation 6 only. The answer goes into *answer; a failure is the
  // call's.
  Status Run(int32_t op, int32_t n, int32_t m, float quorum, const std::string& market,
             StoreAnswer* answer);

  // 0 with n != 0: removes the first line holding the key.
  StoreAnswer Untag(int32_t n, const std::string& market);
  // 1: appends the key unless a line holds it, letter case aside.
  StoreAnswer Tag(int32_t n, const std::string& market);
  // 2: whether a line, trimmed, equals the key.
  StoreAnswer HasTag(int32_t n, const std::string& market);
  // 3: how many lines hold the number marker of n, whatever the code.
  StoreAnswer CountNumber(int32_t n);
  // 4: how many lines there are.
  StoreAnswer CountLines();
  // 5, and 0 with n == 0: removes every line.
  StoreAnswer Clear();
  // 6: whether the stock carries the tags n to m (or quorum of them); a
  // quorum RoundArg cannot take is InvalidArgument.
  Status HasRange(int32_t n, int32_t m, float quorum, const std::string& market,
                  StoreAnswer* answer) const;

 private:
  // The number of lines that equal the key of some number in n ... m,
  // counted up to `enough`.
  int64_t RangeHits(int32_t n, int32_t m, int64_t enough, const std::string& market) const;

  IndexedLines lines_;
};

}  // namespace kfx

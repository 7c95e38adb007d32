// The content of one file the library holds in memory: a memory store's
// ordered lines, kept on disk as one CR LF line per list line, or the stock
// pool's table. Each keeps its content in a type of its own, with whatever
// index its functions answer from.
//
// Each change a call makes is journaled as the operation that made it, so
// that a save can make it again on the file as another process may have
// left it: disjoint changes of several hosts all reach the file, and the
// same key's later save wins.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kfx {

class StoreList;

// One change, made again on another list of the same type; a failure when
// that list cannot take it (a new stock, and every entry of the pool taken).
using StoreChange = std::function<Status(StoreList&)>;
// Changes in the order they were made. A deque: adding one never moves the
// others (a call never waits for a vector's growth), and a whole journal is
// taken by a swap.
using StoreJournal = std::deque<StoreChange>;

class StoreList {
 public:
  virtual ~StoreList() = default;
  // Number of lines (the pool: entries holding a stock).
  virtual size_t LineCount() const = 0;
  // The file's content: every line in order, each followed by CR LF (the
  // pool: its table's bytes).
  virtual std::string Text() const = 0;
  // A copy of the content, journaling nothing.
  virtual std::unique_ptr<StoreList> Clone() const = 0;

  // From now on each change is added to `journal` (nullptr: to none).
  void set_journal(StoreJournal* journal) { journal_ = journal; }

 protected:
  StoreList() = default;
  // A copy journals nothing until told to.
  StoreList(const StoreList&) {}
  StoreList& operator=(const StoreList&) = delete;

  // Notes a change just made: `redo` makes it again on a list of this type.
  void Journal(StoreChange redo) {
    if (journal_ != nullptr) journal_->push_back(std::move(redo));
  }
  // The same for a change that any list of this type takes.
  template <class Redo>
  void JournalAlways(Redo redo) {
    Journal([redo](StoreList& l) {
      redo(l);
      return Status::OK();
    });
  }
  bool journaling() const { return journal_ != nullptr; }

 private:
  StoreJournal* journal_ = nullptr;
};

}  // namespace kfx

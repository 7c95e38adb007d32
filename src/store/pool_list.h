// The stock pool as the library keeps it in memory: the table, the pool
// file's bytes, and KSTK's changes of it, each journaled like a memory
// store's so that a save makes it again on the file as it then is.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/call.h"
#include "store/pool.h"
#include "store/store_list.h"

namespace kfx {

class PoolList : public StoreList {
 public:
  // An empty table, or the table a pool file's bytes hold (ReadPoolFile).
  PoolList();
  explicit PoolList(const std::string& file_bytes);

  size_t LineCount() const override { return static_cast<size_t>(table_->Kept()); }
  // The pool file: the 5001 entries' bytes as they are in memory.
  std::string Text() const override;
  std::unique_ptr<StoreList> Clone() const override;

  const PoolTable& table() const { return *table_; }
  // For tests that set entries directly; nothing done through it is journaled.
  PoolTable& mutable_table() { return *table_; }

  // KSTK operation 1: enters `code` at `bar` with the two numbers, or
  // updates its entry, as `selector` says: 0 enters it again where it is,
  // 1 updates an entry it has, any other leaves such an entry alone. `date`
  // gives the bar's date text when it is needed. *changed is false when
  // nothing changed; Full, and nothing changed, when a new code finds every
  // entry taken.
  Status Enter(const std::string& code, const TBar& bar, float selector, float number1,
               float number2, const std::function<std::string()>& date, bool* changed);
  // KSTK operation 0: every entry cleared, or the entry of `code` (false
  // when there is none).
  void ClearAll();
  bool ClearCode(const std::string& code);

 private:
  PoolList(const PoolList& other);

  std::unique_ptr<PoolTable> table_;
};

}  // namespace kfx

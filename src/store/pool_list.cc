/*
 * Applies entries, updates and clears to the pool table in memory and journals them as closures
 * that repeat the same call on another PoolList. A save can so replay them on a table built from
 * the file's bytes, where Enter and ClearCode look the code up afresh and may land on a different
 * entry. Enter journals after its change and only while journaling() holds; the clears go through
 * JournalAlways.
 */
#include "store/pool_list.h"

#include <cstring>

#include "store/pool_file.h"

namespace kfx {

namespace {

PoolList& AsPool(StoreList& list) { return static_cast<PoolList&>(list); }

void EnterAt(PoolTable& table, int index, const std::string& code, const TBar& bar,
             const std::string& date, float number1, float number2) {
  table.SetCode(index, code);
  TPoolEntry& e = table[index];
  std::memcpy(e.EntryBar, &bar, sizeof e.EntryBar);
  SetText(&e.EntryDate, date);
  SetText(&e.LastDate, date);
  SetValue(e.Value1, number1);
  SetValue(e.Value2, number2);
}

// The entry keeps its code, bar and entry date; a number of 0 keeps its value.
void Update(TPoolEntry& e, const std::string& date, float number1, float number2) {
  SetText(&e.LastDate, date);
  if (number1 != 0) SetValue(e.Value1, number1);
  if (number2 != 0) SetValue(e.Value2, number2);
}

}  // namespace

PoolList::PoolList() : table_(new PoolTable) {}

PoolList::PoolList(const std::string& file_bytes) : PoolList() {
  ReadPoolFile(file_bytes, table_->entries(), nullptr);
  // ReadPoolFile writes the entries' bytes without SetCode, so until this runs Find would see an
  // empty pool.
  table_->RebuildIndex();
}

PoolList::PoolList(const PoolList& other)
    : StoreList(other), table_(new PoolTable(*other.table_)) {}

std::string PoolList::Text() const {
  return std::string(reinterpret_cast<const char*>(table_->entries()), kPoolFileBytes);
}

std::unique_ptr<StoreList> PoolList::Clone() const {
  return std::unique_ptr<StoreList>(new PoolList(*this));
}

Status PoolList::Enter(const std::string& code, const TBar& bar, float selector, float number1,
                       float number2, const std::function<std::string()>& date, bool* changed) {
  *changed = false;
  const int found = table_->Find(code);
  std::string text;
  // With the code held, selector 1 updates, 2 returns with nothing changed, and 0 goes on to
  // overwrite the entry in place. With it absent, all three enter it in the first empty entry.
  if (found >= 0 && selector != 0) {
    if (selector != 1) return Status::OK();
    text = date();
    Update((*table_)[found], text, number1, number2);
  } else {
    const int index = found >= 0 ? found : table_->FirstEmpty();
    // A full pool takes no new stock.
    if (index < 0) return Status::Full("stock pool is full");
    text = date();
    EnterAt(*table_, index, code, bar, text, number1, number2);
  }
  // The closure keeps the date text already fetched, because `date` is a reference that may be
  // gone by the replay.
  if (journaling()) {
    Journal([code, bar, selector, number1, number2, text](StoreList& l) {
      bool redone;
      return AsPool(l).Enter(
          code, bar, selector, number1, number2, [&text] { return text; }, &redone);
    });
  }
  *changed = true;
  return Status::OK();
}

void PoolList::ClearAll() {
  table_->Clear();
  JournalAlways([](StoreList& l) { AsPool(l).ClearAll(); });
}

bool PoolList::ClearCode(const std::string& code) {
  // Journaled whatever memory held: the file may hold the entry of another
  // host's that this one has not read yet.
  JournalAlways([code](StoreList& l) { AsPool(l).ClearCode(code); });
  const int found = table_->Find(code);
  if (found >= 0) table_->ClearEntry(found);
  return true;
}

}  // namespace kfx

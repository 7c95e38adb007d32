// KSTK: enters the formula's stock into the stock pool with the bar it
// entered at and two numbers, updates, clears and queries the entries.
#include <cstring>
#include <string>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/times.h"
#include "platform/env.h"
#include "store/memstore.h"
#include "store/pool.h"
#include "store/pool_list.h"

namespace kfx {

namespace {

// The local date of t in the user's short date format.
std::string DateText(LocalDateTime t) {
  const CivilDate d = DateOfDay(static_cast<int64_t>(DayNumber(t)));
  std::string text = GetEnv()->ShortDateText(d.year, d.month, d.day);
  if (text.empty()) Fail("no date text");
  return text;
}

// Non-empty entries, or those whose Value1 equals `value` exactly when it is not 0.
int CountEntries(const PoolTable& pool, float value) {
  if (value == 0) return pool.Kept();
  int count = 0;
  for (int i = 0; i < kPoolEntries; ++i) {
    if (pool.IsEmpty(i)) continue;
    if (ValueOf(pool[i].Value1) == static_cast<double>(value)) ++count;
  }
  return count;
}

}  // namespace

void Kstk(const TFormulaCall& call, float& result) {
  const int32_t operation = TruncArg(*call.Arg1);
  const float selector = *call.Arg2;  // compared exactly, never made whole
  const float number1 = OptionalArg(call.Arg3, 0.0f);
  const float number2 = OptionalArg(call.Arg4, 0.0f);
  const std::string code = CallStockCode(call);
  const TBar& bar = LastBar(call);
  // Both times are worked out before any operation is chosen, so a stamp
  // that cannot be converted fails every call for the stock.
  const LocalDateTime now = BarTimeToLocal(bar.Time);
  LockedStore store(kStockPool);  // keeps the background saver from taking a half-made change
  PoolList& list = store.ListAs<PoolList>();
  const PoolTable& pool = list.table();
  const int found = pool.Find(code);
  LocalDateTime then = 0;
  if (found >= 0) then = BarTimeToLocal(EntryBarOf(pool[found]).Time);

  if (operation == 0) {
    if (selector == 0) {
      list.ClearAll();
      store.SaveTrigger(true);
      result = 1;
    } else if (selector == 1) {
      store.SaveTrigger(list.ClearCode(code));
      result = 1;
    }
  } else if (operation == 1) {
    const bool changed =
        list.Enter(code, bar, selector, number1, number2, [now] { return DateText(now); });
    store.SaveTrigger(changed);
    result = 1;
  } else if (operation == 2) {
    if (selector == 1) {
      if (found >= 0) result = static_cast<float>(int{MonthDay(now)} - int{MonthDay(then)});
    } else if (selector == 2) {
      // Bit for bit, as the bar held it.
      if (found >= 0)
        std::memcpy(&result, pool[found].EntryBar + offsetof(TBar, Price), sizeof result);
    } else if (selector == 3) {
      if (found >= 0) result = static_cast<float>(ValueOf(pool[found].Value1));
    } else if (selector == 4) {
      if (found >= 0) result = static_cast<float>(ValueOf(pool[found].Value2));
    } else if (selector == 5) {
      result = found >= 0 ? 1 : 0;
    } else if (selector == 6) {
      result = static_cast<float>(CountEntries(pool, number1));
    }
  }
}

}  // namespace kfx

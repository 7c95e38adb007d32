// KSTK: enters the formula's stock into the stock pool with the bar it
// entered at and two numbers, updates, clears and queries the entries.
#include <cstring>
#include <string>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/times.h"
#include "platform/locale.h"
#include "store/memstore.h"
#include "store/pool.h"
#include "store/pool_list.h"

namespace kfx {

namespace {

// The operations, argument 1's whole part.
enum PoolOperation : int32_t { kClearEntries = 0, kEnterStock = 1, kAsk = 2 };
// What operation 0 clears, by its selector (argument 2, compared exactly).
constexpr float kWholePool = 0, kOwnEntry = 1;
// What operation 2 asks, by its selector.
constexpr float kDayDifference = 1, kEntryPrice = 2, kNumber1 = 3, kNumber2 = 4, kHeld = 5,
                kCountHeld = 6;

// The local date of t in the user's short date format.
std::string DateText(LocalDateTime t) {
  const CivilDate d = DateOfDay(static_cast<int64_t>(DayNumber(t)));
  std::string text = GetLocale()->ShortDateText(d.year, d.month, d.day);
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

// What operation 2 answers for the selector: of the stock's entry (`found`,
// -1 when the pool lacks the stock, which answers 0) or of the whole pool.
float Answer(const PoolTable& pool, int found, float selector, LocalDateTime now,
             LocalDateTime then, float number1) {
  if (selector == kHeld) return found >= 0 ? 1.0f : 0.0f;
  if (selector == kCountHeld) return static_cast<float>(CountEntries(pool, number1));
  if (found < 0) return 0;
  const TPoolEntry& e = pool[found];
  if (selector == kDayDifference)
    return static_cast<float>(int{MonthDay(now)} - int{MonthDay(then)});
  if (selector == kEntryPrice) {
    float price;  // bit for bit, as the bar held it
    std::memcpy(&price, e.EntryBar + offsetof(TBar, Price), sizeof price);
    return price;
  }
  if (selector == kNumber1) return static_cast<float>(ValueOf(e.Value1));
  if (selector == kNumber2) return static_cast<float>(ValueOf(e.Value2));
  return 0;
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
  PoolList* pool = nullptr;
  FailOnError(store.ListAs(&pool));
  PoolList& list = *pool;
  const int found = list.table().Find(code);
  LocalDateTime then = 0;
  if (found >= 0) then = BarTimeToLocal(EntryBarOf(list.table()[found]).Time);

  switch (operation) {
    case kClearEntries:
      if (selector == kWholePool) {
        list.ClearAll();
        FailOnError(store.SaveTrigger(true));
        result = 1;
      } else if (selector == kOwnEntry) {
        FailOnError(store.SaveTrigger(list.ClearCode(code)));
        result = 1;
      }
      return;
    case kEnterStock: {
      bool changed = false;
      FailOnError(list.Enter(
          code, bar, selector, number1, number2, [now] { return DateText(now); }, &changed));
      FailOnError(store.SaveTrigger(changed));
      result = 1;
      return;
    }
    case kAsk:
      result = Answer(list.table(), found, selector, now, then, number1);
      return;
    default:
      return;
  }
}

}  // namespace kfx

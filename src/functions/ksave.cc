// KSAVE: one value per stock and trading day, kept in small history files of
// 8-byte records under USERDATA/SelfData, and the latest value read back
// (store/history_store.h).
#include <cstring>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/times.h"
#include "host/value_text.h"
#include "store/history_store.h"

namespace kfx {

namespace {

// A value of exactly 8888 asks for the stored value instead of storing one.
constexpr float kReadRequest = 8888.0f;

}  // namespace

void Ksave(const TFormulaCall& call, float& result) {
  const float folder_arg = *call.Arg1;
  const float value = *call.Arg2;
  if (!(folder_arg > 0.0f) || !(value > kValueFloor)) return;
  uint32_t value_bits;  // stored bit for bit, whatever the value is
  std::memcpy(&value_bits, call.Arg2, sizeof value_bits);
  const bool keep_all_days = OptionalArg(call.Arg3, 0.0f) > 0.0f;
  const int32_t selector = call.Arg4 != nullptr ? RoundArg(*call.Arg4) : -1;

  HistoryPlace place;
  FailOnError(HistoryPlaceOf(CallStockCode(call), selector, folder_arg, &place));
  const double day = DayNumber(BarTimeToLocal(LastBar(call).Time));
  // Made before a read too: a bar whose day no stamp can name fails either.
  HistoryRecord today{0, value_bits};
  FailOnError(DayStamp(day, &today.stamp));
  if (value == kReadRequest) {
    FailOnError(ReadLatestValue(place, &result));
    return;
  }
  FailOnError(WriteDayValue(place, today, day, keep_all_days));
  result = 1.0f;
}

}  // namespace kfx

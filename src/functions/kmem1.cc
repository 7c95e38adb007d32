// KMEM1 (and KMEMDATA1): 2000 numbered value slots, the lines of the
// KMEMDATA1 store, written as "%.3f" text and read back as numbers.
#include <cmath>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/value_text.h"
#include "store/memstore.h"
#include "store/plain_list.h"
#include "store/slots.h"

namespace kfx {

namespace {

// The operation that writes a slot; every other one reads it.
constexpr int32_t kWriteSlot = 1;

}  // namespace

void Kmem1(const TFormulaCall& call, float& result) {
  const int32_t op = RoundArg(*call.Arg1);
  const int32_t slot = RoundArg(*call.Arg2);
  if (slot >= kSlotCount) return;  // above the slots: 0, and nothing touched
  const float value = OptionalArg(call.Arg3, kNoValue);
  LockedStore store(kMemData1);
  PlainList* slots = nullptr;
  FailOnError(store.ListAs(&slots));
  const std::string* line = nullptr;
  FailOnError(slots->Line(slot, &line));  // a negative slot fails here
  const std::string& present = *line;
  bool changed = false;
  if (op == kWriteSlot && value > kNoValue) {
    // +inf would be written as text no read could take back.
    if (!std::isfinite(value)) Fail("value is not finite");
    std::string text = FixedText(value);
    // A value memory holds already is written all the same: the file may
    // hold another host's since; only the answer tells them apart.
    if (text != present) result = 1.0f;
    FailOnError(slots->SetLine(slot, std::move(text)));
    changed = true;
  } else {
    ReadSlotValue(present, &result);  // 0 for a text that is no number
  }
  FailOnError(store.SaveTrigger(changed));
}

}  // namespace kfx

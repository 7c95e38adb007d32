// KMEM1 (and KMEMDATA1): 2000 numbered value slots, the lines of the
// KMEMDATA1 store, written as "%.3f" text and read back as numbers.
#include <cmath>
#include <limits>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/value_text.h"
#include "store/memstore.h"
#include "store/plain_list.h"

namespace kfx {

namespace {

// Slots 0 ... 1999; a higher number answers 0 and touches nothing.
constexpr int32_t kSlotCount = 2000;
// Argument 3's value when absent; a value not above it reads instead of writing.
constexpr float kNoValue = -1000000.0f;

// A slot's text as a 32-bit float; 0 for a text that is not a number or lies
// outside the float range.
float SlotValue(const std::string& text) {
  double d = 0;
  if (!ReadDecimal(Trim(text), &d)) return 0.0f;
  if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return 0.0f;
  return static_cast<float>(d);
}

}  // namespace

void Kmem1(const TFormulaCall& call, float& result) {
  const int32_t op = RoundArg(*call.Arg1);
  const int32_t slot = RoundArg(*call.Arg2);
  if (slot >= kSlotCount) return;
  const float value = OptionalArg(call.Arg3, kNoValue);
  LockedStore store(kMemData1);
  PlainList& slots = store.ListAs<PlainList>();
  const std::string& present = slots.Line(slot);  // a negative slot fails here
  bool changed = false;
  if (op == 1 && value > kNoValue) {
    // +inf would be written as text no read could take back.
    if (!std::isfinite(value)) Fail("value is not finite");
    std::string text = FixedText(value);
    if (text != present) {
      slots.SetLine(slot, std::move(text));
      changed = true;
      result = 1.0f;
    }
  } else {
    result = SlotValue(present);
  }
  store.SaveTrigger(changed);
}

}  // namespace kfx

// What one operation of a memory store's function did, for the caller that
// answers the call and runs the store's save trigger.
#pragma once

namespace kfx {

struct StoreAnswer {
  float value = 0;       // the answer for the result slot
  bool changed = false;  // the list changed: the call counts a change
  bool trigger = true;   // false: the call ends at once, without the save trigger
};

// An answer that ends the call before the save trigger.
inline StoreAnswer EarlyEnd(float value) { return {value, false, false}; }

}  // namespace kfx

// What one operation of a memory store's function did, for the caller that
// answers the call and runs the store's save trigger.
#pragma once

namespace kfx {

struct StoreAnswer {
  float value = 0;       // the answer for the result slot
  bool changed = false;  // the list changed: the call counts a change
  bool trigger = true;   // false: the call ends at once, without the save trigger
};

// An answer that ends the call at once: no save trigger runs, so nothing is
// counted and no save is scheduled.
inline StoreAnswer AnswerWithoutTrigger(float value) { return {value, false, false}; }

}  // namespace kfx

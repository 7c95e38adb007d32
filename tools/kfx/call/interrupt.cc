#include "kfx/call/interrupt.h"

#include <atomic>

#include "kfx/system/interrupt_platform.h"

namespace kfxtool {

namespace {

// Lock-free, so safe to set from a signal handler and, on Windows, from the
// thread the console runs its handlers on.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");

}  // namespace

bool RaiseInterrupted() { return interrupted.exchange(true); }

InterruptCatcher::InterruptCatcher() {
  interrupted = false;
  CatchInterrupts();
}
InterruptCatcher::~InterruptCatcher() { ReleaseInterrupts(); }

bool Interrupted() { return interrupted; }

}  // namespace kfxtool

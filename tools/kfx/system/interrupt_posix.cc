// Ctrl-C on POSIX: a SIGINT handler used once, so that a second Ctrl-C ends
// the process.
#include <signal.h>

#include "kfx/system/interrupt_platform.h"

namespace kfxtool {

namespace {

struct sigaction previous;

void OnSigint(int) { RaiseInterrupted(); }

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the handler is used once; a second Ctrl-C ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, &previous);
}

void ReleaseInterrupts() { sigaction(SIGINT, &previous, nullptr); }

}  // namespace kfxtool

#include "kfx/interrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace kfxtool {

namespace {

// Lock-free, so safe to set from a signal handler and, on Windows, from the
// thread the console runs its handlers on.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second press goes on to the default handler, which ends the process.
  return interrupted.exchange(true) ? FALSE : TRUE;
}
#else
struct sigaction previous;

void OnSigint(int) { interrupted = true; }
#endif

}  // namespace

#ifdef _WIN32
InterruptCatcher::InterruptCatcher() {
  interrupted = false;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
InterruptCatcher::~InterruptCatcher() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }
#else
InterruptCatcher::InterruptCatcher() {
  interrupted = false;
  struct sigaction action = {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the handler is used once; a second Ctrl-C ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, &previous);
}
InterruptCatcher::~InterruptCatcher() { sigaction(SIGINT, &previous, nullptr); }
#endif

bool Interrupted() { return interrupted; }

}  // namespace kfxtool

// Ctrl-C on Windows: a console control handler for Ctrl-C and Ctrl-Break
// that takes the first press and lets the second one through.
#include <windows.h>

#include "kfx/system/interrupt_platform.h"

namespace kfxtool {

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second press goes on to the default handler, which ends the process.
  return RaiseInterrupted() ? FALSE : TRUE;
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void ReleaseInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

}  // namespace kfxtool

// What interrupt.cc asks of the system: a handler of Ctrl-C, installed while
// an InterruptCatcher lives, that raises the flag. One implementation per
// platform: interrupt_posix.cc and interrupt_win32.cc.
#pragma once

namespace kfxtool {

// Raises the flag; true when it was raised already (a second Ctrl-C). Safe
// in a signal handler and on the thread the Windows console runs its
// handlers on.
bool RaiseInterrupted();

// Installs the handler, and puts back what was there before.
void CatchInterrupts();
void ReleaseInterrupts();

}  // namespace kfxtool

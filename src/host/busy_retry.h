// The log's line for a file another program held for a moment, which the
// busy-file retries of the Env (platform/busy_env.h) report; and WhileBusy,
// which ran an operation under those retries before the Env made them.
#pragma once

#include <string>

#include "platform/busy_env.h"
#include "platform/status.h"

namespace kfx {

// Logs that a file was held by another program for `tries` tries, with the
// last try's outcome. The library passes it to SetBusyWaitReport at load.
void LogBusyWait(const std::string& path, int tries, const Status& last);

// Runs op (which answers a Status) once and answers its Status. Every Env
// the library uses retries its Busy answers by itself now, so this adds no
// tries of its own; it stays until its last callers are gone.
template <class Op>
Status WhileBusy(const std::string& path, Op op) {
  (void)path;
  return op();
}

}  // namespace kfx

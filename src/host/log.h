// The diagnostic log: why a call answered its error value, why a save in the
// background failed, what the load could not do. It is off unless the
// environment the host starts with sets KFX_LOG:
//
//   KFX_LOG=stderr  (or "-")  lines go to the process's standard error
//   KFX_LOG=<path>            lines are added to the end of that file
//
// A line is the local time, the thread's number and the message. Each line
// also goes to a debugger attached to the process (Windows). A message
// written less than kLogRepeatMs ago is counted instead of written again, so
// that a scan failing on every stock writes one line; the count comes with
// the message's next line, or at the unload.
//
// Writing the log never fails and never throws: a line that cannot be
// written is lost. Off, a call costs one test of a flag set at load.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace kfx {

constexpr char kLogVariable[] = "KFX_LOG";
constexpr uint32_t kLogRepeatMs = 10000;

namespace log_internal {
extern std::atomic<bool> g_on;
}  // namespace log_internal

// Load step: reads KFX_LOG and turns the log on or off until the unload.
void StartLog();
// Unload step: writes the counts still held back, turns the log off and
// frees its memory.
void StopLog();
// At a Windows process exit every other thread has been ended, perhaps
// holding the log's lock: from now on a line that would wait for it is
// dropped instead.
void LogAtProcessEnd();

// True while the log is on: build a costly message only then.
inline bool LogOn() { return log_internal::g_on.load(std::memory_order_relaxed); }

// Writes one message when the log is on.
void Log(const std::string& message) noexcept;
// Writes "<what>: <the status's text>" when the log is on.
void Log(const std::string& what, const Status& cause) noexcept;

}  // namespace kfx

// Another program may hold a file that a call opens, for a moment: an
// antivirus scanner or an indexer looking at a new file, another host's
// flush of it, Windows finishing a replacement of it. Such a failure (Busy)
// passes soon, so the call tries again, about ten times 25 ms apart, before
// it fails; the log says when it had to wait.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace kfx {

constexpr int kBusyTries = 10;
constexpr uint32_t kBusyPauseMs = 25;

// Logs that a file was held by another program for `tries` tries, with the
// last try's outcome.
void LogBusyWait(const std::string& path, int tries, const Status& last);

// Runs op (which answers a Status) until it answers other than Busy, at
// most kBusyTries times; answers its last Status.
template <class Op>
Status WhileBusy(const std::string& path, Op op) {
  Status s = op();
  int tries = 1;
  for (; s.IsBusy() && tries < kBusyTries; ++tries) {
    GetEnv()->SleepFor(kBusyPauseMs);
    s = op();
  }
  if (tries > 1) LogBusyWait(path, tries, s);
  return s;
}

}  // namespace kfx

#include "host/busy_retry.h"

#include "host/log.h"

namespace kfx {

void LogBusyWait(const std::string& path, int tries, const Status& last) {
  const std::string waited = std::to_string((tries - 1) * kBusyPauseMs) + " ms";
  if (last.ok()) {
    Log(path + " was held by another program: done after " + waited);
  } else {
    // Windows answers "access denied" both for a file another program is
    // replacing and for one nobody may write: the line names both.
    Log(path + " still refused after " + waited + " (held by another program, or not writable)",
        last);
  }
}

}  // namespace kfx

#include "host/busy_retry.h"

#include "host/log.h"

namespace kfx {

void LogBusyWait(const std::string& path, int tries, const Status& last) {
  const std::string waited = std::to_string((tries - 1) * kBusyPauseMs) + " ms";
  if (last.ok()) {
    Log(path + " was held by another program: done after " + waited);
  } else {
    Log(path + " still held after " + waited, last);
  }
}

}  // namespace kfx

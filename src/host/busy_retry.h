// The log's line for a file another program held for a moment, which the
// busy-file retries of the Env (platform/busy_env.h) report.
#pragma once

#include <string>

#include "platform/busy_env.h"
#include "platform/status.h"

namespace kfx {

// Logs that a file was held by another program for `tries` tries, with the
// last try's outcome. The library passes it to SetBusyWaitReport at load.
void LogBusyWait(const std::string& path, int tries, const Status& last);

}  // namespace kfx

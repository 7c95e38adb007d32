// What `call` and `run` share around their one load of the library: the
// library's log of it, and the lines that end it.
#pragma once

#include <string>
#include <vector>

#include "kfx/call/library_log.h"

namespace kfxtool {

// After the unload of `call` and `run`: the warnings of where the library
// keeps the data and, last, what it could not keep, which makes the exit
// status 1.
void EndOfLoad(const std::vector<std::string>& warnings, const std::vector<std::string>& messages,
               const std::string& host_dir, bool verbose, int* exit_code);

// The library's log of the load that `load` makes, answered after the
// unload; when the load fails, what the library said before is shown still.
template <typename Load>
std::vector<std::string> Logged(LibraryLog* log, const Load& load) {
  try {
    load();
  } catch (...) {
    log->Finish();  // what the library said before the load was given up
    throw;
  }
  return log->Finish();
}

}  // namespace kfxtool

// Loading the library the way the host does and calling its exports.
// What the system does (Library, HeldFile, AnsiCodePage, SetEnvironment,
// DefaultLibraryName) sits in system/library.h, one implementation per
// platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/call.h"
#include "kfx/system/library.h"

namespace kfxtool {

// "cannot load the library PATH: REASON", the error of a Library that failed.
std::string LoadFailure(const Library& library, const std::string& path);

// A path from the root or with a drive ("/x", "\\x", "C:x"), on either
// system; any other is taken from a folder.
bool IsAbsolutePath(const std::string& path);
// A library named on the command line: as given when absolute, else in the
// tool's own folder, where the host keeps it.
std::string LibraryPath(const std::string& name);

// One call as a formula makes it: up to four arguments (absent ones are
// null), the stock code and bars ending on the given day.
struct CallRequest {
  std::vector<float> args;
  std::vector<bool> present;
  std::string code;
  int year = 2020, month = 1, day = 2;
  int seconds_of_day = 15 * 3600;  // local time at UTC+8
  float price = 10.0f;
  int32_t bar_count = 1;
  int32_t arg_mark = -1;
};

struct CallResult {
  int32_t returned;
  float answer;  // the last element of the result array
};

CallResult Invoke(ExportFn fn, const CallRequest& call);

// One call on the first bar_count bars, with `results` room for as many
// answers; args[i] null for an argument the formula leaves out.
CallResult InvokeOnBars(ExportFn fn, const char* code, const kfx::TBar* bars, int32_t bar_count,
                        const float* const args[4], float* results, int32_t arg_mark = -1);

}  // namespace kfxtool

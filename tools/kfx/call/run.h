// `kfx run`: plays a script through the library in one load, as the host
// does during a scan, and collects the answers of the named calls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kfx/call/library_log.h"
#include "kfx/script/script.h"
#include "kfx/text/table.h"

namespace kfxtool {

struct RunOptions {
  std::string library_path;
  std::string host_dir;       // the host's folder, ending with a separator
  bool every_bar = false;     // a row for every bar, not only each stock's last
  bool skip_missing = false;  // run without the calls of exports the library lacks
  bool progress = false;      // draw a progress bar (with the time left) on stderr
  int from = 0;               // date key (20240318): evaluate no earlier bar; 0: all
  int until = 0;              // date key: the library sees no later bar; 0: all
  LibraryLog* log = nullptr;  // followed between evaluations, when given
};

struct RunReport {
  Table answers{{}};                  // date, code, then one column per named call
  std::vector<std::string> skipped;   // exports the library lacks, when skipped
  std::vector<std::string> notes;     // why calls answered -1, when folders are missing
  std::set<int32_t> history_folders;  // the KSAVE folder numbers the calls worked in
  long long evaluations = 0, calls = 0;
  long long planned = 0;  // the evaluations of a whole run
  bool stopped = false;   // by Ctrl-C: the answers are incomplete
  double seconds = 0;
};

// Loads the library once, runs the formula for each stock on each of its
// bars (day by day, the universe in order within a day), unloads it. When
// --from and --until leave no bar to evaluate, it says so (a ToolError)
// before the library is loaded. A
// Ctrl-C stops the run before its next call; the library is still unloaded,
// so it writes what it holds, and the report says it stopped.
RunReport RunScript(const Script& script, const RunOptions& options);

}  // namespace kfxtool

// `kfx run`: plays a script through the library in one load, as the host
// does during a scan, and collects the answers of the named calls.
#pragma once

#include <string>
#include <vector>

#include "kfx/script.h"
#include "kfx/table.h"

namespace kfxtool {

struct RunOptions {
  std::string library_path;
  bool every_bar = false;     // a row for every bar, not only each stock's last
  bool skip_missing = false;  // run without the calls of exports the library lacks
  bool progress = false;      // draw a progress bar on stderr
  int from = 0;               // date key (20240318): evaluate no earlier bar; 0: all
  int until = 0;              // date key: the library sees no later bar; 0: all
};

struct RunReport {
  Table answers{{}};                 // date, code, then one column per named call
  std::vector<std::string> skipped;  // exports the library lacks, when skipped
  long long evaluations = 0, calls = 0;
  double seconds = 0;
};

// Loads the library once, runs the formula for each stock on each of its
// bars (day by day, the universe in order within a day), unloads it.
RunReport RunScript(const Script& script, const RunOptions& options);

}  // namespace kfxtool

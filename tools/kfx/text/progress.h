// A progress bar on stderr with the time left at the pace so far, for a long
// run and for reading a long CSV of bars. It is drawn only once the work has
// taken a moment, then at most ten times a second, and wiped when done.
#pragma once

#include <chrono>
#include <string>

namespace kfxtool {

class Progress {
 public:
  // `what` names the units counted: "evaluations", "lines of bars.csv".
  Progress(bool enabled, long long total, std::string what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(long long done);

 private:
  using Clock = std::chrono::steady_clock;

  bool enabled_;
  long long total_;
  std::string what_;
  size_t drawn_ = 0;  // columns of the line on screen
  Clock::time_point start_ = Clock::now(), last_;
};

}  // namespace kfxtool

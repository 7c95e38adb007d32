// The library's diagnostic log during one load, collected by `call` and
// `run` whether or not --verbose asks to see it: before the library loads,
// KFX_LOG names a new temporary file, where the library adds its lines; the
// tool reads them back as they come (to show them, with --verbose) and after
// the unload (to tell what was not kept).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kfxtool {

class LibraryLog {
 public:
  // Sets KFX_LOG for the library loaded next. `echo`: each line goes on to
  // stderr as it comes. A KFX_LOG the tool was started with keeps working:
  // "stderr" (or "-") echoes, and the lines are added to a file it names.
  explicit LibraryLog(bool echo);
  // Removes the temporary file.
  ~LibraryLog();
  LibraryLog(const LibraryLog&) = delete;
  LibraryLog& operator=(const LibraryLog&) = delete;

  // Echoes the lines added since the last look; looks at most ten times a
  // second, so a run may call it after every evaluation.
  void Follow();
  // After the unload: echoes the rest, and answers every message of the
  // load, without its time and thread, in order.
  std::vector<std::string> Finish();
  // Why the log could not be collected (no temporary file); empty when it is.
  const std::string& problem() const { return problem_; }

 private:
  void Read();

  bool echo_;
  std::string path_;          // the temporary file; empty when none could be made
  std::string user_setting_;  // KFX_LOG as the tool found it
  std::string user_file_;     // a file it named
  std::string problem_;
  uint64_t read_ = 0;    // bytes of the file read so far
  std::string partial_;  // a line read before its end
  std::string all_;      // every whole line, for the user's file
  std::vector<std::string> messages_;
  bool told_denied_ = false;  // the word on a denied access, said once
  std::chrono::steady_clock::time_point last_look_;
};

// The message of one log line: "2024-05-01 09:31:12.045 [4242] MESSAGE"
// without its time and thread.
std::string LogMessage(const std::string& line);

// True for a log line of a file (or its lock file) the library waited for
// in vain where the system's reason is a denied access: on Windows another
// program's hold and a missing permission give the same error, and after
// the wait the permission is the likely one.
bool TellsAccessDenied(const std::string& line);

}  // namespace kfxtool

// The busy-file retries of every Env the library uses. Another program may
// hold a file that a call opens, for a moment: an antivirus scanner or an
// indexer looking at a new file, another host's flush of it, Windows
// finishing a replacement of it. Such a failure (Busy) passes soon, so each
// file operation that can answer it is tried again, about ten times 25 ms
// apart, before it fails; whoever set a BusyWaitReport hears when one had
// to wait. Locks (LockFile::TryLock) never wait, and neither does the
// appending of a line to a file (the log's own writes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env_wrapper.h"

namespace kfx {

constexpr int kBusyTries = 10;
constexpr uint32_t kBusyPauseMs = 25;

// Told that `what` (a path, or "files to sync") was held by another program
// for `tries` tries, with the last try's outcome. The platform cannot write
// the log (it lies a floor below it), so the library passes its logging in.
using BusyWaitReport = void (*)(const std::string& what, int tries, const Status& last);
// Sets the report for every BusyEnv (nullptr: none), until set again.
void SetBusyWaitReport(BusyWaitReport report);

// An Env over `base` that retries base's Busy answers.
class BusyEnv : public EnvWrapper {
 public:
  explicit BusyEnv(Env* base) : EnvWrapper(base) {}

  Status ReadFile(const std::string& path, std::string* data) override;
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check = nullptr) override;
  Status SyncFiles(const std::vector<std::string>& paths) override;
  Status CreateNewFile(const std::string& path, const std::string& data) override;
  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override;
  Status StampFile(const std::string& path, FileStamp* stamp) override;
  Status RemoveFile(const std::string& path) override;

  // Runs op (which answers a Status) until it answers other than Busy, at
  // most kBusyTries times, pausing between tries; answers its last Status
  // and reports a wait.
  template <class Op>
  Status Retried(const std::string& what, Op op) {
    Status s = op();
    int tries = 1;
    for (; s.IsBusy() && tries < kBusyTries; ++tries) {
      SleepFor(kBusyPauseMs);
      s = op();
    }
    if (tries > 1) Report(what, tries, s);
    return s;
  }

 private:
  static void Report(const std::string& what, int tries, const Status& last);
};

}  // namespace kfx

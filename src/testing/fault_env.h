// An Env wrapper for tests: passes every call to a base Env, except the
// operations told to fail (by kind and path, or by their number: the N-th
// I/O operation from now), and lets a test choose the module and host paths
// (its locale is a TestLocale, testing/test_locale.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/mutex.h"

namespace kfx {

class FaultEnv : public EnvWrapper {
 public:
  // kLock: every range of a lock file is held by another process.
  enum Op { kRead, kWrite, kCreateFolder, kDelete, kList, kThreadStart, kSync, kLock, kOpCount };
  static constexpr const char* kInjected = "injected failure";
  static constexpr const char* kHeld = "held by another program (injected)";

  explicit FaultEnv(Env* base) : EnvWrapper(base) {}

  // Every later `op` on a path that contains `path_part` fails ("" matches
  // every path; kThreadStart ignores the path), with a Status whose reason
  // is kInjected.
  void Fail(Op op, const std::string& path_part = "") EXCLUDES(mu_);
  // The next `tries` `op`s on a path that contains `path_part` answer Busy,
  // as while another program holds the file; then the rule ends.
  void Hold(Op op, const std::string& path_part, int tries) EXCLUDES(mu_);
  // Ends every injected failure.
  void Heal() EXCLUDES(mu_);
  // How many calls failed by injection so far.
  int injected(Op op) EXCLUDES(mu_);

  // Count-down faults. Every call that touches the file system is one I/O
  // operation: of the Env (reads, atomic writes, syncs, one per path, file
  // creations, opens, stamps, folder creations, deletes, lists, appends)
  // and of the files it opened (reads, writes, appends, stamps, locks,
  // unlocks). An atomic write given a check counts two more, its parts the
  // check sees: the rename (right after the check before it) and, where the
  // system swaps the files, the test after the swap. FileExists and
  // FolderExists cannot fail and do not count.
  //
  // The n-th operation from now (1: the next) on a path that contains
  // `path_part` fails with kInjected; `persistent`: every later one on such
  // a path fails too, until Heal(). Replaces an earlier count-down.
  void FailNth(int64_t n, bool persistent = false, const std::string& path_part = "") EXCLUDES(mu_);
  // From now on operations() counts, from 0, the operations on paths that
  // contain `path_part` ("" every one, as from the start).
  void CountOperations(const std::string& path_part = "") EXCLUDES(mu_);
  int64_t operations() EXCLUDES(mu_);
  // The operation the count-down failed first ("write PATH"); "" while none.
  std::string countdown_failure() EXCLUDES(mu_);

  // From now on the environment variable `name` reads as `value` ("" as
  // unset) instead of the process's own.
  void SetEnvironmentVariable(const std::string& name, const std::string& value);
  void SetModulePath(const std::string& path);
  void SetHostExePath(const std::string& path);
  // Off: writes are not synced (tests that reload often and test no syncs).
  void SetSyncs(bool on) { syncs_.store(on); }
  // From now on the tick count stands still at `ms` until set again.
  void SetTicks(uint32_t ms);
  // Stamps are taken `ns` later than the system's clock says: a file
  // written a moment ago looks as settled as one left alone that long.
  void SetStampClockAhead(int64_t ns) { stamp_ahead_.store(ns); }
  Status StampFile(const std::string& path, FileStamp* stamp) override;

  Status ReadFile(const std::string& path, std::string* data) override;
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check = nullptr) override;
  Status SyncFiles(const std::vector<std::string>& paths) override;
  Status CreateNewFile(const std::string& path, const std::string& data) override;
  // Fails to open under kRead; the opened file's reads fail under kRead and
  // its writes under kWrite.
  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override;
  Status CreateFolder(const std::string& path) override;
  Status RemoveFile(const std::string& path) override;
  Status ListFolder(const std::string& dir, const std::string& pattern,
                    std::vector<DirEntry>* entries) override;
  // Fails under kWrite; the opened file's locks answer Busy under kLock.
  Status OpenLockFile(const std::string& path, std::unique_ptr<LockFile>* file) override;
  // Appends fail under kWrite.
  Status AppendToFile(const std::string& path, const std::string& data) override;
  std::string EnvironmentVariable(const std::string& name) override;
  std::string ModulePath() override;
  std::string HostExePath() override;
  Status StartThread(void (*fn)(void*), void* arg) override;
  uint32_t TickCount() override;

 private:
  struct Rule {
    Op op;
    std::string path_part;
    int busy_tries = -1;  // Busy for so many more tries; -1: fails for good
  };
  struct CountDown {
    int64_t left = 0;  // operations until the failure; 0: none armed
    bool persistent = false;
    bool fired = false;
    std::string path_part;
    std::string failed;  // the operation that failed first
  };
  friend class FaultUpdateFile;
  friend class FaultLockFile;
  friend class CountedCheck;
  // Counts one I/O operation `op_name` on `path`; the count-down's failure
  // when this is the operation it fails, else OK.
  Status Counted(const char* op_name, const std::string& path) EXCLUDES(mu_);
  enum Outcome { kPasses, kBusy, kFails };
  // What the rules make of `op` on `path` now; counts an injection.
  Outcome OutcomeOf(Op op, const std::string& path) EXCLUDES(mu_);
  bool ShouldFail(Op op, const std::string& path) { return OutcomeOf(op, path) != kPasses; }
  // The failure a rule injects into `op` on `path`, or OK when no rule does.
  Status Injected(Op op, const char* op_name, const std::string& path);

  Mutex mu_;
  std::vector<Rule> rules_ GUARDED_BY(mu_);
  int injected_[kOpCount] GUARDED_BY(mu_) = {};
  CountDown count_down_ GUARDED_BY(mu_);
  std::string count_part_ GUARDED_BY(mu_);
  int64_t operations_ GUARDED_BY(mu_) = 0;
  std::string module_path_ GUARDED_BY(mu_);
  std::string host_exe_path_ GUARDED_BY(mu_);
  std::vector<std::pair<std::string, std::string>> variables_ GUARDED_BY(mu_);
  std::atomic<int64_t> ticks_{-1};
  std::atomic<int64_t> stamp_ahead_{0};
  std::atomic<bool> syncs_{true};  // the base Env's tick count while negative
};

}  // namespace kfx

// An Env wrapper for tests: passes every call to a base Env, except the
// operations told to fail, and lets a test choose the module and host paths,
// the decimal separator and the short date text.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/mutex.h"

namespace kfx {

class FaultEnv : public Env {
 public:
  enum Op { kRead, kWrite, kCreateFolder, kDelete, kList, kThreadStart, kSync, kOpCount };
  static constexpr const char* kInjected = "injected failure";

  explicit FaultEnv(Env* base) : base_(base) {}

  // Every later `op` on a path that contains `path_part` fails ("" matches
  // every path; kThreadStart ignores the path), with a Status whose reason
  // is kInjected.
  void Fail(Op op, const std::string& path_part = "");
  // Ends every injected failure.
  void Heal();
  // How many calls failed by injection so far.
  int injected(Op op);

  // From now on the environment variable `name` reads as `value` ("" as
  // unset) instead of the process's own.
  void SetEnvironmentVariable(const std::string& name, const std::string& value);
  void SetModulePath(const std::string& path);
  void SetHostExePath(const std::string& path);
  void SetDecimalSeparator(char sep);
  // Short dates as "d.M.yyyy" instead of the base Env's format.
  void UseDottedDates(bool on);
  // Off: writes are not synced (tests that reload often and test no syncs).
  void SetSyncs(bool on) { syncs_.store(on); }
  // From now on the tick count stands still at `ms` until set again.
  void SetTicks(uint32_t ms);

  Status ReadFile(const std::string& path, std::string* data) override;
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync) override;
  Status SyncFiles(const std::vector<std::string>& paths) override;
  CreateResult CreateNewFile(const std::string& path, const std::string& data,
                             Status* status) override;
  // Fails to open under kRead; the opened file's reads fail under kRead and
  // its writes under kWrite.
  OpenResult OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file,
                           Status* status) override;
  Status StampFile(const std::string& path, FileStamp* stamp) override {
    return base_->StampFile(path, stamp);
  }
  bool FileExists(const std::string& path) override { return base_->FileExists(path); }
  bool FolderExists(const std::string& path) override { return base_->FolderExists(path); }
  Status CreateFolder(const std::string& path) override;
  Status RemoveFile(const std::string& path) override;
  Status ListFolder(const std::string& dir, const std::string& pattern,
                    std::vector<DirEntry>* entries) override;
  // Appends fail under kWrite.
  Status AppendToFile(const std::string& path, const std::string& data) override;
  void WriteStandardError(const std::string& text) override { base_->WriteStandardError(text); }
  void DebuggerOutput(const std::string& text) override { base_->DebuggerOutput(text); }
  std::string EnvironmentVariable(const std::string& name) override;
  std::string ModulePath() override;
  std::string HostExePath() override;
  Status StartThread(void (*fn)(void*), void* arg) override;
  void JoinThreads() override { base_->JoinThreads(); }
  uint64_t HighResCounter() override { return base_->HighResCounter(); }
  uint32_t TickCount() override;
  ClockTime LocalNow() override { return base_->LocalNow(); }
  uint64_t ThreadId() override { return base_->ThreadId(); }
  char DecimalSeparator() override;
  std::string ShortDateText(int year, int month, int day) override;
  bool IsLeadByte(unsigned char c) override { return base_->IsLeadByte(c); }
  std::string UpperCase(const std::string& text) override { return base_->UpperCase(text); }

 private:
  struct Rule {
    Op op;
    std::string path_part;
  };
  friend class FaultUpdateFile;
  bool ShouldFail(Op op, const std::string& path);
  // The failure a rule injects into `op` on `path`, or OK when no rule does.
  Status Injected(Op op, const char* op_name, const std::string& path);

  Env* const base_;
  Mutex mu_;
  std::vector<Rule> rules_;
  int injected_[kOpCount] = {};
  std::string module_path_, host_exe_path_;
  std::vector<std::pair<std::string, std::string>> variables_;
  char decimal_separator_ = 0;
  bool dotted_dates_ = false;
  std::atomic<int64_t> ticks_{-1};
  std::atomic<bool> syncs_{true};  // the base Env's tick count while negative
};

}  // namespace kfx

/*
 * Decides before most calls to the base Env whether they fail. Injected() first counts the
 * operation, which may set off the count-down of FailNth(), and then asks the rules left by Fail()
 * and Hold(); an injected failure returns before the base is reached. The wrappers around opened
 * files and around an atomic write's check hold a plain pointer to the FaultEnv and report to it,
 * so it must outlive them. Rules, counters and overrides share one mutex, while the tick, stamp
 * and sync settings are atomics.
 */
#include "testing/fault_env.h"

#include <utility>

namespace kfx {

// A file of the base Env whose reads and writes fail as the rules say.
class FaultUpdateFile : public UpdateFile {
 public:
  FaultUpdateFile(FaultEnv* env, std::string path, std::unique_ptr<UpdateFile> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}

  uint64_t Size() const override { return base_->Size(); }
  // The rules are asked at each call and not at the opening, so a rule set or healed while the
  // file is open takes effect on its next read.
  Status ReadAt(uint64_t offset, size_t n, std::string* data) override {
    Status s = env_->Injected(FaultEnv::kRead, "read", path_);
    return s.ok() ? base_->ReadAt(offset, n, data) : s;
  }
  Status WriteEnd(uint64_t offset, const std::string& data) override {
    Status s = env_->Injected(FaultEnv::kWrite, "write", path_);
    return s.ok() ? base_->WriteEnd(offset, data) : s;
  }
  Status Append(const std::string& data) override {
    Status s = env_->Injected(FaultEnv::kWrite, "write", path_);
    return s.ok() ? base_->Append(data) : s;
  }
  Status Stamp(FileStamp* stamp) override {
    Status s = env_->Counted("stamp", path_);
    if (s.ok()) s = base_->Stamp(stamp);
    if (s.ok()) stamp->taken_ns += env_->stamp_ahead_.load();
    return s;
  }

 private:
  FaultEnv* const env_;
  const std::string path_;
  const std::unique_ptr<UpdateFile> base_;
};

// A lock file of the base Env whose ranges read as held by another process
// while a kLock rule matches its path.
class FaultLockFile : public LockFile {
 public:
  FaultLockFile(FaultEnv* env, std::string path, std::unique_ptr<LockFile> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}

  Status TryLock(uint64_t offset, uint64_t length) override {
    const Status s = env_->Counted("lock", path_);
    if (!s.ok()) return s;
    // This goes through OutcomeOf(), so a kLock rule made by Hold() uses up one of its tries here.
    // Both kinds of rule answer Busy, whereas a count-down failure above is an IOError.
    if (env_->ShouldFail(FaultEnv::kLock, path_))
      return Status::Busy("lock", path_, FaultEnv::kInjected);
    return base_->TryLock(offset, length);
  }
  // Only the count-down can fail an unlock; a kLock rule does not touch it.
  Status Unlock(uint64_t offset, uint64_t length) override {
    const Status s = env_->Counted("unlock", path_);
    return s.ok() ? base_->Unlock(offset, length) : s;
  }
  Status Identity(FileStamp* stamp) override {
    const Status s = env_->Counted("stamp", path_);
    return s.ok() ? base_->Identity(stamp) : s;
  }

 private:
  FaultEnv* const env_;
  const std::string path_;
  const std::unique_ptr<LockFile> base_;
};

// The check of an atomic write, whose two parts count as operations: the
// rename that follows the check, and the test after a swap.
class CountedCheck : public ReplaceCheck {
 public:
  CountedCheck(FaultEnv* env, const std::string& path, ReplaceCheck* inner)
      : env_(env), path_(path), inner_(inner) {}

  Status BeforeReplace() override {
    // The caller's own check goes first: when it refuses, there is no rename and none is counted.
    const Status s = inner_->BeforeReplace();
    return s.ok() ? env_->Counted("rename", path_) : s;
  }
  Status AfterReplace(const std::string& displaced_path) override {
    const Status s = inner_->AfterReplace(displaced_path);
    return s.ok() ? env_->Counted("swap", path_) : s;
  }

 private:
  FaultEnv* const env_;
  // A reference is enough because the object lives on the stack of WriteFileAtomic(), whose path
  // argument outlasts it.
  const std::string& path_;
  ReplaceCheck* const inner_;
};

void FaultEnv::Fail(Op op, const std::string& path_part) {
  MutexLock l(&mu_);
  rules_.push_back(Rule{op, path_part});
}

void FaultEnv::Hold(Op op, const std::string& path_part, int tries) {
  MutexLock l(&mu_);
  rules_.push_back(Rule{op, path_part, tries});
}

// Clears the rules and the count-down, and with it countdown_failure(). The totals of injected()
// and operations() stay, as do the path, variable, tick and stamp settings.
void FaultEnv::Heal() {
  MutexLock l(&mu_);
  rules_.clear();
  count_down_ = CountDown();
}

// An n of 0 or less arms nothing and so just drops the earlier count-down.
void FaultEnv::FailNth(int64_t n, bool persistent, const std::string& path_part) {
  MutexLock l(&mu_);
  count_down_ = CountDown();
  count_down_.left = n;
  count_down_.persistent = persistent;
  count_down_.path_part = path_part;
}

void FaultEnv::CountOperations(const std::string& path_part) {
  MutexLock l(&mu_);
  count_part_ = path_part;
  operations_ = 0;
}

int64_t FaultEnv::operations() {
  MutexLock l(&mu_);
  return operations_;
}

std::string FaultEnv::countdown_failure() {
  MutexLock l(&mu_);
  return count_down_.failed;
}

Status FaultEnv::Counted(const char* op_name, const std::string& path) {
  MutexLock l(&mu_);
  // Counted before the count-down is looked at, so an operation it fails is in the total too. The
  // two filter by path parts of their own.
  if (path.find(count_part_) != std::string::npos) ++operations_;
  CountDown& c = count_down_;
  if ((c.left <= 0 && !c.fired) || path.find(c.path_part) == std::string::npos) return Status::OK();
  // Until it fires, each matching operation takes one off: with n = 3, left goes 2, 1, 0 and the
  // third call fails. Once fired, left is no longer touched and only a persistent count-down keeps
  // failing.
  if (c.fired ? !c.persistent : --c.left > 0) return Status::OK();
  if (!c.fired) c.failed = std::string(op_name) + " " + path;
  c.fired = true;
  return Status::IOError(op_name, path, kInjected);
}

int FaultEnv::injected(Op op) {
  MutexLock l(&mu_);
  return injected_[op];
}

void FaultEnv::SetModulePath(const std::string& path) {
  MutexLock l(&mu_);
  module_path_ = path;
}

void FaultEnv::SetHostExePath(const std::string& path) {
  MutexLock l(&mu_);
  host_exe_path_ = path;
}

void FaultEnv::SetTicks(uint32_t ms) { ticks_.store(ms); }

Status FaultEnv::StampFile(const std::string& path, FileStamp* stamp) {
  Status s = Counted("stamp", path);
  if (s.ok()) s = base()->StampFile(path, stamp);
  if (s.ok()) stamp->taken_ns += stamp_ahead_.load();
  return s;
}

uint32_t FaultEnv::TickCount() {
  // Held in 64 bits so that every uint32_t can be set, 0xFFFFFFFF included, and a negative value
  // can still mean that none was.
  const int64_t ticks = ticks_.load();
  return ticks < 0 ? base()->TickCount() : static_cast<uint32_t>(ticks);
}

FaultEnv::Outcome FaultEnv::OutcomeOf(Op op, const std::string& path) {
  MutexLock l(&mu_);
  // The oldest matching rule decides alone; later ones are not asked in the same call.
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->op != op || (op != kThreadStart && path.find(it->path_part) == std::string::npos))
      continue;
    // A rule of 2 tries answers Busy twice, going 2, 1, 0, and is erased by the third matching
    // call, which passes. Erasing invalidates the iterator, so the loop must be left at once.
    if (it->busy_tries == 0) {
      rules_.erase(it);  // the other program let go of the file
      return kPasses;
    }
    ++injected_[op];
    if (it->busy_tries < 0) return kFails;
    --it->busy_tries;
    return kBusy;
  }
  return kPasses;
}

Status FaultEnv::Injected(Op op, const char* op_name, const std::string& path) {
  // A thread start is no file operation, so it neither counts nor sets off the count-down.
  if (op != kThreadStart) {
    Status counted = Counted(op_name, path);
    if (!counted.ok()) return counted;
  }
  switch (OutcomeOf(op, path)) {
    case kBusy:
      return Status::Busy(op_name, path, kHeld);
    case kFails:
      return Status::IOError(op_name, path, kInjected);
    default:
      return Status::OK();
  }
}

Status FaultEnv::ReadFile(const std::string& path, std::string* data) {
  Status s = Injected(kRead, "read", path);
  return s.ok() ? base()->ReadFile(path, data) : s;
}

Status FaultEnv::WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                                 ReplaceCheck* check) {
  Status s = Injected(kWrite, "write", path);
  if (!s.ok()) return s;
  // Built even when check is null, but then not handed on, so its null inner pointer is never
  // used.
  CountedCheck counted(this, path, check);
  return base()->WriteFileAtomic(path, data, sync && syncs_.load(),
                                 check != nullptr ? &counted : nullptr);
}

Status FaultEnv::SyncFiles(const std::vector<std::string>& paths) {
  // With syncs off a sync is neither counted nor failed, so operation numbers differ from a run
  // with them on.
  if (!syncs_.load()) return Status::OK();
  Status first;
  std::vector<std::string> synced;
  // One failing path does not stop the rest. For a, b, c with b failing, a and c still go to the
  // base and b's error is returned, ahead of any the base gives.
  for (const std::string& path : paths) {
    Status s = Injected(kSync, "sync", path);
    if (s.ok()) {
      synced.push_back(path);
    } else if (first.ok()) {
      first = s;
    }
  }
  if (!synced.empty()) {
    Status s = base()->SyncFiles(synced);
    if (first.ok()) first = s;
  }
  return first;
}

Status FaultEnv::OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) {
  Status s = Injected(kRead, "open", path);
  if (!s.ok()) return s;
  std::unique_ptr<UpdateFile> opened;
  s = base()->OpenForUpdate(path, &opened);
  // The caller's pointer is set only on success; after a failure it keeps what it held.
  if (s.ok()) file->reset(new FaultUpdateFile(this, path, std::move(opened)));
  return s;
}

Status FaultEnv::CreateNewFile(const std::string& path, const std::string& data) {
  Status s = Injected(kWrite, "create", path);
  return s.ok() ? base()->CreateNewFile(path, data) : s;
}

Status FaultEnv::CreateFolder(const std::string& path) {
  Status s = Injected(kCreateFolder, "create folder", path);
  return s.ok() ? base()->CreateFolder(path) : s;
}

Status FaultEnv::RemoveFile(const std::string& path) {
  Status s = Injected(kDelete, "delete", path);
  return s.ok() ? base()->RemoveFile(path) : s;
}

Status FaultEnv::ListFolder(const std::string& dir, const std::string& pattern,
                            std::vector<DirEntry>* entries) {
  Status s = Injected(kList, "list", dir);
  return s.ok() ? base()->ListFolder(dir, pattern, entries) : s;
}

Status FaultEnv::OpenLockFile(const std::string& path, std::unique_ptr<LockFile>* file) {
  Status s = Injected(kWrite, "open", path);
  if (!s.ok()) return s;
  std::unique_ptr<LockFile> opened;
  s = base()->OpenLockFile(path, &opened);
  if (s.ok()) file->reset(new FaultLockFile(this, path, std::move(opened)));
  return s;
}

Status FaultEnv::AppendToFile(const std::string& path, const std::string& data) {
  Status s = Injected(kWrite, "open", path);
  return s.ok() ? base()->AppendToFile(path, data) : s;
}

void FaultEnv::SetEnvironmentVariable(const std::string& name, const std::string& value) {
  MutexLock l(&mu_);
  for (auto& v : variables_) {
    if (v.first == name) {
      v.second = value;
      return;
    }
  }
  variables_.emplace_back(name, value);
}

std::string FaultEnv::EnvironmentVariable(const std::string& name) {
  {
    // The block ends the lock before the base is called. A variable set to "" is found here and
    // returned, so the process's own value does not show through.
    MutexLock l(&mu_);
    for (const auto& v : variables_)
      if (v.first == name) return v.second;
  }
  return base()->EnvironmentVariable(name);
}

std::string FaultEnv::ModulePath() {
  {
    MutexLock l(&mu_);
    // Here an empty path means no override, unlike an empty variable: setting "" brings the base's
    // path back.
    if (!module_path_.empty()) return module_path_;
  }
  return base()->ModulePath();
}

std::string FaultEnv::HostExePath() {
  {
    MutexLock l(&mu_);
    if (!host_exe_path_.empty()) return host_exe_path_;
  }
  return base()->HostExePath();
}

Status FaultEnv::StartThread(void (*fn)(void*), void* arg) {
  Status s = Injected(kThreadStart, "start thread", "");
  return s.ok() ? base()->StartThread(fn, arg) : s;
}

}  // namespace kfx

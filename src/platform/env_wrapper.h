// An Env that passes every call to another Env. Layers over an Env (the busy
// retries, the test Envs) derive from it and override only what they change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace kfx {

class EnvWrapper : public Env {
 public:
  // The base Env is not owned and never deleted here. It must not be null and must outlive the
  // wrapper, since each call dereferences it.
  explicit EnvWrapper(Env* base) : base_(base) {}

  // The Env every call goes to.
  Env* base() const { return base_; }

  Status ReadFile(const std::string& path, std::string* data) override {
    return base_->ReadFile(path, data);
  }
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check = nullptr) override {
    return base_->WriteFileAtomic(path, data, sync, check);
  }
  Status SyncFiles(const std::vector<std::string>& paths) override {
    return base_->SyncFiles(paths);
  }
  Status CreateNewFile(const std::string& path, const std::string& data) override {
    return base_->CreateNewFile(path, data);
  }
  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override {
    return base_->OpenForUpdate(path, file);
  }
  Status StampFile(const std::string& path, FileStamp* stamp) override {
    return base_->StampFile(path, stamp);
  }
  bool FileExists(const std::string& path) override { return base_->FileExists(path); }
  bool FolderExists(const std::string& path) override { return base_->FolderExists(path); }
  Status CreateFolder(const std::string& path) override { return base_->CreateFolder(path); }
  Status RemoveFile(const std::string& path) override { return base_->RemoveFile(path); }
  Status ListFolder(const std::string& dir, const std::string& pattern,
                    std::vector<DirEntry>* entries) override {
    return base_->ListFolder(dir, pattern, entries);
  }
  Status OpenLockFile(const std::string& path, std::unique_ptr<LockFile>* file) override {
    return base_->OpenLockFile(path, file);
  }
  Status AppendToFile(const std::string& path, const std::string& data) override {
    return base_->AppendToFile(path, data);
  }
  void WriteStandardError(const std::string& text) override { base_->WriteStandardError(text); }
  void DebuggerOutput(const std::string& text) override { base_->DebuggerOutput(text); }
  std::string EnvironmentVariable(const std::string& name) override {
    return base_->EnvironmentVariable(name);
  }
  std::string ModulePath() override { return base_->ModulePath(); }
  std::string HostExePath() override { return base_->HostExePath(); }
  Status StartThread(void (*fn)(void*), void* arg) override { return base_->StartThread(fn, arg); }
  void JoinThreads() override { base_->JoinThreads(); }
  void CloseFilesOfEndedThreads() override { base_->CloseFilesOfEndedThreads(); }
  void SleepFor(uint32_t ms) override { base_->SleepFor(ms); }
  uint64_t HighResCounter() override { return base_->HighResCounter(); }
  uint32_t TickCount() override { return base_->TickCount(); }
  ClockTime LocalNow() override { return base_->LocalNow(); }
  uint64_t ThreadId() override { return base_->ThreadId(); }

 private:
  // Set once in the constructor and never changed, so threads can read it without a lock.
  Env* const base_;
};

}  // namespace kfx

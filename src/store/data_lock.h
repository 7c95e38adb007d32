// Exclusion between the processes that share one host folder's data: two
// hosts open on one installation, or the kfx tool beside a running host.
// Each read-merge-write of a shared file (a store or the pool saved, a block
// file edited, a history record written, markers added to or cleared from a
// set) runs while its process holds that file's lock: one byte of the lock
// file USERDATA/KData/kfx.lock, chosen by the file's name under the host
// folder. The system keeps the locks (LockFileEx, fcntl) and drops those of a
// process that dies. A hold waits for another process at most a bound; then
// the write goes on without the lock and the log says so, so that no host
// ever hangs on another. A hold lasts one file's read-merge-write and never
// outlives the call or the save that took it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace kfx {

// The lock file's name in the data folder. Shared by every copy of the
// library whatever its file name: they share the block and history files.
constexpr char kDataLockName[] = "kfx.lock";
// How long a hold waits for another process's.
constexpr uint32_t kLockWaitMs = 2000;

// The lock file of one host folder's data, open.
class DataLock {
 public:
  // Opens (makes) the lock file of the data under host_dir; its data folder
  // must exist.
  static Status Open(Env* env, const std::string& host_dir, std::unique_ptr<DataLock>* lock);

  // Locks the file at `path` (under the host folder), waiting at most
  // wait_ms for another process to let go. False when the wait ran out or
  // the system failed the lock (`why` tells which).
  bool Lock(const std::string& path, uint32_t wait_ms, Status* why);
  void Unlock(const std::string& path);
  // Every file's lock at once: a copy of all the data, whole.
  bool LockAll(uint32_t wait_ms, Status* why);
  void UnlockAll();

  // The byte that stands for the file at path: the same in every process
  // for the same file of the same host folder.
  uint64_t ByteOf(const std::string& path) const;
  // Whether this handle holds the lock of the file at path now. Waits for
  // nothing, so a Windows process exit may ask it of a handle whose holder
  // was ended.
  bool Holds(const std::string& path) const;

 private:
  static constexpr int kHoldSlots = 8;  // a saver's hold and a call's, and room

  DataLock(Env* env, std::string host_dir, std::unique_ptr<LockFile> file);
  bool LockRange(uint64_t offset, uint64_t length, uint32_t wait_ms, Status* why);

  Env* const env_;
  const std::string host_dir_;
  const std::unique_ptr<LockFile> file_;
  std::atomic<uint64_t> held_[kHoldSlots] = {};  // bytes held, plus 1; 0 for a free slot
};

// Load step: opens the library's lock file in the data folder. Without it
// (no data folder, or the file cannot be made) holds lock nothing; the log
// says so.
void OpenLibraryLock(const std::string& host_dir);
// Unload step, once no call or save runs.
void CloseLibraryLock();
// At a Windows process exit every other thread has been ended, perhaps in
// the middle of a lock or unlock on the lock file's handle, which the system
// may not survive: from now on holds use a handle of their own. A file whose
// lock an ended thread held (the saver's, in the middle of a save) counts as
// held: the old handle keeps other processes out until this one is gone.
void LockAnewAtProcessEnd();

// Holds the library's lock of one file for the life of the object. When the
// wait runs out, the write goes on without it (the log says so), unless
// `or_go_on` is false: held() tells then whether the lock was had.
class FileHold {
 public:
  explicit FileHold(const std::string& path, uint32_t wait_ms = kLockWaitMs, bool or_go_on = true);
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  // The lock is held, or the library has no lock file (no other process can
  // be kept apart then).
  bool held() const { return held_ || lock_ == nullptr; }

 private:
  DataLock* lock_;
  const std::string path_;
  bool held_ = false;
};

}  // namespace kfx

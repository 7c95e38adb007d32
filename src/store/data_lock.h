// Exclusion between the processes that share one host folder's data: two
// hosts open on one installation, or the kfx tool beside a running host.
// Each read-merge-write of a shared file (a store or the pool saved, a block
// file edited, a history record written, markers added to or cleared from a
// set) runs while its process holds that file's lock: one byte of the lock
// file USERDATA/KData/kfx.lock, chosen by the file's name under the host
// folder. The system keeps the locks (LockFileEx, fcntl) and drops those of a
// process that dies.
//
// Within one process the threads (a call and the saver) are kept apart by
// a table of the bytes held, as the system's locks of one handle do not
// keep them apart: two files whose bytes coincide, and any number of
// holds, stay apart too.
//
// The lock file is the one its path names at the moment of the lock: one
// deleted or replaced while hosts run (a user tidying the folder) is opened
// anew, so that every host locks the same file.
//
// A hold waits for another process at most a bound; then the write goes on
// without the lock and the log says so, so that no host ever hangs on
// another. The writer checks the file right before it replaces it
// (shared_write.h), so a write without the lock never replaces a file built
// from an old base. A lock still held after one such wait is not waited for
// again until it has been had: a host frozen with a lock costs the others
// one wait, not one per call. A hold lasts one file's read-merge-write and
// never outlives the call or the save that took it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/mutex.h"

namespace kfx {

// The lock file's name in the data folder. Shared by every copy of the
// library whatever its file name: they share the block and history files.
constexpr char kDataLockName[] = "kfx.lock";
// How long a hold waits for another process's.
constexpr uint32_t kLockWaitMs = 2000;

// The lock file of one host folder's data.
class DataLock {
 public:
  // Opens (makes) the lock file of the data under host_dir; its data folder
  // must exist.
  static Status Open(Env* env, const std::string& host_dir, std::unique_ptr<DataLock>* lock);
  // The lock of the data under host_dir, its file opened at the first hold
  // that finds it (or its folder) there.
  DataLock(Env* env, std::string host_dir);

  // Locks the file at `path` (under the host folder), waiting at most
  // wait_ms for another thread or process to let go. False when the wait
  // ran out (Busy) or the system gives no lock (`why` tells which).
  bool Lock(const std::string& path, uint32_t wait_ms, Status* why) EXCLUDES(mu_);
  void Unlock(const std::string& path) EXCLUDES(mu_);
  // Every file's lock at once: a copy of all the data, whole.
  bool LockAll(uint32_t wait_ms, Status* why) EXCLUDES(mu_);
  void UnlockAll() EXCLUDES(mu_);

  // The byte that stands for the file at path: the same in every process
  // for the same file of the same host folder.
  uint64_t ByteOf(const std::string& path) const;
  // True while the file's lock is still held by another process since a
  // wait for it ran out: the next hold tries once and does not wait.
  bool Stuck(const std::string& path) EXCLUDES(mu_);

  // At a Windows process exit every other thread has been ended, perhaps in
  // the middle of a lock or unlock on the lock file's handle, which the
  // system may not survive: from now on holds use a handle of their own,
  // and a file whose lock an ended thread held counts as held (the old
  // handle keeps other processes out until this one is gone).
  void LockAnew() EXCLUDES(mu_);

 private:
  struct Held {
    uint64_t offset, length;
    std::shared_ptr<LockFile> file;  // the handle it was taken on
  };

  // The lock file its path names now, opened anew when it was deleted or
  // replaced. NotFound when neither it nor its folder is there. mu_ held.
  Status Current(std::shared_ptr<LockFile>* file) REQUIRES(mu_);
  // Takes [offset, offset + length) from this process's other threads, then
  // from other processes. mu_ held on entry and return.
  bool LockRange(uint64_t offset, uint64_t length, uint32_t wait_ms, Status* why) REQUIRES(mu_);
  void UnlockRange(uint64_t offset, uint64_t length) REQUIRES(mu_);
  bool Overlaps(uint64_t offset, uint64_t length) const REQUIRES(mu_);

  Env* const env_;
  const std::string host_dir_;
  const std::string lock_path_;

  Mutex mu_;
  CondVar let_go_;                                  // a range of held_ was let go
  std::shared_ptr<LockFile> file_ GUARDED_BY(mu_);  // null until opened
  FileStamp file_identity_ GUARDED_BY(mu_);         // its volume and number, as opened
  std::vector<Held> held_ GUARDED_BY(mu_);
  std::vector<uint64_t> stuck_ GUARDED_BY(mu_);  // offsets whose last wait ran out
  std::atomic<bool> ending_{false};  // the process is ending (LockAnew); read without mu_
};

// Load step: the library's lock of the data in host_dir, from now until
// the unload. Without a lock file (no data folder yet) holds lock nothing;
// the first hold after one is there uses it.
void OpenLibraryLock(const std::string& host_dir);
// Unload step, once no call or save runs.
void CloseLibraryLock();
// Windows process exit: see DataLock::LockAnew.
void LockAnewAtProcessEnd();

// Holds the library's lock of one file for the life of the object. When the
// wait runs out, the write goes on without it (the log says so), unless
// `or_go_on` is false.
class FileHold {
 public:
  explicit FileHold(const std::string& path, uint32_t wait_ms = kLockWaitMs, bool or_go_on = true);
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  // The lock is held, or the library has no lock file (no other process can
  // be kept apart then).
  bool held() const { return held_ || lock_ == nullptr; }
  // OK unless the system gives this process no lock of the file (a lock
  // file it cannot open or lock, a folder in its place), or, without
  // `or_go_on`, the wait ran out. A call's write then fails; a save goes on
  // (shared_write.h checks the file right before it is replaced), as no
  // call is left to answer for its changes.
  const Status& status() const { return status_; }

 private:
  DataLock* lock_;
  const std::string path_;
  bool held_ = false;
  Status status_;
};

}  // namespace kfx

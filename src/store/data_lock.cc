#include "store/data_lock.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "host/log.h"
#include "store/data_paths.h"

namespace kfx {

namespace {

// Files' bytes lie in [1, 1 + kFileBytes); byte 0 is of no file, so that
// LockAll covers every file's byte and a lock of the whole range is never
// taken for one file by chance.
constexpr uint64_t kFileBytes = uint64_t{1} << 30;

// The library's lock file, between load and unload.
std::atomic<DataLock*> g_library_lock{nullptr};

// FNV-1a over the name under the host folder, separators and ASCII letter
// case made alike: Windows takes "a\B" and "A/b" for the same file.
uint64_t NameHash(const std::string& name) {
  uint64_t h = 14695981039346656037u;
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  return h;
}

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.volume == b.volume && a.file_id == b.file_id;
}

}  // namespace

DataLock::DataLock(Env* env, std::string host_dir)
    : env_(env),
      host_dir_(std::move(host_dir)),
      lock_path_(PathIn(StoreDirOf(host_dir_), kDataLockName)) {}

Status DataLock::Open(Env* env, const std::string& host_dir, std::unique_ptr<DataLock>* lock) {
  std::unique_ptr<DataLock> opened(new DataLock(env, host_dir));
  std::shared_ptr<LockFile> file;
  Status s;
  {
    MutexLock l(&opened->mu_);
    s = opened->Current(&file);
  }
  if (s.ok()) *lock = std::move(opened);
  return s;
}

uint64_t DataLock::ByteOf(const std::string& path) const {
  const bool under = path.compare(0, host_dir_.size(), host_dir_) == 0;
  return 1 + NameHash(under ? path.substr(host_dir_.size()) : path) % kFileBytes;
}

Status DataLock::Current(std::shared_ptr<LockFile>* file) {
  if (file_ != nullptr) {
    // One stamp per hold: a lock file deleted or replaced since it was
    // opened is no longer the one the other hosts lock.
    FileStamp now;
    if (env_->StampFile(lock_path_, &now).ok() && SameFile(now, file_identity_)) {
      *file = file_;
      return Status::OK();
    }
  }
  std::unique_ptr<LockFile> opened;
  Status s = env_->OpenLockFile(lock_path_, &opened);
  if (s.ok()) s = opened->Identity(&file_identity_);
  if (!s.ok()) return s;
  // The old handle stays open while a hold taken on it lasts.
  file_ = std::move(opened);
  *file = file_;
  return s;
}

bool DataLock::Overlaps(uint64_t offset, uint64_t length) const {
  for (const Held& h : held_)
    if (offset < h.offset + h.length && h.offset < offset + length) return true;
  return false;
}

bool DataLock::LockRange(uint64_t offset, uint64_t length, uint32_t wait_ms, Status* why) {
  const uint32_t start = env_->TickCount();
  auto waited = [&] { return env_->TickCount() - start; };
  // First this process's other threads: they share the system's lock.
  while (Overlaps(offset, length)) {
    const uint32_t so_far = waited();
    if (ending_ || so_far >= wait_ms) {
      *why = Status::Busy("lock", lock_path_, "held by another thread of this process");
      return false;
    }
    let_go_.Wait(&mu_, wait_ms - so_far);
  }
  held_.push_back(Held{offset, length, nullptr});
  auto give_up = [&](Status cause) REQUIRES(mu_) {
    held_.erase(std::find_if(held_.begin(), held_.end(),
                             [&](const Held& h) { return h.offset == offset; }));
    let_go_.SignalAll();
    *why = std::move(cause);
    return false;
  };
  const bool was_stuck = std::find(stuck_.begin(), stuck_.end(), offset) != stuck_.end();
  // Holds last a file's write; a short pause, growing, finds the lock free
  // soon after it is let go without spinning on it.
  uint32_t pause = 1;
  for (;;) {
    std::shared_ptr<LockFile> file;
    const Status current = Current(&file);
    // Without a data folder there is no lock file to share: no other host
    // can be writing the data the lock keeps.
    if (current.IsNotFound()) return true;
    if (!current.ok()) return give_up(current);
    Status s = file->TryLock(offset, length);
    if (s.ok()) {
      stuck_.erase(std::remove(stuck_.begin(), stuck_.end(), offset), stuck_.end());
      for (Held& h : held_)
        if (h.offset == offset) h.file = std::move(file);
      return true;
    }
    if (!s.IsBusy()) return give_up(s);
    if (was_stuck || waited() >= wait_ms) {
      if (!was_stuck) stuck_.push_back(offset);
      return give_up(s);
    }
    // The reservation in held_ keeps this process's other threads out meanwhile.
    mu_.Unlock();
    env_->SleepFor(pause);
    mu_.Lock();
    pause = std::min<uint32_t>(pause * 2, 16);
  }
}

void DataLock::UnlockRange(uint64_t offset, uint64_t length) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->offset != offset) continue;
    if (it->file != nullptr) {
      // The system lets go of the range when the lock file is closed, at
      // the unload at the latest; until then other processes wait for it.
      const Status unlocked = it->file->Unlock(offset, length);
      if (!unlocked.ok()) Log("the lock of a data file is kept until the unload", unlocked);
    }
    held_.erase(it);
    let_go_.SignalAll();
    return;
  }
}

bool DataLock::Lock(const std::string& path, uint32_t wait_ms, Status* why) {
  // At the process's end a thread may have died holding mu_.
  if (ending_) {
    if (!mu_.TryLock()) {
      *why = Status::Busy("lock", lock_path_, "held by an ended thread");
      return false;
    }
  } else {
    mu_.Lock();
  }
  const bool locked = LockRange(ByteOf(path), 1, wait_ms, why);
  mu_.Unlock();
  return locked;
}

void DataLock::Unlock(const std::string& path) {
  MutexLock l(&mu_);
  UnlockRange(ByteOf(path), 1);
}

bool DataLock::Stuck(const std::string& path) {
  if (ending_) return false;  // an ended thread may hold mu_
  MutexLock l(&mu_);
  return std::find(stuck_.begin(), stuck_.end(), ByteOf(path)) != stuck_.end();
}

bool DataLock::LockAll(uint32_t wait_ms, Status* why) {
  MutexLock l(&mu_);
  return LockRange(0, 1 + kFileBytes, wait_ms, why);
}

void DataLock::UnlockAll() {
  MutexLock l(&mu_);
  UnlockRange(0, 1 + kFileBytes);
}

void DataLock::LockAnew() {
  if (!mu_.TryLock()) {
    ending_ = true;  // every later hold goes on without the lock
    return;
  }
  // The old handle is left to the system, which closes it with the process:
  // it still holds what the ended threads locked.
  if (file_ != nullptr) new std::shared_ptr<LockFile>(std::move(file_));
  file_.reset();
  for (Held& h : held_) {
    if (h.file != nullptr) new std::shared_ptr<LockFile>(std::move(h.file));
    h.file.reset();
  }
  ending_ = true;
  mu_.Unlock();
}

void OpenLibraryLock(const std::string& host_dir) {
  delete g_library_lock.exchange(new DataLock(GetEnv(), host_dir));
}

void CloseLibraryLock() { delete g_library_lock.exchange(nullptr); }

void LockAnewAtProcessEnd() {
  DataLock* lock = g_library_lock.load();
  if (lock != nullptr) lock->LockAnew();
}

FileHold::FileHold(const std::string& path, uint32_t wait_ms, bool or_go_on)
    : lock_(g_library_lock.load()), path_(path) {
  if (lock_ == nullptr) return;
  const bool stuck = lock_->Stuck(path_);
  Status why;
  held_ = lock_->Lock(path_, wait_ms, &why);
  if (held_) return;
  if (!why.IsBusy()) {
    status_ = why;
    Log("no lock of " + path_ +
            ": a call's write of it answers -1; a save goes on, checked against the file right "
            "before it replaces it",
        why);
  } else if (!or_go_on) {
    status_ = why;
  } else if (!stuck) {
    Log("another process held the lock of " + path_ + " for " + std::to_string(wait_ms) +
            " ms: written without it, checked against the file right before it is replaced;"
            " until it is let go, its writes wait no more",
        why);
  }
}

FileHold::~FileHold() {
  if (held_) lock_->Unlock(path_);
}

}  // namespace kfx

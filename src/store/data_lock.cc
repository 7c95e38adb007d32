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
// At a Windows process exit, the handle the ended threads used.
std::atomic<DataLock*> g_ended_lock{nullptr};
// The host folder the lock file is of, while it is open.
std::string* g_host_dir = nullptr;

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

}  // namespace

DataLock::DataLock(Env* env, std::string host_dir, std::unique_ptr<LockFile> file)
    : env_(env), host_dir_(std::move(host_dir)), file_(std::move(file)) {}

Status DataLock::Open(Env* env, const std::string& host_dir, std::unique_ptr<DataLock>* lock) {
  std::unique_ptr<LockFile> file;
  const Status opened = env->OpenLockFile(PathIn(StoreDirOf(host_dir), kDataLockName), &file);
  if (opened.ok()) lock->reset(new DataLock(env, host_dir, std::move(file)));
  return opened;
}

uint64_t DataLock::ByteOf(const std::string& path) const {
  const bool under = path.compare(0, host_dir_.size(), host_dir_) == 0;
  return 1 + NameHash(under ? path.substr(host_dir_.size()) : path) % kFileBytes;
}

bool DataLock::LockRange(uint64_t offset, uint64_t length, uint32_t wait_ms, Status* why) {
  // Holds last a file's write; a short pause, growing, finds the lock free
  // soon after it is let go without spinning on it.
  uint32_t waited = 0, pause = 1;
  for (;;) {
    *why = file_->TryLock(offset, length);
    if (why->ok()) return true;
    if (!why->IsBusy() || waited >= wait_ms) return false;
    env_->SleepFor(pause);
    waited += pause;
    pause = std::min<uint32_t>(pause * 2, 16);
  }
}

bool DataLock::Lock(const std::string& path, uint32_t wait_ms, Status* why) {
  const uint64_t byte = ByteOf(path);
  if (!LockRange(byte, 1, wait_ms, why)) return false;
  for (auto& slot : held_) {
    uint64_t free = 0;
    if (slot.compare_exchange_strong(free, byte + 1)) break;
  }
  return true;
}

void DataLock::Unlock(const std::string& path) {
  const uint64_t byte = ByteOf(path);
  for (auto& slot : held_) {
    uint64_t mine = byte + 1;
    if (slot.compare_exchange_strong(mine, 0)) break;
  }
  file_->Unlock(byte, 1);
}

bool DataLock::Holds(const std::string& path) const {
  const uint64_t byte = ByteOf(path);
  for (const auto& slot : held_)
    if (slot.load() == byte + 1) return true;
  return false;
}

bool DataLock::LockAll(uint32_t wait_ms, Status* why) {
  return LockRange(0, 1 + kFileBytes, wait_ms, why);
}

void DataLock::UnlockAll() { file_->Unlock(0, 1 + kFileBytes); }

void OpenLibraryLock(const std::string& host_dir) {
  std::unique_ptr<DataLock> lock;
  const Status opened = DataLock::Open(GetEnv(), host_dir, &lock);
  if (!opened.ok()) {
    Log("no lock file: this host's writes are not kept apart from other hosts' on this folder",
        opened);
  }
  delete g_library_lock.exchange(lock.release());
  delete g_host_dir;
  g_host_dir = new std::string(host_dir);
}

void CloseLibraryLock() {
  delete g_library_lock.exchange(nullptr);
  delete g_host_dir;
  g_host_dir = nullptr;
}

void LockAnewAtProcessEnd() {
  if (g_library_lock.load() == nullptr || g_host_dir == nullptr) return;
  std::unique_ptr<DataLock> fresh;
  DataLock::Open(GetEnv(), *g_host_dir, &fresh);
  // The old handle is left to the system, which closes it with the process.
  g_ended_lock.store(g_library_lock.exchange(fresh.release()));
}

FileHold::FileHold(const std::string& path, uint32_t wait_ms, bool or_go_on)
    : lock_(g_library_lock.load()), path_(path) {
  const DataLock* ended = g_ended_lock.load();
  if (ended != nullptr && ended->Holds(path_)) lock_ = nullptr;  // held all along
  if (lock_ == nullptr) return;
  Status why;
  held_ = lock_->Lock(path_, wait_ms, &why);
  if (held_ || !or_go_on) return;
  if (why.IsBusy()) {
    Log("another process held the lock of " + path_ + " for " + std::to_string(wait_ms) +
        " ms: written without it");
  } else {
    Log("written without the lock of " + path_, why);
  }
}

FileHold::~FileHold() {
  if (held_) lock_->Unlock(path_);
}

}  // namespace kfx

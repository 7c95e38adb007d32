// The POSIX Env: byte paths passed through unchanged, and the host's locale
// modelled as GBK with "." as decimal separator and the short date yyyy/M/d.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/env.h"
#include "platform/mutex.h"
#include "platform/wildcard.h"

namespace kfx {

namespace {

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes a rename or a new entry in the file's folder survive a power cut.
bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteAllAt(int fd, const std::string& data, uint64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t Nanos(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + static_cast<int64_t>(ts.tv_nsec);
}

class PosixUpdateFile : public UpdateFile {
 public:
  PosixUpdateFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixUpdateFile() override { ::close(fd_); }

  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t offset, size_t n, std::string* data) override {
    std::string out(n, '\0');
    size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, &out[done], n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    data->swap(out);
    return true;
  }

  bool WriteEnd(uint64_t offset, const std::string& data) override {
    const uint64_t end = offset + data.size();
    if (!WriteAllAt(fd_, data, offset)) return false;
    if (end < size_ && ::ftruncate(fd_, static_cast<off_t>(end)) != 0) return false;
    size_ = end;
    return true;
  }

 private:
  const int fd_;
  uint64_t size_;
};

uint64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A started thread, kept until it is joined.
struct ThreadRecord {
  void (*fn)(void*);
  void* arg;
  pthread_t thread;
  std::atomic<bool> ended{false};  // fn has returned; joining takes no time
  ThreadRecord* next = nullptr;
};

void* ThreadMain(void* p) {
  auto* record = static_cast<ThreadRecord*>(p);
  record->fn(record->arg);
  record->ended.store(true, std::memory_order_release);
  return nullptr;
}

void JoinAndFree(ThreadRecord* list) {
  while (list != nullptr) {
    ThreadRecord* next = list->next;
    ::pthread_join(list->thread, nullptr);
    delete list;
    list = next;
  }
}

class PosixEnv : public Env {
 public:
  bool ReadFile(const std::string& path, std::string* data) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string out;
    char buf[65536];
    while (ok) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok) data->swap(out);
    return ok;
  }

  bool WriteFileAtomic(const std::string& path, const std::string& data, bool sync) override {
    std::string tmp = TempPathFor(path, static_cast<uint32_t>(::getpid()));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    if (sync) ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    if (ok && sync) SyncFolderOf(path);
    return ok;
  }

  void SyncFiles(const std::vector<std::string>& paths) override {
#ifdef __linux__
    // Many files: one sync of their file system costs what one file's does.
    if (paths.size() > 8) {
      int fd = ::open(paths.front().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && ::syncfs(fd) == 0) {
        ::close(fd);
        return;
      }
      if (fd >= 0) ::close(fd);
    }
#endif
    for (const std::string& path : paths) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ::fsync(fd);
      ::close(fd);
      SyncFolderOf(path);
    }
  }

  CreateResult CreateNewFile(const std::string& path, const std::string& data) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return CreateResult::kExists;
    const std::string tmp = TempPathFor(path, static_cast<uint32_t>(::getpid()));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return CreateResult::kFailed;
    bool ok = WriteAll(fd, data);
    ok = (::close(fd) == 0) && ok;
    CreateResult result = CreateResult::kFailed;
    if (ok && ::link(tmp.c_str(), path.c_str()) == 0) {
      result = CreateResult::kCreated;
    } else if (ok && errno == EEXIST) {
      result = CreateResult::kExists;
    }
    ::unlink(tmp.c_str());
    return result;
  }

  OpenResult OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      return errno == ENOENT || errno == ENOTDIR ? OpenResult::kMissing : OpenResult::kFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return OpenResult::kFailed;
    }
    file->reset(new (std::nothrow) PosixUpdateFile(fd, static_cast<uint64_t>(st.st_size)));
    if (*file == nullptr) {
      ::close(fd);
      return OpenResult::kFailed;
    }
    return OpenResult::kOpened;
  }

  bool StampFile(const std::string& path, FileStamp* stamp) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    stamp->size = static_cast<uint64_t>(st.st_size);
    stamp->modified_ns = Nanos(st.st_mtim);
    stamp->volume = static_cast<uint64_t>(st.st_dev);
    stamp->file_id = static_cast<uint64_t>(st.st_ino);
    stamp->taken_ns = Nanos(now);
    return true;
  }

  bool FileExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool FolderExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool CreateFolder(const std::string& path) override { return ::mkdir(path.c_str(), 0777) == 0; }

  bool RemoveFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  bool ListFolder(const std::string& dir, const std::string& pattern,
                  std::vector<DirEntry>* entries) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    entries->clear();
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
      DirEntry entry;
      entry.name = name;
      // The entry's type comes with it on most file systems; ask only where it does not.
      entry.is_folder =
          e->d_type == DT_UNKNOWN ? FolderExists(dir + "/" + name) : e->d_type == DT_DIR;
      entries->push_back(entry);
    }
    ::closedir(d);
    return true;
  }

  std::string ModulePath() override {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&DefaultEnv), &info) == 0 || info.dli_fname == nullptr)
      return std::string();
    return info.dli_fname;
  }

  std::string HostExePath() override {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::string();
    return std::string(buf, static_cast<size_t>(n));
  }

  // Threads stay joinable, so that an unload can wait until they have left the
  // library's code before the library is unmapped (a detached thread still
  // runs a few instructions of it after its function returned).
  bool StartThread(void (*fn)(void*), void* arg) override {
    JoinAndFree(TakeThreads(/*ended_only=*/true));
    auto* record = new (std::nothrow) ThreadRecord;
    if (record == nullptr) return false;
    record->fn = fn;
    record->arg = arg;
    if (::pthread_create(&record->thread, nullptr, ThreadMain, record) != 0) {
      delete record;
      return false;
    }
    MutexLock l(&threads_mu_);
    record->next = threads_;
    threads_ = record;
    return true;
  }

  void JoinThreads() override {
    // Joined outside the registry's lock: a thread being joined may wait for
    // a store lock whose holder is about to start another thread.
    while (ThreadRecord* list = TakeThreads(/*ended_only=*/false)) JoinAndFree(list);
  }

  uint64_t HighResCounter() override { return MonotonicNanos(); }

  uint32_t TickCount() override { return static_cast<uint32_t>(MonotonicNanos() / 1000000u); }

  char DecimalSeparator() override { return '.'; }

  std::string ShortDateText(int year, int month, int day) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%d/%d", year, month, day);
    return buf;
  }

  bool IsLeadByte(unsigned char c) override { return c >= 0x81 && c <= 0xFE; }

  std::string UpperCase(const std::string& text) override {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      if (IsLeadByte(c)) {
        ++i;  // the trail byte keeps its case
      } else if (c >= 'a' && c <= 'z') {
        out[i] = static_cast<char>(c - 'a' + 'A');
      }
    }
    return out;
  }

 private:
  // Unlinks the records of every thread (or of the ended ones) from the registry.
  ThreadRecord* TakeThreads(bool ended_only) {
    MutexLock l(&threads_mu_);
    ThreadRecord* taken = nullptr;
    for (ThreadRecord** link = &threads_; *link != nullptr;) {
      ThreadRecord* r = *link;
      if (ended_only && !r->ended.load(std::memory_order_acquire)) {
        link = &r->next;
        continue;
      }
      *link = r->next;
      r->next = taken;
      taken = r;
    }
    return taken;
  }

  Mutex threads_mu_;
  ThreadRecord* threads_ = nullptr;  // started and not yet joined
};

}  // namespace

Env* DefaultEnv() {
  // Built in static storage and never destroyed: the unload steps may run
  // after static destructors, and a heap object would be reported as leaked
  // once the library is unmapped.
  alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
  static Env* env = new (storage) PosixEnv;
  return env;
}

}  // namespace kfx

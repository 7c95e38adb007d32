// The POSIX Env: byte paths passed through unchanged, and the host's locale
// modelled as GBK with "." as decimal separator and the short date yyyy/M/d.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/mutex.h"
#include "platform/no_destructor.h"
#include "platform/wildcard.h"

namespace kfx {

namespace {

// The system's text for an errno value. strerror_r comes in two forms: the
// GNU one answers the text, the XSI one fills the buffer and answers 0.
[[maybe_unused]] std::string ErrnoText(const char* text, const char*, int) { return text; }
// Overload resolution on strerror_r's return type picks one of the two forms. A nonzero rc means
// the buffer can't be relied on, so the number is shown instead: err 5 gives "error 5".
[[maybe_unused]] std::string ErrnoText(int rc, const char* buf, int err) {
  return rc == 0 ? std::string(buf) : "error " + std::to_string(err);
}

// The error number comes in as an argument because later calls may change errno. ENOENT and
// ENOTDIR both become NotFound, and OpenForUpdate relies on that to tell kMissing from kFailed.
Status PosixError(const char* op, const std::string& path, int err) {
  char buf[256] = {0};
  std::string reason = ErrnoText(::strerror_r(err, buf, sizeof buf), buf, err);
  if (err == ENOENT || err == ENOTDIR) return Status::NotFound(op, path, std::move(reason));
  return Status::IOError(op, path, std::move(reason));
}

// The error of an open file that is no regular file.
int NotAFileErrno(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// One write may take fewer bytes than asked. With 10 bytes of which the first call takes 4, the
// next starts at byte 4 and asks for 6. Empty data makes no call and answers OK.
Status WriteAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so EIO is reported; going on instead could loop forever without
    // progress.
    if (n <= 0) return PosixError("write", path, n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  return Status::OK();
}

// Makes a rename or a new entry in the file's folder survive a power cut.
Status SyncFolderOf(const std::string& path) {
  // The slash is kept, so "/x" gives "/" and not an empty name; "a/b" gives "a/", and a bare name
  // gives the current folder.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PosixError("open", dir, errno);
  Status s;
  if (::fsync(fd) != 0) s = PosixError("sync", dir, errno);
  ::close(fd);
  return s;
}

// Like WriteAll, but each call carries its own position, so the descriptor's file position is
// neither used nor moved.
Status WriteAllAt(int fd, const std::string& data, uint64_t offset, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return PosixError("write", path, n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  return Status::OK();
}

// The seconds are widened to 64 bits before multiplying; 1 s and 500000000 ns give 1500000000.
int64_t Nanos(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + static_cast<int64_t>(ts.tv_nsec);
}

// The stamp of a file from its status, taken now.
void StampOf(const struct stat& st, FileStamp* stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->modified_ns = Nanos(st.st_mtim);
  stamp->changed_ns = Nanos(st.st_ctim);
  stamp->volume = static_cast<uint64_t>(st.st_dev);
  stamp->file_id = static_cast<uint64_t>(st.st_ino);
  stamp->taken_ns = Nanos(now);
}

class PosixUpdateFile : public UpdateFile {
 public:
  // Takes over fd. The size is the one OpenForUpdate got from fstat; from then on WriteEnd keeps
  // it up to date without asking the system.
  PosixUpdateFile(std::string path, int fd, uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}
  ~PosixUpdateFile() override { ::close(fd_); }

  uint64_t Size() const override { return size_; }

  // The bytes gather in a local string that is swapped in only when all n have arrived, so a
  // failed read leaves *data as it was.
  Status ReadAt(uint64_t offset, size_t n, std::string* data) override {
    std::string out(n, '\0');
    size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, &out[done], n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return PosixError("read", path_, errno);
      // pread answers 0 at the end of the file: 4 bytes asked at offset 8 of a 10-byte file yield
      // 2, then this error.
      if (got == 0) return Status::IOError("read", path_, "the file ends before the bytes read");
      done += static_cast<size_t>(got);
    }
    data->swap(out);
    return Status::OK();
  }

  Status WriteEnd(uint64_t offset, const std::string& data) override {
    const uint64_t end = offset + data.size();
    Status s = WriteAllAt(fd_, data, offset, path_);
    if (!s.ok()) return CutBack(size_, s);
    if (end < size_ && ::ftruncate(fd_, static_cast<off_t>(end)) != 0)
      return PosixError("truncate", path_, errno);
    size_ = end;
    return Status::OK();
  }

  // With O_APPEND each write lands at the end the file has at that moment,
  // whoever else writes it: never at an end read earlier.
  Status Append(const std::string& data) override {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_APPEND) != 0)
      return PosixError("write", path_, errno);
    size_t done = 0;
    int err = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<size_t>(n);
    }
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    ::fcntl(fd_, F_SETFL, flags);
    if (err == 0 && end >= 0) {
      size_ = static_cast<uint64_t>(end);
      return Status::OK();
    }
    const Status failed = PosixError("write", path_, err != 0 ? err : errno);
    // The part written is cut off, unless someone added after it.
    if (end >= 0 && static_cast<uint64_t>(end) >= done) {
      struct stat st {};
      if (::fstat(fd_, &st) == 0 && st.st_size == end)
        ::ftruncate(fd_, end - static_cast<off_t>(done));
    }
    return failed;
  }

  Status Stamp(FileStamp* stamp) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return PosixError("stat", path_, errno);
    StampOf(st, stamp);
    return Status::OK();
  }

 private:
  // A write the disk could not take whole (a full disk) leaves the file as
  // long as it was, not with part of the new bytes at its end.
  Status CutBack(uint64_t size, const Status& failed) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > size)
      ::ftruncate(fd_, static_cast<off_t>(size));
    return failed;
  }

  const std::string path_;
  const int fd_;
  uint64_t size_;
};

// Locks are taken on the open file description where the system has such
// locks (Linux), so that two handles of one process shut each other out as
// two processes do; elsewhere on the process, which holds one handle only.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

// A lock file opened only for reading (a read-only file or data folder)
// cannot take a write lock. It still keeps its holder apart from every
// other: a read lock of the byte shuts out the hosts that lock it for
// writing (and waits for them), and a whole-file flock, which a read-only
// handle may take, shuts out the other hosts that read-lock too.
//
// A folder in the lock file's place (a user's mistake) takes no byte lock
// at all; every host finds the same folder there, and locks it whole with
// flock: each hold keeps every other host's out, whatever its file.
class PosixLockFile : public LockFile {
 public:
  PosixLockFile(std::string path, int fd, bool read_only, bool folder)
      : path_(std::move(path)), fd_(fd), read_only_(read_only || folder), folder_(folder) {}
  ~PosixLockFile() override { ::close(fd_); }

  Status TryLock(uint64_t offset, uint64_t length) override {
    if (read_only_) return TryReadOnlyLock(offset, length);
    if (Set(F_WRLCK, offset, length)) return Status::OK();
    return LockError(errno);
  }

  Status Unlock(uint64_t offset, uint64_t length) override {
    if (!folder_ && !Set(F_UNLCK, offset, length)) return PosixError("unlock", path_, errno);
    if (read_only_) {
      MutexLock l(&mu_);
      if (--flock_holds_ == 0) ::flock(fd_, LOCK_UN);
    }
    return Status::OK();
  }

  Status Identity(FileStamp* stamp) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return PosixError("stat", path_, errno);
    StampOf(st, stamp);
    return Status::OK();
  }

 private:
  Status LockError(int err) const {
    if (err == EAGAIN || err == EACCES || err == EWOULDBLOCK)
      return Status::Busy("lock", path_, "held by another");
    return PosixError("lock", path_, err);
  }

  Status TryReadOnlyLock(uint64_t offset, uint64_t length) {
    MutexLock l(&mu_);
    if (flock_holds_ == 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) return LockError(errno);
    if (!folder_ && !Set(F_RDLCK, offset, length)) {
      const int err = errno;
      if (flock_holds_ == 0) ::flock(fd_, LOCK_UN);
      return LockError(err);
    }
    ++flock_holds_;
    return Status::OK();
  }

  bool Set(short type, uint64_t offset, uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    while (::fcntl(fd_, kSetLock, &fl) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  const std::string path_;
  const int fd_;
  const bool read_only_;  // locked through flock, and a read lock unless a folder
  const bool folder_;
  Mutex mu_;             // guards flock_holds_
  int flock_holds_ = 0;  // ranges held under the flock
};

// This clock does not jump when someone sets the system time. HighResCounter and TickCount both
// derive from it.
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

// The record stays allocated when the thread ends, since its pthread_t is still needed for the
// join; JoinAndFree deletes it.
void* ThreadMain(void* p) {
  auto* record = static_cast<ThreadRecord*>(p);
  record->fn(record->arg);
  // The release store pairs with the acquire load in TakeThreads: whoever sees the flag set also
  // sees everything fn wrote.
  record->ended.store(true, std::memory_order_release);
  return nullptr;
}

// The list must already be unlinked from the registry, so that no one else joins or deletes the
// same records. Each join blocks until that thread has ended.
void JoinAndFree(ThreadRecord* list) {
  while (list != nullptr) {
    ThreadRecord* next = list->next;
    ::pthread_join(list->thread, nullptr);
    delete list;
    list = next;
  }
}

// A checked replace where the system can swap two names: the new content
// takes the target's name and the displaced file takes the temporary's, so
// that a file another process put there between the check and the swap is
// still at hand, for the check to tell, and is put back. False when the swap
// cannot be made (no such call, or a file system without it): the caller
// renames as usual.
bool ExchangeInto(const std::string& tmp, const std::string& path, ReplaceCheck* check,
                  Status* result) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != ENOENT) return false;
    // No file there when checked: one made since is not replaced.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      *result = Status::OK();
      return true;
    }
    if (errno != EEXIST) return false;
    ::unlink(tmp.c_str());
    *result = Status::Changed("replace", path, "made by another process since it was looked at");
    return true;
  }
  *result = check->AfterReplace(tmp);
  // A file another process put there between the check and the swap goes
  // back where it was, and the new content with it: the caller merges
  // again, from that file.
  if (!result->ok()) ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
  ::unlink(tmp.c_str());
  return true;
#else
  (void)tmp, (void)path, (void)check, (void)result;
  return false;
#endif
}

class PosixEnv : public Env {
 public:
  Status ReadFile(const std::string& path, std::string* data) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PosixError("read", path, errno);
    Status s;
    struct stat st {};
    // Opening a folder read-only succeeds here, so the type has to be checked. Asking the
    // descriptor rather than the path makes the answer hold for the very file that is read.
    if (::fstat(fd, &st) != 0) {
      s = PosixError("read", path, errno);
    } else if (!S_ISREG(st.st_mode)) {
      s = PosixError("read", path, NotAFileErrno(st.st_mode));
    }
    std::string out;
    char buf[65536];
    while (s.ok()) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) s = PosixError("read", path, errno);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // On an error the caller's string keeps its old content, even if part of the file was read.
    if (s.ok()) data->swap(out);
    return s;
  }

  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check) override {
    std::string tmp = TempPathFor(path, static_cast<uint32_t>(::getpid()));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return PosixError("create", tmp, errno);
    Status s = WriteAll(fd, data, tmp);
    if (s.ok() && sync && ::fsync(fd) != 0) s = PosixError("sync", tmp, errno);
    // Unsynced, only a file that replaces another waits for its data.
    if (s.ok() && !sync && ::access(path.c_str(), F_OK) == 0 && ::fdatasync(fd) != 0)
      s = PosixError("sync", tmp, errno);
    if (::close(fd) != 0 && s.ok()) s = PosixError("close", tmp, errno);
    if (s.ok() && check != nullptr) s = check->BeforeReplace();
    if (s.ok() && check != nullptr && ExchangeInto(tmp, path, check, &s)) return s;
    if (s.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) s = PosixError("rename", path, errno);
    if (!s.ok()) {
      ::unlink(tmp.c_str());
      return s;
    }
    // The new content is in place; a folder that cannot be synced leaves
    // only the rename's durability in doubt, which the caller cannot undo.
    if (sync) SyncFolderOf(path).IgnoreError();
    return s;
  }

  Status SyncFiles(const std::vector<std::string>& paths) override {
#ifdef __linux__
    // Many files: one sync of their file system costs what one file's does.
    if (paths.size() > 8) {
      // Nine paths take this shortcut, eight do not. If the open or syncfs fails, nothing is
      // reported here and the loop below syncs path by path.
      int fd = ::open(paths.front().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && ::syncfs(fd) == 0) {
        ::close(fd);
        return Status::OK();
      }
      if (fd >= 0) ::close(fd);
    }
#endif
    Status first;
    for (const std::string& path : paths) {
      Status s;
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        s = PosixError("sync", path, errno);
      } else {
        if (::fsync(fd) != 0) s = PosixError("sync", path, errno);
        ::close(fd);
        // The folder is synced even when the file's own sync failed, but the file's error takes
        // precedence.
        Status folder = SyncFolderOf(path);
        if (s.ok()) s = folder;
      }
      if (first.ok()) first = s;
    }
    return first;
  }

  Status CreateNewFile(const std::string& path, const std::string& data) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return Status::Exists("create", path, "already there");
    const std::string tmp = TempPathFor(path, static_cast<uint32_t>(::getpid()));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return PosixError("create", tmp, errno);
    Status s = WriteAll(fd, data, tmp);
    if (::close(fd) != 0 && s.ok()) s = PosixError("close", tmp, errno);
    if (s.ok() && ::link(tmp.c_str(), path.c_str()) != 0) {
      s = errno == EEXIST ? Status::Exists("create", path, "already there")
                          : PosixError("create", path, errno);
    }
    ::unlink(tmp.c_str());
    return s;
  }

  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return PosixError("open", path, errno);
    struct stat st {};
    Status s;
    if (::fstat(fd, &st) != 0) {
      s = PosixError("open", path, errno);
    } else if (!S_ISREG(st.st_mode)) {
      s = PosixError("open", path, NotAFileErrno(st.st_mode));
    } else {
      file->reset(new (std::nothrow) PosixUpdateFile(path, fd, static_cast<uint64_t>(st.st_size)));
      if (*file == nullptr) s = PosixError("open", path, ENOMEM);
    }
    if (!s.ok()) ::close(fd);
    return s;
  }

  Status StampFile(const std::string& path, FileStamp* stamp) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PosixError("stat", path, errno);
    if (!S_ISREG(st.st_mode)) return PosixError("stat", path, NotAFileErrno(st.st_mode));
    StampOf(st, stamp);
    return Status::OK();
  }

  // Links are followed, so a link to a regular file counts. A failed query, such as one refused
  // for lack of permission, also answers false.
  bool FileExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool FolderExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // A folder that already exists is an error here, not a success. The process's umask narrows the
  // mode.
  Status CreateFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return PosixError("create folder", path, errno);
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return PosixError("delete", path, errno);
    return Status::OK();
  }

  Status ListFolder(const std::string& dir, const std::string& pattern,
                    std::vector<DirEntry>* entries) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return PosixError("list", dir, errno);
    // Cleared only once the folder is open, so a failed open leaves the caller's list untouched.
    // Entries then come in the order the system gives them, unsorted.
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
    return Status::OK();
  }

  Status OpenLockFile(const std::string& path, std::unique_ptr<LockFile>* file) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A read-only lock file or data folder is locked through a handle for
    // reading (PosixLockFile).
    bool read_only = false;
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      read_only = true;
    }
    // A folder in the lock file's place (opening it for writing fails with
    // EISDIR) is locked whole by every host alike (PosixLockFile).
    bool folder = false;
    if (fd < 0 && errno == EISDIR) {
      fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder = true;
    }
    if (fd < 0) return PosixError("open", path, errno);
    struct stat st {};
    const int err = ::fstat(fd, &st) != 0 ? errno
                    : S_ISREG(st.st_mode) || (folder && S_ISDIR(st.st_mode))
                        ? 0
                        : NotAFileErrno(st.st_mode);
    if (err != 0) {
      ::close(fd);
      return PosixError("open", path, err);
    }
    file->reset(new (std::nothrow) PosixLockFile(path, fd, read_only, folder));
    if (*file == nullptr) {
      ::close(fd);
      return PosixError("open", path, ENOMEM);
    }
    return Status::OK();
  }

  Status AppendToFile(const std::string& path, const std::string& data) override {
    // O_APPEND moves each write to the current end of the file, so additions by other processes in
    // between are not overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return PosixError("open", path, errno);
    Status s = WriteAll(fd, data, path);
    ::close(fd);
    return s;
  }

  void WriteStandardError(const std::string& text) override {
    // Whatever cannot be written is lost: standard error is the last resort.
    (void)WriteAll(STDERR_FILENO, text, "");
  }

  void DebuggerOutput(const std::string&) override {}

  std::string EnvironmentVariable(const std::string& name) override {
    // getenv answers null for an unset name, which a std::string cannot be built from. Unset and
    // set-but-empty look the same to the caller.
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
  }

  std::string ModulePath() override {
    Dl_info info{};
    // dladdr looks up the module that contains an address. DefaultEnv is a function of this
    // library, so the answer is the library's file and not the host's.
    if (::dladdr(reinterpret_cast<void*>(&DefaultEnv), &info) == 0 || info.dli_fname == nullptr)
      return std::string();
    return info.dli_fname;
  }

  std::string HostExePath() override {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminator and cuts long paths silently. A result of 4096 bytes may be cut,
    // so it counts as failure; 4095 is accepted.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::string();
    return std::string(buf, static_cast<size_t>(n));
  }

  // Threads stay joinable, so that an unload can wait until they have left the
  // library's code before the library is unmapped (a detached thread still
  // runs a few instructions of it after its function returned).
  Status StartThread(void (*fn)(void*), void* arg) override {
    // Clears away finished threads first, so the registry does not grow with every thread ever
    // started. Their fn has returned, so these joins hardly wait.
    JoinAndFree(TakeThreads(/*ended_only=*/true));
    auto* record = new (std::nothrow) ThreadRecord;
    if (record == nullptr) return PosixError("start thread", "", ENOMEM);
    record->fn = fn;
    record->arg = arg;
    // The record is filled before this call because the new thread may read it at once.
    // pthread_create answers the error number itself and does not set errno.
    if (const int rc = ::pthread_create(&record->thread, nullptr, ThreadMain, record)) {
      delete record;
      return PosixError("start thread", "", rc);
    }
    // The thread may have finished by now, which does no harm: a record is freed only after being
    // taken from the registry.
    MutexLock l(&threads_mu_);
    record->next = threads_;
    threads_ = record;
    return Status::OK();
  }

  // An ended thread's open file keeps nobody from replacing the file here.
  void CloseFilesOfEndedThreads() override {}

  // The loop runs again after each batch because a thread being joined may have started another;
  // it ends when the registry is found empty.
  void JoinThreads() override {
    // Joined outside the registry's lock: a thread being joined may wait for
    // a store lock whose holder is about to start another thread.
    while (ThreadRecord* list = TakeThreads(/*ended_only=*/false)) JoinAndFree(list);
  }

  void SleepFor(uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  uint64_t HighResCounter() override { return MonotonicNanos(); }

  // Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned differences stay right across the wrap: 5
  // minus 4294967290 is 11.
  uint32_t TickCount() override { return static_cast<uint32_t>(MonotonicNanos() / 1000000u); }

  ClockTime LocalNow() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    ClockTime t;
    // struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 is January
    // 2024.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
  }

  uint64_t ThreadId() override {
#ifdef __linux__
    return static_cast<uint64_t>(::syscall(SYS_gettid));
#else
    return reinterpret_cast<uint64_t>(::pthread_self());
#endif
  }

 private:
  // Unlinks the records of every thread (or of the ended ones) from the registry.
  ThreadRecord* TakeThreads(bool ended_only) {
    MutexLock l(&threads_mu_);
    ThreadRecord* taken = nullptr;
    // link points at whichever pointer leads to the current record, so the head needs no special
    // case. With C, B, A registered and only B ended, B is taken and C then leads to A.
    for (ThreadRecord** link = &threads_; *link != nullptr;) {
      ThreadRecord* r = *link;
      if (ended_only && !r->ended.load(std::memory_order_acquire)) {
        link = &r->next;
        continue;
      }
      *link = r->next;
      // The taken list reuses the same next field, so the registry must be relinked past r before
      // this overwrites it. link stays put, as it already leads to the following record.
      r->next = taken;
      taken = r;
    }
    return taken;
  }

  // Guards threads_ and the next links of registered records; records already taken belong to the
  // taker alone.
  Mutex threads_mu_;
  ThreadRecord* threads_ = nullptr;  // started and not yet joined
};

}  // namespace

Env* SystemEnv() {
  // Never destroyed: the unload steps may run after static destructors, and
  // a heap object would be reported as leaked once the library is unmapped.
  static NoDestructor<PosixEnv> env;
  return env.get();
}

}  // namespace kfx

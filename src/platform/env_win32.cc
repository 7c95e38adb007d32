// The Win32 Env: the ANSI file API, the user default locale and the ANSI code
// page of the running system.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/mutex.h"
#include "platform/no_destructor.h"

namespace kfx {

namespace {

// The system's text for an error number: its message in the user's
// language, trimmed, with the number after it.
std::string ErrorText(DWORD err) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
                           0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  if (text.empty()) text = "system error";
  return text + " (" + std::to_string(err) + ")";
}

bool IsFolder(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

Status Win32Error(const char* op, const std::string& path, DWORD err) {
  std::string reason = ErrorText(err);
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
    return Status::NotFound(op, path, std::move(reason));
  // Another handle's sharing mode or lock, or a file being replaced (which
  // denies access until it is gone): each passes once the other lets go. A
  // folder opened as a file is denied for good.
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
      (err == ERROR_ACCESS_DENIED && !IsFolder(path)))
    return Status::Busy(op, path, std::move(reason));
  return Status::IOError(op, path, std::move(reason));
}

Status WriteAll(HANDLE h, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr))
      return Win32Error("write", path, GetLastError());
    if (written == 0) return Win32Error("write", path, ERROR_WRITE_FAULT);
    done += written;
  }
  return Status::OK();
}

// FILETIME counts 100 ns steps from 1601-01-01; this many of them lie before 1970.
constexpr int64_t kFileTimeOf1970 = 116444736000000000;

int64_t UnixNanos(const FILETIME& t) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  const int64_t since_1970 = ticks - kFileTimeOf1970;
  if (since_1970 > INT64_MAX / 100) return INT64_MAX;  // past the year 2262
  return since_1970 * 100;
}

bool SeekTo(HANDLE h, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

bool SizeOf(HANDLE h, uint64_t* size) {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(h, &li)) return false;
  *size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

// The volume serial and file index together name a file for as long as it
// exists, whatever its name; StampFile, UpdateFile::Stamp and
// LockFile::Identity all encode them the same way so their stamps compare.
void IdentityOf(const BY_HANDLE_FILE_INFORMATION& info, FileStamp* stamp) {
  stamp->volume = info.dwVolumeSerialNumber;
  stamp->file_id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The whole stamp of an open file; the system tells no change time here.
void StampOf(const BY_HANDLE_FILE_INFORMATION& info, FileStamp* stamp) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  stamp->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->modified_ns = UnixNanos(info.ftLastWriteTime);
  IdentityOf(info, stamp);
  stamp->changed_ns = 0;
  stamp->taken_ns = UnixNanos(now);
}

// Renames the file an open handle (with DELETE access) names over `target`,
// through that handle, so the system opens none of its own for it. False
// with the system's error; ERROR_NOT_SUPPORTED and the like where the system
// cannot rename by handle (CannotRenameByHandle).
bool RenameByHandle(HANDLE h, const std::string& target) {
  const int n = MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, nullptr, 0);
  if (n <= 0) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(n));
  if (MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, wide.data(), n) <= 0) return false;
  const DWORD full_len = GetFullPathNameW(wide.data(), 0, nullptr, nullptr);
  if (full_len == 0) return false;
  // FILE_RENAME_INFO ends in the name; the buffer holds it and its NUL.
  std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + full_len * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  const DWORD got = GetFullPathNameW(wide.data(), full_len, info->FileName, nullptr);
  if (got == 0 || got >= full_len) {
    if (got != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);  // changed meanwhile
    return false;
  }
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = got * sizeof(wchar_t);
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size())) != 0;
}

bool CannotRenameByHandle(DWORD err) {
  return err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED ||
         err == ERROR_INVALID_FUNCTION || err == ERROR_CALL_NOT_IMPLEMENTED;
}

// The handles a stamp, a read or a replace has open for a moment. A thread
// that a process exit ends in between leaves its handle open, and while any
// handle is open the file cannot be replaced: the exit's save of that file
// would fail. The exit closes them (CloseAll), the threads being gone. A handle is
// taken out before it is closed, so a slot never names a closed handle, and
// whoever takes it out closes it.
class OpenFiles {
 public:
  // False when every slot is taken: the handle is then not tracked.
  bool Add(HANDLE h) { return Replace(nullptr, h); }
  // False when CloseHandle fails.
  bool Close(HANDLE h, bool tracked) {
    if (tracked && !Replace(h, nullptr)) return true;  // closed by the process's exit
    return CloseHandle(h) != 0;
  }
  void CloseAll() {
    for (std::atomic<HANDLE>& slot : slots_) {
      const HANDLE h = slot.exchange(nullptr);
      if (h != nullptr) CloseHandle(h);
    }
  }

 private:
  // Puts `to` into the first slot that holds `from`.
  bool Replace(HANDLE from, HANDLE to) {
    for (std::atomic<HANDLE>& slot : slots_) {
      HANDLE expected = from;
      if (slot.compare_exchange_strong(expected, to)) return true;
    }
    return false;
  }
  // More than the library's threads that stamp, read or replace at once.
  std::atomic<HANDLE> slots_[16] = {};
};

// The handles this process has open on files, as far as Windows' sharing
// modes set them against each other: a read or an update shuts out other
// writers, and a flush (the saver's, of a file a call wrote) writes. Opened
// at once, one of them would fail with a sharing violation; so an open that
// would meet a handle of this process waits until that one is closed. Only
// a flush and a call's read or update of the same file ever meet: calls run
// one at a time, and the saver touches no file a call has open otherwise.
class ShareGuard {
 public:
  struct Use {
    bool writes;         // the handle has write access
    bool shares_writes;  // and lets others write
  };
  static constexpr Use kRead = {false, false};
  static constexpr Use kUpdate = {true, false};
  static constexpr Use kFlush = {true, true};

  void Enter(const std::string& path, Use use) {
    MutexLock l(&mu_);
    while (Meets(path, use)) cv_.Wait(&mu_, CondVar::kForever);
    open_.push_back({path, use});
  }
  void Leave(const std::string& path, Use use) {
    MutexLock l(&mu_);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->use.writes == use.writes && it->use.shares_writes == use.shares_writes &&
          it->path == path) {
        open_.erase(it);
        break;
      }
    }
    cv_.SignalAll();
  }

 private:
  struct Open {
    std::string path;
    Use use;
  };
  bool Meets(const std::string& path, Use use) const {
    for (const Open& o : open_) {
      if ((o.use.writes && !use.shares_writes) || (use.writes && !o.use.shares_writes)) {
        if (_stricmp(o.path.c_str(), path.c_str()) == 0) return true;
      }
    }
    return false;
  }

  Mutex mu_;
  CondVar cv_;
  std::vector<Open> open_;
};

// One handle's place in a ShareGuard, for as long as the object lives.
class SharedUse {
 public:
  SharedUse(ShareGuard* guard, std::string path, ShareGuard::Use use)
      : guard_(guard), path_(std::move(path)), use_(use) {
    guard_->Enter(path_, use_);
  }
  ~SharedUse() { guard_->Leave(path_, use_); }
  SharedUse(const SharedUse&) = delete;
  SharedUse& operator=(const SharedUse&) = delete;

 private:
  ShareGuard* const guard_;
  const std::string path_;
  const ShareGuard::Use use_;
};

class Win32UpdateFile : public UpdateFile {
 public:
  Win32UpdateFile(std::string path, HANDLE h, uint64_t size, std::unique_ptr<SharedUse> use)
      : path_(std::move(path)), h_(h), size_(size), use_(std::move(use)) {}
  ~Win32UpdateFile() override { CloseHandle(h_); }

  uint64_t Size() const override { return size_; }

  Status ReadAt(uint64_t offset, size_t n, std::string* data) override {
    std::string out(n, '\0');
    if (!SeekTo(h_, offset)) return Win32Error("read", path_, GetLastError());
    size_t done = 0;
    while (done < n) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      DWORD got = 0;
      if (!::ReadFile(h_, &out[done], chunk, &got, nullptr))
        return Win32Error("read", path_, GetLastError());
      if (got == 0) return Win32Error("read", path_, ERROR_HANDLE_EOF);
      done += got;
    }
    data->swap(out);
    return Status::OK();
  }

  Status WriteEnd(uint64_t offset, const std::string& data) override {
    uint64_t before = 0;
    if (!SizeOf(h_, &before)) return Win32Error("write", path_, GetLastError());
    const uint64_t end = offset + data.size();
    if (!SeekTo(h_, offset)) return Win32Error("write", path_, GetLastError());
    Status s = WriteAll(h_, data, path_);
    if (!s.ok()) {
      if (end > before) CutBack(before);
      return s;
    }
    if (end < before && !SetEndOfFile(h_)) return Win32Error("truncate", path_, GetLastError());
    size_ = end;
    return Status::OK();
  }

  // The handle shuts out other Windows writers, but not every program of
  // the machine (a share's other clients, another system's programs): each
  // write goes to the end the file has when it is made, as a handle opened
  // for appending writes (an offset of all ones).
  Status Append(const std::string& data) override {
    size_t done = 0;
    while (done < data.size()) {
      OVERLAPPED at = {};
      at.Offset = at.OffsetHigh = 0xFFFFFFFFu;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(h_, data.data() + done, chunk, &written, &at) || written == 0) {
        const DWORD err = written == 0 ? GetLastError() : ERROR_WRITE_FAULT;
        // The part written is cut off, unless someone added after it.
        LARGE_INTEGER zero = {}, end = {};
        uint64_t size = 0;
        if (done > 0 && SetFilePointerEx(h_, zero, &end, FILE_CURRENT) && SizeOf(h_, &size) &&
            size == static_cast<uint64_t>(end.QuadPart))
          CutBack(size - done);
        return Win32Error("write", path_, err != 0 ? err : ERROR_WRITE_FAULT);
      }
      done += written;
    }
    LARGE_INTEGER zero = {}, end = {};
    if (SetFilePointerEx(h_, zero, &end, FILE_CURRENT)) size_ = static_cast<uint64_t>(end.QuadPart);
    return Status::OK();
  }

  Status Stamp(FileStamp* stamp) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h_, &info)) return Win32Error("stat", path_, GetLastError());
    StampOf(info, stamp);
    return Status::OK();
  }

 private:
  // Ends the file at `size` again after a failed write, which may have
  // written part of its data past it. The write's failure is what the caller
  // answers, so a failure here only leaves size_ as the file now is.
  void CutBack(uint64_t size) {
    if (SeekTo(h_, size)) SetEndOfFile(h_);
    uint64_t now = 0;
    if (SizeOf(h_, &now)) size_ = now;
  }

  const std::string path_;
  const HANDLE h_;
  uint64_t size_;
  const std::unique_ptr<SharedUse> use_;  // left after the handle is closed
};

class Win32LockFile : public LockFile {
 public:
  Win32LockFile(std::string path, HANDLE h) : path_(std::move(path)), h_(h) {}
  ~Win32LockFile() override { CloseHandle(h_); }

  Status TryLock(uint64_t offset, uint64_t length) override {
    OVERLAPPED at = At(offset);
    if (LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, Low(length),
                   High(length), &at))
      return Status::OK();
    const DWORD err = GetLastError();
    // A lock held elsewhere: ERROR_LOCK_VIOLATION, or ERROR_IO_PENDING
    // where the system answers a failed immediate lock that way.
    if (err == ERROR_IO_PENDING) return Status::Busy("lock", path_, ErrorText(err));
    return Win32Error("lock", path_, err);
  }

  Status Unlock(uint64_t offset, uint64_t length) override {
    OVERLAPPED at = At(offset);
    if (UnlockFileEx(h_, 0, Low(length), High(length), &at)) return Status::OK();
    return Win32Error("unlock", path_, GetLastError());
  }

  Status Identity(FileStamp* stamp) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h_, &info)) return Win32Error("stat", path_, GetLastError());
    IdentityOf(info, stamp);
    return Status::OK();
  }

 private:
  static DWORD Low(uint64_t v) { return static_cast<DWORD>(v & 0xFFFFFFFFu); }
  static DWORD High(uint64_t v) { return static_cast<DWORD>(v >> 32); }
  static OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at = {};
    at.Offset = Low(offset);
    at.OffsetHigh = High(offset);
    return at;
  }

  const std::string path_;
  const HANDLE h_;
};

std::string ModuleFileName(HMODULE module) {
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(module, &buf[0], static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return buf.substr(0, n);
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

HMODULE OwnModule(DWORD extra_flags) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extra_flags,
                     reinterpret_cast<LPCSTR>(&DefaultEnv), &module);
  return module;
}

// A thread of the library. The unload, which runs under the loader lock,
// cannot wait for a thread to end (ending needs that lock), and a thread
// holding a reference to the module would keep the host's FreeLibrary from
// unloading at all. So each thread sets `left` as its very last act, by a
// jump into SetEvent that returns straight to the system's thread start
// code: once `left` is set, no instruction of the library runs on it again,
// and the unload waits for that event, never for the thread's end.
struct ThreadStart {
  void (*fn)(void*);
  void* arg;
  HANDLE running;  // set once the thread runs the library's code
  HANDLE left;     // set as the thread leaves it for good
};

struct ThreadRecord {
  HANDLE left;
  ThreadRecord* next;
};

}  // namespace

// Runs the thread's function; returns the event the entry stub sets on its
// way out. Called only from the stub below.
extern "C" HANDLE KfxThreadBody(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  SetEvent(start.running);  // the starter frees `p` and `running` after this
  start.fn(start.arg);
  return start.left;
}

extern "C" DWORD WINAPI KfxThreadEntry(LPVOID p);

// KfxThreadEntry(p): KfxThreadBody(p), then a tail jump to SetEvent(result).
#if defined(__x86_64__)
asm(R"(
    .text
    .globl KfxThreadEntry
    .def KfxThreadEntry; .scl 2; .type 32; .endef
    .seh_proc KfxThreadEntry
KfxThreadEntry:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    call KfxThreadBody
    addq $40, %rsp
    movq %rax, %rcx
    rex.W jmp *__imp_SetEvent(%rip)
    .seh_endproc
)");
#elif defined(__i386__)
asm(R"(
    .text
    .globl _KfxThreadEntry@4
    .def _KfxThreadEntry@4; .scl 2; .type 32; .endef
_KfxThreadEntry@4:
    pushl 4(%esp)
    call _KfxThreadBody
    addl $4, %esp
    movl %eax, 4(%esp)
    jmp *__imp__SetEvent@4
)");
#else
#error "no thread entry stub for this processor"
#endif

namespace {

class Win32Env : public Env {
 public:
  Status ReadFile(const std::string& path, std::string* data) override {
    SharedUse use(&shares_, path, ShareGuard::kRead);
    // Another process may replace the file meanwhile (this one reads the old
    // content to its end), as on POSIX; only writers are shut out.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Win32Error("read", path, GetLastError());
    const bool tracked = open_files_.Add(h);
    std::string out;
    Status s;
    char buf[65536];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
        s = Win32Error("read", path, GetLastError());
        break;
      }
      if (n == 0) break;
      out.append(buf, n);
    }
    open_files_.Close(h, tracked);
    if (s.ok()) data->swap(out);
    return s;
  }

  // The temporary file is renamed over the target through its own handle
  // (DELETE access). A move by name opens a handle of its own, which a
  // thread that a process exit ends inside the move leaves open, and the
  // exit's save of that file then fails; this handle is tracked instead, and
  // the exit closes it.
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check) override {
    std::string tmp = TempPathFor(path, GetCurrentProcessId());
    HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Win32Error("create", tmp, GetLastError());
    const bool tracked = open_files_.Add(h);
    Status s = WriteAll(h, data, tmp);
    // Unsynced, only a file that replaces another waits for its data.
    const bool flush = sync || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (s.ok() && flush && !FlushFileBuffers(h)) s = Win32Error("sync", tmp, GetLastError());
    if (s.ok() && check != nullptr) s = check->BeforeReplace();
    bool renamed = false;
    if (s.ok()) {
      if (RenameByHandle(h, path)) {
        renamed = true;
        // The rename is on the disk once the file's entry is flushed.
        if (sync && !FlushFileBuffers(h)) s = Win32Error("sync", path, GetLastError());
      } else {
        const DWORD err = GetLastError();
        if (!CannotRenameByHandle(err)) s = Win32Error("rename", path, err);
      }
    }
    if (!open_files_.Close(h, tracked) && s.ok()) s = Win32Error("close", tmp, GetLastError());
    if (s.ok() && !renamed) {
      // A system without rename by handle moves the closed file by name.
      const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
      if (MoveFileExA(tmp.c_str(), path.c_str(), flags))
        renamed = true;
      else
        s = Win32Error("rename", path, GetLastError());
    }
    if (!renamed) DeleteFileA(tmp.c_str());
    return s;
  }

  Status SyncFiles(const std::vector<std::string>& paths) override {
    Status first;
    for (const std::string& path : paths) {
      SharedUse use(&shares_, path, ShareGuard::kFlush);
      // Backup semantics open a folder too, whose flush puts its entries on the disk.
      HANDLE h = CreateFileA(
          path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      Status s;
      if (h == INVALID_HANDLE_VALUE) {
        s = Win32Error("sync", path, GetLastError());
      } else {
        if (!FlushFileBuffers(h)) s = Win32Error("sync", path, GetLastError());
        CloseHandle(h);
      }
      if (first.ok()) first = s;
    }
    return first;
  }

  // The content is written to a temporary file first and moved into place
  // only where no entry of the name exists (a move without replace fails
  // then), so the file appears whole or not at all.
  Status CreateNewFile(const std::string& path, const std::string& data) override {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
      return Status::Exists("create", path, "already there");
    const std::string tmp = TempPathFor(path, GetCurrentProcessId());
    HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Win32Error("create", tmp, GetLastError());
    Status s = WriteAll(h, data, tmp);
    if (!CloseHandle(h) && s.ok()) s = Win32Error("close", tmp, GetLastError());
    if (s.ok() && MoveFileExA(tmp.c_str(), path.c_str(), 0)) return s;
    const DWORD err = GetLastError();
    DeleteFileA(tmp.c_str());
    if (s.ok() && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS))
      return Status::Exists("create", path, ErrorText(err));
    return s.ok() ? Win32Error("create", path, err) : s;
  }

  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override {
    auto use = std::make_unique<SharedUse>(&shares_, path, ShareGuard::kUpdate);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Win32Error("open", path, GetLastError());
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
      const Status s = Win32Error("open", path, GetLastError());
      CloseHandle(h);
      return s;
    }
    file->reset(new (std::nothrow)
                    Win32UpdateFile(path, h, static_cast<uint64_t>(size.QuadPart), std::move(use)));
    if (*file != nullptr) return Status::OK();
    CloseHandle(h);
    return Win32Error("open", path, ERROR_NOT_ENOUGH_MEMORY);
  }

  // A handle opened for no access at all shuts out no reader or writer,
  // only a replace of the file while it is open. The file's own
  // number is the only sure sign of a replaced file: a file renamed over
  // another of its name takes over the old one's creation time.
  Status StampFile(const std::string& path, FileStamp* stamp) override {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Win32Error("stat", path, GetLastError());
    const bool tracked = open_files_.Add(h);
    BY_HANDLE_FILE_INFORMATION info;
    Status s;
    if (!GetFileInformationByHandle(h, &info)) {
      s = Win32Error("stat", path, GetLastError());
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // What opening a folder as a file answers everywhere else; it does
      // not pass by waiting.
      s = Status::IOError("stat", path, ErrorText(ERROR_ACCESS_DENIED));
    }
    open_files_.Close(h, tracked);
    if (!s.ok()) return s;
    StampOf(info, stamp);
    return Status::OK();
  }

  bool FileExists(const std::string& path) override {
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool FolderExists(const std::string& path) override {
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
  }

  Status CreateFolder(const std::string& path) override {
    if (!CreateDirectoryA(path.c_str(), nullptr))
      return Win32Error("create folder", path, GetLastError());
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    if (!DeleteFileA(path.c_str())) return Win32Error("delete", path, GetLastError());
    return Status::OK();
  }

  Status ListFolder(const std::string& dir, const std::string& pattern,
                    std::vector<DirEntry>* entries) override {
    entries->clear();
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      // No entry matching the pattern is an empty listing, not a failure.
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return Status::OK();
      return Win32Error("list", dir, err);
    }
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      entries->push_back(DirEntry{name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return Status::OK();
  }

  Status OpenLockFile(const std::string& path, std::unique_ptr<LockFile>* file) override {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      // A read-only file, or one in a folder that denies writing, is opened
      // for reading, which LockFileEx takes too. A folder in its place is
      // denied the same way but is no lock file.
      if (err == ERROR_ACCESS_DENIED && !IsFolder(path))
        h = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
      // Where that fails too, the first failure tells why.
      if (h == INVALID_HANDLE_VALUE) return Win32Error("open", path, err);
    }
    file->reset(new (std::nothrow) Win32LockFile(path, h));
    if (*file == nullptr) {
      CloseHandle(h);
      return Win32Error("open", path, ERROR_NOT_ENOUGH_MEMORY);
    }
    return Status::OK();
  }

  // FILE_APPEND_DATA alone: each write lands at the end, also when other
  // processes add to the file between two writes.
  Status AppendToFile(const std::string& path, const std::string& data) override {
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Win32Error("open", path, GetLastError());
    Status s = WriteAll(h, data, path);
    CloseHandle(h);
    return s;
  }

  void WriteStandardError(const std::string& text) override {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    // Whatever cannot be written is lost: standard error is the last resort.
    (void)WriteAll(h, text, "");
  }

  void DebuggerOutput(const std::string& text) override {
    if (IsDebuggerPresent()) OutputDebugStringA(text.c_str());
  }

  std::string EnvironmentVariable(const std::string& name) override {
    std::string buf(256, '\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      DWORD n = GetEnvironmentVariableA(name.c_str(), &buf[0], static_cast<DWORD>(buf.size()));
      if (n == 0) return std::string();
      if (n < buf.size()) return buf.substr(0, n);
      if (n > 32767) return std::string();
      buf.resize(n);
    }
  }

  std::string ModulePath() override {
    return ModuleFileName(OwnModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT));
  }

  std::string HostExePath() override { return ModuleFileName(nullptr); }

  // Returns once the thread runs the library's code: a thread still in the
  // system's start-up waits for the loader lock, so an unload that met it
  // there could neither wait for it nor unmap the code it is about to enter.
  Status StartThread(void (*fn)(void*), void* arg) override {
    ReapThreads(/*ended_only=*/true);
    auto* record = new (std::nothrow) ThreadRecord{nullptr, nullptr};
    auto* start = new (std::nothrow) ThreadStart{fn, arg, nullptr, nullptr};
    bool ok = record != nullptr && start != nullptr;
    if (ok) {
      start->running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      start->left = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      ok = start->running != nullptr && start->left != nullptr;
    }
    HANDLE h = ok ? CreateThread(nullptr, 0, KfxThreadEntry, start, 0, nullptr) : nullptr;
    const DWORD err =
        record != nullptr && start != nullptr ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    if (h != nullptr) {
      WaitForSingleObject(start->running, INFINITE);
      CloseHandle(h);
      record->left = start->left;
      MutexLock l(&threads_mu_);
      record->next = threads_;
      threads_ = record;
    } else {
      if (start != nullptr && start->left != nullptr) CloseHandle(start->left);
      delete record;
    }
    if (start != nullptr && start->running != nullptr) CloseHandle(start->running);
    delete start;
    if (h == nullptr) return Win32Error("start thread", "", err);
    return Status::OK();
  }

  // Waits until every thread has left the library's code. Safe under the
  // loader lock: the threads need no lock to get there.
  void JoinThreads() override { ReapThreads(/*ended_only=*/false); }

  void CloseFilesOfEndedThreads() override { open_files_.CloseAll(); }

  void SleepFor(uint32_t ms) override { Sleep(ms); }

  uint64_t HighResCounter() override {
    LARGE_INTEGER li;
    if (!QueryPerformanceCounter(&li)) return 0;
    return static_cast<uint64_t>(li.QuadPart);
  }

  uint32_t TickCount() override { return GetTickCount(); }

  ClockTime LocalNow() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    ClockTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    return t;
  }

  uint64_t ThreadId() override { return GetCurrentThreadId(); }

 private:
  // Frees the records of the threads that left (or waits for all of them).
  void ReapThreads(bool ended_only) {
    for (;;) {
      ThreadRecord* r = nullptr;
      {
        MutexLock l(&threads_mu_);
        for (ThreadRecord** link = &threads_; *link != nullptr; link = &(*link)->next) {
          if (!ended_only || WaitForSingleObject((*link)->left, 0) == WAIT_OBJECT_0) {
            r = *link;
            *link = r->next;
            break;
          }
        }
      }
      if (r == nullptr) return;
      WaitForSingleObject(r->left, INFINITE);
      CloseHandle(r->left);
      delete r;
    }
  }

  Mutex threads_mu_;
  ThreadRecord* threads_ = nullptr;  // started, not yet seen to leave
  ShareGuard shares_;
  OpenFiles open_files_;
};

}  // namespace

Env* SystemEnv() {
  // Never destroyed: the unload steps may run after static destructors, and
  // a heap object would be reported as leaked once the library is unmapped.
  static NoDestructor<Win32Env> env;
  return env.get();
}

}  // namespace kfx

// The Win32 Env: the ANSI file API, the user default locale and the ANSI code
// page of the running system.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "platform/env.h"
#include "platform/mutex.h"

namespace kfx {

namespace {

bool WriteAll(HANDLE h, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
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

class Win32UpdateFile : public UpdateFile {
 public:
  Win32UpdateFile(HANDLE h, uint64_t size) : h_(h), size_(size) {}
  ~Win32UpdateFile() override { CloseHandle(h_); }

  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t offset, size_t n, std::string* data) override {
    std::string out(n, '\0');
    if (!SeekTo(h_, offset)) return false;
    size_t done = 0;
    while (done < n) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      DWORD got = 0;
      if (!::ReadFile(h_, &out[done], chunk, &got, nullptr) || got == 0) return false;
      done += got;
    }
    data->swap(out);
    return true;
  }

  bool WriteEnd(uint64_t offset, const std::string& data) override {
    const uint64_t end = offset + data.size();
    if (!SeekTo(h_, offset) || !WriteAll(h_, data)) return false;
    if (end < size_ && !SetEndOfFile(h_)) return false;
    size_ = end;
    return true;
  }

 private:
  const HANDLE h_;
  uint64_t size_;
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
  bool ReadFile(const std::string& path, std::string* data) override {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string out;
    bool ok = true;
    char buf[65536];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.append(buf, n);
    }
    CloseHandle(h);
    if (ok) data->swap(out);
    return ok;
  }

  bool WriteFileAtomic(const std::string& path, const std::string& data, bool sync) override {
    std::string tmp = TempPathFor(path, GetCurrentProcessId());
    HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(h, data);
    if (sync) ok = ok && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
    ok = ok && MoveFileExA(tmp.c_str(), path.c_str(), flags);
    if (!ok) DeleteFileA(tmp.c_str());
    return ok;
  }

  void SyncFiles(const std::vector<std::string>& paths) override {
    for (const std::string& path : paths) {
      HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) continue;
      FlushFileBuffers(h);
      CloseHandle(h);
    }
  }

  // The content is written to a temporary file first and moved into place
  // only where no entry of the name exists (a move without replace fails
  // then), so the file appears whole or not at all.
  CreateResult CreateNewFile(const std::string& path, const std::string& data) override {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return CreateResult::kExists;
    const std::string tmp = TempPathFor(path, GetCurrentProcessId());
    HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return CreateResult::kFailed;
    bool ok = WriteAll(h, data);
    ok = CloseHandle(h) && ok;
    if (ok && MoveFileExA(tmp.c_str(), path.c_str(), 0)) return CreateResult::kCreated;
    const DWORD err = GetLastError();
    DeleteFileA(tmp.c_str());
    if (ok && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS))
      return CreateResult::kExists;
    return CreateResult::kFailed;
  }

  OpenResult OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? OpenResult::kMissing
                                                                          : OpenResult::kFailed;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
      CloseHandle(h);
      return OpenResult::kFailed;
    }
    file->reset(new (std::nothrow) Win32UpdateFile(h, static_cast<uint64_t>(size.QuadPart)));
    if (*file == nullptr) {
      CloseHandle(h);
      return OpenResult::kFailed;
    }
    return OpenResult::kOpened;
  }

  // A handle opened for no access at all shuts nobody out. The file's own
  // number is the only sure sign of a replaced file: a file renamed over
  // another of its name takes over the old one's creation time.
  bool StampFile(const std::string& path, FileStamp* stamp) override {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0 &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    if (!ok) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    stamp->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp->modified_ns = UnixNanos(info.ftLastWriteTime);
    stamp->volume = info.dwVolumeSerialNumber;
    stamp->file_id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp->taken_ns = UnixNanos(now);
    return true;
  }

  bool FileExists(const std::string& path) override {
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool FolderExists(const std::string& path) override {
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool CreateFolder(const std::string& path) override {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

  bool ListFolder(const std::string& dir, const std::string& pattern,
                  std::vector<DirEntry>* entries) override {
    entries->clear();
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      return err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES;
    }
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      entries->push_back(DirEntry{name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return true;
  }

  std::string ModulePath() override {
    return ModuleFileName(OwnModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT));
  }

  std::string HostExePath() override { return ModuleFileName(nullptr); }

  // Returns once the thread runs the library's code: a thread still in the
  // system's start-up waits for the loader lock, so an unload that met it
  // there could neither wait for it nor unmap the code it is about to enter.
  bool StartThread(void (*fn)(void*), void* arg) override {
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
    return h != nullptr;
  }

  // Waits until every thread has left the library's code. Safe under the
  // loader lock: the threads need no lock to get there.
  void JoinThreads() override { ReapThreads(/*ended_only=*/false); }

  uint64_t HighResCounter() override {
    LARGE_INTEGER li;
    if (!QueryPerformanceCounter(&li)) return 0;
    return static_cast<uint64_t>(li.QuadPart);
  }

  uint32_t TickCount() override { return GetTickCount(); }

  char DecimalSeparator() override {
    char buf[8] = {0};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) <= 0 || buf[0] == 0)
      return '.';
    return buf[0];
  }

  std::string ShortDateText(int year, int month, int day) override {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    char buf[96];
    int n = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, sizeof buf);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n - 1));
  }

  bool IsLeadByte(unsigned char c) override { return IsDBCSLeadByte(c) != 0; }

  std::string UpperCase(const std::string& text) override {
    std::string out = text;
    if (!out.empty()) CharUpperBuffA(&out[0], static_cast<DWORD>(out.size()));
    return out;
  }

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
};

}  // namespace

Env* DefaultEnv() {
  // Built in static storage and never destroyed: the unload steps may run
  // after static destructors, and a heap object would be reported as leaked
  // once the library is unmapped.
  alignas(Win32Env) static unsigned char storage[sizeof(Win32Env)];
  static Env* env = new (storage) Win32Env;
  return env;
}

}  // namespace kfx

// bare_host's system on Windows: LoadLibrary, the exports' decorated names,
// threads of CreateThread, and a file held open as an editor holds it.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>

#include "bare_host_platform.h"

namespace bare_host {

namespace {

struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};

DWORD WINAPI RunThread(LPVOID p) {
  ThreadStart* start = static_cast<ThreadStart*>(p);
  start->fn(start->arg);
  delete start;
  return 0;
}

// A file a thread holds open. The thread that waits for it to open frees
// it: the holding thread touches it no more once it has told the outcome.
struct Held {
  std::string path;
  int ms;
  const std::atomic<bool>* began;
  std::atomic<int> state{0};  // 0 opening, 1 open, -1 it cannot be opened
};

void HoldFor(void* p) {
  auto* held = static_cast<Held*>(p);
  const DWORD ms = static_cast<DWORD>(held->ms);
  const std::atomic<bool>* began = held->began;
  HANDLE f = CreateFileA(held->path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  held->state = f == INVALID_HANDLE_VALUE ? -1 : 1;
  if (f == INVALID_HANDLE_VALUE) return;
  while (!*began) Sleep(1);
  Sleep(ms);
  CloseHandle(f);
}

// The threads of this process but the calling one.
int OtherThreads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  THREADENTRY32 t;
  t.dwSize = sizeof t;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
    n += t.th32OwnerProcessID == GetCurrentProcessId() && t.th32ThreadID != GetCurrentThreadId();
  CloseHandle(snap);
  return n;
}

}  // namespace

void* OpenLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* FindExport(void* library, const char* name) {
  // The exports carry their decorated standard-call names on both Windows targets.
  const std::string decorated = std::string("_") + name + "@4";
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), decorated.c_str()));
}

void SetLogFile(const char* path) { SetEnvironmentVariableA("KFX_LOG", path); }

void SleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

bool StartThread(void (*fn)(void*), void* arg) {
  auto* start = new ThreadStart{fn, arg};
  HANDLE h = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
  if (h == nullptr) {
    delete start;
    return false;
  }
  CloseHandle(h);
  return true;
}

std::string HoldFile(const char* path, int ms, const std::atomic<bool>* began) {
  auto* held = new Held{path, ms, began};
  if (!StartThread(HoldFor, held)) {
    delete held;
    return "no thread";
  }
  int state;
  while ((state = held->state) == 0) Sleep(1);
  delete held;
  return state == 1 ? std::string() : "cannot hold " + std::string(path);
}

void AwaitOtherThreads(int ms) {
  for (int waited = 0; waited < ms && OtherThreads() > 0; ++waited) Sleep(1);
}

void ExitProcessNow() { ExitProcess(0); }

}  // namespace bare_host

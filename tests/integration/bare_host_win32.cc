// bare_host's system on Windows: LoadLibrary, the exports' decorated names,
// threads of CreateThread, and a file held open as an editor holds it.
#include <windows.h>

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

// A file a thread holds open. That thread frees it once it has closed the
// file; the thread that waits for it to open, when it cannot be opened.
struct Held {
  std::string path;
  int ms;
  std::atomic<int> state{0};  // 0 opening, 1 open, -1 it cannot be opened
};

void HoldFor(void* p) {
  auto* held = static_cast<Held*>(p);
  HANDLE f = CreateFileA(held->path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    held->state = -1;
    return;
  }
  held->state = 1;
  Sleep(static_cast<DWORD>(held->ms));
  CloseHandle(f);
  delete held;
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

std::string HoldFile(const char* path, int ms) {
  auto* held = new Held{path, ms};
  if (!StartThread(HoldFor, held)) {
    delete held;
    return "no thread";
  }
  int state;
  while ((state = held->state) == 0) Sleep(1);
  if (state == 1) return std::string();
  delete held;
  return "cannot hold " + std::string(path);
}

void ExitProcessNow() { ExitProcess(0); }

}  // namespace bare_host

// Loading the library and holding a file on Windows: LoadLibrary, a wait for
// the library's threads after FreeLibrary, and a handle that lets others
// read and write the file but not delete or replace it.
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include "kfx/system/library.h"
#include "kfx/system/system.h"

namespace kfxtool {

namespace {

// The number of threads this process has now.
int ThreadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snap);
  return count;
}

}  // namespace

Library::Library(const std::string& path) : path_(path) {
  loaded_before_ = GetModuleHandleA(path.c_str()) != nullptr;
  threads_before_ = ThreadCount();
  handle_ = LoadLibraryA(path.c_str());
  if (handle_ == nullptr) error_ = LastSystemError();
}
// The library has written everything when FreeLibrary returns, but its saver
// thread may still be ending (it leaves the library's code first and ends once
// the loader lets it). The tool lets it end before the process does, since
// Wine has been seen to kill a process that exits meanwhile; a host need not,
// and the tests of the load and unload orders use one that does not. The
// wait is bounded.
Library::~Library() {
  if (handle_ == nullptr) return;
  FreeLibrary(static_cast<HMODULE>(handle_));
  if (loaded_before_) return;
  for (int waited = 0; waited < 30000 && ThreadCount() > threads_before_; ++waited) Sleep(1);
}
ExportFn Library::Find(const std::string& name) const {
  // The exports carry their decorated standard-call names on both Windows targets.
  std::string decorated = "_" + name + "@4";
  return reinterpret_cast<ExportFn>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), decorated.c_str())));
}
HeldFile::HeldFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ok_ = h != INVALID_HANDLE_VALUE;
  if (ok_) handle_ = h;
}
HeldFile::~HeldFile() {
  if (ok_) CloseHandle(static_cast<HANDLE>(handle_));
}
unsigned AnsiCodePage() { return GetACP(); }
void SetEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}
const char* DefaultLibraryName() { return "kfx.dll"; }

}  // namespace kfxtool

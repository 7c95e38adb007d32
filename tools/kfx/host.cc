#include "kfx/host.h"

#include <fmt/format.h>

#include "kfx/system.h"
#include "platform/env.h"
#include "platform/file_names.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "host/times.h"

namespace kfxtool {

#ifdef _WIN32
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
#else
Library::Library(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) return;
  const char* reason = dlerror();
  error_ = reason != nullptr ? reason : "unknown error";
  // dlerror starts with the path, which the caller names already.
  if (error_.rfind(path + ": ", 0) == 0) error_.erase(0, path.size() + 2);
}
Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}
ExportFn Library::Find(const std::string& name) const {
  return reinterpret_cast<ExportFn>(dlsym(handle_, name.c_str()));
}
HeldFile::HeldFile(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ok_ = fd_ >= 0;
}
HeldFile::~HeldFile() {
  if (ok_) close(fd_);
}
unsigned AnsiCodePage() { return 0; }
void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}
#endif

std::string ExeFolder() {
  kfx::Env* env = kfx::DefaultEnv();
  const std::string path = env->HostExePath();
  return path.substr(0, kfx::NameStart(env, path));
}

std::string LoadFailure(const Library& library, const std::string& path) {
  return fmt::format("cannot load the library {}: {}", path, library.error());
}

const char* DefaultLibraryName() {
#ifdef _WIN32
  return "kfx.dll";
#else
  return "kfx.so";
#endif
}

std::string LibraryPath(const std::string& name) {
  const bool absolute =
      !name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos);
  return absolute ? name : ExeFolder() + name;
}

CallResult Invoke(ExportFn fn, const CallSpec& spec) {
  const int32_t n = spec.bar_count > 0 ? spec.bar_count : 0;
  std::vector<kfx::TBar> bars(static_cast<size_t>(n > 0 ? n : 1));
  const int64_t last_stamp =
      kfx::LocalBarTime(spec.year, spec.month, spec.day, spec.seconds_of_day);
  for (int32_t i = 0; i < n; ++i) {
    kfx::TBar& bar = bars[static_cast<size_t>(i)];
    bar.Time = static_cast<int32_t>(last_stamp - int64_t{n - 1 - i} * 86400);
    bar.Price = spec.price;
  }
  std::vector<float> results(bars.size(), 0.0f);
  float args[4] = {0, 0, 0, 0};
  const float* given[4] = {nullptr, nullptr, nullptr, nullptr};
  for (size_t i = 0; i < 4 && i < spec.args.size(); ++i) {
    args[i] = spec.args[i];
    if (spec.present[i]) given[i] = &args[i];
  }
  return InvokeOnBars(fn, spec.code.c_str(), bars.data(), spec.bar_count, given, results.data(),
                      spec.arg_mark);
}

CallResult InvokeOnBars(ExportFn fn, const char* code, const kfx::TBar* bars, int32_t bar_count,
                        const float* const args[4], float* results, int32_t arg_mark) {
  kfx::TFormulaCall call = {};
  call.StockCode = code;
  call.BarCount = bar_count;
  call.Bars = bars;
  call.ArgMark = arg_mark;
  call.Arg1 = args[0];
  call.Arg2 = args[1];
  call.Arg3 = args[2];
  call.Arg4 = args[3];
  call.Results = results;
  if (bar_count > 0) results[bar_count - 1] = 0.0f;
  CallResult r;
  r.returned = fn(&call);
  r.answer = bar_count > 0 ? results[bar_count - 1] : 0.0f;
  return r;
}

}  // namespace kfxtool

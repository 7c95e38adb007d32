// Loading the library the way the host does and calling its exports.
// What the system does (Library, HeldFile, AnsiCodePage, SetEnvironment,
// DefaultLibraryName) has one implementation per platform: host_posix.cc and
// host_win32.cc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/call.h"

namespace kfxtool {

using ExportFn = int32_t(KFX_CALL*)(const kfx::TFormulaCall*);

// A loaded copy of the library; unloads when destroyed. On Windows a thread
// the library started may keep it loaded after FreeLibrary until the thread
// ends; like a host that is closed some time after its last formula ran, the
// destructor then waits (bounded) until the library is really gone.
class Library {
 public:
  // Loads the library at path; ok() tells whether it worked.
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // Why loading failed, in the system's words (dlerror, or the text of
  // GetLastError); empty when it worked.
  const std::string& error() const { return error_; }
  // The export of that plain name (KRDM ...), or null when the library lacks it.
  ExportFn Find(const std::string& name) const;

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
  // Windows only, where the tool waits for the library's threads to end.
  [[maybe_unused]] bool loaded_before_ = false;  // someone else holds it too: no waiting
  [[maybe_unused]] int threads_before_ = 0;      // this process's threads before the library came
};

// "cannot load the library PATH: REASON", the error of a Library that failed.
std::string LoadFailure(const Library& library, const std::string& path);

// Sets a variable of this process's environment, where a library loaded
// afterwards reads its settings (KFX_LOG: its diagnostic log).
void SetEnvironment(const std::string& name, const std::string& value);

// The folder of the running executable, ending with its separator.
std::string ExeFolder();

// A file held open for writing while this object lives, as another program
// editing it holds it: others may still read and write it, but not delete or
// replace it. On POSIX, where opening shuts nobody out, it changes nothing.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  // The open file: a HANDLE on Windows, a descriptor on POSIX.
  [[maybe_unused]] void* handle_ = nullptr;
  [[maybe_unused]] int fd_ = -1;
};

// The ANSI code page file names are converted with on Windows; 0 where file
// names are passed to the system as bytes.
unsigned AnsiCodePage();
// The library's file name as the host ships it: kfx.dll, or kfx.so here.
const char* DefaultLibraryName();
// A path from the root or with a drive ("/x", "\\x", "C:x"), on either
// system; any other is taken from a folder.
bool IsAbsolutePath(const std::string& path);
// A library named on the command line: as given when absolute, else in the
// tool's own folder, where the host keeps it.
std::string LibraryPath(const std::string& name);

// One call as a formula makes it: up to four arguments (absent ones are
// null), the stock code and bars ending on the given day.
struct CallRequest {
  std::vector<float> args;
  std::vector<bool> present;
  std::string code;
  int year = 2020, month = 1, day = 2;
  int seconds_of_day = 15 * 3600;  // local time at UTC+8
  float price = 10.0f;
  int32_t bar_count = 1;
  int32_t arg_mark = -1;
};

struct CallResult {
  int32_t returned;
  float answer;  // the last element of the result array
};

CallResult Invoke(ExportFn fn, const CallRequest& call);

// One call on the first bar_count bars, with `results` room for as many
// answers; args[i] null for an argument the formula leaves out.
CallResult InvokeOnBars(ExportFn fn, const char* code, const kfx::TBar* bars, int32_t bar_count,
                        const float* const args[4], float* results, int32_t arg_mark = -1);

}  // namespace kfxtool

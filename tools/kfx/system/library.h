// What the tool asks of the system to host the library: loading it and
// finding its exports, a file held open, the process's environment, the
// executable's folder and the code page of file names. One implementation
// per platform: host_posix.cc and host_win32.cc (ExeFolder, portable, sits
// in call/host.cc).
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace kfxtool

// What bare_host asks of the system. One implementation per platform:
// bare_host_posix.cc and bare_host_win32.cc.
#pragma once

#include <atomic>
#include <string>

namespace bare_host {

// The library at path, loaded as a host loads it (LoadLibrary, dlopen);
// null when it cannot be loaded.
void* OpenLibrary(const std::string& path);
void CloseLibrary(void* library);
// The library's export of that plain name (KMEM1 ...), or null.
void* FindExport(void* library, const char* name);

// Sets KFX_LOG in this process's environment, where the library reads at
// load where its diagnostic log goes.
void SetLogFile(const char* path);

void SleepMs(int ms);

// Runs fn(arg) on a thread of its own that nobody waits for; false when no
// thread could be started.
bool StartThread(void (*fn)(void*), void* arg);

// Another program opens path to write it, as an editor or a scanner does,
// and closes it `ms` milliseconds after `began` turns true (as the next call
// begins); answers once it is open, or why it could not be opened. On POSIX,
// where opening shuts nobody out, nothing is held.
std::string HoldFile(const char* path, int ms, const std::atomic<bool>* began);

// Waits, up to `ms` milliseconds, until no thread but the calling one is
// left in the process (nothing on POSIX). Under Wine a thread still ending
// when the process ends can bring the process down with it, in Wine's own
// code; Windows ends such a thread cleanly.
void AwaitOtherThreads(int ms);

// Ends the process with status 0 at once, with the library still loaded, as
// a host that is closed does.
[[noreturn]] void ExitProcessNow();

}  // namespace bare_host

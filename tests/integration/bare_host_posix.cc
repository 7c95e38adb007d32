// bare_host's system on POSIX: dlopen, pthreads, and no file held.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

#include "bare_host_platform.h"

namespace bare_host {

namespace {

// Wraps the system calls directly; StartThread hands its function and argument to RunThread in a
// heap ThreadStart, which the new thread frees after the function returns.
struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};

void* RunThread(void* p) {
  ThreadStart* start = static_cast<ThreadStart*>(p);
  start->fn(start->arg);
  delete start;
  return nullptr;
}

}  // namespace

// RTLD_NOW makes an unresolved function fail here, with null, not at its first call.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void CloseLibrary(void* library) { dlclose(library); }

void* FindExport(void* library, const char* name) { return dlsym(library, name); }

void SetLogFile(const char* path) { setenv("KFX_LOG", path, 1); }

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

bool StartThread(void (*fn)(void*), void* arg) {
  pthread_t t;
  auto* start = new ThreadStart{fn, arg};
  if (pthread_create(&t, nullptr, RunThread, start) != 0) {
    // No thread began, so RunThread will not free it.
    delete start;
    return false;
  }
  // Nobody joins the thread, so arg must stay valid until fn is done with it.
  pthread_detach(t);
  return true;
}

std::string HoldFile(const char*, int, const std::atomic<bool>*) { return std::string(); }

// Runs atexit handlers and static destructors while detached threads may still be running.
void ExitProcessNow() { std::exit(0); }

void AwaitOtherThreads(int) {}

}  // namespace bare_host

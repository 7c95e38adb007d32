// A plain mutex and condition variable on the platform's own primitives. The
// Windows cross compilers ship without std::mutex, so both builds use the
// system API directly. On Windows the system's objects live in storage of
// their size here and are used only in mutex_win32.cc, so that this header
// does not bring <windows.h> into every file that locks.
#pragma once

#include <cstdint>

#include "platform/thread_annotations.h"

#ifndef _WIN32
#include <pthread.h>
#include <time.h>
#endif

namespace kfx {

class CAPABILITY("mutex") Mutex {
 public:
#ifdef _WIN32
  Mutex();
  ~Mutex();
  void Lock() ACQUIRE();
  void Unlock() RELEASE();
  bool TryLock() TRY_ACQUIRE(true);
#else
  Mutex() { pthread_mutex_init(&mu_, nullptr); }
  ~Mutex() { pthread_mutex_destroy(&mu_); }
  void Lock() ACQUIRE() { pthread_mutex_lock(&mu_); }
  void Unlock() RELEASE() { pthread_mutex_unlock(&mu_); }
  bool TryLock() TRY_ACQUIRE(true) { return pthread_mutex_trylock(&mu_) == 0; }
#endif
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class CondVar;
#ifdef _WIN32
  // A CRITICAL_SECTION: 24 bytes in 32-bit, 40 in 64-bit Windows.
  alignas(void*) unsigned char cs_[sizeof(void*) == 8 ? 40 : 24];
#else
  pthread_mutex_t mu_;
#endif
};

// Waits of one thread for a change another makes under the same Mutex.
class CondVar {
 public:
#ifdef _WIN32
  CondVar();
  ~CondVar() = default;
  // Waits (the mutex held) until signalled or `ms` milliseconds passed;
  // kForever waits without a bound.
  void Wait(Mutex* mu, uint32_t ms) REQUIRES(mu);
  void SignalAll();
#else
  CondVar() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cv_, &attr);
    pthread_condattr_destroy(&attr);
  }
  ~CondVar() { pthread_cond_destroy(&cv_); }
  void Wait(Mutex* mu, uint32_t ms) REQUIRES(mu) {
    if (ms == kForever) {
      pthread_cond_wait(&cv_, &mu->mu_);
      return;
    }
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
      at.tv_sec += 1;
      at.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&cv_, &mu->mu_, &at);
  }
  void SignalAll() { pthread_cond_broadcast(&cv_); }
#endif
  static constexpr uint32_t kForever = 0xFFFFFFFFu;  // INFINITE on Windows
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

 private:
#ifdef _WIN32
  void* cv_;  // a CONDITION_VARIABLE
#else
  pthread_cond_t cv_;
#endif
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() { mu_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mu_;
};

}  // namespace kfx

/*
 * Puts Mutex and CondVar on Win32 critical sections and condition variables, which live in the
 * objects' own storage and are reached by casts.
 */
#include <windows.h>

#include "platform/mutex.h"

namespace kfx {

namespace {

static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*), "CondVar's storage");

CRITICAL_SECTION* Section(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

}  // namespace

Mutex::Mutex() {
  static_assert(sizeof(CRITICAL_SECTION) == sizeof(cs_), "Mutex's storage");
  InitializeCriticalSection(Section(cs_));
}
Mutex::~Mutex() { DeleteCriticalSection(Section(cs_)); }
void Mutex::Lock() { EnterCriticalSection(Section(cs_)); }
void Mutex::Unlock() { LeaveCriticalSection(Section(cs_)); }
// A critical section is recursive, so this also succeeds when the calling thread already holds the
// lock.
bool Mutex::TryLock() { return TryEnterCriticalSection(Section(cs_)) != 0; }

CondVar::CondVar() { InitializeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&cv_)); }
// The caller holds mu, once: the wait releases it and takes it back before returning. A wake-up
// and a timeout look the same to the caller.
void CondVar::Wait(Mutex* mu, uint32_t ms) {
  SleepConditionVariableCS(reinterpret_cast<CONDITION_VARIABLE*>(&cv_), Section(mu->cs_), ms);
}
void CondVar::SignalAll() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&cv_)); }

}  // namespace kfx

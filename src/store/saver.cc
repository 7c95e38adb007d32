#include "store/saver.h"
#include "store/saver_internal.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/log.h"
#include "platform/env.h"
#include "platform/mutex.h"
#include "platform/no_destructor.h"

namespace kfx {

// Never destroyed: the unload that stops the thread may run after static
// destructors.
Saver& TheSaver() {
  static NoDestructor<Saver> saver;
  return *saver;
}

bool AnyPending(Saver& s, bool retries) {
  for (int t = 0; t < kSaveTargets; ++t)
    if (s.pending[t].load() && (retries || s.retry[t] == 0)) return true;
  return s.saving >= 0;
}

namespace {

// Milliseconds left until `delay` has passed since `since`; 0 when it has.
uint32_t Left(uint32_t since, uint32_t delay, uint32_t now) {
  const uint32_t passed = now - since;  // wraps with the tick count
  return passed >= delay ? 0 : delay - passed;
}

// Syncs the files queued by SyncLater so far.
void SyncQueued(Saver& s) {
  std::vector<std::string> paths;
  {
    MutexLock l(&s.sync_mu);
    paths.assign(s.to_sync.begin(), s.to_sync.end());
    s.to_sync.clear();
  }
  if (paths.empty()) return;
  const Status synced = GetEnv()->SyncFiles(paths);
  if (!synced.ok()) Log("background sync failed", synced);
}

// Runs the saver's work with nothing escaping the thread: the stores answer
// Status, but the system may still throw (memory running out), and an
// exception leaving the thread would end the host. The failure is logged
// and counts as a failed save, tried again later.
template <class Work>
bool Guarded(const char* what, Work work) {
  try {
    return work();
  } catch (const std::exception& e) {
    Log(std::string(what) + " failed: " + e.what());
  } catch (...) {
    Log(std::string(what) + " failed");
  }
  return false;
}

void SaverMain(void*) {
  Saver& s = TheSaver();
  Env* env = GetEnv();
  s.mu.Lock();
  s.last_look = env->TickCount();
  while (!s.stopping.load()) {
    const uint32_t now = env->TickCount();
    if (s.look != nullptr && Left(s.last_look, kLookEveryMs, now) == 0) {
      LookFunction look = s.look;
      s.last_look = now;
      s.mu.Unlock();
      Guarded("a look at the stores' files", [&] {
        look();
        return true;
      });
      s.mu.Lock();
      continue;
    }
    uint32_t wait = s.look != nullptr ? Left(s.last_look, kLookEveryMs, now) : CondVar::kForever;
    int due = -1;
    for (int t = 0; t < kSaveTargets && due < 0; ++t) {
      if (!s.pending[t].load()) continue;
      uint32_t left = std::min(Left(s.last[t].load(std::memory_order_relaxed), s.quiet, now),
                               Left(s.first[t], s.longest, now));
      if (s.retry[t] != 0) left = std::max(left, Left(s.failed[t], s.retry[t], now));
      if (left == 0) due = t;
      wait = std::min(wait, left);
    }
    if (due < 0) {
      s.cv.Wait(&s.mu, wait);
      continue;
    }
    s.pending[due].store(false);
    s.saving = due;
    SaveFunction save = s.save;
    s.mu.Unlock();
    bool saved = true;
    if (due == kSaveSyncs) {
      Guarded("a background sync", [&] {
        SyncQueued(s);
        return true;
      });
    } else {
      saved = Guarded("a background save", [&] { return save(static_cast<SaveTarget>(due)); });
    }
    s.mu.Lock();
    s.saving = -1;
    if (saved) {
      s.retry[due] = 0;
    } else if (s.accepting) {
      // Tried again by the saver itself: no call may come to note it.
      s.failed[due] = env->TickCount();
      s.retry[due] = std::min(std::max(s.retry[due] * 2, kRetryFirstMs), kRetryMostMs);
      if (!s.pending[due].load()) {
        s.first[due] = s.failed[due];
        s.last[due].store(s.failed[due], std::memory_order_relaxed);
        s.pending[due].store(true);
      }
    }
    s.cv.SignalAll();
  }
  s.mu.Unlock();
}

}  // namespace

void StartSaving(SaveFunction save, LookFunction look) {
  Saver& s = TheSaver();
  MutexLock l(&s.mu);
  s.save = save;
  s.look = look;
  s.watch_tried = false;
  s.accepting = true;
  s.stopping.store(false);
  for (auto& p : s.pending) p.store(false);
  for (auto& r : s.retry) r = 0;
}

namespace {

// Starts the thread once s.thread_started was set under s.mu; false, and
// the flag reset, when the system refuses.
bool StartSaverThread(Saver& s) {
  const Status started = GetEnv()->StartThread(SaverMain, nullptr);
  if (started.ok()) return true;
  Log("no background saves until a thread can be started", started);
  MutexLock l(&s.mu);
  s.thread_started = false;
  return false;
}

}  // namespace

void WatchFiles() {
  Saver& s = TheSaver();
  if (s.watching.load(std::memory_order_relaxed)) return;
  {
    MutexLock l(&s.mu);
    s.watching.store(true, std::memory_order_relaxed);
    if (!s.accepting || s.watch_tried || s.thread_started) return;
    s.watch_tried = true;
    s.thread_started = true;
    ++s.thread_starts;
  }
  StartSaverThread(s);
}

bool NoteChange(SaveTarget target, bool changed) {
  Saver& s = TheSaver();
  if (!changed && s.pending[target].load()) return true;
  const uint32_t now = GetEnv()->TickCount();
  if (changed) s.last[target].store(now, std::memory_order_relaxed);
  if (s.pending[target].load()) return true;  // the burst's save is scheduled already
  {
    MutexLock l(&s.mu);
    if (!s.accepting) return true;  // not loaded, or unloading: the unload writes it
    if (!s.pending[target].load()) {
      s.first[target] = now;
      s.last[target].store(now, std::memory_order_relaxed);
      s.pending[target].store(true);
    }
    if (s.thread_started) {
      s.cv.SignalAll();
      return true;
    }
    s.thread_started = true;
    ++s.thread_starts;
  }
  if (StartSaverThread(s)) return true;
  MutexLock l(&s.mu);
  s.pending[target].store(false);  // so that the next change tries again
  return false;
}

void SyncLater(const std::string& path) {
  Saver& s = TheSaver();
  {
    MutexLock l(&s.sync_mu);
    if (!s.to_sync.insert(path).second) return;  // queued already
  }
  // Without a thread the unload syncs it.
  NoteChange(kSaveSyncs, true);
}

bool SavingStopped() { return TheSaver().stopping.load(); }

void StopSaving() {
  Saver& s = TheSaver();
  bool started;
  {
    MutexLock l(&s.mu);
    s.accepting = false;
    s.watching.store(false, std::memory_order_relaxed);
    s.stopping.store(true);
    s.cv.SignalAll();
    started = s.thread_started;
    s.thread_started = false;
    for (auto& p : s.pending) p.store(false);
  }
  if (started) GetEnv()->JoinThreads();
  // Files the calls wrote and the saver has not synced yet are left to the
  // system: syncing them here would hold up every unload (the host's too)
  // for as long as the disk takes. The queue's memory goes back, since the
  // library may be unmapped next.
  MutexLock l(&s.sync_mu);
  std::unordered_set<std::string>().swap(s.to_sync);
}

}  // namespace kfx

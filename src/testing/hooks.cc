/*
 * Gives tests a way into the library's process-wide state. The Env and the locale are swapped
 * through atomic pointers, while the saver and the stores are read or changed under their own
 * locks.
 */
#include "testing/hooks.h"

#include <memory>
#include <vector>

#include "host/frame.h"
#include "platform/busy_env.h"
#include "platform/env_internal.h"
#include "platform/mutex.h"
#include "platform/no_destructor.h"
#include "store/memstore_internal.h"
#include "store/pool_list.h"
#include "store/saver_internal.h"

namespace kfx {

namespace {

// The busy retries over each Env a test installed. Kept for the process: a
// saver thread may still be inside one when the test installs the next.
struct Installed {
  Mutex mu;
  std::vector<std::unique_ptr<BusyEnv>> layers GUARDED_BY(mu);
};

// The retries over env, the same layer DefaultEnv() puts over SystemEnv().
Env* RetriedOver(Env* env) {
  static NoDestructor<Installed> installed;
  MutexLock l(&installed->mu);
  // Installing the same Env again finds its first layer, so the list grows only with distinct
  // Envs.
  for (const auto& layer : installed->layers)
    if (layer->base() == env) return layer.get();
  installed->layers.push_back(std::make_unique<BusyEnv>(env));
  return installed->layers.back().get();
}

}  // namespace

void SetEnv(Env* env) {
  // DefaultEnv() has the retries already, so it is treated like null and not wrapped a second
  // time.
  Env* const layer = env == nullptr || env == DefaultEnv() ? nullptr : RetriedOver(env);
  env_internal::g_installed.store(layer, std::memory_order_release);
}

void SetLocale(HostLocale* locale) {
  locale_internal::g_installed.store(locale, std::memory_order_release);
}

void SetSaveDelays(uint32_t quiet, uint32_t longest) {
  Saver& s = TheSaver();
  MutexLock l(&s.mu);
  s.quiet = quiet;
  s.longest = longest;
  // Wakes the waiters, who might otherwise sleep on by the old delays.
  s.cv.SignalAll();
}

void WaitForSaves() {
  Saver& s = TheSaver();
  MutexLock l(&s.mu);
  // Returns at once when no saver thread has started or the saver is stopping, even with changes
  // pending.
  while (s.thread_started && !s.stopping.load() && AnyPending(s, /*retries=*/false))
    s.cv.Wait(&s.mu, 10);
}

uint32_t SaverThreadStarts() {
  Saver& s = TheSaver();
  MutexLock l(&s.mu);
  return s.thread_starts;
}

StoreState InspectStore(StoreKind kind) {
  StoreState state;
  MemStore* s = StoreOf(kind);
  if (s == nullptr) return state;
  MutexLock l(&s->lock);
  state.loaded = true;
  state.has_list = s->list != nullptr;
  state.lines = state.has_list ? s->list->LineCount() : 0;
  // With changes at 7 and saved at 5, the file may lack 2.
  state.changes = static_cast<int32_t>(s->changes - s->saved);
  state.saves_on = s->saves_on;
  state.longest_wait = s->longest_wait.load();
  return state;
}

PoolTable& InspectPool() {
  MemStore* s = StoreOf(kStockPool);
  if (s == nullptr) Fail("memory stores not loaded");
  MutexLock l(&s->lock);
  return static_cast<PoolList&>(*s->list).mutable_table();
}

}  // namespace kfx

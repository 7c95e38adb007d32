// What tests, benchmarks and fuzzers do to the library beside calling its
// exports: install an Env or a locale of their own, set the background
// saver's delays and wait for its saves, and look into the stores. Linked
// into them only (the kfx_testing library), never into kfx.dll or kfx.so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/env.h"
#include "platform/locale.h"
#include "store/memstore.h"
#include "store/pool.h"

namespace kfx {

// Installs env for the library (nullptr restores DefaultEnv()), under the
// same busy-file retries DefaultEnv() has.
void SetEnv(Env* env);
// Installs locale for the library (nullptr restores DefaultLocale()).
void SetLocale(HostLocale* locale);

// The delays of a burst of changes, in milliseconds.
void SetSaveDelays(uint32_t quiet, uint32_t longest);
// Waits until every change noted so far is written, or its save failed (the
// saver tries a failed save again by itself, which this does not wait for).
void WaitForSaves();
// Threads the saver started since the process began.
uint32_t SaverThreadStarts();

// A store's state.
struct StoreState {
  bool loaded = false;  // the library holds its stores
  bool has_list = false;
  size_t lines = 0;
  int32_t changes = 0;        // changes the file may lack
  bool saves_on = false;      // changes are saved in the background
  uint64_t longest_wait = 0;  // the longest a call waited for the lock (HighResCounter units)
};
StoreState InspectStore(StoreKind kind);
// The loaded pool's table: changes made through it are not journaled. Fails
// when the library is not loaded.
PoolTable& InspectPool();

}  // namespace kfx

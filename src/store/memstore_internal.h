// A memory store's state, for memstore.cc and the test support library
// (testing/hooks.h), which inspects it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/env.h"
#include "platform/mutex.h"
#include "store/file_seen.h"
#include "store/memstore.h"
#include "store/store_list.h"

namespace kfx {

// One file held in memory. `lock` is the store's lock: it guards the fields
// after it up to `file_lock`. `file_lock` orders the saves of the file and
// guards the fields after it. Lock order: file_lock, then lock.
struct MemStore {
  MemStore(StoreKind k, const char* n) : kind(k), name(n) {}

  const StoreKind kind;
  const char* const name;  // file name before StoreExt

  Mutex lock;
  // null while absent; journals into `journal`
  std::unique_ptr<StoreList> list GUARDED_BY(lock) PT_GUARDED_BY(lock);
  StoreJournal journal GUARDED_BY(lock);   // changes no save has taken yet
  uint64_t changes GUARDED_BY(lock) = 0;   // changes made since load
  uint64_t saved GUARDED_BY(lock) = 0;     // of those, the ones the file holds
  bool saves_on GUARDED_BY(lock) = false;  // between the end of load and the start of unload
  // Set while the saver holds `lock`: the list is whole even if the saver dies.
  std::atomic<bool> saver_inside{false};
  std::atomic<uint64_t> longest_wait{0};
  // The first call after the load looks at the file first: changes other
  // hosts saved since the load are seen from the first call on, before the
  // saver's thread (which the first call starts) looks each second.
  std::atomic<bool> looked{false};

  Mutex file_lock ACQUIRED_BEFORE(lock);
  // The file as last read or written here: the base `disk` and `list` were
  // made from.
  FileSeen seen GUARDED_BY(file_lock);
  // That content with the first `made` of `unwritten` made on it; null
  // until a save needs it.
  std::unique_ptr<StoreList> disk GUARDED_BY(file_lock) PT_GUARDED_BY(file_lock);
  StoreJournal unwritten GUARDED_BY(file_lock);  // taken from the journal, not yet in the file
  size_t made GUARDED_BY(file_lock) = 0;
};

// The loaded store of `kind`, or nullptr when the library is not loaded.
MemStore* StoreOf(int32_t kind);

}  // namespace kfx

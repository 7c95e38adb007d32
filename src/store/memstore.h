// The files the library holds in memory while it is loaded: the three
// memory stores and the stock pool. Their lists and locks, their saves in
// the background, and the load and unload steps.
//
// A function works on a store through a LockedStore, which holds the store's
// lock from construction to destruction:
//
//   LockedStore store(kMemData1);                // takes the lock
//   PlainList* list;
//   FailOnError(store.ListAs(&list));             // the call fails if absent
//   ... read or change the list ...
//   FailOnError(store.SaveTrigger(changed));      // last step of the work
//
// A call that fails or ends early without the trigger simply lets the
// LockedStore go; nothing is counted then. Calls of the exports are already
// serialised by the call frame; the lock keeps them apart from the saver.
//
// Several processes may keep the same files: two hosts on one installation,
// or the kfx tool beside a running host. Each change a call makes is
// journaled (store_list.h). A save takes the journal (never the list: it
// holds the lock for time that grows with the changes, not with the store)
// and, under the file's lock shared with other processes (data_lock.h),
// looks at the file: if another process wrote it since this one last read
// or wrote it, the file becomes the base, the journaled changes are made
// again on it, and what is written is also what memory holds from then on.
// The saver looks at each file about once a second as well, so that an
// idle host sees another's changes soon after they are saved.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "store/store_list.h"

namespace kfx {

// The files, numbered as their savers' kinds.
enum StoreKind : int32_t { kMemBlk = 1, kMemData1 = 2, kMemData2 = 3, kStockPool = 4 };

struct MemStore;

class LockedStore {
 public:
  // Takes the store's lock; takes nothing when the library is not loaded,
  // and List answers that.
  explicit LockedStore(StoreKind kind);
  ~LockedStore();
  LockedStore(const LockedStore&) = delete;
  LockedStore& operator=(const LockedStore&) = delete;

  // The store's list; NotLoaded when the library is not loaded or the
  // store has none (its file could not be read at load, or an earlier
  // store's could not). Inline, as is the trigger's: a call that passes
  // builds no Status.
  Status List(StoreList** list) {
    if (list_ == nullptr) return Missing();
    *list = list_;
    return Status::OK();
  }
  // The list as the type the store keeps (list_factory.cc); Corruption when
  // it is of another type.
  template <class T>
  Status ListAs(T** typed) {
    StoreList* list = nullptr;
    Status found = List(&list);
    if (!found.ok()) return found;
    *typed = dynamic_cast<T*>(list);
    if (*typed == nullptr) return Status::Corruption("store list of another type");
    return Status::OK();
  }

  // The save trigger, at the end of a call's work: a change is counted and
  // noted for the background saver, which writes the store once the burst
  // of changes ends. Full when the saver's thread could not be started; the
  // change stays in the list and counted.
  Status SaveTrigger(bool changed) {
    if (store_ == nullptr) return Missing();
    return Trigger(changed) ? Status::OK() : NoThread();
  }

 private:
  // Why there is no list.
  Status Missing() const;
  // The trigger; false when the saver's thread could not be started.
  bool Trigger(bool changed);
  static Status NoThread();

  MemStore* const store_;      // null when the library is not loaded
  StoreList* list_ = nullptr;  // the store's list while the lock is held; null when none
};

// Load step: creates each absent list and fills it from its file, in the
// order KMEMBLK, KMEMDATA1, KMEMDATA2; KMEMDATA1 gets at least 2000 lines.
// Corruption at a file that exists but cannot be read, or at a folder or
// anything else of its name: that store and the later ones stay without a
// list, so their calls fail and their files are kept.
Status LoadStores();
// Load step, after the stores: the pool from its file, or empty when there
// is none, and then the load dump. A pool file that cannot be read leaves
// the pool empty, and no save writes the file until it can be read (and its
// entries merged). A dump that cannot be written is only logged.
void LoadPool();
// Load step: sets the change counters to 0 and lets the changes be saved in
// the background.
void BeginBackgroundSaves();
// The background saver's work for one store. False when the file could not
// be written (a full disk, no data folder, no lock): the saver tries again.
bool SaveStoreInBackground(StoreKind kind);
// The saver's look at the files, about once a second: a file another
// process wrote is read, and memory takes it with this process's changes
// still unsaved made again on it. One stamp per file when nothing changed.
void LookForChanges();
// Stops the background saver: from now on changes are only counted (unload,
// and tests and benchmarks of calls alone).
void StopSavers();
// Unload step: stops the background saver, then saves each store that has a
// list, merged with its file, and frees it, in the order KMEMBLK,
// KMEMDATA1, KMEMDATA2, then the pool and its unload dump. Every file is
// written even when an earlier one fails; a file whose content this load
// did not change is left as it is (a missing one is written). False when
// any failed. With `process_ending` (Windows process exit: every
// other thread was ended, perhaps inside a lock) it waits for no lock of
// this process, writes only the files that lack changes made in memory,
// and frees nothing.
bool SaveStores(bool process_ending);

// StoreDir + separator + the store's name + StoreExt; NotLoaded when the
// library is not loaded.
Status StoreFilePath(StoreKind kind, std::string* path);

}  // namespace kfx

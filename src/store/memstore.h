// The three memory stores: their lists, locks and change counters, their
// saves in the background, and the load and unload steps.
//
// A function works on a store through a LockedStore, which holds the store's
// lock from construction to destruction:
//
//   LockedStore store(kMemData1);                // takes the lock
//   PlainList& list = store.ListAs<PlainList>();  // fails the call if absent
//   ... read or change the list ...
//   store.SaveTrigger(changed);                   // last step of the work
//
// A call that fails or ends early without the trigger simply lets the
// LockedStore go; nothing is counted then. Calls of the exports are already
// serialised by the call frame; the lock keeps them apart from the savers.
#pragma once

#include <cstdint>
#include <string>

#include "host/frame.h"
#include "platform/status.h"
#include "store/store_list.h"

namespace kfx {

// The stores, numbered as their savers' kinds.
enum StoreKind : int32_t { kMemBlk = 1, kMemData1 = 2, kMemData2 = 3 };

struct MemStore;

class LockedStore {
 public:
  // Takes the store's lock; fails the call when the library is not loaded.
  explicit LockedStore(StoreKind kind);
  ~LockedStore();
  LockedStore(const LockedStore&) = delete;
  LockedStore& operator=(const LockedStore&) = delete;

  // The store's list; fails the call when the store has none (its file could
  // not be read at load, or an earlier store's could not).
  StoreList& List();
  // The list as the type the store keeps (list_factory.cc); fails the call
  // when it is of another type.
  template <class T>
  T& ListAs() {
    T* list = dynamic_cast<T*>(&List());
    if (list == nullptr) Fail("store list of another type");
    return *list;
  }

  // The save trigger, at the end of a call's work: a change is counted and
  // noted for the background saver, which writes the store once the burst
  // of changes ends. Fails the call when the saver's thread could not be
  // started; the change stays in the list and counted.
  void SaveTrigger(bool changed);

 private:
  MemStore* const store_;
};

// Load step: creates each absent list and fills it from its file, in the
// order KMEMBLK, KMEMDATA1, KMEMDATA2; KMEMDATA1 gets at least 2000 lines.
// Fails at a file that exists but cannot be read, or at a folder or anything
// else of its name: that store and the later ones stay without a list, so
// their calls fail and their files are kept.
void LoadStores();
// Load step: sets the change counters to 0 and lets the stores' changes be
// saved in the background.
void OpenGates();
// The background saver's work for one store; never fails.
void SaveStoreInBackground(StoreKind kind);
// Stops the background saver: from now on changes are only counted (unload,
// and tests and benchmarks of calls alone).
void StopSavers();
// Unload step: stops the background saver, then writes each store that has a
// list to its file and frees it, in the order KMEMBLK, KMEMDATA1, KMEMDATA2.
// Every store is written
// even when an earlier one fails; false when any failed. With
// `process_ending` (Windows process exit: every other thread was ended,
// perhaps inside a lock) it waits for no lock and frees nothing.
bool SaveStores(bool process_ending);

// StoreDir + separator + the store's name + StoreExt.
std::string StoreFilePath(StoreKind kind);

// Writes a store's text to its file unless a save of a newer snapshot
// (higher `snapshot`) is there already. Saves of one store are written one
// at a time. An error when the file could not be written.
Status WriteStoreFile(StoreKind kind, const std::string& text, uint64_t snapshot);

// A store's state, for tests and benchmarks.
struct StoreState {
  bool loaded = false;  // the library holds its stores
  bool has_list = false;
  size_t lines = 0;
  int32_t changes = 0;    // changes the file may lack
  bool saves_on = false;  // changes are saved in the background
};
StoreState InspectStore(StoreKind kind);

}  // namespace kfx

#include "store/memstore.h"

#include <atomic>
#include <memory>
#include <vector>

#include "host/log.h"
#include "platform/env.h"
#include "platform/mutex.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/list_factory.h"
#include "store/saver.h"
#include "store/slots.h"
#include "store/store_text.h"

namespace kfx {

// One memory store. `lock` is the store's lock: it guards the fields after it
// up to `file_lock`.
struct MemStore {
  MemStore(StoreKind k, const char* n) : kind(k), name(n) {}

  const StoreKind kind;
  const char* const name;  // file name before StoreExt

  Mutex lock;
  std::unique_ptr<StoreList> list;  // null while absent
  uint64_t changes = 0;             // changes made since load
  uint64_t copied = 0;              // the changes the last save's copy holds
  bool saves_on = false;            // between the end of load and the start of unload
  uint64_t snapshots = 0;           // copies of the text taken so far
  // Set while the saver holds `lock`: the list is whole even if the saver dies.
  std::atomic<bool> saver_inside{false};

  // Orders the writes of the file; guards `written`.
  Mutex file_lock;
  uint64_t written = 0;  // snapshot number of the text last written
};

namespace {

// Created at load and freed at unload, after the saver has stopped.
struct Stores {
  MemStore blk{kMemBlk, kTagStoreName};
  MemStore data1{kMemData1, kSlotStoreName};
  MemStore data2{kMemData2, kValueStoreName};
  MemStore* in_order[3] = {&blk, &data1, &data2};
};

Stores* g_stores = nullptr;

MemStore* StoreOf(int32_t kind) {
  if (g_stores == nullptr || kind < kMemBlk || kind > kMemData2) return nullptr;
  return g_stores->in_order[kind - kMemBlk];
}

MemStore& LoadedStore(StoreKind kind) {
  MemStore* store = StoreOf(kind);
  if (store == nullptr) Fail("memory stores not loaded");
  return *store;
}

SaveTarget TargetOf(StoreKind kind) {
  return static_cast<SaveTarget>(kind - kMemBlk + kSaveMemBlk);
}

// Marks the lock as held by the saver for as long as it lives.
class SaverInside {
 public:
  explicit SaverInside(MemStore* s) : s_(s) { s_->saver_inside.store(true); }
  ~SaverInside() { s_->saver_inside.store(false); }

 private:
  MemStore* const s_;
};

// The text copied under the lock, written without it. A store the data
// folder's absence kept from being written stays owed, so that its next call
// schedules another save.
void SaveStoreCopy(StoreKind kind) {
  if (!GetEnv()->FolderExists(Paths().store_dir)) return;
  MemStore* s = StoreOf(kind);
  if (s == nullptr) return;
  std::string text;
  uint64_t snapshot = 0;
  {
    MutexLock l(&s->lock);
    SaverInside inside(s);
    if (s->list == nullptr || s->copied == s->changes) return;
    try {
      text = s->list->Text();
    } catch (...) {
      return;  // no memory for the copy: the unload writes the store
    }
    snapshot = ++s->snapshots;
    s->copied = s->changes;
  }
  // The unload writes the newest state itself; an older copy need not wait.
  if (SavingStopped()) return;
  // A failed background save is only logged; the unload writes again.
  const Status written = WriteStoreFile(s->kind, text, snapshot);
  if (!written.ok()) Log(std::string("background save of ") + s->name + " failed", written);
}

// Writes and frees one store at unload.
bool SaveAndFree(MemStore& s) {
  std::unique_ptr<StoreList> list;
  uint64_t snapshot;
  {
    MutexLock l(&s.lock);
    list = std::move(s.list);
    snapshot = ++s.snapshots;
    s.saves_on = false;
  }
  if (list == nullptr) return true;
  Status written;
  try {
    const std::string text = list->Text();
    list.reset();
    written = WriteStoreFile(s.kind, text, snapshot);
  } catch (const std::exception& e) {
    Log(std::string("unload: ") + s.name + " not saved: " + e.what());
    return false;
  }
  if (!written.ok()) Log(std::string("unload: ") + s.name + " not saved", written);
  return written.ok();
}

// Writes one store while the process ends. Every other thread is gone and
// may have died holding a lock. A store whose lock a call held may be half
// changed: its file keeps the last whole save. The saver only reads the list
// under the lock, so the list is whole if the saver held it.
bool SaveAtProcessEnd(MemStore& s) {
  const bool locked = s.lock.TryLock();
  if (!locked && !s.saver_inside.load()) return true;
  bool ok = true;
  try {
    // No file lock either: a saver that died while writing left only its
    // temporary file, and no other writer is left.
    if (s.list != nullptr) {
      const Status written = GetEnv()->WriteFileAtomic(StoreFilePath(s.kind), s.list->Text());
      if (!written.ok()) Log(std::string("process exit: ") + s.name + " not saved", written);
      ok = written.ok();
    }
  } catch (...) {
    ok = false;
  }
  if (locked) s.lock.Unlock();
  return ok;
}

}  // namespace

void SaveStoreInBackground(StoreKind kind) {
  try {
    SaveStoreCopy(kind);
  } catch (...) {
    // Background saves end silently; the unload writes every store.
  }
}

LockedStore::LockedStore(StoreKind kind) : store_(&LoadedStore(kind)) { store_->lock.Lock(); }

LockedStore::~LockedStore() { store_->lock.Unlock(); }

StoreList& LockedStore::List() {
  if (store_->list == nullptr) Fail("memory store absent");
  return *store_->list;
}

void LockedStore::SaveTrigger(bool changed) {
  MemStore& s = *store_;
  if (changed) ++s.changes;
  // Any call finds a save still owed (its thread could not be started, or the
  // data folder was missing) and schedules it again.
  if (!s.saves_on || s.changes == s.copied) return;
  if (!NoteChange(TargetOf(s.kind), changed)) Fail("no thread for the saver");
}

void LoadStores() {
  if (g_stores == nullptr) g_stores = new Stores;
  Env* env = GetEnv();
  for (MemStore* s : g_stores->in_order) {
    MutexLock l(&s->lock);
    if (s->list != nullptr) continue;
    std::vector<std::string> lines;
    // Only a missing file reads as an empty store: anything else of its name
    // (a folder too) that cannot be read keeps it from being overwritten.
    std::string data;
    const Status read = env->ReadFile(StoreFilePath(s->kind), &data);
    if (read.ok()) {
      lines = SplitStoreText(data);
    } else if (!read.IsNotFound()) {
      Fail("store file unreadable", read);
    }
    if (s->kind == kMemData1 && lines.size() < static_cast<size_t>(kSlotCount))
      lines.resize(static_cast<size_t>(kSlotCount));
    s->list = MakeStoreList(s->kind, std::move(lines));
  }
}

void OpenGates() {
  if (g_stores == nullptr) return;
  for (MemStore* s : g_stores->in_order) {
    MutexLock l(&s->lock);
    s->changes = 0;
    s->copied = 0;
    s->saves_on = true;
  }
}

void StopSavers() {
  StopSaving();
  if (g_stores == nullptr) return;
  for (MemStore* s : g_stores->in_order) {
    MutexLock l(&s->lock);
    s->saves_on = false;
  }
}

bool SaveStores(bool process_ending) {
  Stores* stores = g_stores;
  if (stores == nullptr) return true;
  bool ok = true;
  if (process_ending) {
    for (MemStore* s : stores->in_order) ok = SaveAtProcessEnd(*s) && ok;
    return ok;
  }
  StopSavers();
  for (MemStore* s : stores->in_order) ok = SaveAndFree(*s) && ok;
  g_stores = nullptr;
  delete stores;
  return ok;
}

std::string StoreFilePath(StoreKind kind) { return StoreFile(LoadedStore(kind).name); }

Status WriteStoreFile(StoreKind kind, const std::string& text, uint64_t snapshot) {
  MemStore& s = LoadedStore(kind);
  const std::string path = StoreFilePath(kind);
  MutexLock l(&s.file_lock);
  if (snapshot < s.written) return Status::OK();  // a newer state is on disk already
  Status written = GetEnv()->WriteFileAtomic(path, text);
  if (written.ok()) s.written = snapshot;
  return written;
}

StoreState InspectStore(StoreKind kind) {
  StoreState state;
  MemStore* s = StoreOf(kind);
  if (s == nullptr) return state;
  MutexLock l(&s->lock);
  state.loaded = true;
  state.has_list = s->list != nullptr;
  state.lines = state.has_list ? s->list->LineCount() : 0;
  state.changes = static_cast<int32_t>(s->changes - s->copied);
  state.saves_on = s->saves_on;
  return state;
}

}  // namespace kfx

#include "store/memstore.h"

#include <atomic>
#include <memory>
#include <vector>

#include "platform/env.h"
#include "platform/mutex.h"
#include "store/library.h"
#include "store/list_factory.h"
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
  int32_t changes = 0;              // changes the file may lack
  bool uncopied = false;            // a change came after the last copy a saver took
  bool gate_open = false;           // open: no save of this store in progress
  bool savers_allowed = false;      // between the end of load and the start of unload
  uint64_t snapshots = 0;           // copies of the text taken so far
  // Set while a saver holds `lock`: the list is whole even if the saver dies.
  std::atomic<bool> saver_inside{false};

  // Orders the writes of the file; guards `written`.
  Mutex file_lock;
  uint64_t written = 0;  // snapshot number of the text last written
};

namespace {

// Created at load and freed at unload, after every saver has ended.
struct Stores {
  MemStore blk{kMemBlk, "KMEMBLK"};
  MemStore data1{kMemData1, "KMEMDATA1"};
  MemStore data2{kMemData2, "KMEMDATA2"};
  MemStore* in_order[3] = {&blk, &data1, &data2};
};

Stores* g_stores = nullptr;

constexpr size_t kMemData1Lines = 2000;

MemStore* StoreOf(int32_t kind) {
  if (g_stores == nullptr || kind < kMemBlk || kind > kMemData2) return nullptr;
  return g_stores->in_order[kind - kMemBlk];
}

MemStore& LoadedStore(StoreKind kind) {
  MemStore* store = StoreOf(kind);
  if (store == nullptr) Fail("memory stores not loaded");
  return *store;
}

// Marks the lock as held by a saver for as long as it lives.
class SaverInside {
 public:
  explicit SaverInside(MemStore* s) : s_(s) { s_->saver_inside.store(true); }
  ~SaverInside() { s_->saver_inside.store(false); }

 private:
  MemStore* const s_;
};

// The saver thread's one field: the kind of the store it saves.
struct TSMEM {
  int32_t Kind;
};

// Takes the store's text under the lock after closing the gate, writes it
// without the lock, then reopens the gate and lowers the counter.
void SaveInBackground(int32_t kind) {
  // Without the data folder nothing could be written: gate and counter stay.
  if (!GetEnv()->FolderExists(Paths().store_dir)) return;
  MemStore* s = StoreOf(kind);
  if (s == nullptr) return;
  std::string text;
  uint64_t snapshot = 0;
  bool have_text = false;
  {
    MutexLock l(&s->lock);
    SaverInside inside(s);
    if (!s->gate_open) return;  // another saver is saving this store
    s->gate_open = false;
    try {
      if (s->list != nullptr) {
        text = s->list->Text();
        snapshot = ++s->snapshots;
        have_text = true;
        s->uncopied = false;
      }
    } catch (...) {
      have_text = false;
    }
  }
  if (have_text) {
    try {
      WriteStoreFile(s->kind, text, snapshot);
    } catch (...) {
      // A failed background save is not reported; the unload writes again.
    }
  }
  MutexLock l(&s->lock);
  SaverInside inside(s);
  s->gate_open = true;
  s->changes = ChangesAfterSave(s->changes);
  // A saver started for changes an earlier save already covered lowers the
  // counter for a change made after its own copy; keep that change owed.
  if (s->uncopied && s->changes < 1) s->changes = 1;
}

void RunSaver(void* arg) {
  std::unique_ptr<TSMEM> saver(static_cast<TSMEM*>(arg));
  try {
    SaveInBackground(saver->Kind);
  } catch (...) {
    // Savers end silently.
  }
}

void StartSaver(int32_t kind) {
  auto* saver = new TSMEM{kind};
  if (!GetEnv()->StartThread(RunSaver, saver)) {
    delete saver;
    Fail("no thread for the saver");
  }
}

// Writes and frees one store at unload.
bool SaveAndFree(MemStore& s) {
  std::unique_ptr<StoreList> list;
  uint64_t snapshot;
  {
    MutexLock l(&s.lock);
    list = std::move(s.list);
    snapshot = ++s.snapshots;
  }
  if (list == nullptr) return true;
  try {
    const std::string text = list->Text();
    list.reset();
    return WriteStoreFile(s.kind, text, snapshot);
  } catch (...) {
    return false;
  }
}

// Writes one store while the process ends. Every other thread is gone and
// may have died holding a lock. A store whose lock a call held may be half
// changed: its file keeps the last whole save. A saver only reads the list
// under the lock, so the list is whole if a saver held it.
bool SaveAtProcessEnd(MemStore& s) {
  const bool locked = s.lock.TryLock();
  if (!locked && !s.saver_inside.load()) return true;
  bool ok = true;
  try {
    // No file lock either: a saver that died while writing left only its
    // temporary file, and no other writer is left.
    if (s.list != nullptr) ok = GetEnv()->WriteFileAtomic(StoreFilePath(s.kind), s.list->Text());
  } catch (...) {
    ok = false;
  }
  if (locked) s.lock.Unlock();
  return ok;
}

}  // namespace

LockedStore::LockedStore(StoreKind kind) : store_(&LoadedStore(kind)) { store_->lock.Lock(); }

LockedStore::~LockedStore() { store_->lock.Unlock(); }

StoreList& LockedStore::List() {
  if (store_->list == nullptr) Fail("memory store absent");
  return *store_->list;
}

void LockedStore::SaveTrigger(bool changed) {
  MemStore& s = *store_;
  // Counted as the host's 32-bit counter would, wrapping past the top.
  if (changed) {
    s.changes = static_cast<int32_t>(static_cast<uint32_t>(s.changes) + 1u);
    s.uncopied = true;
  }
  if (s.savers_allowed && s.gate_open && (changed || s.changes > 0)) StartSaver(s.kind);
}

void LoadStores() {
  if (g_stores == nullptr) g_stores = new Stores;
  Env* env = GetEnv();
  for (MemStore* s : g_stores->in_order) {
    MutexLock l(&s->lock);
    if (s->list != nullptr) continue;
    std::vector<std::string> lines;
    const std::string path = StoreFilePath(s->kind);
    if (env->FileExists(path)) {
      std::string data;
      if (!env->ReadFile(path, &data)) Fail("store file unreadable");
      lines = SplitStoreText(data);
    }
    if (s->kind == kMemData1 && lines.size() < kMemData1Lines) lines.resize(kMemData1Lines);
    s->list = MakeStoreList(s->kind, std::move(lines));
  }
}

void OpenGates() {
  if (g_stores == nullptr) return;
  for (MemStore* s : g_stores->in_order) {
    MutexLock l(&s->lock);
    s->gate_open = true;
    s->changes = 0;
    s->uncopied = false;
    s->savers_allowed = true;
  }
}

void StopSavers() {
  if (g_stores == nullptr) return;
  for (MemStore* s : g_stores->in_order) {
    MutexLock l(&s->lock);
    s->savers_allowed = false;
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
  GetEnv()->JoinThreads();
  for (MemStore* s : stores->in_order) ok = SaveAndFree(*s) && ok;
  g_stores = nullptr;
  delete stores;
  return ok;
}

std::string StoreFilePath(StoreKind kind) { return StoreFile(LoadedStore(kind).name); }

bool WriteStoreFile(StoreKind kind, const std::string& text, uint64_t snapshot) {
  MemStore& s = LoadedStore(kind);
  const std::string path = StoreFilePath(kind);
  MutexLock l(&s.file_lock);
  if (snapshot < s.written) return true;  // a newer state is on disk already
  if (!GetEnv()->WriteFileAtomic(path, text)) return false;
  s.written = snapshot;
  return true;
}

int32_t ChangesAfterSave(int32_t changes) {
  if (changes > 0) --changes;
  if (changes > 1 || changes < 0) changes = 1;
  return changes;
}

StoreState InspectStore(StoreKind kind) {
  StoreState state;
  MemStore* s = StoreOf(kind);
  if (s == nullptr) return state;
  MutexLock l(&s->lock);
  state.loaded = true;
  state.has_list = s->list != nullptr;
  state.lines = state.has_list ? s->list->LineCount() : 0;
  state.changes = s->changes;
  state.gate_open = s->gate_open;
  return state;
}

}  // namespace kfx

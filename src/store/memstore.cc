#include "store/memstore.h"
#include "store/memstore_internal.h"

#include <atomic>
#include <memory>
#include <vector>

#include "host/log.h"
#include "platform/env.h"
#include "platform/mutex.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/list_factory.h"
#include "store/pool_file.h"
#include "store/pool_list.h"
#include "store/save_targets.h"
#include "store/saver.h"
#include "store/shared_write.h"

namespace kfx {

namespace {

// Created at load and freed at unload, after the saver has stopped. The pool
// starts empty, its file not read: a load that stops before the pool leaves
// it so, and its saves then read the file before they write it.
struct Stores {
  Stores() {
    pool.list = std::make_unique<PoolList>();
    pool.list->set_journal(&pool.journal);
  }
  MemStore blk{kMemBlk, kTagStoreName};
  MemStore data1{kMemData1, kSlotStoreName};
  MemStore data2{kMemData2, kValueStoreName};
  MemStore pool{kStockPool, kPoolFileName};
  MemStore* in_order[4] = {&blk, &data1, &data2, &pool};
};

Stores* g_stores = nullptr;

Status NotLoaded() { return Status::NotLoaded("memory stores not loaded"); }

// Marks the lock as held by the saver for as long as it lives.
class SaverInside {
 public:
  explicit SaverInside(MemStore* s) : s_(s) { s_->saver_inside.store(true); }
  ~SaverInside() { s_->saver_inside.store(false); }

 private:
  MemStore* const s_;
};

// Makes a journaled change again on another base. One that cannot be made
// there (a new stock, and every entry of the pool taken) is left out.
void Redo(MemStore& s, StoreList& list, const StoreChange& change) {
  const Status redone = change(list);
  if (!redone.ok()) Log(std::string("a change of ") + s.name + " left out: " + redone.ToString());
}

// Takes the journal, whatever its length, in one swap; `lock` held.
StoreJournal TakeJournal(MemStore& s) REQUIRES(s.lock) {
  StoreJournal taken;
  taken.swap(s.journal);
  return taken;
}

// Adds changes taken from the journal to those to write, without the
// store's lock; `file_lock` held.
void AddUnwritten(MemStore& s, StoreJournal taken) REQUIRES(s.file_lock) EXCLUDES(s.lock) {
  if (s.unwritten.empty()) {
    s.unwritten.swap(taken);
    return;
  }
  for (StoreChange& c : taken) s.unwritten.push_back(std::move(c));
}

// Counts the changes up to `upto` as in the file.
void MarkSaved(MemStore& s, uint64_t upto) EXCLUDES(s.lock) {
  MutexLock l(&s.lock);
  s.saved = upto;
}

// Brings `disk` to the file as it is now (`now`, looked at under the hold);
// *rebased when that is not the content `list` was made from, which must
// then take it. file_lock held.
Status Rebase(MemStore& s, Env* env, const std::string& path, FileNow& now, bool* rebased)
    REQUIRES(s.file_lock) EXCLUDES(s.lock) {
  *rebased = false;
  if (now.seen.state == FileSeen::kAbsent) {
    if (s.seen.state == FileSeen::kStamped) {
      // The file went away (not by a library's write, which replaces it):
      // memory stands, with every change in it.
      if (s.disk == nullptr) {
        StoreJournal taken;
        {
          MutexLock l(&s.lock);
          SaverInside inside(&s);
          s.disk = s.list->Clone();
          taken = TakeJournal(s);
        }
        AddUnwritten(s, std::move(taken));
        s.made = s.unwritten.size();
      }
    } else {
      *rebased = s.seen.state == FileSeen::kUnknown;
      if (s.disk == nullptr || *rebased) {
        s.disk = MakeStoreList(s.kind, "");
        s.made = 0;
      }
    }
    s.seen = now.seen;
    return Status::OK();
  }
  if (now.same && s.disk != nullptr) {
    s.seen.stamp = now.seen.stamp;  // a stamp that may prove the file at the next look
    return Status::OK();
  }
  const Status read = ReadLooked(env, path, &now);
  if (!read.ok()) return read;  // also a file gone since the stamp: tried again later
  *rebased = !now.same;
  s.disk = MakeStoreList(s.kind, now.bytes);
  s.made = 0;
  s.seen = now.seen;
  return Status::OK();
}

// The merge, the one way memory meets a file another process wrote, for the
// save, the look and the process exit: `disk` brought to the file as it is
// now (`now`, looked at under the hold), and the changes taken from the
// journal and not written yet made again on it. *rebased when that file is
// not the content `list` was made from, which must then take it
// (AdoptDisk). file_lock held.
Status Merge(MemStore& s, Env* env, const std::string& path, FileNow& now, bool* rebased)
    REQUIRES(s.file_lock) EXCLUDES(s.lock) {
  const Status read = Rebase(s, env, path, now, rebased);
  if (!read.ok()) return read;
  for (; s.made < s.unwritten.size(); ++s.made) Redo(s, *s.disk, s.unwritten[s.made]);
  return read;
}

// The journal entries a merge makes again under the store's lock at most:
// more are moved out and made again without it first, so that a call never
// waits for a merge of many changes.
constexpr size_t kRedoUnderLock = 32;

// `list` takes `disk`, merged (Merge). The copy, and the changes calls make
// meanwhile, are made without the store's lock; under it only the last few
// changes are made again. file_lock held.
void AdoptDisk(MemStore& s) REQUIRES(s.file_lock) EXCLUDES(s.lock) {
  std::unique_ptr<StoreList> fresh = s.disk->Clone();
  for (;;) {
    StoreJournal taken;
    {
      MutexLock l(&s.lock);
      SaverInside inside(&s);
      if (s.list == nullptr) return;
      if (s.journal.size() <= kRedoUnderLock) {
        for (const StoreChange& c : s.journal) Redo(s, *fresh, c);
        fresh->set_journal(&s.journal);
        s.list.swap(fresh);
        break;
      }
      taken = TakeJournal(s);
    }
    // They stay to be written, after those `disk` holds.
    const size_t from = s.unwritten.size();
    AddUnwritten(s, std::move(taken));
    for (size_t i = from; i < s.unwritten.size(); ++i) Redo(s, *fresh, s.unwritten[i]);
  }
  // The old list is freed here, without the lock.
}

// Saves the store's changes into its file as the file is now. A store with
// no change to write leaves an existing file as it is; with `at_unload`, a
// missing one is written. file_lock held.
Status Save(MemStore& s, bool at_unload) REQUIRES(s.file_lock) EXCLUDES(s.lock) {
  Env* env = GetEnv();
  std::string path;
  const Status named = StoreFilePath(s.kind, &path);
  if (!named.ok()) return named;
  uint64_t upto;
  StoreJournal taken;
  {
    MutexLock l(&s.lock);
    SaverInside inside(&s);
    if (s.list == nullptr) return Status::OK();
    taken = TakeJournal(s);
    upto = s.changes;
  }
  AddUnwritten(s, std::move(taken));
  const bool nothing_new = s.unwritten.empty();
  if (nothing_new && !at_unload) {
    MarkSaved(s, upto);
    return Status::OK();
  }
  // Without a usable lock file (a folder of its name, a read-only one where
  // the system locks none) the save still goes on: the check right before
  // the replace keeps it from writing over another host's save, and its
  // changes, which no call can answer for any more, are not lost.
  FileHold hold(path);
  bool rebased = false;
  Status written;
  for (int tries = 1;; ++tries) {
    FileNow now;
    written = LookAgain(env, path, s.seen, &now);
    if (!written.ok()) break;
    if (nothing_new && now.seen.state != FileSeen::kAbsent) break;  // the file is left as it is
    std::string text;
    if (at_unload && s.disk == nullptr && now.same) {
      // Nobody wrote the file since the load: memory is its content and
      // every change since.
      MutexLock l(&s.lock);
      text = s.list->Text();
    } else {
      bool again = false;
      written = Merge(s, env, path, now, &again);
      if (!written.ok()) break;
      rebased = rebased || again;
      text = s.disk->Text();
    }
    // Changes that leave the file's bytes as they are write nothing.
    if (s.seen.state == FileSeen::kStamped && ContentHash(text) == s.seen.hash) break;
    written = ReplaceIfAsSeen(env, path, text, &s.seen, /*sync=*/true);
    // The unload's save is the last chance of its changes: it keeps trying
    // while other hosts' saves keep coming (they end), a pause growing
    // between tries so that hosts saving at the same moment fall apart.
    if (!written.IsChanged() || tries == (at_unload ? kMergeTriesAtUnload : kMergeTries)) break;
    env->SleepFor(static_cast<uint32_t>(tries));
  }
  if (written.ok()) {
    s.unwritten.clear();
    s.made = 0;
    MarkSaved(s, upto);
  }
  if (rebased) AdoptDisk(s);
  return written;
}

// The saver's look at one file: memory takes what another process wrote.
void Refresh(MemStore& s) EXCLUDES(s.file_lock, s.lock) {
  Env* env = GetEnv();
  std::string path;
  const Status named = StoreFilePath(s.kind, &path);
  if (!named.ok()) {
    Log(std::string("looking at ") + s.name + " failed", named);
    return;
  }
  MutexLock f(&s.file_lock);
  {
    MutexLock l(&s.lock);
    if (s.list == nullptr || !s.saves_on) return;
  }
  FileNow now;
  if (!LookAgain(env, path, s.seen, &now).ok() || now.seen.state != FileSeen::kStamped) return;
  if (now.same) {
    s.seen.stamp = now.seen.stamp;  // read and found alike: the new stamp may prove it next time
    return;
  }
  // Read again while no other process of the library replaces it.
  FileHold hold(path);  // without a usable lock file it reads all the same
  bool rebased;
  Status read = LookAgain(env, path, s.seen, &now);
  if (read.ok()) read = Merge(s, env, path, now, &rebased);
  if (!read.ok()) {
    Log(std::string("cannot read ") + s.name + ", changed by another process", read);
    return;
  }
  if (rebased) AdoptDisk(s);
}

// The pool's text dump, for people to read: its failure stops nothing. The
// list is whole (its lock held, or no other thread left).
void DumpPool(MemStore& s, const char* dump_name, const char* when) REQUIRES(s.lock) {
  if (s.kind != kStockPool || s.list == nullptr) return;
  std::string path;
  Status dumped = StoreFile(dump_name, &path);
  if (dumped.ok()) dumped = WritePoolDump(path, static_cast<const PoolList&>(*s.list).table());
  if (!dumped.ok()) Log(std::string(when) + ": the pool's text list cannot be written", dumped);
}

// Writes and frees one store at unload; the pool's dump shows what was
// written, other processes' entries merged.
bool SaveAndFree(MemStore& s) EXCLUDES(s.file_lock, s.lock) {
  Status saved;
  std::unique_ptr<StoreList> list, disk;
  {
    MutexLock f(&s.file_lock);
    saved = Save(s, /*at_unload=*/true);
    {
      MutexLock l(&s.lock);
      DumpPool(s, kUnloadDumpName, "unload");
    }
    disk = std::move(s.disk);
    s.unwritten.clear();
    MutexLock l(&s.lock);
    list = std::move(s.list);
    s.journal.clear();
    s.saves_on = false;
  }
  if (!saved.ok()) Log(std::string("unload: ") + s.name + " not saved", saved);
  return saved.ok();
}

// Writes one store's list while the process ends, with its unsaved changes
// made again on the file when another process wrote it. Unchecked: the
// store's locks may be held by an ended thread (SaveAtProcessEnd).
Status WriteAtProcessEnd(MemStore& s, bool file_locked) NO_THREAD_SAFETY_ANALYSIS {
  Env* env = GetEnv();
  std::string path;
  Status written = StoreFilePath(s.kind, &path);
  if (!written.ok()) return written;
  FileHold hold(path);
  FileNow now;
  written = LookAgain(env, path, s.seen, &now);
  if (!written.ok()) return written;
  // No thread is left to take the journal: its changes join the unwritten
  // ones. A merged copy a saver killed in a save was making is left
  // unfreed (it may be half changed): the merge starts from the file.
  AddUnwritten(s, TakeJournal(s));
  if (!file_locked) s.disk.release();
  std::string text;
  bool rebased;
  if (now.seen.state == FileSeen::kStamped && !now.same &&
      Merge(s, env, path, now, &rebased).ok()) {
    text = s.disk->Text();  // another process wrote the file: this one's unsaved changes on it
  } else {
    text = s.list->Text();
  }
  return ReplaceIfAsSeen(env, path, text, &s.seen, /*sync=*/true);
}

// Writes one store while the process ends, if it has changes its file
// lacks. Every other thread is gone and may have died holding a lock. A
// store whose lock a call held may be half changed: its file keeps the last
// whole save. The saver only reads the list under the lock, so the list is
// whole if the saver held it. Unchecked: each lock is taken only if free.
bool SaveAtProcessEnd(MemStore& s) NO_THREAD_SAFETY_ANALYSIS {
  const bool locked = s.lock.TryLock();
  if (!locked && !s.saver_inside.load()) return true;
  // A saver that died holding file_lock left at most a temporary file.
  const bool file_locked = s.file_lock.TryLock();
  bool ok = true;
  // A store whose file holds every change is left alone: the fewer files
  // a process touches while it ends, the better (Wine, for one, may not
  // survive a thread ended in the middle of a file operation).
  if (s.list != nullptr && s.changes != s.saved) {
    const Status written = WriteAtProcessEnd(s, file_locked);
    if (!written.ok()) Log(std::string("process exit: ") + s.name + " not saved", written);
    ok = written.ok();
    DumpPool(s, kUnloadDumpName, "process exit");
  }
  if (file_locked) s.file_lock.Unlock();
  if (locked) s.lock.Unlock();
  return ok;
}

// Reads one file into its store's list at load. False, and nothing changed,
// when the file exists but cannot be read.
bool LoadFile(MemStore& s, Status* cause) EXCLUDES(s.file_lock, s.lock) {
  Env* env = GetEnv();
  std::string path;
  *cause = StoreFilePath(s.kind, &path);
  if (!cause->ok()) return false;
  MutexLock f(&s.file_lock);
  MutexLock l(&s.lock);
  // Read while no other process of the library replaces it; stamped before
  // the read all the same, so that a change after the stamp shows at the
  // next look.
  FileHold hold(path);
  const FileSeen seen = Look(env, path);
  std::string data;
  *cause = env->ReadFile(path, &data);
  if (!cause->ok() && !cause->IsNotFound()) return false;
  s.seen = WithBytes(seen, data);
  s.list = MakeStoreList(s.kind, data);
  s.list->set_journal(&s.journal);
  return true;
}

}  // namespace

MemStore* StoreOf(int32_t kind) {
  if (g_stores == nullptr || kind < kMemBlk || kind > kStockPool) return nullptr;
  return g_stores->in_order[kind - kMemBlk];
}

bool SaveStoreInBackground(StoreKind kind) {
  MemStore* s = StoreOf(kind);
  if (s == nullptr) return true;
  // Without the data folder nothing can be written; the changes stay owed
  // and the saver tries again.
  const LibraryPaths* paths = nullptr;
  if (!Paths(&paths).ok() || !GetEnv()->FolderExists(paths->store_dir)) return false;
  MutexLock f(&s->file_lock);
  // The unload writes the newest state itself.
  if (SavingStopped()) return true;
  const Status saved = Save(*s, /*at_unload=*/false);
  if (saved.ok()) return true;
  Log(std::string("background save of ") + s->name + " failed: tried again shortly", saved);
  return false;
}

void LookForChanges() {
  if (g_stores == nullptr) return;
  for (MemStore* s : g_stores->in_order) {
    if (SavingStopped()) return;
    Refresh(*s);
  }
}

// Unchecked: the lock is taken here and let go in the destructor, and only
// when the library is loaded.
LockedStore::LockedStore(StoreKind kind) NO_THREAD_SAFETY_ANALYSIS : store_(StoreOf(kind)) {
  if (store_ == nullptr) return;
  if (!store_->looked.load(std::memory_order_relaxed)) {
    store_->looked.store(true, std::memory_order_relaxed);
    Refresh(*store_);
  }
  if (!store_->lock.TryLock()) {
    Env* env = GetEnv();
    const uint64_t start = env->HighResCounter();
    store_->lock.Lock();
    const uint64_t waited = env->HighResCounter() - start;
    uint64_t longest = store_->longest_wait.load(std::memory_order_relaxed);
    while (waited > longest && !store_->longest_wait.compare_exchange_weak(longest, waited)) {
    }
  }
  // Only taken under the lock held until the destructor.
  list_ = store_->list.get();
  // From the first call on, the saver looks at the files each second.
  WatchFiles();
}

// Unchecked: lets go of the lock the constructor took.
LockedStore::~LockedStore() NO_THREAD_SAFETY_ANALYSIS {
  if (store_ != nullptr) store_->lock.Unlock();
}

Status LockedStore::Missing() const {
  return store_ == nullptr ? NotLoaded() : Status::NotLoaded("memory store absent");
}

Status LockedStore::NoThread() { return Status::Full("no thread for the saver"); }

// Unchecked: the store's lock is held by this LockedStore since its
// constructor.
bool LockedStore::Trigger(bool changed) NO_THREAD_SAFETY_ANALYSIS {
  MemStore& s = *store_;
  if (changed) ++s.changes;
  // Any call finds a save still owed (its thread could not be started, the
  // data folder was missing, or the write failed) and schedules it again.
  if (!s.saves_on || s.changes == s.saved) return true;
  return NoteChange(TargetOf(s.kind), changed);
}

Status LoadStores() {
  if (g_stores == nullptr) g_stores = new Stores;
  for (MemStore* s : {&g_stores->blk, &g_stores->data1, &g_stores->data2}) {
    {
      MutexLock l(&s->lock);
      if (s->list != nullptr) continue;
    }
    // Only a missing file reads as an empty store: anything else of its name
    // (a folder too) that cannot be read keeps it from being overwritten.
    Status cause;
    if (!LoadFile(*s, &cause))
      return Status::Corruption("store file unreadable: " + cause.ToString());
  }
  return Status::OK();
}

void LoadPool() {
  if (g_stores == nullptr) g_stores = new Stores;
  MemStore& s = g_stores->pool;
  Status cause;
  if (!LoadFile(s, &cause)) {
    // It stays empty, and the saves read the file before they write it.
    Log("the pool file cannot be read: the pool starts empty and the file is kept", cause);
    return;
  }
  if (cause.IsNotFound()) return;  // no dump without a pool file
  MutexLock l(&s.lock);
  DumpPool(s, kLoadDumpName, "load");
}

void BeginBackgroundSaves() {
  if (g_stores == nullptr) return;
  for (MemStore* s : g_stores->in_order) {
    MutexLock l(&s->lock);
    s->changes = 0;
    s->saved = 0;
    s->saves_on = true;
    s->looked.store(false);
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
  } else {
    StopSavers();
    for (MemStore* s : stores->in_order) ok = SaveAndFree(*s) && ok;
    g_stores = nullptr;
    delete stores;
  }
  return ok;
}

Status StoreFilePath(StoreKind kind, std::string* path) {
  const MemStore* store = StoreOf(kind);
  if (store == nullptr) return NotLoaded();
  return StoreFile(store->name, path);
}

}  // namespace kfx

#include "store/pool_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "host/frame.h"
#include "host/log.h"
#include "platform/env.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/pool.h"
#include "store/saver.h"

namespace kfx {

namespace {

constexpr size_t kPoolFileBytes = sizeof(TPoolEntry) * kPoolEntries;

// Set once the pool file's content (or its absence) is in memory: only then
// can writing the table back lose nothing that the file held.
bool g_pool_read = false;

// Guards the table between the calls and the saver. Built once and never
// destroyed: the unload may run after static destructors.
Mutex& PoolMutex() {
  alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
  static Mutex* mu = new (storage) Mutex;
  return *mu;
}
// Set while the saver holds the lock: the table is whole even if it dies.
std::atomic<bool> g_saver_inside{false};

// Writes the table to the pool file, unless it exists and was never read.
Status WritePoolFile(const std::string& block) {
  Env* env = GetEnv();
  const std::string path = StoreFile(kPoolFileName);
  // A pool file that failed to load, or that loading never reached, would be
  // replaced by a table without its entries; so would whatever else of its
  // name a load could not read.
  if (!g_pool_read && (env->FileExists(path) || env->FolderExists(path))) return Status::OK();
  return env->WriteFileAtomic(path, block);
}

std::string TableBytes() {
  return std::string(reinterpret_cast<const char*>(StockPool()), kPoolFileBytes);
}

// A length byte above 10 comes only from a file made elsewhere; read it as 10.
void CutLength(TPoolText* text, int64_t at, const char* field, std::vector<FileNote>* notes) {
  if (text->Length <= kPoolTextBytes) return;
  Note(notes, {FileNote::kPoolLongText, at, text->Length, kPoolTextBytes, 0, field, ""});
  text->Length = kPoolTextBytes;
}

}  // namespace

void ReadPoolFile(const std::string& data, TPoolEntry* table, std::vector<FileNote>* notes) {
  constexpr size_t kRecord = sizeof(TPoolEntry);
  const size_t bytes = std::min(data.size(), kPoolFileBytes);
  std::memcpy(table, data.data(), bytes);
  const size_t records = (bytes + kRecord - 1) / kRecord;
  for (size_t i = 0; i < records; ++i) {
    const int64_t at = static_cast<int64_t>(i * kRecord);
    const size_t held = std::min(kRecord, bytes - i * kRecord);
    if (held < kRecord)
      Note(notes, {FileNote::kPoolPartialRecord, at, static_cast<int64_t>(held), kRecord,
                   static_cast<int64_t>(i), "", ""});
    CutLength(&table[i].Code, at + offsetof(TPoolEntry, Code), "code", notes);
    CutLength(&table[i].EntryDate, at + offsetof(TPoolEntry, EntryDate), "entry date", notes);
    CutLength(&table[i].LastDate, at + offsetof(TPoolEntry, LastDate), "last date", notes);
  }
  if (data.size() > kPoolFileBytes)
    Note(notes, {FileNote::kPoolBytesPastTable, static_cast<int64_t>(kPoolFileBytes),
                 static_cast<int64_t>(data.size() - kPoolFileBytes), kPoolEntries, 0, "", ""});
}

void LoadPool() {
  g_pool_read = false;
  ClearPool();
  Env* env = GetEnv();
  std::string data;
  const Status read = env->ReadFile(StoreFile(kPoolFileName), &data);
  if (read.IsNotFound()) {
    g_pool_read = true;
    return;
  }
  if (!read.ok()) Fail("pool file cannot be read", read);
  ReadPoolFile(data, StockPool(), nullptr);
  RebuildPoolIndex();
  g_pool_read = true;
  WritePoolDump(StoreFile(kLoadDumpName));
}

void SavePool() {
  WritePoolDump(StoreFile(kUnloadDumpName));
  const Status written = WritePoolFile(TableBytes());
  if (!written.ok()) Fail("pool file cannot be written", written);
}

LockedPool::LockedPool() { PoolMutex().Lock(); }

LockedPool::~LockedPool() { PoolMutex().Unlock(); }

void LockedPool::Changed() {
  // Without the saver's thread the unload writes the change.
  NoteChange(kSavePool, true);
}

void SavePoolInBackground() {
  std::string block;
  {
    MutexLock l(&PoolMutex());
    g_saver_inside.store(true);
    block = TableBytes();
    g_saver_inside.store(false);
  }
  // The unload writes the newest table itself.
  if (SavingStopped()) return;
  const Status written = WritePoolFile(block);
  if (!written.ok()) Log("background save of the pool failed", written);
}

void SavePoolAtProcessEnd() {
  Mutex& mu = PoolMutex();
  const bool locked = mu.TryLock();
  if (locked || g_saver_inside.load()) {
    try {
      WritePoolDump(StoreFile(kUnloadDumpName));
    } catch (...) {
      // The dump is for reading only; the pool file matters more.
    }
    const Status written = WritePoolFile(TableBytes());
    if (!written.ok()) Log("process exit: the pool not saved", written);
  }
  if (locked) mu.Unlock();
}

void WritePoolDump(const std::string& path) {
  const TPoolEntry* pool = StockPool();
  std::string text;
  text.reserve(kPoolEntries * (2 * kPoolTextBytes + 3));
  for (int i = 0; i < kPoolEntries; ++i) {
    text.append(TextOf(pool[i].Code));
    text += ',';
    text.append(TextOf(pool[i].EntryDate));
    text += "\r\n";
  }
  const Status written = GetEnv()->WriteFileAtomic(path, text);
  if (!written.ok()) Fail("pool dump cannot be written", written);
}

void ReleasePool() {
  std::memset(StockPool(), 0, kPoolFileBytes);
  RebuildPoolIndex();
  g_pool_read = false;
}

}  // namespace kfx

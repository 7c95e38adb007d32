#include "store/pool_file.h"

#include <algorithm>
#include <cstring>

#include "host/frame.h"
#include "platform/env.h"
#include "store/library.h"
#include "store/pool.h"

namespace kfx {

namespace {

constexpr size_t kPoolFileBytes = sizeof(TPoolEntry) * kPoolEntries;

// Set once the pool file's content (or its absence) is in memory: only then
// can writing the table back lose nothing that the file held.
bool g_pool_read = false;

// A length byte above 10 comes only from a file made elsewhere; read it as 10.
void CutLength(TPoolText* text) {
  if (text->Length > kPoolTextBytes) text->Length = kPoolTextBytes;
}

}  // namespace

void LoadPool() {
  g_pool_read = false;
  ClearPool();
  Env* env = GetEnv();
  const std::string path = StoreFile("KStock");
  if (!env->FileExists(path)) {
    g_pool_read = true;
    return;
  }
  std::string data;
  if (!env->ReadFile(path, &data)) Fail("pool file cannot be read");
  // Records past the last entry are ignored. A partial last record fills the
  // start of its entry; the rest stays as cleared.
  TPoolEntry* pool = StockPool();
  const size_t bytes = std::min(data.size(), kPoolFileBytes);
  std::memcpy(pool, data.data(), bytes);
  const size_t records = (bytes + sizeof(TPoolEntry) - 1) / sizeof(TPoolEntry);
  for (size_t i = 0; i < records; ++i) {
    CutLength(&pool[i].Code);
    CutLength(&pool[i].EntryDate);
    CutLength(&pool[i].LastDate);
  }
  RebuildPoolIndex();
  g_pool_read = true;
  WritePoolDump(StoreFile("KStock1"));
}

void SavePool() {
  WritePoolDump(StoreFile("KStock2"));
  Env* env = GetEnv();
  const std::string path = StoreFile("KStock");
  // A pool file that failed to load, or that loading never reached, would be
  // replaced by a table without its entries.
  if (!g_pool_read && env->FileExists(path)) return;
  const std::string block(reinterpret_cast<const char*>(StockPool()), kPoolFileBytes);
  if (!env->WriteFileAtomic(path, block)) Fail("pool file cannot be written");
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
  if (!GetEnv()->WriteFileAtomic(path, text)) Fail("pool dump cannot be written");
}

void ReleasePool() {
  std::memset(StockPool(), 0, kPoolFileBytes);
  RebuildPoolIndex();
  g_pool_read = false;
}

}  // namespace kfx

#include "functions/block_cache.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/busy_retry.h"
#include "host/frame.h"
#include "platform/env.h"

namespace kfx {

namespace {

// Block files a formula works on at once; the least recently used goes first.
constexpr size_t kCachedFiles = 8;
// Writes this close together may leave a file the same modification time.
constexpr int64_t kSettleNs = 2000000000;

struct CachedBlock {
  std::string path;
  FileStamp stamp;
  bool settled = false;  // the stamp was taken long enough after the last change
  BlockContent content;
};

// Used under the library-wide call lock only.
std::vector<std::unique_ptr<CachedBlock>> g_cache;

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns && a.volume == b.volume &&
         a.file_id == b.file_id;
}

// The entry of path, moved to the front; nullptr when there is none.
CachedBlock* Find(const std::string& path) {
  for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
    if ((*it)->path != path) continue;
    std::rotate(g_cache.begin(), it, it + 1);
    return g_cache.front().get();
  }
  return nullptr;
}

void Forget(const std::string& path) {
  if (Find(path) != nullptr) g_cache.erase(g_cache.begin());
}

const BlockContent& Keep(const std::string& path, const FileStamp& stamp,
                         const std::string& bytes) {
  CachedBlock* entry = Find(path);
  if (entry == nullptr) {
    if (g_cache.size() == kCachedFiles) g_cache.pop_back();
    g_cache.insert(g_cache.begin(), std::make_unique<CachedBlock>());
    entry = g_cache.front().get();
    entry->path = path;
  }
  entry->stamp = stamp;
  entry->settled = stamp.taken_ns - stamp.modified_ns >= kSettleNs;
  entry->content.scanned = ScanBlockText(bytes);
  entry->content.codes = BlockCodes(CleanBlockText(entry->content.scanned));
  return entry->content;
}

}  // namespace

const BlockContent& ReadBlock(const std::string& path) {
  static const BlockContent kEmpty;
  Env* env = GetEnv();
  FileStamp stamp;
  const Status stamped = WhileBusy(path, [&] { return env->StampFile(path, &stamp); });
  if (!stamped.ok()) {
    Forget(path);
    // Only a missing file is an empty block; a folder of its name, or a
    // file that cannot be queried, must not be replaced by one.
    if (stamped.IsNotFound()) return kEmpty;
    Fail("cannot read the block file", stamped);
  }
  CachedBlock* entry = Find(path);
  if (entry != nullptr && entry->settled && SameFile(entry->stamp, stamp)) return entry->content;
  // Taken before the read: a change while reading shows in the next stamp.
  std::string bytes;
  const Status read = WhileBusy(path, [&] { return env->ReadFile(path, &bytes); });
  if (!read.ok()) {
    Forget(path);
    Fail("cannot read the block file", read);
  }
  return Keep(path, stamp, bytes);
}

void BlockWritten(const std::string& path, const std::string& bytes) {
  FileStamp stamp;
  if (GetEnv()->StampFile(path, &stamp).ok()) {
    Keep(path, stamp, bytes);
  } else {
    Forget(path);
  }
}

}  // namespace kfx

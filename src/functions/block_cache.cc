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

struct CachedBlock {
  std::string path;
  BlockContent content;  // its `seen` tells what file the copy is of
};

std::vector<std::unique_ptr<CachedBlock>> g_cache GUARDED_BY(g_call_lock);

// The entry of path, moved to the front; nullptr when there is none.
CachedBlock* Find(const std::string& path) REQUIRES(g_call_lock) {
  for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
    if ((*it)->path != path) continue;
    std::rotate(g_cache.begin(), it, it + 1);
    return g_cache.front().get();
  }
  return nullptr;
}

void Forget(const std::string& path) REQUIRES(g_call_lock) {
  if (Find(path) != nullptr) g_cache.erase(g_cache.begin());
}

void Parse(std::string bytes, BlockContent* content) {
  content->end = BlockScanState();
  content->scanned = ScanBlockText(bytes, nullptr, &content->end);
  content->codes = BlockCodes(CleanBlockText(content->scanned));
  content->clean = content->scanned == content->codes.text();
  const std::string kept = FormatBlockFile(content->codes.text());
  content->whole = kept == bytes;
  content->appendable = kept.compare(0, bytes.size(), bytes) == 0;
  content->bytes = std::move(bytes);
}

// The entry of path, made (the least recently used one giving way) if need be.
CachedBlock* Entry(const std::string& path) REQUIRES(g_call_lock) {
  CachedBlock* entry = Find(path);
  if (entry != nullptr) return entry;
  if (g_cache.size() == kCachedFiles) g_cache.pop_back();
  g_cache.insert(g_cache.begin(), std::make_unique<CachedBlock>());
  g_cache.front()->path = path;
  return g_cache.front().get();
}

// After the library's own write: the stamp taken now shows what it wrote.
void Stamped(const std::string& path, CachedBlock* entry) REQUIRES(g_call_lock) {
  const FileSeen seen = Look(GetEnv(), path);
  if (seen.state == FileSeen::kStamped) {
    entry->content.seen = seen;
  } else {
    Forget(path);
  }
}

}  // namespace

const BlockContent& ReadBlock(const std::string& path) {
  static const BlockContent kEmpty = [] {
    BlockContent empty;
    Parse("", &empty);
    empty.seen.state = FileSeen::kAbsent;
    return empty;
  }();
  Env* env = GetEnv();
  CachedBlock* entry = Find(path);
  FileNow now;
  const Status looked = entry != nullptr
                            ? LookAgain(env, path, entry->content.seen, &now, &entry->content.bytes)
                            : LookAgain(env, path, FileSeen(), &now);
  if (!looked.ok()) {
    Forget(path);
    // Only a missing file is an empty block; a folder of its name, or a
    // file that cannot be queried, must not be replaced by one.
    Fail("cannot read the block file", looked);
  }
  if (now.seen.state == FileSeen::kAbsent) {
    Forget(path);
    return kEmpty;
  }
  if (entry != nullptr && now.same) {
    entry->content.seen.stamp = now.seen.stamp;  // may prove the copy without a read next time
    return entry->content;
  }
  entry = Entry(path);
  Parse(std::move(now.bytes), &entry->content);
  entry->content.seen = now.seen;
  return entry->content;
}

void BlockWritten(const std::string& path, const std::string& bytes, const FileSeen& seen) {
  CachedBlock* entry = Entry(path);
  Parse(bytes, &entry->content);
  entry->content.seen = seen;
}

void ForgetBlock(const std::string& path) { Forget(path); }
void BlockAppended(const std::string& path, const std::string& tail, const std::string& code) {
  CachedBlock* entry = Find(path);
  if (entry == nullptr) return;
  BlockContent& c = entry->content;
  BlockScanState end = c.end;
  const std::string added = ScanBlockText(tail, nullptr, &end);
  // An entry added after whole entries, to a text nothing was cut from:
  // the parsed copy takes it as it is, without reading the file again.
  if (c.whole && c.clean && c.end.between_entries() && added == code && end.between_entries()) {
    c.bytes += tail;
    c.scanned += added;
    c.codes.Append(code);
  } else {
    Parse(c.bytes + tail, &c);
  }
  Stamped(path, entry);
}

}  // namespace kfx

#include "store/block_store.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "host/frame.h"
#include "host/text.h"
#include "platform/env.h"
#include "platform/no_destructor.h"
#include "store/block_file.h"
#include "store/data_lock.h"
#include "store/file_seen.h"
#include "store/saver.h"
#include "store/set_operations.h"
#include "store/shared_write.h"

namespace kfx {

namespace {

// What a block file holds.
struct BlockContent {
  // The file the bytes are of. Its hash is not kept (the bytes are): an
  // edit that checks the file before it writes hashes them (WithBytes).
  FileSeen seen;
  std::string bytes;    // the file as read, or as the library wrote it
  std::string scanned;  // what the scan gathered, which edits start from
  BlockCodes codes;     // that text cleaned, which counts and lookups read
  BlockScanState end;   // where the scan stands after the bytes
  // Cleaning took nothing from the scanned text: lookups in the codes find
  // what a search of it finds.
  bool clean = false;
  // The bytes are exactly what an edit that keeps the text writes.
  bool whole = false;
  // The bytes begin what an edit that keeps the text writes (a file cut
  // short in its last entry, at most): an add may append to them.
  bool appendable = false;
};

// Block files a formula works on at once; the least recently used goes first.
constexpr size_t kCachedFiles = 8;

struct CachedBlock {
  std::string path;
  BlockContent content;  // its `seen` tells what file the copy is of
};

// The parsed copies, and the content of a missing file, used under the call
// lock only. Never destroyed (a call may still come while the process ends,
// after the static destructors); emptied at unload.
struct BlockCache {
  std::vector<std::unique_ptr<CachedBlock>> files;
  std::unique_ptr<BlockContent> missing;  // made when first needed
};

BlockCache& TheCache() REQUIRES(g_call_lock) {
  static NoDestructor<BlockCache> cache;
  return *cache;
}

std::vector<std::unique_ptr<CachedBlock>>& Cache() REQUIRES(g_call_lock) {
  return TheCache().files;
}

}  // namespace

void ForgetBlockFiles() {
  MutexLock l(&g_call_lock);
  BlockCache().files.swap(TheCache().files);
  TheCache().missing.reset();
}

namespace {

// The entry of path, moved to the front; nullptr when there is none.
CachedBlock* Find(const std::string& path) REQUIRES(g_call_lock) {
  auto& cache = Cache();
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if ((*it)->path != path) continue;
    std::rotate(cache.begin(), it, it + 1);
    return cache.front().get();
  }
  return nullptr;
}

// After an edit that failed, or a file gone: the next use reads the file.
void Forget(const std::string& path) REQUIRES(g_call_lock) {
  if (Find(path) != nullptr) Cache().erase(Cache().begin());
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
  auto& cache = Cache();
  if (cache.size() == kCachedFiles) cache.pop_back();
  cache.insert(cache.begin(), std::make_unique<CachedBlock>());
  cache.front()->path = path;
  return cache.front().get();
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

// What a missing file reads as: an empty block.
const BlockContent& Missing() REQUIRES(g_call_lock) {
  std::unique_ptr<BlockContent>& missing = TheCache().missing;
  if (missing == nullptr) {
    missing = std::make_unique<BlockContent>();
    Parse("", missing.get());
    missing->seen.state = FileSeen::kAbsent;
  }
  return *missing;
}

// The content of the block file at path into *content; a missing file is
// an empty block. Fails when the file exists but cannot be read, or when a
// folder or anything else that cannot be queried is of its name. Valid
// until the next use of the cache.
Status ReadBlock(const std::string& path, const BlockContent** content) REQUIRES(g_call_lock) {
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
    return Explain("cannot read the block file", looked);
  }
  if (now.seen.state == FileSeen::kAbsent) {
    Forget(path);
    *content = &Missing();
    return Status::OK();
  }
  if (entry != nullptr && now.same) {
    entry->content.seen.stamp = now.seen.stamp;  // may prove the copy without a read next time
    *content = &entry->content;
    return Status::OK();
  }
  entry = Entry(path);
  Parse(std::move(now.bytes), &entry->content);
  entry->content.seen = now.seen;
  *content = &entry->content;
  return Status::OK();
}

// After the library has written these bytes, the whole file, to path; `seen`
// is the file written.
void BlockWritten(const std::string& path, const std::string& bytes, const FileSeen& seen)
    REQUIRES(g_call_lock) {
  CachedBlock* entry = Entry(path);
  Parse(bytes, &entry->content);
  entry->content.seen = seen;
}

// After the library has added `tail` to the end of the bytes ReadBlock gave
// for path, to add `code` to the block.
void BlockAppended(const std::string& path, const std::string& tail, const std::string& code)
    REQUIRES(g_call_lock) {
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

// A code can be added, removed or looked for only when it is exactly one
// entry wide and survives the cleaning of the text (no blanks): anything else
// would shift the entries after it, or match parts of other entries.
bool IsEntry(const std::string& market_code) {
  return market_code.size() == kBlockCodeSize && market_code.find(' ') == std::string::npos;
}

// Entries in the text: its length over 8, rounded to the nearest whole
// number with halves to even.
float EntryCount(const std::string& text) {
  size_t whole = text.size() / kBlockCodeSize;
  const size_t rest = text.size() % kBlockCodeSize;
  if (rest > kBlockCodeSize / 2 || (rest == kBlockCodeSize / 2 && whole % 2 == 1)) ++whole;
  return static_cast<float>(whole);
}

// Whether the scanned text holds code, which an add then leaves out: from
// the table of codes where cleaning took nothing from the text.
bool Holds(const BlockContent& content, const std::string& code) {
  return content.clean ? content.codes.Contains(code)
                       : content.scanned.find(code) != std::string::npos;
}

// The text an edit leaves of the block's scanned text.
std::string Edited(int32_t op, const BlockContent& content, const std::string& code) {
  switch (op) {
    case kRemove:
      return WithoutAll(content.scanned, code);
    case kAdd:
      // After an entry the file had cut short, the code takes an entry of
      // its own rather than the cut entry's rest, where the host would not
      // see it.
      if (!Holds(content, code)) return PadBlockText(CleanBlockText(content.scanned)) + code;
      return content.scanned;
    case kClear:
      return std::string();
    default:  // every other operation rewrites the file from what was read
      return content.scanned;
  }
}

// Whether the edit leaves other bytes than the file has: an add of a code
// the block has, the removal of one it lacks, and the other operations on
// a file as the library writes it change nothing.
bool Changes(int32_t op, const BlockContent& content, const std::string& code) {
  const bool held = Holds(content, code);
  if ((op == kAdd && !held) || (op == kRemove && held)) return true;
  if (op == kClear) return content.bytes != FormatBlockFile("");
  return !content.whole;
}

// Whether the appended tail landed where it was meant. Another program may
// write the file between the check of its size and the append: an entry
// after its bytes is still an entry, but a header (the file was empty) or
// the rest of a cut entry lands in the middle of its file, so it is cut off
// again (unless more was added after it) and the edit starts over.
Status LandedWhereMeant(const std::string& path, UpdateFile* file, const BlockContent& content,
                        const std::string& tail) {
  const uint64_t landed = file->Size() - tail.size();
  if (content.whole || landed == content.bytes.size()) return Status::OK();
  FileStamp now;
  if (file->Stamp(&now).ok() && now.size == file->Size()) {
    const Status cut = file->WriteEnd(landed, std::string());
    if (!cut.ok()) return cut;
  }
  return Status::Changed("append", path, "written by another program meanwhile");
}

// Adds code after the file's last entry, in place: the bytes a rewrite
// would leave, without replacing the file or waiting for the disk. The
// bytes go to the file's end as it is at the moment of the write, and only
// while the file is still the one read (Changed otherwise: the edit starts
// again from the file as it is); a failed write leaves the file as it was.
Status AppendCode(Env* env, const std::string& path, const BlockContent& content,
                  const std::string& code) REQUIRES(g_call_lock) {
  // What completes an entry (or the header) the file had cut short: a file
  // empty when read gets the header, the file checked empty right before.
  std::string tail = content.whole
                         ? std::string()
                         : FormatBlockFile(content.codes.text()).substr(content.bytes.size());
  tail += code;
  tail.append(kBlockPadSize, '\0');
  std::unique_ptr<UpdateFile> file;
  Status s = env->OpenForUpdate(path, &file);
  if (s.IsNotFound()) return Status::Changed("open", path, "removed since it was read");
  if (!s.ok()) return s;
  s = StillTheOpenFile(file.get(), content.bytes.size(), &content.seen);
  if (s.ok()) s = file->Append(tail);
  if (s.ok()) s = LandedWhereMeant(path, file.get(), content, tail);
  if (s.ok()) s = WroteTheNamedFile(env, path, file.get());
  if (!s.ok()) return s;
  const bool at_the_end_read = file->Size() == content.bytes.size() + tail.size();
  file.reset();
  if (at_the_end_read) {
    BlockAppended(path, tail, code);
  } else {
    Forget(path);  // another process added meanwhile: the next use reads the file
  }
  return s;
}

// Writes the edit of the content read once: in place for an add that
// appends, otherwise the file replaced whole, after the new file has reached
// the disk (a rename that reached it first would leave an empty file after a
// power cut).
Status WriteEdit(Env* env, int32_t op, const std::string& path, const BlockContent& content,
                 const std::string& code) REQUIRES(g_call_lock) {
  if (op == kAdd && content.appendable && content.seen.state == FileSeen::kStamped)
    return AppendCode(env, path, content, code);
  const std::string bytes = FormatBlockFile(CleanBlockText(Edited(op, content, code)));
  FileSeen seen = WithBytes(content.seen, content.bytes);
  const Status written = ReplaceIfAsSeen(env, path, bytes, &seen, /*sync=*/false);
  if (written.ok()) BlockWritten(path, bytes, seen);
  return written;
}

// Makes the edit on the file as it is now, while no other process of the
// library edits it (the host program's own edits cannot be held off): a
// file another program changed between the read and the write is read and
// edited again.
Status Edit(int32_t op, const std::string& path, const std::string& code) REQUIRES(g_call_lock) {
  FileHold hold(path);
  if (!hold.status().ok()) return Explain("cannot lock the block file", hold.status());
  Env* env = GetEnv();
  for (int tries = 1;; ++tries) {
    const BlockContent* content = nullptr;
    const Status read = ReadBlock(path, &content);
    if (!read.ok()) return read;
    if (!Changes(op, *content, code)) return Status::OK();
    const Status written = WriteEdit(env, op, path, *content, code);
    if (written.ok()) {
      SyncLater(path);  // on the disk within seconds; the call does not wait for it
      return written;
    }
    Forget(path);
    if (!written.IsChanged() || tries == kMergeTries)
      return Explain("cannot write the block file", written);
  }
}

}  // namespace

Status BlockOperation(int32_t op, const std::string& path, const std::string& code, float* answer) {
  if ((op == kRemove || op == kAdd || op == kContains) && !IsEntry(code))
    return Status::InvalidArgument("market code does not fit a block entry");
  // A missing file reads as an empty block. Others may read the file while we
  // do, but not write it.
  const BlockContent* content = nullptr;
  const Status read = ReadBlock(path, &content);
  if (!read.ok()) return read;
  if (op == kCount) {
    *answer = EntryCount(content->codes.text());
    return read;
  }
  if (op == kContains) {
    *answer = content->codes.Contains(code) ? 1.0f : 0.0f;
    return read;
  }
  // An edit that changes nothing writes nothing, and needs no lock to see so.
  if (Changes(op, *content, code)) {
    const Status edited = Edit(op, path, code);
    if (!edited.ok()) return edited;
  }
  *answer = 1.0f;
  return Status::OK();
}

}  // namespace kfx

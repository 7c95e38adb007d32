// KBLK: edits and queries of the host's block files (watch-lists) in
// USERDATA/block: add or remove the current stock, empty a block, count its
// stocks, test whether the stock is in it. Counts and lookups read a parsed
// copy of the file while one stamp shows it unchanged (block_cache.h).
#include <memory>
#include <string>
#include <utility>

#include "functions/block_cache.h"
#include "functions/functions.h"
#include "functions/set_operations.h"
#include "host/busy_retry.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/text.h"
#include "platform/env.h"
#include "store/block_file.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/saver.h"
#include "store/shared_write.h"

namespace kfx {

namespace {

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
  Status s = WhileBusy(path, [&] { return env->OpenForUpdate(path, &file); });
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
    ForgetBlock(path);  // another process added meanwhile: the next use reads the file
  }
  return s;
}

// Makes the edit on the file as it is now, while no other process of the
// library edits it (the host program's own edits cannot be held off): a
// file another program changed between the read and the write is read and
// edited again.
void Edit(int32_t op, const std::string& path, const std::string& code) REQUIRES(g_call_lock) {
  FileHold hold(path);
  if (!hold.status().ok()) Fail("cannot lock the block file", hold.status());
  Env* env = GetEnv();
  for (int tries = 1;; ++tries) {
    const BlockContent& content = ReadBlock(path);
    if (!Changes(op, content, code)) return;
    Status written;
    if (op == kAdd && content.appendable && content.seen.state == FileSeen::kStamped) {
      written = AppendCode(env, path, content, code);
    } else {
      // A file replaced whole waits for the disk before the swap: a rename
      // that reached it first would leave an empty file after a power cut.
      const std::string bytes = FormatBlockFile(CleanBlockText(Edited(op, content, code)));
      FileSeen seen = WithBytes(content.seen, content.bytes);
      written = ReplaceIfAsSeen(env, path, bytes, &seen, /*sync=*/false);
      if (written.ok()) BlockWritten(path, bytes, seen);
    }
    if (written.ok()) {
      SyncLater(path);  // on the disk within seconds; the call does not wait for it
      return;
    }
    ForgetBlock(path);
    if (!written.IsChanged() || tries == kMergeTries) Fail("cannot write the block file", written);
  }
}

}  // namespace

void Kblk(const TFormulaCall& call, float& result) {
  const int32_t op = RoundArg(*call.Arg1);
  const int32_t block = RoundArg(*call.Arg2);
  const std::string code = CallMarketCode(call);
  const LibraryPaths* paths = nullptr;
  FailOnError(Paths(&paths));
  const std::string path = BlockFile(paths->host_dir, block, call.Arg3 != nullptr);
  if ((op == kRemove || op == kAdd || op == kContains) && !IsEntry(code))
    Fail("market code does not fit a block entry");

  // A missing file reads as an empty block. Others may read the file while we
  // do, but not write it.
  const BlockContent& content = ReadBlock(path);
  if (op == kCount) {
    result = EntryCount(content.codes.text());
    return;
  }
  if (op == kContains) {
    result = content.codes.Contains(code) ? 1.0f : 0.0f;
    return;
  }
  // An edit that changes nothing writes nothing, and needs no lock to see so.
  if (Changes(op, content, code)) Edit(op, path, code);
  result = 1.0f;
}

}  // namespace kfx

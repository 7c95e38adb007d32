// KBLK: edits and queries of the host's block files (watch-lists) in
// USERDATA/block: add or remove the current stock, empty a block, count its
// stocks, test whether the stock is in it. Counts and lookups read a parsed
// copy of the file while one stamp shows it unchanged (block_cache.h).
#include <memory>
#include <string>
#include <utility>

#include "functions/block_cache.h"
#include "functions/block_file.h"
#include "functions/functions.h"
#include "host/busy_retry.h"
#include "host/codes.h"
#include "host/frame.h"
#include "platform/env.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/saver.h"

namespace kfx {

namespace {

constexpr size_t kEntryChars = 8;

enum Operation { kRemove = 0, kAdd = 1, kCount = 2, kClear = 3, kContains = 6 };

// A code can be added, removed or looked for only when it is exactly one
// entry wide and survives the cleaning of the text (no blanks): anything else
// would shift the entries after it, or match parts of other entries.
bool IsEntry(const std::string& market_code) {
  return market_code.size() == kEntryChars && market_code.find(' ') == std::string::npos;
}

std::string RemoveAll(const std::string& text, const std::string& code) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(code, from)) != std::string::npos; from = at + code.size())
    out.append(text, from, at - from);
  out.append(text, from, std::string::npos);
  return out;
}

// Entries in the text: its length over 8, rounded to the nearest whole
// number with halves to even.
float EntryCount(const std::string& text) {
  size_t whole = text.size() / kEntryChars;
  const size_t rest = text.size() % kEntryChars;
  if (rest > kEntryChars / 2 || (rest == kEntryChars / 2 && whole % 2 == 1)) ++whole;
  return static_cast<float>(whole);
}

}  // namespace

void Kblk(const TFormulaCall& call, float& result) {
  const int32_t op = RoundArg(*call.Arg1);
  const int32_t block = RoundArg(*call.Arg2);
  const std::string code = CallMarketCode(call);
  const std::string path = BlockFile(Paths().host_dir, block, call.Arg3 != nullptr);
  if ((op == kRemove || op == kAdd || op == kContains) && !IsEntry(code))
    Fail("market code does not fit a block entry");

  // An edit is read, changed and written while no other process of the
  // library edits the file (the host program's own edits cannot be held off).
  std::unique_ptr<FileHold> hold;
  if (op != kCount && op != kContains) hold = std::make_unique<FileHold>(path);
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

  std::string text = content.scanned;
  switch (op) {
    case kRemove:
      text = RemoveAll(text, code);
      break;
    case kAdd:
      // After an entry the file had cut short, the code takes an entry of
      // its own rather than the cut entry's rest, where the host would not
      // see it.
      if (text.find(code) == std::string::npos)
        text = PadBlockText(CleanBlockText(std::move(text))) + code;
      break;
    case kClear:
      text.clear();
      break;
    default:  // every other operation rewrites the file from what was read
      break;
  }
  const std::string bytes = FormatBlockFile(CleanBlockText(std::move(text)));
  Env* env = GetEnv();
  const Status written =
      WhileBusy(path, [&] { return env->WriteFileAtomic(path, bytes, /*sync=*/false); });
  if (!written.ok()) Fail("cannot write the block file", written);
  SyncLater(path);
  BlockWritten(path, bytes);
  result = 1.0f;
}

}  // namespace kfx

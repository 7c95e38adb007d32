#include "kfx/show_notes.h"

#include <fmt/format.h>

#include "kfx/console.h"

namespace kfxtool {

std::string HexBytes(const std::string& bytes) {
  constexpr size_t kShown = 16;
  std::string hex, text;
  bool printable = true;
  for (unsigned char c : bytes.substr(0, kShown)) {
    hex += fmt::format("{}{:02X}", hex.empty() ? "" : " ", c);
    if (c < 32 || c > 126) printable = false;
    text += static_cast<char>(c);
  }
  if (bytes.size() > kShown) hex += " …";
  return printable ? fmt::format("{} \"{}\"", hex, text) : hex;
}

namespace {

std::string Plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

using kfx::FileNote;

// What a note of the pool file says; empty for another file's note.
std::string PoolNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kPoolPartialRecord:
      return fmt::format(
          "partial record of {} bytes ({} expected); the rest of entry {} reads "
          "as cleared",
          n.value, n.limit, n.index);
    case FileNote::kPoolLongText:
      return fmt::format("{} length {} is above {}; read as {}", n.text, n.value, n.limit, n.limit);
    case FileNote::kPoolBytesPastTable:
      return fmt::format("{} bytes after the last of the {} records; the library ignores them",
                         n.value, n.limit);
    default:
      return "";
  }
}

// What a note of a memory store file says; empty for another file's note.
std::string StoreNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kNoValueLine:
      return fmt::format("\"{}\" is no value line (A<number>A<stock>=<value>)", GbkToUtf8(n.text));
    case FileNote::kSecondValueLine:
      return fmt::format("a second line for {}; reads answer line {}", GbkToUtf8(n.key), n.index);
    case FileNote::kValueNotNumber:
      return fmt::format("value \"{}\" is not a number; a read of {} fails", GbkToUtf8(n.text),
                         GbkToUtf8(n.key));
    case FileNote::kNoTagLine:
      return fmt::format("\"{}\" is no tag line (A<number>A<stock>)", GbkToUtf8(n.text));
    case FileNote::kSlotNotNumber:
      return fmt::format("slot {} holds \"{}\", not a number; it reads as 0", n.index,
                         GbkToUtf8(n.text));
    case FileNote::kSlotPastRange:
      return fmt::format("slot {} lies above 0 ... {} and is never read", n.index, n.limit);
    default:
      return "";
  }
}

// What a note of a history file says; empty for another file's note.
std::string HistoryNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kHistoryPartialRecord:
      return fmt::format(
          "partial record of {} bytes ({} expected); the library ignores it and "
          "drops it at the next history write",
          n.value, n.limit);
    case FileNote::kBlankRecords:
      return fmt::format(
          "{} blank {} (zero bytes); the library reads no record there, and the "
          "next history write overwrites {}",
          n.value, Plural(n.value, "record", "records"), Plural(n.value, "it", "them"));
    case FileNote::kStampNamesNoDay:
      return fmt::format("stamp {} names no day; the library counts it as older than any day",
                         n.value);
    default:
      return "";
  }
}

// What a note of a block file says; empty for another file's note.
std::string BlockNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kBlockBadHeader:
      return fmt::format("the header is not {}", HexBytes(n.text));
    case FileNote::kBlockDroppedBytes:
      return fmt::format("{} bytes dropped by the library: {}", n.text.size(), HexBytes(n.text));
    case FileNote::kBlockCodeCutShort:
      return fmt::format("code \"{}\" is cut short", GbkToUtf8(n.text));
    case FileNote::kBlockNotMarketCode:
      return fmt::format("code \"{}\" is no market code", GbkToUtf8(n.text));
    case FileNote::kBlockCodeAcross:
      return fmt::format("code \"{}\" stands across two entries; KBLK's lookups find it there",
                         GbkToUtf8(n.text));
    default:
      return "";
  }
}

using Wording = std::string (*)(const FileNote&);

// The wording of each kind of note: a kind added to FileNote does not build
// until it is given one here.
Wording WordingOf(FileNote::Kind kind) {
  switch (kind) {
    case FileNote::kPoolPartialRecord:
    case FileNote::kPoolLongText:
    case FileNote::kPoolBytesPastTable:
      return PoolNote;
    case FileNote::kNoValueLine:
    case FileNote::kSecondValueLine:
    case FileNote::kValueNotNumber:
    case FileNote::kNoTagLine:
    case FileNote::kSlotNotNumber:
    case FileNote::kSlotPastRange:
      return StoreNote;
    case FileNote::kHistoryPartialRecord:
    case FileNote::kBlankRecords:
    case FileNote::kStampNamesNoDay:
      return HistoryNote;
    case FileNote::kBlockBadHeader:
    case FileNote::kBlockDroppedBytes:
    case FileNote::kBlockCodeCutShort:
    case FileNote::kBlockNotMarketCode:
    case FileNote::kBlockCodeAcross:
      return BlockNote;
  }
  return nullptr;
}

}  // namespace

NoteText Describe(const kfx::FileNote& n) {
  const Wording wording = WordingOf(n.kind);
  const std::string text = wording != nullptr ? wording(n) : std::string();
  if (text.empty()) return {"", "not as the library writes it"};
  // Memory store files are read by lines, the others at byte offsets.
  return {fmt::format("{} {}", wording == StoreNote ? "line" : "offset", n.at), text};
}

std::vector<NoteText> Describe(const std::vector<kfx::FileNote>& notes) {
  std::vector<NoteText> texts;
  texts.reserve(notes.size());
  for (const kfx::FileNote& n : notes) texts.push_back(Describe(n));
  return texts;
}

}  // namespace kfxtool

#include "kfx/show_notes.h"

#include <fmt/format.h>

#include "kfx/console.h"
#include "kfx/messages.h"

namespace kfxtool {

// Only the first 16 bytes decide whether the text is added, so an unprintable byte further on does
// not suppress it. Seventeen bytes of "A" give sixteen times 41, the ellipsis, then sixteen quoted
// letters. Empty input counts as printable and gives a space and an empty pair of quotes.
std::string HexBytes(const std::string& bytes) {
  constexpr size_t kShown = 16;
  std::string hex, text;
  bool printable = true;
  // The loop variable is unsigned so that a byte such as 0xB0 prints as B0 and not as a negative
  // number.
  for (unsigned char c : bytes.substr(0, kShown)) {
    hex += fmt::format("{}{:02X}", hex.empty() ? "" : " ", c);
    if (c < 32 || c > 126) printable = false;
    text += static_cast<char>(c);
  }
  if (bytes.size() > kShown) hex += " …";
  return printable ? fmt::format("{} \"{}\"", hex, text) : hex;
}

namespace {

using kfx::FileNote;

// The pool file's field a note names, in the user's language.
std::string FieldName(const std::string& field) {
  if (field == "code") return Tr(Msg::kNoteFieldCode);
  if (field == "entry date") return Tr(Msg::kNoteFieldEntryDate);
  if (field == "last date") return Tr(Msg::kNoteFieldLastDate);
  return field;
}

// What a note of the pool file says; empty for another file's note.
std::string PoolNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kPoolPartialRecord:
      return Tr(Msg::kNotePoolPartialRecord, n.value, n.limit, n.index);
    case FileNote::kPoolLongText:
      return Tr(Msg::kNotePoolLongText, FieldName(n.text), n.value, n.limit, n.limit);
    case FileNote::kPoolBytesPastTable:
      return Tr(Msg::kNotePoolBytesPastTable, n.value, n.limit);
    default:
      return "";
  }
}

// What a note of a memory store file says; empty for another file's note.
std::string StoreNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kNoValueLine:
      return Tr(Msg::kNoteNoValueLine, GbkToUtf8(n.text));
    case FileNote::kSecondValueLine:
      return Tr(Msg::kNoteSecondValueLine, GbkToUtf8(n.key), n.index);
    case FileNote::kValueNotNumber:
      return Tr(Msg::kNoteValueNotNumber, GbkToUtf8(n.text), GbkToUtf8(n.key));
    case FileNote::kNoTagLine:
      return Tr(Msg::kNoteNoTagLine, GbkToUtf8(n.text));
    case FileNote::kSlotNotNumber:
      return Tr(Msg::kNoteSlotNotNumber, n.index, GbkToUtf8(n.text));
    case FileNote::kSlotPastRange:
      return Tr(Msg::kNoteSlotPastRange, n.index, n.limit);
    default:
      return "";
  }
}

// What a note of a history file says; empty for another file's note.
std::string HistoryNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kHistoryPartialRecord:
      return Tr(Msg::kNoteHistoryPartialRecord, n.value, n.limit);
    case FileNote::kBlankRecords:
      return Tr(n.value == 1 ? Msg::kNoteBlankRecord : Msg::kNoteBlankRecords, n.value);
    case FileNote::kStampNamesNoDay:
      return Tr(Msg::kNoteStampNamesNoDay, n.value);
    default:
      return "";
  }
}

// What a note of a block file says; empty for another file's note.
std::string BlockNote(const FileNote& n) {
  switch (n.kind) {
    case FileNote::kBlockBadHeader:
      return Tr(Msg::kNoteBlockBadHeader, HexBytes(n.text));
    case FileNote::kBlockDroppedBytes:
      return Tr(Msg::kNoteBlockDroppedBytes, n.text.size(), HexBytes(n.text));
    case FileNote::kBlockCodeCutShort:
      return Tr(Msg::kNoteBlockCodeCutShort, GbkToUtf8(n.text));
    case FileNote::kBlockNotMarketCode:
      return Tr(Msg::kNoteBlockNotMarketCode, GbkToUtf8(n.text));
    case FileNote::kBlockCodeAcross:
      return Tr(Msg::kNoteBlockCodeAcross, GbkToUtf8(n.text));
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
  if (text.empty()) return {"", Tr(Msg::kNoteNotAsWritten)};
  // Memory store files are read by lines, the others at byte offsets.
  return {Tr(wording == StoreNote ? Msg::kNoteAtLine : Msg::kNoteAtOffset, n.at), text};
}

std::vector<NoteText> Describe(const std::vector<kfx::FileNote>& notes) {
  std::vector<NoteText> texts;
  texts.reserve(notes.size());
  for (const kfx::FileNote& n : notes) texts.push_back(Describe(n));
  return texts;
}

}  // namespace kfxtool

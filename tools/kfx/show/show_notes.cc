#include "kfx/show/show_notes.h"

#include <fmt/format.h>

#include "kfx/text/console.h"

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

using kfx::FileNote;

// The pool file's field a note names, in the user's language.
std::string FieldName(const std::string& field, Lang lang) {
  if (field == "code") return TrIn(lang, Msg::kNoteFieldCode);
  if (field == "entry date") return TrIn(lang, Msg::kNoteFieldEntryDate);
  if (field == "last date") return TrIn(lang, Msg::kNoteFieldLastDate);
  return field;
}

// What a note of the pool file says; empty for another file's note.
std::string PoolNote(const FileNote& n, Lang lang) {
  switch (n.kind) {
    case FileNote::kPoolPartialRecord:
      return TrIn(lang, Msg::kNotePoolPartialRecord, n.value, n.limit, n.index);
    case FileNote::kPoolLongText:
      return TrIn(lang, Msg::kNotePoolLongText, FieldName(n.text, lang), n.value, n.limit, n.limit);
    case FileNote::kPoolBytesPastTable:
      return TrIn(lang, Msg::kNotePoolBytesPastTable, n.value, n.limit);
    default:
      return "";
  }
}

// What a note of a memory store file says; empty for another file's note.
std::string StoreNote(const FileNote& n, Lang lang) {
  switch (n.kind) {
    case FileNote::kNoValueLine:
      return TrIn(lang, Msg::kNoteNoValueLine, GbkToUtf8(n.text));
    case FileNote::kSecondValueLine:
      return TrIn(lang, Msg::kNoteSecondValueLine, GbkToUtf8(n.key), n.index);
    case FileNote::kValueNotNumber:
      return TrIn(lang, Msg::kNoteValueNotNumber, GbkToUtf8(n.text), GbkToUtf8(n.key));
    case FileNote::kNoTagLine:
      return TrIn(lang, Msg::kNoteNoTagLine, GbkToUtf8(n.text));
    case FileNote::kSlotNotNumber:
      return TrIn(lang, Msg::kNoteSlotNotNumber, n.index, GbkToUtf8(n.text));
    case FileNote::kSlotPastRange:
      return TrIn(lang, Msg::kNoteSlotPastRange, n.index, n.limit);
    default:
      return "";
  }
}

// What a note of a history file says; empty for another file's note.
std::string HistoryNote(const FileNote& n, Lang lang) {
  switch (n.kind) {
    case FileNote::kHistoryPartialRecord:
      return TrIn(lang, Msg::kNoteHistoryPartialRecord, n.value, n.limit);
    case FileNote::kBlankRecords:
      return TrIn(lang, n.value == 1 ? Msg::kNoteBlankRecord : Msg::kNoteBlankRecords, n.value);
    case FileNote::kStampNamesNoDay:
      return TrIn(lang, Msg::kNoteStampNamesNoDay, n.value);
    default:
      return "";
  }
}

// What a note of a block file says; empty for another file's note.
std::string BlockNote(const FileNote& n, Lang lang) {
  switch (n.kind) {
    case FileNote::kBlockBadHeader:
      return TrIn(lang, Msg::kNoteBlockBadHeader, HexBytes(n.text));
    case FileNote::kBlockDroppedBytes:
      return TrIn(lang, Msg::kNoteBlockDroppedBytes, n.text.size(), HexBytes(n.text));
    case FileNote::kBlockCodeCutShort:
      return TrIn(lang, Msg::kNoteBlockCodeCutShort, GbkToUtf8(n.text));
    case FileNote::kBlockNotMarketCode:
      return TrIn(lang, Msg::kNoteBlockNotMarketCode, GbkToUtf8(n.text));
    case FileNote::kBlockCodeAcross:
      return TrIn(lang, Msg::kNoteBlockCodeAcross, GbkToUtf8(n.text));
    default:
      return "";
  }
}

using Wording = std::string (*)(const FileNote&, Lang);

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

NoteText Describe(const kfx::FileNote& n, Lang lang) {
  const Wording wording = WordingOf(n.kind);
  const std::string text = wording != nullptr ? wording(n, lang) : std::string();
  if (text.empty()) return {"", TrIn(lang, Msg::kNoteNotAsWritten)};
  // Memory store files are read by lines, the others at byte offsets.
  return {TrIn(lang, wording == StoreNote ? Msg::kNoteAtLine : Msg::kNoteAtOffset, n.at), text};
}

std::vector<NoteText> Describe(const std::vector<kfx::FileNote>& notes, Lang lang) {
  std::vector<NoteText> texts;
  texts.reserve(notes.size());
  for (const kfx::FileNote& n : notes) texts.push_back(Describe(n, lang));
  return texts;
}

}  // namespace kfxtool

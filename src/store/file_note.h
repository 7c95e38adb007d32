// A place where a data file is not as the library writes it, as the
// library's readers report it: what the library ignores, drops, cuts or
// reads otherwise there. The library's own reading passes over such places
// and asks for no notes; the tool shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kfx {

struct FileNote {
  enum Kind {
    // The pool file; `at` is a byte offset.
    kPoolPartialRecord,   // value: the bytes there; limit: a record's size; index: its entry
    kPoolLongText,        // text: the field; value: its length byte; limit: the most read
    kPoolBytesPastTable,  // value: the bytes past the table; limit: its records
    // Memory store files; `at` is a line, from 1.
    kNoValueLine,      // text: the line
    kSecondValueLine,  // key: the memory key; index: the line a read answers from
    kValueNotNumber,   // text: the value as stored; key: the memory key
    kNoTagLine,        // text: the line
    kSlotNotNumber,    // index: the slot; text: its text
    kSlotPastRange,    // index: the slot; limit: the last slot
    // History files; `at` is a byte offset.
    kHistoryPartialRecord,  // value: the bytes there; limit: a record's size
    kBlankRecords,          // value: how many, up to the end of the whole records
    kStampNamesNoDay,       // value: the stamp
    // Block files; `at` is a byte offset.
    kBlockBadHeader,      // text: the header the library writes
    kBlockDroppedBytes,   // text: the bytes
    kBlockCodeCutShort,   // text: the code's bytes
    kBlockNotMarketCode,  // text: the code
    kBlockCodeAcross,     // text: a stock's code that lookups find across two entries
  };

  Kind kind;
  int64_t at = 0;     // where: a byte offset, or a line of a memory store file
  int64_t value = 0;  // the number found there
  int64_t limit = 0;  // the most the library writes or reads there
  int64_t index = 0;  // the entry, slot or line the note bears on
  std::string text;   // bytes of the file, or the name of a field
  std::string key;    // a memory key

  // One maker per kind, which puts each fact where the kind keeps it.
  // The pool file, at a byte offset:
  static FileNote PoolPartialRecord(int64_t at, int64_t bytes, int64_t record_size, int64_t entry) {
    return {kPoolPartialRecord, at, bytes, record_size, entry, "", ""};
  }
  static FileNote PoolLongText(int64_t at, const std::string& field, int64_t length, int64_t most) {
    return {kPoolLongText, at, length, most, 0, field, ""};
  }
  static FileNote PoolBytesPastTable(int64_t at, int64_t bytes, int64_t records) {
    return {kPoolBytesPastTable, at, bytes, records, 0, "", ""};
  }
  // Memory store files, at a line:
  static FileNote NoValueLine(int64_t line, const std::string& text) {
    return {kNoValueLine, line, 0, 0, 0, text, ""};
  }
  static FileNote SecondValueLine(int64_t line, const std::string& key, int64_t answering_line) {
    return {kSecondValueLine, line, 0, 0, answering_line, "", key};
  }
  static FileNote ValueNotNumber(int64_t line, const std::string& value, const std::string& key) {
    return {kValueNotNumber, line, 0, 0, 0, value, key};
  }
  static FileNote NoTagLine(int64_t line, const std::string& text) {
    return {kNoTagLine, line, 0, 0, 0, text, ""};
  }
  static FileNote SlotNotNumber(int64_t line, int64_t slot, const std::string& text) {
    return {kSlotNotNumber, line, 0, 0, slot, text, ""};
  }
  static FileNote SlotPastRange(int64_t line, int64_t slot, int64_t last_slot) {
    return {kSlotPastRange, line, 0, last_slot, slot, "", ""};
  }
  // History files, at a byte offset:
  static FileNote HistoryPartialRecord(int64_t at, int64_t bytes, int64_t record_size) {
    return {kHistoryPartialRecord, at, bytes, record_size, 0, "", ""};
  }
  static FileNote BlankRecords(int64_t at, int64_t count) {
    return {kBlankRecords, at, count, 0, 0, "", ""};
  }
  static FileNote StampNamesNoDay(int64_t at, int64_t stamp) {
    return {kStampNamesNoDay, at, stamp, 0, 0, "", ""};
  }
  // Block files, at a byte offset, each with the bytes it bears on:
  static FileNote Block(Kind kind, int64_t at, const std::string& bytes) {
    return {kind, at, 0, 0, 0, bytes, ""};
  }
};

// Notes `note` when the caller asked for notes.
inline void Note(std::vector<FileNote>* notes, FileNote note) {
  if (notes != nullptr) notes->push_back(std::move(note));
}

}  // namespace kfx

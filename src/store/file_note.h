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
};

// Notes `note` when the caller asked for notes.
inline void Note(std::vector<FileNote>* notes, FileNote note) {
  if (notes != nullptr) notes->push_back(std::move(note));
}

}  // namespace kfx

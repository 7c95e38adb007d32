// The stock pool: a fixed table of 5001 entries that KSTK keeps stocks in.
// An entry's bytes in memory are exactly its bytes in the pool file, so every
// field is a byte array and the record has no alignment gaps on any target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/call.h"

namespace kfx {

constexpr int kPoolEntries = 5001;
constexpr size_t kPoolTextBytes = 10;

// A length byte, then room for 10 character bytes. Bytes past the length
// belong to no value: writing a shorter text leaves them as they were.
struct TPoolText {
  uint8_t Length;
  char Chars[kPoolTextBytes];
};

struct TPoolEntry {
  TPoolText Code;              // the stock code, trimmed, at most 10 bytes
  unsigned char EntryBar[32];  // the host bar at entry, bit for bit (a TBar)
  TPoolText EntryDate;         // date text of the entry bar
  TPoolText LastDate;          // date text of the latest entering or update
  unsigned char Value1[8];     // a double, little-endian
  unsigned char Value2[8];     // a double, little-endian
};

static_assert(sizeof(TPoolText) == 11, "text field layout");
static_assert(sizeof(TPoolEntry) == 81, "pool entry is 81 packed bytes");
static_assert(offsetof(TPoolEntry, Code) == 0 && offsetof(TPoolEntry, EntryBar) == 11 &&
                  offsetof(TPoolEntry, EntryBar) + offsetof(TBar, Price) == 27 &&
                  offsetof(TPoolEntry, EntryDate) == 43 && offsetof(TPoolEntry, LastDate) == 54 &&
                  offsetof(TPoolEntry, Value1) == 65 && offsetof(TPoolEntry, Value2) == 73,
              "pool entry field offsets");
static_assert(sizeof(TPoolEntry[kPoolEntries]) == 405081, "the table is one 405,081-byte block");

// The table: 5001 entries, all bytes zero when made, and an index of the
// codes its entries hold, so that lookups cost the same on an empty and on a
// full pool. Codes change only through SetCode, ClearEntry and Clear, which
// keep the index up to date; after the entries' bytes were written any
// other way, RebuildIndex. Trivially copyable: a copy is a memcpy.
class PoolTable {
 public:
  PoolTable();

  TPoolEntry* entries() { return entries_; }
  const TPoolEntry* entries() const { return entries_; }
  TPoolEntry& operator[](int index) { return entries_[index]; }
  const TPoolEntry& operator[](int index) const { return entries_[index]; }

  // Sets an entry's code to the first 10 bytes of `code` (bytes past them stay).
  void SetCode(int index, std::string_view code);
  // Zeroes the code's, entry date's and last date's length bytes, the entry
  // bar's Price and both values. Every other byte keeps its value.
  void ClearEntry(int index);
  // ClearEntry on every entry.
  void Clear();
  // Indexes the codes as the entries' bytes now hold them.
  void RebuildIndex();
  // True when the entry's code, trimmed of bytes 0 to 32, is empty.
  bool IsEmpty(int index) const;
  // The first entry whose trimmed code equals `code` byte for byte, or -1.
  // An empty code finds the first empty entry.
  int Find(std::string_view code) const;
  // The first empty entry, or -1 when all hold a code.
  int FirstEmpty() const;
  // The number of entries that are not empty.
  int Kept() const { return index_.kept; }

 private:
  // Each code held has one cell of an open-addressing table, with the code's
  // hash and the lowest entry holding it; entries holding the same code are
  // chained from there in ascending order. Entry numbers are stored plus 1,
  // so that 0 marks a free cell and the end of a chain; all zero is the
  // index of an empty pool.
  static constexpr size_t kCells = 16384;  // a power of two; a full pool fills under a third
  static constexpr size_t kHeldWords = (kPoolEntries + 63) / 64;
  struct CodeIndex {
    uint16_t first[kCells];
    uint32_t hash[kCells];
    uint16_t next_same[kPoolEntries];
    uint64_t held[kHeldWords];  // a bit per entry that holds a code
    int kept;
  };

  size_t Probe(std::string_view code, uint32_t hash) const;
  bool Held(int entry) const;
  void FlipHeld(int entry);
  void FreeCell(size_t i);
  void IndexEntry(int entry);
  void UnindexEntry(int entry);

  TPoolEntry entries_[kPoolEntries];
  CodeIndex index_;
};

// The entry's code without bytes 0 to 32 at either end.
std::string_view TrimmedCode(const TPoolEntry& entry);

// A text field's value: its first Length bytes (never more than 10).
std::string_view TextOf(const TPoolText& text);
// Sets a text field to the first 10 bytes of `text`; bytes past them stay.
// Codes are set by PoolTable::SetCode, which keeps the index.
void SetText(TPoolText* field, std::string_view text);

// The fields stored as raw bytes, read and written through copies.
TBar EntryBarOf(const TPoolEntry& entry);
double ValueOf(const unsigned char (&field)[8]);
void SetValue(unsigned char (&field)[8], double value);

}  // namespace kfx

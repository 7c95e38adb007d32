// Readers of the library's data files, for showing them. Each takes a file's
// bytes, returns what the library would make of them and notes every place
// where the file is not as the library writes it: what the library ignores,
// drops or cannot read there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kfxtool {

// A place in a file that is not as the library writes it.
struct Issue {
  std::string where;  // "offset 81" or "line 3"
  std::string what;   // for display: bytes quoted from the file as GbkToUtf8 shows them
};

// Pool file: 81-byte records.
constexpr size_t kPoolRecordSize = 81;
constexpr size_t kPoolEntries = 5001;

struct PoolEntry {
  int index = 0;
  std::string code;  // as stored, up to its length byte, untrimmed
  int32_t entry_time = 0;
  float entry_price = 0;
  std::string entry_date, last_date;
  double value1 = 0, value2 = 0;
};

// The entries that hold a code.
std::vector<PoolEntry> ReadPool(const std::string& bytes, std::vector<Issue>* issues);

// A memory store file's lines: breaks at CR LF, CR or LF; a byte 0 ends the text.
std::vector<std::string> StoreLines(const std::string& text);

// A number as the library writes it ("%.3f", "." or "," as the separator),
// after trimming; false when the text is no number.
bool ParseStoredNumber(const std::string& text, double* value);

// A line "A<number>A<stock>..." split up; false when it has no such start.
bool SplitKeyed(const std::string& line, int64_t* number, std::string* rest);

struct KeyedValue {  // KMEMDATA2: A<number>A<stock>=<value>
  int line = 0;      // 1-based
  int64_t number = 0;
  std::string stock, text;
  double value = 0;
  bool readable = false;  // a read of the key answers this value
};
std::vector<KeyedValue> ReadKeyedValues(const std::vector<std::string>& lines,
                                        std::vector<Issue>* issues);

struct Tag {  // KMEMBLK: A<number>A<stock>
  int line = 0;
  int64_t number = 0;
  std::string stock;
};
std::vector<Tag> ReadTags(const std::vector<std::string>& lines, std::vector<Issue>* issues);

struct Slot {  // KMEMDATA1: line n is slot n
  int slot = 0;
  std::string text;
  double value = 0;  // what a read answers
};
// The slots that hold text.
std::vector<Slot> ReadSlots(const std::vector<std::string>& lines, std::vector<Issue>* issues);

// History file: 8-byte records of a day stamp and a float.
struct HistoryRecord {
  int64_t offset = 0;
  int32_t stamp = 0;
  float value = 0;
  std::string day;  // Y-M-D of the stamp, empty when it names no day
};
std::vector<HistoryRecord> ReadHistory(const std::string& bytes, std::vector<Issue>* issues);

// Block file: header A5 00 51 FF, then 8-byte codes each followed by four 00.
struct BlockCode {
  int64_t offset = 0;  // where the code starts in the file
  std::string code;
};
struct BlockFile {
  std::vector<BlockCode> codes;  // what the library reads, in order
  std::string partial;           // a last group of fewer than 8 characters
};
// Bytes the library drops when it reads the file are noted as issues.
BlockFile ReadBlock(const std::string& bytes, std::vector<Issue>* issues);

// KDIR marker: the bar price in its first 4 bytes; false for another size.
bool MarkerPrice(const std::string& bytes, float* price);

// Bytes as "53 30 34" and, when printable, the text.
std::string HexBytes(const std::string& bytes);

}  // namespace kfxtool

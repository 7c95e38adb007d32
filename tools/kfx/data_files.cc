/*
 * Decodes the library's data files from bytes already in memory, for display, and lists what is
 * odd in them. The readers collect what they can and append an Issue, with its offset or line,
 * instead of stopping at damage. The text stores are read in two steps: StoreLines cuts the text
 * into lines, and ReadKeyedValues, ReadTags or ReadSlots interprets them, with SplitKeyed and
 * ParseStoredNumber doing the parsing. The pool, history and block readers work on the raw bytes.
 * Line positions carry meaning, so the lines must be passed on complete and in order.
 */
#include "kfx/data_files.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <map>

#include "functions/history_file.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/times.h"
#include "kfx/console.h"

namespace kfxtool {

namespace {

std::string At(int64_t offset) { return fmt::format("offset {}", offset); }
// Takes an index from 0 and shows a line number from 1.
std::string Line(size_t index) { return fmt::format("line {}", index + 1); }

// Copies the bytes because fields lie at odd offsets, such as 11 in a pool record, where a cast
// pointer would be misaligned. The caller must make sure that sizeof(T) bytes are there.
template <typename T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A length-prefixed text field: one length byte, then 10 character bytes.
std::string PoolText(const char* field, int64_t offset, const char* name,
                     std::vector<Issue>* issues) {
  // Read as unsigned, so a length byte of 0x80 or more is a large number and gets reported, not a
  // negative one.
  size_t n = static_cast<unsigned char>(field[0]);
  if (n > 10) {
    issues->push_back({At(offset), fmt::format("{} length {} is above 10; read as 10", name, n)});
    // The cap keeps the copy inside the field's 11 bytes.
    n = 10;
  }
  return std::string(field + 1, n);
}

// Accepts SH or SZ followed by exactly six digits, as in SH600000.
bool IsMarketCode(const std::string& s) {
  if (s.size() != 8 || s[0] != 'S' || (s[1] != 'H' && s[1] != 'Z')) return false;
  for (size_t i = 2; i < 8; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

// Shows at most 16 bytes; "AB" gives 41 42 "AB". A single unprintable byte among those shown
// leaves out the quoted text, so no control byte reaches the output.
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

// A record is 81 bytes: the code at 0, numbers at 11 and 27, two date texts at 43 and 54, and two
// doubles at 65 and 73. Entries without a code are skipped, but index keeps the record's position,
// so the indexes returned may have gaps.
std::vector<PoolEntry> ReadPool(const std::string& bytes, std::vector<Issue>* issues) {
  std::vector<PoolEntry> entries;
  const size_t whole = kPoolRecordSize * kPoolEntries;
  // The second condition lets a partial last record in: with 100 bytes, record 1 starts at 81 and
  // has 19 bytes.
  for (size_t i = 0; i < kPoolEntries && i * kPoolRecordSize < bytes.size(); ++i) {
    const size_t start = i * kPoolRecordSize;
    // A partial last record leaves the rest of its entry cleared.
    char rec[kPoolRecordSize] = {};
    const size_t n = std::min(kPoolRecordSize, bytes.size() - start);
    std::memcpy(rec, bytes.data() + start, n);
    if (n < kPoolRecordSize)
      issues->push_back({At(static_cast<int64_t>(start)),
                         fmt::format("partial record of {} bytes (81 expected); the rest of "
                                     "entry {} reads as cleared",
                                     n, i)});
    const int64_t at = static_cast<int64_t>(start);
    PoolEntry e;
    e.index = static_cast<int>(i);
    e.code = PoolText(rec, at, "code", issues);
    if (kfx::Trim(e.code).empty()) continue;
    e.entry_time = Load<int32_t>(rec + 11);
    e.entry_price = Load<float>(rec + 27);
    e.entry_date = PoolText(rec + 43, at + 43, "entry date", issues);
    e.last_date = PoolText(rec + 54, at + 54, "last date", issues);
    e.value1 = Load<double>(rec + 65);
    e.value2 = Load<double>(rec + 73);
    entries.push_back(e);
  }
  if (bytes.size() > whole)
    issues->push_back({At(static_cast<int64_t>(whole)),
                       fmt::format("{} bytes after the last of the 5001 records; the library "
                                   "ignores them",
                                   bytes.size() - whole)});
  return entries;
}

// The text ends at its first zero byte. CR, LF and CR LF each end one line, and empty lines are
// kept because later positions depend on them: "a\r\n\nb" gives "a", "" and "b". A final line
// break adds no empty line.
std::vector<std::string> StoreLines(const std::string& text) {
  // Without a zero byte find returns npos, the largest size_t, so min picks the text's size.
  const size_t end = std::min(text.size(), text.find('\0'));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < end) lines.push_back(text.substr(start, end - start));
  return lines;
}

bool ParseStoredNumber(const std::string& text, double* value) {
  std::string t = kfx::Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  // A comma counts as the decimal separator only where there is no point: "1,500" reads as 1.5,
  // while "1,5.0" keeps its comma and fails at the end check.
  if (t.find('.') == std::string::npos) {
    const size_t comma = t.find(',');
    if (comma != std::string::npos) t[comma] = '.';
  }
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  // The fixed format takes no exponent, so "1e5" stops at the e and is refused.
  auto r = std::from_chars(t.data(), end, *value, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == end;
}

// Splits "A5ASH600000=1.000" into 5 and "SH600000=1.000". Use the results only when it returns
// true: "A05A" fails after the number has already been stored.
bool SplitKeyed(const std::string& line, int64_t* number, std::string* rest) {
  if (line.size() < 3 || line[0] != 'A') return false;
  const size_t close = line.find('A', 1);
  // The second test refuses a line that starts with "AA", where no number stands between the
  // letters.
  if (close == std::string::npos || close == 1) return false;
  const char* first = line.data() + 1;
  const char* last = line.data() + close;
  auto r = std::from_chars(first, last, *number);
  // No leading zeros or plus sign: the library writes numbers plainly.
  if (r.ec != std::errc() || r.ptr != last) return false;
  const std::string digits(first, last);
  // The "-0" prefix covers both -0 and numbers such as -05.
  if ((digits.size() > 1 && digits[0] == '0') || digits.rfind("-0", 0) == 0) return false;
  *rest = line.substr(close + 1);
  return true;
}

std::vector<KeyedValue> ReadKeyedValues(const std::vector<std::string>& lines,
                                        std::vector<Issue>* issues) {
  std::vector<KeyedValue> values;
  std::map<std::string, int> first_line;  // key -> line that reads answer
  for (size_t i = 0; i < lines.size(); ++i) {
    KeyedValue v;
    v.line = static_cast<int>(i + 1);
    std::string rest;
    // The first "=" ends the key. It cannot fall inside the number, because SplitKeyed would then
    // have failed.
    const size_t eq = lines[i].find('=');
    if (!SplitKeyed(lines[i], &v.number, &rest) || eq == std::string::npos || rest.empty() ||
        rest[0] == '=') {
      if (!kfx::Trim(lines[i]).empty())
        issues->push_back(
            {Line(i), fmt::format("\"{}\" is no value line (A<number>A<stock>=<value>)",
                                  GbkToUtf8(lines[i]))});
      continue;
    }
    v.stock = rest.substr(0, rest.find('='));
    v.text = rest.substr(rest.find('=') + 1);
    const std::string key = lines[i].substr(0, eq);
    // emplace leaves an existing key alone, so first_line keeps naming the line that answers
    // reads.
    const bool first = first_line.emplace(key, v.line).second;
    if (!first)
      issues->push_back({Line(i), fmt::format("a second line for {}; reads answer line {}",
                                              GbkToUtf8(key), first_line[key])});
    if (!ParseStoredNumber(v.text, &v.value))
      issues->push_back({Line(i), fmt::format("value \"{}\" is not a number; a read of {} fails",
                                              GbkToUtf8(v.text), GbkToUtf8(key))});
    else
      v.readable = first;
    values.push_back(v);
  }
  return values;
}

// A line with "=" is a value line, not a tag, and is reported. Repeated tags are all returned
// without an issue.
std::vector<Tag> ReadTags(const std::vector<std::string>& lines, std::vector<Issue>* issues) {
  std::vector<Tag> tags;
  for (size_t i = 0; i < lines.size(); ++i) {
    Tag t;
    t.line = static_cast<int>(i + 1);
    if (!SplitKeyed(lines[i], &t.number, &t.stock) || t.stock.empty() ||
        t.stock.find('=') != std::string::npos) {
      if (!kfx::Trim(lines[i]).empty())
        issues->push_back({Line(i), fmt::format("\"{}\" is no tag line (A<number>A<stock>)",
                                                GbkToUtf8(lines[i]))});
      continue;
    }
    tags.push_back(t);
  }
  return tags;
}

std::vector<Slot> ReadSlots(const std::vector<std::string>& lines, std::vector<Issue>* issues) {
  std::vector<Slot> slots;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (kfx::Trim(lines[i]).empty()) continue;
    Slot s;
    s.slot = static_cast<int>(i);
    s.text = lines[i];
    if (i >= 2000)
      issues->push_back(
          {Line(i), fmt::format("slot {} lies above 0 ... 1999 and is never read", i)});
    if (!ParseStoredNumber(s.text, &s.value)) {
      // The reset is needed because a failed parse may have stored something: "12x" leaves 12
      // behind.
      s.value = 0;
      issues->push_back({Line(i), fmt::format("slot {} holds \"{}\", not a number; it reads as 0",
                                              i, GbkToUtf8(s.text))});
    }
    slots.push_back(s);
  }
  return slots;
}

std::vector<HistoryRecord> ReadHistory(const std::string& bytes, std::vector<Issue>* issues) {
  std::vector<HistoryRecord> records;
  // Records take 8 bytes, a 4-byte stamp and a 4-byte float. The loop relies on the counted length
  // being a multiple of 8 within the data. With 27 bytes of which 16 count, it reads two records,
  // then one blank record is reported at 16 and 3 stray bytes at 24.
  const size_t counted = kfx::CountedBytes(bytes);
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t at = 0; at < counted; at += 8) {
    HistoryRecord r;
    r.offset = static_cast<int64_t>(at);
    r.stamp = Load<int32_t>(bytes.data() + at);
    r.value = Load<float>(bytes.data() + at + 4);
    double day;
    // A stamp without a day is reported, but its record is still returned, with the day text not
    // filled in.
    if (kfx::StampDay(r.stamp, &day)) {
      const kfx::CivilDate d = kfx::DateOfDay(static_cast<int64_t>(day));
      r.day = fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
    } else {
      issues->push_back({At(r.offset), fmt::format("stamp {} names no day; the library counts it "
                                                   "as older than any day",
                                                   r.stamp)});
    }
    records.push_back(r);
  }
  if (counted < whole) {
    const size_t n = (whole - counted) / 8;
    issues->push_back({At(static_cast<int64_t>(counted)),
                       fmt::format("{} blank record{} (zero bytes); the library reads no record "
                                   "there, and the next history write overwrites {}",
                                   n, n == 1 ? "" : "s", n == 1 ? "it" : "them")});
  }
  if (whole < bytes.size())
    issues->push_back({At(static_cast<int64_t>(whole)),
                       fmt::format("partial record of {} bytes (8 expected); the library ignores "
                                   "it and drops it at the next history write",
                                   bytes.size() - whole)});
  return records;
}

// Works in three passes: it gathers the characters of the codes into one text, cuts that text into
// codes of 8, and reports the bytes that neither a code nor the layout accounts for.
BlockFile ReadBlock(const std::string& bytes, std::vector<Issue>* issues) {
  // Issues by offset, reported in file order.
  std::multimap<int64_t, std::string> found;
  auto note = [&found](int64_t at, std::string what) { found.emplace(at, std::move(what)); };
  // Holds a zero byte, so it is compared by length with memcmp and not as a string.
  static const char kHeader[4] = {'\xA5', '\x00', '\x51', '\xFF'};
  // The library's scan: an "S", later an "H" or "Z", starts a code of 8
  // characters; every byte outside a code is passed over.
  std::string text;
  std::vector<int64_t> source;  // file offset of each character of text
  // Marks the bytes that are accounted for; what stays unmarked is reported as dropped at the end.
  std::vector<bool> used(bytes.size(), false);
  bool s_seen = false;
  int64_t s_offset = 0;
  char letter = 0;
  int count = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    if (b == 'S') {
      s_seen = true;
      s_offset = static_cast<int64_t>(i);
    }
    if (b == 'H' || b == 'Z') letter = b;
    // In SH600000 the S is noted first, and the H then starts the code: the S is added with its
    // remembered offset, and 7 characters remain to be taken.
    if (s_seen && letter != 0) {
      text += 'S';
      source.push_back(s_offset);
      used[static_cast<size_t>(s_offset)] = true;
      s_seen = false;
      letter = 0;
      count = 7;
    }
    // This runs for the same byte that started the code, so the H itself is the first of the 7.
    if (count > 0) {
      text += b;
      source.push_back(static_cast<int64_t>(i));
      used[i] = true;
      --count;
    }
  }
  BlockFile file;
  for (size_t k = 0; k + 8 <= text.size(); k += 8) {
    BlockCode c{source[k], text.substr(k, 8)};
    if (!IsMarketCode(c.code))
      note(c.offset, fmt::format("code \"{}\" is no market code", GbkToUtf8(c.code)));
    // Codes that are no market code are kept in the list too, besides being reported.
    file.codes.push_back(c);
    // The four zero bytes after a code belong to the layout.
    for (int64_t z = source[k + 7] + 1; z <= source[k + 7] + 4 && z < int64_t(bytes.size()); ++z)
      if (bytes[static_cast<size_t>(z)] == '\0') used[static_cast<size_t>(z)] = true;
  }
  // Only the end of the text can be incomplete: with 19 characters, k is 16 and the last 3 form
  // the partial code.
  if (text.size() % 8 != 0) {
    const size_t k = text.size() / 8 * 8;
    file.partial = text.substr(k);
    note(source[k], fmt::format("code \"{}\" is cut short", GbkToUtf8(file.partial)));
  }
  // The size test comes first so that memcmp does not read past a shorter file.
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kHeader, 4) != 0)
    note(0, "the header is not A5 00 51 FF");
  // Marked byte by byte, so with a damaged header only the wrong bytes are left to show up as
  // dropped.
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i)
    if (bytes[i] == kHeader[i]) used[i] = true;
  for (size_t i = 0; i < bytes.size();) {
    if (used[i]) {
      ++i;
      continue;
    }
    // Extends j to the next accounted byte or the end, so that neighbouring bytes make one issue
    // instead of one each.
    size_t j = i;
    while (j < bytes.size() && !used[j]) ++j;
    note(static_cast<int64_t>(i), fmt::format("{} bytes dropped by the library: {}", j - i,
                                              HexBytes(bytes.substr(i, j - i))));
    i = j;
  }
  // The multimap yields the notes by offset, and notes at the same offset in the order they were
  // made.
  for (const auto& [at, what] : found) issues->push_back({At(at), what});
  return file;
}

// Only a size of exactly 20 bytes is accepted, and the price is the float in the first four. With
// another size the caller's price is left unchanged.
bool MarkerPrice(const std::string& bytes, float* price) {
  if (bytes.size() != 20) return false;
  *price = Load<float>(bytes.data());
  return true;
}

}  // namespace kfxtool

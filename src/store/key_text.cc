/*
 * Builds the keys and recognises them in text, without state. HoldsKey looks for one known key.
 * MarkerAt reads a number marker at a given position, and HeadEnd builds on it to measure what
 * could be any key.
 */
#include "store/key_text.h"

#include "host/codes.h"

namespace kfx {

std::string NumberMarker(int32_t n) { return "A" + std::to_string(n) + "A"; }

std::string MemoryKey(int32_t n, const std::string& market) { return NumberMarker(n) + market; }

bool HoldsKey(std::string_view line, std::string_view key) {
  // A rejected match does not end the search: "A5ASH6" in "A5ASH60 A5ASH6" fails at the first
  // place, where "0" follows, and holds at the second.
  for (size_t p = line.find(key); p != std::string_view::npos; p = line.find(key, p + 1)) {
    size_t after = p + key.size();
    if (after == line.size() || !IsAsciiAlnum(line[after])) return true;
  }
  return false;
}

bool MarkerAt(std::string_view text, size_t p, int32_t* n, size_t* end) {
  if (p >= text.size() || text[p] != 'A') return false;
  size_t i = p + 1;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const size_t digits = i;
  int64_t value = 0;
  while (i < text.size() && IsAsciiDigit(text[i])) {
    // Stopping before an eleventh digit keeps value far inside int64_t.
    if (i - digits == 10) return false;  // more digits than any 32-bit number
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits || i == text.size() || text[i] != 'A') return false;
  if (text[digits] == '0' && (i - digits > 1 || negative)) return false;
  // Negating before the range check lets -2147483648 through.
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *n = static_cast<int32_t>(value);
  *end = i + 1;
  return true;
}

size_t HeadEnd(std::string_view text, size_t p) {
  int32_t n;
  size_t m;
  if (!MarkerAt(text, p, &n, &m)) return 0;
  if (m + 2 > text.size() || text[m] != 'S') return 0;
  if (text[m + 1] != 'H' && text[m + 1] != 'Z' && text[m + 1] != '0') return 0;
  size_t e = m + 2;
  if (e < text.size() && IsAsciiAlnum(text[e])) {
    if (!IsAsciiDigit(text[e])) return 0;  // a code begins with a digit
    while (e < text.size() && IsAsciiAlnum(text[e])) {
      // e - m counts the two prefix bytes too.
      if (e - m == kMaxMarketCodeBytes) return 0;  // longer than any market code
      ++e;
    }
  }
  return e;
}

std::string_view KeyHead(std::string_view key) { return key.substr(0, HeadEnd(key, 0)); }

}  // namespace kfx

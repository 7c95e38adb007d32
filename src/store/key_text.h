// Number markers and memory keys, the texts KMEMBLK and KMEM2 file their
// lines under, and the rules by which a key is found inside a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kfx {

// "A", the number in plain decimal, "A": A5A, A-2A.
std::string NumberMarker(int32_t n);
// The number marker followed by a market code: A5ASH600000.
std::string MemoryKey(int32_t n, const std::string& market);

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlnum(char c) {
  return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// True when line holds key followed by the end of the line or by a byte that
// is not an ASCII letter or digit. A short code's key (the bare "SH", or
// "A5ASH12") is thus never found inside a longer code's line.
bool HoldsKey(std::string_view line, std::string_view key);

// True when text holds a number marker at p, its number written exactly as
// NumberMarker writes a 32-bit number; *n is the number, *end the position
// after the closing "A". "A05A", "A-0A" and "A2147483648A" are no markers.
bool MarkerAt(std::string_view text, size_t p, int32_t* n, size_t* end);

// Calls f(n) for each number marker in text, overlapping ones included
// ("A1A2A" holds 1 and 2); a number may come more than once.
template <class F>
void ForEachMarker(std::string_view text, F f) {
  int32_t n;
  size_t end;
  for (size_t p = text.find('A'); p != std::string_view::npos; p = text.find('A', p + 1)) {
    if (MarkerAt(text, p, &n, &end)) f(n);
  }
}

// A key head is where a key of some market code could begin in a text: a
// number marker, a market prefix ("S" and H, Z or 0) and the ASCII letters
// and digits after it, up to the first other byte or the end. A market code
// is "SH" alone or a prefix and a code that begins with a digit, at most
// kMaxMarketCodeBytes long. Wherever a line holds a key (HoldsKey), the line
// has a head there, and it equals the key's own head, so lines can be
// indexed by their heads and found from a key's head.

// The end of the head that begins at p, or 0 when none begins there.
size_t HeadEnd(std::string_view text, size_t p);

// Calls f(head) for each head in text.
template <class F>
void ForEachKeyHead(std::string_view text, F f) {
  for (size_t p = text.find('A'); p != std::string_view::npos; p = text.find('A', p + 1)) {
    size_t end = HeadEnd(text, p);
    if (end != 0) f(text.substr(p, end - p));
  }
}

// The head a key begins with; empty when the key is not the key of a market
// code of the shape above (no line can then be found by head).
std::string_view KeyHead(std::string_view key);

}  // namespace kfx

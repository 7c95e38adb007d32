/*
 * Turns a store file's text into a list of lines and back. The round trip makes every line end CR
 * LF and drops whatever follows a byte 0.
 */
#include "store/store_text.h"

#include <cstring>

namespace kfx {

std::vector<std::string> SplitStoreText(const std::string& data) {
  const char* p = data.data();
  const char* end = p + data.size();
  if (const void* zero = std::memchr(p, '\0', data.size())) end = static_cast<const char*>(zero);
  // The line count (plus one), so the list is allocated once and exactly.
  size_t breaks = 1;
  // CR LF counts once, at its LF: "a\r\nb" gives breaks = 2 and two lines.
  for (const char* q = p; q < end; ++q)
    breaks += *q == '\n' || (*q == '\r' && (q + 1 == end || q[1] != '\n'));
  std::vector<std::string> lines;
  lines.reserve(breaks);
  const char* start = p;
  while (p < end) {
    if (*p != '\r' && *p != '\n') {
      ++p;
      continue;
    }
    lines.emplace_back(start, p);
    if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    start = ++p;
  }
  // Text that ends in a break adds no empty line here, while "\n\n" still gives two.
  if (start < end) lines.emplace_back(start, end);
  return lines;
}

std::string JoinStoreText(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) AppendLine(&text, line);
  return text;
}

}  // namespace kfx

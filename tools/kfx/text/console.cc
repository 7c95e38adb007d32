#include "kfx/text/console.h"

#include <fmt/format.h>

#include "kfx/system/console_platform.h"

namespace kfxtool {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsPrintableAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80 || IsControl(c)) return false;
  return true;
}

bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

}  // namespace

bool IsUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The length a lead byte announces, and the lowest code it may carry
    // (a longer form of a smaller code is no UTF-8).
    size_t n;
    uint32_t cp, lowest;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 2, cp = c & 0x1F, lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3, cp = c & 0x0F, lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4, cp = c & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    if (i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

uint32_t CodePointAt(const std::string& utf8, size_t i, size_t* len) {
  const unsigned char c = static_cast<unsigned char>(utf8[i]);
  *len = std::min<size_t>(c < 0x80    ? 1
                          : c >= 0xF0 ? 4
                          : c >= 0xE0 ? 3
                          : c >= 0xC0 ? 2
                                      : 1,
                          utf8.size() - i);
  uint32_t cp = *len == 1 ? c : c & (0x3F >> (*len - 1));
  for (size_t k = 1; k < *len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
  return cp;
}

std::string EscapeControls(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if (IsControl(c))
      out += fmt::format("\\x{:02X}", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string GbkToUtf8(const std::string& bytes) {
  if (IsPrintableAscii(bytes)) return bytes;
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (IsControl(c)) {
      out += fmt::format("\\x{:02X}", c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::string ch;
    if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size() &&
        IsGbkTrail(static_cast<unsigned char>(bytes[i + 1])))
      ch = ConvertGbkChar(&bytes[i], 2);
    if (ch.empty()) {
      out += fmt::format("\\x{:02X}", c);
      ++i;
    } else {
      out += ch;
      i += 2;
    }
  }
  return out;
}

}  // namespace kfxtool

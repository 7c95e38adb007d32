// Plain text rules the library applies in many places, each in one place:
// what a blank is, trimming, and taking a part out of a text.
#pragma once

#include <string>
#include <string_view>

namespace kfx {

// A blank or a control byte: every byte up to and including the space.
inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The text without blanks and control bytes at either end.
inline std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// The text with every occurrence of `part` taken out, from left to right
// (an occurrence the removals bring together stays).
inline std::string WithoutAll(std::string_view text, std::string_view part) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, from)) {
    out.append(text.substr(from, at - from));
    from = at + part.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace kfx

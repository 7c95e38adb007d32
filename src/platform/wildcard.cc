/*
 * Matches a name in one forward scan that falls back to the latest star on a mismatch.
 */
#include "platform/wildcard.h"

#include <cstddef>

namespace kfx {

namespace {

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Greedy matching with one backtrack point: linear in practice.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      // The star takes one more byte and matching resumes after it: with "a*bc" and "abbc", c
      // fails on the second b, and the retry from that b succeeds.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace kfx

/*
 * Writes floats as store text and reads them back; the locale's separator is put in after
 * formatting and turned into a point again before from_chars, which ignores the locale.
 */
#include "store/value_text.h"

#include <charconv>
#include <cstdio>

#include "platform/env.h"

namespace kfx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ValueText(float value) {
  char buf[64];  // the largest float takes 39 digits before the point
  // Three decimals put the point fourth from the end: "1.500" has 5 characters and its point at
  // index 1.
  int n = std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value));
  std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
  // The C runtime writes its own locale's point; the store uses the user's.
  if (text.size() >= 4) text[text.size() - 4] = GetEnv()->DecimalSeparator();
  return text;
}

bool ParseValue(std::string_view text, float* value) {
  const char separator = GetEnv()->DecimalSeparator();
  // Copied in the form from_chars reads: [-]digits[.digits][e[-]digits].
  std::string plain;
  size_t i = 0;
  auto copy_digits = [&] {
    size_t count = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++count) plain += text[i];
    return count;
  };
  // from_chars takes no leading plus, so that sign is dropped.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  if (i < text.size() && text[i] == separator) plain += '0';  // ",5" reads as 0.5
  size_t digits = copy_digits();
  if (i < text.size() && text[i] == separator) {
    plain += '.';
    ++i;
    digits += copy_digits();
  }
  // The 0 put in front of a leading separator is not in digits, so a separator alone fails here.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') plain += '-';
      ++i;
    }
    if (copy_digits() == 0) return false;
  }
  if (i != text.size()) return false;
  float result = 0;
  // A number outside float's range comes back as an error, and *value keeps its old content on any
  // failure.
  auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), result);
  if (error != std::errc() || end != plain.data() + plain.size()) return false;
  *value = result;
  return true;
}

}  // namespace kfx

#include "host/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "host/text.h"
#include "platform/locale.h"

namespace kfx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FixedText(float value) {
  // to_chars, unlike printf, ignores the C locale the host may have set and
  // gives the exact digits on every C runtime.
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 3);
  std::string text(buf, r.ptr);
  const size_t point = text.find('.');
  if (point != std::string::npos) text[point] = GetLocale()->DecimalSeparator();
  return text;
}

bool ReadDecimal(const std::string& text, double* value) {
  const char sep = GetLocale()->DecimalSeparator();
  // Checked by hand first: from_chars would also take "inf", "nan" and hex.
  std::string plain;
  plain.reserve(text.size());
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      digits = true;
      plain += c;
    } else if (c == sep && !point) {
      point = true;
      plain += '.';
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    if (i == text.size()) return false;
    for (; i < text.size() && IsDigit(text[i]); ++i) plain += text[i];
  }
  if (i != text.size()) return false;
  double d = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), d);
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(d))
    return false;
  *value = d;
  return true;
}

bool ReadStoredNumber(std::string_view text, float* value) {
  double d = 0;
  *value = 0.0f;
  if (!ReadDecimal(std::string(TrimView(text)), &d) ||
      !(std::fabs(d) <= std::numeric_limits<float>::max()))
    return false;
  *value = static_cast<float>(d);
  return true;
}

}  // namespace kfx

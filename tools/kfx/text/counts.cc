#include "kfx/text/counts.h"

namespace kfxtool {

std::string Thousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (n < 0 ? "-" : "") + out;
}

std::string Counted(long long n, Msg one, Msg many) {
  return Tr(n == 1 ? one : many, Thousands(n));
}

}  // namespace kfxtool

#include "kfx/stock_codes.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>

#include "host/frame.h"
#include "kfx/host_layout.h"

namespace kfxtool {

namespace {

// An argument as the export converts it (rounded, or for KSTK's operation
// cut toward zero); false when it is left out or no whole number, where the
// call answers without working on anything.
bool Whole(const float* arg, bool cut, int* value) {
  if (arg == nullptr || !std::isfinite(*arg)) return false;
  try {
    *value = cut ? kfx::TruncArg(*arg) : kfx::RoundArg(*arg);
  } catch (const kfx::CallError&) {
    return false;
  }
  return true;
}

bool OneOf(int v, std::initializer_list<int> values) {
  for (int x : values)
    if (v == x) return true;
  return false;
}

// Examples of codes in a warning; the rest are counted.
constexpr size_t kCodesNamed = 3;

}  // namespace

// Each export's operations that work on the call's stock, as the user guide
// lists them (docs/guide.md, "The functions").
bool UsesStock(const std::string& export_name, const float* const args[4]) {
  int a = 0, b = 0;
  const std::string& e = export_name;
  if (e == "KSTK") {
    if (!Whole(args[0], /*cut=*/true, &a) || !Whole(args[1], false, &b)) return false;
    return a == 1 || (a == 0 && b == 1) || (a == 2 && b >= 1 && b <= 5);
  }
  int32_t folder;
  if (e == "KSAVE") return KsaveFolder(args, &folder);
  if (e == "KBLK") return Whole(args[0], false, &a) && OneOf(a, {0, 1, 6});
  if (e == "KDIR") return Whole(args[1], false, &b) && OneOf(b, {0, 1, 6});
  if (e == "KMEMBLK") {
    if (!Whole(args[0], false, &a) || !Whole(args[1], false, &b)) return false;
    return OneOf(a, {1, 2, 6}) || (a == 0 && b != 0);
  }
  if (e == "KMEM2" || e == "KMEMDATA2") return Whole(args[0], false, &a) && OneOf(a, {1, 2, 3});
  return false;  // KMEM1, KMEMDATA1 and KRDM belong to no stock
}

bool HasMarketPrefix(const std::string& code) {
  if (code.size() != 8 || !std::isalpha(static_cast<unsigned char>(code[0]))) return false;
  if (!std::isalpha(static_cast<unsigned char>(code[1])) && code[1] != '0') return false;
  for (size_t i = 2; i < code.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(code[i]))) return false;
  return true;
}

std::string NoCodeWarning(const std::string& call) {
  return fmt::format(
      "warning: {} works on the call's stock, and no --code gives one: the library files an "
      "empty code under the bare market SH, as a stock of its own (give the stock, "
      "--code 600000)",
      call);
}

std::string PrefixedCodesWarning(const std::vector<std::string>& codes) {
  std::vector<std::string> prefixed;
  for (const std::string& c : codes)
    if (HasMarketPrefix(c)) prefixed.push_back(c);
  if (prefixed.empty()) return std::string();
  std::string named;
  for (size_t i = 0; i < prefixed.size() && i < kCodesNamed; ++i)
    named += (i > 0 ? ", " : "") + prefixed[i];
  if (prefixed.size() > kCodesNamed)
    named += fmt::format(" and {} more", prefixed.size() - kCodesNamed);
  const bool one = prefixed.size() == 1;
  return fmt::format(
      "warning: the stock code{} {} start{} with {} market: the host passes codes without it "
      "({}), and the library files every code that does not start with a digit under the bare "
      "market SH, so all such codes share one stock's data; write {} without the market",
      one ? "" : "s", named, one ? "s" : "", one ? "its" : "their", prefixed[0].substr(2),
      one ? "it" : "them");
}

}  // namespace kfxtool

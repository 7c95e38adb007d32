#include "kfx/call/stock_codes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/frame.h"
#include "kfx/init/host_layout.h"
#include "kfx/text/messages.h"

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

MarketWritten MarketOf(const std::string& code) {
  const auto digits = [&](size_t from) {
    for (size_t i = from; i < from + 6; ++i)
      if (!std::isdigit(static_cast<unsigned char>(code[i]))) return false;
    return true;
  };
  // Two letters, or S0, the market the library gives codes starting with 4.
  const auto market = [&](size_t at) {
    return std::isalpha(static_cast<unsigned char>(code[at])) &&
           (std::isalpha(static_cast<unsigned char>(code[at + 1])) || code[at + 1] == '0');
  };
  if (code.size() != 8 && code.size() != 9) return MarketWritten::kNone;
  const bool dot = code.size() == 9;
  if (market(0) && (!dot || code[2] == '.') && digits(dot ? 3 : 2)) return MarketWritten::kInFront;
  if (digits(0) && (!dot || code[6] == '.') && market(dot ? 7 : 6)) return MarketWritten::kBehind;
  return MarketWritten::kNone;
}

std::string WithoutMarket(const std::string& code) {
  switch (MarketOf(code)) {
    case MarketWritten::kInFront:
      return code.substr(code.size() - 6);
    case MarketWritten::kBehind:
      return code.substr(0, 6);
    case MarketWritten::kNone:
      break;
  }
  return code;
}

std::string NoCodeWarning(const std::string& call) { return Tr(Msg::kCodeNone, call); }

std::vector<std::string> MarketCodeWarnings(const std::vector<std::string>& codes) {
  std::vector<std::string> warnings;
  for (const MarketWritten where : {MarketWritten::kInFront, MarketWritten::kBehind}) {
    std::vector<std::string> written;
    for (const std::string& c : codes)
      if (MarketOf(c) == where && std::find(written.begin(), written.end(), c) == written.end())
        written.push_back(c);
    if (written.empty()) continue;
    // The codes as written and as the host passes them, the first few named.
    std::string named, plain;
    for (size_t i = 0; i < written.size() && i < kCodesNamed; ++i) {
      const std::string separator = i > 0 ? Tr(Msg::kListSeparator) : std::string();
      named += separator + written[i];
      plain += separator + WithoutMarket(written[i]);
    }
    if (written.size() > kCodesNamed) {
      named = Tr(Msg::kCodeListMore, named, written.size() - kCodesNamed);
      plain = Tr(Msg::kCodeListMore, plain, written.size() - kCodesNamed);
    }
    const bool one = written.size() == 1;
    const Msg id = where == MarketWritten::kInFront
                       ? (one ? Msg::kCodeMarketInFront1 : Msg::kCodeMarketInFront)
                       : (one ? Msg::kCodeMarketBehind1 : Msg::kCodeMarketBehind);
    warnings.push_back(Tr(id, named, WithoutMarket(written[0]), plain));
  }
  return warnings;
}

}  // namespace kfxtool

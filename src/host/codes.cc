#include "host/codes.h"

#include <cstring>

#include "host/frame.h"
#include "host/text.h"
#include "platform/file_names.h"
#include "platform/locale.h"

namespace kfx {

namespace {

// Codes beginning with these three characters trade in Shanghai.
constexpr const char kShanghaiPrefixes[] =
    "009,010,019,020,090,099,104,105,106,107,110,113,120,122,130,181,190,191,192,201,202,203,"
    "204,205,500,510,519,521,522,523,524,580,582";

// The first `count` characters of text; a double-byte character counts as one.
std::string FirstChars(const std::string& text, int count) {
  HostLocale* locale = GetLocale();
  size_t i = 0;
  for (int n = 0; n < count && i < text.size(); ++n) {
    bool lead = locale->IsLeadByte(static_cast<unsigned char>(text[i]));
    i += (lead && i + 1 < text.size()) ? 2 : 1;
  }
  return text.substr(0, i);
}

// The market of most codes shows in their first three bytes; the digits
// need neither the code page's character rules nor its upper-casing.
bool StartsWithThreeDigits(const std::string& code) {
  return code.size() >= 3 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9' &&
         code[2] >= '0' && code[2] <= '9';
}

}  // namespace

std::string Trim(const std::string& text) { return std::string(TrimView(text)); }

std::string CallStockCode(const TFormulaCall& call) {
  const std::string_view code = TrimView(call.StockCode != nullptr ? call.StockCode : "");
  if (code.size() > kMaxCodeBytes) Fail("stock code too long");
  for (char c : code) {
    if (!IsFileNameByte(c)) Fail("stock code holds a byte that is not allowed in a file name");
  }
  return std::string(code);
}

std::string ToMarketCode(const std::string& code) {
  if (code.empty() || code[0] < '0' || code[0] > '9') return "SH";
  const char first = code[0];
  const bool digits = StartsWithThreeDigits(code);
  const std::string p = digits ? code.substr(0, 3) : FirstChars(code, 3);
  std::string prefix = "SZ";
  if (first == '5' || first == '6' || first == '7' || first == '9' ||
      std::strstr(kShanghaiPrefixes, (digits ? p : GetLocale()->UpperCase(p)).c_str()) != nullptr) {
    prefix = "SH";
  }
  if (p == "126" && FirstChars(code, 4) == "1260") prefix = "SH";
  if (first == '4') prefix = "S0";
  return prefix + code;
}

std::string CallMarketCode(const TFormulaCall& call) { return ToMarketCode(CallStockCode(call)); }

}  // namespace kfx

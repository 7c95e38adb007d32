// Which stock codes the tool warns of as written with their market, and
// what the warnings tell the user to write instead.
#include "kfx/call/stock_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kfxtool {
namespace {

TEST(MarketCodes, InFrontOrBehindEitherCaseWithOrWithoutADot) {
  const struct {
    const char* code;
    MarketWritten where;
    const char* plain;  // the code the host passes
  } cases[] = {
      // In front: the library files each under the bare SH.
      {"SH600000", MarketWritten::kInFront, "600000"},
      {"sz000001", MarketWritten::kInFront, "000001"},
      {"Sh600000", MarketWritten::kInFront, "600000"},
      {"S0400001", MarketWritten::kInFront, "400001"},
      {"BJ830799", MarketWritten::kInFront, "830799"},
      {"SH.600000", MarketWritten::kInFront, "600000"},
      {"sz.000001", MarketWritten::kInFront, "000001"},
      // Behind: filed under a name that starts with the plain code's.
      {"600000.SH", MarketWritten::kBehind, "600000"},
      {"600000.sh", MarketWritten::kBehind, "600000"},
      {"000001.SZ", MarketWritten::kBehind, "000001"},
      {"600000.SS", MarketWritten::kBehind, "600000"},
      {"830799.BJ", MarketWritten::kBehind, "830799"},
      {"600000SH", MarketWritten::kBehind, "600000"},
      {"000001sz", MarketWritten::kBehind, "000001"},
      // Codes as the host passes them, and others that name no market.
      {"600000", MarketWritten::kNone, "600000"},
      {"000001", MarketWritten::kNone, "000001"},
      {"", MarketWritten::kNone, ""},
      {"SH", MarketWritten::kNone, "SH"},
      {"SH60000", MarketWritten::kNone, "SH60000"},      // five digits
      {"SH6000001", MarketWritten::kNone, "SH6000001"},  // seven
      {"60000.SH", MarketWritten::kNone, "60000.SH"},
      {"600000.SHA", MarketWritten::kNone, "600000.SHA"},
      {"600000-SH", MarketWritten::kNone, "600000-SH"},  // no dot
      {"SH-600000", MarketWritten::kNone, "SH-600000"},
      {"SH.60000X", MarketWritten::kNone, "SH.60000X"},
      {"S1600000", MarketWritten::kNone, "S1600000"},  // a digit but 0 after the letter
      {"1H600000", MarketWritten::kNone, "1H600000"},
      {"600000.S", MarketWritten::kNone, "600000.S"},
      {"600000S.", MarketWritten::kNone, "600000S."},
      {"SH600000.SH", MarketWritten::kNone, "SH600000.SH"},
      {"600000.1H", MarketWritten::kNone, "600000.1H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(MarketOf(c.code), c.where);
    EXPECT_EQ(WithoutMarket(c.code), c.plain);
    const std::vector<std::string> warnings = MarketCodeWarnings({c.code});
    if (c.where == MarketWritten::kNone) {
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    const std::string& w = warnings[0];
    EXPECT_EQ(
        w.rfind("warning: the stock code " + std::string(c.code) +
                    (c.where == MarketWritten::kInFront ? " starts" : " ends") + " with its market",
                0),
        0u)
        << w;
    EXPECT_NE(w.find("; write " + std::string(c.plain) + " instead"), std::string::npos) << w;
  }
}

// A script's codes: one warning for each way of writing the market, naming
// the first few codes and the codes to write for them, and counting the rest.
TEST(MarketCodes, OneWarningForEachWayNamingTheCodesToWrite) {
  const std::vector<std::string> warnings =
      MarketCodeWarnings({"600000", "SH600000", "000001.SZ", "sz000002", "SH.600004", "sh600005",
                          "000001", "600000.SH"});
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("warning: the stock codes SH600000, sz000002, SH.600004 and 1 more "
                              "start with their market: the host passes codes without it "
                              "(600000)",
                              0),
            0u)
      << warnings[0];
  EXPECT_NE(warnings[0].find("write 600000, 000002, 600004 and 1 more instead"), std::string::npos)
      << warnings[0];
  EXPECT_EQ(warnings[1].rfind("warning: the stock codes 000001.SZ, 600000.SH end with their "
                              "market: the host passes codes without it (000001)",
                              0),
            0u)
      << warnings[1];
  EXPECT_NE(warnings[1].find("write 000001, 600000 instead"), std::string::npos) << warnings[1];

  EXPECT_TRUE(MarketCodeWarnings({"600000", "000001", "300750"}).empty());
  EXPECT_TRUE(MarketCodeWarnings({}).empty());
}

}  // namespace
}  // namespace kfxtool

// Stock codes: the market code and the check every code passes.
#include "host/codes.h"
#include "host/frame.h"
#include "test_env.h"

namespace kfx {
namespace {

TEST(ToMarketCode, Examples) {
  struct Case {
    const char* code;
    const char* market;
  } cases[] = {
      {"600000", "SH600000"},
      {"900901", "SH900901"},
      {"500058", "SH500058"},
      {"000001", "SZ000001"},
      {"009001", "SH009001"},
      {"110001", "SH110001"},
      {"204001", "SH204001"},
      {"300750", "SZ300750"},
      {"399001", "SZ399001"},
      {"880001", "SZ880001"},
      {"126012", "SH126012"},
      {"126100", "SZ126100"},
      {"126", "SZ126"},
      {"1260", "SH1260"},
      {"400001", "S0400001"},
      {"4", "S04"},
      {"4XYZ", "S04XYZ"},
      {"12", "SH12"},
      {"83", "SZ83"},
      {"3", "SH3"},
      {"HK0001", "SH"},
      {"sh600000", "SH"},
      {"", "SH"},
      {"700001", "SH700001"},
      {"0,0x", "SH0,0x"},  // "0,0" is a run of the prefix list text
  };
  for (const Case& c : cases) EXPECT_EQ(ToMarketCode(c.code), c.market) << c.code;
}

TEST(ToMarketCode, DoubleByteCharacterCountsAsOne) {
  // "1" + one GBK character + "0": three characters, not in the list.
  EXPECT_EQ(ToMarketCode("1\xB0\xA1"
                         "0"),
            "SZ1\xB0\xA1"
            "0");
  // The first three characters are "12" + a GBK character: P is not a run of the list.
  EXPECT_EQ(ToMarketCode("12\xB0\xA1"), "SZ12\xB0\xA1");
}

TEST(Trim, RemovesBytesUpTo32AtBothEnds) {
  EXPECT_EQ(Trim("  600000\t\r\n"), "600000");
  EXPECT_EQ(Trim("\x01 6 0 \x1f"), "6 0");
  EXPECT_EQ(Trim("   "), "");
}

float CodeAnswer(const char* code, bool null = false) {
  TFormulaCall call = {};
  call.StockCode = null ? nullptr : code;
  try {
    return CallStockCode(call).empty() ? 0.0f : 1.0f;
  } catch (const CallError&) {
    return -1.0f;
  }
}

TEST(CallStockCode, RejectsCodesThatCouldLeaveAFolder) {
  for (const char* bad : {"..\\600000", "a/b", "C:x", "6*", "6?", "6\"", "6<", "6>", "6|",
                          "60\x01"
                          "0",
                          "12345678901234567890123456789012"})
    EXPECT_EQ(CodeAnswer(bad), -1.0f) << bad;
  for (const char* good : {"600000", " 600000 ", "6 0", "1234567890123456789012345678901", ".."})
    EXPECT_EQ(CodeAnswer(good), 1.0f) << good;
  EXPECT_EQ(CodeAnswer("   "), 0.0f);
  EXPECT_EQ(CodeAnswer("", true), 0.0f);
}

}  // namespace
}  // namespace kfx

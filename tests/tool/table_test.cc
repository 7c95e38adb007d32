// Text output: alignment by display width, CSV quoting, sparklines, GBK names.
#include "kfx/text/table.h"

#include <gtest/gtest.h>

#include "kfx/text/console.h"

namespace kfxtool {
namespace {

TEST(Table, AlignsByDisplayWidth) {
  Table t({{"name", Table::kLeft}, {"n", Table::kRight}, {"note", Table::kLeft}});
  t.AddRow({"自选股.BLK", "3", "x"});
  t.AddRow({"a", "12", ""});
  EXPECT_EQ(t.Render(""),
            "name         n  note\n"
            "----------  --  ----\n"
            "自选股.BLK   3  x\n"
            "a           12\n");
}

TEST(Table, CsvQuotesOnlyWhereNeeded) {
  Table t({{"a", Table::kLeft}, {"b,c", Table::kLeft}});
  t.AddRow({"x\"y", "1"});
  EXPECT_EQ(t.RenderCsv(), "a,\"b,c\"\n\"x\"\"y\",1\n");
}

TEST(Sparkline, SpansLowToHighOverTheLastValues) {
  EXPECT_EQ(Sparkline({1, 2, 3, 4, 5, 6, 7, 8}), "▁▂▃▄▅▆▇█");
  EXPECT_EQ(Sparkline({5, 5}), "▄▄");
  EXPECT_EQ(Sparkline({100, 1, 2}, 2), "▁█");
  EXPECT_EQ(Sparkline({}), "");
}

TEST(Numbers, ShortestTextThatReadsBack) {
  EXPECT_EQ(FloatText(12.5f), "12.5");
  EXPECT_EQ(FloatText(0.1f), "0.1");
  EXPECT_EQ(FloatText(-1.0f), "-1");
  EXPECT_EQ(DoubleText(6.2), "6.2");
  EXPECT_EQ(FloatText(58.58f), "58.58");  // not 58.5800018
  EXPECT_EQ(FloatText(16777216.0f), "16777216");
  // A float widened to double, as the pool keeps a formula's number.
  EXPECT_EQ(DoubleText(static_cast<double>(27.14f)), "27.139999389648438");
}

// The help shows the guide's Chinese paragraphs within the console's width:
// broken between Chinese characters, never before closing punctuation or
// after opening punctuation, and English still broken at its blanks.
TEST(Wrap, ChineseBreaksBetweenCharactersWithinTheWidth) {
  EXPECT_EQ(Wrap("the quick brown fox", 10), (std::vector<std::string>{"the quick", "brown fox"}));
  EXPECT_EQ(Wrap("averyveryverylongword x", 8),
            (std::vector<std::string>{"averyveryverylongword", "x"}));
  // A name in a sentence of other words stays whole.
  EXPECT_EQ(Wrap("files in USERDATA: 自选股.BLK for block 0", 22),
            (std::vector<std::string>{"files in USERDATA:", "自选股.BLK for block 0"}));
  const std::string text =
      "股票池最多容纳 5001 只股票（KSTK），每只股票记下代码、入池的 K 线、入池日期、"
      "最后更新日期，以及公式给出的两个数。";
  for (size_t width : {10, 17, 24, 40}) {
    const std::vector<std::string> lines = Wrap(text, width);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(DisplayWidth(line), width) << line;
      for (const char* closing : {"，", "。", "）", "、"})
        EXPECT_NE(line.rfind(closing, 0), 0u) << "starts with " << closing << ": " << line;
      EXPECT_FALSE(line.size() >= 3 && line.compare(line.size() - 3, 3, "（") == 0) << line;
      // A break between Chinese characters loses nothing; one at a blank, the blank.
      const bool blank = !joined.empty() && text.compare(joined.size(), 1, " ") == 0;
      joined += (blank ? " " : "") + line;
    }
    EXPECT_EQ(joined, text) << "width " << width;
  }
}

TEST(Gbk, NamesShowAsUtf8) {
  EXPECT_EQ(GbkToUtf8("\xD7\xD4\xD1\xA1\xB9\xC9.BLK"), "自选股.BLK");
  EXPECT_EQ(GbkToUtf8("\xCE\xD2\xB5\xC4\xD7\xD4\xD1\xA1"
                      "3.BLK"),
            "我的自选3.BLK");
  EXPECT_EQ(GbkToUtf8("ab\xFF"), "ab\\xFF");
  EXPECT_EQ(GbkToUtf8("plain"), "plain");
  // Control bytes, alone or next to GBK, never reach the terminal as they are.
  EXPECT_EQ(GbkToUtf8("a\x1b[2J\x7f\tb\r\n"), "a\\x1B[2J\\x7F\\x09b\\x0D\\x0A");
  EXPECT_EQ(GbkToUtf8("\xD7\xD4\x1b"), "自\\x1B");
}

}  // namespace
}  // namespace kfxtool

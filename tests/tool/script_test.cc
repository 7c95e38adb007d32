// The script format of `kfx run`: what parses into what, and errors that
// name the line.
#include "kfx/script/script.h"

#include <gtest/gtest.h>

#include <map>

#include "kfx/script/bars.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {
namespace {

// Feeds script text to ParseScript and checks either the Script that comes back or the start of
// the error message. Files a script refers to are served from this map, so nothing is read from
// disk. The tests share the map and none clears it: an entry stays until a later test overwrites
// it, so each test stores the files it reads before it parses. Parsed formulas are evaluated
// against a BarContext filled in by hand.
std::map<std::string, std::string> files;

// "t.kfs" is the script name that errors start with. The reader's own error carries no position;
// the parser puts the script's line in front of it, as the missing.txt case expects.
Script Parse(const std::string& text) {
  return ParseScript(text, "t.kfs", [](const std::string& path) {
    auto it = files.find(path);
    if (it == files.end()) throw ToolError("cannot read " + path);
    return it->second;
  });
}

// A script that parses by mistake yields "(no error)", which matches no expected text, so the case
// fails with a readable message. Exceptions other than ToolError pass through and fail the test.
std::string ErrorOf(const std::string& text) {
  try {
    Parse(text);
  } catch (const ToolError& e) {
    return e.what();
  }
  return "(no error)";
}

// Accepted years run from 1902 to 2037, with "-" or "/" between the parts and one-digit months and
// days allowed. 2000 is a leap year because 400 divides it, while 2023 is not. "20240230" fails
// for its day, not for its form: eight digits alone are a date elsewhere in these tests.
TEST(Date, OnlyDaysTheCalendarHas) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"2000/2/29", true},   {"20240230", false},
      {"2024-04-31", false}, {"2024-12-31", true},  {"2024-00-10", false}, {"2024-01-00", false},
      {"2024-13-01", false}, {"1902-01-01", true},  {"1901-12-31", false}, {"2037-12-31", true},
      {"2038-01-01", false}, {"2024-1-2", true},    {"2024-01", false},    {"2024-0x-01", false},
  };
  for (const Case& c : cases) {
    Date d;
    EXPECT_EQ(ParseDate(c.text, &d), c.ok) << c.text;
  }
  Date d;
  ASSERT_TRUE(ParseDate("2000/2/29", &d));
  EXPECT_EQ(DateText(d), "2000-02-29");
}

TEST(Script, ParsesUniverseBarsAndCalls) {
  const Script s = Parse(
      "# a comment\n"
      "stocks 600000 000001   # two stocks\n"
      "bar 2024-03-05 11\n"
      "bar 2024-03-04 10\n"
      "time 14:30:00\n"
      "a = KRDM(1, 10)\n"
      "kstk(1, 2, CLOSE, CHANGE) if a > 5 and BAR >= 2\n"
      "b = KMEM2(1, 1, (CLOSE - PREV) * 2 + a / 2) if a == 1 or a != 2\n");
  ASSERT_EQ(s.stocks.size(), 2u);
  EXPECT_EQ(s.stocks[1].code, "000001");
  ASSERT_EQ(s.stocks[0].bars.size(), 2u);
  EXPECT_EQ(s.stocks[0].bars[0].date.Key(), 20240304);  // sorted by date
  EXPECT_EQ(s.seconds_of_day, 14 * 3600 + 30 * 60);
  ASSERT_EQ(s.statements.size(), 3u);
  // Export names are matched without regard to case and stored in capitals.
  EXPECT_EQ(s.statements[1].export_name, "KSTK");
  EXPECT_EQ(s.statements[1].name, "");
  EXPECT_EQ(s.statements[1].line, 7);
  EXPECT_EQ(s.statements[2].name, "b");

  // One answer per statement, in script order: the name a belongs to statement 0, so formulas read
  // it from answers[0].
  std::vector<double> answers = {4, 0, 0};
  BarContext bar;
  bar.close = 11;
  bar.prev = 10;
  bar.change = 10;
  bar.bar = 2;
  bar.answers = &answers;
  EXPECT_FALSE(s.statements[1].condition->Eval(bar));  // a = 4 is not > 5
  // The context holds a pointer to the vector, so this write reaches the next Eval: 6 > 5 and bar
  // 2 >= 2 now both hold.
  answers[0] = 6;
  EXPECT_TRUE(s.statements[1].condition->Eval(bar));
  EXPECT_DOUBLE_EQ(s.statements[2].args[2]->Eval(bar), (11 - 10) * 2 + 6 / 2.0);
  EXPECT_DOUBLE_EQ(s.statements[1].args[3]->Eval(bar), 10);
}

TEST(Script, BarsComeFromACsvInItsUniverseOrder) {
  // Columns are found by their header names in any order and case, and the Open column is passed
  // over. The later day of 600000 comes first in the file.
  files["bars.csv"] =
      "Date,Open,Code,Close\r\n"
      "2024-03-05,1,600000,10.5\r\n"
      "2024-03-04,1,600000,10\r\n"
      "2024/3/4,1,000001,8\r\n";
  files["u.txt"] = "000001\n600000 # both\n";
  // With no stocks directive the universe is taken from the CSV, in the order codes first appear.
  const Script all = Parse("bars-file bars.csv\nKRDM(1, 2)\n");
  ASSERT_EQ(all.stocks.size(), 2u);
  EXPECT_EQ(all.stocks[0].code, "600000");
  EXPECT_FLOAT_EQ(all.stocks[0].bars[1].close, 10.5f);
  // Here the list file sets the order, so 000001 leads although the CSV starts with 600000.
  const Script some = Parse("stocks-file u.txt\nbars-file bars.csv\nKRDM(1, 2)\n");
  EXPECT_EQ(some.stocks[0].code, "000001");
}

TEST(Script, ErrorsNameTheLine) {
  files["bars.csv"] = "code,date,close\n600000,2024-03-04,10\n600000,2024-03-04,11\n";
  files["bad.csv"] = "code,date,close\n600000,2024-02-30,10\n";
  files["nohead.csv"] = "600000,2024-03-04,10\n";
  files["few.csv"] = "code,date,close\n600000,2024-03-04\n";
  files["nocode.csv"] = "code,date,close\n,2024-03-04,10\n";
  files["empty.csv"] = "# nothing but a comment\n";
  const std::string head = "stocks 600000\nbar 2024-03-04 10\n";
  // A fault inside a CSV names the CSV and its line, while faults of the script as a whole, such
  // as "no bars", carry no line. An unclosed { is reported where it opens, and a comment over two
  // lines still advances the count. The repeated bar of 600000 is an error even when the universe
  // holds only 600001.
  const struct {
    std::string text, error;
  } cases[] = {
      {head + "x = KFOO(1, 2)\n", "t.kfs:3: unknown export KFOO"},
      {head + "KRDM(1, 2\n", "t.kfs:3: expected \")\" after the arguments of KRDM"},
      {head + "KRDM(1, 2, 3, 4, 5)\n", "t.kfs:3: KRDM takes at most 4 arguments"},
      {head + "KRDM(1, y)\n", "t.kfs:3: unknown name y"},
      {head + "a = KRDM(1, 2)\na = KRDM(1, 2)\n", "t.kfs:4: the name a is used twice"},
      {head + "close = KRDM(1, 2)\n", "t.kfs:3: \"close\" is a reserved name"},
      {head + "KRDM(1, 2) if CLOSE = 3\n", "t.kfs:3: use == to compare"},
      {head + "KRDM(1, 2) if\n", "t.kfs:3: expected a value, found the end of the line"},
      {head + "KRDM(1, 2) junk\n", "t.kfs:3: unexpected \"junk\""},
      {head + "KRDM(1, 2 $)\n", "t.kfs:3: unexpected character '$'"},
      {head + "frobnicate 3\n", "t.kfs:3: \"frobnicate\" is no directive"},
      {"stocks 600000\nbar 2024-13-01 10\n", "t.kfs:2: \"2024-13-01\" is no date"},
      {"stocks 600000\nbar 2024-03-04 ten\n", "t.kfs:2: \"ten\" is no price"},
      {"stocks 600000\nbar 2024-03-04 1\nbar 2024-03-04 2\n",
       "t.kfs:3: a second bar on 2024-03-04 (line 2 has the first)"},
      {"stocks 600000 600000\nbar 2024-03-04 1\n",
       "t.kfs:1: stock 600000 is in the universe twice"},
      {"stocks 600001\nbars-file bars.csv\nKRDM(1,2)\n", "bars.csv:3: a second bar of 600000"},
      {"bars-file bad.csv\n", "bad.csv:2: \"2024-02-30\" is no date"},
      {"bars-file nohead.csv\n", "nohead.csv:1: the header must name the columns code, date"},
      {"stocks-file missing.txt\n", "t.kfs:1: cannot read missing.txt"},
      {"time 25:00:00\n", "t.kfs:1: \"25:00:00\" is no time"},
      {"stocks 600000\nKRDM(1, 2)\n", "t.kfs: no bars"},
      // Formula habits: what is not taken, and where.
      {head + "x := KRDM(1)\n", "t.kfs:3: KRDM takes at least 2 arguments, KRDM(lower, upper)"},
      {head + "x = KRDM(1, 2) if C <> 1\n", "t.kfs:3: use != for not equal"},
      {head + "{ two\nlines }\nx = KRDM(1, 2); }\n", "t.kfs:5: a } without a { before it"},
      {head + "x = KRDM(1, 2) { never closed\n\n", "t.kfs:3: a { comment is not closed"},
      {"stocks-file \"my list.txt\n", "t.kfs:1: a quote \" is not closed on its line"},
      {"bars-file my bars.csv\n", "t.kfs:1: use: bars-file PATH (put a path with blanks in quotes"},
      {head, "t.kfs: no calls"},
      // Lines of other blanks than spaces and tabs are blank.
      {"stocks 600000\n\f\n\v\r\nbar 2024-03-04 10\n", "t.kfs: no calls"},
      {head + "\"\"\n", "t.kfs:3: \"\" is no directive"},
      {"bars-file few.csv\n", "few.csv:2: 2 fields, the header has 3"},
      {"bars-file nocode.csv\n", "nocode.csv:2: \"\" is no stock code"},
      {"bars-file empty.csv\n", "empty.csv:1: no header line (code,date,close)"},
  };
  // rfind with position 0 tests for a prefix, so an expected text may stop before the message
  // ends.
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf(c.text).rfind(c.error, 0), 0u) << c.text << "\n-> " << ErrorOf(c.text);
}

// How a Chinese formula author writes: names in Chinese, full-width
// punctuation from the input method, names given plain values, and CSVs
// with Chinese column names, in UTF-8 or in GBK (Notepad's and Excel's
// "ANSI" on a Chinese Windows).
TEST(Script, TakesAChineseAuthorsFormula) {
  const std::string head = "stocks 600000\nbar 2024-03-04 10\n";
  // Full-width signs read like their ASCII forms, := assigns like =, and a closing semicolon is
  // accepted.
  const Script s = Parse(head +
                         "入池 := KSTK(1, 2, C, CHANGE) if CHANGE >= 5;\n"
                         "两倍 ：＝ 入池 * 2；\n"
                         "Z := (C - PREV) / 2 if BAR > 1\n");
  ASSERT_EQ(s.statements.size(), 3u);
  EXPECT_EQ(s.statements[0].name, "入池");
  EXPECT_EQ(s.statements[0].export_name, "KSTK");
  EXPECT_EQ(s.statements[1].name, "两倍");
  // An empty export_name marks a statement that computes a plain value; its formula is then in
  // value.
  EXPECT_EQ(s.statements[1].export_name, "");
  ASSERT_NE(s.statements[1].value, nullptr);
  // The first name's answer is 3, so the second statement gives 3 * 2 = 6. The third gives (11 -
  // 10) / 2 = 0.5.
  std::vector<double> answers = {3, 0, 0};
  BarContext bar;
  bar.close = 11;
  bar.prev = 10;
  bar.bar = 2;
  bar.answers = &answers;
  EXPECT_DOUBLE_EQ(s.statements[1].value->Eval(bar), 6);
  EXPECT_DOUBLE_EQ(s.statements[2].value->Eval(bar), 0.5);
  EXPECT_TRUE(s.statements[2].condition->Eval(bar));

  // In GBK the second byte of a character may be "}" (B0 7D): it is part of
  // the name, not the end of a comment.
  const Script gbk = Parse(head +
                           "\xC8\xEB\xB3\xD8 := KRDM(1, 2) { \xB0\x7D }\n"
                           "\xB0\x7D := \xC8\xEB\xB3\xD8 + 1\n");
  // Two statements show that neither 7D byte was taken for a closing brace.
  ASSERT_EQ(gbk.statements.size(), 2u);
  EXPECT_EQ(gbk.statements[0].name, "入池");  // shown as text
  ASSERT_NE(gbk.statements[1].value, nullptr);
}

TEST(Script, MistakesInValuesAreNamed) {
  const std::string head = "stocks 600000\nbar 2024-03-04 10\n";
  // An export call must stand alone, not inside a larger formula. A near miss like KSTOCK gets a
  // suggestion, FROB only the list. Plain values alone do not make a script: it still needs a
  // call.
  const struct {
    std::string text, error;
  } cases[] = {
      {head + "x = KRDM(1, 2)\nZ := Y * 2\n", "t.kfs:4: unknown name Y (CLOSE, PREV"},
      {head + "Z := KMEM2(2, 1) + 1\n", "t.kfs:3: KMEM2 is called on a line of its own"},
      {head + "Z := KSTOCK(1, 2)\n",
       "t.kfs:3: unknown export KSTOCK: did you mean KSTK? (one of KRDM, KSTK"},
      {head + "Z := FROB(1, 2)\n", "t.kfs:3: unknown export FROB (one of KRDM, KSTK"},
      {head + "甲 := KRDM(1, 2)。\n", "t.kfs:3: unexpected character '。'"},
      {head + "Z := C * 2\n", "t.kfs: no calls"},
      {head + "甲 := KRDM(1, 2)\n甲 := 1\n", "t.kfs:4: the name 甲 is used twice"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf(c.text).rfind(c.error, 0), 0u) << c.text << "\n-> " << ErrorOf(c.text);
}

TEST(Script, ChineseColumnNames) {
  const std::string utf8 =
      "代码,日期,开盘,最高,最低,收盘,成交量\n600000,2024-03-04,1,2,0.5,10.5,900\n";
  const std::string gbk =
      "\xB4\xFA\xC2\xEB,\xC8\xD5\xC6\xDA,\xBF\xAA\xC5\xCC,\xCA\xD5\xC5\xCC\r\n"
      "600000,2024-03-04,1,10.5\r\n";
  // The third text adds a byte order mark, longer column names and a date without separators. It
  // is wrapped in std::string because the list's elements must all have one type.
  for (const std::string& csv :
       {utf8, gbk, std::string("\xEF\xBB\xBF股票代码,交易日期,收盘价\n600000,20240304,10.5\n")}) {
    files["zh.csv"] = csv;
    const Script s = Parse("bars-file zh.csv\nKRDM(1, 2)\n");
    ASSERT_EQ(s.stocks.size(), 1u) << csv;
    EXPECT_EQ(s.stocks[0].code, "600000");
    // The opening price in the first two texts is 1, so 10.5 shows that the closing column was
    // picked.
    EXPECT_FLOAT_EQ(s.stocks[0].bars[0].close, 10.5f) << csv;
  }
}

TEST(Script, StockWithoutBarsInTheCsvIsNamed) {
  files["bars.csv"] = "code,date,close\n600000,2024-03-04,10\n";
  EXPECT_EQ(ErrorOf("stocks 600000\nstocks 000001\nbars-file bars.csv\nKRDM(1,2)\n"),
            "t.kfs:2: stock 000001 has no bars in bars.csv");
}

}  // namespace
}  // namespace kfxtool

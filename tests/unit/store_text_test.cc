// The store file format, the saver's counter rule and the number text of the
// value stores.
#include <cmath>
#include <limits>

#include "host/value_text.h"
#include "store/memstore.h"
#include "store/store_text.h"
#include "test_env.h"
#include "testing/hooks.h"
#include "testing/test_locale.h"

namespace kfx {
namespace {

using Lines = std::vector<std::string>;

// CR, LF and CR LF each end a line, and a break at the very end opens no further one. A NUL ends
// the whole text: "ab\0cd" gives "ab", and the lines after it are dropped. Those rows go through
// Bytes, as a plain literal would stop at the NUL.
TEST(SplitStoreText, LineBreaksAndTheEndOfText) {
  struct Case {
    std::string data;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {Bytes("l1\r\nl2\r\nab\0cd\r\nl4\r\n"), {"l1", "l2", "ab"}},
      {Bytes("l1\r\nl2\r\n\0cd\r\n"), {"l1", "l2"}},
      {Bytes("\0a"), {}},
      {" x = 1 \t\r\n", {" x = 1 \t"}},  // lines are taken as they are
  };
  // PrintToString shows the breaks and NULs as escapes, so a failing row can be told from its
  // neighbours.
  for (const Case& c : cases)
    EXPECT_EQ(SplitStoreText(c.data), c.lines) << testing::PrintToString(c.data);
}

TEST(JoinStoreText, EveryLineEndsWithCrLf) {
  // No lines and one empty line must stay distinct on disk: "" splits back into {} and "\r\n" into
  // {""}.
  EXPECT_EQ(JoinStoreText({}), "");
  EXPECT_EQ(JoinStoreText({""}), "\r\n");
  EXPECT_EQ(JoinStoreText({"a", "", "b"}), "a\r\n\r\nb\r\n");
  // A line holding a break comes back from the file as several lines.
  EXPECT_EQ(SplitStoreText(JoinStoreText({"a\nb"})), (Lines{"a", "b"}));
}

class ValueTextTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    locale_.SetDecimalSeparator(GetParam());
    SetEnv(&env_);
    SetLocale(&locale_);
  }
  void TearDown() override {
    SetEnv(nullptr);
    SetLocale(nullptr);
  }
  // The text with '.' standing for the locale's separator.
  std::string Local(std::string text) const {
    for (char& c : text)
      if (c == '.') c = GetParam();
    return text;
  }
  FaultEnv env_{DefaultEnv()};
  TestLocale locale_{DefaultLocale()};
};

TEST_P(ValueTextTest, FixedTextIsPrintfsThreeDecimals) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{1.5f, "1.500"},
               {-2.0f, "-2.000"},
               {0.1f, "0.100"},
               {123456789.0f, "123456792.000"},
               {1.0004f, "1.000"},
               {0.0625f, "0.062"},  // an exact tie rounds to even, as printf does
               {0.1875f, "0.188"},
               {-0.0001f, "-0.000"},
               {-0.0f, "-0.000"},
               {0.0f, "0.000"},
               {-999999.5f, "-999999.500"},
               {3.4028235e38f, "340282346638528859811704183484516925440.000"}};
  // 123456789 has no exact float and prints as its nearest neighbour. A negative value that rounds
  // to zero keeps its sign. The largest float needs 39 digits before the separator, so the text
  // can reach 44 characters with a minus sign.
  for (const Case& c : cases) EXPECT_EQ(FixedText(c.value), Local(c.text)) << c.value;
}

// The text must be a number from first to last character. Even one leading blank is refused, so
// callers trim first, as the model's read does. A value too large for a double is refused too,
// rather than becoming infinity.
TEST_P(ValueTextTest, ReadDecimalTakesOnlyNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5}, {"-2.000", true, -2}, {"+2", true, 2},       {"7", true, 7},
      {".5", true, 0.5},  {"5.", true, 5},      {"1.5e3", true, 1500}, {"1.5E-1", true, 0.15},
      {"0", true, 0},     {"", false, 0},       {".", false, 0},       {"-", false, 0},
      {"abc", false, 0},  {"1.2.3", false, 0},  {"1e", false, 0},      {"1e+", false, 0},
      {"e5", false, 0},   {"inf", false, 0},    {"nan", false, 0},     {"0x10", false, 0},
      {"--1", false, 0},  {"1 000", false, 0},  {" 1", false, 0},      {"1e400", false, 0},
      {"12abc", false, 0}};
  for (const Case& c : cases) {
    // No row expects -7, so a call that reports success without storing a value is caught.
    double v = -7;
    EXPECT_EQ(ReadDecimal(Local(c.text), &v), c.ok) << c.text;
    if (c.ok) {
      // Compared exactly: the reader has to give the same double as the compiler does for the
      // literal, as with 1.5E-1 and 0.15.
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The other separator is not a decimal point.
  const std::string other = GetParam() == '.' ? "1,5" : "1.5";
  double v;
  // The text must be refused outright, not read as 1 up to the foreign separator.
  EXPECT_FALSE(ReadDecimal(other, &v));
}

INSTANTIATE_TEST_SUITE_P(Separators, ValueTextTest, ::testing::Values('.', ','),
                         [](const testing::TestParamInfo<char>& i) {
                           return std::string(i.param == '.' ? "Point" : "Comma");
                         });

}  // namespace
}  // namespace kfx

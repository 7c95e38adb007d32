// Values as the memory stores write and read them, and the number markers
// and key occurrences their lines are found by.
#include <cfloat>

#include "platform/fault_env.h"
#include "store/key_text.h"
#include "store/value_text.h"
#include "test_env.h"

namespace kfx {
namespace {

// ValueText and ParseValue take the decimal separator from the installed environment, so each test
// runs with its own FaultEnv. TearDown withdraws the pointer before env_ is destroyed with the
// fixture.
class ValueTextTest : public ::testing::Test {
 protected:
  void SetUp() override { SetEnv(&env_); }
  void TearDown() override { SetEnv(nullptr); }
  FaultEnv env_{DefaultEnv()};
};

// The table pins down the rounding: 0.0625 is an exact tie and goes to the even digit, 0.062, and
// -0.0001 keeps its sign. 123456789 has no exact float, so the nearest one, 123456792, is written.
TEST_F(ValueTextTest, WritesThreeDecimalsWithTheLocaleSeparator) {
  struct {
    float value;
    const char* point;
  } cases[] = {
      {1.5f, "1.500"},
      {-2, "-2.000"},
      {0.1f, "0.100"},
      {1.0004f, "1.000"},
      {0.0625f, "0.062"},
      {-0.0001f, "-0.000"},
      {123456789.0f, "123456792.000"},
      {-999999, "-999999.000"},
      {FLT_MAX, "340282346638528859811704183484516925440.000"},
  };
  for (const auto& c : cases) {
    env_.SetDecimalSeparator('.');
    EXPECT_EQ(ValueText(c.value), c.point);
    env_.SetDecimalSeparator(',');
    std::string comma = c.point;
    // With three decimals the separator is the fourth character from the end: index 1 in "1.500".
    comma[comma.size() - 4] = ',';
    EXPECT_EQ(ValueText(c.value), comma);
  }
}

// The whole text must be a number, so the wrong separator fails the read instead of ending it
// early at 1. Blanks, hex, digit grouping and values too large for a float, such as 1e39, fail as
// well.
TEST_F(ValueTextTest, ReadsNumbersWithTheLocaleSeparatorOnly) {
  struct {
    char separator;
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {'.', "1.500", true, 1.5f},  {'.', "-2", true, -2},    {'.', "+3", true, 3},
      {'.', ".5", true, 0.5f},     {'.', "7.", true, 7},     {'.', "-3.25e2", true, -325},
      {'.', "25E-2", true, 0.25f}, {'.', "1e+1", true, 10},  {',', "1,500", true, 1.5f},
      {',', "-,5", true, -0.5f},   {'.', "1,500", false, 0}, {',', "1.500", false, 0},
      {'.', "", false, 0},         {'.', "abc", false, 0},   {'.', "1.5.0", false, 0},
      {'.', "-", false, 0},        {'.', ".", false, 0},     {'.', "1e", false, 0},
      {'.', "e5", false, 0},       {'.', " 1", false, 0},    {'.', "1 ", false, 0},
      {'.', "1e39", false, 0},     {'.', "inf", false, 0},   {'.', "nan", false, 0},
      {'.', "0x10", false, 0},     {'.', "1'000", false, 0},
  };
  for (const auto& c : cases) {
    env_.SetDecimalSeparator(c.separator);
    // No row expects -1, so a ParseValue that reports success without storing a value is caught.
    float v = -1;
    EXPECT_EQ(ParseValue(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// A marker is a number between two letters A. Each number has a single accepted spelling, so 05
// and -0 are refused, and a value one past either 32-bit limit fails instead of wrapping.
TEST(KeyText, MarkersAreCanonicalThirtyTwoBitNumbers) {
  struct {
    const char* text;
    bool ok;
    int32_t n;
  } cases[] = {
      {"A5A", true, 5},
      {"A0A", true, 0},
      {"A-2A", true, -2},
      {"A05A", false, 0},
      {"A-0A", false, 0},
      {"AA", false, 0},
      {"A-A", false, 0},
      {"A5", false, 0},
      {"A2147483647A", true, 2147483647},
      {"A2147483648A", false, 0},
      {"A-2147483648A", true, INT32_MIN},
      {"A-2147483649A", false, 0},
      {"A12345678901A", false, 0},
  };
  for (const auto& c : cases) {
    int32_t n = 0;
    size_t end = 0;
    EXPECT_EQ(MarkerAt(c.text, 0, &n, &end), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.text;
      // The end is the position just past the closing A, 3 for "A5A".
      EXPECT_EQ(end, std::string(c.text).size()) << c.text;
      // Writing the number again must give the same text, which holds because only the canonical
      // spelling is accepted.
      EXPECT_EQ(NumberMarker(n), c.text);
    }
  }
}

// What stands before the key does not matter, as "xA5ASH600000 y" shows. In "A5ASH12x A5ASH12-"
// the first occurrence is followed by a letter, so the search has to go on to the second.
TEST(KeyText, AKeyCountsOnlyWhereNoLetterOrDigitFollows) {
  struct {
    const char* line;
    const char* key;
    bool holds;
  } cases[] = {
      {"A5ASH600000", "A5ASH600000", true},    {"A5ASH600000=1.000", "A5ASH600000", true},
      {"xA5ASH600000 y", "A5ASH600000", true}, {"A5ASH6000001", "A5ASH600000", false},
      {"A5ASH600000x", "A5ASH600000", false},  {"A5ASH600000\xB0\xA1", "A5ASH600000", true},
      {"A5ASH600000", "A5ASH", false},         {"A5ASH=1", "A5ASH", true},
      {"A5ASH12x A5ASH12-", "A5ASH12", true},  {"A15ASH600000", "A5ASH600000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsKey(c.line, c.key), c.holds) << c.line;
}

// A head is the marker, the market letters and the digits after them, cut at the first other
// character such as a blank or "=". A letter right after SH leaves no head at all. With SZ, 31
// digits still make a head and 32 make none.
TEST(KeyText, HeadsAreWhereKeysCanBegin) {
  struct {
    const char* key;
    const char* head;
  } cases[] = {
      {"A5ASH600000", "A5ASH600000"},
      {"A5ASH", "A5ASH"},
      {"A-2ASZ000001", "A-2ASZ000001"},
      {"A5AS0400001", "A5AS0400001"},
      {"A5ASH6000 00", "A5ASH6000"},
      {"A5ASH600000=1", "A5ASH600000"},
      {"A5ASZ1234567890123456789012345678901", "A5ASZ1234567890123456789012345678901"},
      {"A5ASZ12345678901234567890123456789012", ""},  // longer than any market code
      {"A5ASHX", ""},
      {"A5ASX1", ""},
      {"A05ASH1", ""},
      {"A5A", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyHead(c.key), c.head) << c.key;
}

}  // namespace
}  // namespace kfx

// Number markers, key occurrences and key heads, by which the keyed stores'
// lines are found.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "store/key_text.h"

namespace kfx {
namespace {

// Three tables pin down the text rules the keyed stores search by. A number marker is a 32-bit
// number between two A's in its one canonical spelling, a key is a marker followed by a market
// code, and a key's head is the leading part that can stand as a key, or empty. MarkerAt and
// NumberMarker are checked on the same rows, as each must undo the other.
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
      // The end is the index just past the closing A, so "A-2A" gives 4.
      EXPECT_EQ(end, std::string(c.text).size()) << c.text;
      EXPECT_EQ(NumberMarker(n), c.text);
    }
  }
}

// A refused occurrence must not end the search: in "A5ASH12x A5ASH12-" the x rules out the first,
// and the second still counts.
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

// The head takes the digits after the market letters and stops at the first other character, so
// "A5ASH6000 00" gives "A5ASH6000". A letter straight after SH leaves no head.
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

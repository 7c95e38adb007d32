// KMEMBLK's operation table, row by row, on the indexed list and on the
// line-scan model alike.
#include <limits>
#include <ostream>

#include "host/codes.h"
#include "store/tag_list.h"
#include "store_model.h"
#include "test_env.h"
#include "testing/fault_env.h"

namespace kfx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Lines = std::vector<std::string>;

// One call on a freshly loaded list, with what must come of it. The rows below fill the fields by
// position, so a new field in the middle shifts the meaning of them all.
struct Case {
  const char* what;
  Lines before;
  int op;
  int n;
  // An argument the host leaves out arrives as 0. With n = 3 that makes an empty range, which a
  // list with lines in it meets.
  int m;
  float quorum;
  // Goes through ToMarketCode before the call, so rows give "600000" where the stored lines say
  // SH600000.
  const char* code;  // the call's stock code
  // Expected:
  bool fails;
  // This and the trigger are not looked at in a row that fails. The changed flag still is, as it
  // selects the lines expected afterwards, and so stays false there.
  float answer;
  bool changed;
  // False when the call ends early, as operation 6 does on an empty list.
  bool trigger;
  Lines after;  // the same as before when empty and unchanged
};

// The same tag stands second and last, so removing the first copy can be told from removing both.
// A15 is there because it ends in 5 and must not be taken for tag 5.
const Lines kTags = {"A5ASZ000001", "A5ASH600000", "A15ASH600000", "A5ASH600000"};
// Of the tags 3 to 5, SH600000 has just 3 and 5; tag 4 belongs to another stock. A quorum of 2 is
// therefore met, and 3 is not.
const Lines kRange = {"A3ASH600000", "A5ASH600000", "A4ASZ000001"};

// Shown by the test runner in place of the bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

const Case kCases[] = {
    // Operation 0.
    {"0 with N = 0 empties the list", kTags, 0, 0, 0, 0, "600000", false, 1, true, true, {}},
    {"0 with N = 0 on an empty list", {}, 0, 0, 0, 0, "600000", false, 1, true, true, {}},
    {"0 removes the first line holding the key",
     kTags,
     0,
     5,
     0,
     0,
     "600000",
     false,
     1,
     true,
     true,
     {"A5ASZ000001", "A15ASH600000", "A5ASH600000"}},
    {"0 leaves a differently cased line",
     {"a5ash600000"},
     0,
     5,
     0,
     0,
     "600000",
     false,
     0,
     true,
     true,
     {"a5ash600000"}},
    {"0 finds the key inside a line",
     {"x A5ASH600000=1"},
     0,
     5,
     0,
     0,
     "600000",
     false,
     1,
     true,
     true,
     {}},
    {"0 leaves a longer code's tag to its stock",
     {"A5ASH120000"},
     0,
     5,
     0,
     0,
     "12",
     false,
     0,
     true,
     true,
     {"A5ASH120000"}},
    {"0 with the bare SH code",
     {"A5ASH600000", "A5ASH"},
     0,
     5,
     0,
     0,
     "HK0001",
     false,
     1,
     true,
     true,
     {"A5ASH600000"}},
    // Operation 1.
    {"1 appends the key", {}, 1, 5, 0, 0, "600000", false, 1, true, true, {"A5ASH600000"}},
    {"1 finds the key in another case",
     {"a5ash600000"},
     1,
     5,
     0,
     0,
     "600000",
     false,
     0,
     true,
     true,
     {"a5ash600000"}},
    {"1 finds the key inside a line",
     {"xA5ASH600000=1"},
     1,
     5,
     0,
     0,
     "600000",
     false,
     0,
     true,
     true,
     {"xA5ASH600000=1"}},
    {"1 does not take a longer code for the key",
     {"A5ASH6000001"},
     1,
     5,
     0,
     0,
     "600000",
     false,
     1,
     true,
     true,
     {"A5ASH6000001", "A5ASH600000"}},
    {"1 with a negative number", {}, 1, -2, 0, 0, "600000", false, 1, true, true, {"A-2ASH600000"}},
    {"1 with a code in lower case",
     {"A5ASH6000A0"},
     1,
     5,
     0,
     0,
     "6000a0",
     false,
     0,
     true,
     true,
     {"A5ASH6000A0"}},
    // Operation 2.
    {"2 finds the key with blanks around it",
     {" A5ASH600000\t"},
     2,
     5,
     0,
     0,
     "600000",
     false,
     1,
     false,
     true,
     {}},
    {"2 compares letter case", {"a5ash600000"}, 2, 5, 0, 0, "600000", false, 0, false, true, {}},
    {"2 wants the whole line", {"A5ASH600000=1"}, 2, 5, 0, 0, "600000", false, 0, false, true, {}},
    {"2 on an empty list", {}, 2, 5, 0, 0, "600000", false, 0, false, true, {}},
    // Operation 3.
    {"3 counts the number's lines of every stock",
     {"A5ASH600000", "A5ASZ000001", "A15ASH600000", "A51ASH600000", "xA5Ay"},
     3,
     5,
     0,
     0,
     "600000",
     false,
     3,
     false,
     true,
     {}},
    {"3 counts a line once", {"A5ASH600000=A5A"}, 3, 5, 0, 0, "600000", false, 1, false, true, {}},
    // Operations 4 and 5.
    {"4 counts the lines", kTags, 4, 0, 0, 0, "600000", false, 4, false, true, {}},
    {"4 on an empty list", {}, 4, 0, 0, 0, "600000", false, 0, false, true, {}},
    {"5 empties the list", kTags, 5, 0, 0, 0, "600000", false, 1, true, true, {}},
    {"5 on an empty list", {}, 5, 0, 0, 0, "600000", false, 1, true, true, {}},
    // Operation 6.
    {"6 on an empty list", {}, 6, 3, 5, 0, "600000", false, 0, false, false, {}},
    {"6 on an empty list converts no quorum",
     {},
     6,
     3,
     5,
     kNaN,
     "600000",
     false,
     0,
     false,
     false,
     {}},
    {"6 with argument 3 absent", {"junk"}, 6, 3, 0, 0, "600000", false, 1, false, true, {}},
    {"6 needs every tag", kRange, 6, 3, 5, 0, "600000", false, 0, false, true, {}},
    {"6 with a quorum of 2", kRange, 6, 3, 5, 2, "600000", false, 1, false, true, {}},
    {"6 with a quorum of 3", kRange, 6, 3, 5, 3, "600000", false, 0, false, true, {}},
    {"6 with a quorum above the count", kRange, 6, 3, 5, 9, "600000", false, 0, false, true, {}},
    {"6 with every tag, quorum 9",
     {"A3ASH600000", "A4ASH600000", "A5ASH600000"},
     6,
     3,
     5,
     9,
     "600000",
     false,
     1,
     false,
     true,
     {}},
    {"6 takes the quorum's absolute value",
     kRange,
     6,
     3,
     5,
     -2,
     "600000",
     false,
     1,
     false,
     true,
     {}},
    {"6 counts a line present twice twice",
     {"A3ASH600000", "A3ASH600000"},
     6,
     3,
     4,
     0,
     "600000",
     false,
     1,
     false,
     true,
     {}},
    {"6 compares untrimmed",
     {" A3ASH600000", "A4ASH600000"},
     6,
     3,
     4,
     0,
     "600000",
     false,
     0,
     false,
     true,
     {}},
    {"6 fails on a NaN quorum", kRange, 6, 3, 5, kNaN, "600000", true, 0, false, false, {}},
    {"6 over a million numbers", kRange, 6, 1, 1000000, 0, "600000", false, 0, false, true, {}},
    {"6 over a million numbers, quorum 2",
     kRange,
     6,
     1,
     1000000,
     2,
     "600000",
     false,
     1,
     false,
     true,
     {}},
    {"6 over a million numbers, another stock",
     kRange,
     6,
     1,
     1000000,
     2,
     "000001",
     false,
     0,
     false,
     true,
     {}},
    {"6 over every 32-bit number",
     {"A-2147483648ASH600000", "A2147483647ASH600000"},
     6,
     std::numeric_limits<int32_t>::min(),
     std::numeric_limits<int32_t>::max(),
     2,
     "600000",
     false,
     1,
     false,
     true,
     {}},
    {"6 over every 32-bit number needs 2^32 tags",
     {"A-2147483648ASH600000"},
     6,
     std::numeric_limits<int32_t>::min(),
     std::numeric_limits<int32_t>::max(),
     0,
     "600000",
     false,
     0,
     false,
     true,
     {}},
    // Other operations.
    {"7", kTags, 7, 5, 0, 0, "600000", false, 0, false, true, {}},
    {"-1", kTags, -1, 5, 0, 0, "600000", false, 0, false, true, {}},
};

class TagListTable : public ::testing::TestWithParam<Case> {};

template <class List>
void Check(const Case& c, List& list, const char* which) {
  SCOPED_TRACE(std::string(which) + ": " + c.what);
  const std::string market = ToMarketCode(c.code);
  if (c.fails) {
    EXPECT_THROW(RunAsCall(list, c.op, c.n, c.m, c.quorum, market), CallError);
  } else {
    StoreAnswer a = RunAsCall(list, c.op, c.n, c.m, c.quorum, market);
    EXPECT_EQ(a.value, c.answer);
    EXPECT_EQ(a.changed, c.changed);
    EXPECT_EQ(a.trigger, c.trigger);
  }
  // A row whose memory stays as it was names its lines again, or none.
  const Lines& after = c.changed ? c.after : c.before;
  std::string text;
  for (const std::string& line : after) text += line + "\r\n";
  EXPECT_EQ(list.Text(), text);
}

TEST_P(TagListTable, Row) {
  const Case& c = GetParam();
  // The list and the model each get their own copy of the lines, so neither sees the other's
  // changes.
  TagList list(c.before);
  Check(c, list, "list");
  // Widened first, as the full 32-bit range would overflow an int. Rows with m below n give a
  // negative difference and so run on the model too, whatever their operation.
  if (static_cast<int64_t>(c.m) - c.n < 100) {  // the model tries every number of a range
    TagListModel model{c.before};
    Check(c, model, "model");
  }
}

INSTANTIATE_TEST_SUITE_P(Kmemblk, TagListTable, ::testing::ValuesIn(kCases));

// The range test on a long list, narrow and wide ranges, from the stock's own tags.
TEST(TagList, RangeOnALongList) {
  TagList list({});
  for (int stock = 0; stock < 200; ++stock) {
    std::string market = ToMarketCode(std::to_string(600000 + stock));
    for (int n = 1; n <= 20; ++n) list.Tag(n, market);
  }
  EXPECT_EQ(list.LineCount(), 4000u);
  EXPECT_EQ(RunAsCall(list, kHasRange, 1, 20, 0, "SH600007").value, 1);
  EXPECT_EQ(RunAsCall(list, kHasRange, 1, 21, 0, "SH600007").value, 0);
  EXPECT_EQ(RunAsCall(list, kHasRange, 0, 21, 20, "SH600007").value, 1);
  EXPECT_EQ(RunAsCall(list, kHasRange, -5000, 5000, 20, "SH600007").value, 1);
  EXPECT_EQ(RunAsCall(list, kHasRange, -5000, 5000, 21, "SH600007").value, 0);
  EXPECT_EQ(RunAsCall(list, kHasRange, 1, 20, 0, "SH600300").value, 0);
  EXPECT_EQ(list.Untag(7, "SH600007").value, 1);
  EXPECT_EQ(RunAsCall(list, kHasRange, 1, 20, 0, "SH600007").value, 0);
  EXPECT_EQ(RunAsCall(list, kHasRange, -5000, 5000, 19, "SH600007").value, 1);
  EXPECT_EQ(list.CountNumber(7).value, 199);
}

}  // namespace
}  // namespace kfx

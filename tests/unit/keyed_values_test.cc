// KMEM2's operation table, row by row, on the indexed list and on the
// line-scan model alike, with the decimal point and with a comma.
#include <limits>
#include <ostream>

#include "host/codes.h"
#include "store/keyed_values.h"
#include "store_model.h"
#include "test_env.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"
#include "testing/test_locale.h"

namespace kfx {
namespace {

// Passed as the value when argument 3 is left out; the limit itself is nearer to zero. The rows
// show -999999 being written while -999999.5 and -inf count as no value.
constexpr float kAbsent = -1000000;
// NaN is not taken for a missing value: a write of it must fail with CallError, where -inf simply
// writes nothing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Lines = std::vector<std::string>;

// One row: the list, one call on it, and what must come back. The rows fill the fields by
// position, so a field added or moved here shifts every row of the table.
struct Case {
  const char* what;
  Lines before;
  int op;
  int n;
  float value;
  const char* code;  // the call's stock code
  // Set on the locale for the whole row, so it governs the text a write produces as well as the
  // text a read accepts.
  char separator;
  // Expected:
  bool fails;
  // The answer, changed and trigger are compared only when fails is false; a failing row just
  // fills the places.
  float answer;
  // Tells that the call counts as a write or removal, not that memory differs: writing the held
  // value again answers 0 and still sets it.
  bool changed;
  // False for a write without a value and for a read of an empty list. A read that misses its key
  // in a list with lines still sets it.
  bool trigger;
  // The lines without their ends. Failing rows are held to it too, so there it repeats the lines
  // of before.
  Lines after;
};

// The line for number 5 and stock 600000 holding 1.5: "A", the number, "A", the market code, "=",
// then three decimals. It must stay above kCases, whose rows copy it during initialization in
// order of definition.
const Lines kOne = {"A5ASH600000=1.500"};

// Shown by the test runner in place of the bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Duplicates are where the operations differ. A write changes the first line of the key whose text
// differs: with 1.500, 1.500, 9.000, 8.000 and a new 1.5, only 9.000 becomes 1.500. A read takes
// the first line, and operation 3 removes them all. Operation 4 looks for "A5A" anywhere in a
// line, so "xA5A" goes too, while "A15ASH600000" stays because it does not contain that text. On
// an empty list operations 3 and 4 answer 0, but 5 answers 1.
const Case kCases[] = {
    // Operation 1, the write.
    {"write into an empty list", {}, 1, 5, 1.5f, "600000", '.', false, 1, true, true, kOne},
    {"the same value again", kOne, 1, 5, 1.5f, "600000", '.', false, 0, true, true, kOne},
    {"a new value replaces the line",
     kOne,
     1,
     5,
     2,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A5ASH600000=2.000"}},
    {"1.0004 after 1.0 is the same text",
     {"A5ASH600000=1.000"},
     1,
     5,
     1.0004f,
     "600000",
     '.',
     false,
     0,
     true,
     true,
     {"A5ASH600000=1.000"}},
    {"argument 3 absent", kOne, 1, 5, kAbsent, "600000", '.', false, 0, false, false, kOne},
    {"-999999 writes",
     {},
     1,
     5,
     -999999,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A5ASH600000=-999999.000"}},
    {"-999999.5 does not", {}, 1, 5, -999999.5f, "600000", '.', false, 0, false, false, {}},
    {"-inf does not", {}, 1, 5, -kInf, "600000", '.', false, 0, false, false, {}},
    {"NaN cannot be written", kOne, 1, 5, kNaN, "600000", '.', true, 0, false, false, kOne},
    {"inf cannot be written", kOne, 1, 5, kInf, "600000", '.', true, 0, false, false, kOne},
    {"the first line that differs is replaced",
     {"A5ASH600000=1.500", "A5ASH600000=1.500", "A5ASH600000=9.000", "A5ASH600000=8.000"},
     1,
     5,
     1.5f,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A5ASH600000=1.500", "A5ASH600000=1.500", "A5ASH600000=1.500", "A5ASH600000=8.000"}},
    {"lines of 15 and 51 are other keys",
     {"A15ASH600000=1.000", "A51ASH600000=1.000"},
     1,
     5,
     3,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A15ASH600000=1.000", "A51ASH600000=1.000", "A5ASH600000=3.000"}},
    {"a short code's key inside a longer code is no match",
     {"A5ASH120000=1.000"},
     1,
     5,
     2,
     "12",
     '.',
     false,
     1,
     true,
     true,
     {"A5ASH120000=1.000", "A5ASH12=2.000"}},
    {"the bare SH code reads no other stock's line",
     {"A5ASH600000=1.000"},
     1,
     5,
     2,
     "HK0001",
     '.',
     false,
     1,
     true,
     true,
     {"A5ASH600000=1.000", "A5ASH=2.000"}},
    {"a negative number",
     {},
     1,
     -2,
     -0.25f,
     "000001",
     '.',
     false,
     1,
     true,
     true,
     {"A-2ASZ000001=-0.250"}},
    {"written with a comma",
     {},
     1,
     5,
     1.5f,
     "600000",
     ',',
     false,
     1,
     true,
     true,
     {"A5ASH600000=1,500"}},
    {"a float is written as it is held",
     {},
     1,
     5,
     123456789.0f,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A5ASH600000=123456792.000"}},
    // Operation 2, the read.
    {"read",
     {"A5ASH600000=2.000"},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     2,
     false,
     true,
     {"A5ASH600000=2.000"}},
    {"read a key that has no line", kOne, 2, 6, kAbsent, "600000", '.', false, 0, false, true,
     kOne},
    {"read on an empty list", {}, 2, 5, kAbsent, "600000", '.', false, 0, false, false, {}},
    {"the first line holding the key",
     {"A5ASH600000=1.000", "A5ASH600000=2.000"},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     1,
     false,
     true,
     {"A5ASH600000=1.000", "A5ASH600000=2.000"}},
    {"blanks around the value",
     {" A5ASH600000=  -3.250\t"},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     -3.25f,
     false,
     true,
     {" A5ASH600000=  -3.250\t"}},
    {"every key and = are taken out",
     {"A5ASH600000=1.5A5ASH600000="},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     1.5f,
     false,
     true,
     {"A5ASH600000=1.5A5ASH600000="}},
    {"a line holding the key without =",
     {"A5ASH600000"},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     true,
     0,
     false,
     false,
     {"A5ASH600000"}},
    {"an empty value",
     {"A5ASH600000="},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     true,
     0,
     false,
     false,
     {"A5ASH600000="}},
    {"read with a comma",
     {"A5ASH600000=1,500"},
     2,
     5,
     kAbsent,
     "600000",
     ',',
     false,
     1.5f,
     false,
     true,
     {"A5ASH600000=1,500"}},
    {"a comma is no point",
     {"A5ASH600000=1,500"},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     true,
     0,
     false,
     false,
     {"A5ASH600000=1,500"}},
    {"letter case counts",
     {"a5ash600000=1.000"},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     0,
     false,
     true,
     {"a5ash600000=1.000"}},
    {"a longer code is another stock",
     {"A5ASH6000001=1.000"},
     2,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     0,
     false,
     true,
     {"A5ASH6000001=1.000"}},
    // Operation 3, delete the key.
    {"two adjacent lines of the key go in one call",
     {"A5ASH600000=1.000", "A5ASH600000=2.000", "A5ASZ000001=3.000"},
     3,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A5ASZ000001=3.000"}},
    {"no line of the key",
     {"A5ASZ000001=3.000"},
     3,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     0,
     true,
     true,
     {"A5ASZ000001=3.000"}},
    {"delete on an empty list", {}, 3, 5, kAbsent, "600000", '.', false, 0, true, true, {}},
    {"number 15 stays when 5 goes",
     {"A5ASH600000=1.000", "A15ASH600000=2.000"},
     3,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A15ASH600000=2.000"}},
    // Operation 4, delete the number.
    {"every stock's line of the number",
     {"A5ASH600000=1.000", "A15ASH600000=3.000", "A5ASZ000001=2.000", "xA5A"},
     4,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A15ASH600000=3.000"}},
    {"no line of the number still answers 1",
     {"A15ASH600000=3.000"},
     4,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {"A15ASH600000=3.000"}},
    {"delete a number on an empty list",
     {},
     4,
     5,
     kAbsent,
     "600000",
     '.',
     false,
     0,
     true,
     true,
     {}},
    // Operation 5 and the others.
    {"clear",
     {"A5ASH600000=1.000", "junk"},
     5,
     0,
     kAbsent,
     "600000",
     '.',
     false,
     1,
     true,
     true,
     {}},
    {"clear an empty list", {}, 5, 0, kAbsent, "600000", '.', false, 1, true, true, {}},
    {"operation 0", kOne, 0, 5, 1, "600000", '.', false, 0, false, true, kOne},
    {"operation 6", kOne, 6, 5, 1, "600000", '.', false, 0, false, true, kOne},
    {"operation -1", kOne, -1, 5, 1, "600000", '.', false, 0, false, true, kOne},
};

// Runs the lists directly, without loading the library or touching a store file. The environment
// and locale are still replaced, the locale because each row picks its own decimal separator.
class KeyedValuesTable : public ::testing::TestWithParam<Case> {
 protected:
  // The hooks receive the addresses of this fixture's members, so they may stay set only while the
  // fixture lives.
  void SetUp() override {
    SetEnv(&env_);
    SetLocale(&locale_);
  }
  // Runs before the members are destroyed, so the hooks do not keep pointers to a dead environment
  // or locale.
  void TearDown() override {
    SetEnv(nullptr);
    SetLocale(nullptr);
  }
  FaultEnv env_{DefaultEnv()};
  TestLocale locale_{DefaultLocale()};
};

// Holds either list type to the same row. A type fits if RunAsCall accepts it and it has Text(),
// which lets the indexed list and the model be compared through one set of expectations.
template <class List>
void Check(const Case& c, List& list, const char* which) {
  // Both lists pass through the same checks, so a failure needs the list's name beside the row's
  // to be traced.
  SCOPED_TRACE(std::string(which) + ": " + c.what);
  // The rows give stock codes as the host does, and the keys hold market codes: "600000" becomes
  // "SH600000", and "HK0001" becomes the bare "SH", which is why that row's new line starts with
  // "A5ASH=".
  const std::string market = ToMarketCode(c.code);
  if (c.fails) {
    // A failing call returns no answer at all, so only the exception and the text below can be
    // checked.
    EXPECT_THROW(RunAsCall(list, c.op, c.n, c.value, market), CallError);
  } else {
    StoreAnswer a = RunAsCall(list, c.op, c.n, c.value, market);
    EXPECT_EQ(a.value, c.answer);
    EXPECT_EQ(a.changed, c.changed);
    EXPECT_EQ(a.trigger, c.trigger);
  }
  // Compared after either branch, so a call that throws must also have left the lines as they
  // were.
  std::string text;
  for (const std::string& line : c.after) text += line + "\r\n";
  EXPECT_EQ(list.Text(), text);
}

TEST_P(KeyedValuesTable, Row) {
  const Case& c = GetParam();
  // Comes before the lists are built, so that everything done for the row sees its separator.
  locale_.SetDecimalSeparator(c.separator);
  KeyedValues list(c.before);
  Check(c, list, "list");
  // Built afresh from the row rather than from the first list, which the call may already have
  // changed.
  KeyedValuesModel model{c.before};
  Check(c, model, "model");
}

INSTANTIATE_TEST_SUITE_P(Kmem2, KeyedValuesTable, ::testing::ValuesIn(kCases));

// The values of one number live apart for each stock, and a list emptied by
// deletes takes new values as before.
TEST(KeyedValues, ManyStocksAndDeletesInTheMiddle) {
  // Starts empty and takes one line each for 600000 to 602999, with the loop index as the value.
  KeyedValues list({});
  for (int i = 0; i < 3000; ++i) {
    std::string market = ToMarketCode(std::to_string(600000 + i));
    ASSERT_EQ(RunAsCall(list, kWriteValue, 7, static_cast<float>(i), market).value, 1);
  }
  // Removes every second line, so each removal but the first comes from between lines that stay.
  // An index whose positions were not kept up would then find the wrong line.
  for (int i = 0; i < 3000; i += 2) {
    ASSERT_EQ(list.Remove(7, ToMarketCode(std::to_string(600000 + i))).value, 1);
  }
  EXPECT_EQ(list.LineCount(), 1500u);
  for (int i = 0; i < 3000; ++i) {
    std::string market = ToMarketCode(std::to_string(600000 + i));
    // An odd index must still read its own value, and an even one answers 0 like any missing key.
    // Stock 600000 held 0 anyway, so for it the line count above is the real check.
    ASSERT_EQ(RunAsCall(list, kReadValue, 7, kNoValue, market).value,
              i % 2 ? static_cast<float>(i) : 0)
        << i;
  }
  // All the lines left have number 7, so this empties the list at one stroke.
  EXPECT_EQ(list.RemoveNumber(7).value, 1);
  EXPECT_EQ(list.Text(), "");
  // This key was removed one by one earlier, and the list has been emptied since. An index entry
  // left over from either removal would show up here as a wrong answer or a wrong line.
  EXPECT_EQ(RunAsCall(list, kWriteValue, 7, 2, "SH600000").value, 1);
  EXPECT_EQ(list.Text(), "A7ASH600000=2.000\r\n");
}

}  // namespace
}  // namespace kfx

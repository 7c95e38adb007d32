// KMEM1 and KMEMDATA1: numbered value slots, with "." and "," as the
// locale's decimal separator.
#include <cmath>
#include <limits>

#include "exports/exports.h"
#include "store/memstore.h"
#include "store/store_text.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Never reaches the library: Call takes it off the end of the arguments, so the export sees a
// shorter list. The comparison is exact, so no case may use this number as a real value.
constexpr float kAbsent = -12345.678f;  // stands for an argument left out

class Kmem1Test : public LibraryTest, public ::testing::WithParamInterface<char> {
 protected:
  // The separator comes before the base set-up, so whatever that does already runs under the
  // tested locale.
  void SetUp() override {
    locale_.SetDecimalSeparator(GetParam());
    LibraryTest::SetUp();
    StopSavers();  // the change counter then counts the changes alone
  }
  // The text with '.' standing for the locale's separator.
  std::string Local(std::string text) const {
    for (char& c : text)
      if (c == '.') c = GetParam();
    return text;
  }
  float Call(std::vector<float> args, ExportFn fn = KMEM1) {
    HostCall c;
    // Only the last argument is looked at: {1, 9, kAbsent} goes out as {1, 9}.
    if (!args.empty() && args.back() == kAbsent) args.pop_back();
    c.args = std::move(args);
    return c.Run(fn);
  }
  // The slots as the unload writes them.
  std::vector<std::string> Slots() {
    // The unload is what puts the slots on disk. It also ends the store being counted, so tests
    // check Changes() before calling this.
    Unload();
    auto lines = SplitStoreText(ReadAll(DataPath("KMEMDATA1.kfx")));
    Load();
    StopSavers();
    return lines;
  }
  void LoadSlotFile(const std::string& text) {
    // The unload has to come first, since it writes the slots and would overwrite a file placed
    // before it.
    Unload();
    WriteAll(DataPath("KMEMDATA1.kfx"), text);
    Load();
    StopSavers();
  }
  int32_t Changes() { return InspectStore(kMemData1).changes; }
};

TEST_P(Kmem1Test, WriteThenReadBack) {
  EXPECT_EQ(Call({1, 7, 1.5f}), 1.0f);
  EXPECT_EQ(Changes(), 1);
  // The same text answers 0, and is written all the same: another host's
  // file may hold another value for the slot.
  EXPECT_EQ(Call({1, 7, 1.5f}), 0.0f);
  EXPECT_EQ(Changes(), 2);
  EXPECT_EQ(Call({0, 7}), 1.5f);
  EXPECT_EQ(Slots()[7], Local("1.500"));
}

TEST_P(Kmem1Test, WritesCompareTheTextNotTheValue) {
  EXPECT_EQ(Call({1, 3, 1.0004f}), 1.0f);
  EXPECT_EQ(Call({1, 3, 1.0f}), 0.0f);  // both give 1.000
  // Floats near this number are 8 apart, so 123456789 is held as 123456792, and that is the text
  // expected below.
  EXPECT_EQ(Call({1, 4, 123456789.0f}), 1.0f);
  EXPECT_EQ(Call({1, 5, -2.0f}), 1.0f);
  EXPECT_EQ(Call({1, 6, 0.1f}), 1.0f);
  auto slots = Slots();
  EXPECT_EQ(slots[3], Local("1.000"));
  EXPECT_EQ(slots[4], Local("123456792.000"));
  EXPECT_EQ(slots[5], Local("-2.000"));
  EXPECT_EQ(slots[6], Local("0.100"));
  EXPECT_EQ(Call({0, 4}), 123456792.0f);
}

TEST_P(Kmem1Test, WhatReadsAndWhatWrites) {
  struct Case {
    std::vector<float> args;  // operation, slot, value (kAbsent: left out)
    float answer;
    bool writes;
  } cases[] = {
      {{1, 9, kAbsent}, 0, false},      // no value: a read
      {{1, 9, -1000000.0f}, 0, false},  // not above -1000000: a read
      {{1, 9, -1e7f}, 0, false},       {{1, 9, -kInf}, 0, false},
      {{1, 9, kNaN}, 0, false},        {{0, 9, 5.0f}, 0, false},  // every other operation reads
      {{2, 9, 5.0f}, 0, false},        {{-3, 9, 5.0f}, 0, false},
      {{1.4f, 9, 5.0f}, 1, true},  // rounds to operation 1
      {{1, 9, -999999.5f}, 1, true},
  };
  for (const Case& c : cases) {
    // Each row starts from empty slots and a counter at zero, so a write is new text and answers
    // 1, and one change is the row's own.
    LoadSlotFile("");
    EXPECT_EQ(Call(c.args), c.answer) << testing::PrintToString(c.args);
    EXPECT_EQ(Changes(), c.writes ? 1 : 0) << testing::PrintToString(c.args);
  }
  // Sees the last row alone, as each reload dropped the earlier ones; -999999.5 must stay last.
  EXPECT_EQ(Slots()[9], Local("-999999.500"));
}

TEST_P(Kmem1Test, SlotNumbers) {
  std::vector<std::string> lines(2000);
  // The other slots stay empty and read as 0, so slot 1 answers 0 although it is in range.
  for (int i : {0, 1998, 1999}) lines[i] = Local(std::to_string(i) + ".250");
  LoadSlotFile(JoinStoreText(lines));
  struct Case {
    float slot;
    float answer;
  } cases[] = {{0, 0.25f},     {1999, 1999.25f}, {1998.5f, 1998.25f}, {1, 0},       {-1, -1},
               {-0.5f, 0.25f}, {-1.5f, -1},      {2000, 0},           {1999.5f, 0}, {2000.5f, 0},
               {2000.6f, 0},   {2001, 0},        {2001.5f, 0},        {1e9f, 0},    {-1e9f, -1}};
  // Halves round to the even number: 1998.5 reads slot 1998, 1999.5 becomes 2000 and answers 0 as
  // above the range, -0.5 becomes slot 0, and -1.5 becomes -2 and fails.
  for (const Case& c : cases) EXPECT_EQ(Call({0, c.slot}), c.answer) << c.slot;
  // Writes reach the same slots: 1 (a new text), 0 above the range, -1 below it.
  float value = 100;
  for (const Case& c : cases) {
    // From 1999.5 up the slot rounds to 2000 or more, and nothing is written. The growing value
    // gives new text each time, so slot 0, reached by both 0 and -0.5, answers 1 twice.
    const float answer = c.answer == -1 ? -1.0f : c.slot >= 1999.5f ? 0.0f : 1.0f;
    EXPECT_EQ(Call({1, c.slot, ++value}), answer) << c.slot;
  }
  EXPECT_EQ(Call({0, kNaN}), -1.0f);
  EXPECT_EQ(Call({kInf, 1}), -1.0f);
}

TEST_P(Kmem1Test, SlotTwoThousandStaysAboveTheRangeInALongerFile) {
  std::vector<std::string> lines(2500, Local("7.000"));
  LoadSlotFile(JoinStoreText(lines));
  EXPECT_EQ(Call({0, 2000}), 0.0f);
  EXPECT_EQ(Call({1, 2000, 1.0f}), 0.0f);
  EXPECT_EQ(Call({0, 1999}), 7.0f);
  EXPECT_EQ(Changes(), 0);
  // The lines past the range cannot be reached by a call, but the unload must still write all 2500
  // back.
  EXPECT_EQ(Slots(), lines);
}

TEST_P(Kmem1Test, AnInfiniteValueFailsAndWritesNothing) {
  // Unlike NaN, which turns the call into a read, infinity counts as a value to write and then
  // fails.
  EXPECT_EQ(Call({1, 7, kInf}), -1.0f);
  EXPECT_EQ(Changes(), 0);
  EXPECT_EQ(Slots()[7], "");
}

// Row i is loaded into slot i. Text that is no finite number in float range, such as "1e39", reads
// as 0 and not as a failure. The last text is split in two literals because "\x013" would be read
// as one escape.
TEST_P(Kmem1Test, ReadingSlotTexts) {
  struct Case {
    const char* text;  // '.' stands for the locale's separator
    float answer;
  } cases[] = {{"", 0},
               {"2.5", 2.5f},
               {" 2.500\t", 2.5f},
               {"-0.125", -0.125f},
               {"abc", 0},
               {"1.2.3", 0},
               {"1e3", 1000.0f},
               {"1e39", 0},
               {"+4", 4.0f},
               {"12 34", 0},
               {"inf", 0},
               {"nan", 0},
               {"\x01"
                "3",
                3}};
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(Local(c.text));
  LoadSlotFile(JoinStoreText(lines));
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Call({0, static_cast<float>(i)}), cases[i].answer) << cases[i].text;
  // The other separator is no decimal separator.
  LoadSlotFile(GetParam() == '.' ? "1,5\r\n" : "1.5\r\n");
  // The wrong separator makes the text no number, so the answer is 0, not 1 or 1.5.
  EXPECT_EQ(Call({0, 0}), 0.0f);
}

TEST_P(Kmem1Test, AWriteComparesTheUntrimmedText) {
  LoadSlotFile(Local(" 2.500\r\n"));
  // A read would trim " 2.500" and see 2.5, but the write compares it with "2.500" as it stands,
  // finds a difference and replaces it.
  EXPECT_EQ(Call({1, 0, 2.5f}), 1.0f);
  EXPECT_EQ(Slots()[0], Local("2.500"));
}

TEST_P(Kmem1Test, KmemData1SharesTheSlots) {
  EXPECT_EQ(Call({1, 11, 4.5f}, KMEMDATA1), 1.0f);
  EXPECT_EQ(Call({0, 11}, KMEM1), 4.5f);
  EXPECT_EQ(Call({1, 12, 5.5f}, KMEM1), 1.0f);
  EXPECT_EQ(Call({0, 12}, KMEMDATA1), 5.5f);
  HostCall gate;
  gate.args = {1, 11, 9.0f};
  // With the mark at 0 the call answers 0 and leaves the slot alone, though its arguments ask for
  // a write of 9.
  gate.arg_mark = 0;
  EXPECT_EQ(gate.Run(KMEMDATA1), 0.0f);
  EXPECT_EQ(Call({0, 11}), 4.5f);
}

INSTANTIATE_TEST_SUITE_P(Separators, Kmem1Test, ::testing::Values('.', ','),
                         [](const testing::TestParamInfo<char>& i) {
                           // Test names may hold only letters, digits and underscores, so the
                           // separator itself cannot serve as one.
                           return std::string(i.param == '.' ? "Point" : "Comma");
                         });

}  // namespace
}  // namespace kfx

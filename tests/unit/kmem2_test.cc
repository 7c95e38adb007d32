// KMEM2 and KMEMDATA2 through their exports: values that outlive a reload,
// the save trigger and the calls that end before it, and the checks made
// before the store is touched; with "." and "," as the decimal separator.
#include <algorithm>
#include <limits>
#include <thread>

#include "exports/exports.h"
#include "platform/env.h"
#include "store/memstore.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class Kmem2Test : public LibraryTest, public ::testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    locale_.SetDecimalSeparator(GetParam());
    LibraryTest::SetUp();
  }
  // The text with '.' standing for the locale's separator.
  std::string Local(std::string text) const {
    for (char& c : text)
      if (c == '.') c = GetParam();
    return text;
  }
  float Call(std::vector<float> args, const std::string& code = "600000", ExportFn fn = KMEM2) {
    HostCall c;
    c.code = code;
    c.args = std::move(args);
    return c.Run(fn);
  }
  std::string File() { return ReadAll(DataPath("KMEMDATA2.kfx")); }
  void Reload(const std::string& file) {
    Unload();
    WriteAll(DataPath("KMEMDATA2.kfx"), file);
    Load();
  }
  int32_t Changes() { return InspectStore(kMemData2).changes; }
  void SaveAll() {
    kfx::SaveAll(kMemData2, [&] { Call({0, 0}); });
  }
};

TEST_P(Kmem2Test, ValuesOutliveAReloadAndBothNamesShareThem) {
  EXPECT_EQ(Call({1, 5, 1.5f}), 1.0f);
  EXPECT_EQ(Call({1, 5, 7.25f}, "000001", KMEMDATA2), 1.0f);
  EXPECT_EQ(Call({2, 5}, "600000", KMEMDATA2), 1.5f);
  SaveAll();  // the changes reach the disk without an unload
  EXPECT_EQ(Changes(), 0);
  EXPECT_EQ(File(), Local("A5ASH600000=1.500\r\nA5ASZ000001=7.250\r\n"));
  Unload();
  Load();
  EXPECT_EQ(Call({2, 5}), 1.5f);
  EXPECT_EQ(Call({2, 5}, "000001"), 7.25f);
  EXPECT_EQ(Call({1, 5, 2}), 1.0f);
  EXPECT_EQ(Call({2, 5}, "600000", KMEMDATA2), 2.0f);
  Unload();
  EXPECT_EQ(File(), Local("A5ASH600000=2.000\r\nA5ASZ000001=7.250\r\n"));
}

// Every write and removal counts, also one memory makes no change for:
// another host's file may hold other lines for the key, which it replaces
// or removes there. Reads count nothing.
TEST_P(Kmem2Test, EveryWriteAndRemovalCountsReadsDoNot) {
  StopSavers();  // the counter then counts the changes alone
  EXPECT_EQ(Call({1, 5, 1.5f}), 1.0f);
  EXPECT_EQ(Changes(), 1);
  EXPECT_EQ(Call({1, 5, 1.5f}), 0.0f);  // the same text: answers 0, written all the same
  EXPECT_EQ(Call({1, 5, 1.0004f}), 1.0f);
  EXPECT_EQ(Call({1, 5, 1.0f}), 0.0f);  // both 1.000
  EXPECT_EQ(Changes(), 4);
  EXPECT_EQ(Call({2, 5}), 1.0f);
  EXPECT_EQ(Changes(), 4);
  EXPECT_EQ(Call({3, 6}), 0.0f);  // nothing to delete here
  EXPECT_EQ(Call({4, 6}), 1.0f);  // answers 1, deletes nothing here
  EXPECT_EQ(Changes(), 6);
  EXPECT_EQ(Call({4, 5}), 1.0f);
  EXPECT_EQ(Call({5, 0}), 1.0f);  // clearing an empty list is a change too
  EXPECT_EQ(Changes(), 8);
}

// With a change pending and no thread to be had, every call that reaches
// the save trigger fails; the calls that end before it answer as usual.
TEST_P(Kmem2Test, WhichCallsEndBeforeTheSaveTrigger) {
  env_.Fail(FaultEnv::kThreadStart);
  EXPECT_EQ(Call({1, 5, 1.5f}), -1.0f);  // the change stays, and counts
  EXPECT_EQ(Changes(), 1);
  struct Case {
    std::vector<float> args;
    float answer;
  } on_a_line[] = {
      {{1, 5}, 0},  // no value to write
      {{1, 5, -999999.5f}, 0},
      {{1, 5, -kInf}, 0},
      {{1, 5, -1e7f}, 0},
      {{1, 5, 1.5f}, -1},  // the value held: counted, the trigger runs
      {{2, 5}, -1},
      {{2, 6}, -1},
      {{0, 5}, -1},
      {{6, 5}, -1},
      {{-1, 5}, -1},
  };
  for (const Case& c : on_a_line)
    EXPECT_EQ(Call(c.args), c.answer) << testing::PrintToString(c.args);
  EXPECT_EQ(Call({3, 5}), -1.0f);  // deletes the line
  EXPECT_EQ(Changes(), 3);
  EXPECT_EQ(Call({2, 5}), 0.0f);  // a read of an empty list ends at once
  for (float op : {3, 4})         // removals on it count: the file may hold lines
    EXPECT_EQ(Call({op, 5}), -1.0f) << op;
  EXPECT_EQ(Call({5, 0}), -1.0f);
  EXPECT_EQ(Changes(), 6);
  env_.Heal();
  EXPECT_EQ(Call({1, 7, 3}), 1.0f);  // starts the saver, which saves every change
  JoinSavers();
  EXPECT_EQ(Changes(), 0);
  EXPECT_EQ(File(), Local("A7ASH600000=3.000\r\n"));
}

TEST_P(Kmem2Test, FailuresTouchNothing) {
  Reload(Local("A5ASH600000=1.500\r\nA6ASH600000\r\nA8ASH600000=x\r\n"));
  StopSavers();
  struct Case {
    std::vector<float> args;
    std::string code;
  } cases[] = {
      {{1, 5, kNaN}, "600000"},  // NaN is a value to write, and cannot be
      {{1, 5, kInf}, "600000"},
      {{2, 6}, "600000"},  // the key without "="
      {{2, 8}, "600000"},  // not a number
      {{kNaN, 5, 1}, "600000"},
      {{1, kInf, 1}, "600000"},
      {{5, 0}, "60/0000"},  // a code no file name may hold
      {{1, 5, 2}, "1234567890123456789012345678901x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.args, c.code), -1.0f) << testing::PrintToString(c.args) << " " << c.code;
  EXPECT_EQ(Changes(), 0);
  Unload();
  EXPECT_EQ(File(), Local("A5ASH600000=1.500\r\nA6ASH600000\r\nA8ASH600000=x\r\n"));
}

TEST_P(Kmem2Test, ShortAndBareCodesKeepToTheirOwnLines) {
  Reload(Local("A5ASH120000=1.000\r\nA5ASH600000=2.000\r\n"));
  EXPECT_EQ(Call({2, 5}, "12"), 0.0f);
  EXPECT_EQ(Call({2, 5}, "HK0001"), 0.0f);  // the bare SH code
  EXPECT_EQ(Call({1, 5, 3}, "  HK0001 "), 1.0f);
  EXPECT_EQ(Call({1, 5, 4}, "12"), 1.0f);
  EXPECT_EQ(Call({3, 5}, "sh600000"), 1.0f);  // SH as well
  EXPECT_EQ(Call({2, 5}, "12"), 4.0f);
  Unload();
  EXPECT_EQ(File(), Local("A5ASH120000=1.000\r\nA5ASH600000=2.000\r\nA5ASH12=4.000\r\n"));
}

TEST_P(Kmem2Test, WithoutItsListTheStoreAnswersMinusOne) {
  Unload();
  WriteAll(DataPath("KMEMDATA2.kfx"), "A5ASH600000=1.500\r\n");
  env_.Fail(FaultEnv::kRead, "KMEMDATA2");
  Load();
  EXPECT_EQ(Call({2, 5}), -1.0f);
  EXPECT_EQ(Call({1, 5, 2}), -1.0f);
  env_.Heal();
  Unload();
  EXPECT_EQ(File(), "A5ASH600000=1.500\r\n");
}

// Several host threads write and read while savers copy the list.
TEST_P(Kmem2Test, HostThreadsAndSavers) {
  constexpr int kThreads = 4, kRounds = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string code = std::to_string(600000 + t);
      for (int r = 1; r <= kRounds; ++r) {
        const float n = static_cast<float>(r % 10);
        EXPECT_EQ(Call({1, n, static_cast<float>(r)}, code), 1.0f);
        EXPECT_EQ(Call({2, n}, code, KMEMDATA2), static_cast<float>(r));
      }
    });
  }
  for (auto& th : threads) th.join();
  Unload();
  std::vector<std::string> want, got;
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < 10; ++n) {
      const int last = kRounds - (kRounds - n) % 10;  // the last round with r % 10 == n
      want.push_back("A" + std::to_string(n) + "ASH" + std::to_string(600000 + t) + "=" +
                     std::to_string(last) + Local(".000"));
    }
  }
  const std::string file = File();  // the threads' lines interleave
  for (size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2)
    got.push_back(file.substr(at, end - at));
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Separators, Kmem2Test, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Point" : "Comma"; });

}  // namespace
}  // namespace kfx

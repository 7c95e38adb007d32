// KMEMBLK through its export: tags that outlive a reload, the arguments each
// operation converts, the save trigger and the one call that ends before it.
#include <limits>
#include <thread>

#include "exports/exports.h"
#include "platform/env.h"
#include "store/memstore.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

class KmemblkTest : public LibraryTest {
 protected:
  float Call(std::vector<float> args, const std::string& code = "600000") {
    HostCall c;
    c.code = code;
    c.args = std::move(args);
    return c.Run(KMEMBLK);
  }
  std::string File() { return ReadAll(DataPath("KMEMBLK.kfx")); }
  int32_t Changes() { return InspectStore(kMemBlk).changes; }
  void SaveAll() {
    kfx::SaveAll(kMemBlk, [&] { Call({4, 0}); });
  }
};

TEST_F(KmemblkTest, TagsOutliveAReload) {
  EXPECT_EQ(Call({1, 5}), 1.0f);
  EXPECT_EQ(Call({1, 5}), 0.0f);
  EXPECT_EQ(Call({1, 6}), 1.0f);
  EXPECT_EQ(Call({1, 5}, "000001"), 1.0f);
  EXPECT_EQ(Call({1, -2}, "000001"), 1.0f);
  SaveAll();  // the changes reach the disk without an unload
  EXPECT_EQ(Changes(), 0);
  EXPECT_EQ(File(), "A5ASH600000\r\nA6ASH600000\r\nA5ASZ000001\r\nA-2ASZ000001\r\n");
  Unload();
  Load();
  EXPECT_EQ(Call({2, 5}), 1.0f);
  EXPECT_EQ(Call({2, 7}), 0.0f);
  EXPECT_EQ(Call({3, 5}), 2.0f);
  EXPECT_EQ(Call({4, 0}), 4.0f);
  EXPECT_EQ(Call({6, 5, 6}), 1.0f);
  EXPECT_EQ(Call({6, 5, 7}), 0.0f);
  EXPECT_EQ(Call({6, 5, 7, 2}), 1.0f);
  EXPECT_EQ(Call({0, 5}), 1.0f);
  EXPECT_EQ(Call({0, 0}), 1.0f);  // number 0 clears every stock's tags
  Unload();
  EXPECT_EQ(File(), "");
}

TEST_F(KmemblkTest, ArgumentsConvertedByEachOperation) {
  EXPECT_EQ(Call({1, 3}), 1.0f);
  EXPECT_EQ(Call({1, 4}), 1.0f);
  struct Case {
    std::vector<float> args;
    float answer;
  } cases[] = {
      {{6, 3}, 1},                            // argument 3 absent: M = 0 < N
      {{6, 3, -4}, 1},                        // its absolute value
      {{6, 3, -5}, 0},                        // 3 to 5, and 5 is missing
      {{6, 3, 5, -2}, 1},                     // a quorum of 2, by absolute value
      {{6, 3, 4.5f}, 1},                      // 4.5 rounds to 4
      {{6, 3, 5.5f}, 0},                      // 5.5 to 6
      {{6, 3, 5, kNaN}, -1},                  // the range test converts argument 4
      {{2, 3, 5, kNaN}, 1},                   // no other operation does
      {{3, 3, kNaN}, -1},                     // every operation converts argument 3
      {{2, 3, 1e30f}, -1},                    // outside 64 bits
      {{kNaN, 3}, -1},       {{2.5f, 3}, 1},  // 2.5 rounds to operation 2
      {{2, 3.5f}, 1},                         // number 4
      {{7, 3}, 0},           {{-1, 3}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.args), c.answer) << testing::PrintToString(c.args);
}

// With a change pending and no thread to be had, every call that reaches
// the save trigger fails; only the range test on an empty list ends before.
TEST_F(KmemblkTest, WhichCallsEndBeforeTheSaveTrigger) {
  env_.Fail(FaultEnv::kThreadStart);
  EXPECT_EQ(Call({1, 5}), -1.0f);  // the change stays, and counts
  EXPECT_EQ(Changes(), 1);
  for (float op : {2, 3, 4, 6, 7})  // nothing changes, the trigger runs
    EXPECT_EQ(Call({op, 5}), -1.0f) << op;
  EXPECT_EQ(Changes(), 1);
  // The tag held already is written again all the same: the file may lack it.
  EXPECT_EQ(Call({1, 5}), -1.0f);
  EXPECT_EQ(Changes(), 2);
  EXPECT_EQ(Call({5, 0}), -1.0f);
  EXPECT_EQ(Changes(), 3);
  EXPECT_EQ(Call({6, 5, 9, kNaN}), 0.0f);  // empty: ends before converting the quorum
  env_.Heal();
  EXPECT_EQ(Call({4, 0}), 0.0f);  // starts the save still owed
  JoinSavers();
  EXPECT_EQ(Changes(), 0);
  EXPECT_EQ(File(), "");
}

TEST_F(KmemblkTest, BadCodesFailBeforeTheList) {
  StopSavers();
  EXPECT_EQ(Call({1, 5}), 1.0f);
  for (const char* code : {"60*000",
                           "60\x01"
                           "00",
                           "12345678901234567890123456789012"}) {
    EXPECT_EQ(Call({5, 0}, code), -1.0f) << code;
    EXPECT_EQ(Call({0, 0}, code), -1.0f) << code;
  }
  EXPECT_EQ(Changes(), 1);
  EXPECT_EQ(Call({1, 5}, ""), 1.0f);     // the bare SH code
  EXPECT_EQ(Call({2, 5}, "HK1"), 1.0f);  // another code without digits: also SH
  EXPECT_EQ(Call({0, 5}, "sh"), 1.0f);
  EXPECT_EQ(Call({2, 5}), 1.0f);  // SH600000's tag stayed
  Unload();
  EXPECT_EQ(File(), "A5ASH600000\r\n");
}

// Several host threads tag, test and untag while savers copy the list.
TEST_F(KmemblkTest, HostThreadsAndSavers) {
  constexpr int kThreads = 4, kRounds = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string code = std::to_string(600000 + t);
      for (int r = 1; r <= kRounds; ++r) {
        const float n = static_cast<float>(r);
        EXPECT_EQ(Call({1, n}, code), 1.0f);
        EXPECT_EQ(Call({2, n}, code), 1.0f);
        if (r % 2 == 0) {
          EXPECT_EQ(Call({0, n}, code), 1.0f);
        }
      }
      EXPECT_EQ(Call({6, 1, kRounds, kRounds / 2}, code), 1.0f);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Call({4, 0}), kThreads * kRounds / 2);
  Unload();
  const std::string file = File();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 1; r <= kRounds; ++r) {
      const std::string tag = "A" + std::to_string(r) + "ASH" + std::to_string(600000 + t) + "\r\n";
      EXPECT_EQ(file.find(tag) != std::string::npos, r % 2 == 1) << tag;
    }
  }
}

}  // namespace
}  // namespace kfx

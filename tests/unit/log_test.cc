// The diagnostic log: off unless KFX_LOG is set at load; on, the reasons of
// failed calls, failed background saves and what the load could not do, one
// stamped line each, repeats held back and counted.
#include "host/log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "exports/exports.h"
#include "store/memstore.h"
#include "test_env.h"

namespace kfx {
namespace {

// Checks the log that KFX_LOG turns on, by reloading the library with a setting and comparing the
// lines written to a file or to standard error. Reload() has to come before the steps under test
// because the setting is read at load. Messages() checks and strips the stamps of the lines, and
// Failures() drops the load's own line, leaving the text that the tests compare. Faults are
// injected through env_, and SetTicks() fixes the clock where the holding back of repeats is
// tested.
class LogTest : public LibraryTest {
 protected:
  // Reloads the library with KFX_LOG set to `setting`.
  void Reload(const std::string& setting) {
    Unload();
    env_.SetEnvironmentVariable(kLogVariable, setting);
    Load();
  }
  // The log file's lines, less their time and thread stamps; checks the stamps.
  std::vector<std::string> Messages() {
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] )");
    std::vector<std::string> out;
    const std::string text = ReadAll(log_);
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
      const std::string line = text.substr(from, end - from);
      std::smatch m;
      EXPECT_TRUE(std::regex_search(line, m, stamp)) << line;
      out.push_back(m.empty() ? line : m.suffix().str());
    }
    // `from` ends just past the last newline, so bytes left after it would be a line without its
    // end.
    EXPECT_EQ(from, text.size()) << "a line cut short";
    return out;
  }
  // The messages that are not the load's own first line.
  std::vector<std::string> Failures() {
    std::vector<std::string> out;
    for (const std::string& m : Messages())
      if (m.rfind("loaded: ", 0) != 0) out.push_back(m);
    return out;
  }
  float Kmem1(std::vector<float> args) {
    HostCall c;
    c.args = std::move(args);
    return c.Run(KMEM1);
  }

  // Declared before log_, whose initializer uses it: members are built in the order of their
  // declaration.
  ScratchDir logs_;
  const std::string log_ = logs_ / "kfx.log";
};

TEST_F(LogTest, OffByDefault) {
  Unload();
  // The unload has just written this file, so it must go before a folder can take its name.
  // Reading the folder fails at the load, which leaves the store absent and gives a failed call
  // that would be logged if the log were on.
  std::filesystem::remove(DataPath("KMEMDATA1.kfx"));
  ASSERT_EQ(::mkdir(DataPath("KMEMDATA1.kfx").c_str(), 0777), 0);
  testing::internal::CaptureStderr();
  Reload("");
  EXPECT_FALSE(LogOn());
  EXPECT_EQ(Kmem1({0, 7}), -1.0f);
  Log("anything");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(Names(logs_.path()).empty());
}

TEST_F(LogTest, OnToAFileWithTheReasonsOfFailedCallsAndOfTheLoad) {
  ASSERT_EQ(::mkdir(DataPath("KMEMDATA1.kfx").c_str(), 0777), 0);
  Reload(" " + log_ + " ");  // outer blanks are no part of the path
  EXPECT_TRUE(LogOn());
  EXPECT_EQ(Kmem1({0, 7}), -1.0f);
  ::mkdir((host_ / "USERDATA/SelfData").c_str(), 0777);
  ::mkdir((host_ / "USERDATA/SelfData/a1").c_str(), 0777);
  HostCall ksave;
  ksave.code = "600000";
  ksave.args = {1, 3};
  env_.Fail(FaultEnv::kWrite, "SH600000.dat");
  EXPECT_EQ(ksave.Run(KSAVE), -1.0f);
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0],
            "loaded: data folder " + host_ / "USERDATA/KData" + ", data file extension .kfx");
  EXPECT_EQ(Failures(),
            (std::vector<std::string>{
                "loading stopped, the steps after this one were not done: store file unreadable: "
                "read " +
                    DataPath("KMEMDATA1.kfx") + ": Is a directory",
                "KMEM1 answered -1: memory store absent",
                "KSAVE answered -1: cannot write the history file: write " +
                    host_ / "USERDATA/SelfData/a1/SH600000.dat" + ": injected failure",
            }));
}

TEST_F(LogTest, WhatTheLoadCouldNotDo) {
  struct Case {
    const char* what;
    bool userdata;
    const char* unreadable;  // a file whose reads fail, or ""
    std::string message;
  } cases[] = {
      {"no USERDATA", false, "",
       "no folder USERDATA in " + host_.path() +
           "/: nothing is kept on disk in this run (the folder must be made outside the library)"},
      {"unreadable pool", true, "KStock.kfx",
       "the pool file cannot be read: the pool starts empty and the file is kept: read " +
           DataPath("KStock.kfx") + ": injected failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Unload();
    std::filesystem::remove_all(host_ / "USERDATA");
    if (c.userdata) {
      std::filesystem::create_directories(DataPath(""));
      WriteAll(DataPath("KStock.kfx"), "");
    }
    if (*c.unreadable != '\0') env_.Fail(FaultEnv::kRead, c.unreadable);
    std::filesystem::remove(log_);
    Reload(log_);
    env_.Heal();
    EXPECT_EQ(Failures(), std::vector<std::string>{c.message});
  }
}

TEST_F(LogTest, OnToStandardError) {
  testing::internal::CaptureStderr();
  Reload("stderr");
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);  // no failure, no line
  EXPECT_EQ(Kmem1({1, 7, std::numeric_limits<float>::infinity()}), -1.0f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] loaded: data folder "), std::string::npos) << err;
  EXPECT_NE(err.find("] KMEM1 answered -1: "), std::string::npos) << err;
  EXPECT_EQ(err.back(), '\n');
}

TEST_F(LogTest, BackgroundSaveFailures) {
  Reload(log_);
  env_.Fail(FaultEnv::kWrite, "KMEMDATA1");
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);  // the call itself succeeds
  JoinSavers();
  env_.Heal();
  ASSERT_FALSE(Failures().empty());
  EXPECT_EQ(Failures()[0], "background save of KMEMDATA1 failed: tried again shortly: write " +
                               DataPath("KMEMDATA1.kfx") + ": injected failure");
}

TEST_F(LogTest, ARefusedSaverThread) {
  Reload(log_);
  env_.Fail(FaultEnv::kThreadStart);
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), -1.0f);
  env_.Heal();
  // One refused thread gives two lines: the saver's own, then that of the call that asked for it.
  EXPECT_EQ(Failures(), (std::vector<std::string>{
                            "no background saves until a thread can be started: start thread: "
                            "injected failure",
                            "KMEM1 answered -1: no thread for the saver",
                        }));
}

// The tick count stands still between the steps, and the window crosses the
// tick count's wrap.
TEST_F(LogTest, RepeatsWithinTheWindowAreCountedAndToldLater) {
  // This is 4096 ms before the 32-bit count wraps: the step at 5000 ms runs at tick 904, so a
  // message's age only comes out right as an unsigned difference.
  const uint32_t t0 = 0xFFFFF000u;
  env_.SetTicks(t0);
  Reload(log_);
  // The window runs from a message's last written line, not from its last repeat. A is written at
  // 0; three calls at 1 ms and one just before the window ends are held, which makes 4; at
  // kLogRepeatMs it is written with that count. The call 1 ms later is held again and told at the
  // unload. B has no repeats, so its second line carries no count.
  struct Step {
    uint32_t after;  // ms after t0
    const char* message;
    int times;
  } steps[] = {
      {0, "A", 1},
      {1, "A", 3},
      {5000, "B", 1},
      {kLogRepeatMs - 1, "A", 1},
      {kLogRepeatMs, "A", 1},
      {kLogRepeatMs + 1, "A", 1},
      {5000 + kLogRepeatMs, "B", 1},
  };
  for (const Step& s : steps) {
    env_.SetTicks(t0 + s.after);
    for (int i = 0; i < s.times; ++i) Log(s.message);
  }
  EXPECT_EQ(Failures(), (std::vector<std::string>{
                            "A", "B", "A (4 repeats not written since its last line)", "B"}));
  Unload();  // tells the count still held back
  EXPECT_EQ(Failures().back(), "A (1 repeat not written since its last line)");
}

TEST_F(LogTest, AScanFailingOnEveryStockWritesOneLine) {
  env_.SetTicks(1000);
  Reload(log_);
  // The clock stands still, so 1 of the 5000 equal answers is written and 4999 are counted until
  // the unload.
  for (int i = 0; i < 5000; ++i)
    EXPECT_EQ(Kmem1({1, 7, std::numeric_limits<float>::infinity()}), -1.0f);
  EXPECT_EQ(Failures().size(), 1u);
  Unload();
  const std::vector<std::string> failures = Failures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1], failures[0] + " (4999 repeats not written since its last line)");
}

TEST_F(LogTest, AMessageForgottenForRoomHasItsCountTold) {
  env_.SetTicks(0);
  Reload(log_);
  // These are 65 different messages, one more than are remembered. Each is written once and held
  // once, so m64 pushes out m0, whose count is written just before m64's line.
  for (int i = 0; i <= 64; ++i) {
    Log("m" + std::to_string(i));
    Log("m" + std::to_string(i));
  }
  const std::vector<std::string> failures = Failures();
  ASSERT_GE(failures.size(), 2u);
  EXPECT_EQ(failures[failures.size() - 2], "m0 (1 repeat not written since its last line)");
  EXPECT_EQ(failures.back(), "m64");
}

TEST_F(LogTest, LinesOfManyThreadsNeverMix) {
  Reload(log_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // The 4 times 200 texts all differ, so none is held back as a repeat.
      for (int i = 0; i < 200; ++i)
        Log("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<std::string> failures = Failures();  // checks every line's stamp
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures.size(), 800u);
  EXPECT_EQ(std::unique(failures.begin(), failures.end()), failures.end());
}

TEST_F(LogTest, ALogThatCannotBeWrittenFailsNoCall) {
  float value = 1.0f;
  for (const std::string& setting : {logs_ / "missing/kfx.log", logs_.path()}) {
    SCOPED_TRACE(setting);
    Reload(setting);
    // Each round stores a new value, 2 and then 3, so the read below cannot be satisfied by what
    // the previous round saved and the reload brought back.
    value += 1.0f;
    EXPECT_EQ(Kmem1({1, 7, value}), 1.0f);
    EXPECT_EQ(Kmem1({0, 7}), value);
    EXPECT_EQ(Kmem1({1, 7, std::numeric_limits<float>::infinity()}), -1.0f);
  }
  EXPECT_TRUE(Names(logs_.path()).empty());
}

}  // namespace
}  // namespace kfx

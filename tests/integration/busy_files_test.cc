// Files the calls touch, held for a moment by another program (an editor, an
// antivirus scanner, another host's flush): the call waits for the file and
// answers as ever, and the log says so; held longer, the call answers -1
// with the system's reason. The library's own background flushes never make
// a call fail. Windows only: on POSIX opening a file shuts nobody out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host_folder.h"

namespace kfx {
namespace {

const std::string kHistory = "USERDATA/SelfData/a1/SH600001.dat";
const std::string kMarker = "USERDATA/KData/1/SH600002.a";

class BusyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host_.windows()) GTEST_SKIP() << "opening a file shuts nobody out on POSIX";
    for (const char* dir : {"USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block",
                            "USERDATA/KData", "USERDATA/KData/1"})
      std::filesystem::create_directory(host_ / dir);
    const auto names = BaseNamesFor(host_);
    ASSERT_TRUE(names.has_value());
    block_ = "USERDATA/block/" + names->stocks + ".BLK";
  }
  // The files as the calls find them.
  void MakeFiles() {
    WriteAll(host_ / block_, std::string("\xA5\x00\x51\xFFSH600000\0\0\0\0", 16));
    WriteAll(host_ / kHistory, std::string("\x8E\xDF\x0B\x5E\x00\x00\x48\x41", 8));
    WriteAll(host_ / kMarker, std::string(20, '\0'));
  }
  HostFolder host_;
  std::string block_;
};

TEST_F(BusyFiles, AFileHeldForAMomentIsWaitedForAndLongerFailsTheCall) {
  // Each call is the second of its export in the run: what a first call
  // does once (the saver's start, the folders) is done before the file is
  // held, so even an emulated machine reaches the file within the brief hold.
  struct Case {
    const char* what;
    std::string held;
    std::vector<std::string> first;  // the same export on another stock
    const char* first_answer;
    std::vector<std::string> call;  // the export, the stock, the arguments' count, the arguments
    const char* held_long;          // the answer when the file stays held
  } cases[] = {
      {"a block file an add reads",
       block_,
       {"KBLK", "600009", "2", "6", "0"},
       "0\n",
       {"KBLK", "600003", "2", "1", "0"},
       "-1\n"},
      {"a history file a value is written to",
       kHistory,
       {"KSAVE", "600009", "2", "1", "5"},
       "1\n",
       {"KSAVE", "600001", "2", "1", "5"},
       "-1\n"},
      // A removal that fails is not reported: the marker stays.
      {"a marker being removed",
       kMarker,
       {"KDIR", "600009", "2", "1", "6"},
       "0\n",
       {"KDIR", "600002", "2", "1", "0"},
       "1\n"},
  };
  for (const Case& c : cases) {
    for (const char* ms : {"100", "1500"}) {
      SCOPED_TRACE(std::string(c.what) + ", held " + ms + " ms");
      const bool brief = std::string(ms) == "100";
      MakeFiles();
      std::filesystem::remove(host_ / "log");
      std::vector<std::string> steps = {"log", "log", "load", "call"};
      steps.insert(steps.end(), c.first.begin(), c.first.end());
      steps.insert(steps.end(), {"hold", c.held, ms, "call"});
      steps.insert(steps.end(), c.call.begin(), c.call.end());
      steps.push_back("free");
      const RunResult r = host_.Bare(steps);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, std::string(c.first_answer) + (brief ? "1\n" : c.held_long));
      const std::string log = ReadAll(host_ / "log");
      EXPECT_NE(log.find(brief ? "was held by another program" : "still refused after"),
                std::string::npos)
          << log;
      if (!brief) {
        EXPECT_NE(log.find("(32)"), std::string::npos) << log;  // a sharing violation
      }
      if (c.held == kMarker) {
        EXPECT_EQ(Exists(host_ / kMarker), !brief);
      }
    }
  }
}

TEST_F(BusyFiles, TheSaversFlushesNeverFailACall) {
  const RunResult r = host_.Bare({"load", "overlap", "3000", "free"});
  EXPECT_EQ(r.exit_code, 0);
  int calls = 0, failed = -1;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "calls %d failed %d", &calls, &failed), 2) << r.out;
  EXPECT_GT(calls, 10);  // an emulated machine makes a few dozen
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace kfx

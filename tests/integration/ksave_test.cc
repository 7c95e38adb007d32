// KSAVE through a host process: history files across runs of the host, their
// names and bytes, and files another program holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host_folder.h"

namespace kfx {
namespace {

// The record of a day stamp and a value, little-endian.
std::string Record(uint32_t stamp, float value) {
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(stamp >> (8 * i));
  std::memcpy(&out[4], &value, 4);
  return out;
}

constexpr uint32_t kJan1 = 1577836430, kJan2 = kJan1 + 86400, kJan3 = kJan2 + 86400;

class KsaveHost : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(host_ / "USERDATA/SelfData/a1"); }
  std::string SelfData(const std::string& name) const {
    return host_ / ("USERDATA/SelfData/" + name);
  }

  HostFolder host_;
};

TEST_F(KsaveHost, HistoryAcrossRunsOfTheHost) {
  struct Step {
    std::vector<std::string> call;
    const char* answer;
    std::string file;
  } steps[] = {
      {{"1", "12.5", "1", "--date", "2020-01-01"}, "1", Record(kJan1, 12.5f)},
      {{"1", "7", "1", "--date", "2020-01-01", "--time", "09:30:00"}, "1", Record(kJan1, 7)},
      {{"1", "8", "1", "--date", "2020-01-02"}, "1", Record(kJan1, 7) + Record(kJan2, 8)},
      {{"1", "9", "1", "--date", "2019-12-31"}, "1", Record(kJan1, 7) + Record(kJan2, 8)},
      {{"1", "8888", "-", "--date", "2019-06-01"}, "8", Record(kJan1, 7) + Record(kJan2, 8)},
      {{"1", "-2.25", "-", "--date", "2020-01-03"}, "1", Record(kJan3, -2.25f)},
  };
  for (const Step& s : steps) {
    std::vector<std::string> args = {"KSAVE"};
    args.insert(args.end(), s.call.begin(), s.call.end());
    args.insert(args.end(), {"--code", "600000"});
    EXPECT_EQ(host_.Call(args), s.answer) << s.call[1];
    EXPECT_EQ(ReadAll(SelfData("a1/SH600000.dat")), s.file) << s.call[1];
  }
  // The record bytes of 2020-01-01 with the value 12.5.
  EXPECT_EQ(Record(kJan1, 12.5f), std::string("\x8E\xDF\x0B\x5E\x00\x00\x48\x41", 8));
}

// A record cut short (a host killed while it was added) is read past, and
// the next write in history mode leaves whole records only.
TEST_F(KsaveHost, ACutRecordIsDroppedByTheNextWrite) {
  const std::string cut = Record(kJan2, 9).substr(0, 3);
  struct Case {
    const char* date;
    std::string after;
  } cases[] = {
      {"2020-01-02", Record(kJan1, 7) + Record(kJan2, 5)},
      {"2020-01-01", Record(kJan1, 5)},
      {"2019-12-31", Record(kJan1, 7)},
  };
  for (const Case& c : cases) {
    WriteAll(SelfData("a1/SH600000.dat"), Record(kJan1, 7) + cut);
    EXPECT_EQ(host_.Call({"KSAVE", "1", "8888", "--code", "600000"}), "7") << c.date;
    EXPECT_EQ(host_.Call({"KSAVE", "1", "5", "1", "--code", "600000", "--date", c.date}), "1")
        << c.date;
    EXPECT_EQ(ReadAll(SelfData("a1/SH600000.dat")), c.after) << c.date;
  }
}

TEST_F(KsaveHost, NamesAndTheSharedFileBesideAMissingFolder) {
  EXPECT_EQ(host_.Call({"KSAVE", "1", "3", "0", "0", "--code", "600000"}), "1");
  EXPECT_EQ(host_.Call({"KSAVE", "1", "3", "0", "9", "--code", "900001"}), "1");
  EXPECT_EQ(host_.Call({"KSAVE", "1", "3", "-", "-", "--code", "000001"}), "1");
  EXPECT_EQ(Names(SelfData("a1")),
            (std::vector<std::string>{"600000", "SH900001.dat", "SZ000001.dat"}));
  EXPECT_EQ(host_.Call({"KSAVE", "2", "4", "--code", "600000"}), "1");
  EXPECT_EQ(host_.Call({"KSAVE", "2", "5", "--code", "000001"}), "1");
  EXPECT_EQ(host_.Call({"KSAVE", "2", "8888", "--code", "600000"}), "5");
  EXPECT_EQ(ReadAll(SelfData("a2.oth")), Record(kJan2, 5));
  EXPECT_FALSE(Exists(SelfData("a2")));
}

TEST_F(KsaveHost, RefusalsAndFailuresWriteNothing) {
  // A read request for a missing file, refused values and folder numbers.
  EXPECT_EQ(host_.Call({"KSAVE", "1", "8888", "--code", "600000"}), "0");
  EXPECT_EQ(host_.Call({"KSAVE", "1", "-999999", "--code", "600000"}), "0");
  EXPECT_EQ(host_.Call({"KSAVE", "0", "5", "--code", "600000"}), "0");
  // Codes that could leave the folder, on Windows too.
  EXPECT_EQ(host_.Call({"KSAVE", "1", "5", "0", "0", "--code", "..\\x"}), "-1");
  EXPECT_EQ(host_.Call({"KSAVE", "1", "5", "0", "0", "--code", "CON"}), "-1");
  EXPECT_EQ(host_.Call({"KSAVE", "1", "5", "0", "0", "--code", ".."}), "-1");
  // and names Windows would store under another name or open as a device.
  for (const char* code : {"ab.", ". .", "CONIN$", "CONOUT$", "CLOCK$"})
    EXPECT_EQ(host_.Call({"KSAVE", "1", "5", "0", "0", "--code", code}), "-1") << code;
  EXPECT_TRUE(Names(SelfData("a1")).empty());
  // Without SelfData even the shared file cannot be made.
  std::filesystem::remove_all(SelfData(""));
  EXPECT_EQ(host_.Call({"KSAVE", "1", "5", "--code", "600000"}), "-1");
  EXPECT_EQ(host_.Call({"KSAVE", "1", "8888", "--code", "600000"}), "0");
  EXPECT_FALSE(Exists(SelfData("")));
}

TEST_F(KsaveHost, AFileAnotherProgramHoldsIsLeftWhole) {
  if (!host_.windows()) GTEST_SKIP() << "opening a file shuts nobody out on POSIX";
  const std::string file = Record(kJan1, 1) + Record(kJan2, 2);
  WriteAll(SelfData("a1/SH600000.dat"), file);
  const std::string held = "USERDATA/SelfData/a1/SH600000.dat";
  for (const char* keep : {"1", "0"})
    EXPECT_EQ(host_.Call({"KSAVE", "1", "3", keep, "--code", "600000", "--date", "2020-01-03",
                          "--hold", held}),
              "-1")
        << keep;
  EXPECT_EQ(host_.Call({"KSAVE", "1", "8888", "--code", "600000", "--hold", held}), "-1");
  EXPECT_EQ(ReadAll(SelfData("a1/SH600000.dat")), file);
  EXPECT_EQ(Names(SelfData("a1")), std::vector<std::string>{"SH600000.dat"});
  EXPECT_EQ(host_.Call({"KSAVE", "1", "8888", "--code", "600000"}), "2");
}

}  // namespace
}  // namespace kfx

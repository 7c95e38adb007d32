// KDIR: marker files in numbered set folders under the data folder.
#include <sys/stat.h>

#include <filesystem>

#include "exports/exports.h"
#include "test_env.h"

namespace kfx {
namespace {

class KdirTest : public LibraryTest {
 protected:
  std::string Set(const std::string& set, const std::string& name = "") const {
    return DataPath(set + (name.empty() ? "" : "/" + name));
  }

  // One KDIR call: set number, operation, stock code and the last bar's price.
  float Dir(float set, float op, const std::string& code = "600000", float price = 10.0f) {
    HostCall c;
    c.code = code;
    c.args = {set, op};
    c.price = price;
    return c.Run(KDIR);
  }
};

TEST_F(KdirTest, MarkersOfOneStock) {
  struct Step {
    const char* what;
    float op;
    float answer;
    bool marker_after;
    // An empty marker before the step, as an older version left one when the
    // host died between making it and writing it.
    bool empty_before = false;
  } steps[] = {
      {"test before", 6, 0, false},
      {"remove without a marker", 0, 0, false},
      {"add", 1, 1, true},
      {"add again", 1, 0, true},
      {"test after adding", 6, 1, true},
      {"remove", 0, 1, false},
      {"test after removing", 6, 0, false},
      {"test an empty marker", 6, 1, true, true},
      {"add over an empty marker: written whole", 1, 1, true, true},
      {"add again after mending", 1, 0, true},
      {"remove an empty marker", 0, 1, false, true},
  };
  const std::string marker = Set("7", "SH600000.a");
  for (const Step& s : steps) {
    if (s.empty_before) WriteAll(marker, "");
    EXPECT_EQ(Dir(7, s.op), s.answer) << s.what;
    EXPECT_EQ(Exists(marker), s.marker_after) << s.what;
    if (s.op == 1 && s.marker_after) {
      EXPECT_EQ(ReadAll(marker).size(), 20u) << s.what;
    }
  }
  EXPECT_EQ(Names(Set("7")), std::vector<std::string>{}) << "no temporary file is left";
}

TEST_F(KdirTest, MarkerBytesAreThePriceThenZeros) {
  EXPECT_EQ(Dir(7, 1, "600000", 10.5f), 1.0f);
  const std::string bytes("\x00\x00\x28\x41", 4);
  EXPECT_EQ(ReadAll(Set("7", "SH600000.a")), bytes + std::string(16, '\0'));
  // A second add leaves the first marker's bytes.
  EXPECT_EQ(Dir(7, 1, "600000", 99.0f), 0.0f);
  EXPECT_EQ(ReadAll(Set("7", "SH600000.a")), bytes + std::string(16, '\0'));
}

TEST_F(KdirTest, CountAndClear) {
  EXPECT_EQ(Dir(7, 2), 0.0f);
  EXPECT_TRUE(std::filesystem::is_directory(Set("7")));
  for (const char* code : {"600000", "000001", "400001"}) EXPECT_EQ(Dir(7, 1, code), 1.0f);
  EXPECT_EQ(Dir(7, 2), 3.0f);
  EXPECT_EQ(Dir(8, 2), 0.0f);  // sets are apart
  EXPECT_EQ(Dir(7, 3), 3.0f);  // the number of markers removed
  EXPECT_EQ(Dir(7, 2), 0.0f);
  EXPECT_EQ(Dir(7, 3), 0.0f);
  EXPECT_TRUE(std::filesystem::is_directory(Set("7")));
}

TEST_F(KdirTest, EveryEntryMatchingTheMarkerPatternCounts) {
  EXPECT_EQ(Dir(7, 1), 1.0f);
  ::mkdir(Set("7", "x.a").c_str(), 0777);
  WriteAll(Set("7", ".y.a"), "hidden by name");
  WriteAll(Set("7", ".a"), "");
  WriteAll(Set("7", "R.A"), "read-only");
  ::chmod(Set("7", "R.A").c_str(), 0444);
  WriteAll(Set("7", "x.a/inner.a"), "in a subfolder");
  for (const char* other : {"x.ab", "x.a.b", "xa", "SH600000.a.tmp"}) WriteAll(Set("7", other), "");
  EXPECT_EQ(Dir(7, 2), 5.0f);
  // The subfolder survives, and is still counted.
  EXPECT_EQ(Dir(7, 3), 4.0f);
  EXPECT_EQ(Dir(7, 2), 1.0f);
  EXPECT_TRUE(Exists(Set("7", "x.a/inner.a")));
  EXPECT_TRUE(Exists(Set("7", "x.ab")));
  // A folder of a marker's name is no marker, and cannot be replaced by one.
  ::mkdir(Set("7", "SH600000.a").c_str(), 0777);
  EXPECT_EQ(Dir(7, 6), 0.0f);
  EXPECT_EQ(Dir(7, 0), 0.0f);
  EXPECT_EQ(Dir(7, 1), 0.0f);
  EXPECT_TRUE(std::filesystem::is_directory(Set("7", "SH600000.a")));
}

TEST_F(KdirTest, SetAndOperationNumbersAreRounded) {
  struct Case {
    float set;
    const char* folder;
  } cases[] = {{-3, "-3"}, {2.5f, "2"},  {3.5f, "4"},
               {0, "0"},   {-0.4f, "0"}, {4294967808.0f, "512"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Dir(c.set, 1), 1.0f) << c.set;
    EXPECT_TRUE(Exists(Set(c.folder, "SH600000.a"))) << c.set;
    std::filesystem::remove_all(Set(c.folder));
  }
  EXPECT_EQ(Dir(7, 1.4f), 1.0f);  // add
  EXPECT_EQ(Dir(7, 0.5f), 1.0f);  // 0: remove
  EXPECT_EQ(Dir(7, 1), 1.0f);
  EXPECT_EQ(Dir(7, 1.5f), 1.0f);  // 2: count
  EXPECT_EQ(Dir(7, 2.5f), 1.0f);  // 2: count
  EXPECT_TRUE(Exists(Set("7", "SH600000.a")));
}

TEST_F(KdirTest, OtherOperationsDoNothingButMakeTheFolders) {
  for (float op : {4.0f, 5.0f, 7.0f, -1.0f, 1e6f}) {
    std::filesystem::remove_all(DataPath(""));
    EXPECT_EQ(Dir(9, op), 0.0f) << op;
    EXPECT_TRUE(std::filesystem::is_directory(Set("9"))) << op;
    EXPECT_TRUE(std::filesystem::is_empty(Set("9"))) << op;
  }
}

// Looking a marker up or removing it needs no folder: a missing one means
// no marker. The folders come with the first marker written, or a count.
TEST_F(KdirTest, LookupsAndRemovalsMakeNoFolders) {
  struct Case {
    float op;
    float answer;
    bool folders_after;
  } cases[] = {{6, 0, false}, {0, 0, false}, {1, 1, true}, {2, 0, true}, {3, 0, true}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(DataPath(""));
    EXPECT_EQ(Dir(9, c.op), c.answer) << c.op;
    EXPECT_EQ(std::filesystem::is_directory(Set("9")), c.folders_after) << c.op;
  }
  // With the set folder there, the lookup finds the marker the add made.
  EXPECT_EQ(Dir(9, 1), 1.0f);
  EXPECT_EQ(Dir(9, 6), 1.0f);
}

TEST_F(KdirTest, CodesThatShareTheBareMarketCodeShareAMarker) {
  EXPECT_EQ(Dir(7, 1, "HK0001"), 1.0f);
  EXPECT_EQ(Dir(7, 6, ""), 1.0f);
  EXPECT_EQ(Dir(7, 6, "sh600000"), 1.0f);
  EXPECT_TRUE(Exists(Set("7", "SH.a")));
  EXPECT_EQ(Dir(7, 2), 1.0f);
}

TEST_F(KdirTest, ACodeThatCannotNameAFileTouchesNothing) {
  std::filesystem::remove_all(DataPath(""));
  // The last: a double-byte lead byte whose second byte would be the "." of ".a".
  for (const char* code :
       {"60/0000", "..\\x", "6000*0", "01234567890123456789012345678901", "60\xB0"})
    for (float op : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f})
      EXPECT_EQ(Dir(7, op, code), -1.0f) << code;
  EXPECT_FALSE(Exists(DataPath("")));
}

TEST_F(KdirTest, FoldersThatCannotBeMadeAnswerZero) {
  // Without USERDATA the data folder cannot be made.
  std::filesystem::remove_all(host_ / "USERDATA");
  for (float op : {0.0f, 1.0f, 2.0f, 3.0f, 6.0f}) EXPECT_EQ(Dir(7, op), 0.0f) << op;
  EXPECT_FALSE(Exists(host_ / "USERDATA"));
  // The data folder comes back when USERDATA does, as does the set folder.
  ::mkdir((host_ / "USERDATA").c_str(), 0777);
  EXPECT_EQ(Dir(7, 1), 1.0f);
  env_.Fail(FaultEnv::kCreateFolder, "8");
  EXPECT_EQ(Dir(8, 2), 0.0f);
  EXPECT_FALSE(Exists(Set("8")));
}

TEST_F(KdirTest, FailedWritesAndRemovalsAreNotReported) {
  env_.Fail(FaultEnv::kWrite, "SH600000.a");
  EXPECT_EQ(Dir(7, 1), 0.0f);
  EXPECT_FALSE(Exists(Set("7", "SH600000.a")));
  env_.Heal();
  for (const char* code : {"600000", "000001"}) EXPECT_EQ(Dir(7, 1, code), 1.0f);
  env_.Fail(FaultEnv::kDelete, "SH600000.a");
  EXPECT_EQ(Dir(7, 0), 1.0f);  // asked for, not done
  EXPECT_EQ(Dir(7, 3), 1.0f);  // only the other marker went
  EXPECT_EQ(Dir(7, 2), 1.0f);
  EXPECT_EQ(ReadAll(Set("7", "SH600000.a")).size(), 20u);
}

TEST_F(KdirTest, AFolderThatCannotBeListedFails) {
  EXPECT_EQ(Dir(7, 1), 1.0f);
  env_.Fail(FaultEnv::kList, "7");
  EXPECT_EQ(Dir(7, 2), -1.0f);
  EXPECT_EQ(Dir(7, 3), -1.0f);
  EXPECT_TRUE(Exists(Set("7", "SH600000.a")));
}

}  // namespace
}  // namespace kfx

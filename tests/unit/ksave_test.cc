// KSAVE: dated value histories in USERDATA/SelfData, their file names, day
// stamps and record bytes, and what a failure leaves behind.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "exports/exports.h"
#include "host/frame.h"
#include "host/times.h"
#include "status_matchers.h"
#include "store/history_file.h"
#include "test_env.h"

namespace kfx {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The day stamp of a local day, written out from its definition.
int32_t DayStampOf(int year, int month, int day) {
  return LocalStamp(year, month, day, 0) + 8 * 3600 - 370;
}

std::string Record(int32_t stamp, float value) {
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(stamp) >> (8 * i)));
  std::memcpy(&out[4], &value, 4);
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// Everything under a folder, as relative paths, to show nothing else was written.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(std::filesystem::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets a file's modification time far back, so that the next write shows.
void Age(const std::string& path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool Written(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec != 1000000000;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class KsaveTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ::mkdir(SelfData("").c_str(), 0777);
    ::mkdir(SelfData("a1").c_str(), 0777);
  }

  std::string SelfData(const std::string& name) const {
    return host_ / ("USERDATA/SelfData/" + name);
  }
  std::string File(const std::string& name) const { return SelfData("a1/" + name); }

  // One KSAVE call for `code` with its last bar at the given stamp.
  float Save(std::vector<float> args, int32_t stamp = LocalStamp(2020, 1, 2),
             const std::string& code = "600000") {
    HostCall c;
    c.code = code;
    c.args = std::move(args);
    c.stamp = stamp;
    return c.Run(KSAVE);
  }
};

TEST(DayStamp, IsTheSecondsFromTheOriginToThreePmForEveryDay) {
  const LocalDateTime origin = BarTimeToLocal(25569);  // 1970-01-01 15:06:09
  for (int day = 25570; day <= 50424; ++day) {
    int32_t stamp = 0;
    ASSERT_OK(DayStamp(day, &stamp)) << day;
    ASSERT_EQ(stamp, SecondsApart(origin, day + 0.625)) << day;
    ASSERT_EQ(stamp, (day - 25569) * int64_t{86400} - 370) << day;
    double back = 0;
    ASSERT_TRUE(StampDay(stamp, &back)) << day;
    ASSERT_EQ(back, day) << day;
  }
  for (double day : {25569.0, 50425.0, 0.0, -1.0}) {
    int32_t stamp = 0;
    EXPECT_TRUE(DayStamp(day, &stamp).IsInvalidArgument()) << day;
  }
  // Stamps past the 32-bit range of the bar time conversion all lie on the last day.
  for (int32_t stamp : {2147454847, 2147454848, 2147471630, INT32_MAX}) {
    double day = 0;
    EXPECT_TRUE(StampDay(stamp, &day)) << stamp;
    EXPECT_EQ(day, 50424) << stamp;
  }
  // Before 1970 only a local midnight names a day.
  double day = 0;
  EXPECT_TRUE(StampDay(-115200, &day));
  EXPECT_EQ(day, 25568);
  for (int32_t stamp : {-28801, -100000, INT32_MIN}) EXPECT_FALSE(StampDay(stamp, &day)) << stamp;
}

TEST_F(KsaveTest, DayStampsOfTheBarsDay) {
  struct Case {
    int year, month, day, hour;
    int32_t stamp;
  } cases[] = {
      {1970, 1, 2, 15, 86030},      {2020, 1, 1, 15, 1577836430}, {2020, 1, 2, 15, 1577922830},
      {2038, 1, 19, 3, 2147471630},  // the last day; bars past 03:14:07 cannot be converted
      {2020, 1, 2, 0, 1577922830},  {2020, 1, 2, 23, 1577922830},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Save({1, 3}, LocalStamp(c.year, c.month, c.day, c.hour)), 1.0f);
    EXPECT_EQ(ReadAll(File("SH600000.dat")), Record(c.stamp, 3)) << c.year << "-" << c.month;
  }
}

TEST_F(KsaveTest, RecordBytes) {
  ASSERT_EQ(Save({1, 12.5f}, LocalStamp(2020, 1, 1)), 1.0f);
  EXPECT_EQ(Hex(ReadAll(File("SH600000.dat"))), "8E DF 0B 5E 00 00 48 41 ");
}

// After the first write the file is only ever changed in place, and only
// when a record changes.
TEST_F(KsaveTest, HistoryModeKeepsOneRecordPerDayInOrder) {
  const int32_t jan2 = DayStampOf(2020, 1, 2), jan3 = DayStampOf(2020, 1, 3);
  struct Step {
    const char* what;
    int32_t bar;
    float value;
    std::string file;
    bool writes;
  } steps[] = {
      {"new stock", LocalStamp(2020, 1, 2), 1.5f, Record(jan2, 1.5f), true},
      {"same day replaces", LocalStamp(2020, 1, 2, 9), 2.5f, Record(jan2, 2.5f), true},
      {"next day appends", LocalStamp(2020, 1, 3), 3.5f, Record(jan2, 2.5f) + Record(jan3, 3.5f),
       true},
      {"earlier day changes nothing", LocalStamp(2020, 1, 1), 9,
       Record(jan2, 2.5f) + Record(jan3, 3.5f), false},
      {"same day again", LocalStamp(2020, 1, 3, 23), 4.5f, Record(jan2, 2.5f) + Record(jan3, 4.5f),
       true},
      {"later day appends", LocalStamp(2020, 1, 6), -4,
       Record(jan2, 2.5f) + Record(jan3, 4.5f) + Record(DayStampOf(2020, 1, 6), -4), true},
  };
  const std::string path = File("SH600000.dat");
  ino_t first = 0;
  for (const Step& s : steps) {
    if (first != 0) Age(path);
    EXPECT_EQ(Save({1, s.value, 1}, s.bar), 1.0f) << s.what;
    EXPECT_EQ(Hex(ReadAll(path)), Hex(s.file)) << s.what;
    EXPECT_EQ(Written(path), s.writes) << s.what;
    if (first == 0) first = Inode(path);
    EXPECT_EQ(Inode(path), first) << s.what;
  }
  EXPECT_EQ(jan3 - jan2, 86400);
}

TEST_F(KsaveTest, TheLastDayIsReadBackAsItself) {
  EXPECT_EQ(Save({1, 1, 1}, LocalStamp(2038, 1, 18)), 1.0f);
  EXPECT_EQ(Save({1, 2, 1}, LocalStamp(2038, 1, 19, 1)), 1.0f);
  EXPECT_EQ(Save({1, 3, 1}, LocalStamp(2038, 1, 19, 3)), 1.0f);
  EXPECT_EQ(ReadAll(File("SH600000.dat")),
            Record(DayStampOf(2038, 1, 18), 1) + Record(DayStampOf(2038, 1, 19), 3));
}

TEST_F(KsaveTest, LatestModeLeavesOneRecord) {
  std::string many;
  for (int d = 1; d <= 20; ++d) many += Record(DayStampOf(2019, 12, d), static_cast<float>(d));
  // Absent, zero, negative and NaN switches all keep the latest value only.
  for (std::vector<float> args : {std::vector<float>{1, 7}, {1, 7, 0}, {1, 7, -1}, {1, 7, kNaN}}) {
    WriteAll(File("SH600000.dat"), many);
    EXPECT_EQ(Save(args), 1.0f);
    EXPECT_EQ(ReadAll(File("SH600000.dat")), Record(DayStampOf(2020, 1, 2), 7));
  }
  // A file of one record has it rewritten in place, whatever its day.
  const ino_t inode = Inode(File("SH600000.dat"));
  EXPECT_EQ(Save({1, 8}, LocalStamp(2019, 6, 3)), 1.0f);
  EXPECT_EQ(ReadAll(File("SH600000.dat")), Record(DayStampOf(2019, 6, 3), 8));
  EXPECT_EQ(Inode(File("SH600000.dat")), inode);
}

TEST_F(KsaveTest, ReadRequestAnswersTheLastRecordAndWritesNothing) {
  const std::string file =
      Record(DayStampOf(2020, 1, 5), 1) + Record(DayStampOf(2020, 1, 7), 7.25f);
  WriteAll(File("SH600000.dat"), file);
  // Whatever the bar's day and the switch.
  for (std::vector<float> args : {std::vector<float>{1, 8888}, {1, 8888, 1}, {1, 8888, 0, -1}}) {
    EXPECT_EQ(Save(args, LocalStamp(2019, 6, 1)), 7.25f);
    EXPECT_EQ(ReadAll(File("SH600000.dat")), file);
  }
  // No file, or a file without a whole record: 0, and nothing is created.
  EXPECT_EQ(Save({1, 8888}, LocalStamp(2020, 1, 2), "000001"), 0.0f);
  EXPECT_EQ(Save({1, 8888, 1}, LocalStamp(2020, 1, 2), "000001"), 0.0f);
  EXPECT_FALSE(Exists(File("SZ000001.dat")));
  WriteAll(File("SZ000001.dat"), "\x01\x02");
  EXPECT_EQ(Save({1, 8888}, LocalStamp(2020, 1, 2), "000001"), 0.0f);
  EXPECT_EQ(ReadAll(File("SZ000001.dat")), "\x01\x02");
}

TEST_F(KsaveTest, RefusedArgumentsAnswerZeroAndWriteNothing) {
  const std::vector<std::vector<float>> refused = {
      {1, -999999}, {1, -1e7f}, {1, kNaN}, {0, 5}, {-1, 5}, {kNaN, 5}, {-0.0f, 5},
  };
  for (const auto& args : refused) EXPECT_EQ(Save(args), 0.0f) << args[0] << " " << args[1];
  EXPECT_TRUE(Tree(SelfData("")) == std::vector<std::string>{"a1"});
  EXPECT_EQ(Save({1, -999998.9f}), 1.0f);  // the first value above the floor is stored
}

TEST_F(KsaveTest, FolderNumberIsRounded) {
  struct Case {
    float arg;
    const char* folder;
  } cases[] = {{0.3f, "a0"}, {0.5f, "a0"}, {1.5f, "a2"}, {2.5f, "a2"}, {12, "a12"}};
  for (const Case& c : cases) {
    ::mkdir(SelfData(c.folder).c_str(), 0777);
    EXPECT_EQ(Save({c.arg, 4}), 1.0f) << c.arg;
    EXPECT_TRUE(Exists(SelfData(std::string(c.folder) + "/SH600000.dat"))) << c.arg;
    std::filesystem::remove_all(SelfData(c.folder));
  }
}

TEST_F(KsaveTest, NamingRules) {
  struct Case {
    std::optional<float> selector;
    const char* code;
    const char* file;
  } cases[] = {
      {0, "600000", "600000"},         {0, "000001", "SH000001.dat"},
      {9, "900001", "SH900001.dat"},   {9, "HK0001", "HK0001"},
      {0.4f, "600000", "600000"},      {8.6f, "600000", "600000"},
      {3, "000001", "SZ000001.dat"},   {{}, "000001", "SZ000001.dat"},
      {{}, "600000", "SH600000.dat"},  {-1, "400001", "S0400001.dat"},
      {1, " 600000 ", "SH600000.dat"}, {{}, "", "SH.dat"},
      {{}, "HK0001", "SH.dat"},        {{}, "..", "SH.dat"},
  };
  for (const Case& c : cases) {
    std::vector<float> args = {1, 2};
    if (c.selector) args = {1, 2, 0, *c.selector};
    EXPECT_EQ(Save(args, LocalStamp(2020, 1, 2), c.code), 1.0f) << c.code;
    EXPECT_TRUE(Tree(SelfData("a1")) == std::vector<std::string>{c.file})
        << c.code << " " << c.file;
    std::filesystem::remove(File(c.file));
  }
}

TEST_F(KsaveTest, CodesThatCouldLeaveTheFolderAreRefused) {
  struct Case {
    float selector;
    const char* code;
  } cases[] = {
      {-1, "60/0000"},
      {-1, "..\\600000"},
      {-1, "6000:0"},
      {-1, "60000?"},
      {-1,
       "6\x01"
       "0"},
      {-1, "01234567890123456789012345678901"},  // 32 bytes
      {0, ".."},
      {0, "."},
      {0, "..."},
      {0, "../x"},
      {0, "CON"},
      {0, "nul.txt"},
      {0, "Com1"},
      {0, "LPT9"},
      {9, "aux .dat"},
      {0, ""},
      // Names Windows would store as another name or open as a device.
      {0, ". ."},
      {0, "ab."},
      {0, "ab ."},
      {0, "CONIN$"},
      {9, "conout$.txt"},
      {0, "Clock$"},
      // A double-byte lead byte without its second byte, bare or before ".dat".
      {0, "6\xB0"},
      {-1, "60\xB0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Save({1, 2, 0, c.selector}, LocalStamp(2020, 1, 2), c.code), -1.0f) << c.code;
    EXPECT_EQ(Save({1, 2, 1, c.selector}, LocalStamp(2020, 1, 2), c.code), -1.0f) << c.code;
  }
  EXPECT_TRUE(Tree(host_ / "USERDATA") ==
              (std::vector<std::string>{"KData", "KData/kfx.lock", "SelfData", "SelfData/a1"}));
  // Codes that only look alike are plain names.
  EXPECT_EQ(Save({1, 2, 0, 0}, LocalStamp(2020, 1, 2), "COM10"), 1.0f);
  EXPECT_EQ(Save({1, 2, 0, 0}, LocalStamp(2020, 1, 2), "CONX"), 1.0f);
  EXPECT_EQ(Save({1, 2, 0, 0}, LocalStamp(2020, 1, 2), "6 00"), 1.0f);
  EXPECT_EQ(Save({1, 2, 0, 0}, LocalStamp(2020, 1, 2), "a.b"), 1.0f);
  EXPECT_EQ(Save({1, 2, 0, 0}, LocalStamp(2020, 1, 2), "6\xB0\xA1"), 1.0f);
  EXPECT_EQ(Save({1, 2, 0, 0}, LocalStamp(2020, 1, 2), "CONIN"), 1.0f);
}

TEST_F(KsaveTest, WithoutTheNumberedFolderAllStocksShareOneFileBesideIt) {
  EXPECT_EQ(Save({2, 1}, LocalStamp(2020, 1, 2), "600000"), 1.0f);
  EXPECT_EQ(Save({2, 2}, LocalStamp(2020, 1, 2), "000001"), 1.0f);
  EXPECT_EQ(Save({2, 3, 0, 0}, LocalStamp(2020, 1, 2), "900001"), 1.0f);
  EXPECT_EQ(ReadAll(SelfData("a2.oth")), Record(DayStampOf(2020, 1, 2), 3));
  EXPECT_EQ(Save({2, 8888}, LocalStamp(2020, 1, 2), "600000"), 3.0f);
  EXPECT_EQ(Save({2, 8888}, LocalStamp(2020, 1, 2), "000001"), 3.0f);
  // History mode appends to the shared file too, and another stock on the
  // same day rewrites that record; the folder is never made.
  EXPECT_EQ(Save({2, 4, 1}, LocalStamp(2020, 1, 3), "000001"), 1.0f);
  EXPECT_EQ(ReadAll(SelfData("a2.oth")),
            Record(DayStampOf(2020, 1, 2), 3) + Record(DayStampOf(2020, 1, 3), 4));
  EXPECT_EQ(Save({2, 5, 1, 0}, LocalStamp(2020, 1, 3), "600000"), 1.0f);
  EXPECT_EQ(ReadAll(SelfData("a2.oth")),
            Record(DayStampOf(2020, 1, 2), 3) + Record(DayStampOf(2020, 1, 3), 5));
  EXPECT_EQ(Save({2, 8888}, LocalStamp(2020, 1, 2), "300750"), 5.0f);
  EXPECT_FALSE(Exists(SelfData("a2")));
  // Once the folder is made, each stock has its own file there.
  ::mkdir(SelfData("a2").c_str(), 0777);
  EXPECT_EQ(Save({2, 6, 1}, LocalStamp(2020, 1, 3), "600000"), 1.0f);
  EXPECT_EQ(ReadAll(SelfData("a2/SH600000.dat")), Record(DayStampOf(2020, 1, 3), 6));
  EXPECT_EQ(Save({2, 8888}, LocalStamp(2020, 1, 2), "000001"), 0.0f);
}

// The odd ends a file can have are read past, and the next history-mode
// write leaves whole records only and loses none that counts: a record cut
// short (a host killed while a record was appended), blank records (a power
// cut before an appended record reached the disk) and a last record whose
// stamp names no day, which counts as older than any day.
TEST_F(KsaveTest, OddEndsOfAFileAreReadPast) {
  const std::string jan2 = Record(DayStampOf(2020, 1, 2), 5);
  const std::string cut = Record(DayStampOf(2020, 1, 3), 9).substr(0, 5);
  const std::string blank(8, '\0');
  const std::string no_day = Record(-100000, 7);
  struct Case {
    const char* what;
    std::string before;
    int32_t bar;
    std::vector<float> args;
    std::string after;
    float read;  // what a read request answers before the write
  } cases[] = {
      {"cut: next day",
       jan2 + cut,
       LocalStamp(2020, 1, 3),
       {1, 6, 1},
       jan2 + Record(DayStampOf(2020, 1, 3), 6),
       5},
      {"cut: same day",
       jan2 + cut,
       LocalStamp(2020, 1, 2),
       {1, 6, 1},
       Record(DayStampOf(2020, 1, 2), 6),
       5},
      {"cut: earlier day", jan2 + cut, LocalStamp(2020, 1, 1), {1, 6, 1}, jan2, 5},
      {"cut: no whole record",
       cut,
       LocalStamp(2020, 1, 3),
       {1, 6, 1},
       Record(DayStampOf(2020, 1, 3), 6),
       0},
      {"cut: latest mode",
       jan2 + cut,
       LocalStamp(2020, 1, 3),
       {1, 6},
       Record(DayStampOf(2020, 1, 3), 6),
       5},
      {"blank: next day overwrites it",
       jan2 + blank,
       LocalStamp(2020, 1, 3),
       {1, 6, 1},
       jan2 + Record(DayStampOf(2020, 1, 3), 6),
       5},
      {"blank: same day",
       jan2 + blank,
       LocalStamp(2020, 1, 2),
       {1, 6, 1},
       Record(DayStampOf(2020, 1, 2), 6),
       5},
      {"blank: earlier day cuts it off", jan2 + blank, LocalStamp(2020, 1, 1), {1, 6, 1}, jan2, 5},
      {"blanks and a cut record",
       jan2 + blank + blank + cut,
       LocalStamp(2020, 1, 3),
       {1, 6, 1},
       jan2 + Record(DayStampOf(2020, 1, 3), 6),
       5},
      {"blank alone",
       blank,
       LocalStamp(2020, 1, 3),
       {1, 6, 1},
       Record(DayStampOf(2020, 1, 3), 6),
       0},
      {"no day: a write follows it",
       no_day,
       LocalStamp(2020, 1, 3),
       {1, 6, 1},
       no_day + Record(DayStampOf(2020, 1, 3), 6),
       7},
      {"no day after whole records",
       jan2 + no_day,
       LocalStamp(2020, 1, 1),
       {1, 6, 1},
       jan2 + no_day + Record(DayStampOf(2020, 1, 1), 6),
       7},
      {"no day then blank",
       no_day + blank,
       LocalStamp(2020, 1, 3),
       {1, 6, 1},
       no_day + Record(DayStampOf(2020, 1, 3), 6),
       7},
  };
  for (const Case& c : cases) {
    WriteAll(File("SH600000.dat"), c.before);
    EXPECT_EQ(Save({1, 8888}), c.read) << c.what;
    EXPECT_EQ(Save(c.args, c.bar), 1.0f) << c.what;
    EXPECT_EQ(Hex(ReadAll(File("SH600000.dat"))), Hex(c.after)) << c.what;
  }
  // The file a write left goes on day by day.
  EXPECT_EQ(Save({1, 8, 1}, LocalStamp(2020, 1, 4)), 1.0f);
  EXPECT_EQ(Hex(ReadAll(File("SH600000.dat"))),
            Hex(no_day + Record(DayStampOf(2020, 1, 3), 6) + Record(DayStampOf(2020, 1, 4), 8)));
}

TEST_F(KsaveTest, ValuesAreStoredBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {inf, 1e-45f, -0.0f, 8888.001f}) {
    EXPECT_EQ(Save({1, v}), 1.0f);
    EXPECT_EQ(ReadAll(File("SH600000.dat")), Record(DayStampOf(2020, 1, 2), v)) << v;
    EXPECT_EQ(std::signbit(Save({1, 8888})), std::signbit(v));
  }
}

TEST_F(KsaveTest, BarDaysOutsideTheStampRangeFail) {
  for (int32_t bar : {LocalStamp(1970, 1, 1, 12), LocalStamp(1969, 6, 1, 0), -100000, INT32_MAX}) {
    EXPECT_EQ(Save({1, 2}), 1.0f);
    const std::string before = ReadAll(File("SH600000.dat"));
    EXPECT_EQ(Save({1, 3}, bar), -1.0f) << bar;
    EXPECT_EQ(Save({1, 3, 1}, bar), -1.0f) << bar;
    EXPECT_EQ(Save({1, 8888}, bar), -1.0f) << bar;  // reads check the day too
    EXPECT_EQ(ReadAll(File("SH600000.dat")), before);
  }
}

TEST_F(KsaveTest, WithoutSelfDataWritesFailAndReadsFindNothing) {
  std::filesystem::remove_all(SelfData(""));
  EXPECT_EQ(Save({1, 2}), -1.0f);
  EXPECT_EQ(Save({1, 2, 1}), -1.0f);
  EXPECT_EQ(Save({1, 8888}), 0.0f);
  EXPECT_FALSE(Exists(SelfData("")));
}

TEST_F(KsaveTest, FailuresLeaveTheFileWhole) {
  const std::string file = Record(DayStampOf(2020, 1, 1), 1) + Record(DayStampOf(2020, 1, 2), 2);
  struct Case {
    const char* what;
    FaultEnv::Op op;
    std::vector<float> args;
  } cases[] = {
      {"history read", FaultEnv::kRead, {1, 3, 1}},
      {"read request", FaultEnv::kRead, {1, 8888}},
      {"history write", FaultEnv::kWrite, {1, 3, 1}},
      {"latest write", FaultEnv::kWrite, {1, 3}},
  };
  for (const Case& c : cases) {
    WriteAll(File("SH600000.dat"), file);
    env_.Fail(c.op, "SH600000.dat");
    EXPECT_EQ(Save(c.args, LocalStamp(2020, 1, 3)), -1.0f) << c.what;
    env_.Heal();
    EXPECT_EQ(ReadAll(File("SH600000.dat")), file) << c.what;
    EXPECT_TRUE(Tree(SelfData("a1")) == std::vector<std::string>{"SH600000.dat"}) << c.what;
  }
}

TEST_F(KsaveTest, AReplacedFileIsNeverSeenHalfWritten) {
  // The file cannot be replaced (a folder of that name stands in the way of
  // the rename): the call fails and no temporary file is left.
  ::mkdir(File("SH600000.dat").c_str(), 0777);
  EXPECT_EQ(Save({1, 2}), -1.0f);
  EXPECT_EQ(Save({1, 2, 1}), -1.0f);
  EXPECT_TRUE(Tree(SelfData("a1")) == std::vector<std::string>{"SH600000.dat"});
}

}  // namespace
}  // namespace kfx

// The stock pool table, its file read at load and written at unload, and the
// text dumps.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "exports/exports.h"
#include "store/memstore.h"
#include "store/pool.h"
#include "store/pool_file.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

constexpr size_t kRecord = 81;
// The whole table: 5001 entries of 81 bytes each make 405081.
constexpr size_t kFile = 405081;

// One pool record laid out by hand, byte by byte.
std::string Record(const std::string& code, const std::string& entry_date = "", int32_t time = 0,
                   float price = 0, uint8_t code_length = 0xFF) {
  // Starts from 81 zero bytes and overwrites fields in place, so the size holds as long as the
  // code and the date have at most 10 characters. Byte 0 is the code's length, 1 to 10 its
  // characters, 11 the time, 27 the price, 43 the date's length and 44 to 53 its characters.
  std::string r(kRecord, '\0');
  // 0xFF stands for "use the real length", so that value itself cannot be put into a record
  // through this argument.
  r[0] = static_cast<char>(code_length != 0xFF ? code_length : code.size());
  r.replace(1, code.size(), code);
  std::memcpy(&r[11], &time, 4);
  std::memcpy(&r[27], &price, 4);
  r[43] = static_cast<char>(entry_date.size());
  r.replace(44, entry_date.size(), entry_date);
  return r;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Lines of a dump, CR LF removed; checks every line ends with CR LF.
std::vector<std::string> Lines(const std::string& dump) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "last line without CR LF";
    // Without this break, end + 2 would wrap round from npos to 1 and the loop would not end.
    if (end == std::string::npos) break;
    lines.push_back(dump.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class PoolTest : public LibraryTest {
 protected:
  // Unloads, sets the pool file (none for nullopt) and loads again.
  void LoadWith(const std::optional<std::string>& pool_file) {
    // The unload comes first because it writes the files itself; removing them before it would
    // leave its output for the next load.
    Unload();
    ::unlink(DataPath("KStock.kfx").c_str());
    ::unlink(DataPath("KStock1.kfx").c_str());
    ::unlink(DataPath("KStock2.kfx").c_str());
    if (pool_file) WriteAll(DataPath("KStock.kfx"), *pool_file);
    Load();
  }
  std::string Code(int i) { return std::string(TextOf(InspectPool()[i].Code)); }
  int FindEntry(const std::string& code) { return InspectPool().Find(code); }
  int FirstEmptyEntry() { return InspectPool().FirstEmpty(); }
  // Enters the code through the exported call, giving 1 on success. The stamp supplies the entry
  // date that the dumps show.
  float Enter(const std::string& code, int32_t stamp) {
    HostCall c;
    c.code = code;
    c.args = {1, 0, 5, 7};
    c.stamp = stamp;
    return c.Run(KSTK);
  }
};

TEST(PoolTable, ClearEntryZeroesOnlyItsFields) {
  auto pool = std::make_unique<PoolTable>();
  TPoolEntry& e = (*pool)[7];
  // A fill other than zero shows which bytes ClearEntry writes and which it leaves alone.
  std::memset(&e, 0xAB, sizeof e);
  pool->ClearEntry(7);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&e);
  for (size_t i = 0; i < kRecord; ++i) {
    // Cleared are the three length bytes (0, 43, 54), the price (27 to 30) and everything from 65
    // on. The characters of the strings and the rest of the bar stay.
    const bool cleared = i == 0 || (i >= 27 && i < 31) || i == 43 || i == 54 || i >= 65;
    EXPECT_EQ(bytes[i], cleared ? 0 : 0xAB) << "byte " << i;
  }
}

TEST(PoolTable, LookupsTrimAndCompareExactly) {
  auto table = std::make_unique<PoolTable>();
  PoolTable& pool = *table;
  pool.SetCode(0, "   ");  // blanks only: empty
  pool.SetCode(1, " 600000\t");
  pool.SetCode(2, "abc");
  EXPECT_TRUE(pool.IsEmpty(0));
  EXPECT_FALSE(pool.IsEmpty(1));
  EXPECT_EQ(pool.FirstEmpty(), 0);
  // Searching for the empty code gives the first empty entry, the same answer as FirstEmpty.
  EXPECT_EQ(pool.Find(""), 0);
  EXPECT_EQ(pool.Find("600000"), 1);
  EXPECT_EQ(pool.Find("abc"), 2);
  EXPECT_EQ(pool.Find("ABC"), -1);
  EXPECT_EQ(pool.Find("60000"), -1);
  pool.SetCode(3, "ABCDEFGHIJKL");  // cut to 10 bytes
  EXPECT_EQ(pool[3].Code.Length, 10);
  // Only the stored code is cut. The searched one is compared whole, so 12 characters cannot match
  // the 10 that were kept.
  EXPECT_EQ(pool.Find("ABCDEFGHIJKL"), -1);
  EXPECT_EQ(pool.Find("ABCDEFGHIJ"), 3);
  for (int i = 0; i < kPoolEntries; ++i) pool.SetCode(i, "X");
  EXPECT_EQ(pool.FirstEmpty(), -1);
  EXPECT_EQ(pool.Find(""), -1);
}

// With no pool file the load writes no dump, so the old KStock1.kfx stays. The unload still writes
// both its dump and a full pool file, all zeros, although nothing was entered.
TEST_F(PoolTest, NoPoolFile) {
  WriteAll(DataPath("KStock1.kfx"), "from an earlier run");
  Unload();
  ::unlink(DataPath("KStock.kfx").c_str());
  Load();
  EXPECT_EQ(FirstEmptyEntry(), 0);
  EXPECT_EQ(ReadAll(DataPath("KStock1.kfx")), "from an earlier run");
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KStock2.kfx")), Repeat(",\r\n", kPoolEntries));
  EXPECT_EQ(ReadAll(DataPath("KStock.kfx")), std::string(kFile, '\0'));
}

// A file shorter than the table fills the first entries and leaves the others empty. It keeps its
// 8100 bytes until something changes; then the whole table is written, with the new code at byte
// 8101, just after the length byte of entry 100.
TEST_F(PoolTest, HundredRecords) {
  std::string file;
  for (int i = 0; i < 100; ++i) file += Record("C" + std::to_string(i), "2019/5/1");
  LoadWith(file);
  EXPECT_EQ(Code(0), "C0");
  EXPECT_EQ(Code(99), "C99");
  EXPECT_EQ(FirstEmptyEntry(), 100);
  std::vector<std::string> lines = Lines(ReadAll(DataPath("KStock1.kfx")));
  ASSERT_EQ(lines.size(), 5001u);
  EXPECT_EQ(lines[0], "C0,2019/5/1");
  EXPECT_EQ(lines[99], "C99,2019/5/1");
  EXPECT_EQ(lines[100], ",");
  Unload();
  // Unchanged, the file is left as it was.
  EXPECT_EQ(ReadAll(DataPath("KStock.kfx")), file);
  LoadWith(file);
  EXPECT_EQ(Enter("C100", 1), 1.0f);
  Unload();
  const std::string written = ReadAll(DataPath("KStock.kfx"));
  ASSERT_EQ(written.size(), kFile);
  EXPECT_EQ(written.substr(0, file.size()), file);
  EXPECT_EQ(written.substr(file.size() + 1, 4), "C100");
}

TEST_F(PoolTest, EmptyFileStillWritesTheLoadDump) {
  LoadWith("");
  EXPECT_EQ(ReadAll(DataPath("KStock1.kfx")), Repeat(",\r\n", kPoolEntries));
}

TEST_F(PoolTest, DumpLineIsCodeCommaEntryDate) {
  EXPECT_EQ(Enter("SZ000001", LocalStamp(2019, 5, 1)), 1.0f);
  Unload();
  EXPECT_EQ(Lines(ReadAll(DataPath("KStock2.kfx")))[0], "SZ000001,2019/5/1");
  Load();
  EXPECT_EQ(Lines(ReadAll(DataPath("KStock1.kfx")))[0], "SZ000001,2019/5/1");
  EXPECT_EQ(FindEntry("SZ000001"), 0);
}

TEST_F(PoolTest, BlankCodeIsEmptyButDumpedAsStored) {
  LoadWith(Record("   ", "d") + Record("A", "e"));
  EXPECT_TRUE(InspectPool().IsEmpty(0));
  EXPECT_EQ(FirstEmptyEntry(), 0);
  std::vector<std::string> lines = Lines(ReadAll(DataPath("KStock1.kfx")));
  EXPECT_EQ(lines[0], "   ,d");
  EXPECT_EQ(lines[1], "A,e");
}

// Clearing an entry resets lengths, not characters, so the old text, the time and the stray bytes
// go out again at unload. The dump goes by the lengths and shows an empty line.
TEST_F(PoolTest, StaleBytesOfAClearedEntryReachTheNextFile) {
  std::string record = Record("ABC", "2019/5/1", 123456, 9.5f);
  record[5] = 'Z';  // a character byte past the code's length
  record[15] = 7;   // a host word of the bar
  LoadWith(record);
  HostCall c;
  c.code = "ABC";
  c.args = {0, 1};
  EXPECT_EQ(c.Run(KSTK), 1.0f);
  Unload();
  const std::string written = ReadAll(DataPath("KStock.kfx"));
  // Of the bytes that clearing zeroes, only 0, 43 and 27 to 30 were set in this record; 54 and 65
  // on were zero already.
  std::string expected = record;
  expected[0] = expected[43] = 0;
  std::memset(&expected[27], 0, 4);
  EXPECT_EQ(written.substr(0, kRecord), expected);
  EXPECT_EQ(Lines(ReadAll(DataPath("KStock2.kfx")))[0], ",");
}

// Entries run from 0 to 5000, so S5001 and S5002 are dropped at load. The file written later ends
// after S5000, and its first record is skipped in the comparison because S0 was cleared.
TEST_F(PoolTest, RecordsPastTheTableAreCutBack) {
  std::string file;
  for (int i = 0; i < 5003; ++i) file += Record("S" + std::to_string(i));
  LoadWith(file);
  EXPECT_EQ(Code(5000), "S5000");
  EXPECT_EQ(FindEntry("S5001"), -1);
  HostCall c;  // a change, so that the file is written
  c.code = "S0";
  c.args = {0, 1};
  EXPECT_EQ(c.Run(KSTK), 1.0f);
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KStock.kfx")).substr(kRecord), file.substr(kRecord, kFile - kRecord));
}

TEST_F(PoolTest, PartialLastRecordFillsTheStartOfItsEntry) {
  const std::string second = Record("B", "2019/5/2", 99);
  // Twenty bytes cover the code and the time but end before the date's length at byte 43.
  LoadWith(Record("A") + second.substr(0, 20));
  EXPECT_EQ(Code(1), "B");
  EXPECT_EQ(EntryBarOf(InspectPool()[1]).Time, 99);  // bytes 11 .. 19 came in
  EXPECT_EQ(InspectPool()[1].EntryDate.Length, 0);   // the rest stays cleared
  EXPECT_EQ(FirstEmptyEntry(), 2);
}

// The lengths 200, 255 and 11 all come in as 10. The code and the entry date have exactly 10
// characters here, so both read back complete.
TEST_F(PoolTest, LengthBytesAboveTenReadAsTen) {
  std::string record = Record("ABCDEFGHIJ", "2019/12/31", 0, 0, 200);
  record[43] = static_cast<char>(255);
  record[54] = 11;
  LoadWith(record);
  EXPECT_EQ(FindEntry("ABCDEFGHIJ"), 0);
  EXPECT_EQ(Lines(ReadAll(DataPath("KStock1.kfx")))[0], "ABCDEFGHIJ,2019/12/31");
  EXPECT_EQ(InspectPool()[0].LastDate.Length, 10);
}

// An injected failure at load or unload never costs the pool file an entry.
TEST_F(PoolTest, FailuresLeaveThePoolFileWhole) {
  struct Case {
    FaultEnv::Op op;
    const char* path;
    bool at_load;
    bool pool_loaded;  // the table holds the file's entries
    bool rewritten;    // the pool file is written at unload
  } cases[] = {
      // Unread at load, the file is read and merged once it can be.
      {FaultEnv::kRead, "KStock.kfx", true, false, true},
      // The dumps are for people to read: their failure stops nothing.
      {FaultEnv::kWrite, "KStock1.kfx", true, true, true},
      {FaultEnv::kWrite, "KStock2.kfx", false, true, true},
      {FaultEnv::kWrite, "KStock.kfx", false, true, false},
  };
  const std::string file = Record("A", "x") + Record("B", "y");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.at_load) env_.Fail(c.op, c.path);
    LoadWith(file);
    // The fault covers the load alone. In the first case the file can be read again by the time of
    // the unload, which is what lets the entries be merged.
    env_.Heal();
    EXPECT_EQ(FindEntry("B") == 1, c.pool_loaded);
    // Neither load fault leaves a load dump: an unread pool file has none written, and in the
    // other case the dump itself fails.
    EXPECT_EQ(Exists(DataPath("KStock1.kfx")), !c.at_load);
    EXPECT_EQ(Enter("NEW", LocalStamp(2020, 1, 2)), 1.0f);
    if (!c.at_load) env_.Fail(c.op, c.path);
    Unload();
    env_.Heal();
    const std::string written = ReadAll(DataPath("KStock.kfx"));
    if (c.rewritten) {
      ASSERT_EQ(written.size(), kFile);
      EXPECT_EQ(written.substr(0, file.size()), file);
      // NEW sits in entry 2 when the file was loaded, but in entry 0 when it was not. Either way
      // it must be written after the file's two records, with its code at byte 163.
      EXPECT_EQ(written.substr(file.size() + 1, 3), "NEW");
    } else {
      // A failed write leaves the earlier file complete, without NEW.
      EXPECT_EQ(written, file);
    }
    // The next case begins with LoadWith, which expects a loaded library to unload.
    Load();
  }
}

// Here the read fault lasts through the unload, so the file's entries cannot be merged. The pool
// file is then kept as it was, and NEW is found only in the dump, on the first line because the
// table started empty.
TEST_F(PoolTest, UnloadDumpIsWrittenEvenWhenThePoolFileIsKept) {
  env_.Fail(FaultEnv::kRead, "KStock.kfx");
  LoadWith(Record("A"));
  EXPECT_EQ(Enter("NEW", LocalStamp(2020, 1, 2)), 1.0f);
  Unload();
  env_.Heal();
  EXPECT_EQ(Lines(ReadAll(DataPath("KStock2.kfx")))[0], "NEW,2020/1/2");
  EXPECT_EQ(ReadAll(DataPath("KStock.kfx")), Record("A"));
}

// The pool works in memory without USERDATA, and the unload does not create that folder. The path
// changes between an unload and a load, so the first unload still uses the old one.
TEST_F(PoolTest, WithoutTheDataFolderNothingIsWritten) {
  Unload();
  ScratchDir bare;
  env_.SetHostExePath(bare / "host");
  Load();
  EXPECT_EQ(Enter("A", LocalStamp(2020, 1, 2)), 1.0f);
  Unload();
  EXPECT_FALSE(Exists(bare / "USERDATA"));
}

TEST_F(PoolTest, NothingSurvivesFromOneLoadingToTheNext) {
  StopSavers();  // no background save may put the entry into the file either
  EXPECT_EQ(Enter("A", LocalStamp(2020, 1, 2)), 1.0f);
  // With the entry kept out of the file, finding it after the next load could only mean that the
  // table in memory was not reset.
  env_.Fail(FaultEnv::kWrite, "KStock");
  Unload();
  env_.Heal();
  Load();
  EXPECT_EQ(FindEntry("A"), -1);
}

}  // namespace
}  // namespace kfx

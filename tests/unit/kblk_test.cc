// KBLK: the host's block files, how they are read (the scan), edited and
// written, their names, and what a failure leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "exports/exports.h"
#include "store/block_file.h"
#include "test_env.h"

namespace kfx {
namespace {

const std::string kHeader("\xA5\x00\x51\xFF", 4);
const std::string kPad(4, '\0');
// The two base names in GBK.
const std::string kStocks = "\xD7\xD4\xD1\xA1\xB9\xC9";
const std::string kPicks = "\xCE\xD2\xB5\xC4\xD7\xD4\xD1\xA1";

// A block file as the host writes it: the header, then 12-byte entries.
std::string Block(std::initializer_list<std::string> codes) {
  std::string out = kHeader;
  for (const std::string& c : codes) out += c + kPad;
  return out;
}

// An entry the file had cut short, as an edit keeps it: its bytes, then zero
// bytes up to eight.
std::string Padded(const std::string& cut) { return cut + std::string(8 - cut.size(), '\0'); }

TEST(ScanBlockText, GathersWhatTheHostReads) {
  struct Case {
    const char* what;
    std::string bytes, text;
  } cases[] = {
      {"empty", "", ""},
      {"header alone", kHeader, ""},
      {"entries", Block({"SH600000", "SZ000001"}), "SH600000SZ000001"},
      {"S0 entry passed over", Block({"S0400001", "SH600000"}), "SH600000"},
      {"S and letter apart", kHeader + "S" + kPad + "H600000", "SH600000"},
      {"letter before S", kHeader + "H" + kPad + "S600000", "SS600000"},
      {"cut short", kHeader + "SH6000", "SH6000"},
      {"copied bytes are any bytes", kHeader + std::string("SZ\x01\xFF 9\x00z", 8),
       std::string("SZ\x01\xFF 9\x00z", 8)},
      {"an entry starting inside another", "SH60SH600001", "SH60SSH600001"},
      {"letter case counts", Block({"sh600000", "Sh600001"}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanBlockText(c.bytes), c.text) << c.what;
}

TEST(FormatBlockFile, WholeEntriesOnlyAShortTailPadded) {
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"", kHeader},
      {"SH6000", Block({Padded("SH6000")})},
      {"SH600000", Block({"SH600000"})},
      {"SH600000SZ000001", Block({"SH600000", "SZ000001"})},
      {"SH600000SZ00", Block({"SH600000", Padded("SZ00")})},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBlockFile(c.text), c.bytes) << c.text;
}

// Lookups in a block's codes find exactly what a search of its text finds,
// in texts of whole entries and in texts where codes straddle them.
TEST(BlockCodes, FindsWhatTheTextHolds) {
  const char* const pieces[] = {"SH600000", "SZ000001", "SH600001", "S0400001", "SH60",
                                "S",        "H",        "Z",        "0",        "1"};
  const char* const codes[] = {"SH600000", "SZ000001", "SH600001", "S0400001",
                               "SH6000SH", "H600000S", "SZ000002"};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 12);
    const bool whole = rng() % 2 == 0;  // entries only, or any pieces
    for (int i = 0; i < n; ++i) text += pieces[rng() % (whole ? 4 : std::size(pieces))];
    const BlockCodes block(text);
    for (const char* code : codes) {
      ASSERT_EQ(block.Contains(code), text.find(code) != std::string::npos)
          << "'" << text << "' " << code;
    }
  }
}

class KblkTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ::mkdir(BlockDir().c_str(), 0777);
  }

  std::string BlockDir() const { return host_ / "USERDATA/block"; }
  std::string File(const std::string& name = kStocks) const {
    return BlockDir() + "/" + name + ".BLK";
  }

  // One KBLK call: operation, block number and, when given, argument 3.
  float Blk(float op, const std::string& code = "600000", float block = 0,
            std::optional<float> arg3 = {}) {
    HostCall c;
    c.code = code;
    c.args = {op, block};
    if (arg3) c.args.push_back(*arg3);
    return c.Run(KBLK);
  }
};

TEST_F(KblkTest, AddToANewBlockThenCountAndFind) {
  EXPECT_EQ(Blk(1), 1.0f);
  EXPECT_EQ(ReadAll(File()), kHeader + "SH600000" + kPad);
  EXPECT_EQ(ReadAll(File()).size(), 16u);
  EXPECT_EQ(Blk(2), 1.0f);
  EXPECT_EQ(Blk(6), 1.0f);
  EXPECT_EQ(Blk(6, "000001"), 0.0f);
  EXPECT_EQ(Names(BlockDir()), std::vector<std::string>{kStocks + ".BLK"});
}

// How an edit leaves the file: as it was (nothing changes), grown in place
// (an add), or replaced whole (a new file takes its name).
enum Written { kUntouched, kAppended, kReplaced };

Written HowWritten(const struct stat& before, bool existed, const std::string& path) {
  struct stat after {};
  if (::stat(path.c_str(), &after) != 0) return kUntouched;
  if (!existed || after.st_ino != before.st_ino) return kReplaced;
  if (after.st_size > before.st_size) return kAppended;
  return after.st_size == before.st_size && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                 after.st_mtim.tv_sec == before.st_mtim.tv_sec
             ? kUntouched
             : kReplaced;
}

TEST_F(KblkTest, Operations) {
  struct Case {
    const char* what;
    float op;
    const char* code;
    std::string before, after;
    Written how;
  } cases[] = {
      {"add appends", 1, "000001", Block({"SH600000"}), Block({"SH600000", "SZ000001"}), kAppended},
      {"add of a present code", 1, "600000", Block({"SZ000001", "SH600000"}),
       Block({"SZ000001", "SH600000"}), kUntouched},
      {"remove every occurrence, keep order", 0, "600000",
       Block({"SH600000", "SZ000001", "SH600000", "SH600004"}), Block({"SZ000001", "SH600004"}),
       kReplaced},
      {"remove of an absent code", 0, "600001", Block({"SH600000"}), Block({"SH600000"}),
       kUntouched},
      {"remove the last entry", 0, "600000", Block({"SH600000"}), kHeader, kReplaced},
      {"clear", 3, "600000", Block({"SH600000", "SZ000001"}), kHeader, kReplaced},
      {"clear of a header alone", 3, "600000", kHeader, kHeader, kUntouched},
      {"clear without a file", 3, "600000", "", kHeader, kReplaced},
      {"add to a header alone", 1, "400001", kHeader, Block({"S0400001"}), kAppended},
      {"add without a file", 1, "600000", "", Block({"SH600000"}), kReplaced},
      {"add to a header cut short", 1, "600000", kHeader.substr(0, 2), Block({"SH600000"}),
       kAppended},
      // The new code takes a whole entry after the cut one, where the host
      // finds it; the cut entry's bytes stay.
      {"add after an entry cut short", 1, "600000", Block({"SZ000001"}) + "SH6",
       Block({"SZ000001", Padded("SH6"), "SH600000"}), kAppended},
      {"add after a cut entry holding the code's start", 1, "600000",
       Block({"SZ000001"}) + "SH60000", Block({"SZ000001", Padded("SH60000"), "SH600000"}),
       kAppended},
      {"add after bytes no entry holds", 1, "600000", Block({"SZ000001"}) + "xx",
       Block({"SZ000001", "SH600000"}), kReplaced},
      {"remove before an entry cut short", 0, "000001", Block({"SZ000001"}) + "SH6",
       Block({Padded("SH6")}), kReplaced},
  };
  for (const Case& c : cases) {
    if (!c.before.empty()) WriteAll(File(), c.before);
    struct stat before {};
    const bool existed = ::stat(File().c_str(), &before) == 0;
    EXPECT_EQ(Blk(c.op, c.code), 1.0f) << c.what;
    EXPECT_EQ(ReadAll(File()), c.after) << c.what;
    EXPECT_EQ(HowWritten(before, existed, File()), c.how) << c.what;
    std::filesystem::remove(File());
  }
  EXPECT_EQ(Names(BlockDir()), std::vector<std::string>{});  // no temporary file left
}

TEST_F(KblkTest, ClearThenCount) {
  WriteAll(File(), Block({"SH600000", "SZ000001"}));
  EXPECT_EQ(Blk(2), 2.0f);
  EXPECT_EQ(Blk(3), 1.0f);
  EXPECT_EQ(ReadAll(File()), kHeader);
  EXPECT_EQ(Blk(2), 0.0f);
  EXPECT_EQ(Blk(6), 0.0f);
}

TEST_F(KblkTest, CountAndFindNeverWrite) {
  // No file: 0, and none is made.
  EXPECT_EQ(Blk(2), 0.0f);
  EXPECT_EQ(Blk(6), 0.0f);
  EXPECT_FALSE(Exists(File()));
  // A file is read as the scan gathers it, and left as it is.
  struct Case {
    std::string file;
    float count;
    float has_600000;
  } cases[] = {
      {Block({"SH600000", "SZ000001", "SH600004"}), 3, 1},
      {Block({"S0400001", "SZ000001"}), 1, 0},           // the S0 entry is not gathered
      {Block({"SZ000001"}) + "SH60", 2, 0},              // 12 characters: 1.5 rounds to 2
      {Block({"SZ000001", "SZ000002"}) + "SH60", 2, 0},  // 20: 2.5 rounds to 2
      {Block({"SZ000001"}) + "SH600", 2, 0},             // 13: 1.625
      {kHeader + "SH6 0 0000" + kPad, 1, 0},             // SH6000 once its blanks are dropped
      {"SH600000", 1, 1},                                // no header
  };
  for (const Case& c : cases) {
    WriteAll(File(), c.file);
    EXPECT_EQ(Blk(2), c.count) << ::testing::PrintToString(c.file);
    EXPECT_EQ(Blk(6), c.has_600000) << ::testing::PrintToString(c.file);
    EXPECT_EQ(ReadAll(File()), c.file);
  }
}

TEST_F(KblkTest, OtherOperationsRewriteWhatTheScanGathered) {
  const std::string well_formed = Block({"SH600000", "SZ000001", "SH600004"});
  for (float op : {4.0f, 5.0f, 7.0f, -1.0f, 100.0f}) {
    WriteAll(File(), well_formed);
    EXPECT_EQ(Blk(op), 1.0f) << op;
    EXPECT_EQ(ReadAll(File()), well_formed) << op;
  }
  struct Case {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"S0 entry dropped", Block({"SH600000", "S0400001", "SZ000001"}),
       Block({"SH600000", "SZ000001"})},
      {"no header, no pads", "SH600000SZ000001", Block({"SH600000", "SZ000001"})},
      {"junk between entries", kHeader + "xx\x01SH600000..." + kPad + "SZ000001",
       Block({"SH600000", "SZ000001"})},
      {"short tail padded to an entry", Block({"SH600000"}) + "SZ00",
       Block({"SH600000", Padded("SZ00")})},
      {"short text alone padded to an entry", kHeader + "SZ00", Block({Padded("SZ00")})},
      {"blanks removed", Block({"SZ 00000", "SH600000"}), Block({"SZ00000S", Padded("H600000")})},
      {"trailing control bytes removed", Block({"SH600000", "SZ00000\x01"}),
       Block({"SH600000", Padded("SZ00000")})},
      {"a padded entry stays as it is", Block({"SH600000", Padded("SZ00")}),
       Block({"SH600000", Padded("SZ00")})},
      {"no file", "", kHeader},
  };
  for (const Case& c : cases) {
    if (!c.before.empty()) WriteAll(File(), c.before);
    EXPECT_EQ(Blk(4), 1.0f) << c.what;
    EXPECT_EQ(ReadAll(File()), c.after) << c.what;
    std::filesystem::remove(File());
  }
}

TEST_F(KblkTest, FileNames) {
  struct Case {
    float block;
    std::optional<float> arg3;
    std::string name;
  } cases[] = {
      {0, {}, kStocks},          {-2, {}, kStocks},      {0.5f, {}, kStocks},
      {2.5f, {}, kStocks + "2"}, {3, {}, kStocks + "3"}, {12, {}, kStocks + "12"},
      {3, 0.0f, kPicks + "3"},   {0, 0.0f, kPicks},      {1, -5.0f, kPicks + "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Blk(1, "600000", c.block, c.arg3), 1.0f) << c.block;
    EXPECT_EQ(Names(BlockDir()), std::vector<std::string>{c.name + ".BLK"}) << c.block;
    std::filesystem::remove(File(c.name));
  }
}

TEST_F(KblkTest, CodesThatAreNotOneEntryCannotBeAddedRemovedOrFound) {
  const std::string file = Block({"SH600000", "SZ000001"});
  // Market codes SH, SH12, SH6000000 and SH60 000: none is one entry wide.
  for (const char* code : {"HK0001", "", "12", "6000000", "60 000"}) {
    WriteAll(File(), file);
    for (float op : {0.0f, 1.0f, 6.0f}) EXPECT_EQ(Blk(op, code), -1.0f) << code << " op " << op;
    EXPECT_EQ(Blk(2, code), 2.0f) << code;
    EXPECT_EQ(Blk(4, code), 1.0f) << code;
    EXPECT_EQ(ReadAll(File()), file) << code;
  }
}

TEST_F(KblkTest, CodesThatCannotNameAnythingFailEveryOperation) {
  const std::string file = Block({"SH600000"});
  WriteAll(File(), file);
  for (const char* code : {"60/0000", "6000\\00",
                           "600\x01"
                           "000"})
    for (float op : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f}) EXPECT_EQ(Blk(op, code), -1.0f) << op;
  EXPECT_EQ(ReadAll(File()), file);
}

TEST_F(KblkTest, WithoutTheBlockFolderEditsFailAndQueriesFindNothing) {
  ::rmdir(BlockDir().c_str());
  EXPECT_EQ(Blk(1), -1.0f);
  EXPECT_EQ(Blk(3), -1.0f);
  EXPECT_EQ(Blk(2), 0.0f);
  EXPECT_EQ(Blk(6), 0.0f);
  EXPECT_FALSE(Exists(BlockDir()));
}

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * int64_t{1000000000} + now.tv_nsec;
}

void SetModified(const std::string& path, int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The host edits its block files whenever it likes: what a call read before
// is used only while the file's stamp is the same, and was taken long
// enough after the file's last change for the clock to tell two writes apart.
TEST_F(KblkTest, TheHostsChangesAreSeenAtTheNextCall) {
  const std::string before = Block({"SH600000", "SZ000001"});
  const std::string after = Block({"SZ000002", "SZ000001"});  // the same size
  const int64_t hour_ago = NowNs() - 3600 * int64_t{1000000000} + 123456789;
  const std::string other = BlockDir() + "/other";
  struct Case {
    const char* what;
    int64_t read_at;  // the file's modification time when it is read first
    std::function<void()> change;
    float count_after;
  } cases[] = {
      {"rewritten in place within the same second", hour_ago,
       [&] {
         WriteAll(File(), after);
         SetModified(File(), hour_ago + 1000);
       },
       2},
      {"replaced by another file of the same size and time", hour_ago,
       [&] {
         WriteAll(other, after);
         SetModified(other, hour_ago);
         ASSERT_EQ(::rename(other.c_str(), File().c_str()), 0);
       },
       2},
      {"rewritten at the very same time, shortly after the last change", NowNs() - 500000000,
       [&] {
         struct stat st {};
         ::stat(File().c_str(), &st);
         WriteAll(File(), after);
         SetModified(File(), st.st_mtim.tv_sec * int64_t{1000000000} + st.st_mtim.tv_nsec);
       },
       2},
      {"removed", hour_ago, [&] { std::filesystem::remove(File()); }, 0},
  };
  for (const Case& c : cases) {
    WriteAll(File(), before);
    SetModified(File(), c.read_at);
    EXPECT_EQ(Blk(6), 1.0f) << c.what;
    EXPECT_EQ(Blk(2), 2.0f) << c.what;
    c.change();
    EXPECT_EQ(Blk(6), 0.0f) << c.what;
    EXPECT_EQ(Blk(6, "000002"), c.count_after > 0 ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(Blk(2), c.count_after) << c.what;
  }
}

// A file left alone since it was read is not read again, for lookups and
// edits alike. A stamp taken within two seconds of the file's last change
// proves nothing, the library's own write too (file numbers come back, and
// times can be coarse): the file is read again until a stamp of it settles.
TEST_F(KblkTest, AFileIsNotReadAgainOnceItsStampHasSettled) {
  WriteAll(File(), Block({"SH600000", "SZ000001"}));
  env_.SetStampClockAhead(3600 * int64_t{1000000000});  // as if left alone an hour
  EXPECT_EQ(Blk(2), 2.0f);
  env_.Fail(FaultEnv::kRead, ".BLK");
  EXPECT_EQ(Blk(6), 1.0f);
  EXPECT_EQ(Blk(6, "000002"), 0.0f);
  EXPECT_EQ(Blk(1, "000001"), 1.0f);  // an add of a present code reads and writes nothing
  env_.Heal();
  env_.SetStampClockAhead(0);
  EXPECT_EQ(Blk(1, "000002"), 1.0f);
  // Right after its own write, the library reads the file again.
  env_.Fail(FaultEnv::kRead, ".BLK");
  EXPECT_EQ(Blk(6, "000002"), -1.0f);
  env_.Heal();
  EXPECT_EQ(Blk(2), 3.0f);
  // Once settled, a look confirms the copy, and the stamp then proves it.
  env_.SetStampClockAhead(3600 * int64_t{1000000000});
  EXPECT_EQ(Blk(2), 3.0f);
  env_.Fail(FaultEnv::kRead, ".BLK");
  EXPECT_EQ(Blk(6, "000002"), 1.0f);
  EXPECT_EQ(Blk(2), 3.0f);
  env_.Heal();
  EXPECT_EQ(ReadAll(File()), Block({"SH600000", "SZ000001", "SZ000002"}));
}

TEST_F(KblkTest, FailuresLeaveTheFileWhole) {
  const std::string file = Block({"SH600000", "SZ000001"});
  WriteAll(File(), file);
  env_.Fail(FaultEnv::kRead, ".BLK");
  for (float op : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f}) EXPECT_EQ(Blk(op, "600004"), -1.0f) << op;
  env_.Heal();
  env_.Fail(FaultEnv::kWrite, ".BLK");
  // The edits that would change the file fail; those that change nothing
  // write nothing and answer as ever.
  const struct {
    float op;
    const char* code;
    float answer;
  } edits[] = {{1, "600004", -1}, {0, "600000", -1}, {3, "600000", -1},
               {0, "600004", 1},  {1, "600000", 1},  {4, "600000", 1}};
  for (const auto& e : edits) EXPECT_EQ(Blk(e.op, e.code), e.answer) << e.op << " " << e.code;
  EXPECT_EQ(Blk(2), 2.0f);  // reading still works
  env_.Heal();
  EXPECT_EQ(ReadAll(File()), file);
  EXPECT_EQ(Names(BlockDir()), std::vector<std::string>{kStocks + ".BLK"});
}

}  // namespace
}  // namespace kfx

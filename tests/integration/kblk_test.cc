// KBLK through a host process: the block files' GBK names as the file system
// shows them, edits of a file the host wrote, and a file another program is
// writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "host_folder.h"

namespace kfx {
namespace {

// The length is passed because the second byte is zero: without it the string would stop after one
// byte.
const std::string kHeader("\xA5\x00\x51\xFF", 4);
const std::string kPad(4, '\0');

// The bytes of a block file: the header, then each code followed by four zero bytes, in the order
// given. One eight-character code gives 4 + 8 + 4 = 16 bytes.
std::string Block(std::initializer_list<const char*> codes) {
  std::string out = kHeader;
  for (const char* c : codes) out += std::string(c) + kPad;
  return out;
}

class KblkHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(host_ / "USERDATA/block");
    auto names = BaseNamesFor(host_);
    // An unknown code page stops here, before the empty optional is dereferenced and before a test
    // body runs.
    ASSERT_TRUE(names.has_value()) << "unknown ANSI code page " << host_.Kfx({"codepage"}).out;
    names_ = *names;
  }
  std::string Relative(const std::string& name) const { return "USERDATA/block/" + name + ".BLK"; }
  std::string File(const std::string& name) const { return host_ / Relative(name); }
  std::string Blk(std::vector<std::string> args) const {
    args.insert(args.begin(), "KBLK");
    return host_.Call(args);
  }

  HostFolder host_;
  BaseNames names_;
};

TEST_F(KblkHost, BlockFileNames) {
  EXPECT_EQ(Blk({"1", "0", "--code", "600000"}), "1");
  EXPECT_EQ(ReadAll(File(names_.stocks)), Block({"SH600000"}));
  EXPECT_EQ(Blk({"2", "0"}), "1");
  EXPECT_EQ(Blk({"6", "-2", "--code", "600000"}), "1");
  // The fraction is dropped: 2.5 writes the file numbered 2, as the list below shows.
  EXPECT_EQ(Blk({"1", "2.5", "--code", "000001"}), "1");
  // A third argument, 0 here and 1 further down, selects the other base name.
  EXPECT_EQ(Blk({"1", "3", "0", "--code", "000001"}), "1");
  std::vector<std::string> made = {names_.stocks + ".BLK", names_.stocks + "2.BLK",
                                   names_.picks + "3.BLK"};
  // Which base name sorts first depends on the code page, so the order is not written out by hand.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(Names(host_ / "USERDATA/block"), made);
  EXPECT_EQ(ReadAll(File(names_.picks + "3")), Block({"SZ000001"}));
  // A block file the host wrote is found under the same name.
  WriteAll(File(names_.picks + "7"), Block({"SH600000", "SZ000001", "SH600004"}));
  EXPECT_EQ(Blk({"2", "7", "1"}), "3");
  EXPECT_EQ(Blk({"6", "7", "1", "--code", "600004"}), "1");
}

TEST_F(KblkHost, EditsOfAFileTheHostWrote) {
  const std::string file = File(names_.stocks);
  WriteAll(file, Block({"SH600000", "SZ000001", "SH600000", "SH600004"}));
  // Both entries of 600000 go in one call, yet the answer is 1, not the number removed.
  EXPECT_EQ(Blk({"0", "0", "--code", "600000"}), "1");
  EXPECT_EQ(ReadAll(file), Block({"SZ000001", "SH600004"}));
  EXPECT_EQ(Blk({"4", "0"}), "1");
  EXPECT_EQ(ReadAll(file), Block({"SZ000001", "SH600004"}));
  // 400001 is stored as S0400001, after the entries already there.
  EXPECT_EQ(Blk({"1", "0", "--code", "400001"}), "1");
  EXPECT_EQ(ReadAll(file), Block({"SZ000001", "SH600004", "S0400001"}));
  EXPECT_EQ(Blk({"2", "0"}), "2");  // the S0 entry is not read back
  EXPECT_EQ(Blk({"1", "0", "--code", "HK0001"}), "-1");
  // Clearing keeps the file and its header rather than deleting it.
  EXPECT_EQ(Blk({"3", "0"}), "1");
  EXPECT_EQ(ReadAll(file), kHeader);
  EXPECT_EQ(Names(host_ / "USERDATA/block"), std::vector<std::string>{names_.stocks + ".BLK"});
}

TEST_F(KblkHost, AFileAnotherProgramIsWritingIsLeftAlone) {
  if (!host_.windows()) GTEST_SKIP() << "opening a file shuts nobody out on POSIX";
  const std::string file = Block({"SH600000", "SZ000001"});
  WriteAll(File(names_.stocks), file);
  const std::string held = Relative(names_.stocks);
  for (const char* op : {"0", "1", "2", "3", "4", "6"})
    EXPECT_EQ(Blk({op, "0", "--code", "600004", "--hold", held}), "-1") << op;
  EXPECT_EQ(ReadAll(File(names_.stocks)), file);
  EXPECT_EQ(Names(host_ / "USERDATA/block"), std::vector<std::string>{names_.stocks + ".BLK"});
  // With the hold over, the same call counts both entries, so the -1 above came from the hold and
  // not from the file's content.
  EXPECT_EQ(Blk({"2", "0"}), "2");
}

TEST_F(KblkHost, WithoutTheBlockFolderEditsFail) {
  std::filesystem::remove(host_ / "USERDATA/block");
  EXPECT_EQ(Blk({"1", "0", "--code", "600000"}), "-1");
  // A missing folder counts as no entries, not as a failure.
  EXPECT_EQ(Blk({"2", "0"}), "0");
  EXPECT_FALSE(Exists(host_ / "USERDATA/block"));
}

}  // namespace
}  // namespace kfx

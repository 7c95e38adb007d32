// The memory stores through a real host process: their files at load and
// unload, slots that survive a restart, and an unload that meets a saver
// still writing (on Windows: a process that ends while a saver holds the
// library).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_folder.h"

namespace kfx {
namespace {

using Lines = std::vector<std::string>;

Lines SplitCrLf(const std::string& text) {
  Lines lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

std::string JoinCrLf(const Lines& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

const std::string kData1 = "KMEMDATA1.kfx";

TEST(MemStores, ARunWithoutFilesWritesAllThree) {
  HostFolder host;
  EXPECT_EQ(host.Call({"KRDM", "1", "1"}), "1");
  EXPECT_EQ(ReadAll(host.Data("KMEMBLK.kfx")), "");
  EXPECT_EQ(ReadAll(host.Data(kData1)), JoinCrLf(Lines(2000, "")));
  EXPECT_EQ(ReadAll(host.Data("KMEMDATA2.kfx")), "");
  EXPECT_EQ(Names(host.Data("")),
            (std::vector<std::string>{"KMEMBLK.kfx", kData1, "KMEMDATA2.kfx", "KStock.kfx",
                                      "KStock2.kfx", "kfx.lock"}));
}

TEST(MemStores, SlotsSurviveARestart) {
  HostFolder host;
  EXPECT_EQ(host.Call({"KMEM1", "1", "7", "1.5"}), "1");
  EXPECT_EQ(host.Call({"KMEMDATA1", "1", "8", "-2"}), "1");
  EXPECT_EQ(host.Call({"KMEM1", "1", "7", "1.5"}), "0");
  EXPECT_EQ(host.Call({"KMEMDATA1", "0", "7"}), "1.5");
  EXPECT_EQ(host.Call({"KMEM1", "0", "8"}), "-2");
  Lines slots = SplitCrLf(ReadAll(host.Data(kData1)));
  ASSERT_EQ(slots.size(), 2000u);
  EXPECT_EQ(slots[7], "1.500");
  EXPECT_EQ(slots[8], "-2.000");
}

TEST(MemStores, TheSlotTable) {
  HostFolder host;
  struct Case {
    std::vector<std::string> args;
    const char* answer;
  } cases[] = {
      {{"1", "0", "3"}, "1"},         {{"1", "1999", "4"}, "1"}, {{"0", "0"}, "3"},
      {{"0", "1999"}, "4"},           {{"0", "-1"}, "-1"},       {{"1", "2000", "1"}, "0"},
      {{"0", "2001"}, "0"},           {{"1", "5", "inf"}, "-1"}, {{"1", "5", "-1000000"}, "0"},
      {{"1", "5", "-999999.5"}, "1"}, {{"0", "5"}, "-999999.5"}, {{"1", "5"}, "-999999.5"},
      {{"1", "6", "123456789"}, "1"}, {{"2", "6"}, "123456792"}, {{"0", "1998.5", "9"}, "0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"KMEM1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(host.Call(args), c.answer) << testing::PrintToString(c.args);
  }
}

TEST(MemStores, FilesLoadLineForLineAndComeBackWithCrLf) {
  HostFolder host;
  std::filesystem::create_directory(host.Data(""));
  struct Case {
    std::string file;
    Lines head;  // the first lines written back
    size_t lines;
  } cases[] = {
      {"1.5\n2.5\n3.5", {"1.5", "2.5", "3.5", ""}, 2000},
      {"1.5\r2.5\r3.5\r", {"1.5", "2.5", "3.5", ""}, 2000},
      {std::string("1.5\r\n2.5\r\n3.5\0009\r\n4\r\n", 19), {"1.5", "2.5", "3.5", ""}, 2000},
      {JoinCrLf(Lines(2500, "2.5")), Lines(2500, "2.5"), 2500},
  };
  for (Case& c : cases) {
    WriteAll(host.Data(kData1), c.file);
    EXPECT_EQ(host.Call({"KMEM1", "0", "1"}), "2.5");
    EXPECT_EQ(ReadAll(host.Data(kData1)), c.file);  // a read writes nothing
    EXPECT_EQ(host.Call({"KMEM1", "1", "1999", "7"}), "1");
    Lines written = SplitCrLf(ReadAll(host.Data(kData1)));
    EXPECT_EQ(written.size(), c.lines);
    ASSERT_GE(written.size(), 2000u);
    EXPECT_EQ(written[1999], "7.000");
    written.resize(std::min(written.size(), c.head.size()));
    if (c.head.size() > 1999) c.head[1999] = "7.000";
    EXPECT_EQ(written, c.head);
  }
}

// The library unloads right after a change, while the saver it started is
// still copying or writing a large store. Natively the unload waits for the
// saver; on Windows the saver keeps the library loaded, and the process may
// end first. Either way the file must end up with the newest state, whole.
TEST(MemStores, AnUnloadDuringASaveKeepsTheNewestState) {
  HostFolder host;
  std::filesystem::create_directory(host.Data(""));
  Lines slots(200000, "1.000");
  WriteAll(host.Data(kData1), JoinCrLf(slots));
  for (int v = 2; v <= 4; ++v) {
    const std::string value = std::to_string(v);
    EXPECT_EQ(host.Call({"KMEM1", "1", "7", value}), "1");
    slots[7] = value + ".000";
    EXPECT_EQ(ReadAll(host.Data(kData1)), JoinCrLf(slots)) << "after writing " << v;
  }
}

}  // namespace
}  // namespace kfx

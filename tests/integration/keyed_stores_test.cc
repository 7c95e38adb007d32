// KMEM2, KMEMDATA2 and KMEMBLK through a real host process: every call is a
// run of its own, so what one call stores the next finds in the store file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_folder.h"

namespace kfx {
namespace {

TEST(KeyedStores, ValuesOutliveTheRun) {
  HostFolder host;
  EXPECT_EQ(host.Call({"KMEM2", "1", "5", "12.5", "--code", "600000"}), "1");
  EXPECT_EQ(host.Call({"KMEMDATA2", "1", "5", "-2", "--code", "000001"}), "1");
  EXPECT_EQ(host.Call({"KMEM2", "1", "5", "12.5", "--code", "600000"}), "0");
  EXPECT_EQ(host.Call({"KMEMDATA2", "2", "5", "--code", "600000"}), "12.5");
  EXPECT_EQ(host.Call({"KMEM2", "2", "5", "--code", "000001"}), "-2");
  EXPECT_EQ(host.Call({"KMEM2", "1", "5", "-", "--code", "600000"}), "0");  // no value
  EXPECT_EQ(host.Call({"KMEM2", "1", "5", "inf", "--code", "600000"}), "-1");
  EXPECT_EQ(host.Call({"KMEM2", "5", "0", "--code", "60:0000"}), "-1");
  EXPECT_EQ(ReadAll(host.Data("KMEMDATA2.kfx")), "A5ASH600000=12.500\r\nA5ASZ000001=-2.000\r\n");
  EXPECT_EQ(host.Call({"KMEM2", "4", "5"}), "1");
  EXPECT_EQ(ReadAll(host.Data("KMEMDATA2.kfx")), "");
}

TEST(KeyedStores, TagsOutliveTheRun) {
  HostFolder host;
  for (const char* n : {"3", "4", "5"})
    EXPECT_EQ(host.Call({"KMEMBLK", "1", n, "--code", "600000"}), "1") << n;
  EXPECT_EQ(host.Call({"KMEMBLK", "1", "4", "--code", "000001"}), "1");
  EXPECT_EQ(host.Call({"KMEMBLK", "1", "4", "--code", "600000"}), "0");
  EXPECT_EQ(host.Call({"KMEMBLK", "2", "4", "--code", "600000"}), "1");
  EXPECT_EQ(host.Call({"KMEMBLK", "3", "4"}), "2");
  EXPECT_EQ(host.Call({"KMEMBLK", "6", "3", "5", "--code", "600000"}), "1");
  EXPECT_EQ(host.Call({"KMEMBLK", "6", "3", "5", "--code", "000001"}), "0");
  EXPECT_EQ(host.Call({"KMEMBLK", "6", "3", "5", "1", "--code", "000001"}), "1");
  EXPECT_EQ(host.Call({"KMEMBLK", "6", "1", "1000000", "3", "--code", "600000"}), "1");
  EXPECT_EQ(host.Call({"KMEMBLK", "0", "4", "--code", "600000"}), "1");
  EXPECT_EQ(ReadAll(host.Data("KMEMBLK.kfx")), "A3ASH600000\r\nA5ASH600000\r\nA4ASZ000001\r\n");
  EXPECT_EQ(host.Call({"KMEMBLK", "4", "0"}), "3");
  EXPECT_EQ(host.Call({"KMEMBLK", "0", "0"}), "1");
  EXPECT_EQ(ReadAll(host.Data("KMEMBLK.kfx")), "");
}

// Lines of any form load as they are and come back in their order with CR LF;
// only the lines a call names change.
TEST(KeyedStores, OddFilesComeBackAsTheyWere) {
  HostFolder host;
  std::filesystem::create_directory(host.Data(""));
  WriteAll(host.Data("KMEMDATA2.kfx"),
           "note\na5ash600000=9.000\rA5ASH600000=1.000\n\nA5ASH6000001=7.000\r\n"
           "A5ASH600000=1.000\r\n");
  WriteAll(host.Data("KMEMBLK.kfx"), " A5ASH600000 \na5ash600000\nA5ASH600000\n");
  EXPECT_EQ(host.Call({"KMEM2", "2", "5", "--code", "600000"}), "1");
  EXPECT_EQ(host.Call({"KMEM2", "1", "5", "2", "--code", "600000"}), "1");  // the first line
  EXPECT_EQ(ReadAll(host.Data("KMEMDATA2.kfx")),
            "note\r\na5ash600000=9.000\r\nA5ASH600000=2.000\r\n\r\nA5ASH6000001=7.000\r\n"
            "A5ASH600000=1.000\r\n");
  EXPECT_EQ(host.Call({"KMEM2", "3", "5", "--code", "600000"}), "1");  // both lines
  EXPECT_EQ(ReadAll(host.Data("KMEMDATA2.kfx")),
            "note\r\na5ash600000=9.000\r\n\r\nA5ASH6000001=7.000\r\n");
  EXPECT_EQ(host.Call({"KMEMBLK", "2", "5", "--code", "600000"}), "1");
  EXPECT_EQ(host.Call({"KMEMBLK", "0", "5", "--code", "600000"}), "1");  // the first line
  EXPECT_EQ(ReadAll(host.Data("KMEMBLK.kfx")), "a5ash600000\r\nA5ASH600000\r\n");
}

}  // namespace
}  // namespace kfx

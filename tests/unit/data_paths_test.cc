// The data layout: the names the library gives numbered folders and files,
// and reading the numbers back from names found in a folder, as `kfx show`
// does.
#include "store/data_paths.h"

#include <gtest/gtest.h>

#include <climits>

namespace kfx {
namespace {

// The name after the last separator.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

TEST(DataPaths, EveryNumberedNameReadsBackToItsNumber) {
  for (int32_t n : {0, 1, 7, 12, -3, INT32_MAX, INT32_MIN}) {
    int32_t back = 12345;
    EXPECT_TRUE(NumberNamed(NameOf(SetFolder(StoreDirOf(""), n)), &back)) << n;
    EXPECT_EQ(back, n);
    back = 12345;
    const std::string folder = HistoryFolder("", n);
    EXPECT_TRUE(HistoryFolderNumber(NameOf(folder), &back)) << n;
    EXPECT_EQ(back, n);
    back = 12345;
    EXPECT_TRUE(SharedHistoryNumber(NameOf(SharedHistoryFile(folder)), &back)) << n;
    EXPECT_EQ(back, n);
  }
}

TEST(DataPaths, NamesTheLibraryNeverGivesReadAsNoNumber) {
  struct Case {
    const char* name;
    int32_t set, history, shared;  // -1: no number
  } cases[] = {
      {"7", 7, -1, -1},           {"007", -1, -1, -1},        {"-0", -1, -1, -1},
      {"+7", -1, -1, -1},         {"", -1, -1, -1},           {"7a", -1, -1, -1},
      {"2147483648", -1, -1, -1}, {"a1", -1, 1, -1},          {"A1", -1, 1, -1},
      {"a01", -1, -1, -1},        {"a", -1, -1, -1},          {"b1", -1, -1, -1},
      {"a2.oth", -1, -1, 2},      {"A2.OTH", -1, -1, 2},      {"a2.othx", -1, -1, -1},
      {"a.oth", -1, -1, -1},      {"a2.oth.oth", -1, -1, -1},
  };
  for (const Case& c : cases) {
    int32_t n = -1;
    EXPECT_EQ(NumberNamed(c.name, &n) ? n : -1, c.set) << c.name;
    n = -1;
    EXPECT_EQ(HistoryFolderNumber(c.name, &n) ? n : -1, c.history) << c.name;
    n = -1;
    EXPECT_EQ(SharedHistoryNumber(c.name, &n) ? n : -1, c.shared) << c.name;
  }
}

TEST(DataPaths, AMarkersNameHoldsItsCode) {
  EXPECT_EQ(MarkerCode(NameOf(MarkerFile(SetFolder("d", 1), "SH600000"))), "SH600000");
  EXPECT_EQ(MarkerCode(NameOf(MarkerFile(SetFolder("d", 1), "SH"))), "SH");
}

}  // namespace
}  // namespace kfx

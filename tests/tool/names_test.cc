// Names as text for the terminal, and files as Windows programs write them:
// a GBK name among UTF-8 ones, byte order marks, and the progress of a
// long CSV.
#include <gtest/gtest.h>

#include "kfx/script/bars.h"
#include "kfx/system/system.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {
namespace {

TEST(Names, EachRunOfBytesInItsOwnEncoding) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK", "USERDATA/block/自选股.BLK"},
      // A user's UTF-8 folder above the host's GBK name; "选" alone would
      // read as UTF-8 (D1 A1), so a run is judged whole.
      {"/home/用户/host/USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9"
       "3.BLK",
       "/home/用户/host/USERDATA/block/自选股3.BLK"},
      {"plain/KMEMDATA2.kfx", "plain/KMEMDATA2.kfx"},
      {"bad\xFF\x1b[2J", "bad\\xFF\\x1B[2J"},
      // The second byte of a GBK pair may be ASCII: 皚 is B0 7D, not B0 and "}".
      {"\xB0\x7D\xC8\xEB.kfs", "皚入.kfs"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameText(c.name), c.shown) << c.name;
}

TEST(Files, ByteOrderMarksAndUtf16) {
  EXPECT_EQ(FileText("\xEF\xBB\xBF"
                     "code,date,close\r\n",
                     "b.csv"),
            "code,date,close\r\n");
  EXPECT_EQ(FileText("code", "b.csv"), "code");
  for (const char* utf16 : {"\xFF\xFE"
                            "c\0",
                            "\xFE\xFF\0c"}) {
    try {
      FileText(std::string(utf16, 4), "b.csv");
      ADD_FAILURE() << "UTF-16 taken";
    } catch (const ToolError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("b.csv is UTF-16 text", 0), 0u) << e.what();
    }
  }
}

TEST(Files, ALongCsvReportsItsProgress) {
  std::string csv = "code,date,close\n";
  for (int i = 0; i < 100000; ++i)
    csv += std::to_string(100000 + i) + ",2024-03-04," + std::to_string(i % 50 + 1) + "\n";
  std::vector<std::pair<size_t, size_t>> seen;
  const std::vector<Series> series = ParseBarsCsv(csv, "b.csv", [&](size_t done, size_t total) {
    seen.push_back({done, total});
  });
  EXPECT_EQ(series.size(), 100000u);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second, 100001u);  // every line of the file
    EXPECT_LE(seen[i].first, seen[i].second);
    if (i > 0) {
      EXPECT_GT(seen[i].first, seen[i - 1].first);
    }
  }
}

}  // namespace
}  // namespace kfxtool

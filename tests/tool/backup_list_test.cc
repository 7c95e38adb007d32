// A backup's list read back as written, names with blanks and GBK bytes
// included, and its moments in any offset from UTC; a time that does not
// name one moment as the list writes it is refused.
#include "kfx/backup/backup_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kfxtool {
namespace {

TEST(BackupList, TimesReadBackAsWritten) {
  const struct {
    int64_t utc_ms;
    int offset_minutes;
    const char* text;
  } cases[] = {
      {1714527000123, 480, "2024-05-01 09:30:00.123 +08:00"},
      {1714527000123, 0, "2024-05-01 01:30:00.123 +00:00"},
      {1714527000123, -570, "2024-04-30 16:00:00.123 -09:30"},
      {-1, 0, "1969-12-31 23:59:59.999 +00:00"},
      {951782400000, 480, "2000-02-29 08:00:00.000 +08:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeText({c.utc_ms, c.offset_minutes}), c.text);
    BackupTime t;
    ASSERT_TRUE(ParseTimeText(c.text, &t)) << c.text;
    EXPECT_EQ(t.utc_ms, c.utc_ms) << c.text;
    EXPECT_EQ(t.offset_minutes, c.offset_minutes) << c.text;
  }
  BackupTime t;
  for (const char* other :
       {"2023-02-29 09:30:00.123 +08:00", "2024-05-01 24:00:00.000 +08:00",
        "2024-05-01 09:30:00 +08:00", "2024-5-1 09:30:00.123 +08:00", "2024-05-01 09:30:00.123"})
    EXPECT_FALSE(ParseTimeText(other, &t)) << other;
}

TEST(BackupList, AListReadsBackAsWritten) {
  BackupList list;
  list.version = "1.0.0";
  list.taken = {1714527000123, 480};
  list.folders = {"USERDATA", "USERDATA/block", "USERDATA/SelfData", "USERDATA/SelfData/a1"};
  list.files = {
      {"USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK", 16, std::string(64, 'a')},
      {"USERDATA/SelfData/a1/60 0000.dat", 0, std::string(64, '0')},
      {"USERDATA/SelfData/a1.oth", 123456789012, std::string(64, 'f')},
  };
  const std::string text = FormatBackupList(list);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "kfx-backup 1, kfx 1.0.0, 2024-05-01 09:30:00.123 +08:00\r");
  BackupList read;
  std::vector<std::string> problems;
  ASSERT_TRUE(ParseBackupList(text, &read, &problems)) << testing::PrintToString(problems);
  EXPECT_EQ(read.version, list.version);
  EXPECT_EQ(read.taken.utc_ms, list.taken.utc_ms);
  EXPECT_EQ(read.folders, list.folders);
  ASSERT_EQ(read.files.size(), list.files.size());
  for (size_t i = 0; i < list.files.size(); ++i) {
    EXPECT_EQ(read.files[i].rel, list.files[i].rel);
    EXPECT_EQ(read.files[i].size, list.files[i].size);
    EXPECT_EQ(read.files[i].sha256, list.files[i].sha256);
  }
}

}  // namespace
}  // namespace kfxtool

// A backup's list of what it holds, kfx-backup.txt in the backup's folder:
// plain text for a person too, one entry a line ended by CR LF, names in
// the system's code page as the file system gives them:
//
// clang-format off
//   kfx-backup 1, kfx 0.9.0, 2024-05-01 09:30:00.123 +08:00
//   folder USERDATA
//   folder USERDATA/KData
//   3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b 24 USERDATA/KData/KMEMDATA2.kfx
//   end, 1 files, 2 folders
// clang-format on
//
// The first line: the list's format, the kfx that made the backup, and the
// moment the data was as copied (local time and its offset from UTC). Then
// each folder, parents first, and each file with its SHA-256 and size; the
// last line counts them, so that a list cut short is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kfxtool {

constexpr char kBackupListName[] = "kfx-backup.txt";

// A moment: milliseconds since 1970-01-01 UTC, and the offset of the local
// time it was taken in.
struct BackupTime {
  int64_t utc_ms = 0;
  int offset_minutes = 0;
};
// "2024-05-01 09:30:00.123 +08:00"; false from the parser for any other text.
std::string TimeText(const BackupTime& t);
bool ParseTimeText(const std::string& text, BackupTime* t);

struct ListedFile {
  std::string rel;  // as data_files.h names places
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

struct BackupList {
  std::string version;  // of the kfx that made it
  BackupTime taken;
  std::vector<std::string> folders;  // parents first
  std::vector<ListedFile> files;
};

std::string FormatBackupList(const BackupList& list);

// Reads a list as FormatBackupList writes it. Every line that is not, and
// every place that is no place of the data or names a file twice (or a file
// whose folder comes after it), is one line of *problems, "line N: what";
// false when there are any.
bool ParseBackupList(const std::string& text, BackupList* list, std::vector<std::string>* problems);

}  // namespace kfxtool

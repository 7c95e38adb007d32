/*
 * Turns a backup's list into text and back. FormatBackupList writes the header, the folders, the
 * files and the closing count; ParseBackupList reads the lines in that order and checks each entry
 * against the data's layout and the entries before it. HeaderLine, EndLine and TimeText fix the
 * exact wording, and the parser compares the end line and the time with what they would write, so
 * a change to either also changes which lists can be read.
 */
#include "kfx/backup/backup_list.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>

#include "host/times.h"
#include "kfx/backup/data_files.h"
#include "kfx/text/messages.h"

namespace kfxtool {

namespace {

constexpr int kFormat = 1;
constexpr char kFolderWord[] = "folder ";
constexpr int64_t kDayMs = 86400000;

// Rounds down where plain division rounds toward zero: FloorDiv(-1, kDayMs) is 0 - 1 = -1, so a
// moment just before 1970 falls at the end of day -1 and its time of day stays positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

bool IsSha256(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A size as the list writes it: decimal digits, no sign, no leading zero.
bool ParseSize(const std::string& text, uint64_t* size) {
  // Fifteen digits at most stay far below the limit of 64 bits, so the sum below cannot overflow.
  // "0" passes, "007" does not.
  if (text.empty() || text.size() > 15 || (text[0] == '0' && text.size() > 1)) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *size = v;
  return true;
}

std::string HeaderLine(const std::string& version, const BackupTime& taken) {
  return fmt::format("kfx-backup {}, kfx {}, {}", kFormat, version, TimeText(taken));
}

std::string EndLine(size_t files, size_t folders) {
  return fmt::format("end, {} files, {} folders", files, folders);
}

// "USERDATA/KData" gives "USERDATA"; a name without a slash gives "", which AddEntry takes as
// needing no folder before it.
std::string Parent(const std::string& rel) {
  const size_t cut = rel.rfind('/');
  return cut == std::string::npos ? "" : rel.substr(0, cut);
}

// "line N: what" of the line at index `line`.
void Problem(std::vector<std::string>* problems, size_t line, const std::string& what) {
  problems->push_back(Tr(Msg::kBackupListLine, line + 1, what));
}

// The list's lines, each without its CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back(text.substr(start, at - start));
  // A last line without its LF still counts, while a text ending in LF yields no empty line after
  // it.
  if (start < text.size()) lines.push_back(text.substr(start));
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

// The first line: the list's format, the kfx that made it and the moment.
// False when the rest is not to be read: no list, or one of another format.
bool ParseHeader(const std::vector<std::string>& lines, BackupList* parsed,
                 std::vector<std::string>* problems) {
  int format = 0;
  char version[64] = {};
  int used = 0;
  // %n is not counted in the result, so a header that stops after the version still answers 2;
  // only used, left at 0, tells that the comma after it never matched. Otherwise used is where the
  // time starts: 25 for "kfx-backup 1, kfx 0.9.0, ".
  if (lines.empty() ||
      std::sscanf(lines[0].c_str(), "kfx-backup %d, kfx %63[^,], %n", &format, version, &used) !=
          2 ||
      used == 0) {
    Problem(problems, 0, Tr(Msg::kBackupListNoHeader));
    return false;
  }
  if (format != kFormat) {
    Problem(problems, 0, Tr(Msg::kBackupListLaterFormat, format, kFormat));
    return false;
  }
  parsed->version = version;
  // A bad time is noted but the reading goes on, so that the problems of the later lines are found
  // in the same pass.
  if (!ParseTimeText(lines[0].substr(static_cast<size_t>(used)), &parsed->taken))
    Problem(problems, 0, Tr(Msg::kBackupListNoTime));
  return true;
}

// The list read so far, with the places it names, to tell a place named
// twice or before its folder.
struct Entries {
  BackupList list;
  std::set<std::string> folders, files;
};

// Line i, a folder or a file, added to the list when it is a place of the
// data, named once and after its folder; a problem otherwise.
void AddEntry(const std::string& line, size_t i, Entries* entries,
              std::vector<std::string>* problems) {
  // No file line can be taken for a folder, as the "o" in "folder " is no hexadecimal digit.
  const bool folder = line.compare(0, sizeof kFolderWord - 1, kFolderWord) == 0;
  ListedFile file;
  if (folder) {
    file.rel = line.substr(sizeof kFolderWord - 1);
  } else {
    // Only the first two blanks divide the line; the rest is the name, which may hold blanks
    // itself.
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || !IsSha256(line.substr(0, first)) ||
        !ParseSize(line.substr(first + 1, second - first - 1), &file.size)) {
      Problem(problems, i, Tr(Msg::kBackupListNoEntry));
      return;
    }
    file.sha256 = line.substr(0, first);
    file.rel = line.substr(second + 1);
  }
  const DataKind kind = DataKindOf(file.rel, folder);
  if (kind == DataKind::kNone || !KeepableNames(file.rel)) {
    Problem(problems, i, Tr(Msg::kBackupListNoPlace, ShownRel(file.rel)));
    return;
  }
  const std::string parent = Parent(file.rel);
  // A folder that was refused is not in the set either, so each entry inside it is reported as
  // well.
  if (!parent.empty() && entries->folders.count(parent) == 0) {
    Problem(problems, i, Tr(Msg::kBackupListBeforeFolder, ShownRel(file.rel)));
    return;
  }
  if (!(folder ? entries->folders : entries->files).insert(file.rel).second) {
    Problem(problems, i, Tr(Msg::kBackupListTwice, ShownRel(file.rel)));
    return;
  }
  if (folder) {
    entries->list.folders.push_back(file.rel);
  } else {
    entries->list.files.push_back(file);
  }
}

}  // namespace

std::string TimeText(const BackupTime& t) {
  const int64_t local = t.utc_ms + int64_t{t.offset_minutes} * 60000;
  const int64_t day = FloorDiv(local, kDayMs);
  const int64_t in_day = local - day * kDayMs;
  const kfx::CivilDate date = kfx::DateOfDay(day + kfx::DayOfDate(1970, 1, 1));
  // The sign is written apart from the digits: -30 minutes gives "-00:30", where -30 / 60 alone
  // would be 0 and lose it.
  const int offset = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} {}{:02}:{:02}", date.year,
                     date.month, date.day, in_day / 3600000, in_day / 60000 % 60,
                     in_day / 1000 % 60, in_day % 1000, t.offset_minutes < 0 ? '-' : '+',
                     offset / 60, offset % 60);
}

// The scan is lenient about short numbers and about text after the offset; the comparison with
// TimeText at the end refuses both. 09:30 at +08:00 becomes 01:30 UTC. *t is set only on success.
bool ParseTimeText(const std::string& text, BackupTime* t) {
  int y, mo, d, h, mi, s, ms, oh, om;
  char sign;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %c%2d:%2d", &y, &mo, &d, &h, &mi, &s,
                  &ms, &sign, &oh, &om) != 10 ||
      (sign != '+' && sign != '-'))
    return false;
  BackupTime parsed;
  parsed.offset_minutes = (sign == '-' ? -1 : 1) * (oh * 60 + om);
  const int64_t local = (kfx::DayOfDate(y, mo, d) - kfx::DayOfDate(1970, 1, 1)) * kDayMs +
                        ((int64_t{h} * 60 + mi) * 60 + s) * 1000 + ms;
  parsed.utc_ms = local - int64_t{parsed.offset_minutes} * 60000;
  // Only the text the list writes: a day or an hour out of range reads as another.
  if (TimeText(parsed) != text) return false;
  *t = parsed;
  return true;
}

std::string FormatBackupList(const BackupList& list) {
  std::string text = HeaderLine(list.version, list.taken) + "\r\n";
  // Folders go before the files because the parser wants a file's folder named earlier; their own
  // order is kept, so list.folders must already have parents first.
  for (const std::string& f : list.folders) text += kFolderWord + f + "\r\n";
  for (const ListedFile& f : list.files)
    text += fmt::format("{} {} {}\r\n", f.sha256, f.size, f.rel);
  return text + EndLine(list.files.size(), list.folders.size()) + "\r\n";
}

bool ParseBackupList(const std::string& text, BackupList* list,
                     std::vector<std::string>* problems) {
  const std::vector<std::string> lines = Lines(text);
  // The caller's vector may hold problems already; only those added here make the answer false,
  // and *list is then left as it was.
  const size_t before = problems->size();
  Entries entries;
  if (!ParseHeader(lines, &entries.list, problems)) return false;
  const BackupList& parsed = entries.list;
  size_t end = 0;
  for (size_t i = 1; i < lines.size() && end == 0; ++i) {
    const std::string& line = lines[i];
    if (line.compare(0, 4, "end,") == 0) {
      end = i;
      // The counts are of the entries accepted so far, so a refused entry also makes this line
      // differ.
      if (line != EndLine(parsed.files.size(), parsed.folders.size()))
        Problem(problems, i,
                Tr(Msg::kBackupListCountsDiffer, parsed.files.size(), parsed.folders.size()));
      continue;
    }
    AddEntry(line, i, &entries, problems);
  }
  if (end == 0) {
    // ParseHeader has refused a list without lines, so size() - 1 does not wrap around.
    Problem(problems, lines.size() - 1, Tr(Msg::kBackupListNoEnd));
  } else {
    // Blank lines after the end are let pass.
    for (size_t i = end + 1; i < lines.size(); ++i)
      if (!lines[i].empty()) Problem(problems, i, Tr(Msg::kBackupListAfterEnd));
  }
  if (problems->size() != before) return false;
  *list = parsed;
  return true;
}

}  // namespace kfxtool

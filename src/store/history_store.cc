#include "store/history_store.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "host/frame.h"
#include "platform/env.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/saver.h"
#include "store/shared_write.h"

namespace kfx {

namespace {

constexpr char kCannotRead[] = "cannot read the history file";

// Reads the file at path; *present false when there is none. Anything else
// of its name that cannot be read, a folder too, fails.
Status ReadIfPresent(Env* env, const std::string& path, std::string* data, bool* present) {
  const Status read = env->ReadFile(path, data);
  *present = read.ok();
  if (read.ok() || read.IsNotFound()) return Status::OK();
  return Explain(kCannotRead, read);
}

// A file written whole (one that does not exist yet, so that it never
// exists half-written, or one replaced by a single record), while it is
// still as `seen` saw it.
Status CreateHistory(Env* env, const std::string& path, const HistoryRecord& record,
                     FileSeen seen) {
  return ReplaceIfAsSeen(env, path, FormatHistory({record}), &seen, /*sync=*/false);
}

// The file open for the write: checked, right before each write, to be
// still the file at its path and as long as when it was read, so that a
// host that waited out another's lock (or was frozen while holding its
// own) never writes at an offset another host's record has taken since.
// A failure to read it is told as such (*unreadable), not as a write's.
struct OpenHistory {
  Env* env;
  const std::string& path;
  UpdateFile* file;
  bool* unreadable;
};

Status WriteRecordEnd(const OpenHistory& h, uint64_t offset, const std::string& bytes) {
  Status s = StillTheOpenFile(h.file, h.file->Size());
  if (s.ok()) s = h.file->WriteEnd(offset, bytes);
  if (s.ok()) s = WroteTheNamedFile(h.env, h.path, h.file);
  return s;
}

Status WriteRecordEnd(const OpenHistory& h, uint64_t offset, const HistoryRecord& record) {
  return WriteRecordEnd(h, offset, FormatHistory({record}));
}

// The last record the file's counted part (CountedBytes) ends with, read
// from its tail; *end is set past it. *found false when the file counts no
// record.
Status LastRecord(const OpenHistory& h, HistoryRecord* last, uint64_t* end, bool* found) {
  // Blank records at the end are few; the tail is read a block at a time.
  constexpr uint64_t kTail = 512 * kHistoryRecordSize;
  const uint64_t size = h.file->Size();
  uint64_t whole = size - size % kHistoryRecordSize;
  std::string bytes;
  while (whole > 0) {
    const uint64_t start = whole > kTail ? whole - kTail : 0;
    const Status read = h.file->ReadAt(start, static_cast<size_t>(whole - start), &bytes);
    if (!read.ok()) {
      *h.unreadable = true;
      return read;
    }
    const size_t counted = CountedBytes(bytes);
    if (counted > 0) {
      *last = ParseHistory(bytes.substr(counted - kHistoryRecordSize))[0];
      *end = start + counted;
      *found = true;
      return read;
    }
    whole = start;
  }
  *end = 0;
  *found = false;
  return Status::OK();
}

// History mode on an existing file: one record per day, days increasing. The
// same day rewrites the last record's value in place, a later day appends a
// record, an earlier day changes nothing. Only the counted records count: a
// record cut short by a crash, or blank records a power cut left, are
// overwritten or cut off. A last record whose stamp names no day counts as
// older than any day, so the file goes on after it and loses nothing.
Status WriteDay(const OpenHistory& h, const HistoryRecord& today, double day) {
  HistoryRecord last;
  uint64_t end;
  bool found;
  const Status read = LastRecord(h, &last, &end, &found);
  if (!read.ok()) return read;
  double last_day;
  if (!found || !StampDay(last.stamp, &last_day) || day > last_day)
    return WriteRecordEnd(h, end, today);
  if (day == last_day) {
    last.value_bits = today.value_bits;  // the stamp stays
    return WriteRecordEnd(h, end - kHistoryRecordSize, last);
  }
  if (end != h.file->Size()) return WriteRecordEnd(h, end, std::string());
  return Status::OK();
}

// Writes today's record into the file at path as it is now; Changed when
// another process changed it meanwhile, NotFound when there is no file.
Status WriteTodayOnce(Env* env, const std::string& path, const HistoryRecord& today, double day,
                      bool keep_all_days, bool* unreadable) {
  std::unique_ptr<UpdateFile> file;
  Status s = env->OpenForUpdate(path, &file);
  if (!s.ok()) return s;  // NotFound too: the caller makes the file
  const OpenHistory h{env, path, file.get(), unreadable};
  if (keep_all_days) return WriteDay(h, today, day);
  // Latest mode keeps one record: a file of one record has it rewritten in
  // place, any other is replaced whole.
  if (file->Size() == kHistoryRecordSize) return WriteRecordEnd(h, 0, today);
  // Replaced only while it is still the file read here.
  FileSeen before;
  before.state = FileSeen::kStamped;
  std::string bytes;
  s = file->Stamp(&before.stamp);
  if (s.ok()) s = file->ReadAt(0, static_cast<size_t>(file->Size()), &bytes);
  file.reset();
  if (!s.ok()) return s;
  return CreateHistory(env, path, today, WithBytes(before, bytes));
}

// How a write's failure is told.
const char* WhyNotWritten(const Status& written) {
  return written.op() == "open" ? "cannot open the history file" : "cannot write the history file";
}

// Stores today's record into *path, the file written. The record is read
// and written while no other process of the library writes the file.
Status WriteToday(Env* env, const HistoryPlace& p, const HistoryRecord& today, double day,
                  bool keep_all_days, std::string* path) {
  *path = p.own_file;
  std::optional<FileHold> hold(std::in_place, *path);
  for (int tries = 1;; ++tries) {
    if (!hold->status().ok()) return Explain("cannot lock the history file", hold->status());
    bool unreadable = false;
    Status written = WriteTodayOnce(env, *path, today, day, keep_all_days, &unreadable);
    if (unreadable) return Explain(kCannotRead, written);
    if (written.IsNotFound() && *path == p.own_file && !env->FolderExists(p.folder)) {
      *path = p.shared_file;
      hold.emplace(*path);
      continue;
    }
    if (written.IsNotFound()) {
      FileSeen absent;
      absent.state = FileSeen::kAbsent;
      written = CreateHistory(env, *path, today, absent);
    }
    if (written.ok()) return written;
    if (!written.IsChanged() || tries == kMergeTries)
      return Explain(WhyNotWritten(written), written);
  }
}

}  // namespace

Status HistoryPlaceOf(const std::string& code, int32_t selector, float folder_arg,
                      HistoryPlace* place) {
  std::string name;
  Status s = HistoryFileName(code, selector, &name);
  if (!s.ok()) return s;
  const LibraryPaths* paths = nullptr;
  s = Paths(&paths);
  if (!s.ok()) return s;
  int32_t folder = 0;
  s = RoundedArg(folder_arg, &folder);
  if (!s.ok()) return s;
  place->folder = HistoryFolder(paths->host_dir, folder);
  place->own_file = PathIn(place->folder, name);
  place->shared_file = SharedHistoryFile(place->folder);
  return s;
}

Status ReadLatestValue(const HistoryPlace& p, float* value) {
  Env* env = GetEnv();
  std::string data;
  bool present = false;
  Status s = ReadIfPresent(env, p.own_file, &data, &present);
  if (s.ok() && !present && !env->FolderExists(p.folder))
    s = ReadIfPresent(env, p.shared_file, &data, &present);
  if (!s.ok() || !present) return s;
  const std::vector<HistoryRecord> records = ParseHistory(data);
  if (!records.empty()) std::memcpy(value, &records.back().value_bits, sizeof *value);
  return s;
}

Status WriteDayValue(const HistoryPlace& place, const HistoryRecord& today, double day,
                     bool keep_all_days) {
  std::string path;
  const Status written = WriteToday(GetEnv(), place, today, day, keep_all_days, &path);
  if (written.ok()) SyncLater(path);  // on the disk within seconds; the call does not wait for it
  return written;
}

}  // namespace kfx

// KSAVE: one value per stock and trading day, kept in small history files of
// 8-byte records under USERDATA/SelfData, and the latest value read back.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "functions/functions.h"
#include "host/busy_retry.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/times.h"
#include "host/value_text.h"
#include "platform/env.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/history_file.h"
#include "store/library.h"
#include "store/saver.h"
#include "store/shared_write.h"

namespace kfx {

namespace {

// A value of exactly 8888 asks for the stored value instead of storing one.
constexpr float kReadRequest = 8888.0f;

// Reads the file at path; false when there is none. Anything else of its
// name that cannot be read, a folder too, fails the call.
bool ReadIfPresent(Env* env, const std::string& path, std::string* data) {
  const Status read = WhileBusy(path, [&] { return env->ReadFile(path, data); });
  if (read.ok()) return true;
  if (!read.IsNotFound()) Fail("cannot read the history file", read);
  return false;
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
struct OpenHistory {
  Env* env;
  const std::string& path;
  UpdateFile* file;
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
// from its tail; *end is set past it. False when the file counts no record.
bool LastRecord(UpdateFile* file, HistoryRecord* last, uint64_t* end) {
  // Blank records at the end are few; the tail is read a block at a time.
  constexpr uint64_t kTail = 512 * kHistoryRecordSize;
  const uint64_t size = file->Size();
  uint64_t whole = size - size % kHistoryRecordSize;
  std::string bytes;
  while (whole > 0) {
    const uint64_t start = whole > kTail ? whole - kTail : 0;
    const Status read = file->ReadAt(start, static_cast<size_t>(whole - start), &bytes);
    if (!read.ok()) Fail("cannot read the history file", read);
    const size_t counted = CountedBytes(bytes);
    if (counted > 0) {
      *last = ParseHistory(bytes.substr(counted - kHistoryRecordSize))[0];
      *end = start + counted;
      return true;
    }
    whole = start;
  }
  *end = 0;
  return false;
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
  double last_day;
  if (!LastRecord(h.file, &last, &end) || !StampDay(last.stamp, &last_day) || day > last_day)
    return WriteRecordEnd(h, end, today);
  if (day == last_day) {
    last.value_bits = today.value_bits;  // the stamp stays
    return WriteRecordEnd(h, end - kHistoryRecordSize, last);
  }
  if (end != h.file->Size()) return WriteRecordEnd(h, end, std::string());
  return Status::OK();
}

// The numbered folders are made outside the library and never by it; until
// folder n exists, all its stocks share the one file "a<n>.oth" beside it.
// The folder's own file is tried first, the folder looked at only when that
// file is missing.
struct HistoryPaths {
  std::string folder, own_file, shared_file;
};

// The latest value stored, bit for bit, into *result; no file or no record
// leaves it 0 and creates nothing.
void ReadLatest(Env* env, const HistoryPaths& p, float* result) {
  std::string data;
  if (!ReadIfPresent(env, p.own_file, &data) &&
      (env->FolderExists(p.folder) || !ReadIfPresent(env, p.shared_file, &data)))
    return;
  const std::vector<HistoryRecord> records = ParseHistory(data);
  if (!records.empty()) std::memcpy(result, &records.back().value_bits, sizeof *result);
}

// Writes today's record into the file at path as it is now; Changed when
// another process changed it meanwhile, NotFound when there is no file.
Status WriteTodayOnce(Env* env, const std::string& path, const HistoryRecord& today, double day,
                      bool keep_all_days) {
  std::unique_ptr<UpdateFile> file;
  Status s = WhileBusy(path, [&] { return env->OpenForUpdate(path, &file); });
  if (!s.ok()) return s;  // NotFound too: the caller makes the file
  const OpenHistory h{env, path, file.get()};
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

// Stores today's record and answers the path written. The record is read
// and written while no other process of the library writes the file.
std::string WriteToday(Env* env, const HistoryPaths& p, const HistoryRecord& today, double day,
                       bool keep_all_days) {
  std::string path = p.own_file;
  std::optional<FileHold> hold(std::in_place, path);
  for (int tries = 1;; ++tries) {
    if (!hold->status().ok()) Fail("cannot lock the history file", hold->status());
    Status written = WriteTodayOnce(env, path, today, day, keep_all_days);
    if (written.IsNotFound() && path == p.own_file && !env->FolderExists(p.folder)) {
      path = p.shared_file;
      hold.emplace(path);
      continue;
    }
    if (written.IsNotFound()) {
      FileSeen absent;
      absent.state = FileSeen::kAbsent;
      written = CreateHistory(env, path, today, absent);
    }
    if (written.ok()) return path;
    if (!written.IsChanged() || tries == kMergeTries)
      Fail(
          written.op() == "open" ? "cannot open the history file" : "cannot write the history file",
          written);
  }
}

}  // namespace

void Ksave(const TFormulaCall& call, float& result) {
  const float folder_arg = *call.Arg1;
  const float value = *call.Arg2;
  if (!(folder_arg > 0.0f) || !(value > kValueFloor)) return;
  uint32_t value_bits;  // stored bit for bit, whatever the value is
  std::memcpy(&value_bits, call.Arg2, sizeof value_bits);
  const bool keep_all_days = OptionalArg(call.Arg3, 0.0f) > 0.0f;
  const int32_t selector = call.Arg4 != nullptr ? RoundArg(*call.Arg4) : -1;

  std::string name;
  FailOnError(HistoryFileName(CallStockCode(call), selector, &name));
  const LibraryPaths* paths = nullptr;
  FailOnError(Paths(&paths));
  HistoryPaths p;
  p.folder = HistoryFolder(paths->host_dir, RoundArg(folder_arg));
  p.own_file = PathIn(p.folder, name);
  p.shared_file = SharedHistoryFile(p.folder);
  const double day = DayNumber(BarTimeToLocal(LastBar(call).Time));
  // Made before a read too: a bar whose day no stamp can name fails either.
  HistoryRecord today{0, value_bits};
  FailOnError(DayStamp(day, &today.stamp));
  Env* env = GetEnv();
  if (value == kReadRequest) {
    ReadLatest(env, p, &result);
    return;
  }
  const std::string path = WriteToday(env, p, today, day, keep_all_days);
  SyncLater(path);  // on the disk within seconds; the call does not wait for it
  result = 1.0f;
}

}  // namespace kfx

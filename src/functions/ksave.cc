// KSAVE: one value per stock and trading day, kept in small history files of
// 8-byte records under USERDATA/SelfData, and the latest value read back.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "functions/functions.h"
#include "functions/history_file.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/times.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "store/library.h"
#include "store/saver.h"

namespace kfx {

namespace {

// A value of exactly 8888 asks for the stored value instead of storing one.
constexpr float kReadRequest = 8888.0f;
// Values must lie above this.
constexpr float kValueFloor = -999999.0f;

// The history file's name. Selectors 0 and 9 give the older names: "SH" +
// code + ".dat" for codes beginning with 0 or 9, the bare code for the rest;
// every other selector gives market code + ".dat".
std::string HistoryFileName(const std::string& code, int32_t selector) {
  std::string name;
  if (selector != 0 && selector != 9) {
    name = ToMarketCode(code) + ".dat";
  } else {
    if (code.empty()) Fail("no stock code to name the history file by");
    name = (code[0] == '0' || code[0] == '9') ? "SH" + code + ".dat" : code;
  }
  // A name Windows would change could reach another stock's file, the folder
  // itself or a device.
  if (!IsPortableFileName(GetEnv(), name)) Fail("stock code cannot be a file name");
  return name;
}

// Reads the file at path; false when there is none. Anything else of its
// name that cannot be read, a folder too, fails the call.
bool ReadIfPresent(Env* env, const std::string& path, std::string* data) {
  const Status read = env->ReadFile(path, data);
  if (read.ok()) return true;
  if (!read.IsNotFound()) Fail("cannot read the history file", read);
  return false;
}

// A file that does not exist yet is written whole, so that it never exists
// half-written.
void CreateHistory(Env* env, const std::string& path, const HistoryRecord& record) {
  const Status written = env->WriteFileAtomic(path, FormatHistory({record}), /*sync=*/false);
  if (!written.ok()) Fail("cannot write the history file", written);
}

void WriteRecordEnd(UpdateFile* file, uint64_t offset, const HistoryRecord& record) {
  const Status written = file->WriteEnd(offset, FormatHistory({record}));
  if (!written.ok()) Fail("cannot write the history file", written);
}

// History mode on an existing file: one record per day, days increasing. The
// same day rewrites the last record's value in place, a later day appends a
// record, an earlier day changes nothing. Only whole records count: a record
// cut short by a crash is overwritten or cut off.
void WriteDay(UpdateFile* file, const HistoryRecord& today, double day) {
  const uint64_t size = file->Size();
  const uint64_t whole = size - size % kHistoryRecordSize;
  if (whole == 0) {
    WriteRecordEnd(file, 0, today);
    return;
  }
  std::string bytes;
  const Status read = file->ReadAt(whole - kHistoryRecordSize, kHistoryRecordSize, &bytes);
  if (!read.ok()) Fail("cannot read the history file", read);
  HistoryRecord last = ParseHistory(bytes)[0];
  const double last_day = StampDay(last.stamp);
  if (day == last_day) {
    last.value_bits = today.value_bits;  // the stamp stays
    WriteRecordEnd(file, whole - kHistoryRecordSize, last);
  } else if (day > last_day) {
    WriteRecordEnd(file, whole, today);
  } else if (whole != size) {
    const Status cut = file->WriteEnd(whole, std::string());
    if (!cut.ok()) Fail("cannot write the history file", cut);
  }
}

}  // namespace

void Ksave(const TFormulaCall& call, float& result) {
  const float folder_arg = *call.Arg1;
  const float value = *call.Arg2;
  if (!(folder_arg > 0.0f) || !(value > kValueFloor)) return;
  uint32_t value_bits;  // stored bit for bit, whatever the value is
  std::memcpy(&value_bits, call.Arg2, sizeof value_bits);
  const bool read_request = value == kReadRequest;
  const bool keep_all_days = OptionalArg(call.Arg3, 0.0f) > 0.0f;
  const int32_t selector = call.Arg4 != nullptr ? RoundArg(*call.Arg4) : -1;

  // The numbered folders are made outside the library and never by it; until
  // folder n exists, all its stocks share the one file "a<n>.oth" beside it.
  // The folder's own file is tried first, the folder looked at only when
  // that file is missing.
  const std::string name = HistoryFileName(CallStockCode(call), selector);
  const std::string folder = Paths().host_dir + "USERDATA" + kPathSep + "SelfData" + kPathSep +
                             "a" + std::to_string(RoundArg(folder_arg));
  const std::string own_file = folder + kPathSep + name;
  const std::string shared_file = folder + ".oth";
  const double day = DayNumber(BarTimeToLocal(LastBar(call).Time));
  const HistoryRecord today{DayStamp(day), value_bits};
  Env* env = GetEnv();

  if (read_request) {
    // No file or no record answers 0 and creates nothing.
    std::string data;
    if (!ReadIfPresent(env, own_file, &data) &&
        (env->FolderExists(folder) || !ReadIfPresent(env, shared_file, &data)))
      return;
    const std::vector<HistoryRecord> records = ParseHistory(data);
    if (!records.empty()) std::memcpy(&result, &records.back().value_bits, sizeof result);
    return;
  }

  std::string path = own_file;
  std::unique_ptr<UpdateFile> file;
  Status open_status;
  OpenResult opened = env->OpenForUpdate(path, &file, &open_status);
  if (opened == OpenResult::kMissing && !env->FolderExists(folder)) {
    path = shared_file;
    opened = env->OpenForUpdate(path, &file, &open_status);
  }
  if (opened == OpenResult::kFailed) Fail("cannot open the history file", open_status);
  if (opened == OpenResult::kMissing) {
    CreateHistory(env, path, today);
  } else if (keep_all_days) {
    WriteDay(file.get(), today, day);
  } else if (file->Size() == kHistoryRecordSize) {
    // Latest mode keeps one record: a file of one record has it rewritten in
    // place, any other is replaced whole.
    WriteRecordEnd(file.get(), 0, today);
  } else {
    file.reset();
    CreateHistory(env, path, today);
  }
  SyncLater(path);  // on the disk within seconds; the call does not wait for it
  result = 1.0f;
}

}  // namespace kfx

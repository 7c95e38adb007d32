// KSAVE: one value per stock and trading day, kept in small history files of
// 8-byte records under USERDATA/SelfData, and the latest value read back.
#include <cstring>
#include <string>
#include <vector>

#include "functions/functions.h"
#include "functions/history_file.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/times.h"
#include "platform/env.h"
#include "store/library.h"

namespace kfx {

namespace {

// A value of exactly 8888 asks for the stored value instead of storing one.
constexpr float kReadRequest = 8888.0f;
// Values must lie above this.
constexpr float kValueFloor = -999999.0f;

// Windows opens a device, not a file, for these names in any folder and with
// any extension.
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The history file's name. Selectors 0 and 9 give the older names: "SH" +
// code + ".dat" for codes beginning with 0 or 9, the bare code for the rest;
// every other selector gives market code + ".dat".
std::string HistoryFileName(const std::string& code, int32_t selector) {
  if (selector != 0 && selector != 9) return ToMarketCode(code) + ".dat";
  if (code.empty()) Fail("no stock code to name the history file by");
  if (code[0] == '0' || code[0] == '9') return "SH" + code + ".dat";
  // The bare code is the whole name: it must not name the folder itself, its
  // parent or a device.
  if (code.find_first_not_of('.') == std::string::npos || IsDeviceName(code))
    Fail("stock code cannot be a file name");
  return code;
}

// The numbered folders are made outside the library and never by it; until
// folder n exists, all its stocks share the one file "a<n>.oth" beside it.
std::string HistoryPath(int32_t folder_number, const std::string& name) {
  const std::string folder = Paths().host_dir + "USERDATA" + kPathSep + "SelfData" + kPathSep +
                             "a" + std::to_string(folder_number);
  if (GetEnv()->FolderExists(folder)) return folder + kPathSep + name;
  return folder + ".oth";
}

void WriteHistory(const std::string& path, const std::vector<HistoryRecord>& records) {
  if (!GetEnv()->WriteFileAtomic(path, FormatHistory(records)))
    Fail("cannot write the history file");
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

  const std::string name = HistoryFileName(CallStockCode(call), selector);
  const std::string path = HistoryPath(RoundArg(folder_arg), name);
  const double day = DayNumber(BarTimeToLocal(LastBar(call).Time));
  const HistoryRecord today{DayStamp(day), value_bits};

  // Latest mode: the file is not read, it becomes this one record.
  if (!keep_all_days && !read_request) {
    WriteHistory(path, {today});
    result = 1.0f;
    return;
  }

  Env* env = GetEnv();
  std::vector<HistoryRecord> records;
  if (env->FileExists(path)) {
    std::string data;
    if (!env->ReadFile(path, &data)) Fail("cannot read the history file");
    records = ParseHistory(data);
  }
  if (read_request) {
    // No file or no record answers 0 and creates nothing.
    if (!records.empty()) std::memcpy(&result, &records.back().value_bits, sizeof result);
    return;
  }
  // History mode: one record per day, days increasing. The same day replaces
  // the value, a later day appends, an earlier day changes nothing.
  if (records.empty()) {
    records.push_back(today);
  } else {
    const double last_day = StampDay(records.back().stamp);
    if (day == last_day) {
      records.back().value_bits = value_bits;
    } else if (day > last_day) {
      records.push_back(today);
    }
  }
  WriteHistory(path, records);
  result = 1.0f;
}

}  // namespace kfx

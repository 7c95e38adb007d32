// KSAVE history files: any bytes read as a history file and written back,
// then one KSAVE call with those bytes as the stock's file, and a read
// request after it that must find what the call left.
//
// Input: byte 0 the call (0 read request, 1 history mode, 2 latest mode),
// byte 1 the bar's day as a signed offset from the day of the file's last
// record, bytes 2..5 the value's bits, the rest the file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "exports/exports.h"
#include "fuzz_host.h"
#include "store/history_file.h"

namespace {

using namespace kfx;

constexpr int64_t kDayOf1970 = 25569;
constexpr int64_t kFirstDay = 25570;  // 1970-01-02
constexpr int64_t kLastDay = 50424;   // 2038-01-19

// The record a file holds for a value on day d.
std::string Record(int64_t day, uint32_t value_bits) {
  const auto stamp = static_cast<uint32_t>((day - kDayOf1970) * 86400 - 370);
  std::string r;
  for (uint32_t v : {stamp, value_bits})
    for (int i = 0; i < 4; ++i) r += static_cast<char>((v >> (8 * i)) & 0xFF);
  return r;
}

// The local (UTC+8) day of a stamp. Stamps past the 32-bit local time lie on
// the last day; a stamp before 1970 is older than any day a bar can have
// (-1), whether it names a day (a local midnight) or none.
int64_t DayOfStamp(int32_t stamp) {
  if (stamp < 0) return -1;
  if (stamp > INT32_MAX - 8 * 3600) return kLastDay;
  return kDayOf1970 + (int64_t{stamp} + 8 * 3600) / 86400;
}

// The part of a file the library counts: its whole records, less the blank
// (all zero) ones at the end.
std::string Counted(const std::string& file) {
  size_t n = file.size() / 8;
  while (n > 0 && file.compare((n - 1) * 8, 8, std::string(8, '\0')) == 0) --n;
  return file.substr(0, n * 8);
}

bool SameAnswer(float answer, uint32_t bits) {
  const float expected = FloatOf(bits);
  return std::isnan(expected) ? std::isnan(answer) : BitsOf(answer) == bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return -1;
  const int mode = data[0] % 3;
  const int offset = static_cast<int8_t>(data[1]);
  uint32_t value_bits = Little32(std::string(reinterpret_cast<const char*>(data + 2), 4), 0);
  const std::string file(reinterpret_cast<const char*>(data + 6), size - 6);

  // Reading and writing the records alone: the counted records survive, a
  // trailing partial one and blank ones at the end are left out.
  const std::string whole = Counted(file);
  const size_t n = whole.size() / kHistoryRecordSize;
  FUZZ_CHECK(CountedBytes(file) == whole.size());
  FUZZ_CHECK(ParseHistory(file).size() == n);
  FUZZ_CHECK(FormatHistory(ParseHistory(file)) == whole);

  FuzzHost& host = TheHost();
  static bool loaded = false;
  if (!loaded) host.Load();
  loaded = true;
  const std::string path = host / "USERDATA/SelfData/a1/SH600000.dat";
  WriteBytes(path, file);

  const int32_t last_stamp = n > 0 ? static_cast<int32_t>(Little32(whole, whole.size() - 8)) : 0;
  const int64_t last_day = n > 0 ? DayOfStamp(last_stamp) : -1;
  const int64_t day =
      std::clamp<int64_t>((last_day > 0 ? last_day : 40000) + offset, kDayOf1970, kLastDay);
  // 01:00 local: bar times of the last day after 03:14:07 local lie past the
  // 32-bit range of the local time and are not supported.
  const auto bar_time = static_cast<int32_t>((day - kDayOf1970) * 86400 - 7 * 3600);
  if (mode == 0) value_bits = BitsOf(8888.0f);
  const float value = FloatOf(value_bits);
  const bool read = value == 8888.0f;
  // Folder a1, naming by market code (SH600000.dat); argument 3 picks the mode.
  const float answer =
      HostCall(KSAVE, "600000", {1, value, mode == 1 ? 1.0f : 0.0f, 1}, bar_time, 10);
  std::string after;
  FUZZ_CHECK(ReadBytes(path, &after));

  const bool day_ok = day >= kFirstDay && day <= kLastDay;
  const std::string today = Record(day, value_bits);
  if (!(value > -999999.0f)) {
    FUZZ_CHECK(answer == 0 && after == file);
  } else if (read) {
    // The bar's day is checked for reads too.
    if (!day_ok) FUZZ_CHECK(answer == -1);
    if (day_ok && n == 0) FUZZ_CHECK(answer == 0);
    if (day_ok && n > 0) FUZZ_CHECK(SameAnswer(answer, Little32(whole, whole.size() - 4)));
    FUZZ_CHECK(after == file);
  } else if (answer != 1) {
    // Only a day outside the stamps' range fails; the file stays as it was.
    FUZZ_CHECK(answer == -1 && after == file);
    FUZZ_CHECK(!day_ok);
  } else if (mode == 2 || n == 0) {
    FUZZ_CHECK(day_ok && after == today);
  } else {
    FUZZ_CHECK(day_ok);
    // The same day replaces the last value, a later day appends, an earlier
    // day changes nothing; what lies past the counted records is dropped in
    // each case. A last stamp of no day is older than any day.
    const std::string replaced = whole.substr(0, whole.size() - 4) + today.substr(4);
    const std::string appended = whole + today;
    FUZZ_CHECK(after == (day == last_day ? replaced : day > last_day ? appended : whole));
  }

  // A read request finds the last record the call left.
  const std::string left = Counted(after);
  const float reread = HostCall(KSAVE, "600000", {1, 8888, 1, 1});
  FUZZ_CHECK(left.empty() ? reread == 0 : SameAnswer(reread, Little32(left, left.size() - 4)));
  return 0;
}

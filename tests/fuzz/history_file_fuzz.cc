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
#include "functions/history_file.h"
#include "fuzz_host.h"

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

// The local (UTC+8) day of a stamp, for stamps from 1970 on that need no
// wrap-around; -1 for the others.
int64_t DayOfStamp(int32_t stamp) {
  if (stamp < 0 || stamp > INT32_MAX - 8 * 3600) return -1;
  return kDayOf1970 + (int64_t{stamp} + 8 * 3600) / 86400;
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

  // Reading and writing the records alone: whole records survive, a trailing
  // partial one is left out.
  const size_t n = file.size() / kHistoryRecordSize;
  const std::string whole = file.substr(0, n * kHistoryRecordSize);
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
    // Only a day outside the stamps' range, or a stored stamp the bar time
    // conversion cannot take, fails; the file stays as it was.
    FUZZ_CHECK(answer == -1 && after == file);
    FUZZ_CHECK(!day_ok || (mode == 1 && n > 0 && last_day < 0));
  } else if (mode == 2 || n == 0) {
    FUZZ_CHECK(day_ok && after == today);
  } else {
    FUZZ_CHECK(day_ok);
    // The same day replaces the last value, a later day appends, an earlier
    // day changes nothing; a trailing partial record is dropped in each case.
    const std::string replaced = whole.substr(0, whole.size() - 4) + today.substr(4);
    const std::string appended = whole + today;
    if (last_day < 0) {
      FUZZ_CHECK(after == replaced || after == appended || after == whole);
    } else {
      FUZZ_CHECK(after == (day == last_day ? replaced : day > last_day ? appended : whole));
    }
  }

  // A read request finds the last record the call left.
  const size_t left = after.size() / kHistoryRecordSize;
  const float reread = HostCall(KSAVE, "600000", {1, 8888, 1, 1});
  FUZZ_CHECK(left == 0 ? reread == 0 : SameAnswer(reread, Little32(after, left * 8 - 4)));
  return 0;
}

#include "host/times.h"

#include <cmath>

#include "host/frame.h"

namespace kfx {

bool ToLocalTime(int32_t stamp, LocalDateTime* t) {
  // 32-bit wrap-around for stamps past 2038, as the host's arithmetic does.
  const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(stamp) + kLocalOffsetSeconds);
  const int32_t days = a / kSecondsPerDay;
  const int32_t r = a % kSecondsPerDay;
  if (r < 0) return false;
  const int32_t h = r / 3600, m = (r % 3600) / 60, sec = (r % 3600) % 60;
  const double fraction = static_cast<double>(h * 3600000 + m * 60000 + sec * 1000) / 86400000.0;
  *t = static_cast<double>(days + kDayOf1970) + fraction;
  return true;
}

LocalDateTime BarTimeToLocal(int32_t stamp) {
  LocalDateTime t;
  if (!ToLocalTime(stamp, &t)) Fail("bar time before 1970");
  return t;
}

double DayNumber(LocalDateTime t) { return std::trunc(t); }

CivilDate DateOfDay(int64_t day_number) {
  // Days since 1970-01-01 to a Gregorian date (H. Hinnant's civil_from_days).
  int64_t z = day_number - kDayOf1970 + 719468;
  // Subtracting 146096 first rounds down below zero: z = -1 gives era -1, not 0, so doe stays
  // within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months count from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return CivilDate{year, month, day};
}

int64_t DayOfDate(int year, int month, int day) {
  // A Gregorian date to days since 1970-01-01 (H. Hinnant's days_from_civil).
  const int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (int64_t{month} + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + kDayOf1970;
}

int64_t LocalBarTime(int year, int month, int day, int seconds_of_day) {
  return (DayOfDate(year, month, day) - kDayOf1970) * kSecondsPerDay + seconds_of_day -
         kLocalOffsetSeconds;
}

uint16_t MonthDay(LocalDateTime t) {
  // A fraction a hair short of midnight, left by inexact doubles, moves on to the next day here.
  const double ms = std::round(t * 86400000.0);
  const int64_t day = static_cast<int64_t>(std::floor(ms / 86400000.0));
  return static_cast<uint16_t>(DateOfDay(day).day);
}

int64_t SecondsApart(LocalDateTime a, LocalDateTime b) {
  const double d = a >= b ? a - b : b - a;
  const double p = d * 86400.0;
  return static_cast<int64_t>(p);
}

}  // namespace kfx

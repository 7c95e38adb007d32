// Bar times and the date helpers on local date-times. A LocalDateTime is days
// since 1899-12-30 plus the time of day as a fraction, always at UTC+8.
#pragma once

#include <cstdint>

namespace kfx {

using LocalDateTime = double;

// The host's local time lies this far ahead of UTC, always.
constexpr int32_t kLocalOffsetSeconds = 8 * 3600;
constexpr int32_t kSecondsPerDay = 86400;
// The day number of 1970-01-01, where bar stamps count from.
constexpr int64_t kDayOf1970 = 25569;

// The bar stamp (seconds since 1970-01-01 UTC) as local time at UTC+8; false
// for a stamp before 1970-01-01 local that is not on a local midnight.
bool ToLocalTime(int32_t stamp, LocalDateTime* t);
// The same, failing the call for such a stamp.
LocalDateTime BarTimeToLocal(int32_t stamp);

// The whole-day part, truncated toward zero.
double DayNumber(LocalDateTime t);

// The day of the month (1 to 31) of t rounded to whole milliseconds.
uint16_t MonthDay(LocalDateTime t);

// The calendar date of a day number.
struct CivilDate {
  int year, month, day;
};
CivilDate DateOfDay(int64_t day_number);
// The day number of a calendar date: the inverse of DateOfDay. A month or
// day outside the calendar's counts on (2021-02-29 is 2021-03-01).
int64_t DayOfDate(int year, int month, int day);

// The bar time stamp (seconds since 1970-01-01 UTC) of a local date and
// time of day at UTC+8, in 64 bits: dates far from 1970 lie outside a stamp.
int64_t LocalBarTime(int year, int month, int day, int seconds_of_day);

// Whole seconds between a and b, never negative.
int64_t SecondsApart(LocalDateTime a, LocalDateTime b);

}  // namespace kfx

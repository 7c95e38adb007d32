// Bar times as local date-times at UTC+8, and the date helpers.
#include "host/times.h"
#include "host/frame.h"
#include "test_env.h"

namespace kfx {
namespace {

// Local times are days since 1899-12-30 with the time of day as the fraction. Stamp 0 is 08:00 at
// UTC+8, a third of the way into day 25569 (1970-01-01); stamp -28800 is that day's midnight and
// -115200 the midnight before.
TEST(BarTimeToLocal, Examples) {
  struct Case {
    int32_t stamp;
    double local;
  } cases[] = {
      {0, 25569.333333333332},
      {25569, 25569.629270833335},
      {1577836800, 43831.333333333336},
      {1577894399, 43831.99998842592},
      {1577894400, 43832.0},
      {-28800, 25569.0},
      {-115200, 25568.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(BarTimeToLocal(c.stamp), c.local) << c.stamp;
  // Bit-exact, not just close.
  EXPECT_EQ(BarTimeToLocal(0), 25569.333333333332);
  EXPECT_EQ(BarTimeToLocal(1577894399), 43831.99998842592);
}

// Before local 1970 an exact midnight such as -115200 converts, as shown above, while -115199, one
// second later, must throw.
TEST(BarTimeToLocal, FailsBeforeLocal1970OffMidnight) {
  for (int32_t stamp : {-28801, -86400, -115199, INT32_MIN + 28800 + 1})
    EXPECT_THROW(BarTimeToLocal(stamp), CallError) << stamp;
}

TEST(BarTimeToLocal, StampsPast2038StayDefined) {
  // Past 2147454847 the local offset wraps 32 bits; the result is some day, never a crash.
  EXPECT_NO_FATAL_FAILURE({
    try {
      // Both an answer and a CallError pass; the test asks only that the call comes back.
      BarTimeToLocal(INT32_MAX);
    } catch (const CallError&) {
    }
  });
}

TEST(DayNumber, TruncatesAndSplitsDaysAt16UTC) {
  // The argument is a stamp, 15:06:09 local on 1970-01-01, and the result a day number that
  // happens to look the same. The next two stamps lie one second apart, on either side of 16:00
  // UTC, which is midnight at UTC+8.
  EXPECT_EQ(DayNumber(BarTimeToLocal(25569)), 25569.0);
  EXPECT_EQ(DayNumber(BarTimeToLocal(1577894399)), 43831.0);
  EXPECT_EQ(DayNumber(BarTimeToLocal(1577894400)), 43832.0);
  EXPECT_EQ(DayNumber(43831.99998842592), 43831.0);
}

TEST(MonthDay, DayOfTheMonth) {
  EXPECT_EQ(MonthDay(43831.99998842592), 1);  // 2020-01-01 23:59:59
  EXPECT_EQ(MonthDay(43832.0), 2);
  EXPECT_EQ(MonthDay(43890.5), 29);  // 2020-02-29
  EXPECT_EQ(MonthDay(25569.0), 1);   // 1970-01-01
  // Less than half a millisecond before midnight counts as the next day.
  EXPECT_EQ(MonthDay(43832.0 - 0.4 / 86400000.0), 2);
  EXPECT_EQ(MonthDay(43832.0 - 0.6 / 86400000.0), 1);
}

TEST(DateOfDay, Calendar) {
  struct Case {
    int64_t day;
    CivilDate date;
  } cases[] = {{25569, {1970, 1, 1}}, {43831, {2020, 1, 1}}, {43890, {2020, 2, 29}},
               {36526, {2000, 1, 1}}, {2, {1900, 1, 1}},     {50424, {2038, 1, 19}}};
  for (const Case& c : cases) {
    CivilDate d = DateOfDay(c.day);
    EXPECT_EQ(d.year, c.date.year) << c.day;
    EXPECT_EQ(d.month, c.date.month) << c.day;
    EXPECT_EQ(d.day, c.date.day) << c.day;
  }
}

TEST(DayOfDate, UndoesDateOfDay) {
  // The range reaches about 2190 years to either side of day 0, so negative day numbers are
  // covered too.
  for (int64_t day = -800000; day <= 800000; day += 7) {
    const CivilDate d = DateOfDay(day);
    ASSERT_EQ(DayOfDate(d.year, d.month, d.day), day) << d.year << "-" << d.month << "-" << d.day;
  }
  EXPECT_EQ(DayOfDate(1899, 12, 30), 0);
  EXPECT_EQ(DayOfDate(1970, 1, 1), 25569);
  EXPECT_EQ(DayOfDate(2021, 2, 29), DayOfDate(2021, 3, 1));  // no such day: counts on
}

TEST(LocalBarTime, IsTheStampOfALocalDateTime) {
  struct Case {
    // The seconds count from local midnight. The row of 1901 gives the lowest 32-bit stamp, and
    // the one of 2100 lies above the highest, hence the 64-bit stamp.
    int year, month, day, seconds;
    int64_t stamp;
  } cases[] = {
      {1970, 1, 1, 8 * 3600, 0},
      {1970, 1, 1, 0, -28800},
      {2020, 1, 1, 8 * 3600, 1577836800},
      {2020, 1, 2, 0, 1577894400},
      {1901, 12, 14, 4 * 3600 + 45 * 60 + 52, INT32_MIN},
      {2100, 1, 1, 0, 4102416000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalBarTime(c.year, c.month, c.day, c.seconds), c.stamp) << c.year;
    // And back: the conversion the library makes of bar times.
    if (c.stamp >= -28800 && c.stamp <= INT32_MAX - 28800) {
      // The guard keeps the cast in range and leaves out stamps past INT32_MAX - 28800, where
      // adding the local offset would wrap.
      EXPECT_EQ(DayNumber(BarTimeToLocal(static_cast<int32_t>(c.stamp))),
                DayOfDate(c.year, c.month, c.day))
          << c.year;
    }
  }
}

TEST(SecondsApart, SymmetricAndTruncated) {
  const double a = BarTimeToLocal(1577836800), b = BarTimeToLocal(1577894399);
  EXPECT_EQ(SecondsApart(a, b), SecondsApart(b, a));
  // The true gap is 57599 seconds. A difference of day fractions can come out a hair below that,
  // and truncation then gives 57598, so both are accepted.
  EXPECT_GE(SecondsApart(a, b), 57598);
  EXPECT_LE(SecondsApart(a, b), 57599);
  EXPECT_EQ(SecondsApart(43832.0, 43831.0), 86400);
  EXPECT_EQ(SecondsApart(43831.0, 43831.0), 0);
}

}  // namespace
}  // namespace kfx

// The host's day numbers (host/values/civil_days.h, which the host, the command and
// the benchmarks share) against the tests' reference calendar: day by day
// across negative years and far past the supported range, the quick route
// against the general one, the carry of months and days outside their
// ranges, and the floor division beneath.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/values/civil_days.h"
#include "tests/support/reference_dates.h"

namespace {

using ivltest::civil;

TEST(CivilDays, EveryDayAgreesWithTheReference) {
  const int64_t first = ivltest::days_from_civil(-2001, 1, 1);
  const int64_t last = ivltest::days_from_civil(22001, 12, 31);
  for (int64_t day = first; day <= last; ++day) {
    const civil expected = ivltest::civil_from_days(day);
    const refhost::civil_date date = refhost::from_days(day);
    if (date.year != expected.y || date.month != expected.m || date.day != expected.d ||
        refhost::to_days(expected.y, expected.m, expected.d) != day) {
      FAIL() << "day " << day << ": reference " << expected.y << "-" << expected.m << "-"
             << expected.d << ", from_days " << date.year << "-" << date.month << "-" << date.day
             << ", to_days " << refhost::to_days(expected.y, expected.m, expected.d);
    }
    // 1 January 1960 is a Friday (6 with Sunday = 1).
    const int64_t weekday = ((day + 5) % 7 + 7) % 7 + 1;
    if (refhost::weekday_of(day) != weekday) FAIL() << "day " << day << ": weekday";
  }
}

// The 32-bit quick route (date services and written values take it) against
// the general conversions, over every day and every year of its window, the
// days 29 to 31 of every month included (they carry into the next month).
TEST(CivilDays, TheQuickRouteAnswersAsTheGeneralOneAcrossItsWindow) {
  for (int64_t day = refhost::kFirstQuickDay; day <= refhost::kLastQuickDay; ++day) {
    const refhost::civil_date quick = refhost::quick_from_days(day);
    const refhost::civil_date general = refhost::from_days(day);
    if (quick.year != general.year || quick.month != general.month || quick.day != general.day)
      FAIL() << "day " << day << ": quick " << quick.year << "-" << quick.month << "-" << quick.day
             << ", general " << general.year << "-" << general.month << "-" << general.day;
  }
  for (int32_t year = refhost::kFirstQuickYear; year <= refhost::kLastQuickYear; ++year) {
    for (int32_t month = 1; month <= 12; ++month) {
      for (int32_t day = 1; day <= 31; ++day) {
        if (refhost::quick_to_days(year, month, day) != refhost::to_days(year, month, day))
          FAIL() << year << "-" << month << "-" << day << ": quick "
                 << refhost::quick_to_days(year, month, day) << ", general "
                 << refhost::to_days(year, month, day);
      }
    }
  }
}

TEST(CivilDays, FarYearsAgreeWithTheReference) {
  // clang-format off
  const int64_t years[] = {-(int64_t{1} << 39), -123456789013, -400, -1, 0, 1, 400, 987654321099,
                           (int64_t{1} << 39) - 1};
  // clang-format on
  for (const int64_t year : years) {
    for (const int64_t month : {1, 2, 3, 12}) {
      SCOPED_TRACE(testing::Message() << year << "-" << month);
      const int64_t day = ivltest::days_from_civil(year, month, 1);
      EXPECT_EQ(refhost::to_days(year, month, 1), day);
      const refhost::civil_date date = refhost::from_days(day);
      EXPECT_EQ(date.year, year);
      EXPECT_EQ(date.month, month);
      EXPECT_EQ(date.day, 1);
    }
  }
}

TEST(CivilDays, MonthsAndDaysOutsideTheirRangesCarryOver) {
  const struct {
    int64_t year, month, day;
    int64_t y, m, d;  // the date meant
  } cases[] = {
      // clang-format off
      {2015, 13, 1, 2016, 1, 1},    {2015, 0, 1, 2014, 12, 1},   {2015, -11, 1, 2014, 1, 1},
      {2015, -12, 1, 2013, 12, 1},  {2015, 25, 1, 2017, 1, 1},   {2016, 3, 0, 2016, 2, 29},
      {2015, 3, 0, 2015, 2, 28},    {2015, 1, 0, 2014, 12, 31},  {2015, 12, 32, 2016, 1, 1},
      {2015, 2, 29, 2015, 3, 1},    {2015, 1, -30, 2014, 12, 1}, {-1, 13, 1, 0, 1, 1},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refhost::to_days(c.year, c.month, c.day), ivltest::days_from_civil(c.y, c.m, c.d))
        << c.year << "-" << c.month << "-" << c.day;
  }
}

// Every int64 dividend, the extremes included, without overflow.
TEST(CivilDays, FloorDivisionRoundsDown) {
  const struct {
    int64_t a, b, quotient, remainder;
  } cases[] = {
      {0, 7, 0, 0},
      {6, 7, 0, 6},
      {7, 7, 1, 0},
      {-1, 7, -1, 6},
      {-7, 7, -1, 0},
      {-8, 7, -2, 6},
      {-146097, 146097, -1, 0},
      {-146098, 146097, -2, 146096},
      {INT64_MAX, 400, 23058430092136939, 207},
      {INT64_MIN, 400, -23058430092136940, 192},  // -2^63 = 400 q + 192
      {INT64_MIN, 1, INT64_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refhost::floor_div(c.a, c.b), c.quotient) << c.a << " / " << c.b;
    EXPECT_EQ(refhost::floor_mod(c.a, c.b), c.remainder) << c.a << " % " << c.b;
  }
}

}  // namespace

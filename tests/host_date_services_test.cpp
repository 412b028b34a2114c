// The host's date services, called the way the module calls them (through
// the directory), against an independent day-by-day calendar walk.
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/services/host_status.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "tests/support/module_fixture.h"

namespace {

using ivltest::ModuleTest;

// The walk's own calendar: month lengths and the leap rule, nothing shared
// with the host's arithmetic.
bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, since it indexes the table as m - 1. The table holds 28 for February, and
// only a leap year's February bypasses it.
int month_length(int64_t y, int m) {
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kLengths[m - 1];
}

// Date and weekday advance separately, so a wrong month length shifts the date against the day
// count but leaves the weekday cycle intact. Between calls y, m, d is a real date and weekday lies
// in 1 to 7, where 1 is Sunday.
struct Walker {
  int64_t y = 1960;
  int m = 1;
  int d = 1;
  int weekday = 6;  // host weekday of 1 January 1960, a Friday
  void next() {
    // Taking the remainder before adding keeps the range at 1 to 7: 6 gives 7, and 7 gives 1.
    weekday = weekday % 7 + 1;
    if (++d > month_length(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  void previous() {
    weekday = weekday == 1 ? 7 : weekday - 1;
    if (--d < 1) {
      if (--m < 1) {
        m = 12;
        --y;
      }
      // The length is looked up only after month and year have stepped back, because the new day
      // belongs to the earlier month: 1 March 1960 becomes 29 February, 1 January 1960 becomes 31
      // December 1959.
      d = month_length(y, m);
    }
  }
};

class DateServices : public ModuleTest {
 protected:
  // Checks one day against the walker; returns false at the first mismatch
  // so that a broken walk stops with one message instead of millions.
  bool agrees(int64_t day, const Walker& w) {
    // -1 is no month or day of the month, so a split that reports success without writing its
    // results still mismatches.
    int32_t month = -1, dom = -1, year = -1;
    int32_t status = ivl::host_split_date(&month, &dom, &year, static_cast<double>(day));
    double made = ivl::host_make_date(w.m, w.d, static_cast<int32_t>(w.y));
    double weekday = ivl::host_get_weekday(static_cast<double>(day));
    // Exact comparison of doubles is sound here, as whole day numbers of this size have exact
    // representations.
    if (status != 0 || month != w.m || dom != w.d || year != w.y ||
        made != static_cast<double>(day) || weekday != w.weekday) {
      ADD_FAILURE() << "day " << day << ": walker " << w.y << "-" << w.m << "-" << w.d
                    << " weekday " << w.weekday << "; host split " << year << "-" << month << "-"
                    << dom << " (status " << status << "), make " << made << ", weekday "
                    << weekday;
      return false;
    }
    return true;
  }
};

// From day 0 forward past 26 December 20000 and backward well before
// 1 January 1582, past year 0 into negative years.
TEST_F(DateServices, AgreeWithADayByDayWalk) {
  Walker w;
  int64_t day = 0;
  // day and w must step together: the walker carries no day number, and the pairing starts from
  // day 0 being 1 January 1960.
  for (; w.y <= 20100; ++day, w.next()) {
    if (!agrees(day, w)) return;
    if (w.y == 20000 && w.m == 12 && w.d == 26) {
      EXPECT_EQ(day, 6589335);
    }
  }
  Walker back;
  day = 0;
  // Year 0 is walked as an ordinary leap year (0 % 400 is 0), and the leap rule holds below it
  // because the remainder of a negative multiple, such as -4 % 4, is also 0.
  for (; back.y >= -1200; --day, back.previous()) {
    if (!agrees(day, back)) return;
    if (back.y == 1582 && back.m == 1 && back.d == 1) {
      EXPECT_EQ(day, -138061);
    }
  }
}

TEST_F(DateServices, KnownDays) {
  struct Case {
    int32_t month, day, year;
    double number;
    double weekday;
  } cases[] = {
      // clang-format off
      {1, 1, 1960, 0, 6},           // a Friday
      {1, 1, 1582, -138061, 6},     // a Friday in the proleptic calendar
      {12, 26, 20000, 6589335, 3},  // a Tuesday
      {2, 29, 2000, 14669, 3},      // 400-year leap day
      {3, 1, 1900, -21855, 5},      // 1900 has no 29 February
      {1, 1, 2015, 20089, 5},
      {2, 1, 2015, 20120, 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    int32_t m, d, y;
    EXPECT_EQ(ivl::host_split_date(&m, &d, &y, c.number), 0);
    // Month and day are packed into one number so one check covers both; 29 February gives 22900.
    // A day adds at most 3100, so it can't be mistaken for a month.
    EXPECT_EQ(m * 10000 + d * 100, c.month * 10000 + c.day * 100) << c.number;
    EXPECT_EQ(y, c.year) << c.number;
    EXPECT_EQ(ivl::host_make_date(c.month, c.day, c.year), c.number);
    EXPECT_EQ(ivl::host_compose_date(c.month, c.day, c.year), c.number);
    EXPECT_EQ(ivl::host_get_weekday(c.number), c.weekday) << c.number;
  }
}

TEST_F(DateServices, SplitFloorsFractionalDays) {
  int32_t m, d, y;
  // -0.25 must go down to day -1; truncating toward zero would give day 0, 1 January 1960.
  ASSERT_EQ(ivl::host_split_date(&m, &d, &y, -0.25), 0);
  EXPECT_EQ(y * 10000 + m * 100 + d, 1959 * 10000 + 12 * 100 + 31);
  ASSERT_EQ(ivl::host_split_date(&m, &d, &y, 0.999), 0);
  EXPECT_EQ(y * 10000 + m * 100 + d, 1960 * 10000 + 1 * 100 + 1);
  EXPECT_EQ(ivl::host_get_weekday(-0.5), 5);  // 31 December 1959, a Thursday
}

TEST_F(DateServices, SplitRefusesWhatHasNoDate) {
  const double inf = std::numeric_limits<double>::infinity();
  const double last = ivl::host_make_date(12, 31, INT32_MAX);
  const double first = ivl::host_make_date(1, 1, INT32_MIN);
  // The day numbers next to the extremes are below 2^53 in size, so last + 1 and first - 1 are
  // exact and really fall one day outside the year range.
  const double refused[] = {std::nan(""), ivl::missing_value(), inf, -inf, last + 1, first - 1,
                            1e300};
  for (double value : refused) {
    // Starting from 7 shows that a refusal overwrites all three results; their bitwise OR is 0
    // only when each one is 0.
    int32_t m = 7, d = 7, y = 7;
    EXPECT_EQ(ivl::host_split_date(&m, &d, &y, value), refhost::HOST_DATE_NOT_CONVERTIBLE) << value;
    EXPECT_EQ(m | d | y, 0);
  }
  // The extremes themselves split.
  int32_t m, d, y;
  ASSERT_EQ(ivl::host_split_date(&m, &d, &y, last), 0);
  EXPECT_EQ(y, INT32_MAX);
  EXPECT_EQ(m * 100 + d, 1231);
  ASSERT_EQ(ivl::host_split_date(&m, &d, &y, first), 0);
  EXPECT_EQ(y, INT32_MIN);
  EXPECT_EQ(m * 100 + d, 101);
}

// Months carry into years and days into the following or preceding months. Month 25 of 2015 is 24
// months after January, so January 2017; day 0 is the last day of the month before; day 367 of
// January 2016 passes that year's 366 days and lands on 1 January 2017.
TEST_F(DateServices, MakeDateCarriesOverOutOfRangeMonthsAndDays) {
  struct Case {
    int32_t month, day, year;
    int32_t same_month, same_day, same_year;
  } cases[] = {
      // clang-format off
      {13, 1, 2015, 1, 1, 2016},    {0, 1, 2015, 12, 1, 2014},  {-11, 1, 2015, 1, 1, 2014},
      {1, 0, 2015, 12, 31, 2014},   {1, 32, 2015, 2, 1, 2015},  {2, 29, 2015, 3, 1, 2015},
      {3, 0, 2016, 2, 29, 2016},    {25, 1, 2015, 1, 1, 2017},  {1, 367, 2016, 1, 1, 2017},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Both sides come from the same service, so this proves only the carrying; the right-hand
    // dates are ordinary ones, whose numbers the day-by-day walk checks.
    EXPECT_EQ(ivl::host_make_date(c.month, c.day, c.year),
              ivl::host_make_date(c.same_month, c.same_day, c.same_year))
        << c.month << "/" << c.day << "/" << c.year;
  }
  // Extreme arguments stay defined (no overflow).
  EXPECT_TRUE(std::isfinite(ivl::host_make_date(INT32_MAX, INT32_MAX, INT32_MAX)));
  // This shows only that a finite number comes back, not which day it is.
  EXPECT_TRUE(std::isfinite(ivl::host_make_date(INT32_MIN, INT32_MIN, INT32_MIN)));
}

TEST_F(DateServices, ComposeAndWeekdayAnswerMissingForNonNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(ivl::host_compose_date(1, 1, std::nan(""))));
  EXPECT_TRUE(std::isnan(ivl::host_compose_date(inf, 1, 2000)));
  // 1e15 is finite but beyond any 32-bit year, so the missing answer covers range as well as NaN
  // and infinity.
  EXPECT_TRUE(std::isnan(ivl::host_compose_date(1, 1, 1e15)));
  EXPECT_EQ(ivl::host_compose_date(1.5, 1.9, 1960.2), 0);  // floors each
  EXPECT_TRUE(std::isnan(ivl::host_get_weekday(std::nan(""))));
  EXPECT_TRUE(std::isnan(ivl::host_get_weekday(-inf)));
}

// The result is the remainder within a day of 86400 seconds, counted from the midnight before, so
// it is never negative: -1 gives 86399, where a remainder with the sign of its argument would give
// -1. 90061.5 less one day leaves 3661.5.
TEST_F(DateServices, TimeOfDay) {
  struct Case {
    double datetime, seconds;
  } cases[] = {
      // clang-format off
      {0, 0},          {86399, 86399},   {86400, 0},        {-1, 86399},
      {-86400, 0},     {90061.5, 3661.5}, {-0.5, 86399.5},
      // clang-format on
  };
  for (const Case& c : cases)
    EXPECT_EQ(ivl::host_get_time_of_day(c.datetime), c.seconds) << c.datetime;
  EXPECT_TRUE(std::isnan(ivl::host_get_time_of_day(std::numeric_limits<double>::infinity())));
}

TEST_F(DateServices, FaultSwitchFailsEachService) {
  int32_t m, d, y;
  // The last argument picks the call that fails, here the second, so the three splits answer 0,
  // -77 and 0.
  session().faults().arm("host_split_date", -77, 2);
  EXPECT_EQ(ivl::host_split_date(&m, &d, &y, 0), 0);
  EXPECT_EQ(ivl::host_split_date(&m, &d, &y, 0), -77);
  EXPECT_EQ(ivl::host_split_date(&m, &d, &y, 0), 0);  // fires once
  const char* answering_values[] = {"host_make_date", "host_compose_date", "host_get_weekday",
                                    "host_get_time_of_day"};
  // Armed without a call number, each fault strikes the next call of its service. These services
  // return a value and no status, so the failure shows as a missing value instead of the armed
  // code.
  for (const char* name : answering_values) session().faults().arm(name, -1);
  // The arguments are valid and would otherwise give day 0, so a missing answer can come only from
  // the fault.
  EXPECT_EQ(ivl::missing_letter(ivl::host_make_date(1, 1, 1960)), '.');
  EXPECT_EQ(ivl::missing_letter(ivl::host_compose_date(1, 1, 1960)), '.');
  EXPECT_EQ(ivl::missing_letter(ivl::host_get_weekday(0)), '.');
  EXPECT_EQ(ivl::missing_letter(ivl::host_get_time_of_day(0)), '.');
}

}  // namespace

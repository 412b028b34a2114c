// The calendar layer: day of the year, ISO week dates (checked day by day
// against a separate ISO 8601 computation), the retail calendars, period
// indexes and their first days, and the workday index.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "module/arith/calendar.h"
#include "module/arith/interval_grid.h"
#include "module/arith/period_index.h"
#include "module/arith/workdays.h"
#include "module/frame/missing_value.h"
#include "module/interval/catalogue.h"
#include "tests/support/module_fixture.h"
#include "tests/support/reference_dates.h"

namespace {

using ivl::iso_week_day;
using ivltest::civil;
using ivltest::civil_from_days;
using ivltest::days_from_civil;

// ---------------------------------------------------------------------------
// ISO weeks by a reference that shares nothing with the module: civil dates
// from tests/support/reference_dates.h, the ISO year from the Monday of the
// week holding 4 January.
// ---------------------------------------------------------------------------
int64_t iso_weekday_ref(int64_t day) {                   // 1 = Monday .. 7 = Sunday
  // The remainder is taken twice because % truncates toward zero and goes negative before 1960.
  // For day -138061, (-138061 + 4) % 7 is -3, and adding 7 before the second % gives 4, a Friday.
  const int64_t monday_based = ((day + 4) % 7 + 7) % 7;  // day 0 is a Friday: 4
  return monday_based + 1;
}
// The first Monday may fall in the civil year before. For 1960, 4 January is day 3 and itself a
// Monday, so week 1 starts there; for 1959 it is day -362, a Sunday, so week 1 starts six days
// earlier, on day -368.
int64_t week1_monday(int64_t iso_year) {
  const int64_t jan4 = days_from_civil(iso_year, 1, 4);
  return jan4 - (iso_weekday_ref(jan4) - 1);
}
// Starts from the civil year and corrects it by at most one, since ISO and civil years differ only
// around New Year. Day 0 has civil year 1960, but week 1 of 1960 starts on day 3, so the year
// becomes 1959; (0 + 368) / 7 + 1 then gives week 53.
iso_week_day iso_ref(int64_t day) {
  int64_t y = civil_from_days(day).y;
  if (day < week1_monday(y)) {
    --y;
  } else if (day >= week1_monday(y + 1)) {
    ++y;
  }
  // The year correction guarantees day >= week1_monday(y), so the truncating division never sees a
  // negative number.
  return {static_cast<int32_t>(y), static_cast<int32_t>((day - week1_monday(y)) / 7 + 1),
          static_cast<int32_t>(iso_weekday_ref(day))};
}

using Calendar = ivltest::ModuleTest;

// ---------------------------------------------------------------------------
// Day of the year
// ---------------------------------------------------------------------------
TEST_F(Calendar, DaySpanIsTheDayOfTheYearOverFourCenturies) {
  // The range takes in the century years 1700, 1800, 1900, 2100, 2200 and 2300, which have no leap
  // day, as well as 1600, 2000 and 2400, which do.
  for (int64_t day = days_from_civil(1582, 1, 1); day <= days_from_civil(2401, 12, 31); ++day) {
    const civil c = civil_from_days(day);
    const int32_t span = ivl::day_span(1, 1, static_cast<int32_t>(c.y), static_cast<int32_t>(c.m),
                                       static_cast<int32_t>(c.d), static_cast<int32_t>(c.y));
    // The span is a difference, not a count of days: 1 January gives 0 and 31 December gives 364
    // or 365.
    ASSERT_EQ(span, day - days_from_civil(c.y, 1, 1)) << c.y << "-" << c.m << "-" << c.d;
  }
  // Between two dates of the same year, not only from 1 January.
  EXPECT_EQ(ivl::day_span(2, 28, 2016, 3, 1, 2016), 2);
  EXPECT_EQ(ivl::day_span(2, 28, 2015, 3, 1, 2015), 1);
  // March to December hold 306 days; the difference between the first and the last of them is 305.
  EXPECT_EQ(ivl::day_span(3, 1, 2000, 12, 31, 2000), 305);
}

// ---------------------------------------------------------------------------
// ISO week dates
// ---------------------------------------------------------------------------
void expect_iso_sweep(int64_t first, int64_t last) {
  // The ASSERT macros return from this helper at the first mismatch, so a broken rule reports one
  // day instead of flooding the log with the rest of the sweep.
  for (int64_t day = first; day <= last; ++day) {
    iso_week_day got{};
    ASSERT_EQ(ivl::iso_week_of_day(static_cast<double>(day), &got), 0) << day;
    const iso_week_day want = iso_ref(day);
    ASSERT_EQ(got.year, want.year) << "day " << day;
    ASSERT_EQ(got.week, want.week) << "day " << day;
    ASSERT_EQ(got.weekday, want.weekday) << "day " << day;
    // The round trip feeds the module's own triple back in, so the inverse is checked on each day
    // of the sweep, including those whose ISO year is not their civil year.
    ASSERT_EQ(ivl::iso_week_to_date(got.year, got.week, got.weekday), static_cast<double>(day))
        << "day " << day;
  }
}

TEST_F(Calendar, IsoWeekDatesFrom1582To2400) {
  // The first day of 1582 belongs to ISO year 1581, so both directions must handle an ISO year
  // that lies before the date range.
  expect_iso_sweep(ivl::FIRST_DAY, days_from_civil(2400, 12, 31));
}

TEST_F(Calendar, IsoWeekDatesNearTheEndOfTheRange) {
  // In the last days the reference asks for week 1 of year 20001, past the end of the module's
  // range. It must therefore not apply that limit itself.
  expect_iso_sweep(days_from_civil(19990, 1, 1), ivl::LAST_DAY);
}

struct iso_case {
  double day;
  int32_t year, week, weekday;
};

TEST_F(Calendar, IsoWeekDatesOfKnownDays) {
  // clang-format off
  const iso_case cases[] = {
      {0, 1959, 53, 5},                                           // 1 January 1960, a Friday
      {17895, 2009, 1, 1},                                        // 29 December 2008
      {18263, 2009, 53, 5},                                       // 1 January 2010
      {double(days_from_civil(2010, 1, 3)), 2009, 53, 7},
      {double(days_from_civil(2010, 1, 4)), 2010, 1, 1},
      {20453, 2015, 53, 4},                                       // 31 December 2015
      {-138061, 1581, 53, 5},                                     // 1 January 1582, a Friday
      {6589335, 20000, 52, 2},                                    // 26 December 20000
  };
  // clang-format on
  for (const iso_case& c : cases) {
    // iso_week_date hands its results back as doubles, unlike the integer fields of iso_week_day.
    // Such small whole numbers are exact in a double, so plain equality is enough.
    double year = 0, week = 0, weekday = 0;
    ASSERT_EQ(ivl::iso_week_date(c.day, &year, &week, &weekday), 0) << c.day;
    EXPECT_EQ(year, c.year) << c.day;
    EXPECT_EQ(week, c.week) << c.day;
    EXPECT_EQ(weekday, c.weekday) << c.day;
  }
  // Week 53 shares the ISO year-week index of week 52.
  EXPECT_EQ(ivl::iso_year_week_index(2015, 53), ivl::iso_year_week_index(2015, 52));
  // These two values fix the scale: 1960 week 1 is index 0 and 1961 week 1 is index 52. A year
  // takes 52 indexes, which leaves none for a week 53.
  EXPECT_EQ(ivl::iso_year_week_index(1960, 1), 0);
  EXPECT_EQ(ivl::iso_year_week_index(1961, 1), 52);
}

TEST_F(Calendar, IsoWeekDateReportsAFailedSplitAndLeavesItsOutputs) {
  session().faults().arm("host_split_date", 7);
  // No date in range has -1 as its year, week or weekday, so finding it afterwards proves that the
  // failed call wrote nothing.
  double year = -1, week = -1, weekday = -1;
  EXPECT_NE(ivl::iso_week_date(100, &year, &week, &weekday), 0);
  EXPECT_EQ(year, -1);
  EXPECT_EQ(week, -1);
  EXPECT_EQ(weekday, -1);
  // A value the host cannot split at all.
  EXPECT_NE(ivl::iso_week_date(ivl::missing_value(), &year, &week, &weekday), 0);
  EXPECT_EQ(year, -1);
  // An unusable weekday from the host is refused too.
  iso_week_day out{};
  session().faults().arm("host_get_weekday", 1);
  EXPECT_NE(ivl::iso_week_of_day(100, &out), 0);
  // The same call now succeeds, which shows that an armed fault is spent by one host call and that
  // the refusal leaves nothing behind. Tests that need a second failure must arm again.
  EXPECT_EQ(ivl::iso_week_of_day(100, &out), 0);
}

// ---------------------------------------------------------------------------
// Retail calendars
// ---------------------------------------------------------------------------
struct retail_triple {
  int32_t month, day, year;
};
retail_triple retail(int64_t day, int32_t selector) {
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the split
  // fails, the -1 fields still reach the caller and make its own comparisons fail too.
  retail_triple t{-1, -1, -1};
  EXPECT_EQ(ivl::retail_split_date(static_cast<double>(day), selector, &t.month, &t.day, &t.year),
            0);
  return t;
}

TEST_F(Calendar, RetailMonthStartsOf2015Under445) {
  // clang-format off
  const int64_t starts[12] = {
      days_from_civil(2014, 12, 29), days_from_civil(2015, 1, 26), days_from_civil(2015, 2, 23),
      days_from_civil(2015, 3, 30),  days_from_civil(2015, 4, 27), days_from_civil(2015, 5, 25),
      days_from_civil(2015, 6, 29),  days_from_civil(2015, 7, 27), days_from_civil(2015, 8, 24),
      days_from_civil(2015, 9, 28),  days_from_civil(2015, 10, 26), days_from_civil(2015, 11, 23),
  };
  // clang-format on
  for (int32_t month = 1; month <= 12; ++month) {
    const int64_t first = starts[month - 1];
    const retail_triple t = retail(first, ivl::CALENDAR_445);
    EXPECT_EQ(t.month, month);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.year, 2015);
    // Checks the inverse direction against the same table, so the split and the first-day
    // computation cannot drift apart together unnoticed.
    EXPECT_EQ(ivl::retail_month_first_day(2015, month, ivl::CALENDAR_445), double(first));
    // The day before belongs to the month before.
    const retail_triple before = retail(first - 1, ivl::CALENDAR_445);
    // For month 1 the day before is 28 December 2014, which closes retail month 12 of 2014, so
    // both month and year must step back.
    EXPECT_EQ(before.month, month == 1 ? 12 : month - 1);
    EXPECT_EQ(before.year, month == 1 ? 2014 : 2015);
  }
}

TEST_F(Calendar, The53WeekYearGivesRetailMonth12ItsExtraWeek) {
  // Under 445, month 12 starts on 23 November, 35 days earlier, so this is day 36. Under 454 and
  // 544 the last month of a quarter has 4 weeks and starts on 30 November, which makes it day 29.
  const int64_t dec28 = days_from_civil(2015, 12, 28);  // 2015-W53-1
  const retail_triple r445 = retail(dec28, ivl::CALENDAR_445);
  const retail_triple r454 = retail(dec28, ivl::CALENDAR_454);
  const retail_triple r544 = retail(dec28, ivl::CALENDAR_544);
  EXPECT_EQ(r445.month, 12);
  EXPECT_EQ(r445.day, 36);
  EXPECT_EQ(r454.month, 12);
  EXPECT_EQ(r454.day, 29);
  EXPECT_EQ(r544.month, 12);
  EXPECT_EQ(r544.day, 29);
  EXPECT_EQ(r445.year, 2015);
  EXPECT_EQ(r454.year, 2015);
  EXPECT_EQ(r544.year, 2015);
  const retail_triple jan3 = retail(days_from_civil(2016, 1, 3), ivl::CALENDAR_445);
  EXPECT_EQ(jan3.month, 12);
  // Day 42 closes the sixth week: the usual five weeks of month 12 under 445 plus the extra one.
  EXPECT_EQ(jan3.day, 42);
  EXPECT_EQ(jan3.year, 2015);
  const retail_triple jan4 = retail(days_from_civil(2016, 1, 4), ivl::CALENDAR_445);
  EXPECT_EQ(jan4.month, 1);
  EXPECT_EQ(jan4.day, 1);
  EXPECT_EQ(jan4.year, 2016);
}

// Day by day, each retail month runs 1, 2, 3, ... from its first day (a
// Monday), holds 4, 5 or 6 whole weeks in the pattern of its calendar, and
// its first day is the one retail_month_first_day gives.
TEST_F(Calendar, RetailMonthsAreRunsOfWholeWeeks) {
  const int32_t selectors[] = {ivl::CALENDAR_445, ivl::CALENDAR_454, ivl::CALENDAR_544};
  // Rows must stay in the order of selectors, as s indexes both. Columns are the three months of a
  // quarter, the same in all four quarters.
  const int32_t pattern[3][3] = {{4, 4, 5}, {4, 5, 4}, {5, 4, 4}};
  for (int s = 0; s < 3; ++s) {
    const int32_t selector = selectors[s];
    int64_t day = days_from_civil(1996, 12, 30);  // 1997-W01-1
    retail_triple previous = retail(day - 1, selector);
    // Zero means that no month has been followed from its first day yet. It keeps the month before
    // the sweep, of which only the last day was read, out of the length check.
    int32_t month_length = 0;
    // The end lies just past 30 December 2030, where retail year 2031 begins, so month 12 of 2030
    // is still closed and measured. A month's length is checked only when the next one starts.
    for (; day <= days_from_civil(2031, 1, 10); ++day) {
      const retail_triple t = retail(day, selector);
      if (t.day == 1) {
        ASSERT_EQ(iso_weekday_ref(day), 1) << day;
        ASSERT_EQ(ivl::retail_month_first_day(t.year, t.month, selector), double(day));
        if (month_length != 0) {
          const int32_t weeks = month_length / 7;
          ASSERT_EQ(month_length % 7, 0);
          // Month 5 gives (5 - 1) % 3 = 1, the middle column: 4 weeks under 445 and 544, 5 under
          // 454.
          const int32_t expected = pattern[s][(previous.month - 1) % 3];
          // day - 1 is the last day of the month just closed. Only in a 53-week year does it fall
          // in week 53, and then 445 expects 5 + 1 = 6 weeks.
          const bool long_december = previous.month == 12 && iso_ref(day - 1).week == 53;
          ASSERT_EQ(weeks, expected + (long_december ? 1 : 0))
              << "selector " << selector << " month " << previous.month << "/" << previous.year;
        }
        ASSERT_EQ(t.month, previous.month == 12 ? 1 : previous.month + 1);
        ASSERT_EQ(t.year, previous.month == 12 ? previous.year + 1 : previous.year);
        month_length = 1;
      } else {
        ASSERT_EQ(t.day, previous.day + 1) << day;
        ASSERT_EQ(t.month, previous.month);
        ASSERT_EQ(t.year, previous.year);
        ++month_length;
      }
      previous = t;
    }
  }
}

TEST_F(Calendar, RetailSplitSelectors) {
  int32_t m = 0, d = 0, y = 0;
  const int64_t day = days_from_civil(2015, 3, 29);
  ASSERT_EQ(ivl::retail_split_date(double(day), ivl::CALENDAR_GREGORIAN, &m, &d, &y), 0);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(y, 2015);
  EXPECT_EQ(ivl::retail_split_date(double(day), 446, &m, &d, &y), ivl::CALENDAR_BAD_SELECTOR);
  // The Gregorian selector hands the host's status back unchanged.
  session().faults().arm("host_split_date", 12345);
  EXPECT_EQ(ivl::retail_split_date(double(day), ivl::CALENDAR_GREGORIAN, &m, &d, &y), 12345);
  // A retail calendar reports the failed split instead of reading a triple
  // the host never gave.
  session().faults().arm("host_split_date", 12345);
  // The successful split above left 3, 29 and 2015 here. Resetting to a value no date can give
  // makes any write by the failing call visible.
  m = d = y = -7;
  EXPECT_NE(ivl::retail_split_date(double(day), ivl::CALENDAR_445, &m, &d, &y), 0);
  EXPECT_EQ(m, -7);
  EXPECT_EQ(d, -7);
  EXPECT_EQ(y, -7);
}

TEST(CalendarSelector, FollowsTheIntervalCode) {
  const struct {
    int32_t code, selector;
  } cases[] = {
      // clang-format off
      {ivl::CODE_R445MON, 445}, {ivl::CODE_R445QTR, 445}, {ivl::CODE_R445YR, 445},
      {ivl::CODE_R454MON, 454}, {ivl::CODE_R454QTR, 454}, {ivl::CODE_R454YR, 454},
      {ivl::CODE_R544MON, 544}, {ivl::CODE_R544QTR, 544}, {ivl::CODE_R544YR, 544},
      {ivl::CODE_MONTH, 0},     {ivl::CODE_YEAR, 0},      {ivl::CODE_YEARV, 0},
      {ivl::CODE_DAY, 0},       {49, 0},                  {65, 0},
      {200, 0},
      // clang-format on
  };
  // Quarter and year codes share the selector of their month code. Codes outside the retail
  // families, even an unknown one such as 200, give 0 instead of an error.
  for (const auto& c : cases) EXPECT_EQ(ivl::calendar_selector(c.code), c.selector) << c.code;
}

// ---------------------------------------------------------------------------
// Period indexes and first days
// ---------------------------------------------------------------------------
TEST(PeriodIndex, HalvesAndThirdsOfAMonth) {
  EXPECT_EQ(ivl::month_index(1, 1960), 0);
  EXPECT_EQ(ivl::month_index(12, 1959), -1);
  EXPECT_EQ(ivl::month_index(1, 2015), 660);
  EXPECT_EQ(ivl::half_month_index(1, 15, 1960), 0);
  EXPECT_EQ(ivl::half_month_index(1, 16, 1960), 1);
  const struct {
    int32_t day;
    int64_t third;
  } thirds[] = {{1, 0}, {10, 0}, {11, 1}, {20, 1}, {21, 2}, {31, 2}};
  // Day 31 is the edge case: a plain (31 - 1) / 10 would give 3, which is already the index of 1
  // February, so the last third has to absorb it.
  for (const auto& t : thirds) EXPECT_EQ(ivl::ten_day_index(1, t.day, 1960), t.third) << t.day;
  EXPECT_EQ(ivl::ten_day_index(2, 1, 1960), 3);
}

struct first_day_case {
  ivl::period_kind kind;
  int64_t index;
  int64_t y, m, d;
};

TEST_F(Calendar, FirstDayOfAPeriodFromItsIndex) {
  using ivl::period_kind;
  // clang-format off
  const first_day_case cases[] = {
      {period_kind::month, 0, 1960, 1, 1},      {period_kind::month, -1, 1959, 12, 1},
      {period_kind::month, -12, 1959, 1, 1},    {period_kind::month, 661, 2015, 2, 1},
      {period_kind::half_month, -1, 1959, 12, 16}, {period_kind::half_month, 1321, 2015, 1, 16},
      {period_kind::ten_day, -1, 1959, 12, 21}, {period_kind::ten_day, -3, 1959, 12, 1},
      {period_kind::ten_day, 1982, 2015, 1, 21},
      // The ends of the index range.
      {period_kind::month, -4536, 1582, 1, 1},  {period_kind::month, 216491, 20000, 12, 1},
      {period_kind::half_month, 432983, 20000, 12, 16},
      {period_kind::ten_day, 649475, 20000, 12, 21},
  };
  // clang-format on
  for (const first_day_case& c : cases) {
    // Indexes split by flooring. Half month 1321 is 2 * 660 + 1, the second half of month 660,
    // January 2015. Ten-day index -1 is 3 * -1 + 2, the last third of December 1959; truncation
    // would land in January 1960.
    EXPECT_EQ(ivl::period_first_day(c.kind, c.index, ivl::CALENDAR_GREGORIAN),
              double(days_from_civil(c.y, c.m, c.d)))
        << c.index;
  }
  // Each shape's range is exactly the indexes whose period begins inside the
  // date range.
  for (const period_kind kind :
       {period_kind::ten_day, period_kind::half_month, period_kind::month}) {
    const ivl::period_shape& shape = ivl::shape_of(kind);
    EXPECT_TRUE(ivl::day_in_range(ivl::period_first_day(kind, shape.first_index, 0)));
    EXPECT_TRUE(ivl::day_in_range(ivl::period_first_day(kind, shape.last_index, 0)));
    // One step below the first index begins in December 1581, and one step above the last begins
    // on 1 January 20001. For both, period_first_day must return something that day_in_range
    // rejects.
    EXPECT_FALSE(ivl::day_in_range(ivl::period_first_day(kind, shape.first_index - 1, 0)));
    EXPECT_FALSE(ivl::day_in_range(ivl::period_first_day(kind, shape.last_index + 1, 0)));
  }
  // Retail months share the month bounds.
  const ivl::period_shape& months = ivl::shape_of(period_kind::month);
  // The bounds carry over although retail months start on other days: retail year 1582 begins on 4
  // January 1582, inside the range, and retail year 20001 on 1 January 20001, outside it.
  for (const int32_t selector : {445, 454, 544}) {
    EXPECT_TRUE(
        ivl::day_in_range(ivl::period_first_day(period_kind::month, months.first_index, selector)));
    EXPECT_TRUE(
        ivl::day_in_range(ivl::period_first_day(period_kind::month, months.last_index, selector)));
    EXPECT_FALSE(ivl::day_in_range(
        ivl::period_first_day(period_kind::month, months.first_index - 1, selector)));
    EXPECT_FALSE(ivl::day_in_range(
        ivl::period_first_day(period_kind::month, months.last_index + 1, selector)));
  }
}

// ---------------------------------------------------------------------------
// Workday index
// ---------------------------------------------------------------------------
ivl::parsed_interval weekday_record(std::initializer_list<int> weekend_days) {
  // Builds the record by hand, without the parser, and fills only the fields set below; the rest
  // stay zero. Days are numbered 1 for Sunday to 7 for Saturday, and a number outside that range
  // would write past the weekend array.
  ivl::parsed_interval r{};
  r.kind = 'd';
  r.code = ivl::CODE_WEEKDAY;
  r.multiplier = 1;
  int off = 0;
  for (int d : weekend_days) {
    // Counts a day only the first time it is listed, so a duplicate cannot make workdays disagree
    // with the flags.
    if (r.weekend[d - 1] == 0) ++off;
    r.weekend[d - 1] = 1;
  }
  r.workdays = static_cast<uint8_t>(7 - off);
  return r;
}

TEST(WorkdayIndex, StepsByOneExactlyOnWorkdays) {
  const std::initializer_list<int> weekends[] = {
      {1, 7}, {1}, {6, 7}, {1, 2, 3, 4, 5, 6}, {2, 4, 6}};
  for (const auto& weekend : weekends) {
    const ivl::parsed_interval record = weekday_record(weekend);
    ivl::workday_calendar calendar;
    ASSERT_TRUE(ivl::make_workday_calendar(record, &calendar));
    // Day 0 lies in the middle so that negative days, where truncating division would go wrong,
    // are covered as well.
    for (int64_t day = -400; day <= 400; ++day) {
      const int32_t weekday = ivl::weekday_index(day);  // 0 = Sunday
      const bool workday = record.weekend[weekday] == 0;
      const int64_t a = ivl::workday_index(calendar, day);
      // A day off keeps the index of the last workday before it. With Saturday and Sunday off,
      // days 0 to 2 (Friday to Sunday) share index 0 and Monday, day 3, gets 1.
      ASSERT_EQ(a - ivl::workday_index(calendar, day - 1), workday ? 1 : 0) << day;
      if (day % 7 == 0) {
        // Fixes the origin, which the step check alone leaves open: index 0 at day 0, then one
        // full week of workdays per 7 days. With five workdays, day -7 gives -5.
        ASSERT_EQ(a, day / 7 * record.workdays);
      }
      // The inverse is checked on workdays only, because days off share their index with a workday
      // and cannot be recovered from it.
      if (workday) {
        ASSERT_EQ(ivl::workday_with_index(calendar, a), day) << day;
      }
    }
  }
}

TEST(WorkdayIndex, RefusesFlagsThatDisagreeWithTheCount) {
  ivl::workday_calendar calendar;
  // Flags and count agree here, both saying 0 workdays, so what is refused is a week without any
  // workday. The second record leaves five workdays by its flags but claims four.
  ivl::parsed_interval all_off = weekday_record({1, 2, 3, 4, 5, 6, 7});
  EXPECT_FALSE(ivl::make_workday_calendar(all_off, &calendar));
  ivl::parsed_interval wrong_count = weekday_record({1, 7});
  wrong_count.workdays = 4;
  EXPECT_FALSE(ivl::make_workday_calendar(wrong_count, &calendar));
}

TEST(FloorArithmetic, RoundsTowardMinusInfinity) {
  const struct {
    int64_t a, b, q, r;
  } cases[] = {
      // clang-format off
      {7, 7, 1, 0},   {6, 7, 0, 6},    {-1, 7, -1, 6}, {-7, 7, -1, 0}, {-8, 7, -2, 6},
      {0, 3, 0, 0},   {-138061, 12, -11506, 11},       {int64_t{1} << 40, 3, 366503875925, 1},
      {-(int64_t{1} << 40), 3, -366503875926, 2},       {INT32_MIN, 1, INT32_MIN, 0},
      // clang-format on
  };
  // With the positive divisors used here, the remainder stays in 0 to b - 1 and q * b + r gives a
  // back: -8 is -2 * 7 + 6, where the built-in operators give -1 and -1. The rows with 2^40 would
  // expose a cut to 32 bits.
  for (const auto& c : cases) {
    EXPECT_EQ(ivl::floor_div(c.a, c.b), c.q) << c.a << "/" << c.b;
    EXPECT_EQ(ivl::floor_mod(c.a, c.b), c.r) << c.a << "%" << c.b;
  }
}

}  // namespace

// zintnx2: tables of (interval, start, n, expected) per family, then whole
// values, the date range, the overflow guard, huge counts, kinds, the log
// lines, and requests whose target the host must never be asked for.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "host/datasets/data_set_services.h"
#include "module/arith/advance.h"
#include "module/arith/count.h"
#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/frame/missing_value.h"
#include "module/interval/parser.h"
#include "store/ivlcache_debug.h"
#include "tests/support/custom_data.h"
#include "tests/support/module_fixture.h"
#include "tests/support/records.h"
#include "tests/support/reference_dates.h"
#include "tests/support/shown_values.h"

namespace {

using ivltest::datetime;
using ivltest::day;
using ivltest::parse;
using ivltest::show_exact;

// Expected results are shown with show_exact, so a row with DOT wants the plain missing value and
// not one that carries a letter.
const double DOT = ivl::missing_value();

// The unit of start and expected depends on the interval: days for date intervals, seconds for
// time and DT intervals, a row number for OBS and NONE. n is a double so that a table can also
// hand in fractions, counts beyond 32 bits and missing values.
struct advance_case {
  const char* interval;
  double start;
  double n;
  double expected;  // DOT for the missing value
};

class Advance : public ivltest::ModuleTest {
 protected:
  // Each row parses its own record, and a failed row does not stop the table, so one run shows
  // every row that disagrees.
  void run(const advance_case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const advance_case& c = cases[i];
      const ivl::parsed_interval record = parse(c.interval);
      // Both sides are compared as text because a missing value is a NaN, which never equals
      // itself; comparing the doubles would fail even for a right answer.
      EXPECT_EQ(show_exact(ivl::zintnx2(&record, c.start, c.n)), show_exact(c.expected))
          << "row " << i << ": " << c.interval << " from " << show_exact(c.start) << " by "
          << show_exact(c.n);
    }
  }
  // Takes the length from the array type, so a table can grow or shrink without a count to keep in
  // step.
  template <size_t N>
  void run(const advance_case (&cases)[N]) {
    run(cases, N);
  }
};

// The answer is the first day of the interval n steps from the one holding start, so the day of
// the month is lost: 31 January plus one MONTH is 1 February. A shift moves where the blocks
// begin. YEAR2 blocks begin in even years; YEAR2.24 moves them 23 months on, to December of the
// odd years, so 5 December 2015 gives 1 December 2015 while 5 November 2015 still gives 1 December
// 2013.
TEST_F(Advance, MonthFamilies) {
  const advance_case cases[] = {
      {"MONTH", day(2015, 1, 31), 1, day(2015, 2, 1)},
      {"MONTH", day(2015, 3, 15), -1, day(2015, 2, 1)},
      {"MONTH", day(1959, 12, 15), 0, day(1959, 12, 1)},
      {"MONTH", day(2015, 1, 31), -13, day(2013, 12, 1)},
      {"MONTH2", day(2015, 2, 15), 0, day(2015, 1, 1)},
      {"MONTH2", day(2015, 3, 1), 1, day(2015, 5, 1)},
      {"MONTH2.2", day(2015, 1, 15), 0, day(2014, 12, 1)},
      {"QTR", day(2015, 5, 20), 0, day(2015, 4, 1)},
      {"QTR", day(2015, 5, 20), 3, day(2016, 1, 1)},
      {"QTR.2", day(2015, 1, 15), 0, day(2014, 11, 1)},
      {"QTR.2", day(2015, 2, 1), 0, day(2015, 2, 1)},
      {"SEMIYEAR", day(2015, 8, 1), -1, day(2015, 1, 1)},
      {"SEMIYEAR.4", day(2015, 8, 1), 0, day(2015, 4, 1)},
      {"YEAR", day(2015, 8, 1), 1, day(2016, 1, 1)},
      {"YEAR2", day(2015, 6, 1), 0, day(2014, 1, 1)},
      {"YEAR2", day(2016, 6, 1), 0, day(2016, 1, 1)},
      {"YEAR2.24", day(2015, 12, 5), 0, day(2015, 12, 1)},
      {"YEAR2.24", day(2015, 11, 5), 0, day(2013, 12, 1)},
      {"SEMIMONTH", day(2015, 1, 20), 1, day(2015, 2, 1)},
      {"SEMIMONTH", day(2015, 1, 20), 0, day(2015, 1, 16)},
      {"SEMIMONTH", day(2015, 1, 1), -1, day(2014, 12, 16)},
      {"SEMIMONTH2.2", day(2015, 1, 10), 0, day(2014, 12, 16)},
      {"TENDAY", day(2015, 1, 25), 0, day(2015, 1, 21)},
      {"TENDAY", day(2015, 1, 25), 1, day(2015, 2, 1)},
      {"TENDAY", day(2015, 1, 5), -1, day(2014, 12, 21)},
      {"TENDAY3.2", day(2015, 1, 5), 0, day(2014, 12, 11)},
  };
  run(cases);
}

// Retail periods are whole weeks that begin on a Monday. A quarter has 13 weeks, so 29 December
// 2014 plus 91 days gives 30 March 2015. In the 4-4-5 year the next months begin on 27 April and
// 25 May, hence 3 May plus one R445MON is 25 May. The rows next to a boundary, such as 1 and 2
// March for R454MON, pin down which month has the five weeks.
TEST_F(Advance, RetailCalendars) {
  // clang-format off
  const advance_case cases[] = {
      {"R445QTR", day(2015, 1, 15), 0, day(2014, 12, 29)},
      {"R445QTR", day(2015, 1, 15), 1, day(2015, 3, 30)},
      {"R445MON", day(2015, 5, 3), 1, day(2015, 5, 25)},
      {"R445MON", day(2015, 12, 31), 0, day(2015, 11, 23)},  // month 12 holds week 53
      {"R445MON", day(2016, 1, 3), 1, day(2016, 1, 4)},
      {"R454MON", day(2015, 3, 1), 0, day(2015, 1, 26)},
      {"R454MON", day(2015, 3, 2), 0, day(2015, 3, 2)},
      {"R544MON", day(2015, 2, 1), 0, day(2014, 12, 29)},
      {"R544MON", day(2015, 2, 1), 1, day(2015, 2, 2)},
      {"R445YR", day(2016, 1, 3), 0, day(2014, 12, 29)},
      {"R445YR", day(2016, 1, 3), 1, day(2016, 1, 4)},
      {"R544YR2", day(2015, 6, 1), 0, day(2013, 12, 30)},  // retail years 2014, 2016, ...
      {"R454QTR.3", day(2015, 3, 1), 0, day(2014, 12, 1)},  // retail month 12 of 2014
  };
  // clang-format on
  run(cases);
}

// Start and n are floored, but a value within a hair of the next whole number counts as that
// number: 5 - 1e-13 is day 5, while n = -0.5 becomes -1. Day 0 is Friday 1 January 1960, so WEEK2
// blocks begin on the Sundays at -5 and 9. For WEEKDAY a day off belongs to the workday before it:
// Saturday 3 January 2015 by 0 gives Friday the 2nd, and by 1 gives Monday the 5th.
TEST_F(Advance, WeeksDaysWorkdaysAndIsoYears) {
  // clang-format off
  const advance_case cases[] = {
      {"DAY", 5, 3, 8},
      {"DAY", 5 - 1e-13, 0, 5},
      {"DAY", 5, 0.9999999999999, 6},
      {"DAY", 5.9, 0, 5},
      {"DAY", 5, -0.5, 4},
      {"DAY3", 5, 0, 3},
      {"DAY3", 5, 1, 6},
      {"DAY3.2", 5, 0, 4},
      {"DAY3.2", -1, 0, -2},
      {"WEEK", day(2015, 1, 7), 0, day(2015, 1, 4)},
      {"WEEK", day(2015, 1, 7), -2, day(2014, 12, 21)},
      {"WEEKV", day(2015, 1, 7), 0, day(2015, 1, 5)},
      {"WEEK2", 0, 0, -5},
      {"WEEK2", 9, 0, 9},
      {"WEEK2", 8, 1, 9},
      {"WEEK.7", day(2015, 1, 7), 0, day(2015, 1, 3)},
      {"WEEKV2", 3, 0, -4},
      {"WEEKV2", 10, 0, 10},
      {"WEEKV2.8", 10, 0, 3},
      {"WEEKDAY", day(2015, 1, 3), 1, day(2015, 1, 5)},
      {"WEEKDAY", day(2015, 1, 3), 0, day(2015, 1, 2)},
      {"WEEKDAY", day(2015, 1, 2), -1, day(2015, 1, 1)},
      {"WEEKDAY", day(2015, 1, 2), 5, day(2015, 1, 9)},
      {"WEEKDAY", day(2015, 1, 2), 6, day(2015, 1, 12)},
      {"WEEKDAY", day(2015, 1, 4), -5, day(2014, 12, 26)},
      {"WEEKDAY2", day(2015, 1, 3), 0, day(2015, 1, 2)},
      {"WEEKDAY2", day(2015, 1, 1), 0, day(2014, 12, 31)},
      {"WEEKDAY2", day(2015, 1, 7), 0, day(2015, 1, 6)},
      {"WEEKDAY2", day(2015, 1, 9), 0, day(2015, 1, 8)},
      {"WEEKDAY2", day(2015, 1, 2), 1, day(2015, 1, 6)},
      {"WEEKDAY2.2", day(2015, 1, 2), 0, day(2015, 1, 1)},
      {"WEEKDAY1W", day(2015, 1, 4), 0, day(2015, 1, 3)},  // Sunday off
      {"WEEKDAY67W", day(2015, 1, 2), 1, day(2015, 1, 4)},  // Friday and Saturday off
      {"WEEKDAY123456W", day(2015, 1, 5), 1, day(2015, 1, 10)},  // only Saturday works
      {"WEEKDAY123456W", day(2015, 1, 5), 0, day(2015, 1, 3)},
      {"YEARV", day(2016, 1, 1), 0, day(2014, 12, 29)},
      {"YEARV", day(2016, 1, 1), 1, day(2016, 1, 4)},
      {"YEARV.2", day(2015, 1, 12), 0, day(2015, 1, 5)},
      {"YEARV.2", day(2015, 1, 4), 0, day(2014, 1, 6)},
      {"YEARV2", day(2015, 6, 1), 0, day(2013, 12, 30)},  // ISO 2014 begins 30 December 2013
      {"YEARV1.52", day(2016, 1, 3), 0, day(2015, 12, 21)},
      {"YEARV1.52", day(2016, 1, 3), 1, day(2016, 12, 26)},
  };
  // clang-format on
  run(cases);
}

// Negative times are floored and not cut towards zero: second -1 lies in the hour that begins at
// -3600. HOUR2.2 blocks begin one hour after the unshifted ones, at -3600, 3600 and 10800, so 0
// falls in the first of these. DT intervals step by the calendar and answer midnight in seconds,
// dropping the time of day.
TEST_F(Advance, TimesAndDatetimes) {
  const advance_case cases[] = {
      {"HOUR", 3700, 1, 7200},
      {"HOUR", 3700, 0, 3600},
      {"HOUR", -1, 0, -3600},
      {"HOUR2.2", 0, 0, -3600},
      {"HOUR2.2", 3600, 1, 10800},
      {"MINUTE15.2", 0, 0, -840},
      {"MINUTE15.2", 60, 0, 60},
      {"SECOND", -1.5, 0, -2},
      {"SECOND", 1e300, 0, 1e300},
      {"DTDAY", 86400 * 5 + 100, 1, 86400 * 6},
      {"DTMONTH", datetime(2015, 1, 31, 10, 30), 1, datetime(2015, 2, 1)},
      {"DTMONTH", datetime(2015, 1, 31, 10, 30), 0, datetime(2015, 1, 1)},
      {"DTWEEKDAY", datetime(2015, 1, 3, 12), 1, datetime(2015, 1, 5)},
      {"DTYEARV", datetime(2016, 1, 1, 1), 0, datetime(2014, 12, 29)},
      {"DTR445MON", datetime(2015, 5, 3, 23, 59, 59), 1, datetime(2015, 5, 25)},
      {"DTWEEK", -1, 0, datetime(1959, 12, 27)},
      {"THOUR", 3599, 1, 3600},
  };
  run(cases);
}

// NONE adds the floored start and the floored n: 3.5 and -0.5 become 3 and -1, which gives 2. A
// bare number works as a block length in rows, so with 5 the row 7 lies in the block that begins
// at 5. OBS5.3 from 12 by 1 is 10 + 5 + 2 = 17, the shift being one less than the number written
// after the point.
TEST_F(Advance, ObservationsAndNone) {
  const advance_case cases[] = {
      {"NONE", 3, 4, 7},
      {"NONE", 3.5, -0.5, 2},
      {"NONE", 0, 2147483647, 2147483647},
      {"NONE", 0, -2147483647, -2147483647},
      {"OBS", 7, 2, 9},
      {"5", 7, 0, 5},
      {"5", 7, 1, 10},
      {"5", -1, 0, -5},
      {"OBS5.3", 12, 1, 17},  // the shift is added to the block start
  };
  run(cases);
}

// Dates run from -138061 (1 January 1582) to 6589335 (31 December 20000), and both start and
// answer must lie in that range. An interval that holds a valid start may begin before it: 1
// January 1582 lies in the week of Sunday -138066, so WEEK by 0 is missing, while 961057 weeks on,
// at 6589333, is valid. Counts beyond 2147483647 either way are refused even for NONE, which has
// no date range. HOUR has none either, so its largest count still gives an answer.
TEST_F(Advance, DateRangeGuardAndHugeCounts) {
  // clang-format off
  const advance_case cases[] = {
      {"DAY", 6589335, 1, DOT},
      {"DAY", 6589334, 1, 6589335},
      {"DAY", -138061, -1, DOT},
      {"DAY", -138062, 0, DOT},
      {"DAY", 6589336, -1, DOT},
      {"DTDAY", 6589336.0 * 86400, -1, DOT},
      {"DAY2", 0, 2140894312, DOT},  // the guard: floor(guard / n) = 1 < 2
      {"DAY", 0, 2140894312, DOT},   // passes the guard, leaves the range
      {"DAY", -138061, 2140894312, DOT},
      {"DAY", -2140894312.0 + 6589335, 2140894312, DOT},
      {"DAY", 0, -2147483647, DOT},
      {"DAY", 0, 2147483648.0, DOT},
      {"NONE", 0, 2147483648.0, DOT},
      {"DAY", 0, 3e9, DOT},
      {"NONE", 0, -3e9, DOT},
      {"MONTH", 6589335, 0, day(20000, 12, 1)},
      {"MONTH", 6589335, 1, DOT},
      {"MONTH", -138061, 0, -138061},
      {"MONTH", -138061, -1, DOT},
      {"YEAR", 6589335, 0, day(20000, 1, 1)},
      {"TENDAY", 6589335, 0, day(20000, 12, 21)},
      {"TENDAY", 6589335, 1, DOT},
      {"SEMIMONTH", 6589335, 0, day(20000, 12, 16)},
      {"SEMIMONTH", -138061, -1, DOT},
      {"MONTH", 0, 69000000, DOT},   // passes the guard (31 days a month)
      {"MONTH", 0, 69060000, DOT},   // fails it
      {"MONTH", -138061, 221028, DOT},
      {"MONTH", -138061, 221027, day(20000, 12, 1)},
      {"R445MON", 6589324, 1, DOT},  // would need 4 January 20001
      {"R445MON", -138061, 0, DOT},  // 1 January 1582 lies in retail 1581
      {"R445MON", -138058, 0, -138058},
      {"R544YR", 6589335, 0, day(20000, 1, 3)},
      {"YEARV", 6589324, 1, DOT},
      {"YEARV", -138061, 0, DOT},
      {"YEARV", -138058, 0, -138058},
      {"YEARV", 0, 2147483647, DOT},
      {"YEARV", 0, -2147483647, DOT},
      {"YEARV32767", 0, 65539, DOT},
      {"YEARV32767", 0, 1, 3},    // the interval began in ISO year -30807
      {"YEARV32767", 0, 0, DOT},
      {"YEARV", day(1960, 6, 1), 18040, day(20000, 1, 3)},  // ISO 20000-W01
      {"WEEK", 6589335, 305842044, DOT},
      {"WEEK", -138061, 305842044, DOT},
      {"WEEK", 6589335, -305842044, DOT},
      {"WEEK", -138061, 961057, 6589333},  // the last Sunday in range
      {"WEEK", -138061, 0, DOT},           // Sunday 27 December 1581
      {"WEEKV", 6589335, 305842044, DOT},
      {"WEEKDAY", 20089, 2000000000, DOT},
      {"WEEKDAY", 20089, -2000000000, DOT},
      {"WEEKDAY", 20089, 2147483647, DOT},
      {"WEEKDAY1W", 6589335, 2140894312, DOT},
      {"WEEKDAY123456W", -138061, -2140894312, DOT},
      {"WEEKDAY2", 20089, 1070447156, DOT},
      {"WEEKDAY2", 20089, 1070447157, DOT},
      {"WEEKDAY", 6589333, 1, 6589334},
      {"WEEKDAY", 6589334, 1, 6589335},
      {"WEEKDAY", 6589335, 1, DOT},
      {"HOUR", 0, 2147483647, 2147483647.0 * 3600},  // no guard for time intervals
  };
  // clang-format on
  run(cases);
}

// Whatever kind of NaN goes in, as start or as n, the plain missing value comes out; letters are
// not passed on. This holds for .M and .I too, since MONTH is not a custom interval. Infinities
// are refused as starts in the same way.
TEST_F(Advance, MissingAndOtherNaNInputs) {
  // The patterns are set bit by bit because arithmetic would not give a chosen NaN payload.
  const double quiet = std::bit_cast<double>(0x7FF8000000000000ull);
  const double negative_quiet = std::bit_cast<double>(0xFFF8000000000000ull);
  const double zero_letter = std::bit_cast<double>(0xFFFFFF0000000000ull);
  const double no_letter = std::bit_cast<double>(0xFFFF000000000000ull);
  const advance_case cases[] = {
      {"DAY", DOT, 1, DOT},
      {"DAY", 1, DOT, DOT},
      {"NONE", 1, ivl::make_missing('A'), DOT},
      {"MONTH", ivl::make_missing('M'), 0, DOT},
      {"MONTH", ivl::make_missing('I'), 0, DOT},
      {"NONE", quiet, 0, DOT},
      {"NONE", 0, quiet, DOT},
      {"OBS", negative_quiet, 0, DOT},
      {"SECOND", zero_letter, 0, DOT},
      {"NONE", 0, zero_letter, DOT},
      {"DAY", no_letter, 0, DOT},
      {"HOUR", 0, no_letter, DOT},
      {"DAY", std::numeric_limits<double>::infinity(), 0, DOT},
      {"DTDAY", -std::numeric_limits<double>::infinity(), 0, DOT},
  };
  run(cases);
}

// Each record is parsed first and then changed in place, so that the refusal can be put down to
// the changed field. These refusals are silent, which the check of the log at the end holds fast.
TEST_F(Advance, KindsAndCodesOffTheGrid) {
  ivl::parsed_interval record = parse("HOUR");
  record.kind = 'd';  // time intervals take seconds only
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record = parse("MONTH");
  record.kind = 'o';
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record = parse("OBS");
  record.kind = 'd';
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record = parse("DAY");
  record.code = 28;
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record = parse("WEEKDAY");
  // With all seven days off there is no workday to land on, so a search for one would never end;
  // the call has to refuse the record before it starts.
  for (auto& flag : record.weekend) flag = 1;
  record.workdays = 0;
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record = parse("WEEKDAY");
  record.workdays = 0;  // disagrees with its flags
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  EXPECT_TRUE(session().log().empty());
}

// Five calls leave three lines. The ones refused for their kind or for the range of the start must
// add nothing, which shows the order of the checks: kind and range come before the code.
TEST_F(Advance, LogLinesCarryTheCode) {
  ivl::parsed_interval record = parse("HOUR");
  record.code = 12;
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record.kind = 'd';  // refused for its kind before the code is looked at
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record = parse("MONTH");
  record.code = 33;
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  record.code = 49;
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 0, 1)), ".");
  // 6589336 is one day past the last valid date, so this call stops at the range check although
  // the code is still 49.
  EXPECT_EQ(show_exact(ivl::zintnx2(&record, 6589336, 1)), ".");  // range first
  const std::vector<std::string> expected = {
      "zintnx2: bad intcode=12",
      "zintnx2: yearbase: bad intcode=33",
      "zintnx2: yearbase: bad intcode=49",
  };
  // Comparing the whole list also proves the order of the lines and that no call added another.
  EXPECT_EQ(session().log(), expected);
}

// A target outside the date range is refused before any date is asked of
// the host: an armed failure of host_make_date is still waiting afterwards,
// and the next ordinary request is the one that meets it.
TEST_F(Advance, TargetsOutsideTheRangeNeverReachTheHost) {
  // clang-format off
  const advance_case refused[] = {
      {"MONTH", 0, 69000000, DOT},       {"MONTH", 0, -69000000, DOT},
      {"SEMIMONTH", 0, 130000000, DOT},  {"TENDAY", 0, 190000000, DOT},
      {"R445MON", 6589324, 1, DOT},      {"R445MON", -138061, 0, DOT},
      {"R454YR", 6589324, 1, DOT},       {"YEARV", 6589324, 1, DOT},
      {"YEARV", -138061, 0, DOT},        {"YEARV", 0, 2147483647, DOT},
      {"YEARV32767", 0, 65539, DOT},     {"YEARV2", 0, -1073741823, DOT},
  };
  // clang-format on
  const ivl::parsed_interval month = parse("MONTH");
  for (const advance_case& c : refused) {
    const ivl::parsed_interval record = parse(c.interval);
    session().faults().arm("host_make_date", 1);
    EXPECT_EQ(show_exact(ivl::zintnx2(&record, c.start, c.n)), ".") << c.interval << " " << c.n;
    EXPECT_EQ(show_exact(ivl::zintnx2(&month, 100, 0)), ".") << c.interval << " " << c.n;
    // The failure fires once, so this third request succeeds: day 100 is 10 April 1960, whose
    // month begins on 1 April. It also shows that nothing armed is left over for the next round.
    EXPECT_EQ(show_exact(ivl::zintnx2(&month, 100, 0)), show_exact(day(1960, 4, 1)));
  }
}

// The second call, with nothing armed, must give a real date again, so a failed split is neither
// remembered nor left to spoil later requests.
TEST_F(Advance, FailedSplitGivesMissing) {
  const char* intervals[] = {"MONTH", "R445MON", "YEARV", "TENDAY", "DTSEMIMONTH"};
  for (const char* interval : intervals) {
    const ivl::parsed_interval record = parse(interval);
    session().faults().arm("host_split_date", 99);
    EXPECT_EQ(show_exact(ivl::zintnx2(&record, 100, 1)), ".") << interval;
    EXPECT_NE(show_exact(ivl::zintnx2(&record, 100, 1)), ".") << interval;
  }
}

// WEEKDAY advancing jumps straight to the target workday; walking there day
// by day, as a clerk would with a calendar, must land on the same day.
int64_t walk_workdays(const ivl::parsed_interval& r, int64_t d, int64_t n, int64_t m, int64_t s) {
  // Gives the weekend flag of a day, with index 0 for Sunday; day 0 is a Friday, hence the 5. The
  // second remainder is needed because % keeps the sign of a negative day: for day -6, (-1 % 7 +
  // 7) % 7 = 6, a Saturday. At least one flag must be 0, or the loops that look for a workday
  // never end.
  auto off = [&r](int64_t day) { return r.weekend[((day + 5) % 7 + 7) % 7] != 0; };
  while (off(d)) --d;
  // Blocks of m workdays are reduced to single ones: n is counted in workdays, and d is first
  // walked back to the first workday of its block.
  if (m > 1) {
    n *= m;
    // Chosen so that (index + h) % m is 0 on the first workday of a block. With m = 3 and s = 1, h
    // is 2 and blocks begin at the indexes 1, 4, 7 and so on.
    const int64_t h = s == 0 ? 0 : m - s;
    int64_t index = 0;  // A(d), counted from day 0
    for (int64_t x = 1; x <= d; ++x) index += off(x) ? 0 : 1;
    // Before day 0 the index goes down by the workdays after d up to and including day 0, so
    // Thursday, day -1, has index -1 when Friday is a workday.
    for (int64_t x = 0; x > d; --x) index -= off(x) ? 0 : 1;
    // How many workdays d lies past the beginning of its block, from 0 to m - 1, also for a
    // negative index.
    int64_t k = ((index + h) % m + m) % m;
    while (k-- > 0) {
      do --d;
      while (off(d));
    }
  }
  const int64_t w = r.workdays;
  // Rounds down for negative n as well, so that the rest below is from 0 to w - 1 and the walk
  // only goes forward. With w = 5 and n = -6, weeks is -2 and rest is 4: back 14 days, then on 4
  // workdays, which is 6 workdays back in all.
  const int64_t weeks = n >= 0 ? n / w : -((-n + w - 1) / w);
  // Whole weeks keep the day of the week, so d is still on a workday here.
  d += 7 * weeks;
  for (int64_t rest = n - weeks * w; rest > 0; --rest) {
    do ++d;
    while (off(d));
  }
  return d;
}

TEST_F(Advance, WorkdaysAgreeWithADayByDayWalk) {
  // The digits name the days off, with 1 for Sunday. The list covers the default, one day off, a
  // pair, days off that do not adjoin, and a week with a single workday.
  const char* weekends[] = {"WEEKDAY", "WEEKDAY1W", "WEEKDAY67W", "WEEKDAY246W", "WEEKDAY123456W"};
  for (const char* name : weekends) {
    for (const int32_t m : {1, 2, 3, 5}) {
      for (int32_t s = 0; s < m; ++s) {
        ivl::parsed_interval record = parse(name);
        // Multiplier and shift are put straight into the record; the shift counts from 0, so it
        // stays below m.
        record.multiplier = m;
        record.shift = s;
        // Days on both sides of day 0 are needed, since that is where rounding towards zero and
        // rounding down part ways.
        for (int32_t d = -40; d <= 40; ++d) {
          for (int32_t n = -9; n <= 9; ++n) {
            // Stops at the first mismatch, as one mistake could otherwise be reported for
            // thousands of combinations.
            ASSERT_EQ(ivl::zintnx2(&record, d, n), double(walk_workdays(record, d, n, m, s)))
                << name << " m " << m << " s " << s << " from " << d << " by " << n;
          }
        }
      }
    }
  }
}

// Custom intervals go to the custom interval arithmetic with .M and .I let
// through; the definition the lookups take for the call is given back before
// the core returns.
class CustomHandOver : public ivltest::ModuleTest {
 protected:
  // The data set and the INTERVALDS option must be in place before the name is parsed, because
  // MYCAL is known only through them. The asserts end the set-up early when a step fails, so that
  // no test works with an unfilled record or a null definition.
  void SetUp() override {
    folder_ = std::make_unique<ivltest::CustomDataFolder>(session(), "CAL");
    folder_->write("EX", "BEGIN,END\n100,199\n200,299\n300,399\n");
    session().set_module_dir(std::string(IVL_BIN_DIR) + "/../lib");
    session().set_option("INTERVALDS", "MYCAL=CAL.EX");
    ASSERT_EQ(ivl::parse_interval("MYCAL", -1, &record_), ivl::PARSE_OK);
    ASSERT_EQ(record_.code, 65);
    ASSERT_EQ(ivl::get_custom_definition(&record_, &definition_), 0);
    ASSERT_NE(definition_, nullptr);
    // Gives back the fixture's own hold, so that any hold seen later was left by the core. The
    // pointer stays readable because the store still keeps the definition; loading CAL.EX again
    // would free it, as nobody holds it, and leave definition_ dangling.
    ivl::release_definition(definition_);
  }

  std::string count(double from, double to) {
    const double result = ivl::zintck2(&record_, from, to);
    // A hold still counted here means the core returned without giving back what it took for the
    // call.
    EXPECT_EQ(ivlcache::hold_count(definition_), 0);
    return show_letter(result);
  }
  std::string advance(double start, double n) {
    const double result = ivl::zintnx2(&record_, start, n);
    EXPECT_EQ(ivlcache::hold_count(definition_), 0);
    return show_letter(result);
  }
  static std::string show_letter(double v) {
    // The plain missing value is told apart by its bits, since a NaN cannot be compared by value;
    // it falls through to show_exact, and other NaNs are shown with their letter.
    if (v != v && std::bit_cast<uint64_t>(v) != ivl::MISSING_BITS) {
      return std::string(".") + ivl::missing_letter(v);
    }
    return show_exact(v);
  }

  std::unique_ptr<ivltest::CustomDataFolder> folder_;
  ivl::parsed_interval record_{};
  // Not owned: it points into the store's definition and is used only to read the hold count.
  ivl::custom_definition* definition_ = nullptr;
};

TEST_F(CustomHandOver, CountAndAdvanceWithSpecialStarts) {
  const double mm = ivl::make_missing('M');
  const double ii = ivl::make_missing('I');
  EXPECT_EQ(count(150, 250), "1");
  EXPECT_EQ(count(150.9, 199.5), "0");  // floored first
  EXPECT_EQ(count(50, 250), "2");
  EXPECT_EQ(count(mm, 250), "2");  // .M reaches the lookups
  EXPECT_EQ(count(ivl::make_missing('A'), 250), ".");
  EXPECT_EQ(count(250, DOT), ".");
  EXPECT_EQ(count(0, 2e152), ".");  // the magnitude test
  EXPECT_EQ(advance(150, 1), "200");
  EXPECT_EQ(advance(250, -1), "100");
  EXPECT_EQ(advance(250, -2), ".M");
  EXPECT_EQ(advance(199.9999999999999, 1), "300");  // 200 by the 1e-12 rule
  EXPECT_EQ(advance(mm, 1), "100");
  EXPECT_EQ(advance(ii, 0), "400");
  EXPECT_EQ(advance(ii, -1), "300");
  EXPECT_EQ(advance(ivl::make_missing('F'), 0), ".");  // only .M and .I get through
  EXPECT_EQ(advance(250, DOT), ".");
  EXPECT_EQ(advance(250, 3e9), ".");
  EXPECT_TRUE(session().log().empty());
}

}  // namespace

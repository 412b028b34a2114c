// zintck2: one table of (interval, start, end, expected) per family, then the
// special inputs, kinds, range ends and the two log lines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "module/arith/count.h"
#include "module/frame/missing_value.h"
#include "tests/support/module_fixture.h"
#include "tests/support/records.h"
#include "tests/support/reference_dates.h"
#include "tests/support/shown_values.h"

namespace {

using ivltest::datetime;
using ivltest::day;
using ivltest::parse;
using ivltest::show_exact;

// Serves both as an input and as the expected answer. Rows with lettered missing values or other
// NaNs also expect this plain missing value, so an input's letter is not passed on to the count.
const double DOT = ivl::missing_value();
// Copies the bits unchanged, so the NaN tests control the sign and the letter byte, which
// arithmetic on doubles would not guarantee.
double bits_to_double(uint64_t b) { return std::bit_cast<double>(b); }

// The interval text decides the unit of start and end: days for DAY or MONTH, seconds for HOUR or
// the DT names, plain numbers for OBS and NONE. The count is signed, so an end before the start
// gives a negative number.
struct count_case {
  const char* interval;
  double start;
  double end;
  double expected;  // DOT for the missing value
};

class Count : public ivltest::ModuleTest {
 protected:
  // Parses each row's interval afresh and goes on after a mismatch, so one run reports all failing
  // rows of a table by index, interval and inputs.
  void run(const count_case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const count_case& c = cases[i];
      const ivl::parsed_interval record = parse(c.interval);
      // Compares the shown texts rather than the doubles, because a missing value is a NaN and
      // would not equal itself; as text, missing matches missing as ".".
      EXPECT_EQ(show_exact(ivl::zintck2(&record, c.start, c.end)), show_exact(c.expected))
          << "row " << i << ": " << c.interval << " " << show_exact(c.start) << " -> "
          << show_exact(c.end);
    }
  }
  // Takes the row count from the array type, so a table can grow without a separate length to keep
  // in step.
  template <size_t N>
  void run(const count_case (&cases)[N]) {
    run(cases, N);
  }
};

// The count is the number of interval beginnings passed, not of full lengths elapsed: 31 January
// to 1 February is 1 MONTH, while 1 to 31 January is 0. A multiplier groups intervals and a shift
// moves where the groups begin. QTR.2 begins in February, May, August and November, so 30 April to
// 1 November passes three beginnings.
TEST_F(Count, MonthFamilies) {
  // Rows around 1960 cover negative positions, which must be rounded down and not toward zero.
  // November 1959 is month -2 counted from January 1960; -2 / 3 cut toward zero would put it in
  // the same quarter as January and give 0 instead of 1. The YEAR2 row from 1958 to 1959 expects 0
  // because those two years form one pair.
  const count_case cases[] = {
      {"MONTH", day(2015, 1, 1), day(2015, 2, 1), 1},
      {"MONTH", day(2015, 3, 1), day(2015, 1, 1), -2},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), 1},
      {"MONTH", day(2015, 1, 1), day(2015, 1, 31), 0},
      {"MONTH", day(2015, 1, 1), day(2015, 1, 1), 0},
      {"MONTH", day(1959, 12, 31), day(1960, 1, 1), 1},
      {"MONTH2", day(2015, 1, 31), day(2015, 2, 1), 0},
      {"MONTH2", day(2015, 2, 28), day(2015, 3, 1), 1},
      {"MONTH2.2", day(2015, 1, 31), day(2015, 2, 1), 1},
      {"QTR", day(2015, 3, 31), day(2015, 4, 1), 1},
      {"QTR", day(2015, 1, 1), day(2015, 3, 31), 0},
      {"QTR", day(1959, 11, 15), day(1960, 1, 1), 1},
      {"QTR.2", day(2015, 1, 31), day(2015, 2, 1), 1},
      {"QTR.2", day(2015, 2, 1), day(2015, 4, 30), 0},
      {"QTR.2", day(2015, 4, 30), day(2015, 11, 1), 3},
      {"SEMIYEAR", day(2015, 6, 30), day(2015, 7, 1), 1},
      {"SEMIYEAR", day(2015, 1, 1), day(2016, 12, 31), 3},
      {"YEAR", day(2014, 12, 31), day(2015, 1, 1), 1},
      {"YEAR", day(2015, 6, 1), day(2015, 12, 31), 0},
      {"YEAR2", day(2014, 12, 31), day(2015, 1, 1), 0},
      {"YEAR2", day(2015, 12, 31), day(2016, 1, 1), 1},
      {"YEAR2", day(1959, 12, 31), day(1960, 1, 1), 1},
      {"YEAR2", day(1958, 12, 31), day(1959, 1, 1), 0},
      {"YEAR.7", day(2015, 6, 30), day(2015, 7, 1), 1},
      {"YEAR.7", day(2015, 1, 1), day(2015, 6, 30), 0},
      {"YEAR2.24", day(2015, 11, 30), day(2015, 12, 1), 1},
      {"YEAR2.24", day(2014, 11, 30), day(2014, 12, 1), 0},
      {"SEMIMONTH", day(2015, 1, 15), day(2015, 1, 16), 1},
      {"SEMIMONTH", day(2015, 1, 16), day(2015, 1, 31), 0},
      {"SEMIMONTH", day(2015, 1, 31), day(2015, 2, 1), 1},
      {"SEMIMONTH3.2", day(2015, 1, 15), day(2015, 1, 16), 1},
      {"TENDAY", day(2015, 1, 10), day(2015, 1, 11), 1},
      {"TENDAY", day(2015, 1, 20), day(2015, 1, 21), 1},
      {"TENDAY", day(2015, 1, 11), day(2015, 1, 20), 0},
      {"TENDAY", day(2015, 1, 21), day(2015, 2, 28), 3},
      {"TENDAY", day(2015, 2, 28), day(2015, 1, 21), -3},
      {"TENDAY3.3", day(2015, 1, 20), day(2015, 1, 21), 1},
  };
  run(cases);
}

// Retail months are whole weeks starting on Monday, split within a 13-week quarter as the digits
// say. With 4-5-4, month 3 begins after 4 + 5 weeks, in week 10; with 5-4-4, month 2 begins in
// week 6. A 53rd week opens no new month, quarter or year, so R445YR stays at 0 until 4 January
// 2016.
TEST_F(Count, RetailCalendars) {
  // clang-format off
  const count_case cases[] = {
      {"R445MON", day(2015, 3, 29), day(2015, 3, 30), 1},
      {"R445MON", day(2015, 3, 30), day(2015, 4, 26), 0},
      {"R445MON", day(2015, 3, 30), day(2015, 4, 27), 1},
      {"R445MON", day(2014, 12, 28), day(2014, 12, 29), 1},  // retail year 2015 begins
      {"R454MON", day(2015, 3, 1), day(2015, 3, 2), 1},      // month 3 begins in ISO week 10
      {"R454MON", day(2015, 2, 22), day(2015, 2, 23), 0},
      {"R544MON", day(2015, 2, 1), day(2015, 2, 2), 1},      // month 2 begins in ISO week 6
      {"R544MON", day(2015, 1, 25), day(2015, 1, 26), 0},
      {"R445QTR", day(2014, 12, 28), day(2014, 12, 29), 1},
      {"R445QTR", day(2014, 12, 29), day(2015, 3, 29), 0},
      {"R445QTR", day(2015, 3, 29), day(2015, 3, 30), 1},
      {"R445YR", day(2014, 12, 29), day(2016, 1, 3), 0},     // 2015 has 53 ISO weeks
      {"R445YR", day(2016, 1, 3), day(2016, 1, 4), 1},
      {"R544YR2", day(2014, 12, 29), day(2016, 1, 3), 0},
      {"R544YR2", day(2016, 1, 3), day(2016, 1, 4), 1},      // even retail years from 1960
      {"R544YR2", day(2014, 12, 28), day(2014, 12, 29), 0},
      {"R544YR2", day(2017, 1, 1), day(2017, 1, 2), 0},
      {"R454QTR.3", day(2015, 3, 1), day(2015, 3, 2), 1},    // quarters begin in month 3, 6, ...
  };
  // clang-format on
  run(cases);
}

// Small numbers are days from 1 January 1960, a Friday, so day 2 is a Sunday. WEEK2 begins at -5 +
// 14k, which is why 8 to 9 counts 1 but 1 to 2 would not. Fractions are rounded down: -0.5 lies in
// day -1 and 0.5 in day 0, giving 1. Days off belong to the workday before them, so Friday to
// Saturday is 0 and Friday to Monday is 1. The digits before W name the days off, with 1 for
// Sunday and 7 for Saturday.
TEST_F(Count, WeeksDaysAndWorkdays) {
  // clang-format off
  const count_case cases[] = {
      {"WEEK", 1, 2, 1},  // Saturday 2 January 1960 -> Sunday
      {"WEEK", 2, 8, 0},
      {"WEEK", 2, 9, 1},
      {"WEEK", 9, 2, -1},
      {"WEEK2", -6, -5, 1},
      {"WEEK2", -5, 8, 0},
      {"WEEK2", 8, 9, 1},
      {"WEEK2", 9, 22, 0},
      {"WEEK2", 22, 23, 1},
      {"WEEK.7", 0, 1, 1},  // boundaries on Saturdays
      {"WEEK.7", 1, 7, 0},
      {"WEEKV", 2, 3, 1},  // Sunday -> Monday
      {"WEEKV", 3, 9, 0},
      {"WEEKV", day(2015, 1, 4), day(2015, 1, 5), 1},
      {"WEEKV2", 9, 10, 1},    // Mondays -4 + 14k
      {"WEEKV2", 3, 9, 0},
      {"WEEKV2.8", 2, 3, 1},   // shifted by a week: Mondays 3 + 14k
      {"WEEKV2.8", 3, 16, 0},
      {"DAY", 0.9, 1.1, 1},
      {"DAY", -0.5, 0.5, 1},
      {"DAY3", 2, 3, 1},
      {"DAY3", 0, 2, 0},
      {"DAY3.2", 0, 1, 1},
      {"WEEKDAY", day(2015, 1, 2), day(2015, 1, 5), 1},  // Friday -> Monday
      {"WEEKDAY", day(2015, 1, 2), day(2015, 1, 3), 0},  // Friday -> Saturday
      {"WEEKDAY", day(2015, 1, 3), day(2015, 1, 4), 0},  // Saturday -> Sunday
      {"WEEKDAY", day(2015, 1, 3), day(2015, 1, 10), 5},
      {"WEEKDAY17W", day(2015, 1, 2), day(2015, 1, 5), 1},
      {"WEEKDAY1W", day(2015, 1, 2), day(2015, 1, 3), 1},  // only Sunday off
      {"WEEKDAY1W", day(2015, 1, 3), day(2015, 1, 4), 0},
      {"WEEKDAY1W", day(2015, 1, 3), day(2015, 1, 5), 1},
      {"WEEKDAY67W", day(2015, 1, 1), day(2015, 1, 2), 0},  // Friday and Saturday off
      {"WEEKDAY67W", day(2015, 1, 3), day(2015, 1, 4), 1},
      {"WEEKDAY123456W", day(2015, 1, 3), day(2015, 1, 9), 0},  // only Saturday works
      {"WEEKDAY123456W", day(2015, 1, 3), day(2015, 1, 10), 1},
      {"WEEKDAY123456W", day(2015, 1, 3), day(2015, 1, 17), 2},
      {"WEEKDAY2", day(2014, 12, 30), day(2014, 12, 31), 1},  // pairs from 31 December 2014
      {"WEEKDAY2", day(2014, 12, 31), day(2015, 1, 1), 0},
      {"WEEKDAY2", day(2015, 1, 1), day(2015, 1, 2), 1},
      {"WEEKDAY2", day(2015, 1, 2), day(2015, 1, 5), 0},
      {"WEEKDAY2.2", day(2014, 12, 31), day(2015, 1, 1), 1},
      {"YEARV", day(2015, 12, 28), day(2016, 1, 4), 1},
      {"YEARV", day(2015, 12, 21), day(2015, 12, 28), 0},
      {"YEARV", day(2014, 12, 28), day(2014, 12, 29), 1},
      {"YEARV2", day(2015, 12, 28), day(2016, 1, 4), 1},  // ISO years 1960, 1962, ... 2016
      {"YEARV2", day(2014, 12, 28), day(2014, 12, 29), 0},
      {"YEARV.2", day(2015, 1, 4), day(2015, 1, 5), 1},  // a year beginning with week 2
      {"YEARV.2", day(2015, 1, 11), day(2015, 1, 12), 0},
      {"YEARV.2", day(2014, 12, 28), day(2014, 12, 29), 0},
      {"YEARV1.52", day(2015, 12, 20), day(2015, 12, 21), 1},
      {"YEARV1.52", day(2015, 12, 21), day(2016, 1, 3), 0},  // week 53 joins week 52
      {"YEARV1.52", day(2016, 1, 3), day(2016, 1, 4), 0},
  };
  // clang-format on
  run(cases);
}

// Inputs are seconds, and the DT names apply the calendar rules to the day that holds each second.
// The last second of a day still belongs to it: 86399 to 86400 is 1 DTDAY, and so is -1 to 0,
// because negative seconds round down to the day before.
TEST_F(Count, TimesAndDatetimes) {
  // The SECOND row of 2e150 lies far beyond 64-bit integers, so the count has to stay in floating
  // point, and the limits on dates must not be applied to it.
  const count_case cases[] = {
      {"HOUR", 3599, 3600, 1},
      {"HOUR", 3600, 7199, 0},
      {"HOUR", -1, 0, 1},
      {"HOUR2.2", 3599, 3600, 1},  // boundaries at 3600 + 7200k
      {"HOUR2.2", 3600, 10799, 0},
      {"HOUR2.2", 10799, 10800, 1},
      {"MINUTE", 59.9, 60, 1},
      {"MINUTE15", 0, 899, 0},
      {"MINUTE15", 0, 900, 1},
      {"SECOND", 5, 10, 5},
      {"SECOND", -1e150, 1e150, 2e150},
      {"SECOND2.2", 0, 1, 1},
      {"DTDAY", 86399, 86400, 1},
      {"DTDAY", -1, 0, 1},
      {"DTMONTH", datetime(2015, 1, 31, 23, 59, 59), datetime(2015, 2, 1), 1},
      {"DTMONTH", datetime(2015, 1, 1), datetime(2015, 1, 31, 23, 59, 59), 0},
      {"DTWEEKDAY", datetime(2015, 1, 2, 12), datetime(2015, 1, 5, 1), 1},
      {"DTYEARV", datetime(2015, 12, 28, 8), datetime(2016, 1, 4, 8), 1},
      {"DTR445MON", datetime(2015, 3, 29, 23), datetime(2015, 3, 30), 1},
      {"DTTENDAY", datetime(2015, 1, 10, 23), datetime(2015, 1, 11), 1},
      {"THOUR", 3599, 3600, 1},
  };
  run(cases);
}

// A bare number groups observations, with groups beginning at its multiples: for 5, the value -1
// lies in group -1 and 0 in group 0, so the step counts 1. NONE gives the difference as a whole
// number, 7 for 3 to 10.5.
TEST_F(Count, ObservationsAndNone) {
  // clang-format off
  const count_case cases[] = {
      {"OBS", 3, 10, 7},
      {"5", 4, 5, 1},
      {"5", 0, 4, 0},
      {"5", -1, 0, 1},
      {"5.", 0, 10, 2},
      {"OBS", 2.5, 3.5, 1},
      {"NONE", 3, 10.5, 7},
      {"NONE", 10, 3, -7},
  };
  // clang-format on
  run(cases);
}

// Dates are accepted from day -138061 to day 6589335, both included, and one step outside at
// either end gives missing rather than a clamped count. Month positions count from January 1960:
// January 1582 is (1582 - 1960) * 12 = -4536 and December 20000 is 18040 * 12 + 11 = 216491. For
// datetimes the last day is usable up to its second 86399.
TEST_F(Count, DateRangeAndMagnitude) {
  // The largest magnitude accepted, itself included. The next double above it is refused for
  // either sign, which pins the comparison to the exact bound.
  const double biggest = 1.3407807929942597e+152;
  // clang-format off
  const count_case cases[] = {
      {"DAY", -138061, 6589335, 6589335 + 138061},
      {"MONTH", -138061, 6589335, 216491 + 4536},
      {"YEARV", -138061, 6589335, 20000 - 1581},  // ISO 1581-W53 to ISO 20000
      {"R544MON", -138061, 6589335, 216491 - (-4536 - 1)},  // 1-3 January 1582 lie in retail 1581
      {"DAY", -138062, 0, DOT},
      {"DAY", 0, 6589336, DOT},
      {"MONTH", 6589336, 0, DOT},
      {"DTDAY", -138061.0 * 86400, 6589335.0 * 86400 + 86399, 6589335 + 138061},
      {"DTDAY", -138061.0 * 86400 - 1, 0, DOT},
      {"DTDAY", 0, 6589336.0 * 86400, DOT},
      {"NONE", 0, biggest, biggest},
      {"NONE", 0, std::nextafter(biggest, 1e300), DOT},
      {"NONE", -std::nextafter(biggest, 1e300), 0, DOT},
      {"DAY", 0, biggest, DOT},
      {"SECOND", 0, std::numeric_limits<double>::infinity(), DOT},
      {"NONE", -std::numeric_limits<double>::infinity(), 0, DOT},
  };
  // clang-format on
  run(cases);
}

// Each of these NaNs, as start or as end, must give plain missing, whichever family the interval
// belongs to.
TEST_F(Count, MissingAndOtherNaNInputs) {
  const double letter_a = ivl::make_missing('A');
  const double letter_i = ivl::make_missing('I');
  // Ordinary quiet NaNs of both signs, as arithmetic may produce them. A test for missing values
  // that looked only for the module's own bit patterns would let them through.
  const double quiet = bits_to_double(0x7FF8000000000000ull);
  const double negative_quiet = bits_to_double(0xFFF8000000000000ull);
  const double zero_letter = bits_to_double(0xFFFFFF0000000000ull);  // letter byte 0xFF
  const double no_letter = bits_to_double(0xFFFF000000000000ull);    // letter byte 0x00
  // clang-format off
  const count_case cases[] = {
      {"DAY", DOT, 1, DOT},         {"DAY", 1, DOT, DOT},         {"MONTH", letter_a, 1, DOT},
      {"MONTH", letter_i, 1, DOT},  {"NONE", 1, letter_i, DOT},   {"OBS", quiet, 1, DOT},
      {"NONE", negative_quiet, 1, DOT}, {"NONE", zero_letter, 1, DOT}, {"NONE", 1, no_letter, DOT},
      {"SECOND", zero_letter, 1, DOT},  {"YEARV", 0, no_letter, DOT},
  };
  // clang-format on
  run(cases);
}

// Records the parser never makes: kinds that do not fit, codes off the grid.
TEST_F(Count, KindsAndCodesOffTheGrid) {
  // Changing only the kind keeps the hour code while the inputs are read in another unit. As days,
  // 0 to 1 spans 86400 seconds, which is 24 hours.
  ivl::parsed_interval record = parse("HOUR");
  record.kind = 'd';  // days, counted in seconds
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 1)), "24");
  record.kind = 'o';
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 1)), ".");

  // A calendar interval needs dates or datetimes, so the kinds 'o' and 'u' are refused even though
  // the code itself is valid.
  record = parse("MONTH");
  record.kind = 'o';
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 100)), ".");
  record.kind = 'u';
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 100)), ".");

  record = parse("OBS");
  record.kind = 'd';
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 100)), ".");
  // Parsed again because the kind was overwritten above; the multiplier has to be the only thing
  // out of place.
  record = parse("OBS");
  record.multiplier = 0;  // counts as 1
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 100)), "100");

  record = parse("DAY");
  record.code = 26;  // between the day intervals, no grid
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 100)), ".");
  // With code 25 the record counts days again, and the zero multiplier is taken as 1 here as well,
  // so 0 to 100 gives 100.
  record.multiplier = 0;
  record.code = 25;
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 100)), "100");

  // A WEEKDAY record whose flags leave no workday.
  record = parse("WEEKDAY");
  // Flags and workday count are changed together so that they agree: there is no day left to
  // count, and the answer is missing instead of 0.
  for (auto& flag : record.weekend) flag = 1;
  record.workdays = 0;
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 100)), ".");
  // The refusals above are silent, the one for code 26 included; the next test holds the codes
  // that do write a line.
  EXPECT_TRUE(session().log().empty());
}

// Unusable codes give missing and also leave a line naming the code. The wording depends on the
// path: the HOUR record reports "bad", the MONTH record "invalid".
TEST_F(Count, LogLinesCarryTheCode) {
  ivl::parsed_interval record = parse("HOUR");
  record.code = 12;
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 1)), ".");
  record.kind = 'o';  // the kind is refused before the code is looked at
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 1)), ".");

  record = parse("MONTH");
  record.code = 33;
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 1)), ".");
  record.code = 66;
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 1)), ".");
  record.code = 200;
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 1)), ".");
  // Out of range: refused before the code is looked at.
  EXPECT_EQ(show_exact(ivl::zintck2(&record, 0, 6589336)), ".");

  // Six calls but four lines: the call with kind 'o' and the one with day 6589336 are refused
  // earlier and log nothing.
  const std::vector<std::string> expected = {
      "zintck2: bad intcode=12",
      "zintck2: invalid intcode=33",
      "zintck2: invalid intcode=66",
      "zintck2: invalid intcode=200",
  };
  // Compares the whole log, so an extra line, a missing one or a changed order fails the test.
  EXPECT_EQ(session().log(), expected);
}

// The host cannot split a day: the count is missing, and nothing the host
// did not give is read.
TEST_F(Count, FailedSplitGivesMissing) {
  // Intervals from several families whose counts need the host to split a day into its calendar
  // parts.
  const char* intervals[] = {"MONTH", "R445MON", "YEARV", "TENDAY", "SEMIMONTH"};
  for (const char* interval : intervals) {
    const ivl::parsed_interval record = parse(interval);
    // Makes the split of the start fail; the arming below lets that one pass and fails the second
    // call instead, so both error paths are covered.
    session().faults().arm("host_split_date", 99);
    EXPECT_EQ(show_exact(ivl::zintck2(&record, 100, 200)), ".") << interval;
    session().faults().arm("host_split_date", 99, 2);  // the end's split
    EXPECT_EQ(show_exact(ivl::zintck2(&record, 100, 200)), ".") << interval;
    session().faults().clear();
    // The same record and days must count once the fault is cleared. This shows that the missing
    // results came from the failed split and not from the inputs, and that a failure does not
    // spoil later calls.
    EXPECT_NE(show_exact(ivl::zintck2(&record, 100, 200)), ".") << interval;
  }
}

}  // namespace

// Day numbers and proleptic Gregorian dates.
//
// Day 0 is 1 January 1960, a Friday. The general conversions (to_days,
// from_days) are exact for every year an int64 day count can hold with room
// to spare; the host's date services use them for years within int32. The
// quick route below answers the same, faster, inside a window of days and
// years around the module's range.
//
// The algorithm counts from 1 March of year 0 in eras of 400 years (146097
// days, the Gregorian cycle). Inside an era the year is taken to begin on
// 1 March, so the leap day is the era year's last day and the month lengths
// from March on follow the 153-days-per-5-months pattern exactly.
#pragma once

#include <cstdint>

namespace refhost {

struct civil_date {
  int64_t year;
  int32_t month;  // [1, 12]
  int32_t day;    // [1, 31]
};

// Floor division and remainder for a positive divisor, defined for every
// int64 (a negative dividend is taken as -(a + 1), which cannot overflow).
// One division, no remainder fix-up: from_days stays as quick as the bare
// arithmetic.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -(-(a + 1) / b) - 1; }
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a >= 0 ? a % b : b - 1 - -(a + 1) % b; }

// Seconds of a day: datetimes count seconds from 1 January 1960 00:00:00.
inline constexpr int64_t SECONDS_PER_DAY = 86400;

// Days from 1 March 0 to 1 January 1960.
inline constexpr int64_t kDaysFromMarch0To1960 = 715815;

// (year, month, day) -> day number. Month and day outside their ranges
// carry over: month 13 is January of the next year, day 0 the last day of
// the previous month. |year| must stay below 2^40.
constexpr int64_t to_days(int64_t year, int64_t month, int64_t day) {
  year += floor_div(month - 1, 12);
  month = floor_mod(month - 1, 12) + 1;  // [1, 12]
  year -= month <= 2;                    // years begin on 1 March
  const int64_t era = floor_div(year, 400);
  const int64_t year_of_era = year - era * 400;             // [0, 399]
  const int64_t march_month = (month + 9) % 12;             // [0, 11], 0 = March
  const int64_t day_of_year = (153 * march_month + 2) / 5;  // [0, 337], days before the month
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;  // [0, 146096]
  return era * 146097 + day_of_era + (day - 1) - kDaysFromMarch0To1960;
}

// Day number -> (year, month, day).
constexpr civil_date from_days(int64_t days) {
  const int64_t z = days + kDaysFromMarch0To1960;
  const int64_t era = floor_div(z, 146097);
  const int64_t day_of_era = z - era * 146097;  // [0, 146096]
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) /
      365;  // [0, 399]
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // [0, 365]
  const int64_t march_month = (5 * day_of_year + 2) / 153;                     // [0, 11]
  const int32_t day =
      static_cast<int32_t>(day_of_year - (153 * march_month + 2) / 5 + 1);  // [1, 31]
  const int32_t month = static_cast<int32_t>(march_month < 10 ? march_month + 3 : march_month - 9);
  return civil_date{year_of_era + era * 400 + (month <= 2), month, day};
}

// Day number -> weekday, 1 = Sunday ... 7 = Saturday (day 0 is a Friday).
constexpr int32_t weekday_of(int64_t days) {
  return static_cast<int32_t>(floor_mod(days + 5, 7)) + 1;
}

static_assert(to_days(1960, 1, 1) == 0);
static_assert(to_days(1582, 1, 1) == -138061);
static_assert(to_days(20000, 12, 26) == 6589335);
static_assert(from_days(0).year == 1960 && from_days(0).month == 1 && from_days(0).day == 1);
static_assert(weekday_of(0) == 6);
static_assert(floor_div(-1, 12) == -1 && floor_div(-12, 12) == -1 && floor_div(-13, 12) == -2);
static_assert(floor_mod(-1, 7) == 6 && floor_mod(-7, 7) == 0 && floor_mod(-8, 7) == 6);

// The quick route: for the days and years around the module's range, a
// 32-bit route with days counted from a 1 March far enough back that every day
// of this window is positive, split into centuries, years of the century and
// days of the year with the divisions done as multiplications and shifts. It
// answers what from_days answers for every day of the window (a test sweeps
// the whole window against it). The host's date services and the written
// forms of values take it inside the window.
constexpr int64_t kFirstQuickDay = -4000000;  // about 9000 BC
constexpr int64_t kLastQuickDay = 8000000;    // about AD 23860

constexpr civil_date quick_from_days(int64_t days) {
  // Counted from 1 March of the year -32800 (82 eras before year 0), so that
  // every day of the window is a positive number below 2^30.
  constexpr uint32_t kEras = 82;
  constexpr uint32_t kShift = 719468 + 146097 * kEras;  // 1 March 0 is 719468 days before 1970
  constexpr uint32_t kYears = 400 * kEras;
  const uint32_t n = static_cast<uint32_t>(days - 3653) + kShift;  // from 1970; [1, 2^30)
  const uint32_t century_quarters = 4 * n + 3;
  const uint32_t century = century_quarters / 146097;
  const uint32_t day_of_century = century_quarters % 146097 / 4;  // [0, 36524]
  const uint64_t year_fraction = uint64_t{2939745} * (4 * day_of_century + 3);
  const auto year_of_century = static_cast<uint32_t>(year_fraction >> 32);  // [0, 99]
  const uint32_t day_of_year =
      static_cast<uint32_t>(year_fraction) / 2939745 / 4;  // [0, 365], 0 = 1 March
  const uint32_t month_day = 2141 * day_of_year + 197913;
  const uint32_t march_month = month_day >> 16;          // [3, 14], 3 = March
  const uint32_t day = (month_day & 0xFFFF) / 2141 + 1;  // [1, 31]
  const bool next_year = day_of_year >= 306;             // January or February
  const int64_t year = int64_t{100 * century + year_of_century} - kYears + (next_year ? 1 : 0);
  return civil_date{year, static_cast<int32_t>(next_year ? march_month - 12 : march_month),
                    static_cast<int32_t>(day)};
}

static_assert(quick_from_days(0).year == 1960 && quick_from_days(0).month == 1 &&
              quick_from_days(0).day == 1);
static_assert(quick_from_days(kFirstQuickDay).year == from_days(kFirstQuickDay).year &&
              quick_from_days(kFirstQuickDay).day == from_days(kFirstQuickDay).day);
static_assert(quick_from_days(kLastQuickDay).year == from_days(kLastQuickDay).year &&
              quick_from_days(kLastQuickDay).day == from_days(kLastQuickDay).day);

// (year, month 1..12, day 1..31) -> day number, the way back on the same
// 32-bit route, for the years of the window; days past the end of the month
// carry into the next one as they do in to_days.
constexpr int64_t kFirstQuickYear = -9000;
constexpr int64_t kLastQuickYear = 23000;

constexpr int64_t quick_to_days(int32_t year, int32_t month, int32_t day) {
  constexpr uint32_t kEras = 82;
  constexpr uint32_t kShift = 719468 + 146097 * kEras;
  constexpr uint32_t kYears = 400 * kEras;
  const bool early = month <= 2;  // January and February end the March-based year
  const uint32_t march_year =
      static_cast<uint32_t>(year + static_cast<int32_t>(kYears)) - (early ? 1 : 0);
  const uint32_t march_month = static_cast<uint32_t>(early ? month + 12 : month);  // [3, 14]
  const uint32_t century = march_year / 100;
  const uint32_t days_before_year = 1461 * march_year / 4 - century + century / 4;
  const uint32_t days_before_month = (979 * march_month - 2919) / 32;
  const uint32_t n = days_before_year + days_before_month + static_cast<uint32_t>(day - 1);
  return static_cast<int64_t>(n) - kShift + 3653;  // from 1970, then from 1960
}

static_assert(quick_to_days(1960, 1, 1) == 0);
static_assert(quick_to_days(1582, 1, 1) == to_days(1582, 1, 1));
static_assert(quick_to_days(20000, 12, 26) == to_days(20000, 12, 26));
static_assert(quick_to_days(2015, 2, 31) == to_days(2015, 3, 3));

}  // namespace refhost

// Day numbers and proleptic Gregorian dates.
//
// Day 0 is 1 January 1960, a Friday. The conversions are exact for every
// year an int64 day count can hold with room to spare; the host's date
// services use them for years within int32.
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

}  // namespace refhost

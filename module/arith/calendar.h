// The calendar layer under the counting and advancing cores.
//
// Day 0 is 1 January 1960, a Friday. Dates are valid from -138061
// (1 January 1582) to 6589335 (26 December 20000), proleptic Gregorian.
// Datetimes count seconds from midnight at the start of day 0; the day of
// datetime t is floor(t / 86400).
//
// The Gregorian triple of a day comes from the host (host_split_date); the
// ISO 8601 week date and the three retail calendars are built on it here.
// All period arithmetic divides toward minus infinity and takes nonnegative
// remainders (floor_div, floor_mod).
#pragma once

#include <cmath>
#include <cstdint>

#include "module/frame/host_services.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

struct day_memo;

inline constexpr int32_t FIRST_DAY = -138061;
inline constexpr int32_t LAST_DAY = 6589335;
inline constexpr double SECONDS_PER_DAY = 86400.0;

// Retail calendar selectors.
inline constexpr int32_t CALENDAR_GREGORIAN = 0;
inline constexpr int32_t CALENDAR_445 = 445;
inline constexpr int32_t CALENDAR_454 = 454;
inline constexpr int32_t CALENDAR_544 = 544;

// Result of retail_split_date for a selector it does not know.
inline constexpr int32_t CALENDAR_BAD_SELECTOR = -2;
// Result of iso_week_date when the host answered something it cannot use.
inline constexpr int32_t CALENDAR_HOST_ANSWER_UNUSABLE = -1;

// a, b (b > 0) -> floor(a / b). Divides in 32 bits when both fit, which is
// the common case and much cheaper on i386.
inline int64_t floor_div(int64_t a, int64_t b) {
  if (a == static_cast<int32_t>(a) && b == static_cast<int32_t>(b)) {
    const int32_t a32 = static_cast<int32_t>(a);
    const int32_t b32 = static_cast<int32_t>(b);
    const int32_t q = a32 / b32;
    return q - ((a32 - q * b32) < 0 ? 1 : 0);
  }
  const int64_t q = a / b;
  return q - ((a - q * b) < 0 ? 1 : 0);
}

// x -> floor(x), exactly what std::floor answers for every double (signed
// zeros, NaN and infinities included). Values below 2^52 in magnitude, which
// is every value the cores floor in practice, go through an integer
// truncation instead of the library's general rounding.
inline double floor_exact(double x) {
  if (std::fabs(x) < 4503599627370496.0) {  // 2^52: truncation is exact below
    const auto truncated = static_cast<double>(static_cast<int64_t>(x));
    if (truncated == x) return x;  // already whole; keeps -0.0
    return truncated > x ? truncated - 1.0 : truncated;
  }
  return std::floor(x);
}

// a, b (b > 0) -> a mod b in [0, b).
inline int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// A day number (or any host number) inside the valid date range; false for
// a NaN.
inline bool day_in_range(double day) { return day >= FIRST_DAY && day <= LAST_DAY; }
inline bool day_in_range(int64_t day) { return day >= FIRST_DAY && day <= LAST_DAY; }

// year -> leap year in the Gregorian calendar.
inline bool is_leap_year(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// day -> weekday index, 0 = Sunday .. 6 = Saturday (day 0 is a Friday).
inline int32_t weekday_index(int64_t day) { return static_cast<int32_t>(floor_mod(day + 5, 7)); }

// Days from the first triple to the second, both in the same year.
int32_t day_span(int32_t m1, int32_t d1, int32_t y1, int32_t m2, int32_t d2, int32_t y2);

// day -> ISO year, week (1..53) and weekday (1 = Monday .. 7 = Sunday);
// 0, or nonzero when the host could not split the day (the outputs are then
// left as they were).
int32_t iso_week_date(double day, double* iso_year, double* iso_week, double* iso_weekday);

// The same into integers.
struct iso_week_day {
  int32_t year;     // [1581, 20001]
  int32_t week;     // [1, 53]
  int32_t weekday;  // [1, 7], 1 = Monday
};
int32_t iso_week_of_day(double day, iso_week_day* out);

// ISO year, week, weekday -> day number.
double iso_week_to_date(int32_t year, int32_t week, int32_t weekday);

// ISO year -> the Monday of its week 1 (4 January from host_make_date, moved
// back by its host weekday): what iso_week_to_date adds the weeks and days
// to.
double iso_week_one_monday(int32_t year);

// day, selector -> (month, day, year) in the Gregorian (0) or a retail
// calendar; the host's status for 0, 0 for a retail calendar (or the status
// of the host's split when it failed), CALENDAR_BAD_SELECTOR otherwise.
int32_t retail_split_date(double day, int32_t selector, int32_t* month, int32_t* day_of_month,
                          int32_t* year);

// An ISO week date, selector (445, 454, 544) -> the retail triple of that
// day, as retail_split_date gives it; CALENDAR_BAD_SELECTOR for any other
// selector.
int32_t retail_split_iso(const iso_week_day& iso, int32_t selector, int32_t* month,
                         int32_t* day_of_month, int32_t* year);

// The same for the Gregorian calendar alone: the host's split, called
// directly where the selector is known to be 0.
inline int32_t gregorian_split_date(double day, int32_t* month, int32_t* day_of_month,
                                    int32_t* year) {
  return host_split_date(month, day_of_month, year, day);
}

// selector (445, 454, 544) -> T[0..11], the whole weeks of the retail year
// before retail month 1..12; null for any other selector.
const int32_t* retail_week_table(int32_t selector);

// Retail year, retail month (1..12), selector -> its first day, the Monday of
// ISO week T[month - 1] + 1.
// With a memo, the Monday of week 1 is taken once per year of the request.
double retail_month_first_day(int32_t year, int32_t month, int32_t selector,
                              day_memo* memo = nullptr);

// interval code -> calendar selector (445, 454, 544, or 0).
int32_t calendar_selector(int32_t code);

}  // namespace ivl

// The arithmetic every calendar of the module shares: division toward minus
// infinity, the date range, leap years, weekdays and the day of the year.
//
// Day 0 is 1 January 1960, a Friday (module/frame/day_numbers.h). The
// Gregorian triple of a day comes from the host (host_split_date); the ISO
// 8601 week dates (iso_week.h) and the three retail calendars
// (retail_calendar.h) are built on it. All period arithmetic divides toward
// minus infinity and takes nonnegative remainders (floor_div, floor_mod).
#pragma once

#include <cmath>
#include <cstdint>

#include "module/frame/day_numbers.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"

namespace ivl {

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
// zeros, NaN and infinities included), without the library's general
// rounding and without a 64-bit integer conversion: on i386 that one is an
// x87 round trip through memory with the control word switched before and
// after, the slowest part of a whole count. Below 2^31 in magnitude (every
// day number and count, most second values) a 32-bit truncation, one SSE2
// instruction each way; below 2^52 the addition of 2^52 rounds to a whole
// number in the double unit itself (round to nearest, the default mode).
inline double floor_exact(double x) {
  constexpr double TWO_31 = 2147483648.0;
  constexpr double TWO_52 = 4503599627370496.0;
  const double magnitude = std::fabs(x);
  if (magnitude < TWO_31) {
    const auto truncated = static_cast<double>(static_cast<int32_t>(x));
    if (truncated == x) return x;  // already whole; keeps -0.0
    return truncated > x ? truncated - 1.0 : truncated;
  }
  if (magnitude < TWO_52) {
    // |x| >= 2^31: never a zero; the sum and difference are exact but for
    // the rounding of x to the nearest whole number.
    const double nearest = x > 0 ? (x + TWO_52) - TWO_52 : (x - TWO_52) + TWO_52;
    return nearest > x ? nearest - 1.0 : nearest;
  }
  return std::floor(x);
}

// A whole number known to fit in 32 bits (a count of positions of the date
// range) -> the host number, converted in 32 bits.
inline double whole_value(int64_t v) { return static_cast<double>(static_cast<int32_t>(v)); }

// A day number worked out in 64 bits -> the host number when it lies in the
// date range; the missing value "." otherwise (which no range test passes:
// every caller fails the request there).
inline double day_value(int64_t day) {
  if (day < FIRST_DAY || day > LAST_DAY) return missing_value();
  return whole_value(day);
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

// day -> its Gregorian triple, the host's split called directly.
inline int32_t gregorian_split_date(double day, int32_t* month, int32_t* day_of_month,
                                    int32_t* year) {
  return host_split_date(month, day_of_month, year, day);
}

}  // namespace ivl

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

// day -> its Gregorian triple, the host's split called directly.
inline int32_t gregorian_split_date(double day, int32_t* month, int32_t* day_of_month,
                                    int32_t* year) {
  return host_split_date(month, day_of_month, year, day);
}

}  // namespace ivl

/*
 * Converts between dates and day numbers through 400-year eras of 146097 days. Both directions
 * count years from 1 March, which puts the leap day last, and share the same two offsets, so each
 * undoes the other.
 */
#include "tests/support/reference_dates.h"

namespace ivltest {

namespace {

// Days from 1 March of year 0 (where the era arithmetic counts from) to
// 1 January 1970, and from 1 January 1960 to 1 January 1970.
constexpr int64_t MARCH_0_TO_1970 = 719468;
// Ten years of 365 days and the leap days of 1960, 1964 and 1968.
constexpr int64_t DAYS_1960_TO_1970 = 3653;

}  // namespace

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                   // [0, 399]
  // The month term gives the days before a month counted from March: April 31, May 61, January
  // 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // [0, 146096]
  return era * 146097 + doe - MARCH_0_TO_1970 + DAYS_1960_TO_1970;
}

civil civil_from_days(int64_t day) {
  const int64_t z = day + MARCH_0_TO_1970 - DAYS_1960_TO_1970;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  // Takes the leap days out before dividing: doe 1460, the first leap day, gives 1459 / 365 = 3,
  // where 1460 / 365 would give 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11], 0 = March
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;                             // [1, 31]
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;                                // [1, 12]
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

double day(int64_t y, int64_t m, int64_t d) {
  return static_cast<double>(days_from_civil(y, m, d));
}

double datetime(int64_t y, int64_t m, int64_t d, int hh, int mm, int ss) {
  return day(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

}  // namespace ivltest

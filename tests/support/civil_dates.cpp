/*
 * Counts a date's days in years that start in March, so that a leap day falls last, then moves the
 * count to the 1960 origin; the datetime scales that to seconds.
 */
#include "tests/support/civil_dates.h"

namespace ivltest {

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so a negative year is lowered first: y = -1 gives era -1 and
  // yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                    // [0, 399]
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + doe - 719468 + 3653;  // 1 January 1970 -> 1 January 1960
}

double day(int64_t y, int64_t m, int64_t d) {
  return static_cast<double>(days_from_civil(y, m, d));
}

double datetime(int64_t y, int64_t m, int64_t d, int hh, int mm, int ss) {
  return day(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

}  // namespace ivltest

// The day of the year.
//
// day_span counts days with the day-number formula
//   N(m, d, y) = 365y + 31(m - 1) + d - a + Y/4 - Y/100 + Y/400,
// where a = trunc(0.4m + 2.3) and Y = y for m > 2, a = 0 and Y = y - 1 for
// m <= 2 (quotients truncated toward zero). For m = 3..12 the term
// 31(m - 1) - a is 59, 90, ..., 334, the days before the month in a common
// year; the leap day enters through Y.
//
// This is the module's own day count, not a copy of host/values/civil_days.h: the
// module reaches the host only through its service directory, and links no
// host code; day numbers come from the host's date services.
#include "module/arith/calendar.h"

namespace ivl {

namespace {

int64_t day_number_formula(int32_t m, int32_t d, int32_t y) {
  const int64_t a = m > 2 ? (4 * int64_t{m} + 23) / 10 : 0;  // trunc(0.4m + 2.3) for m in 3..12
  const int64_t leap_year_base = m > 2 ? int64_t{y} : int64_t{y} - 1;
  return 365 * int64_t{y} + 31 * (int64_t{m} - 1) + d - a + leap_year_base / 4 -
         leap_year_base / 100 + leap_year_base / 400;
}

}  // namespace

int32_t day_span(int32_t m1, int32_t d1, int32_t y1, int32_t m2, int32_t d2, int32_t y2) {
  return static_cast<int32_t>(day_number_formula(m2, d2, y2) - day_number_formula(m1, d1, y1));
}

}  // namespace ivl

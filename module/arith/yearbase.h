// Advancing the intervals built on the year: TENDAY, SEMIMONTH, and the
// MONTH, QTR, SEMIYEAR and YEAR families, Gregorian or retail.
#pragma once

#include <cstdint>

#include "module/arith/day_memo.h"

namespace ivl {

// TENDAY, SEMIMONTH and the MONTH, QTR, SEMIYEAR, YEAR and retail families:
// code, n, multiplier, start day (in the date range), stored shift -> the
// first day of the period n intervals on, or ".".
double advance_yearbase(int32_t code, int32_t n, int32_t multiplier, int32_t start_day,
                        int32_t shift, day_memo* memo = nullptr);

}  // namespace ivl

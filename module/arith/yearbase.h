// Advancing the intervals built on the year: TENDAY, SEMIMONTH, and the
// MONTH, QTR, SEMIYEAR and YEAR families, Gregorian or retail.
#pragma once

#include <cstdint>

#include "module/arith/advance.h"
#include "module/arith/day_memo.h"
#include "module/arith/interval_grid.h"
#include "module/arith/period_index.h"
#include "module/frame/missing_value.h"

namespace ivl {

// The periods a grid position counts: false for a position that is not a
// ten-day, half-month or month index.
inline bool period_kind_of(grid_position position, period_kind* kind) {
  switch (position) {
    case grid_position::ten_day: *kind = period_kind::ten_day; return true;
    case grid_position::half_month: *kind = period_kind::half_month; return true;
    case grid_position::month: *kind = period_kind::month; return true;
    default: return false;
  }
}

inline int64_t period_index_of(period_kind kind, int32_t month, int32_t day_of_month,
                               int32_t year) {
  switch (kind) {
    case period_kind::ten_day: return ten_day_index(month, day_of_month, year);
    case period_kind::half_month: return half_month_index(month, day_of_month, year);
    case period_kind::month:
    default: return month_index(month, year);
  }
}

// day (in the date range), row, its period kind -> the day's period index in
// the row's calendar; false when the host cannot split the day.
inline bool locate_period(const grid_row& row, period_kind kind, int32_t day, day_memo* memo,
                          int64_t* index) {
  int32_t month = 0;
  int32_t day_of_month = 0;
  int32_t year = 0;
  if (memo_calendar_split(memo, day, row.selector, &month, &day_of_month, &year) != 0) {
    return false;
  }
  *index = period_index_of(kind, month, day_of_month, year);
  return true;
}

// row, its period kind, start index J0, n, multiplier, stored shift -> the
// first day of the period n intervals from the one holding J0, or ".". A
// target whose period does not begin inside the date range gives "." before
// the host is asked for any date.
inline double advance_period(const grid_row& row, period_kind kind, int64_t start_index, int32_t n,
                             int32_t multiplier, int32_t shift, day_memo* memo) {
  const period_shape& shape = shape_of(kind);
  const interval_grid grid = make_grid(row, multiplier, shift);
  if (overflow_guard_fails(n, shape.longest_days * grid.step)) return missing_value();
  const int64_t target = grid_advance(grid, start_index, n);
  if (target < shape.first_index || target > shape.last_index) return missing_value();
  return period_first_day(kind, target, row.selector, memo);
}

// TENDAY, SEMIMONTH and the MONTH, QTR, SEMIYEAR, YEAR and retail families:
// code, n, multiplier, start day (in the date range), stored shift -> the
// first day of the period n intervals on, or ".".
double advance_yearbase(int32_t code, int32_t n, int32_t multiplier, int32_t start_day,
                        int32_t shift, day_memo* memo = nullptr);

}  // namespace ivl

// The interval grid: every catalogue interval laid on a line of integer
// positions with a step M and an adjusted shift s'.
//
// A boundary lies at every position p with p = s' (mod M). The offset
// h = 0 when s' is 0 and M - s' otherwise, so the boundaries are the p with
// (p + h) divisible by M. Position 0 is the first unit of 1960 (second 0,
// day 0, January 1960, ISO week 1 of 1960); WEEK and WEEKV carry the fixed
// offsets -5 and -4 so that their boundaries fall on Sundays and Mondays.
#pragma once

#include <cstdint>

#include "module/arith/calendar.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// What a grid position counts.
enum class grid_position : uint8_t {
  none,           // not a grid code
  seconds,        // SECOND, MINUTE, HOUR: the value in seconds
  day,            // DAY, WEEK, WEEKV: the day number
  workday,        // WEEKDAY: the workday index
  ten_day,        // TENDAY: the ten-day index
  half_month,     // SEMIMONTH: the half-month index
  month,          // the MONTH, QTR, SEMIYEAR, YEAR families: the month index
  iso_year_week,  // YEARV: the ISO year-week index
};

struct grid_row {
  grid_position position;
  int32_t unit;         // positions per interval of multiplier 1: 1, 60, 3600, 7, 3, 6, 12, 52
  int32_t shift_unit;   // positions per shift unit: 60 or 3600 for MINUTE and HOUR, else 1
  int32_t fixed_shift;  // -5 for WEEK, -4 for WEEKV, else 0
  int32_t selector;     // calendar selector: 445, 454, 544 or 0
};

// code -> its row; a row with position none for every code off the grid.
const grid_row& grid_row_of(int32_t code);

struct interval_grid {
  int64_t step;    // M >= 1
  int64_t offset;  // h: 0 when s' is 0, else M - s'
};

// row, multiplier (below 1 counts as 1), stored shift -> the grid.
inline interval_grid make_grid(const grid_row& row, int32_t multiplier, int32_t shift) {
  const int64_t m = multiplier < 1 ? 1 : multiplier;
  const int64_t step = m * row.unit;                                        // [1, 52 * 2^31)
  const int64_t adjusted = int64_t{shift} * row.shift_unit + row.fixed_shift;  // s'
  return {step, adjusted == 0 ? 0 : step - adjusted};
}

// Positions S and E -> the boundaries b with S < b <= E (negative when E < S).
inline int64_t grid_count(const interval_grid& grid, int64_t s, int64_t e) {
  if (grid.step == 1) return e - s;
  return floor_div(e + grid.offset, grid.step) - floor_div(s + grid.offset, grid.step);
}

// Position J0, count n -> the first position of the interval n intervals
// after the one holding J0. |n| * M is bounded by the overflow guard, so the
// product stays far inside 64 bits.
inline int64_t grid_advance(const interval_grid& grid, int64_t j0, int64_t n) {
  if (grid.step == 1) return j0 + n;
  return grid.step * (n + floor_div(j0 + grid.offset, grid.step)) - grid.offset;
}

}  // namespace ivl

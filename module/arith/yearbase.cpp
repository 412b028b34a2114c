// Advancing the intervals built on the year: TENDAY, SEMIMONTH, and the
// MONTH, QTR, SEMIYEAR and YEAR families, Gregorian or retail.
//
// The start day is located in its calendar, its period index moved on the
// grid, and the first day of the target period taken from its index. A target
// index whose period does not begin inside the date range gives "." before
// the host is asked for any date.
#include "module/arith/yearbase.h"

#include "module/arith/advance.h"
#include "module/arith/calendar.h"
#include "module/arith/interval_grid.h"
#include "module/arith/period_index.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"

namespace ivl {

double advance_yearbase(int32_t code, int32_t n, int32_t multiplier, int32_t start_day,
                        int32_t shift, day_memo* memo) {
  const grid_row& row = grid_row_of(code);
  int32_t month = 0;
  int32_t day_of_month = 0;
  int32_t year = 0;
  if (memo_calendar_split(memo, start_day, row.selector, &month, &day_of_month, &year) != 0) {
    return missing_value();
  }

  period_kind kind;
  int64_t start_index;
  switch (row.position) {
    case grid_position::ten_day:
      kind = period_kind::ten_day;
      start_index = ten_day_index(month, day_of_month, year);
      break;
    case grid_position::half_month:
      kind = period_kind::half_month;
      start_index = half_month_index(month, day_of_month, year);
      break;
    case grid_position::month:
      kind = period_kind::month;
      start_index = month_index(month, year);
      break;
    default:
      host_write_log("zintnx2: yearbase: bad intcode=%i", code);
      return missing_value();
  }

  const period_shape& shape = shape_of(kind);
  const interval_grid grid = make_grid(row, multiplier, shift);
  if (overflow_guard_fails(n, shape.longest_days * grid.step)) return missing_value();
  const int64_t target = grid_advance(grid, start_index, n);
  if (target < shape.first_index || target > shape.last_index) return missing_value();
  return period_first_day(kind, target, row.selector, memo);
}

}  // namespace ivl

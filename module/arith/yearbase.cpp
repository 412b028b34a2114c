// Advancing the intervals built on the year: TENDAY, SEMIMONTH, and the
// MONTH, QTR, SEMIYEAR and YEAR families, Gregorian or retail.
//
// The start day is located in its calendar, its period index moved on the
// grid, and the first day of the target period taken from its index. A target
// index whose period does not begin inside the date range gives "." before
// the host is asked for any date.
#include "module/arith/yearbase.h"

#include "module/arith/calendar.h"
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
  if (!period_kind_of(row.position, &kind)) {
    host_write_log("zintnx2: yearbase: bad intcode=%i", code);
    return missing_value();
  }
  return advance_period(row, kind, period_index_of(kind, month, day_of_month, year), n, multiplier,
                        shift, memo);
}

}  // namespace ivl

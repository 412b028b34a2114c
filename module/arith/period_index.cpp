// First days of periods.
#include "module/arith/period_index.h"

#include "module/arith/calendar.h"
#include "module/arith/day_memo.h"
#include "module/arith/retail_calendar.h"
#include "module/frame/host_services.h"

namespace ivl {

// Every calendar selector and period kind fits the memo's key.
static_assert(CALENDAR_544 * 4 + static_cast<int32_t>(period_kind::month) < 4096);

double first_day_from_host(period_kind kind, int64_t index, int32_t selector, day_memo* memo) {
  const int32_t per_year = shape_of(kind).per_year;
  const int64_t years_from_1960 = floor_div(index, per_year);
  const auto year = static_cast<int32_t>(years_from_1960 + 1960);
  const auto within = static_cast<int32_t>(index - years_from_1960 * per_year);  // [0, per_year)
  int32_t month;
  int32_t day;
  switch (kind) {
    case period_kind::ten_day:
      month = within / 3 + 1;
      day = 1 + 10 * (within % 3);  // 1, 11, 21
      break;
    case period_kind::half_month:
      month = within / 2 + 1;
      day = within % 2 == 0 ? 1 : 16;
      break;
    case period_kind::month:
    default:
      month = within + 1;
      day = 1;
      break;
  }
  const double first = selector != CALENDAR_GREGORIAN
                           ? retail_month_first_day(year, month, selector, memo)
                           : host_make_date(month, day, year);
  memo_keep_first_day(memo, selector * 4 + static_cast<int32_t>(kind), index, first);
  return first;
}

}  // namespace ivl

// First days of periods.
#include "module/arith/period_index.h"

#include "module/arith/calendar.h"
#include "module/arith/retail_calendar.h"
#include "module/frame/host_services.h"

namespace ivl {

namespace {

// The date range runs from 1 January 1582 (month index -4536) to
// 26 December 20000 (month index 216491, whose first half-month and ten-day
// periods all begin by the 21st). Retail month 1 of 1582 begins on
// 4 January 1582 and retail month 12 of 20000 in late November or early
// December 20000, so the retail months share the bounds of the Gregorian ones.
constexpr int64_t FIRST_MONTH_INDEX = 12 * (1582 - 1960);
constexpr int64_t LAST_MONTH_INDEX = 12 * (20000 - 1960) + 11;

constexpr period_shape SHAPES[3] = {
    {36, 11, 3 * FIRST_MONTH_INDEX, 3 * LAST_MONTH_INDEX + 2},
    {24, 16, 2 * FIRST_MONTH_INDEX, 2 * LAST_MONTH_INDEX + 1},
    {12, 31, FIRST_MONTH_INDEX, LAST_MONTH_INDEX},
};

static_assert(FIRST_MONTH_INDEX == -4536 && LAST_MONTH_INDEX == 216491);

}  // namespace

const period_shape& shape_of(period_kind kind) { return SHAPES[static_cast<int>(kind)]; }

double period_first_day(period_kind kind, int64_t index, int32_t selector, day_memo* memo) {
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
  if (selector != CALENDAR_GREGORIAN) return retail_month_first_day(year, month, selector, memo);
  return host_make_date(month, day, year);
}

}  // namespace ivl

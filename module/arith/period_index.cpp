// First days of periods.
#include "module/arith/period_index.h"

#include "module/arith/calendar.h"
#include "module/arith/day_memo.h"
#include "module/arith/retail_calendar.h"
#include "module/frame/host_services.h"

namespace ivl {

// Every calendar selector and period kind fits the memo's key.
static_assert(CALENDAR_544 * 4 + static_cast<int32_t>(period_kind::month) < 4096);

namespace {

// a -> floor(a / D), in 32 bits.
template <int32_t D>
int32_t floor_div_by(int32_t a) {
  const int32_t q = a / D;
  return q - (a - q * D < 0 ? 1 : 0);
}

}  // namespace

double first_day_from_host(period_kind kind, int64_t index, int32_t selector, day_memo* memo) {
  // The index lies within the shape's bounds, far inside 32 bits: divided
  // in 32 bits by a constant per kind (a multiplication, not a division).
  const auto i = static_cast<int32_t>(index);
  int32_t year;
  int32_t month;
  int32_t day;
  switch (kind) {
    case period_kind::ten_day: {
      const int32_t years = floor_div_by<36>(i);
      const int32_t within = i - years * 36;  // [0, 36)
      year = years + 1960;
      month = within / 3 + 1;
      day = 1 + 10 * (within % 3);  // 1, 11, 21
      break;
    }
    case period_kind::half_month: {
      const int32_t years = floor_div_by<24>(i);
      const int32_t within = i - years * 24;
      year = years + 1960;
      month = within / 2 + 1;
      day = within % 2 == 0 ? 1 : 16;
      break;
    }
    case period_kind::month:
    default: {
      const int32_t years = floor_div_by<12>(i);
      year = years + 1960;
      month = i - years * 12 + 1;
      day = 1;
      break;
    }
  }
  const double first = selector != CALENDAR_GREGORIAN
                           ? retail_month_first_day(year, month, selector, memo)
                           : host_make_date(month, day, year);
  memo_keep_first_day(memo, selector * 4 + static_cast<int32_t>(kind), index, first);
  return first;
}

}  // namespace ivl

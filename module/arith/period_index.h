// Period indexes: the integer positions of months, half-months, ten-day
// periods and ISO year-weeks, all counting from January 1960, and the way
// back from a period index to the first day of its period. (Workday indexes
// belong to the WEEKDAY calendar, workdays.h.)
//
//   month index      = 12 (year - 1960) + month - 1     (Gregorian or retail)
//   half-month index = 2 month index + (day > 15)
//   ten-day index    = 3 month index + (day > 10) + (day > 20)
//   ISO year-week    = 52 (ISO year - 1960) + min(ISO week, 52) - 1
//                      (week 53 shares the index of week 52)
#pragma once

#include <cstdint>

#include "module/arith/calendar.h"
#include "module/arith/day_memo.h"

namespace ivl {

inline int64_t month_index(int32_t month, int32_t year) {
  return 12 * (int64_t{year} - 1960) + (int64_t{month} - 1);
}
inline int64_t half_month_index(int32_t month, int32_t day, int32_t year) {
  return 2 * month_index(month, year) + (day > 15 ? 1 : 0);
}
inline int64_t ten_day_index(int32_t month, int32_t day, int32_t year) {
  return 3 * month_index(month, year) + (day > 10 ? 1 : 0) + (day > 20 ? 1 : 0);
}
inline int64_t iso_year_week_index(int32_t iso_year, int32_t iso_week) {
  return 52 * int64_t{iso_year} + (iso_week < 52 ? iso_week : 52) - 101921;
}

// The periods a year splits into when advancing from a period index.
enum class period_kind : uint8_t { ten_day, half_month, month };

struct alignas(8) period_shape {  // its 8-byte members never straddle a line
  int32_t per_year;      // 36, 24, 12
  int32_t longest_days;  // 11, 16, 31
  int64_t first_index;   // the first index whose first day lies in the date range
  int64_t last_index;    // the last one
};

// The date range runs from 1 January 1582 (month index -4536) to
// 26 December 20000 (month index 216491, whose first half-month and ten-day
// periods all begin by the 21st). Retail month 1 of 1582 begins on
// 4 January 1582 and retail month 12 of 20000 in late November or early
// December 20000, so the retail months share the bounds of the Gregorian ones.
inline constexpr int64_t FIRST_MONTH_INDEX = 12 * (1582 - 1960);
inline constexpr int64_t LAST_MONTH_INDEX = 12 * (20000 - 1960) + 11;

inline constexpr period_shape PERIOD_SHAPES[3] = {
    {36, 11, 3 * FIRST_MONTH_INDEX, 3 * LAST_MONTH_INDEX + 2},
    {24, 16, 2 * FIRST_MONTH_INDEX, 2 * LAST_MONTH_INDEX + 1},
    {12, 31, FIRST_MONTH_INDEX, LAST_MONTH_INDEX},
};

static_assert(FIRST_MONTH_INDEX == -4536 && LAST_MONTH_INDEX == 216491);

inline const period_shape& shape_of(period_kind kind) {
  return PERIOD_SHAPES[static_cast<int>(kind)];
}

// index (within the shape's first and last index), kind, calendar selector
// -> the first day of that period. Retail calendars know only months. With
// a memo, each period's first day is asked of the host once per request.
double period_first_day(period_kind kind, int64_t index, int32_t selector,
                        day_memo* memo = nullptr);

// The same, always asking the host (host_make_date, or for a retail month
// the Monday of its first week, through the memo's ISO years), and keeping
// the answer in the memo.
double first_day_from_host(period_kind kind, int64_t index, int32_t selector, day_memo* memo);

inline double period_first_day(period_kind kind, int64_t index, int32_t selector, day_memo* memo) {
  double kept = 0;
  if (memo_find_first_day(memo, selector * 4 + static_cast<int32_t>(kind), index, &kept)) {
    return kept;
  }
  return first_day_from_host(kind, index, selector, memo);
}

}  // namespace ivl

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

namespace ivl {

struct day_memo;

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

struct period_shape {
  int32_t per_year;      // 36, 24, 12
  int32_t longest_days;  // 11, 16, 31
  int64_t first_index;   // the first index whose first day lies in the date range
  int64_t last_index;    // the last one
};

const period_shape& shape_of(period_kind kind);

// index (within the shape's first and last index), kind, calendar selector
// -> the first day of that period. Retail calendars know only months.
double period_first_day(period_kind kind, int64_t index, int32_t selector,
                        day_memo* memo = nullptr);

}  // namespace ivl

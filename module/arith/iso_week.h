// ISO 8601 week dates: weeks begin on Monday, and week 1 of an ISO year is
// the week that holds its first Thursday (so 4 January always lies in it).
#pragma once

#include <cstdint>

#include "module/arith/calendar.h"

namespace ivl {

// Result of iso_week_date when the host answered something it cannot use.
inline constexpr int32_t CALENDAR_HOST_ANSWER_UNUSABLE = -1;

struct iso_week_day {
  int32_t year;     // [1581, 20001]
  int32_t week;     // [1, 53]
  int32_t weekday;  // [1, 7], 1 = Monday
};

// day -> its ISO week date; 0, or nonzero when the host could not split the
// day (out is then left as it was).
int32_t iso_week_of_day(double day, iso_week_day* out);

// The same as three host numbers: ISO year, week (1..53) and weekday
// (1 = Monday .. 7 = Sunday).
int32_t iso_week_date(double day, double* iso_year, double* iso_week, double* iso_weekday);

// ISO year, week, weekday -> day number.
double iso_week_to_date(int32_t year, int32_t week, int32_t weekday);

// ISO year -> the Monday of its week 1 (4 January from host_make_date, moved
// back by its host weekday): what iso_week_to_date adds the weeks and days
// to.
double iso_week_one_monday(int32_t year);

}  // namespace ivl

// The calendar layer under the counting and advancing cores.
//
// Day 0 is 1 January 1960, a Friday. Dates are valid from -138061
// (1 January 1582) to 6589335 (26 December 20000), proleptic Gregorian.
// Datetimes count seconds from midnight at the start of day 0.
#pragma once

#include <cstdint>

#include "module/interval/parsed_interval.h"

namespace ivl {

inline constexpr int32_t FIRST_DAY = -138061;
inline constexpr int32_t LAST_DAY = 6589335;

// Retail calendar selectors.
inline constexpr int32_t CALENDAR_GREGORIAN = 0;
inline constexpr int32_t CALENDAR_445 = 445;
inline constexpr int32_t CALENDAR_454 = 454;
inline constexpr int32_t CALENDAR_544 = 544;

// Days from the first triple to the second, both in the same year.
int32_t day_span(int32_t m1, int32_t d1, int32_t y1, int32_t m2, int32_t d2, int32_t y2);

// day -> ISO year, week (1..53) and weekday (1 = Monday .. 7 = Sunday);
// 0, or nonzero when the host could not split the day.
int32_t iso_week_date(double day, double* iso_year, double* iso_week, double* iso_weekday);

// ISO year, week, weekday -> day number.
double iso_week_to_date(int32_t year, int32_t week, int32_t weekday);

// day, selector -> (month, day, year) in the Gregorian (0) or a retail
// calendar; the host's status for 0, 0 for a retail calendar, -2 otherwise.
int32_t retail_split_date(double day, int32_t selector, int32_t* month, int32_t* day_of_month,
                          int32_t* year);

// interval code -> calendar selector (445, 454, 544, or 0).
int32_t calendar_selector(int32_t code);

}  // namespace ivl

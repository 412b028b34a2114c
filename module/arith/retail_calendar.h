// The retail calendars 4-4-5, 4-5-4 and 5-4-4, built on ISO weeks, and the
// calendar selector that names them (0 names the Gregorian calendar).
#pragma once

#include <cstdint>

#include "module/arith/iso_week.h"

namespace ivl {

struct day_memo;

// Calendar selectors.
inline constexpr int32_t CALENDAR_GREGORIAN = 0;
inline constexpr int32_t CALENDAR_445 = 445;
inline constexpr int32_t CALENDAR_454 = 454;
inline constexpr int32_t CALENDAR_544 = 544;

// Result of retail_split_date for a selector it does not know.
inline constexpr int32_t CALENDAR_BAD_SELECTOR = -2;

// day, selector -> (month, day, year) in the Gregorian (0) or a retail
// calendar; the host's status for 0, 0 for a retail calendar (or the status
// of the host's split when it failed), CALENDAR_BAD_SELECTOR otherwise.
int32_t retail_split_date(double day, int32_t selector, int32_t* month, int32_t* day_of_month,
                          int32_t* year);

// An ISO week date, selector (445, 454, 544) -> the retail triple of that
// day, as retail_split_date gives it; CALENDAR_BAD_SELECTOR for any other
// selector.
int32_t retail_split_iso(const iso_week_day& iso, int32_t selector, int32_t* month,
                         int32_t* day_of_month, int32_t* year);

// selector (445, 454, 544) -> T[0..11], the whole weeks of the retail year
// before retail month 1..12; null for any other selector.
const int32_t* retail_week_table(int32_t selector);

// Retail year, retail month (1..12), selector -> its first day, the Monday of
// ISO week T[month - 1] + 1.
// With a memo, the Monday of week 1 is taken once per year of the request.
double retail_month_first_day(int32_t year, int32_t month, int32_t selector,
                              day_memo* memo = nullptr);

}  // namespace ivl

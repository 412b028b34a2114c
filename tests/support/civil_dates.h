// Dates and datetimes as the tests write them: a proleptic Gregorian date
// to its day number (day 0 is 1 January 1960), by era arithmetic that
// shares nothing with the module, so that it can serve as the reference.
#pragma once

#include <cstdint>

namespace ivltest {

// y, m (1..12), d (1..31) -> the day number.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d);

// The same as a host number.
double day(int64_t y, int64_t m, int64_t d);

// The datetime at hh:mm:ss of that day, in seconds from 1 January 1960
// 00:00:00.
double datetime(int64_t y, int64_t m, int64_t d, int hh = 0, int mm = 0, int ss = 0);

}  // namespace ivltest

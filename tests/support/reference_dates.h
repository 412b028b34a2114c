// The tests' reference calendar: proleptic Gregorian dates to day numbers
// (day 0 is 1 January 1960) and back, by era arithmetic written here once
// and sharing nothing with the module or the host, so that what they compute
// can be checked against it. Every test that needs a day number from a date,
// or a date from a day number, takes it from here.
#pragma once

#include <cstdint>

namespace ivltest {

struct civil {
  int64_t y, m, d;  // m [1, 12], d [1, 31]
};

// y, m (1..12), d (1..31) -> the day number.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d);

// The day number -> y, m, d.
civil civil_from_days(int64_t day);

// The same as a host number.
double day(int64_t y, int64_t m, int64_t d);

// The datetime at hh:mm:ss of that day, in seconds from 1 January 1960
// 00:00:00.
double datetime(int64_t y, int64_t m, int64_t d, int hh = 0, int mm = 0, int ss = 0);

}  // namespace ivltest

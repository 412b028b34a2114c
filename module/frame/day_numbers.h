// Day numbers and datetimes as the host writes them.
//
// A day number is a host number holding whole days; day 0 is 1 January
// 1960, a Friday. Dates are valid from -138061 (1 January 1582) to 6589335
// (26 December 20000). A datetime counts seconds from midnight at the start
// of day 0; the day of datetime t is floor(t / 86400).
#pragma once

#include <cstdint>

namespace ivl {

inline constexpr int32_t FIRST_DAY = -138061;
inline constexpr int32_t LAST_DAY = 6589335;
inline constexpr double SECONDS_PER_DAY = 86400.0;

}  // namespace ivl

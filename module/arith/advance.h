// The advancing core: the first value of the interval n intervals from the
// one that contains start.
#pragma once

#include <cstdint>

#include "module/arith/calendar.h"
#include "module/arith/day_memo.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

double zintnx2(const parsed_interval* record, double start, double n);

// The largest |n| the advancing core accepts, and how close below a whole
// number a start or an n may lie and still be taken as that whole number.
inline constexpr double LARGEST_COUNT = 2147483647.0;
inline constexpr double WHOLE_TOLERANCE = 1e-12;

// n (|n| <= LARGEST_COUNT) -> the whole number of intervals the advancing
// core moves by.
inline double whole_count(double n) { return floor_exact(n + WHOLE_TOLERANCE); }

// 2^31 - 6589336: with |n| times the guarded factor below it, a day number
// moved by that many days stays inside 32 bits.
inline constexpr int32_t OVERFLOW_GUARD = 2140894312;
static_assert(int64_t{OVERFLOW_GUARD} + LAST_DAY + 1 == int64_t{1} << 31);

// n (|n| <= 2^31 - 1), guarded factor -> true when the request must fail:
// n != 0 and floor(OVERFLOW_GUARD / |n|) < factor. For whole numbers
// floor(G / m) < f exactly when G < f m, so the test is a multiplication
// instead of a division; a factor above G fails and one of 0 or below passes
// for every n, which keeps the product inside 64 bits.
inline bool overflow_guard_fails(int32_t n, int64_t factor) {
  if (n == 0) return false;
  if (factor > OVERFLOW_GUARD) return true;
  if (factor <= 0) return false;
  const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  return int64_t{OVERFLOW_GUARD} < factor * int64_t{magnitude};  // both factors below 2^31 + 1
}

// zintnx2 placing its start through memo (null: afresh), for the callers
// that place the same days several times in one request.
double advance_to_interval(const parsed_interval* record, double start, double n, day_memo* memo);

}  // namespace ivl

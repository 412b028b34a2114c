// The counting core.
#pragma once

#include "module/arith/day_memo.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// The largest magnitude of a value the counting core counts from or to.
inline constexpr double LARGEST_MAGNITUDE = 1.3407807929942597e+152;

// record, start, end -> the discrete count of boundaries after start up to
// end (negative when end comes first), or the missing value ".".
double zintck2(const parsed_interval* record, double start, double end);

// zintck2 placing start and end through memo (null: afresh), for the
// callers that place the same days several times in one request.
double count_boundaries(const parsed_interval* record, double start, double end, day_memo* memo);

}  // namespace ivl

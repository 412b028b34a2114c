// Alignment of an advance inside the target interval: B, M, E or S.
#pragma once

#include <cstdint>

#include "module/arith/base_interval.h"
#include "module/arith/day_memo.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// record, start, n, alignment letter, base slot (null, or a caller's record:
// code != 0 is used as the base interval, code 0 receives the derived one).
double zintal2(const parsed_interval* record, double start, double n, char alignment,
               parsed_interval* base_slot);

// zintal2 placing its days through memo (null: afresh); the continuous
// count shares one memo between its count and its two alignments.
double align_advance(const parsed_interval* record, double start, double n, char alignment,
                     parsed_interval* base_slot, day_memo* memo);

}  // namespace ivl

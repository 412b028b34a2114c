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

// What the same position of a period interval learns of start whatever n
// is: start's period, its own interval's first value, how many base
// intervals start lies into it and the first value of start's base interval.
// The continuous count keeps it between its two alignments, which share
// start, record and base.
// Eight-byte aligned (i386 aligns 8-byte members to 4 only): its doubles
// never straddle a cache line.
struct alignas(8) same_position_origin {
  bool ready = false;
  int32_t start_day = 0;  // the day the advancing core places start on
  int64_t start_index = 0;
  double own_begin = 0;
  double k = 0;
  double base_begin = 0;
};

// zintal2 placing its days through memo (null: afresh); the continuous
// count shares one memo between its count and its two alignments, and one
// origin (null: none kept) between the alignments.
double align_advance(const parsed_interval* record, double start, double n, char alignment,
                     parsed_interval* base_slot, day_memo* memo,
                     same_position_origin* origin = nullptr);

// align_advance by the general route alone: every advance and count through
// the cores. The quick routes of period intervals are checked against it.
double align_advance_general(const parsed_interval* record, double start, double n, char alignment,
                             parsed_interval* base_slot, day_memo* memo);

}  // namespace ivl

// Interval alignment: where inside the target interval an advance lands.
//
// zintnx2 always answers the first value of the target interval. zintal2
// turns that into one of four alignments:
//   B  the beginning: the first value of the target interval;
//   M  the middle: the floor of the midpoint of its first and last values;
//   E  the end: its last value (one day, second or observation before the
//      next interval);
//   S  the same position: as many base intervals into the target as start
//      lies into its own interval, plus start's offset inside its base
//      interval; cut back to the last day, workday or second of the target
//      when that position does not exist there (31 January + 1 MONTH is
//      28 February).
// The base interval is the unit an interval is built from
// (base_interval.h). Custom intervals (code 65) take their end from the custom
// interval entry points instead.
#include "module/arith/align.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "module/arith/advance.h"
#include "module/arith/base_interval.h"
#include "module/arith/calendar.h"
#include "module/arith/count.h"
#include "module/custom/custom_entry.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "module/interval/catalogue.h"

namespace ivl {

namespace {

bool has_missing_pattern(double value) {
  return (std::bit_cast<uint64_t>(value) >> 48) == 0xFFFFu;
}

// The end of the target interval of a custom interval, through an extended
// record that lives for this call only.
double custom_end(const parsed_interval* record, double start, double n) {
  // The advancing core refuses such counts; the custom end must not see them
  // either, whatever it would make of them.
  if (!(n >= -LARGEST_COUNT && n <= LARGEST_COUNT)) return missing_value();
  return on_extended_record(record, [&](extended_interval* extended) {
    return custom_advance_end(extended, start, n);
  });
}

// Same position: start's offset into its own interval, carried over to the
// target interval whose first value is target_begin.
double same_position(const parsed_interval* record, double start, double n, double target_begin,
                     parsed_interval* base_slot, day_memo* memo) {
  const double own_begin = advance_to_interval(record, start, 0, memo);

  parsed_interval derived;
  const parsed_interval* base = base_slot;
  if (base_slot == nullptr || base_slot->code == 0) {
    base_interval(record, &derived);
    if (base_slot != nullptr) *base_slot = derived;
    base = &derived;
  }

  // Base units into the interval, the first value of start's base unit, the
  // first value after the target.
  const double k = count_boundaries(base, own_begin, start, memo);
  const double base_begin = advance_to_interval(base, own_begin, k, memo);
  const double next_target = advance_to_interval(record, start, n + 1, memo);
  const double after_unit = advance_to_interval(base, target_begin, k + 1, memo);
  const double limit = next_target < after_unit ? next_target : after_unit;
  const double position =
      advance_to_interval(base, target_begin, k, memo) + (start - base_begin);
  if (position < limit) return position;

  // The position does not exist in the target: the last unit before limit.
  if (base->code < CODE_DAY) return limit - 1;  // a time base: already in seconds
  const bool datetime = record->kind == KIND_SECONDS;
  parsed_interval last_unit;
  unit_interval(base->code == CODE_WEEKDAY ? CODE_WEEKDAY : CODE_DAY, datetime, base, &last_unit);
  double cut = advance_to_interval(&last_unit, limit, -1, memo);
  if (datetime && !is_nan(cut)) cut += host_get_time_of_day(start);  // start's clock time
  return cut;
}

}  // namespace

double zintal2(const parsed_interval* record, double start, double n, char alignment,
               parsed_interval* base_slot) {
  day_memo memo;
  return align_advance(record, start, n, alignment, base_slot, &memo);
}

double align_advance(const parsed_interval* record, double start, double n, char alignment,
                     parsed_interval* base_slot, day_memo* memo) {
  if (is_nan(n)) return missing_value();
  const bool custom = record->code == CODE_CUSTOM;
  // A standard interval moves by the whole count the advancing core takes,
  // so that n + 1 below is the interval after the target even when n lies
  // just below a whole number (32768 - 2^-38 plus 1 rounds to 32769). Custom
  // intervals hand the count on as it came.
  if (!custom && std::fabs(n) <= LARGEST_COUNT) n = whole_count(n);
  const double begin = advance_to_interval(record, start, n, memo);

  if (has_missing_pattern(begin)) {
    const char letter = missing_letter(begin);
    if (custom && letter == 'M') {
      // .M: the target is interval 0, whose lower end is open.
      if (alignment == 'M') return missing_value();
    } else if (letter != 0 && alignment != 'E') {
      return begin;
    }
  }

  switch (alignment) {
    case 'B':
      return begin;
    case 'M': {
      if (custom) {
        const double end = custom_end(record, start, n);
        if (is_nan(end)) return end;
        return floor_exact((begin + end) * 0.5);
      }
      const double next = advance_to_interval(record, begin, 1, memo);
      if (is_nan(next)) return next;
      return floor_exact((begin + (next - 1)) * 0.5);
    }
    case 'E': {
      if (custom) return custom_end(record, start, n);
      const double next = advance_to_interval(record, start, n + 1, memo);
      if (is_nan(next)) return next;
      return next - 1;
    }
    case 'S':
      if (custom) return begin;
      return same_position(record, start, n, begin, base_slot, memo);
    default:
      return begin;
  }
}

}  // namespace ivl

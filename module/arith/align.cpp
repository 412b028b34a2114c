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
#include "module/arith/interval_grid.h"
#include "module/arith/yearbase.h"
#include "module/custom/custom_entry.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "module/interval/catalogue.h"

namespace ivl {

namespace {

bool has_missing_pattern(double value) { return (std::bit_cast<uint64_t>(value) >> 48) == 0xFFFFu; }

// The end of the target interval of a custom interval, through an extended
// record that lives for this call only.
double custom_end(const parsed_interval* record, double start, double n) {
  // The advancing core refuses such counts; the custom end must not see them
  // either, whatever it would make of them.
  if (!(n >= -LARGEST_COUNT && n <= LARGEST_COUNT)) return missing_value();
  return on_extended_record(
      record, [&](extended_interval* extended) { return custom_advance_end(extended, start, n); });
}

// ---------------------------------------------------------------------------
// Period intervals located once
// ---------------------------------------------------------------------------
//
// An aligned advance of an interval laid on periods (TENDAY, SEMIMONTH, the
// MONTH, QTR, SEMIYEAR, YEAR and retail families) places the same few days
// again and again: start for its own interval, for the target and for the one
// after it, the target's first day for two base positions. The routes below
// give what advance_to_interval and count_boundaries answer, value for value,
// from a day located once: the same checks in the same order, the same host
// calls in the same order, without asking again what the request already
// holds. Where one of them meets a failure it answers false (or leaves the
// answer to the general route) before any host call the general route would
// not have made by then, so the general route can take over with the memo.

// A record on a period grid: its row, its periods, whether its values are
// seconds, and what advance_period works out from the record on every call.
struct period_interval {
  const parsed_interval* record;
  const grid_row* row;
  period_kind kind;
  bool seconds;
  int32_t selector;  // the row's calendar
  interval_grid grid;
  int64_t guarded_factor;  // longest period in days x step
  int64_t first_index;     // the shape's bounds, read on every advance
  int64_t last_index;
};

bool as_period_interval(const parsed_interval* record, period_interval* out) {
  const grid_row& row = grid_row_of(record->code);
  if (!period_kind_of(row.position, &out->kind)) return false;
  if (record->kind != KIND_DAYS && record->kind != KIND_SECONDS) return false;
  out->record = record;
  out->row = &row;
  out->seconds = record->kind == KIND_SECONDS;
  out->selector = row.selector;
  const period_shape& shape = shape_of(out->kind);
  out->grid = make_grid(row, record->multiplier, record->shift);
  out->guarded_factor = shape.longest_days * out->grid.step;
  out->first_index = shape.first_index;
  out->last_index = shape.last_index;
  return true;
}

// value (a number) -> the day the advancing core places it on; false when
// that day lies outside the date range.
bool advancing_day(double value, bool seconds, int32_t* day) {
  value = floor_exact(value + WHOLE_TOLERANCE);
  if (seconds) value = floor_exact(value / SECONDS_PER_DAY);
  if (!day_in_range(value)) return false;
  *day = static_cast<int32_t>(value);
  return true;
}

// value (a number) -> the day the counting core places it on; false when it
// is too large or that day lies outside the date range.
bool counting_day(double value, bool seconds, int32_t* day) {
  if (!(std::fabs(value) <= LARGEST_MAGNITUDE)) return false;
  value = floor_exact(value);
  if (seconds) value = floor_exact(value / SECONDS_PER_DAY);
  if (!day_in_range(value)) return false;
  *day = static_cast<int32_t>(value);
  return true;
}

// What advance_to_interval answers for a start located at start_index, n
// intervals on.
// (advance_period with the record's grid worked out once.) n is whole here,
// so taking it as a whole count changes nothing but the sign of a zero,
// which no 32-bit count keeps.
double advance_located(const period_interval& p, int64_t start_index, double n, day_memo* memo) {
  if (!(std::fabs(n) <= LARGEST_COUNT)) return missing_value();
  const auto count = static_cast<int32_t>(n);
  if (overflow_guard_fails(count, p.guarded_factor)) return missing_value();
  const int64_t target = grid_advance(p.grid, start_index, count);
  if (target < p.first_index || target > p.last_index) return missing_value();
  const double day = period_first_day(p.kind, target, p.selector, memo);
  if (!day_in_range(day)) return missing_value();
  return p.seconds ? day * SECONDS_PER_DAY : day;
}

// A day and its period index, once located in this request.
struct located_day {
  int32_t day;
  alignas(8) int64_t index;  // never straddling a cache line on i386
};

// day -> its period index: what the request located for it already (both
// records of a same-position alignment share their calendar and periods),
// else asked through the memo.
bool locate(const period_interval& p, int32_t day, const located_day& known, day_memo* memo,
            int64_t* index) {
  if (known.day == day) {
    *index = known.index;
    return true;
  }
  return locate_period(*p.row, p.kind, day, memo, index);
}

// What advance_to_interval answers for start, a number; where start was
// located, in *start_located (its day set to a value outside the date range
// when it was not).
double advance_period_interval(const period_interval& p, double start, double n, day_memo* memo,
                               located_day* start_located) {
  start_located->day = LAST_DAY + 1;
  if (!(std::fabs(n) <= LARGEST_COUNT)) return missing_value();
  int32_t day = 0;
  int64_t index = 0;
  if (!advancing_day(start, p.seconds, &day)) return missing_value();
  if (!locate_period(*p.row, p.kind, day, memo, &index)) return missing_value();
  *start_located = {day, index};
  return advance_located(p, index, n, memo);
}

// ---------------------------------------------------------------------------
// Same position
// ---------------------------------------------------------------------------

// The position does not exist in the target: the last unit before limit.
double cut_to_last_unit(const parsed_interval* record, const parsed_interval* base, double start,
                        double limit, day_memo* memo) {
  if (base->code < CODE_DAY) return limit - 1;  // a time base: already in seconds
  const bool datetime = record->kind == KIND_SECONDS;
  parsed_interval last_unit;
  unit_interval(base->code == CODE_WEEKDAY ? CODE_WEEKDAY : CODE_DAY, datetime, base, &last_unit);
  double cut = advance_to_interval(&last_unit, limit, -1, memo);
  if (datetime && !is_nan(cut)) cut += host_get_time_of_day(start);  // start's clock time
  return cut;
}

// The same position of a period interval over a base of the same periods:
// true and *out when it answered. start_located: where align found start.
bool same_position_on_periods(const period_interval& r, const parsed_interval* base, double start,
                              double n, double target_begin, const located_day& start_located,
                              day_memo* memo, same_position_origin* origin, double* out) {
  period_interval b;
  if (!as_period_interval(base, &b)) return false;
  if (b.selector != r.selector || b.kind != r.kind || b.seconds != r.seconds) {
    return false;
  }
  same_position_origin local;
  same_position_origin& o = origin != nullptr ? *origin : local;
  if (!o.ready) {
    // own_begin = advance_to_interval(record, start, 0); start is a number,
    // as the target's first value was found from it.
    // align placed start already whenever it found the target from it.
    int32_t start_day = start_located.day;
    if (start_day <= LAST_DAY) {
      o.start_index = start_located.index;
    } else if (!advancing_day(start, r.seconds, &start_day) ||
               !locate(r, start_day, start_located, memo, &o.start_index)) {
      return false;
    }
    o.start_day = start_day;
    const located_day start_here = {start_day, o.start_index};
    o.own_begin = advance_located(r, o.start_index, 0, memo);
    if (is_nan(o.own_begin)) return false;
    // k = count_boundaries(base, own_begin, start).
    int32_t begin_day = 0;
    int32_t counted_day = 0;
    int64_t begin_index = 0;
    int64_t counted_index = 0;
    if (!counting_day(o.own_begin, b.seconds, &begin_day) ||
        !counting_day(start, b.seconds, &counted_day) ||
        !locate(b, begin_day, start_here, memo, &begin_index)) {
      return false;
    }
    const located_day begin_here = {begin_day, begin_index};
    if (!locate(b, counted_day, counted_day == begin_day ? begin_here : start_here, memo,
                &counted_index)) {
      return false;
    }
    o.k = whole_value(grid_count(b.grid, begin_index, counted_index));
    // base_begin = advance_to_interval(base, own_begin, k).
    int32_t advancing_begin_day = 0;
    if (!advancing_day(o.own_begin, b.seconds, &advancing_begin_day) ||
        !locate(b, advancing_begin_day, begin_here, memo, &begin_index)) {
      return false;
    }
    o.base_begin = advance_located(b, begin_index, o.k, memo);
    if (is_nan(o.base_begin)) return false;
    o.ready = true;
  }

  const double next_target = advance_located(r, o.start_index, n + 1, memo);
  int32_t target_day = 0;
  int64_t target_index = 0;
  if (!advancing_day(target_begin, b.seconds, &target_day) ||
      !locate_period(*b.row, b.kind, target_day, memo, &target_index)) {
    return false;
  }
  const double after_unit = advance_located(b, target_index, o.k + 1, memo);
  const double limit = next_target < after_unit ? next_target : after_unit;
  const double position = advance_located(b, target_index, o.k, memo) + (start - o.base_begin);
  *out = position < limit ? position : cut_to_last_unit(r.record, base, start, limit, memo);
  return true;
}

// Same position: start's offset into its own interval, carried over to the
// target interval whose first value is target_begin.
double same_position(const parsed_interval* record, double start, double n, double target_begin,
                     parsed_interval* base_slot, day_memo* memo, same_position_origin* origin,
                     const period_interval* periods, const located_day& start_located) {
  parsed_interval derived;
  const parsed_interval* base = base_slot;
  const auto derive_base = [&] {
    if (base_slot == nullptr || base_slot->code == 0) {
      base_interval(record, &derived);
      if (base_slot != nullptr) *base_slot = derived;
      base = &derived;
    }
  };

  // A period interval (periods, null for the general route) has a
  // prebuilt base record, which asks the host for nothing: it may be taken
  // before start's own interval.
  if (periods != nullptr) {
    const parsed_interval* prebuilt =
        base_slot == nullptr ? prebuilt_base_interval(record) : nullptr;
    if (prebuilt != nullptr) {
      base = prebuilt;  // what base_interval would copy, read in place
    } else {
      derive_base();
    }
    double answer = 0;
    if (same_position_on_periods(*periods, base, start, n, target_begin, start_located, memo,
                                 origin, &answer)) {
      return answer;
    }
  }

  const double own_begin = advance_to_interval(record, start, 0, memo);
  if (base == base_slot) derive_base();

  // Base units into the interval, the first value of start's base unit, the
  // first value after the target.
  const double k = count_boundaries(base, own_begin, start, memo);
  const double base_begin = advance_to_interval(base, own_begin, k, memo);
  const double next_target = advance_to_interval(record, start, n + 1, memo);
  const double after_unit = advance_to_interval(base, target_begin, k + 1, memo);
  const double limit = next_target < after_unit ? next_target : after_unit;
  const double position = advance_to_interval(base, target_begin, k, memo) + (start - base_begin);
  if (position < limit) return position;
  return cut_to_last_unit(record, base, start, limit, memo);
}

}  // namespace

double zintal2(const parsed_interval* record, double start, double n, char alignment,
               parsed_interval* base_slot) {
  // The beginning is one advance and the middle two from different days:
  // nothing in them is asked twice, so they keep no memo.
  if (alignment == 'B' || alignment == 'M') {
    return align_advance(record, start, n, alignment, base_slot, nullptr);
  }
  day_memo memo;
  return align_advance(record, start, n, alignment, base_slot, &memo);
}

namespace {

double align(const parsed_interval* record, double start, double n, char alignment,
             parsed_interval* base_slot, day_memo* memo, same_position_origin* origin, bool quick) {
  if (is_nan(n)) return missing_value();
  const bool custom = record->code == CODE_CUSTOM;
  // A standard interval moves by the whole count the advancing core takes,
  // so that n + 1 below is the interval after the target even when n lies
  // just below a whole number (32768 - 2^-38 plus 1 rounds to 32769). Custom
  // intervals hand the count on as it came.
  if (!custom && std::fabs(n) <= LARGEST_COUNT) n = whole_count(n);
  period_interval periods;
  located_day start_located = {LAST_DAY + 1, 0};
  // The beginning alone is one advance: the located routes have nothing to
  // save there.
  const bool on_periods =
      quick && alignment != 'B' && !is_nan(start) && as_period_interval(record, &periods);
  double begin;
  if (!on_periods) {
    begin = advance_to_interval(record, start, n, memo);
  } else if (origin != nullptr && origin->ready) {
    // The continuous count's second alignment: start was placed by the first.
    start_located = {origin->start_day, origin->start_index};
    begin = std::fabs(n) <= LARGEST_COUNT ? advance_located(periods, origin->start_index, n, memo)
                                          : missing_value();
  } else {
    begin = advance_period_interval(periods, start, n, memo, &start_located);
  }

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
    case 'B': return begin;
    case 'M': {
      if (custom) {
        const double end = custom_end(record, start, n);
        if (is_nan(end)) return end;
        return floor_exact((begin + end) * 0.5);
      }
      located_day begin_located;
      const double next = on_periods && !is_nan(begin)
                              ? advance_period_interval(periods, begin, 1, memo, &begin_located)
                              : advance_to_interval(record, begin, 1, memo);
      if (is_nan(next)) return next;
      return floor_exact((begin + (next - 1)) * 0.5);
    }
    case 'E': {
      if (custom) return custom_end(record, start, n);
      double next;
      if (!on_periods) {
        next = advance_to_interval(record, start, n + 1, memo);
      } else if (start_located.day <= LAST_DAY) {
        // The day of start is located; the count is checked as the
        // advancing core checks it, before the host is asked anything.
        next = advance_located(periods, start_located.index, n + 1, memo);
      } else {
        next = advance_period_interval(periods, start, n + 1, memo, &start_located);
      }
      if (is_nan(next)) return next;
      // A target that begins before the first day may still end inside the
      // date range (a week across 1582-01-01); one that ends before it has
      // no end to give.
      const double end = next - 1;
      if (record->code >= CODE_DAY) {
        const double day = record->kind == KIND_SECONDS ? floor_exact(end / SECONDS_PER_DAY) : end;
        if (!day_in_range(day)) return missing_value();
      }
      return end;
    }
    case 'S':
      if (custom) return begin;
      return same_position(record, start, n, begin, base_slot, memo, quick ? origin : nullptr,
                           on_periods ? &periods : nullptr, start_located);
    default: return begin;
  }
}

}  // namespace

double align_advance(const parsed_interval* record, double start, double n, char alignment,
                     parsed_interval* base_slot, day_memo* memo, same_position_origin* origin) {
  return align(record, start, n, alignment, base_slot, memo, origin, true);
}

double align_advance_general(const parsed_interval* record, double start, double n, char alignment,
                             parsed_interval* base_slot, day_memo* memo) {
  return align(record, start, n, alignment, base_slot, memo, nullptr, false);
}

}  // namespace ivl

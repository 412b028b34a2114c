// zintnx2, the advancing core: the first value of the interval that lies n
// intervals after the one containing start (n may be zero or negative).
//
// start and n are taken as whole numbers, a value short of a whole number by
// less than 1e-12 counting as that number. Time intervals move on seconds in
// floating point; date intervals move on the integer grid inside the date
// range -138061 .. 6589335, which both start and result must keep to; a
// datetime moves by its day and comes back as that day's midnight. Custom
// intervals are advanced by the custom interval arithmetic. Every failure is
// the missing value ".".
#include <cmath>
#include <cstring>

#include "module/arith/advance.h"
#include "module/arith/calendar.h"
#include "module/arith/interval_grid.h"
#include "module/arith/iso_week.h"
#include "module/arith/workdays.h"
#include "module/arith/yearbase.h"
#include "module/custom/custom_entry.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "module/interval/catalogue.h"

namespace ivl {

namespace {

// Codes 32 to 63 are advanced on the year; those without a row of the grid
// fail there, after their start was located.
constexpr int32_t FIRST_YEARBASE_CODE = 32;
constexpr int32_t LAST_YEARBASE_CODE = 63;

// The ISO years whose Mondays can lie in the date range: ISO 1582 begins on
// 4 January 1582 and ISO 20000 ends on 31 December 20000; every Monday of
// ISO 1581 and ISO 20001 lies outside.
constexpr int64_t FIRST_ISO_YEAR = 1582;
constexpr int64_t LAST_ISO_YEAR = 20000;

double advance_custom(const parsed_interval* record, double start, double n) {
  return on_extended_record(record, [&](extended_interval* extended) {
    return custom_advance_begin(extended, start, n);
  });
}

// YEARV: the Monday of the ISO week in which the interval n intervals on
// begins. With multiplier m and stored shift s (0 .. 52 m - 1), an interval
// begins in ISO week (s mod 52) + 1 of every m-th ISO year counted from 1960,
// offset by floor(s / 52) years.
double advance_iso_years(int32_t day, int32_t n, int32_t multiplier, int32_t shift,
                         day_memo* memo) {
  iso_week_day start;
  if (memo_iso_week_of_day(memo, day, &start) != 0) return missing_value();
  const int64_t m = multiplier < 1 ? 1 : multiplier;
  const int64_t years_into_cycle = floor_mod(int64_t{start.year} - 1960, m);
  int64_t begin_year = start.year - years_into_cycle + floor_div(shift, 52);
  const auto begin_week = static_cast<int32_t>(floor_mod(shift, 52) + 1);  // [1, 52]
  if (begin_year > start.year || (begin_year == start.year && begin_week > start.week)) {
    begin_year -= m;
  }
  const int64_t target_year = begin_year + int64_t{n} * m;
  if (target_year < FIRST_ISO_YEAR || target_year > LAST_ISO_YEAR) return missing_value();
  return memo_iso_week_to_date(memo, static_cast<int32_t>(target_year), begin_week, 1);
}

// DAY, WEEK, WEEKV: straight on the day numbers.
double advance_days(const grid_row& row, int32_t day, int32_t n, int32_t multiplier,
                    int32_t shift) {
  const interval_grid grid = make_grid(row, multiplier, shift);
  if (overflow_guard_fails(n, grid.step)) return missing_value();
  return day_value(grid_advance(grid, day, n));
}

}  // namespace

double zintnx2(const parsed_interval* record, double start, double n) {
  return advance_to_interval(record, start, n, nullptr);
}

double advance_to_interval(const parsed_interval* record, double start, double n, day_memo* memo) {
  const int32_t code = record->code;
  const bool custom = code >= CODE_CUSTOM;

  // A NaN start is never a number; custom intervals let .M and .I through.
  bool start_is_number = true;
  if (start != start) {
    const char letter = custom ? missing_letter(start) : 0;
    if (letter != 'M' && letter != 'I') return missing_value();
    start_is_number = false;
  }
  if (!(std::fabs(n) <= LARGEST_COUNT)) return missing_value();  // NaN included
  if (start_is_number) start = floor_exact(start + WHOLE_TOLERANCE);
  n = whole_count(n);

  if (code == CODE_NONE) return start + n;
  if (code == CODE_OBS) {
    if (record->kind != KIND_OBSERVATIONS) return missing_value();
    if (record->multiplier <= 1) return start + n;
    // Blocks of m observations begin at the shift (mod m); the block that
    // holds start begins at or before it.
    const auto m = static_cast<double>(record->multiplier);
    const auto s = static_cast<double>(record->shift);
    return floor_exact((start - s) / m) * m + s + n * m;
  }
  if (custom) return advance_custom(record, start, n);

  const grid_row& row = grid_row_of(code);

  if (code < CODE_DAY) {
    // Time intervals, on seconds; no range test.
    if (record->kind != KIND_SECONDS) return missing_value();
    if (row.position != grid_position::seconds) {
      host_write_log("zintnx2: bad intcode=%i", code);
      return missing_value();
    }
    const seconds_grid grid = make_seconds_grid(row, record->multiplier, record->shift);
    const double step = grid.step;
    const double offset = grid.offset;
    return step * (floor_exact((start + offset) / step) + n) - offset;
  }

  // Date intervals, on days.
  const bool seconds = record->kind == KIND_SECONDS;
  if (seconds) {
    start = floor_exact(start / SECONDS_PER_DAY);
  } else if (record->kind != KIND_DAYS) {
    return missing_value();
  }
  if (!day_in_range(start)) return missing_value();
  const auto day = static_cast<int32_t>(start);
  const auto count = static_cast<int32_t>(n);  // |n| <= 2^31 - 1

  double result;
  switch (row.position) {
    case grid_position::iso_year_week:
      result = advance_iso_years(day, count, record->multiplier, record->shift, memo);
      break;
    case grid_position::workday:
      result = advance_workdays(record, day, count, record->multiplier, record->shift);
      break;
    case grid_position::day:
      result = advance_days(row, day, count, record->multiplier, record->shift);
      break;
    case grid_position::ten_day:
    case grid_position::half_month:
    case grid_position::month:
      result = advance_yearbase(code, count, record->multiplier, day, record->shift, memo);
      break;
    default:
      // Codes 26, 28 and 29 lie between the day intervals and have no grid.
      if (code < FIRST_YEARBASE_CODE || code > LAST_YEARBASE_CODE) return missing_value();
      result = advance_yearbase(code, count, record->multiplier, day, record->shift, memo);
      break;
  }
  if (!day_in_range(result)) return missing_value();
  return seconds ? result * SECONDS_PER_DAY : result;
}

}  // namespace ivl

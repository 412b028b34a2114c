// zintck2, the counting core: how many boundaries of an interval lie after
// start and up to end (negative when end comes first).
//
// Both values are floored first. Time intervals count on seconds in floating
// point; date intervals count on integer grid positions (day numbers,
// workday indexes, period indexes, ISO year-weeks) inside the date range
// -138061 .. 6589335. Custom intervals are counted by the custom interval
// arithmetic. Every failure is the missing value ".".
#include <cmath>
#include <cstring>

#include "module/arith/calendar.h"
#include "module/arith/count.h"
#include "module/arith/interval_grid.h"
#include "module/arith/iso_week.h"
#include "module/arith/period_index.h"
#include "module/arith/workdays.h"
#include "module/custom/custom_entry.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "module/interval/catalogue.h"

namespace ivl {

namespace {

// Codes from here on are located on the calendar with retail_split_date.
constexpr int32_t FIRST_CALENDAR_CODE = 32;

enum class input_class { number, passed_through, missing };

// A NaN is never a number: a letter pattern, the zero-letter pattern and any
// other NaN alike. Custom intervals let .M and .I through untouched.
input_class classify(double value, bool custom) {
  if (value == value) return input_class::number;
  if (custom) {
    const char letter = missing_letter(value);
    if (letter == 'M' || letter == 'I') return input_class::passed_through;
  }
  return input_class::missing;
}

double count_custom(const parsed_interval* record, double start, double end) {
  return on_extended_record(
      record, [&](extended_interval* extended) { return custom_count(extended, start, end); });
}

// Locates day with the calendar of row; the period index of the row's
// position in out. False when the host cannot split the day.
bool period_position(const grid_row& row, int32_t day, day_memo* memo, int64_t* out) {
  int32_t month = 0;
  int32_t day_of_month = 0;
  int32_t year = 0;
  if (memo_calendar_split(memo, day, row.selector, &month, &day_of_month, &year) != 0) {
    return false;
  }
  switch (row.position) {
    case grid_position::ten_day: *out = ten_day_index(month, day_of_month, year); break;
    case grid_position::half_month: *out = half_month_index(month, day_of_month, year); break;
    default: *out = month_index(month, year); break;
  }
  return true;
}

}  // namespace

double zintck2(const parsed_interval* record, double start, double end) {
  return count_boundaries(record, start, end, nullptr);
}

double count_boundaries(const parsed_interval* record, double start, double end, day_memo* memo) {
  const int32_t code = record->code;
  const bool custom = code == CODE_CUSTOM;

  const input_class start_class = classify(start, custom);
  if (start_class == input_class::missing) return missing_value();
  const input_class end_class = classify(end, custom);
  if (end_class == input_class::missing) return missing_value();
  if (start_class == input_class::number) {
    if (!(std::fabs(start) <= LARGEST_MAGNITUDE)) return missing_value();
    start = floor_exact(start);
  }
  if (end_class == input_class::number) {
    if (!(std::fabs(end) <= LARGEST_MAGNITUDE)) return missing_value();
    end = floor_exact(end);
  }

  if (code == CODE_OBS) {
    if (record->kind != KIND_OBSERVATIONS) return missing_value();
    // Block boundaries lie at the shift (mod m), where advancing puts them.
    const double m = record->multiplier < 1 ? 1.0 : static_cast<double>(record->multiplier);
    const double s = record->multiplier <= 1 ? 0.0 : static_cast<double>(record->shift);
    return floor_exact((end - s) / m) - floor_exact((start - s) / m);
  }
  if (custom) return count_custom(record, start, end);
  if (code == CODE_NONE) return end - start;

  const grid_row& row = grid_row_of(code);

  if (code < CODE_DAY) {
    // Time intervals, on seconds.
    if (record->kind == KIND_DAYS) {
      start *= SECONDS_PER_DAY;
      end *= SECONDS_PER_DAY;
    } else if (record->kind != KIND_SECONDS) {
      return missing_value();
    }
    if (row.position != grid_position::seconds) {
      host_write_log("zintck2: bad intcode=%i", code);
      return missing_value();
    }
    const seconds_grid grid = make_seconds_grid(row, record->multiplier, record->shift);
    if (grid.step == 1) return end - start;
    const double step = grid.step;
    const double offset = grid.offset;
    return floor_exact((end + offset) / step) - floor_exact((start + offset) / step);
  }

  // Date intervals, on days.
  if (record->kind == KIND_SECONDS) {
    start = floor_exact(start / SECONDS_PER_DAY);
    end = floor_exact(end / SECONDS_PER_DAY);
  } else if (record->kind != KIND_DAYS) {
    return missing_value();
  }
  if (!day_in_range(start) || !day_in_range(end)) return missing_value();
  const auto start_day = static_cast<int32_t>(start);
  const auto end_day = static_cast<int32_t>(end);

  int64_t s;
  int64_t e;
  switch (row.position) {
    case grid_position::iso_year_week: {
      iso_week_day start_week;
      iso_week_day end_week;
      if (memo_iso_week_of_day(memo, start_day, &start_week) != 0) return missing_value();
      if (memo_iso_week_of_day(memo, end_day, &end_week) != 0) return missing_value();
      s = iso_year_week_index(start_week.year, start_week.week);
      e = iso_year_week_index(end_week.year, end_week.week);
      break;
    }
    case grid_position::day:
      s = start_day;
      e = end_day;
      break;
    case grid_position::workday: {
      workday_calendar calendar;
      if (!make_workday_calendar(*record, &calendar)) return missing_value();
      s = workday_index(calendar, start_day);
      e = workday_index(calendar, end_day);
      break;
    }
    default:
      // Codes 26, 28 and 29 lie between the day intervals and have no grid.
      if (code < FIRST_CALENDAR_CODE) return missing_value();
      if (!period_position(row, start_day, memo, &s) || !period_position(row, end_day, memo, &e)) {
        return missing_value();
      }
      if (row.position == grid_position::none) {
        host_write_log("zintck2: invalid intcode=%i", code);
        return missing_value();
      }
      break;
  }
  const interval_grid grid = make_grid(row, record->multiplier, record->shift);
  return whole_value(grid_count(grid, s, e));  // positions of the date range: 32 bits
}

}  // namespace ivl

// The interval grid: every catalogue interval laid on a line of integer
// positions with a step M and an adjusted shift s', and everything else the
// arithmetic knows of an interval code, one row per code.
//
// A boundary lies at every position p with p = s' (mod M). The offset
// h = 0 when s' is 0 and M - s' otherwise, so the boundaries are the p with
// (p + h) divisible by M. Position 0 is the first unit of 1960 (second 0,
// day 0, January 1960, ISO week 1 of 1960); WEEK and WEEKV carry the fixed
// offsets -5 and -4 so that their boundaries fall on Sundays and Mondays.
#pragma once

#include <array>
#include <cstdint>

#include "module/arith/calendar.h"
#include "module/arith/retail_calendar.h"
#include "module/interval/catalogue.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// What a grid position counts.
enum class grid_position : uint8_t {
  none,           // not a grid code
  seconds,        // SECOND, MINUTE, HOUR: the value in seconds
  day,            // DAY, WEEK, WEEKV: the day number
  workday,        // WEEKDAY: the workday index
  ten_day,        // TENDAY: the ten-day index
  half_month,     // SEMIMONTH: the half-month index
  month,          // the MONTH, QTR, SEMIYEAR, YEAR families: the month index
  iso_year_week,  // YEARV: the ISO year-week index
};

// Marks a row without a base interval.
inline constexpr uint8_t NO_BASE = 0xFF;

struct grid_row {
  const char* name;  // the canonical catalogue name; null off the catalogue
  grid_position position;
  int32_t unit;         // positions per interval of multiplier 1: 1, 60, 3600, 7, 3, 6, 12, 52
  int32_t shift_unit;   // positions per shift unit: 60 or 3600 for MINUTE and HOUR, else 1
  int32_t fixed_shift;  // -5 for WEEK, -4 for WEEKV, else 0
  int32_t selector;     // calendar selector: 445, 454, 544 or 0
  uint8_t base_code;    // the interval it is built from (days for WEEK, months
                        // for QTR, ISO weeks for YEARV), or NO_BASE
};

inline constexpr int32_t INTERVAL_CODE_COUNT = CODE_CUSTOM + 1;

namespace grid_table {

struct entry {
  uint8_t code;
  grid_row row;
};

using enum grid_position;
inline constexpr int32_t G = CALENDAR_GREGORIAN;

// code, {name, position, unit, shift unit, fixed shift, selector, base}.
inline constexpr entry ENTRIES[] = {
    {CODE_NONE, {"NONE", none, 1, 1, 0, G, CODE_NONE}},
    {CODE_OBS, {"OBS", none, 1, 1, 0, G, CODE_OBS}},
    {CODE_SECOND, {"SECOND", seconds, 1, 1, 0, G, CODE_SECOND}},
    {CODE_MINUTE, {"MINUTE", seconds, 60, 60, 0, G, CODE_MINUTE}},
    {CODE_HOUR, {"HOUR", seconds, 3600, 3600, 0, G, CODE_HOUR}},
    {CODE_DAY, {"DAY", day, 1, 1, 0, G, CODE_DAY}},
    {CODE_WEEKDAY, {"WEEKDAY", workday, 1, 1, 0, G, CODE_WEEKDAY}},
    {CODE_WEEK, {"WEEK", day, 7, 1, -5, G, CODE_DAY}},
    {CODE_WEEKV, {"WEEKV", day, 7, 1, -4, G, CODE_DAY}},
    {CODE_TENDAY, {"TENDAY", ten_day, 1, 1, 0, G, CODE_TENDAY}},
    {CODE_SEMIMONTH, {"SEMIMONTH", half_month, 1, 1, 0, G, CODE_SEMIMONTH}},
    {CODE_MONTH, {"MONTH", month, 1, 1, 0, G, CODE_MONTH}},
    {CODE_R445MON, {"R445MON", month, 1, 1, 0, CALENDAR_445, CODE_R445MON}},
    {CODE_R454MON, {"R454MON", month, 1, 1, 0, CALENDAR_454, CODE_R454MON}},
    {CODE_R544MON, {"R544MON", month, 1, 1, 0, CALENDAR_544, CODE_R544MON}},
    {CODE_QTR, {"QTR", month, 3, 1, 0, G, CODE_MONTH}},
    {CODE_R445QTR, {"R445QTR", month, 3, 1, 0, CALENDAR_445, CODE_R445MON}},
    {CODE_R454QTR, {"R454QTR", month, 3, 1, 0, CALENDAR_454, CODE_R454MON}},
    {CODE_R544QTR, {"R544QTR", month, 3, 1, 0, CALENDAR_544, CODE_R544MON}},
    {CODE_SEMIYEAR, {"SEMIYEAR", month, 6, 1, 0, G, CODE_MONTH}},
    {CODE_YEAR, {"YEAR", month, 12, 1, 0, G, CODE_MONTH}},
    {CODE_R445YR, {"R445YR", month, 12, 1, 0, CALENDAR_445, CODE_R445MON}},
    {CODE_R454YR, {"R454YR", month, 12, 1, 0, CALENDAR_454, CODE_R454MON}},
    {CODE_R544YR, {"R544YR", month, 12, 1, 0, CALENDAR_544, CODE_R544MON}},
    {CODE_YEARV, {"YEARV", iso_year_week, 52, 1, 0, G, CODE_WEEKV}},
};

// The gaps of the catalogue, custom intervals and every code from 66 up.
inline constexpr grid_row NO_ROW = {nullptr, none, 1, 1, 0, G, NO_BASE};

constexpr std::array<grid_row, INTERVAL_CODE_COUNT> build() {
  std::array<grid_row, INTERVAL_CODE_COUNT> rows{};
  for (auto& row : rows) row = NO_ROW;
  for (const auto& e : ENTRIES) rows[e.code] = e.row;
  return rows;
}

inline constexpr std::array<grid_row, INTERVAL_CODE_COUNT> ROWS = build();

// The shift of an interval counts in the unit its base interval is laid on.
constexpr bool rows_agree() {
  for (const auto& e : ENTRIES) {
    if (e.row.unit % e.row.shift_unit != 0) return false;
    if (e.row.base_code == NO_BASE) return false;
    const grid_row& base = ROWS[e.row.base_code];
    if (base.name == nullptr) return false;
    if (base.selector != e.row.selector) return false;
    if (e.row.position != none && base.position != e.row.position) {
      // YEARV counts ISO year-weeks, its base WEEKV days.
      if (!(e.row.position == iso_year_week && base.position == day)) return false;
    }
  }
  return true;
}
static_assert(rows_agree());
static_assert(ROWS[CODE_WEEK].fixed_shift == -5 && ROWS[CODE_WEEKV].fixed_shift == -4);
static_assert(ROWS[26].position == none && ROWS[CODE_CUSTOM].base_code == NO_BASE);

}  // namespace grid_table

// code -> its row; the row of no interval (position none, no base) for
// every code off the grid.
inline const grid_row& grid_row_of(int32_t code) {
  return code >= 0 && code < INTERVAL_CODE_COUNT ? grid_table::ROWS[code] : grid_table::NO_ROW;
}

// interval code -> calendar selector (445, 454, 544, or 0).
inline int32_t calendar_selector(int32_t code) { return grid_row_of(code).selector; }

struct alignas(8) interval_grid {  // 8-byte members never straddle a line
  int64_t step;    // M >= 1
  int64_t offset;  // h: 0 when s' is 0, else M - s'
};

// row, multiplier (below 1 counts as 1), stored shift -> the grid.
inline interval_grid make_grid(const grid_row& row, int32_t multiplier, int32_t shift) {
  const int64_t m = multiplier < 1 ? 1 : multiplier;
  const int64_t step = m * row.unit;                                           // [1, 52 * 2^31)
  const int64_t adjusted = int64_t{shift} * row.shift_unit + row.fixed_shift;  // s'
  return {step, adjusted == 0 ? 0 : step - adjusted};
}

// The grid of a time interval in seconds, as host numbers: the same step
// and offset as make_grid, worked out in doubles from the 32-bit parts
// (exact: both stay below 2^44), so that no 64-bit integer is converted.
struct alignas(8) seconds_grid {
  double step;
  double offset;
};

inline seconds_grid make_seconds_grid(const grid_row& row, int32_t multiplier, int32_t shift) {
  const double m = multiplier < 1 ? 1.0 : static_cast<double>(multiplier);
  const double step = m * row.unit;
  const double adjusted = static_cast<double>(shift) * row.shift_unit + row.fixed_shift;
  return {step, adjusted == 0 ? 0.0 : step - adjusted};
}

// Positions S and E -> the boundaries b with S < b <= E (negative when E < S).
inline int64_t grid_count(const interval_grid& grid, int64_t s, int64_t e) {
  if (grid.step == 1) return e - s;
  return floor_div(e + grid.offset, grid.step) - floor_div(s + grid.offset, grid.step);
}

// Position J0, count n -> the first position of the interval n intervals
// after the one holding J0. |n| * M is bounded by the overflow guard, so the
// product stays far inside 64 bits.
inline int64_t grid_advance(const interval_grid& grid, int64_t j0, int64_t n) {
  if (grid.step == 1) return j0 + n;
  return grid.step * (n + floor_div(j0 + grid.offset, grid.step)) - grid.offset;
}

}  // namespace ivl

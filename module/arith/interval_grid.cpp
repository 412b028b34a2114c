// The interval grid as a table: one row per interval code, walked by both
// cores. Codes without a row (the gaps of the catalogue, NONE, OBS, custom
// intervals and everything from 66 up) read a row with position none.
#include "module/arith/interval_grid.h"

#include <array>

#include "module/interval/catalogue.h"

namespace ivl {

namespace {

// One more than the highest code the table can hold. An entry with a code of 66 or above would
// index past the array in build_grid, which constant evaluation rejects.
constexpr int32_t CODE_COUNT = 66;

struct grid_entry {
  uint8_t code;
  grid_row row;
};

// Order is free, since rows are placed by code. For WEEK, unit 7 and fixed shift -5 give make_grid
// a step of 7 and an offset of 7 + 5 = 12, so day 2 is a boundary (2 + 12 = 14), the Sunday after
// Friday, day 0.
constexpr grid_entry GRID_ENTRIES[] = {
    {CODE_SECOND, {grid_position::seconds, 1, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_MINUTE, {grid_position::seconds, 60, 60, 0, CALENDAR_GREGORIAN}},
    {CODE_HOUR, {grid_position::seconds, 3600, 3600, 0, CALENDAR_GREGORIAN}},
    {CODE_DAY, {grid_position::day, 1, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_WEEKDAY, {grid_position::workday, 1, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_WEEK, {grid_position::day, 7, 1, -5, CALENDAR_GREGORIAN}},
    {CODE_WEEKV, {grid_position::day, 7, 1, -4, CALENDAR_GREGORIAN}},
    {CODE_TENDAY, {grid_position::ten_day, 1, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_SEMIMONTH, {grid_position::half_month, 1, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_MONTH, {grid_position::month, 1, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_R445MON, {grid_position::month, 1, 1, 0, CALENDAR_445}},
    {CODE_R454MON, {grid_position::month, 1, 1, 0, CALENDAR_454}},
    {CODE_R544MON, {grid_position::month, 1, 1, 0, CALENDAR_544}},
    {CODE_QTR, {grid_position::month, 3, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_R445QTR, {grid_position::month, 3, 1, 0, CALENDAR_445}},
    {CODE_R454QTR, {grid_position::month, 3, 1, 0, CALENDAR_454}},
    {CODE_R544QTR, {grid_position::month, 3, 1, 0, CALENDAR_544}},
    {CODE_SEMIYEAR, {grid_position::month, 6, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_YEAR, {grid_position::month, 12, 1, 0, CALENDAR_GREGORIAN}},
    {CODE_R445YR, {grid_position::month, 12, 1, 0, CALENDAR_445}},
    {CODE_R454YR, {grid_position::month, 12, 1, 0, CALENDAR_454}},
    {CODE_R544YR, {grid_position::month, 12, 1, 0, CALENDAR_544}},
    {CODE_YEARV, {grid_position::iso_year_week, 52, 1, 0, CALENDAR_GREGORIAN}},
};

// The unit is 1 rather than 0, so a grid made from this row still has a step of at least 1 to
// divide by.
constexpr grid_row NO_ROW = {grid_position::none, 1, 1, 0, CALENDAR_GREGORIAN};

// Fills every slot with NO_ROW first, because a value-initialized row would have unit 0. The
// entries then overwrite their own slots; if a code were listed twice, the later entry would win.
constexpr std::array<grid_row, CODE_COUNT> build_grid() {
  std::array<grid_row, CODE_COUNT> rows{};
  for (auto& row : rows) row = NO_ROW;
  for (const auto& entry : GRID_ENTRIES) rows[entry.code] = entry.row;
  return rows;
}

constexpr std::array<grid_row, CODE_COUNT> GRID = build_grid();

static_assert(GRID[CODE_WEEK].fixed_shift == -5 && GRID[CODE_WEEKV].fixed_shift == -4);
static_assert(GRID[CODE_YEARV].unit == 52 && GRID[CODE_R544YR].selector == CALENDAR_544);
// A gap in the catalogue must keep position none, the mark by which callers tell that a code has
// no grid.
static_assert(GRID[26].position == grid_position::none);

}  // namespace

// Both bounds are tested, so a negative code also gets NO_ROW. The reference is to static storage
// and stays valid after the call.
const grid_row& grid_row_of(int32_t code) {
  return code >= 0 && code < CODE_COUNT ? GRID[code] : NO_ROW;
}

}  // namespace ivl

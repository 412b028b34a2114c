// The WEEKDAY calendar and WEEKDAY advancing.
//
// A WEEKDAY interval of multiplier m groups the workdays in runs of m by
// their workday index A (the groups begin where (A + h) is divisible by m).
// The start is first moved back to the nearest workday on or before it, then
// to the first workday of its group; the result is the workday whose index
// lies n m further on. Walking day by day would give the same workday; the
// index arithmetic gets there at once.
#include "module/arith/workdays.h"

#include "module/arith/advance.h"
#include "module/arith/calendar.h"
#include "module/frame/missing_value.h"

namespace ivl {

bool make_workday_calendar(const parsed_interval& record, workday_calendar* out) {
  int32_t count = 0;
  out->before[0] = 0;
  for (int32_t r = 0; r < 7; ++r) {
    // Day r of the block has weekday index (6 + r) mod 7.
    if (record.weekend[(6 + r) % 7] == 0) out->position[count++] = static_cast<int8_t>(r);
    out->before[r + 1] = static_cast<int8_t>(count);
  }
  out->workdays = count;
  return count >= 1 && count == record.workdays;
}

int64_t workday_with_index(const workday_calendar& calendar, int64_t index) {
  // Workday i + 1 of block q has the index q w + i + 1.
  const int64_t q = floor_div(index - 1, calendar.workdays);
  const int64_t i = index - 1 - q * calendar.workdays;  // [0, w)
  return 7 * q + 1 + calendar.position[i];
}

double advance_workdays(const parsed_interval* record, int32_t day, int32_t n, int32_t multiplier,
                        int32_t shift) {
  const int64_t m = multiplier < 1 ? 1 : multiplier;
  if (overflow_guard_fails(n, m)) return missing_value();
  workday_calendar calendar;
  if (!make_workday_calendar(*record, &calendar)) return missing_value();

  // The nearest workday on or before day has the index of day itself.
  int64_t group_start = workday_index(calendar, day);
  int64_t steps = n;
  if (m > 1) {
    steps = int64_t{n} * m;  // |steps| <= OVERFLOW_GUARD by the guard
    const int64_t offset = shift == 0 ? 0 : m - shift;
    group_start -= floor_mod(group_start + offset, m);
  }
  return day_value(workday_with_index(calendar, group_start + steps));
}

}  // namespace ivl

// WEEKDAY advancing.
//
// A WEEKDAY interval of multiplier m groups the workdays in runs of m by
// their workday index A (the groups begin where (A + h) is divisible by m).
// The start is first moved back to the nearest workday on or before it, then
// to the first workday of its group; the result is the workday whose index
// lies n m further on. Walking day by day would give the same workday; the
// index arithmetic gets there at once.
#include "module/arith/advance.h"
#include "module/arith/calendar.h"
#include "module/arith/period_index.h"
#include "module/frame/missing_value.h"

namespace ivl {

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
  return static_cast<double>(workday_with_index(calendar, group_start + steps));
}

}  // namespace ivl

// The per-request memo of located days.
#include "module/arith/day_memo.h"

namespace ivl {

// Called by memo_split_date once its scan has missed. It does not search again, so calling it for
// a day already held would store a second entry, and memo must not be null.
int32_t split_date_and_keep(day_memo* memo, int32_t day, int32_t* month, int32_t* day_of_month,
                            int32_t* year) {
  const int32_t status = gregorian_split_date(day, month, day_of_month, year);
  // A failed split leaves the ring untouched, so a later request for the day asks the host again.
  if (status != 0) return status;
  memo->gregorian[memo->gregorian_next] = {day, *month, *day_of_month, *year};
  // With CAPACITY 4 the slots run 0, 1, 2, 3, 0: a fifth distinct day overwrites the oldest entry
  // while the count stays at 4.
  memo->gregorian_next = next_slot(memo->gregorian_next, day_memo::CAPACITY);
  if (memo->gregorian_count < day_memo::CAPACITY) ++memo->gregorian_count;
  return 0;
}

int32_t memo_iso_week_of_day(day_memo* memo, int32_t day, iso_week_day* out) {
  if (memo == nullptr) return iso_week_of_day(day, out);
  for (int32_t i = 0; i < memo->iso_count; ++i) {
    if (memo->iso[i].day == day) {
      *out = memo->iso[i].date;
      return 0;
    }
  }
  const int32_t status = iso_week_of_day(day, out);
  if (status != 0) return status;
  memo->iso[memo->iso_next] = {day, *out};
  memo->iso_next = next_slot(memo->iso_next, day_memo::CAPACITY);
  if (memo->iso_count < day_memo::CAPACITY) ++memo->iso_count;
  return 0;
}

double memo_iso_week_to_date(day_memo* memo, int32_t year, int32_t week, int32_t weekday) {
  if (memo == nullptr) return iso_week_to_date(year, week, weekday);
  double monday = 0;
  bool kept = false;
  for (int32_t i = 0; i < memo->week_one_count && !kept; ++i) {
    if (memo->week_one[i].year == year) {
      monday = memo->week_one[i].monday;
      kept = true;
    }
  }
  if (!kept) {
    monday = iso_week_one_monday(year);
    // False only for a NaN, which is not stored but still carries through the sum below to the
    // caller.
    if (monday == monday) {
      memo->week_one[memo->week_one_next] = {year, monday};
      memo->week_one_next = next_slot(memo->week_one_next, day_memo::CAPACITY);
      if (memo->week_one_count < day_memo::CAPACITY) ++memo->week_one_count;
    }
  }
  // As iso_week_to_date adds them.
  return monday + 7.0 * (static_cast<double>(week) - 1.0) + (static_cast<double>(weekday) - 1.0);
}

int32_t retail_split_through_memo(day_memo* memo, int32_t day, int32_t selector, int32_t* month,
                                  int32_t* day_of_month, int32_t* year) {
  if (memo == nullptr) return retail_split_date(day, selector, month, day_of_month, year);
  // Tested before the ISO lookup, so a selector without a week table takes up no memo slot.
  if (retail_week_table(selector) == nullptr) return CALENDAR_BAD_SELECTOR;
  iso_week_day iso;
  // The ISO date does not depend on the selector, so one entry serves every retail calendar for
  // that day.
  const int32_t status = memo_iso_week_of_day(memo, day, &iso);
  if (status != 0) return status;
  return retail_split_iso(iso, selector, month, day_of_month, year);
}

}  // namespace ivl

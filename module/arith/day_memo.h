// Where the days of one request lie in their calendars, the first weeks of
// its ISO years and the first days of its periods, kept for the rest of that
// request.
//
// An aligned advance places the same few days again and again (start for its
// own interval, for the target and for the one after it; the first day of
// the target for two base positions), and each placing asks the host to
// split the day. A day_memo lives on the stack of one call of an entry
// function or of zintal2 and remembers the answers of the host's split (and
// the ISO week dates built on it) for the days already placed in that call,
// so each day is split once. Only successful answers are kept; nothing
// outlives the call. A null memo places every day afresh.
#pragma once

#include <cstdint>

#include "module/arith/calendar.h"
#include "module/arith/iso_week.h"
#include "module/arith/retail_calendar.h"

namespace ivl {

struct day_memo {
  static constexpr int32_t CAPACITY = 4;  // the most distinct days one request places
  struct gregorian_entry {
    int32_t day;
    int32_t month;
    int32_t day_of_month;
    int32_t year;
  };
  struct iso_entry {
    int32_t day;
    iso_week_day date;
  };
  // The 8-byte members 8-byte aligned (i386 aligns them to 4 only), so
  // that none straddles a cache line.
  struct week_one_entry {
    int32_t year;
    alignas(8) double monday;  // iso_week_one_monday(year)
  };
  // An aligned advance asks for the first days of up to five periods (the
  // continuous count for six), some of them more than once.
  static constexpr int32_t FIRST_DAY_CAPACITY = 6;
  struct alignas(8) first_day_entry {
    int64_t key;  // first_day_key of the period
    double day;   // period_first_day's answer
  };
  gregorian_entry gregorian[CAPACITY];
  iso_entry iso[CAPACITY];
  week_one_entry week_one[CAPACITY];
  first_day_entry first_day[FIRST_DAY_CAPACITY];
  int32_t gregorian_count = 0;  // [0, CAPACITY]
  int32_t gregorian_next = 0;   // the entry the next new day replaces
  int32_t iso_count = 0;
  int32_t iso_next = 0;
  int32_t week_one_count = 0;
  int32_t week_one_next = 0;
  int32_t first_day_count = 0;
  int32_t first_day_next = 0;
};

// The entry of a ring of capacity entries after slot (a comparison, not a
// division).
inline int32_t next_slot(int32_t slot, int32_t capacity) {
  return slot + 1 == capacity ? 0 : slot + 1;
}

// A period (calendar: the period kind and calendar selector as one number
// in [0, 4096), index: the period index, far inside 2^40) as one key.
inline int64_t first_day_key(int32_t calendar, int64_t index) { return index * 4096 + calendar; }

// The first day of a period already asked for in this request: true and
// *day when memo holds it (never for a null memo).
inline bool memo_find_first_day(const day_memo* memo, int32_t calendar, int64_t index,
                                double* day) {
  if (memo == nullptr) return false;
  const int64_t key = first_day_key(calendar, index);
  for (int32_t i = 0; i < memo->first_day_count; ++i) {
    const day_memo::first_day_entry& entry = memo->first_day[i];
    if (entry.key == key) {
      *day = entry.day;
      return true;
    }
  }
  return false;
}

// Remembers a first day the host answered (a NaN is not kept).
inline void memo_keep_first_day(day_memo* memo, int32_t calendar, int64_t index, double day) {
  if (memo == nullptr || day != day) return;
  memo->first_day[memo->first_day_next] = {first_day_key(calendar, index), day};
  memo->first_day_next = next_slot(memo->first_day_next, day_memo::FIRST_DAY_CAPACITY);
  if (memo->first_day_count < day_memo::FIRST_DAY_CAPACITY) ++memo->first_day_count;
}

// The routes of the two inline functions below that go through a memo, out
// of line: for a day the memo does not hold, ask the host and remember the
// answer; for a retail calendar, look the day up, else ask and remember.
int32_t split_date_and_keep(day_memo* memo, int32_t day, int32_t* month, int32_t* day_of_month,
                            int32_t* year);
int32_t retail_split_through_memo(day_memo* memo, int32_t day, int32_t selector, int32_t* month,
                                  int32_t* day_of_month, int32_t* year);

// day -> its Gregorian triple: host_split_date's answer, asked once per day
// of the memo. Without a memo (a discrete count) the host is asked directly,
// inline.
inline int32_t memo_split_date(day_memo* memo, int32_t day, int32_t* month, int32_t* day_of_month,
                               int32_t* year) {
  if (memo == nullptr) return gregorian_split_date(day, month, day_of_month, year);
  for (int32_t i = 0; i < memo->gregorian_count; ++i) {
    const day_memo::gregorian_entry& entry = memo->gregorian[i];
    if (entry.day == day) {
      *month = entry.month;
      *day_of_month = entry.day_of_month;
      *year = entry.year;
      return 0;
    }
  }
  return split_date_and_keep(memo, day, month, day_of_month, year);
}

// day -> its ISO week date, as iso_week_of_day answers it, once per day of
// the memo.
int32_t memo_iso_week_of_day(day_memo* memo, int32_t day, iso_week_day* out);

// ISO year, week, weekday -> what iso_week_to_date answers, with the Monday
// of week 1 (a host_make_date and a host_get_weekday) asked once per year of
// the memo; a failed answer (NaN) is not kept.
double memo_iso_week_to_date(day_memo* memo, int32_t year, int32_t week, int32_t weekday);

// day, selector -> the triple of retail_split_date, through the memo.
inline int32_t memo_calendar_split(day_memo* memo, int32_t day, int32_t selector, int32_t* month,
                                   int32_t* day_of_month, int32_t* year) {
  if (selector == CALENDAR_GREGORIAN) return memo_split_date(memo, day, month, day_of_month, year);
  return retail_split_through_memo(memo, day, selector, month, day_of_month, year);
}

}  // namespace ivl

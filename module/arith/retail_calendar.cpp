// The retail calendars 4-4-5, 4-5-4 and 5-4-4, built on ISO weeks.
//
// A retail year is an ISO year. Its twelve retail months are runs of whole
// ISO weeks, in each quarter 4, 4 and 5 weeks (4-4-5), 4, 5 and 4 (4-5-4) or
// 5, 4 and 4 (5-4-4); in an ISO year with 53 weeks retail month 12 takes the
// extra week. A retail month begins on a Monday; the day within the retail
// month runs from 1 to 42.
#include "module/arith/retail_calendar.h"

#include <array>

#include "module/arith/day_memo.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"

namespace ivl {

namespace {

using week_table = std::array<int32_t, 12>;

// T[i]: whole weeks of the retail year before retail month i + 1.
constexpr week_table WEEKS_BEFORE_445 = {0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47};
constexpr week_table WEEKS_BEFORE_454 = {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48};
constexpr week_table WEEKS_BEFORE_544 = {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48};

// ISO week (1..53) -> retail month: the smallest i in 1..11 with T[i] >= week,
// or 12.
using month_of_week_table = std::array<int8_t, 54>;

constexpr month_of_week_table build_month_of_week(const week_table& weeks_before) {
  month_of_week_table months{};
  for (int32_t week = 1; week <= 53; ++week) {
    int32_t month = 12;
    for (int32_t i = 1; i <= 11; ++i) {
      if (weeks_before[i] >= week) {
        month = i;
        break;
      }
    }
    months[week] = static_cast<int8_t>(month);
  }
  return months;
}

constexpr month_of_week_table MONTH_OF_WEEK_445 = build_month_of_week(WEEKS_BEFORE_445);
constexpr month_of_week_table MONTH_OF_WEEK_454 = build_month_of_week(WEEKS_BEFORE_454);
constexpr month_of_week_table MONTH_OF_WEEK_544 = build_month_of_week(WEEKS_BEFORE_544);

static_assert(MONTH_OF_WEEK_445[1] == 1 && MONTH_OF_WEEK_445[13] == 3 &&
              MONTH_OF_WEEK_445[14] == 4);
static_assert(MONTH_OF_WEEK_445[48] == 12 && MONTH_OF_WEEK_445[53] == 12);
static_assert(MONTH_OF_WEEK_544[5] == 1 && MONTH_OF_WEEK_544[6] == 2);

struct retail_calendar {
  const week_table* weeks_before;
  const month_of_week_table* month_of_week;
};

// selector -> its calendar; null for any other selector.
const retail_calendar* retail_calendar_of(int32_t selector) {
  static constexpr retail_calendar CALENDARS[3] = {
      {&WEEKS_BEFORE_445, &MONTH_OF_WEEK_445},
      {&WEEKS_BEFORE_454, &MONTH_OF_WEEK_454},
      {&WEEKS_BEFORE_544, &MONTH_OF_WEEK_544},
  };
  switch (selector) {
    case CALENDAR_445: return &CALENDARS[0];
    case CALENDAR_454: return &CALENDARS[1];
    case CALENDAR_544: return &CALENDARS[2];
    default: return nullptr;
  }
}

}  // namespace

const int32_t* retail_week_table(int32_t selector) {
  const retail_calendar* calendar = retail_calendar_of(selector);
  return calendar == nullptr ? nullptr : calendar->weeks_before->data();
}

int32_t retail_split_date(double day, int32_t selector, int32_t* month, int32_t* day_of_month,
                          int32_t* year) {
  if (selector == CALENDAR_GREGORIAN) return host_split_date(month, day_of_month, year, day);
  const retail_calendar* calendar = retail_calendar_of(selector);
  if (calendar == nullptr) return CALENDAR_BAD_SELECTOR;
  iso_week_day iso;
  const int32_t status = iso_week_of_day(day, &iso);
  if (status != 0) return status;
  return retail_split_iso(iso, selector, month, day_of_month, year);
}

int32_t retail_split_iso(const iso_week_day& iso, int32_t selector, int32_t* month,
                         int32_t* day_of_month, int32_t* year) {
  const retail_calendar* calendar = retail_calendar_of(selector);
  if (calendar == nullptr) return CALENDAR_BAD_SELECTOR;
  const int32_t retail_month = (*calendar->month_of_week)[iso.week];  // [1, 12]
  *month = retail_month;
  *day_of_month = 7 * (iso.week - 1 - (*calendar->weeks_before)[retail_month - 1]) + iso.weekday;
  *year = iso.year;
  return 0;
}

double retail_month_first_day(int32_t year, int32_t month, int32_t selector, day_memo* memo) {
  const retail_calendar* calendar = retail_calendar_of(selector);
  if (calendar == nullptr || month < 1 || month > 12) return missing_value();
  return memo_iso_week_to_date(memo, year, (*calendar->weeks_before)[month - 1] + 1, 1);
}

}  // namespace ivl

// ISO 8601 week dates: weeks begin on Monday, and week 1 of an ISO year is
// the week that holds its first Thursday (so 4 January always lies in it).
// An ISO year has 52 or 53 weeks; its first days may belong to the previous
// Gregorian year and its last days to the next.
//
// From a day: the host splits the day into its Gregorian triple and gives
// its weekday (1 = Sunday .. 7 = Saturday); the week follows from the day of
// the year t (0 on 1 January, by day_span) and the weekday.
#include "module/arith/iso_week.h"

#include <climits>

#include "module/arith/calendar.h"
#include "module/frame/host_services.h"

namespace ivl {

namespace {

// The remainders below are taken of t - w plus 5 plus whole weeks: enough
// of them (54) that the dividend stays nonnegative for every day of the
// year t in [-366, 365] and host weekday w in [1, 7].
constexpr int32_t WHOLE_WEEKS = 7 * 54;

// t (day of the year, 0 on 1 January; may lie before it or past its end),
// w (host weekday of that day, [1, 7], 1 = Sunday) -> the days from the
// Monday of the year's ISO week 1 to that day. 1 January falls on ISO
// weekday q = (w - t + 5) mod 7 + 1; week 1 holds 4 January, so its Monday
// is day 1 - q of the year when q <= 4 (Monday to Thursday) and day 8 - q
// otherwise, which is t + 3 - ((t - w + 5) mod 7) days before day t.
int32_t days_from_week_one(int32_t t, int32_t w) { return t + 3 - ((t - w + 5 + WHOLE_WEEKS) % 7); }

int32_t days_in_year(int32_t year) { return is_leap_year(year) ? 366 : 365; }

// Days of a common year before each month.
constexpr int32_t DAYS_BEFORE_MONTH[13] = {0,   0,   31,  59,  90,  120, 151,
                                           181, 212, 243, 273, 304, 334};

// The host's triple of a day -> its day of the year, 0 on 1 January: what
// day_span from (1, 1, year) answers. A triple of a real date in a positive
// year reads it from the table (the day-number formula's leap term for
// such a year is its leap day); anything else goes through the formula.
int32_t day_of_year(int32_t month, int32_t day_of_month, int32_t year) {
  if (month >= 1 && month <= 12 && year > 0 && day_of_month >= -400 && day_of_month <= 400) {
    return DAYS_BEFORE_MONTH[month] + day_of_month - 1 + (month > 2 && is_leap_year(year) ? 1 : 0);
  }
  return day_span(1, 1, year, month, day_of_month, year);
}

// t (day of the year, [0, 365]), w (host weekday, [1, 7]), Gregorian year
// -> the ISO week date.
void iso_week_from_year_day(int32_t t, int32_t w, int32_t year, iso_week_day* out) {
  int32_t x = days_from_week_one(t, w);
  if (x < 0) {
    // The last week of the previous ISO year: t counted in that year.
    --year;
    x = days_from_week_one(t + days_in_year(year), w);
  } else {
    const int32_t u = days_from_week_one(t - days_in_year(year), w);
    if (u >= 0) {
      // Week 1 of the next ISO year.
      ++year;
      x = u;
    }
  }
  out->year = year;
  out->week = x / 7 + 1;              // [1, 53]
  out->weekday = w == 1 ? 7 : w - 1;  // [1, 7], 1 = Monday
}

}  // namespace

int32_t iso_week_of_day(double day, iso_week_day* out) {
  int32_t month = 0;
  int32_t day_of_month = 0;
  int32_t year = 0;
  const int32_t status = host_split_date(&month, &day_of_month, &year, day);
  if (status != 0) return status;
  // The triple of 1 January is (1, 1, year): the day of the year follows from
  // the day-number formula without asking the host for it.
  const int32_t days_into_year = day_of_year(month, day_of_month, year);
  const double weekday = host_get_weekday(day);
  // Anything else would not come from a host that split the day: refuse it
  // rather than convert it.
  if (!(days_into_year >= 0 && days_into_year <= 365 && weekday >= 1 && weekday <= 7) ||
      year == INT32_MIN || year == INT32_MAX) {
    return CALENDAR_HOST_ANSWER_UNUSABLE;
  }
  iso_week_day date;
  iso_week_from_year_day(days_into_year, static_cast<int32_t>(weekday), year, &date);
  // Only a weekday that does not belong to the split day can push past week 53.
  if (date.week > 53) return CALENDAR_HOST_ANSWER_UNUSABLE;
  *out = date;
  return 0;
}

int32_t iso_week_date(double day, double* iso_year, double* iso_week, double* iso_weekday) {
  iso_week_day date;
  const int32_t status = iso_week_of_day(day, &date);
  if (status != 0) return status;
  *iso_year = date.year;
  *iso_week = date.week;
  *iso_weekday = date.weekday;
  return 0;
}

double iso_week_one_monday(int32_t year) {
  const double january_4 = host_make_date(1, 4, year);  // always in ISO week 1
  const double host_weekday = host_get_weekday(january_4);
  const double iso_weekday_of_4 = host_weekday == 1.0 ? 7.0 : host_weekday - 1.0;
  return january_4 + (1.0 - iso_weekday_of_4);
}

double iso_week_to_date(int32_t year, int32_t week, int32_t weekday) {
  // The Monday of week 1, then week - 1 weeks and weekday - 1 days on.
  return iso_week_one_monday(year) + 7.0 * (static_cast<double>(week) - 1.0) +
         (static_cast<double>(weekday) - 1.0);
}

}  // namespace ivl

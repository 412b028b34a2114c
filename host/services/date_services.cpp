// The host's date services: day numbers to and from proleptic Gregorian
// dates, weekdays and the time of day.
//
// Day 0 is 1 January 1960, a Friday; a datetime counts seconds from the
// midnight that starts day 0. The module accepts dates from -138061
// (1 January 1582) to 6589335 (26 December 20000); these services are exact
// far beyond that, for every day whose year fits int32.
//
// Values that are not numbers of days (NaN, infinities) and days whose year
// does not fit int32 have no date: host_split_date says so with a status,
// the services that answer a host number answer the ordinary missing value.
#include "host/services/date_services.h"

#include <cmath>

#include "host/services/host_status.h"
#include "host/services/session_impl.h"
#include "host/values/civil_days.h"
#include "module/frame/missing_value.h"

namespace refhost {

namespace {

constexpr int64_t kFirstSplittableDay = to_days(INT32_MIN, 1, 1);
constexpr int64_t kLastSplittableDay = to_days(INT32_MAX, 12, 31);
static_assert(from_days(kFirstSplittableDay).year == INT32_MIN);
static_assert(from_days(kLastSplittableDay).year == INT32_MAX);

// Host numbers taken as whole numbers by the services that accept any; 2^40
// keeps every sum in to_days far inside int64.
constexpr double kLargestComposable = 1099511627776.0;  // 2^40
// Beyond 2^62 a day number no longer converts to int64.
constexpr double kLargestWeekdayDay = 4611686018427387904.0;  // 2^62

// Splitting is the host service the module calls most (twice per count of a
// month-based interval), so the days of the quick window take the 32-bit
// route of civil_days.h; days outside, and NaN, take the general route.

// A day number inside the quick window -> true and its floor, by truncation and a
// step back for a negative fraction (cheaper than the general floor); false
// outside the window and for NaN.
inline bool in_quick_window(double day_number, int64_t* whole) {
  if (!(day_number > static_cast<double>(kFirstQuickDay - 1) &&
        day_number < static_cast<double>(kLastQuickDay + 1))) {
    return false;
  }
  // The window lies inside 32 bits: a 32-bit truncation, one instruction on
  // i386, where a 64-bit one is an x87 round trip through memory (the
  // slowest part of a split there).
  static_assert(kFirstQuickDay > INT32_MIN && kLastQuickDay < INT32_MAX);
  auto truncated = static_cast<int32_t>(day_number);
  if (static_cast<double>(truncated) > day_number) --truncated;
  *whole = truncated;
  return true;
}

}  // namespace

namespace ops {

int32_t host_split_date(int32_t* month, int32_t* day, int32_t* year, double day_number) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_split_date")) return *fault;
  if (month == nullptr || day == nullptr || year == nullptr) return HOST_BAD_ARGUMENT;
  int64_t quick_day;
  if (in_quick_window(day_number, &quick_day)) {
    const civil_date date = quick_from_days(quick_day);
    *month = date.month;
    *day = date.day;
    *year = static_cast<int32_t>(date.year);
    return 0;
  }
  const double whole = std::floor(day_number);
  // Written so that NaN fails too.
  if (!(whole >= static_cast<double>(kFirstSplittableDay) &&
        whole <= static_cast<double>(kLastSplittableDay))) {
    *month = 0;
    *day = 0;
    *year = 0;
    return HOST_DATE_NOT_CONVERTIBLE;
  }
  const civil_date date = from_days(static_cast<int64_t>(whole));
  *month = date.month;
  *day = date.day;
  *year = static_cast<int32_t>(date.year);
  return 0;
}

double host_make_date(int32_t month, int32_t day, int32_t year) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_make_date")) return ivl::missing_value();
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= kFirstQuickYear &&
      year <= kLastQuickYear) {
    return static_cast<double>(quick_to_days(year, month, day));
  }
  return static_cast<double>(to_days(year, month, day));
}

double host_compose_date(double month, double day, double year) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_compose_date")) return ivl::missing_value();
  const double mm = std::floor(month);
  const double dd = std::floor(day);
  const double yy = std::floor(year);
  // fabs(NaN) < x is false, so NaN fails here too.
  if (!(std::fabs(mm) < kLargestComposable && std::fabs(dd) < kLargestComposable &&
        std::fabs(yy) < kLargestComposable)) {
    return ivl::missing_value();
  }
  return static_cast<double>(
      to_days(static_cast<int64_t>(yy), static_cast<int64_t>(mm), static_cast<int64_t>(dd)));
}

double host_get_weekday(double day_number) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_get_weekday")) return ivl::missing_value();
  int64_t quick_day;
  if (in_quick_window(day_number, &quick_day)) return weekday_of(quick_day);
  const double whole = std::floor(day_number);
  if (!(std::fabs(whole) < kLargestWeekdayDay)) return ivl::missing_value();
  return weekday_of(static_cast<int64_t>(whole));
}

double host_get_time_of_day(double datetime) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_get_time_of_day")) return ivl::missing_value();
  if (!std::isfinite(datetime)) return ivl::missing_value();
  return datetime - SECONDS_PER_DAY * std::floor(datetime / SECONDS_PER_DAY);
}

}  // namespace ops
}  // namespace refhost

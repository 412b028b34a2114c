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
// month-based interval), so the days around the module's range take a
// 32-bit route: days counted from a 1 March far enough back that every day
// of this window is positive, split into centuries, years of the century and
// days of the year with the divisions done as multiplications and shifts. It
// answers what from_days answers for every day of the window (a test sweeps
// the whole window against it); days outside, and NaN, take the general
// route.
constexpr int64_t kFirstQuickDay = -4000000;  // about 9000 BC
constexpr int64_t kLastQuickDay = 8000000;    // about AD 23860

constexpr civil_date quick_from_days(int64_t days) {
  // Counted from 1 March of the year -32800 (82 eras before year 0), so that
  // every day of the window is a positive number below 2^30.
  constexpr uint32_t kEras = 82;
  constexpr uint32_t kShift = 719468 + 146097 * kEras;  // 1 March 0 is 719468 days before 1970
  constexpr uint32_t kYears = 400 * kEras;
  const uint32_t n = static_cast<uint32_t>(days - 3653) + kShift;  // from 1970; [1, 2^30)
  const uint32_t century_quarters = 4 * n + 3;
  const uint32_t century = century_quarters / 146097;
  const uint32_t day_of_century = century_quarters % 146097 / 4;  // [0, 36524]
  const uint64_t year_fraction = uint64_t{2939745} * (4 * day_of_century + 3);
  const auto year_of_century = static_cast<uint32_t>(year_fraction >> 32);  // [0, 99]
  const uint32_t day_of_year =
      static_cast<uint32_t>(year_fraction) / 2939745 / 4;  // [0, 365], 0 = 1 March
  const uint32_t month_day = 2141 * day_of_year + 197913;
  const uint32_t march_month = month_day >> 16;          // [3, 14], 3 = March
  const uint32_t day = (month_day & 0xFFFF) / 2141 + 1;  // [1, 31]
  const bool next_year = day_of_year >= 306;             // January or February
  const int64_t year = int64_t{100 * century + year_of_century} - kYears + (next_year ? 1 : 0);
  return civil_date{year, static_cast<int32_t>(next_year ? march_month - 12 : march_month),
                    static_cast<int32_t>(day)};
}

static_assert(quick_from_days(0).year == 1960 && quick_from_days(0).month == 1 &&
              quick_from_days(0).day == 1);
static_assert(quick_from_days(kFirstQuickDay).year == from_days(kFirstQuickDay).year &&
              quick_from_days(kFirstQuickDay).day == from_days(kFirstQuickDay).day);
static_assert(quick_from_days(kLastQuickDay).year == from_days(kLastQuickDay).year &&
              quick_from_days(kLastQuickDay).day == from_days(kLastQuickDay).day);

// (year, month 1..12, day 1..31) -> day number, the way back on the same
// 32-bit route, for the years of the window; days past the end of the month
// carry into the next one as they do in to_days.
constexpr int64_t kFirstQuickYear = -9000;
constexpr int64_t kLastQuickYear = 23000;

constexpr int64_t quick_to_days(int32_t year, int32_t month, int32_t day) {
  constexpr uint32_t kEras = 82;
  constexpr uint32_t kShift = 719468 + 146097 * kEras;
  constexpr uint32_t kYears = 400 * kEras;
  const bool early = month <= 2;  // January and February end the March-based year
  const uint32_t march_year =
      static_cast<uint32_t>(year + static_cast<int32_t>(kYears)) - (early ? 1 : 0);
  const uint32_t march_month = static_cast<uint32_t>(early ? month + 12 : month);  // [3, 14]
  const uint32_t century = march_year / 100;
  const uint32_t days_before_year = 1461 * march_year / 4 - century + century / 4;
  const uint32_t days_before_month = (979 * march_month - 2919) / 32;
  const uint32_t n = days_before_year + days_before_month + static_cast<uint32_t>(day - 1);
  return static_cast<int64_t>(n) - kShift + 3653;  // from 1970, then from 1960
}

static_assert(quick_to_days(1960, 1, 1) == 0);
static_assert(quick_to_days(1582, 1, 1) == to_days(1582, 1, 1));
static_assert(quick_to_days(20000, 12, 26) == to_days(20000, 12, 26));
static_assert(quick_to_days(2015, 2, 31) == to_days(2015, 3, 3));

// A day number inside the window -> true and its floor, by truncation and a
// step back for a negative fraction (cheaper than the general floor); false
// outside the window and for NaN.
inline bool in_quick_window(double day_number, int64_t* whole) {
  if (!(day_number > static_cast<double>(kFirstQuickDay - 1) &&
        day_number < static_cast<double>(kLastQuickDay + 1))) {
    return false;
  }
  auto truncated = static_cast<int64_t>(day_number);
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

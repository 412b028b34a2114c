// Conversions between host numbers and the forms front ends use: other
// kinds, 1970-based ticks, Julian day numbers, ISO texts with a given number
// of fraction digits and calendar fields (host/ivl_host.h).
//
// One rule runs through all of them: a value never leaves the second it
// lies in. The whole second is exact; the fraction is the nearest one the
// target holds, but never rounded up into the next second.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/ivl_host.h"
#include "host/values/civil_days.h"
#include "host/values/value_forms.h"

namespace {

// Shifts a 1970-based second to the host's 1960 epoch when added, and back when subtracted: 3653
// days * 86400 = 315619200. Times of day have no epoch, so the code below skips the shift for
// them.
constexpr int64_t SECONDS_1960_TO_1970 = int64_t{IVL_DAYS_1960_TO_1970} * IVL_SECONDS_PER_DAY;
// The Julian day of 1960-01-01T00:00 in milliseconds (2436934.5 days).
constexpr int64_t JULIAN_MS_1960 = 210551140800000;
constexpr int64_t MS_PER_DAY = 86400000;
// Ties the integer literal to the header's constant: 2436934.5 * 86400000 = 210551140800000, small
// enough for a double to hold exactly, so the comparison is not blurred by rounding.
static_assert(JULIAN_MS_1960 == static_cast<int64_t>(IVL_JULIAN_DAY_1960 * 86400000.0));

// Days fall into the default together with seconds and also get 1, so a caller must handle
// IVL_UNIT_DAY itself before using the answer as a scale.
int64_t ticks_per_second(ivl_unit unit) {
  switch (unit) {
    case IVL_UNIT_MILLISECOND: return 1000;
    case IVL_UNIT_MICROSECOND: return 1000000;
    case IVL_UNIT_NANOSECOND: return 1000000000;
    default: return 1;
  }
}

// A range test on the enumerators: it relies on the day being the lowest unit and the nanosecond
// the highest. A unit added outside that span would be refused by every tick conversion here.
bool known_unit(ivl_unit unit) { return unit >= IVL_UNIT_DAY && unit <= IVL_UNIT_NANOSECOND; }

// Up to 2^53 in magnitude each whole number has its own double; 2^53 + 1 would already collapse
// onto 2^53.
bool exact(int64_t whole) {
  return whole <= (int64_t{1} << 53) && whole >= -(int64_t{1} << 53);
}

// whole + fraction / scale (0 <= fraction < scale) as a host number in the
// second [whole, whole + 1).
double in_second(int64_t whole, int64_t fraction, int64_t scale) {
  const double w = static_cast<double>(whole);
  if (fraction == 0) return w;
  // Rounded once where the ticks fit a double exactly (milliseconds and
  // microseconds for centuries around 1960), else the two parts added.
  int64_t ticks = 0;
  // Both the product and the sum must fit int64 and the total must pass exact(), so that the
  // division is the only rounding. For whole -1, fraction 500, scale 1000 the ticks are -500 and
  // the result -0.5.
  const bool one_rounding = !__builtin_mul_overflow(whole, scale, &ticks) &&
                            !__builtin_add_overflow(ticks, fraction, &ticks) && exact(ticks);
  const double v = one_rounding
                       ? static_cast<double>(ticks) / static_cast<double>(scale)
                       : w + static_cast<double>(fraction) / static_cast<double>(scale);
  // Rounding can land on the next second: at whole 2^33 doubles lie about 0.0000019 apart, so a
  // fraction of 999999999 / 1000000000 rounds up to 1. The largest double below w + 1 is returned
  // instead.
  return v >= w + 1 ? std::nextafter(w + 1, w) : v;
}

}  // namespace

extern "C" {

// Returns a status and writes *out only on IVL_CONVERTED. NaN, equal kinds and plain numbers pass
// through unchanged, whatever the other kind is.
IVL_HOST_API int ivl_convert_kind(double value, ivl_kind from, ivl_kind to, double* out) {
  if (out == nullptr) return IVL_CONVERT_OUT_OF_RANGE;
  if (std::isnan(value) || from == to || from == IVL_KIND_NUMBER || to == IVL_KIND_NUMBER ||
      from == IVL_KIND_MISSING || to == IVL_KIND_MISSING) {
    *out = value;
    return IVL_CONVERTED;
  }
  if (from == IVL_KIND_DATE && to == IVL_KIND_DATETIME) {
    *out = value * IVL_SECONDS_PER_DAY;
    return IVL_CONVERTED;
  }
  if ((from == IVL_KIND_DATETIME && to == IVL_KIND_TIME) ||
      (from == IVL_KIND_TIME && to == IVL_KIND_DATETIME)) {
    *out = value;
    return IVL_CONVERTED;
  }
  if (from == IVL_KIND_DATETIME && to == IVL_KIND_DATE) {
    const double day = std::floor(value / IVL_SECONDS_PER_DAY);
    // Only midnight has a date: 86400 gives day 1, while 86401 also floors to day 1 but multiplies
    // back to 86400 and is refused. An infinity equals itself here and passes through.
    if (day * IVL_SECONDS_PER_DAY != value) return IVL_CONVERT_NOT_WHOLE;
    *out = day;
    return IVL_CONVERTED;
  }
  // What reaches this point includes a date asked for as a time and the reverse, which have no
  // conversion.
  return IVL_CONVERT_OUT_OF_RANGE;
}

}  // extern "C"

namespace {

// 1970-based ticks -> a host number of kind (one of DATE, DATETIME, TIME);
// SCALE ticks per second, 0 for days. A constant SCALE makes each division
// one by a constant, for the column form.
template <int64_t SCALE>
inline int from_ticks(int64_t ticks, int64_t scale, ivl_kind kind, double* value) {
  // SCALE 0 has two uses: the single-value form passes its real scale at run time, and the day
  // column passes scale 0 as well, which selects the branch below.
  if constexpr (SCALE != 0) scale = SCALE;
  if (scale == 0) {
    int64_t days = 0, seconds = 0;
    if (__builtin_add_overflow(ticks, kind == IVL_KIND_TIME ? 0 : IVL_DAYS_1960_TO_1970, &days) ||
        __builtin_mul_overflow(days, int64_t{IVL_SECONDS_PER_DAY}, &seconds))
      return IVL_CONVERT_OUT_OF_RANGE;
    // The seconds are checked even when a date is wanted, so an accepted date can also be turned
    // into a datetime without losing a second.
    if (!exact(seconds)) return IVL_CONVERT_OUT_OF_RANGE;
    *value = kind == IVL_KIND_DATE ? static_cast<double>(days) : static_cast<double>(seconds);
    return IVL_CONVERTED;
  }
  // Floor division keeps the fraction non-negative before the epoch too: -1 millisecond is whole
  // -1 and fraction 999, the last millisecond of 1969. Truncating division would give 0 and -1,
  // which in_second does not accept.
  const int64_t whole = refhost::floor_div(ticks, scale);
  const int64_t fraction = refhost::floor_mod(ticks, scale);
  int64_t seconds = whole;
  if (kind != IVL_KIND_TIME && __builtin_add_overflow(whole, SECONDS_1960_TO_1970, &seconds))
    return IVL_CONVERT_OUT_OF_RANGE;
  if (!exact(seconds)) return IVL_CONVERT_OUT_OF_RANGE;
  if (kind == IVL_KIND_DATE) {
    // Finer ticks make a date only at midnight. 86400000 ms gives 315705600 seconds since 1960,
    // which is day 3654; one millisecond more is refused. The division below is then exact, also
    // for negative days.
    if (fraction != 0 || refhost::floor_mod(seconds, IVL_SECONDS_PER_DAY) != 0)
      return IVL_CONVERT_NOT_WHOLE;
    *value = static_cast<double>(seconds / IVL_SECONDS_PER_DAY);
    return IVL_CONVERTED;
  }
  *value = in_second(seconds, fraction, scale);
  return IVL_CONVERTED;
}

// Returns the index of the first row that is not a whole date, or rows when all were handled. Rows
// before that index are already written, the failing one is not. The stride counts elements and
// may be negative; values is filled densely.
template <int64_t SCALE>
size_t from_ticks_rows(const int64_t* ticks, ptrdiff_t stride, size_t rows, int64_t missing,
                       int64_t scale, ivl_kind kind, double* values) {
  const double dot = ivl_missing('.');
  for (size_t i = 0; i < rows; ++i) {
    const int64_t t = ticks[static_cast<ptrdiff_t>(i) * stride];
    if (t == missing) {
      values[i] = dot;
      continue;
    }
    const int answer = from_ticks<SCALE>(t, scale, kind, &values[i]);
    if (answer == IVL_CONVERT_NOT_WHOLE) return i;
    // An out-of-range row does not stop the column: it becomes an infinity with the sign of its
    // ticks.
    if (answer == IVL_CONVERT_OUT_OF_RANGE) values[i] = t < 0 ? -HUGE_VAL : HUGE_VAL;
  }
  return rows;
}

}  // namespace

extern "C" {

IVL_HOST_API int ivl_from_ticks(int64_t ticks, ivl_unit unit, ivl_kind kind, double* value) {
  if (value == nullptr || !known_unit(unit) ||
      (kind != IVL_KIND_DATE && kind != IVL_KIND_DATETIME && kind != IVL_KIND_TIME))
    return IVL_CONVERT_OUT_OF_RANGE;
  return from_ticks<0>(ticks, unit == IVL_UNIT_DAY ? 0 : ticks_per_second(unit), kind, value);
}

IVL_HOST_API size_t ivl_from_ticks_column(const int64_t* ticks, ptrdiff_t stride, size_t rows,
                                          int64_t missing, ivl_unit unit, ivl_kind kind,
                                          double* values) {
  // A refused argument returns 0, the same answer as a first row that is not a whole date, so a
  // caller that must tell them apart has to check its arguments itself.
  if (ticks == nullptr || values == nullptr || !known_unit(unit) ||
      (kind != IVL_KIND_DATE && kind != IVL_KIND_DATETIME && kind != IVL_KIND_TIME))
    return 0;
  // The unit is chosen once, outside the loop, so each row runs with its scale as a compile-time
  // constant.
  switch (unit) {
    case IVL_UNIT_DAY: return from_ticks_rows<0>(ticks, stride, rows, missing, 0, kind, values);
    case IVL_UNIT_SECOND: return from_ticks_rows<1>(ticks, stride, rows, missing, 1, kind, values);
    case IVL_UNIT_MILLISECOND:
      return from_ticks_rows<1000>(ticks, stride, rows, missing, 1000, kind, values);
    case IVL_UNIT_MICROSECOND:
      return from_ticks_rows<1000000>(ticks, stride, rows, missing, 1000000, kind, values);
    default:
      return from_ticks_rows<1000000000>(ticks, stride, rows, missing, 1000000000, kind, values);
  }
}

// Splits the value into a floored second and a fraction, moves the second to 1970, then scales
// both as integers. *ticks is written only on success, and a missing value has its own answer.
IVL_HOST_API int ivl_to_ticks(double value, ivl_kind kind, ivl_unit unit, int64_t* ticks) {
  if (ticks == nullptr || !known_unit(unit) ||
      (kind != IVL_KIND_DATE && kind != IVL_KIND_DATETIME && kind != IVL_KIND_TIME))
    return IVL_CONVERT_OUT_OF_RANGE;
  if (std::isnan(value)) return IVL_CONVERT_MISSING;
  if (!std::isfinite(value)) return IVL_CONVERT_OUT_OF_RANGE;
  // Seconds (whole and fraction) from the epoch of the kind.
  double whole = 0, fraction = 0;
  if (kind == IVL_KIND_DATE) {
    const double day = std::floor(value);
    // Keeps the later steps in int64: 1e14 days is 8.64e18 seconds, below the 9.2e18 limit tested
    // further down.
    if (std::fabs(day) > 1e14) return IVL_CONVERT_OUT_OF_RANGE;
    if (unit == IVL_UNIT_DAY) {
      *ticks = static_cast<int64_t>(day) - IVL_DAYS_1960_TO_1970;
      return IVL_CONVERTED;
    }
    whole = day * IVL_SECONDS_PER_DAY;
  } else {
    whole = std::floor(value);
    fraction = value - whole;  // exact
  }
  // The cast to int64 is defined only below 2^63, about 9.223e18, so the limit must be tested
  // first.
  if (std::fabs(whole) >= 9.2e18) return IVL_CONVERT_OUT_OF_RANGE;
  int64_t seconds = static_cast<int64_t>(whole);
  if (kind != IVL_KIND_TIME && __builtin_sub_overflow(seconds, SECONDS_1960_TO_1970, &seconds))
    return IVL_CONVERT_OUT_OF_RANGE;
  // The time of day is dropped by flooring, not refused as ivl_convert_kind does: one second
  // before 1970 is day -1.
  if (unit == IVL_UNIT_DAY) {
    *ticks = refhost::floor_div(seconds, IVL_SECONDS_PER_DAY);
    return IVL_CONVERTED;
  }
  const int64_t scale = ticks_per_second(unit);
  int64_t part = std::llround(fraction * static_cast<double>(scale));
  // With milliseconds, a fraction of 0.9996 rounds to 1000 and is held at 999.
  if (part >= scale) part = scale - 1;  // never into the next second
  int64_t out = 0;
  // Nanoseconds reach their limit soonest, about 292 years either side of 1970.
  if (__builtin_mul_overflow(seconds, scale, &out) || __builtin_add_overflow(out, part, &out))
    return IVL_CONVERT_OUT_OF_RANGE;
  *ticks = out;
  return IVL_CONVERTED;
}

IVL_HOST_API int ivl_from_julian_day(double julian_day, ivl_kind kind, double* value) {
  if (value == nullptr) return IVL_CONVERT_OUT_OF_RANGE;
  if (std::isnan(julian_day)) return IVL_CONVERT_MISSING;
  // The range the SQLite date functions read, 4714 BC to 9999 AD.
  if (!(julian_day >= 0 && julian_day <= 5373484.5)) return IVL_CONVERT_OUT_OF_RANGE;
  // Taken to the millisecond as those functions take it.
  const int64_t ms = static_cast<int64_t>(julian_day * 86400000.0 + 0.5);
  // Julian day 2440587.5 is 210866760000000 ms; taking off both offsets leaves 0, the start of
  // 1970. ivl_from_ticks then adds the ten years back.
  const int64_t since_1970 = ms - JULIAN_MS_1960 - int64_t{IVL_DAYS_1960_TO_1970} * MS_PER_DAY;
  // A Julian day names a moment, so a request for a time yields a full datetime value. A date is
  // accepted only at midnight, where the Julian day ends in .5.
  return ivl_from_ticks(since_1970, IVL_UNIT_MILLISECOND,
                        kind == IVL_KIND_TIME ? IVL_KIND_DATETIME : kind, value);
}

IVL_HOST_API int ivl_to_julian_day(double value, ivl_kind kind, double* julian_day) {
  if (julian_day == nullptr) return IVL_CONVERT_OUT_OF_RANGE;
  int64_t ms = 0;
  const int answer =
      ivl_to_ticks(value, kind == IVL_KIND_TIME ? IVL_KIND_DATETIME : kind, IVL_UNIT_MILLISECOND,
                   &ms);
  if (answer != IVL_CONVERTED) return answer;
  const int64_t julian_ms = ms + int64_t{IVL_DAYS_1960_TO_1970} * MS_PER_DAY + JULIAN_MS_1960;
  // The upper limit is 5373484.5 days in integer milliseconds, the same one ivl_from_julian_day
  // accepts.
  if (julian_ms < 0 || julian_ms > int64_t{5373484} * MS_PER_DAY + MS_PER_DAY / 2)
    return IVL_CONVERT_OUT_OF_RANGE;
  *julian_day = static_cast<double>(julian_ms) / 86400000.0;
  return IVL_CONVERTED;
}

IVL_HOST_API int ivl_has_written_form(double value, ivl_kind kind) {
  return refhost::has_written_form(value, kind) ? 1 : 0;
}

// Missing values are skipped, not reported. The answer count means nothing was found, and a null
// array gives it too.
IVL_HOST_API size_t ivl_first_unwritten(const double* values, ptrdiff_t stride, size_t count,
                                        ivl_kind kind) {
  if (values == nullptr) return count;
  for (size_t i = 0; i < count; ++i) {
    const double v = values[static_cast<ptrdiff_t>(i) * stride];
    if (!std::isnan(v) && !refhost::has_written_form(v, kind)) return i;
  }
  return count;
}

IVL_HOST_API size_t ivl_format_value_digits(double value, ivl_kind kind, int fraction_digits,
                                            char* buf, size_t size) {
  if (kind == IVL_KIND_DATE && buf != nullptr && size > refhost::FORMAT_BUFFER) {
    // A date has no fraction: written straight into a buffer with room.
    const size_t n = refhost::format_value(value, kind, buf);
    buf[n] = '\0';
    return n;
  }
  // Whatever cannot take a fixed number of digits is left to ivl_format_value, including missing
  // values, infinities and dates whose buffer is too small for the shortcut above.
  if (fraction_digits < 0 || fraction_digits > 9 ||
      (kind != IVL_KIND_DATETIME && kind != IVL_KIND_TIME) || std::isnan(value) ||
      !refhost::has_written_form(value, kind) || !std::isfinite(value) ||
      (kind == IVL_KIND_TIME && !(std::fabs(value) < 1e12)))
    return ivl_format_value(value, kind, buf, size);
  // Negative times are written from their magnitude, so -1.5 becomes "-00:00:01.5"; flooring it
  // directly would give second -2.
  const bool negative = kind == IVL_KIND_TIME && value < 0;
  const double magnitude = negative ? -value : value;
  const double whole = std::floor(magnitude);
  const double fraction = magnitude - whole;
  int64_t scale = 1;
  for (int i = 0; i < fraction_digits; ++i) scale *= 10;
  int64_t digits = std::llround(fraction * static_cast<double>(scale));
  if (digits >= scale) digits = scale - 1;  // the value stays in its second
  // The digits must say what the value is, to within what it holds.
  const double step = std::nextafter(magnitude, INFINITY) - magnitude;
  // When the requested digits would misstate the value, the general form is used. 0.25 with one
  // digit rounds to 0.3, off by 0.05, and falls back; with two digits it is exact and goes on.
  if (std::fabs(fraction - static_cast<double>(digits) / static_cast<double>(scale)) >
      2 * step + 1e-12)
    return ivl_format_value(value, kind, buf, size);
  char text[refhost::FORMAT_BUFFER + 16];
  size_t n = refhost::format_value(negative ? -whole : whole, kind, text);
  if (negative && whole == 0 && digits != 0) {  // "-00:00:00.5", not "00:00:00.5"
    std::memmove(text + 1, text, n);
    text[0] = '-';
    ++n;
  }
  if (fraction_digits > 0) {
    text[n++] = '.';
    // Filled from the right so that leading zeros appear: digits 25 in three places gives "025".
    for (int i = fraction_digits; i-- > 0;) {
      text[n + static_cast<size_t>(i)] = static_cast<char>('0' + digits % 10);
      digits /= 10;
    }
    n += static_cast<size_t>(fraction_digits);
  }
  // A short buffer gets a cut but terminated text. The full length is returned regardless, so a
  // result of size or more tells the caller it was cut.
  if (buf != nullptr && size > 0) {
    const size_t k = n < size - 1 ? n : size - 1;
    std::memcpy(buf, text, k);
    buf[k] = '\0';
  }
  return n;
}

// Returns 0 on success and 1 on refusal, leaving *out untouched then. The 1e12 limit on times
// keeps the hour below about 278 million, within int32.
IVL_HOST_API int ivl_split_value(double value, ivl_kind kind, ivl_civil* out) {
  if (out == nullptr || std::isnan(value) || !std::isfinite(value) ||
      (kind != IVL_KIND_DATE && kind != IVL_KIND_DATETIME && kind != IVL_KIND_TIME) ||
      !refhost::has_written_form(value, kind) ||
      (kind == IVL_KIND_TIME && !(std::fabs(value) < 1e12)))
    return 1;
  *out = ivl_civil{};
  if (kind == IVL_KIND_TIME) {
    const double whole = std::floor(value);
    const int64_t seconds = static_cast<int64_t>(whole);
    // Only the hour carries the sign: -1.5 floors to -2 and gives hour -1, minute 59, second 58,
    // fraction 0.5, which add up to -1.5 again.
    out->hour = static_cast<int32_t>(refhost::floor_div(seconds, 3600));
    out->minute = static_cast<int32_t>(refhost::floor_mod(seconds, 3600) / 60);
    out->second = static_cast<int32_t>(refhost::floor_mod(seconds, 60));
    out->fraction = value - whole;
    return 0;
  }
  // Flooring puts moments before 1960 on the right day: -1 second is day -1 with 86399 seconds
  // elapsed, so 23:59:59 on 1959-12-31.
  const double day =
      kind == IVL_KIND_DATE ? std::floor(value) : std::floor(value / IVL_SECONDS_PER_DAY);
  const int64_t days = static_cast<int64_t>(day);
  const refhost::civil_date date = refhost::from_days(days);
  out->year = static_cast<int32_t>(date.year);
  out->month = date.month;
  out->day = date.day;
  out->weekday = refhost::weekday_of(days) - 1;
  // Counted from zero: January 1 is 0 and February 1 is 31.
  out->day_of_year = static_cast<int32_t>(days - refhost::to_days(date.year, 1, 1));
  if (kind == IVL_KIND_DATETIME) {
    const double in_day = value - day * IVL_SECONDS_PER_DAY;
    const double whole = std::floor(in_day);
    const int64_t seconds = static_cast<int64_t>(whole);
    out->hour = static_cast<int32_t>(seconds / 3600);
    out->minute = static_cast<int32_t>(seconds / 60 % 60);
    out->second = static_cast<int32_t>(seconds % 60);
    out->fraction = in_day - whole;
  }
  return 0;
}

}  // extern "C"

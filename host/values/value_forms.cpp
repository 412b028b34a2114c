// Reading and writing values: numbers, missing tokens, dates, datetimes and
// times. Day 0 is 1960-01-01; the calendar is the proleptic Gregorian one.
#include "host/values/value_forms.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/values/civil_days.h"
#include "host/values/text_compare.h"
#include "module/frame/argument_block.h"

namespace refhost {

namespace {

constexpr int64_t FIRST_YEAR = 1582;
constexpr int64_t LAST_YEAR = 20000;
// The written years and their days take the quick route of civil_days.h.
static_assert(FIRST_YEAR >= kFirstQuickYear && LAST_YEAR <= kLastQuickYear);
static_assert(to_days(FIRST_YEAR, 1, 1) >= kFirstQuickDay &&
              to_days(LAST_YEAR, 12, 31) <= kLastQuickDay);
// Hours of a written time: two to nine digits.
constexpr size_t MAX_HOUR_DIGITS = 9;
// Times of this many seconds or more (in size) are written as plain numbers;
// below it the hours have at most nine digits.
constexpr double TIME_LIMIT = 1e12;

constexpr const char* DATETIME_FORM = "a datetime is YYYY-MM-DDTHH:MM[:SS[.fff]]";
constexpr const char* TIME_FORM = "a time is HH:MM[:SS[.fff]], hours of two or more digits";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t days_in_month(int64_t year, int64_t month) {
  static constexpr int64_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Reads exactly n digits at text[pos]; advances pos.
bool read_digits(std::string_view text, size_t& pos, size_t n, int64_t& out) {
  if (pos + n > text.size()) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

// A clock H...:MM[:SS[.f...]] from pos to the end of text, with hour_digits
// digits of hours. The fraction is returned as its digits (at most 9).
bool read_clock(std::string_view text, size_t pos, size_t hour_digits, const char* form,
                int64_t& seconds, std::string_view& fraction_digits, const char** reason) {
  int64_t h = 0, m = 0, s = 0;
  fraction_digits = {};
  if (!read_digits(text, pos, hour_digits, h) || pos >= text.size() || text[pos] != ':' ||
      !read_digits(text, ++pos, 2, m)) {
    *reason = form;
    return false;
  }
  if (pos < text.size()) {
    if (text[pos] != ':' || !read_digits(text, ++pos, 2, s)) {
      *reason = form;
      return false;
    }
    if (pos < text.size()) {
      if (text[pos] != '.') {
        *reason = form;
        return false;
      }
      const size_t start = ++pos;
      while (pos < text.size() && is_digit(text[pos])) ++pos;
      if (pos != text.size() || pos == start) {
        *reason = form;
        return false;
      }
      if (pos - start > 9) {
        *reason = "a fraction of a second has at most 9 digits";
        return false;
      }
      fraction_digits = text.substr(start);
    }
  }
  if (m > 59 || s > 59) {
    *reason = "minutes and seconds run from 00 to 59";
    return false;
  }
  seconds = h * 3600 + m * 60 + s;
  return true;
}

// whole + 0.digits as the nearest double, for whole of either sign.
double with_fraction(int64_t whole, std::string_view digits) {
  if (digits.empty()) return static_cast<double>(whole);
  // Written out as decimal text so that from_chars rounds once. A negative
  // whole w with fraction f is -( (|w| - 1) + (1 - f) ).
  int64_t scale = 1, f = 0;
  for (char c : digits) {
    scale *= 10;
    f = f * 10 + (c - '0');
  }
  char text[48];
  char* p = text;
  int64_t int_part = whole;
  if (whole < 0 && f != 0) {
    *p++ = '-';
    int_part = -whole - 1;
    f = scale - f;
  }
  p = std::to_chars(p, text + sizeof text, int_part).ptr;
  *p++ = '.';
  for (size_t i = digits.size(); i-- > 0;) {
    p[i] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  p += digits.size();
  double v = 0;
  std::from_chars(text, p, v);
  // The nearest double may be the next whole second (59.9999999 far from
  // 1960): a value never leaves the second it is written in.
  const double next = static_cast<double>(whole) + 1;
  return v >= next ? std::nextafter(next, static_cast<double>(whole)) : v;
}

// A number text (digits with an optional sign, point and exponent, as
// from_chars reads it) as its decimal value: digits without leading or
// trailing zeros, times ten to the exponent.
struct decimal_value {
  std::string digits;
  int64_t exponent = 0;
  bool operator==(const decimal_value&) const = default;
};

decimal_value decimal_of(std::string_view text) {
  decimal_value d;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  size_t i = 0;
  bool point = false;
  for (; i < text.size() && (text[i] == '.' || (text[i] >= '0' && text[i] <= '9')); ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    if (!d.digits.empty() || text[i] != '0') d.digits.push_back(text[i]);
    if (point) --d.exponent;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    int64_t e = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (e < 100000) e = e * 10 + (text[i] - '0');
    }
    d.exponent += negative ? -e : e;
  }
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

}  // namespace

// Whether a number text that from_chars read as v keeps its digits: from 2^53
// on a double holds only whole numbers, and not every one of them, so a text
// is taken there only when it is v exactly or the shortest text that reads
// back as v (as values are written); else *reason says what would be lost.
bool exact_number(std::string_view text, double v, const char** reason) {
  if (!(std::fabs(v) >= 9007199254740992.0)) return true;
  const decimal_value written = decimal_of(text);
  char buf[400];
  const char* shortest_end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  if (written == decimal_of(std::string_view(buf, static_cast<size_t>(shortest_end - buf)))) {
    return true;
  }
  const int n = std::snprintf(buf, sizeof buf, "%.0f", std::fabs(v));
  if (n > 0 && static_cast<size_t>(n) < sizeof buf &&
      written == decimal_of(std::string_view(buf, static_cast<size_t>(n)))) {
    return true;
  }
  *reason = written.exponent < 0
                ? "a number beyond 2^53 with a fraction, which a host number cannot hold "
                  "(from 2^53 on it holds whole numbers only)"
                : "a whole number beyond 2^53 that a host number cannot hold exactly";
  return false;
}

namespace {

bool read_date_time(std::string_view text, size_t year_digits, parsed_value& out,
                    const char** reason) {
  size_t pos = 0;
  int64_t y = 0, mo = 0, d = 0;
  read_digits(text, pos, year_digits, y);
  if (text[pos] != '-' || !read_digits(text, ++pos, 2, mo) || pos >= text.size() ||
      text[pos] != '-' || !read_digits(text, ++pos, 2, d)) {
    *reason = "a date is YYYY-MM-DD";
    return false;
  }
  if (y < FIRST_YEAR || y > LAST_YEAR) {
    *reason = "dates run from 1582-01-01 to 20000-12-31";
    return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) {
    *reason = "no such day in the calendar";
    return false;
  }
  const int64_t days = to_days(y, mo, d);
  if (pos == text.size()) {
    out.value = static_cast<double>(days);
    out.kind = IVL_KIND_DATE;
    return true;
  }
  if (text[pos] != 'T' && text[pos] != ' ') {
    *reason = "a date is YYYY-MM-DD, a datetime YYYY-MM-DDTHH:MM[:SS[.fff]]";
    return false;
  }
  int64_t seconds = 0;
  std::string_view fraction;
  if (!read_clock(text, pos + 1, 2, DATETIME_FORM, seconds, fraction, reason)) return false;
  if (seconds >= SECONDS_PER_DAY) {
    *reason = "hours of a datetime run from 00 to 23";
    return false;
  }
  out.value = with_fraction(days * SECONDS_PER_DAY + seconds, fraction);
  out.kind = IVL_KIND_DATETIME;
  return true;
}

bool is_missing_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Two digits at p as their number, or -1 when either is not a digit.
int64_t two_digits(const char* p) {
  const unsigned a = static_cast<unsigned char>(p[0]) - '0';
  const unsigned b = static_cast<unsigned char>(p[1]) - '0';
  return a < 10 && b < 10 ? static_cast<int64_t>(a * 10 + b) : -1;
}

// A valid YYYY-MM-DD at p (a four-digit year from 1582) -> its day; false
// for anything else, which the general reader then answers or refuses.
bool quick_date(const char* p, int64_t& days) {
  const int64_t hi = two_digits(p), lo = two_digits(p + 2), mo = two_digits(p + 5),
                d = two_digits(p + 8);
  if (hi < 0 || lo < 0 || mo < 1 || d < 1 || p[4] != '-' || p[7] != '-') return false;
  const int64_t y = hi * 100 + lo;
  if (y < FIRST_YEAR || mo > 12 || d > days_in_month(y, mo)) return false;
  days = quick_to_days(static_cast<int32_t>(y), static_cast<int32_t>(mo), static_cast<int32_t>(d));
  return true;
}

// Seconds of a valid HH:MM:SS at p with hours up to max_hour, or -1.
int64_t quick_clock(const char* p, int64_t max_hour) {
  const int64_t h = two_digits(p), m = two_digits(p + 3), s = two_digits(p + 6);
  if (h < 0 || m < 0 || s < 0 || p[2] != ':' || p[5] != ':' || h > max_hour || m > 59 || s > 59)
    return -1;
  return h * 3600 + m * 60 + s;
}

}  // namespace

// The common written forms without a fraction, read at fixed positions:
// YYYY-MM-DD, YYYY-MM-DD HH:MM:SS (or with a T) and HH:MM:SS, the text
// without blanks around it. False for any other text and for a text of these
// forms that is not a valid value: the general reader then answers it. What
// this answers is what the general reader answers.
bool quick_value(std::string_view text, parsed_value& out) {
  const char* p = text.data();
  switch (text.size()) {
    case 8: {
      const int64_t seconds = quick_clock(p, 99);
      if (seconds < 0) return false;
      out.value = static_cast<double>(seconds);
      out.kind = IVL_KIND_TIME;
      return true;
    }
    case 10: {
      int64_t days = 0;
      if (!quick_date(p, days)) return false;
      out.value = static_cast<double>(days);
      out.kind = IVL_KIND_DATE;
      return true;
    }
    case 19: {
      int64_t days = 0;
      if ((p[10] != ' ' && p[10] != 'T') || !quick_date(p, days)) return false;
      const int64_t seconds = quick_clock(p + 11, 23);
      if (seconds < 0) return false;
      out.value = static_cast<double>(days * SECONDS_PER_DAY + seconds);
      out.kind = IVL_KIND_DATETIME;
      return true;
    }
    default: return false;
  }
}

const int64_t FIRST_DAY = to_days(FIRST_YEAR, 1, 1);
const int64_t LAST_DAY = to_days(LAST_YEAR, 12, 31);

uint64_t missing_bits(char letter) {
  letter = ascii_upper(letter);
  if (letter == '_') letter = '-';
  if (!((letter >= 'A' && letter <= 'Z') || letter == '-')) letter = '.';
  const uint64_t complement = static_cast<uint8_t>(~static_cast<uint8_t>(letter));
  return 0xFFFF000000000000ull | (complement << 40);
}

double missing(char letter) { return std::bit_cast<double>(missing_bits(letter)); }

char missing_letter(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  if ((bits >> 48) != 0xFFFF) return 0;
  const uint8_t stored = static_cast<uint8_t>(bits >> 40);
  if (stored == 0) return 0;
  const char letter = static_cast<char>(static_cast<uint8_t>(~stored));
  if (letter == '-') return '_';
  if (letter == '.' || (letter >= 'A' && letter <= 'Z')) return letter;
  return 0;
}

namespace {

// parse_value, with the fixed-form reader when quick is set.
[[gnu::always_inline]] inline bool read_value(std::string_view text, parsed_value& out,
                                              const char** reason, bool quick) {
  const char* ignored = nullptr;
  if (reason == nullptr) reason = &ignored;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) {
    *reason = "empty value";
    return false;
  }
  // The fixed forms first, for a text of one of their lengths (a whole
  // number of such a length only costs a look at its separators).
  const size_t size = text.size();
  if (quick && (size == 10 || size == 19 || size == 8) && quick_value(text, out)) return true;
  const bool negative = text[0] == '-';
  {
    // Whole numbers of up to 15 digits are exact doubles: read them directly.
    const size_t first = negative ? 1 : 0;
    const size_t n = text.size() - first;
    if (n > 0 && n <= 15) {
      int64_t whole = 0;
      size_t i = first;
      while (i < text.size() && is_digit(text[i])) whole = whole * 10 + (text[i++] - '0');
      if (i == text.size()) {
        out.value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
        out.kind = IVL_KIND_NUMBER;
        return true;
      }
    }
  }
  if (text[0] == '.' && (text.size() == 1 || (text.size() == 2 && is_missing_letter(text[1])))) {
    out.value = missing(text.size() == 1 ? '.' : text[1]);
    out.kind = IVL_KIND_MISSING;
    return true;
  }
  size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits > 0 && digits < text.size() && text[digits] == '-') {
    if (digits != 4 && digits != 5) {
      *reason = "a date is YYYY-MM-DD with a year from 1582 to 20000";
      return false;
    }
    return read_date_time(text, digits, out, reason);
  }
  // A time: [-]H...:MM[:SS[.f...]].
  const size_t hours_at = negative ? 1 : 0;
  size_t hour_digits = 0;
  while (hours_at + hour_digits < text.size() && is_digit(text[hours_at + hour_digits]))
    ++hour_digits;
  if (hour_digits > 0 && hours_at + hour_digits < text.size() &&
      text[hours_at + hour_digits] == ':') {
    if (hour_digits < 2 || hour_digits > MAX_HOUR_DIGITS) {
      *reason = TIME_FORM;
      return false;
    }
    int64_t seconds = 0;
    std::string_view fraction;
    if (!read_clock(text, hours_at, hour_digits, TIME_FORM, seconds, fraction, reason))
      return false;
    const double magnitude = with_fraction(seconds, fraction);
    out.value = negative ? -magnitude : magnitude;
    out.kind = IVL_KIND_TIME;
    return true;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    *reason = "number out of range";
    return false;
  }
  // from_chars also reads "inf", which is no value ("nan" is read as the
  // missing value a NaN is).
  if (ec != std::errc() || end != text.data() + text.size() || std::isinf(v)) {
    *reason = "not a number, missing value, date, datetime or time";
    return false;
  }
  if (!exact_number(text, v, reason)) return false;
  out.value = v;
  out.kind = IVL_KIND_NUMBER;
  return true;
}

}  // namespace

bool parse_value(std::string_view text, parsed_value& out, const char** reason) {
  return read_value(text, out, reason, true);
}

bool parse_value_general(std::string_view text, parsed_value& out, const char** reason) {
  return read_value(text, out, reason, false);
}

size_t format_number(double value, char* buf) {
  const char letter = missing_letter(value);
  if (letter == '.') {
    buf[0] = '.';
    return 1;
  }
  if (letter != 0) {
    buf[0] = '.';
    buf[1] = letter;
    return 2;
  }
  // A whole number is written in its digits (100000, not the shorter 1e+05);
  // other numbers in the shortest form that reads back.
  if (std::fabs(value) <= 9007199254740992.0 && value == std::floor(value)) {
    return static_cast<size_t>(
        std::to_chars(buf, buf + FORMAT_BUFFER, value, std::chars_format::fixed).ptr - buf);
  }
  return static_cast<size_t>(std::to_chars(buf, buf + FORMAT_BUFFER, value).ptr - buf);
}

namespace {

char* put_two(char* p, int64_t v) {
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(p, PAIRS + 2 * v, 2);
  return p + 2;
}

// YYYY-MM-DD of a day number; null when the year is outside the written range
// (the written days lie in the quick route's window).
char* put_date(char* p, int64_t days) {
  if (days < FIRST_DAY || days > LAST_DAY) return nullptr;
  const civil_date date = quick_from_days(days);
  if (date.year < 10000) {  // the common case, written at fixed positions
    p = put_two(p, date.year / 100);
    p = put_two(p, date.year % 100);
  } else {
    p = std::to_chars(p, p + 8, date.year).ptr;  // 5 digits in the written range
  }
  *p++ = '-';
  p = put_two(p, date.month);
  *p++ = '-';
  p = put_two(p, date.day);
  return p;
}

// HH:MM:SS[.ffffff] of microseconds (hours may have more than two digits).
char* put_clock(char* p, int64_t micros) {
  const int64_t whole = micros / 1000000, frac = micros % 1000000;
  const int64_t h = whole / 3600;
  if (h < 10) *p++ = '0';
  p = std::to_chars(p, p + 24, h).ptr;
  *p++ = ':';
  p = put_two(p, whole / 60 % 60);
  *p++ = ':';
  p = put_two(p, whole % 60);
  if (frac != 0) {
    *p++ = '.';
    int64_t f = frac, n = 6;
    while (f % 10 == 0) {
      f /= 10;
      --n;
    }
    for (int64_t i = n; i-- > 0;) {
      p[i] = static_cast<char>('0' + f % 10);
      f /= 10;
    }
    p += n;
  }
  return p;
}

// A datetime's day and microseconds of that day.
void split_datetime(double value, int64_t& days, int64_t& micros) {
  days = static_cast<int64_t>(std::floor(value / SECONDS_PER_DAY));
  const double seconds = value - static_cast<double>(days) * SECONDS_PER_DAY;
  micros = std::llround(seconds * 1e6);
  if (micros < 0) {
    micros += SECONDS_PER_DAY * 1000000;
    --days;
  } else if (micros >= SECONDS_PER_DAY * 1000000) {
    micros -= SECONDS_PER_DAY * 1000000;
    ++days;
  }
}

}  // namespace

bool has_written_form(double value, ivl_kind kind) {
  if (missing_letter(value) != 0) return true;
  switch (kind) {
    case IVL_KIND_DATE:
      return std::isfinite(value) && std::floor(value) >= static_cast<double>(FIRST_DAY) &&
             std::floor(value) <= static_cast<double>(LAST_DAY);
    case IVL_KIND_DATETIME: {
      // Well inside the written days (a second from either end), the value
      // has its form whatever its fraction: asked for every element of a
      // column, this answers without splitting the value.
      if (value >= static_cast<double>(FIRST_DAY * SECONDS_PER_DAY + 1) &&
          value <= static_cast<double>((LAST_DAY + 1) * SECONDS_PER_DAY - 1))
        return true;
      if (!std::isfinite(value) || std::fabs(value) > 1e14) return false;
      int64_t days = 0, micros = 0;
      split_datetime(value, days, micros);
      return days >= FIRST_DAY && days <= LAST_DAY;
    }
    default: return true;
  }
}

size_t format_value(double value, ivl_kind kind, char* buf) {
  if (kind == IVL_KIND_NUMBER || kind == IVL_KIND_MISSING || missing_letter(value) != 0 ||
      !std::isfinite(value))
    return format_number(value, buf);
  char* p = buf;
  switch (kind) {
    case IVL_KIND_DATE: {
      if (value != std::floor(value) || std::fabs(value) > 1e9) break;
      p = put_date(p, static_cast<int64_t>(value));
      if (p == nullptr) break;
      return static_cast<size_t>(p - buf);
    }
    case IVL_KIND_DATETIME: {
      if (std::fabs(value) > 1e14) break;
      int64_t days = 0, micros = 0;
      split_datetime(value, days, micros);
      p = put_date(p, days);
      if (p == nullptr) break;
      *p++ = 'T';
      p = put_clock(p, micros);
      return static_cast<size_t>(p - buf);
    }
    case IVL_KIND_TIME: {
      if (!(std::fabs(value) < TIME_LIMIT)) break;
      // Whole seconds and the fraction apart: a product with 10^6 would round
      // away the last digits of a large time.
      const double size = std::fabs(value);
      const double whole = std::floor(size);
      const int64_t micros =
          static_cast<int64_t>(whole) * 1000000 + std::llround((size - whole) * 1e6);
      if (micros == 0) return static_cast<size_t>(put_clock(p, 0) - buf);  // no "-00:00:00"
      if (value < 0) *p++ = '-';
      p = put_clock(p, micros);
      return static_cast<size_t>(p - buf);
    }
    default: break;
  }
  return format_number(value, buf);
}

const char* kind_article(ivl_kind kind) {
  switch (kind) {
    case IVL_KIND_DATE: return "a date";
    case IVL_KIND_DATETIME: return "a datetime";
    case IVL_KIND_TIME: return "a time";
    case IVL_KIND_MISSING: return "a missing value";
    default: return "a number";
  }
}

const char* kind_noun(ivl_kind kind) { return kind_article(kind) + 2; }  // without its "a "

namespace {

// The date a plain number seems meant as: YYYYMMDD or YYYYMM, written
// YYYY-MM-DD; empty when it reads as neither.
std::string date_reading(double value) {
  if (!(value >= 158201 && value <= 200001231) || value != std::floor(value)) return {};
  const int64_t n = static_cast<int64_t>(value);
  int64_t y = 0, m = 0, d = 1;
  if (n >= 15820101 && n <= 200001231) {
    y = n / 10000;
    m = n / 100 % 100;
    d = n % 100;
  } else if (n >= 158201 && n <= 2000012) {
    y = n / 100;
    m = n % 100;
  } else {
    return {};
  }
  if (y < FIRST_YEAR || y > LAST_YEAR || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
    return {};
  char buf[FORMAT_BUFFER];
  return std::string(buf, format_value(static_cast<double>(to_days(y, m, d)), IVL_KIND_DATE, buf));
}

std::string interval_words(const fit_context& context) {
  return context.interval.empty() ? std::string("the interval") : std::string(context.interval);
}

}  // namespace

bool value_in_range(double value, ivl_kind value_kind, std::string_view text,
                    std::string& error) {
  if (value_kind == IVL_KIND_MISSING || std::isnan(value)) return true;
  if (std::isinf(value)) {
    error = quoted(text) + " is infinite: give a finite value";
    return false;
  }
  if ((value_kind == IVL_KIND_DATE || value_kind == IVL_KIND_DATETIME) &&
      !has_written_form(value, value_kind)) {
    error = quoted(text) + ": dates run from 1582-01-01 to 20000-12-31";
    return false;
  }
  return true;
}

bool fit_without_message(double& value, ivl_kind value_kind, ivl_kind interval_kind, bool raw) {
  if (value_kind == IVL_KIND_MISSING || missing_letter(value) != 0) return true;
  // A value outside what is read and written fits nothing: fit_value
  // refuses it with its message.
  if (!std::isnan(value) &&
      (std::isinf(value) || ((value_kind == IVL_KIND_DATE || value_kind == IVL_KIND_DATETIME) &&
                             !has_written_form(value, value_kind))))
    return false;
  if (value_kind == interval_kind) return true;
  if (value_kind == IVL_KIND_NUMBER && (raw || interval_kind == IVL_KIND_NUMBER)) return true;
  if (value_kind == IVL_KIND_DATETIME && interval_kind == IVL_KIND_TIME) return true;
  if (value_kind == IVL_KIND_DATE && interval_kind == IVL_KIND_DATETIME) {
    value *= static_cast<double>(SECONDS_PER_DAY);  // its midnight
    return true;
  }
  return false;
}

bool fit_value(double& value, ivl_kind value_kind, ivl_kind interval_kind, bool raw,
               std::string_view text, std::string& error, const fit_context& context) {
  if (value_kind == IVL_KIND_MISSING || missing_letter(value) != 0) return true;
  if (!value_in_range(value, value_kind, text, error)) return false;
  // The values that fit, without building a message.
  if (fit_without_message(value, value_kind, interval_kind, raw)) return true;
  const std::string shown = quoted(text);
  const std::string interval = interval_words(context);
  if (value_kind == IVL_KIND_NUMBER) {
    if (raw || interval_kind == IVL_KIND_NUMBER) return true;
    error = shown + " is not " + kind_article(interval_kind) + ": write ";
    const std::string date = interval_kind == IVL_KIND_DATE || interval_kind == IVL_KIND_DATETIME
                                 ? date_reading(value)
                                 : std::string();
    if (interval_kind == IVL_KIND_DATE)
      error += date.empty() ? std::string("a date YYYY-MM-DD") : date;
    else if (interval_kind == IVL_KIND_DATETIME)
      error += date.empty() ? std::string("a datetime YYYY-MM-DDTHH:MM") : date + "T00:00";
    else
      error += "a time HH:MM[:SS] or a datetime";
    error += ", or " + std::string(context.raw_hint);
    return false;
  }
  switch (interval_kind) {
    case IVL_KIND_DATE:
      if (value_kind == IVL_KIND_DATE) return true;
      if (value_kind == IVL_KIND_DATETIME &&
          std::floor(value / SECONDS_PER_DAY) * SECONDS_PER_DAY == value) {
        value /= static_cast<double>(SECONDS_PER_DAY);  // a datetime at midnight is that date
        return true;
      }
      error = shown + " is " + kind_article(value_kind) +
              (value_kind == IVL_KIND_DATETIME ? " with a time of day; " : "; ") + interval +
              " counts dates: ";
      if (value_kind == IVL_KIND_DATETIME && !context.datetime_interval.empty())
        error += "use " + std::string(context.datetime_interval) + ", or give a date";
      else
        error += "give a date YYYY-MM-DD";
      return false;
    case IVL_KIND_DATETIME:
      if (value_kind == IVL_KIND_DATETIME) return true;
      if (value_kind == IVL_KIND_DATE) {
        value *= static_cast<double>(SECONDS_PER_DAY);  // its midnight
        return true;
      }
      error =
          shown + " is a time; " + interval + " counts datetimes: give a datetime YYYY-MM-DDTHH:MM";
      return false;
    case IVL_KIND_TIME:
      if (value_kind == IVL_KIND_TIME || value_kind == IVL_KIND_DATETIME) return true;
      error =
          shown + " is a date; " + interval +
          " counts times and datetimes: give a datetime YYYY-MM-DDTHH:MM, or use a date interval";
      return false;
    default:
      error = shown + " is " + kind_article(value_kind) + "; " + interval +
              " counts plain numbers: give a number";
      return false;
  }
}

std::string quoted(std::string_view value) {
  constexpr size_t SHOWN = 60;
  std::string out = "'";
  for (size_t i = 0; i < value.size() && i < SHOWN; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (value.size() > SHOWN) out += "...";
  out += "'";
  return out;
}

const char* result_code_name(int32_t code) {
  switch (code) {
    case ivl::STATUS_OK: return "success";
    case ivl::STATUS_MISSING_ARGUMENT:
      return "STATUS_MISSING_ARGUMENT: a value argument is missing";
    case ivl::STATUS_INVALID_ARGUMENT:
      return "STATUS_INVALID_ARGUMENT: an argument is not valid or no result could be computed";
    default: return "not a result code of the interval functions";
  }
}

}  // namespace refhost

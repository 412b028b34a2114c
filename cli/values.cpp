// Reading and writing values: numbers, missing tokens, dates, datetimes and
// times. Day 0 is 1960-01-01; the calendar is the proleptic Gregorian one.
#include "cli/values.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace cli {

namespace {

constexpr int64_t FIRST_YEAR = 1582;
constexpr int64_t LAST_YEAR = 20000;
constexpr int64_t SECONDS_PER_DAY = 86400;
// 1970-01-01, the origin of the algorithm, is day 3653.
constexpr int64_t DAY_OF_1970 = 3653;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly; read_date_time tests that range
// first.
unsigned days_in_month(int64_t year, unsigned month) {
  static constexpr unsigned DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Reads exactly n digits at text[pos]; advances pos.
bool read_digits(std::string_view text, size_t& pos, size_t n, int64_t& out) {
  // On failure neither pos nor out changes, so a caller can test the result before using either.
  if (pos + n > text.size()) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = text[pos + i];
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

// A clock HH:MM[:SS[.f...]] from pos to the end of text. The fraction is
// returned as its digits (at most 9) and allowed only when fraction is set.
bool read_clock(std::string_view text, size_t pos, bool fraction, int64_t& seconds,
                std::string_view& fraction_digits, const char** reason) {
  int64_t h = 0, m = 0, s = 0;
  fraction_digits = {};
  // Each test guards the next: the colon is looked at only while pos is inside the text, and ++pos
  // then steps over it. Both fields need two digits, so "9:30" is refused.
  if (!read_digits(text, pos, 2, h) || pos >= text.size() || text[pos] != ':' ||
      !read_digits(text, ++pos, 2, m)) {
    *reason = fraction ? "a datetime is YYYY-MM-DDTHH:MM[:SS[.fff]]" : "a time is HH:MM[:SS]";
    return false;
  }
  if (pos < text.size()) {
    if (text[pos] != ':' || !read_digits(text, ++pos, 2, s)) {
      *reason = fraction ? "a datetime is YYYY-MM-DDTHH:MM[:SS[.fff]]" : "a time is HH:MM[:SS]";
      return false;
    }
    if (pos < text.size()) {
      if (!fraction || text[pos] != '.') {
        *reason = fraction ? "a datetime is YYYY-MM-DDTHH:MM[:SS[.fff]]" : "a time is HH:MM[:SS]";
        return false;
      }
      size_t start = ++pos;
      while (pos < text.size() && is_digit(text[pos])) ++pos;
      // The fraction must have a digit and run to the end of the text: "12:00:00." and
      // "12:00:00.5x" both fail here.
      if (pos != text.size() || pos == start) {
        *reason = "a datetime is YYYY-MM-DDTHH:MM[:SS[.fff]]";
        return false;
      }
      if (pos - start > 9) {
        *reason = "a fraction of a second has at most 9 digits";
        return false;
      }
      fraction_digits = text.substr(start);
    }
  }
  // Ranges are tested once the whole shape has matched, so a malformed clock reports its shape
  // first. 24:00 and a leap second :60 are refused.
  if (h > 23 || m > 59 || s > 59) {
    *reason = "hours run from 00 to 23, minutes and seconds from 00 to 59";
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
  // With at most 9 digits, which read_clock ensures, scale reaches 1000000000 at most and neither
  // number overflows.
  for (char c : digits) {
    scale *= 10;
    f = f * 10 + (c - '0');
  }
  char text[48];
  char* p = text;
  int64_t int_part = whole;
  // The fraction counts forward in time, so below zero it shortens the distance to zero. For whole
  // -2 and digits "25", int_part is 1 and f is 100 - 25 = 75, giving "-1.75". A zero fraction must
  // skip this step, or -2 with "0" would come out as -1.0.
  if (whole < 0 && f != 0) {
    *p++ = '-';
    int_part = -whole - 1;
    f = scale - f;
  }
  p = std::to_chars(p, text + sizeof text, int_part).ptr;
  *p++ = '.';
  // Filling from the right keeps leading zeros: for "05", f is 5 and the text becomes ".05".
  for (size_t i = digits.size(); i-- > 0;) {
    p[i] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  p += digits.size();
  double v = 0;
  std::from_chars(text, p, v);
  return v;
}

// parse_value calls this with 4 or 5 year digits already seen and a '-' right after them. That is
// why the first read_digits needs no check and text[pos] is in range. out is written on success
// alone.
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
    *reason = "years run from 1582 to 20000";
    return false;
  }
  // The month is tested before days_in_month is called, and the short-circuit order must stay that
  // way.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, static_cast<unsigned>(mo))) {
    *reason = "no such day in the calendar";
    return false;
  }
  int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  if (pos == text.size()) {
    out.value = static_cast<double>(days);
    out.form = value_form::date;
    return true;
  }
  if (text[pos] != 'T' && text[pos] != ' ') {
    *reason = "a date is YYYY-MM-DD, a datetime YYYY-MM-DDTHH:MM[:SS[.fff]]";
    return false;
  }
  int64_t seconds = 0;
  std::string_view fraction;
  if (!read_clock(text, pos + 1, true, seconds, fraction, reason)) return false;
  // The day and clock are summed as integers and the fraction joins last, so rounding happens
  // once. 1959-12-31T23:59:59.5 is day -1 plus 86399 seconds, a whole of -1, and with the fraction
  // -0.5.
  out.value = with_fraction(days * SECONDS_PER_DAY + seconds, fraction);
  out.form = value_form::datetime;
  return true;
}

bool is_missing_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// Years are counted from March, which puts the leap day at the end of the year, so January and
// February belong to the year before. For 1960-01-01, y is 1959, era 4, yoe 359, doy 306 and doe
// 131427; 584388 + 131427 - 719468 + 3653 gives day 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and yoe 399,
  // where plain truncation would give era 0 and a negative yoe.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);             // [0, 399]
  // The 153 formula yields the days before each month counted from March: 0 for March, 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + DAY_OF_1970;
}

// The inverse of days_from_civil, with the same March-based years and 400-year eras of 146097
// days.
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  const int64_t z = days - DAY_OF_1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);                // [0, 146096]
  // Leap days are taken out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 146096 - 100 + 4 - 1 = 145999 and year 399, where without it 146000
  // would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const unsigned mp = (5 * doy + 2) / 153;                                     // [0, 11]
  day = doy - (153 * mp + 2) / 5 + 1;                                          // [1, 31]
  month = mp < 10 ? mp + 3 : mp - 9;                                           // [1, 12]
  // January and February were counted with the previous March-based year, so they get one year
  // back.
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

// Lower case is folded to upper case, and a character outside the accepted set falls back to the
// plain "." missing value.
uint64_t missing_bits(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter == '_') letter = '-';
  if (!((letter >= 'A' && letter <= 'Z') || letter == '-')) letter = '.';
  // The outer cast drops the high bits that ~ sets after promotion to int; they would otherwise
  // spill over the fields above bit 47. For 'A', 0x41 becomes 0xBE.
  const uint64_t complement = static_cast<uint8_t>(~static_cast<uint8_t>(letter));
  return 0xFFFF000000000000ull | (complement << 40);
}

double missing(char letter) { return std::bit_cast<double>(missing_bits(letter)); }

char missing_letter(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  // The sign bit is part of the test, so common NaNs such as 0x7FF8... or 0xFFF8... are not
  // missing values. The low 40 bits are ignored.
  if ((bits >> 48) != 0xFFFF) return 0;
  const uint8_t stored = static_cast<uint8_t>(bits >> 40);
  if (stored == 0) return 0;
  const char letter = static_cast<char>(static_cast<uint8_t>(~stored));
  if (letter == '-') return '_';
  if (letter == '.' || (letter >= 'A' && letter <= 'Z')) return letter;
  return 0;
}

// The forms are tried in order: short whole number, missing token, date or datetime, clock time,
// then general number. out is written only on success, and *reason only on failure.
bool parse_value(std::string_view text, parsed_value& out, const char** reason) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) {
    *reason = "empty value";
    return false;
  }
  {
    // Whole numbers of up to 15 digits are exact doubles: read them directly.
    const bool negative = text[0] == '-';
    const size_t first = negative ? 1 : 0;
    const size_t n = text.size() - first;
    // Fifteen digits stay below 2^53, so the conversion is exact and whole cannot overflow. Text
    // with another character in it falls through to the later forms.
    if (n > 0 && n <= 15) {
      int64_t whole = 0;
      size_t i = first;
      while (i < text.size() && is_digit(text[i])) whole = whole * 10 + (text[i++] - '0');
      if (i == text.size()) {
        // Negating after the conversion keeps the sign of "-0", which an integer would lose.
        out.value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
        out.form = value_form::number;
        return true;
      }
    }
  }
  // ".5" also has two characters, but 5 is not a missing letter, so it goes on to be read as a
  // number.
  if (text[0] == '.' && (text.size() == 1 || (text.size() == 2 && is_missing_letter(text[1])))) {
    out.value = missing(text.size() == 1 ? '.' : text[1]);
    out.form = value_form::missing;
    return true;
  }
  size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  // Digits followed directly by '-' commit the text to being a date, so "5-3" gets a date message.
  // "1e-5" is unaffected, because its digits end at the 'e'.
  if (digits > 0 && digits < text.size() && text[digits] == '-') {
    if (digits != 4 && digits != 5) {
      *reason = "a date is YYYY-MM-DD with a year from 1582 to 20000";
      return false;
    }
    return read_date_time(text, digits, out, reason);
  }
  if (digits > 0 && digits < text.size() && text[digits] == ':') {
    int64_t seconds = 0;
    std::string_view fraction;
    if (!read_clock(text, 0, false, seconds, fraction, reason)) return false;
    out.value = static_cast<double>(seconds);
    out.form = value_form::time;
    return true;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    *reason = "number out of range";
    return false;
  }
  // The whole text must be consumed, so "12abc" is refused, as is a leading '+', which from_chars
  // does not take.
  if (ec != std::errc() || end != text.data() + text.size()) {
    *reason = "not a number, missing value, date, datetime or time";
    return false;
  }
  out.value = v;
  out.form = value_form::number;
  return true;
}

size_t format_number(double value, char* buf) {
  // Missing values are NaNs, so they must be picked out before to_chars, which would write them as
  // nan.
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
  return static_cast<size_t>(std::to_chars(buf, buf + FORMAT_BUFFER, value).ptr - buf);
}

namespace {

// v must be 0 to 99; a larger value would give a character that is not a digit.
char* put_two(char* p, int64_t v) {
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// YYYY-MM-DD of a day number; null when the year is outside the readable range.
char* put_date(char* p, int64_t days) {
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  if (y < FIRST_YEAR || y > LAST_YEAR) return nullptr;
  p = std::to_chars(p, p + 8, y).ptr;  // 4 or 5 digits in the readable range
  *p++ = '-';
  p = put_two(p, m);
  *p++ = '-';
  p = put_two(p, d);
  return p;
}

// HH:MM:SS[.ffffff] of microseconds (hours may have more than two digits).
char* put_clock(char* p, int64_t micros) {
  // micros must not be negative; format_value writes a sign itself or moves to the previous day
  // first.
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
    // Trailing zeros are dropped while n keeps the place: 50000 microseconds become f = 5 with n =
    // 2, written ".05". The loop ends because frac is not zero.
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

}  // namespace

size_t format_value(double value, value_form form, char* buf) {
  // Missing, infinite and NaN values leave here, so the floor, casts and llround below see finite
  // numbers.
  if (form == value_form::number || form == value_form::missing || missing_letter(value) != 0 ||
      !std::isfinite(value))
    return format_number(value, buf);
  char* p = buf;
  switch (form) {
    case value_form::date: {
      // The magnitude limit keeps the cast to int64_t in range; put_date then applies the year
      // limits.
      if (value != std::floor(value) || std::fabs(value) > 1e9) break;
      p = put_date(p, static_cast<int64_t>(value));
      if (p == nullptr) break;
      return static_cast<size_t>(p - buf);
    }
    case value_form::datetime: {
      if (std::fabs(value) > 1e14) break;
      // floor, not truncation, keeps the clock part positive before 1960: -0.5 gives day -1 and
      // 86399.5 seconds, written 1959-12-31T23:59:59.5.
      int64_t days = static_cast<int64_t>(std::floor(value / SECONDS_PER_DAY));
      const double seconds = value - static_cast<double>(days) * SECONDS_PER_DAY;
      int64_t micros = std::llround(seconds * 1e6);
      // Rounding can carry the clock out of its day: 86399.9999996 seconds round to 86400000000
      // microseconds, which must become 00:00:00 of the next day and not 24:00:00.
      if (micros < 0) {
        micros += SECONDS_PER_DAY * 1000000;
        --days;
      } else if (micros >= SECONDS_PER_DAY * 1000000) {
        micros -= SECONDS_PER_DAY * 1000000;
        ++days;
      }
      p = put_date(p, days);
      if (p == nullptr) break;
      *p++ = 'T';
      p = put_clock(p, micros);
      return static_cast<size_t>(p - buf);
    }
    case value_form::time: {
      // Up to 1e12 seconds, the microseconds are at most 1e18 and fit int64_t.
      if (std::fabs(value) > 1e12) break;
      if (value < 0) *p++ = '-';
      p = put_clock(p, std::llround(std::fabs(value) * 1e6));
      return static_cast<size_t>(p - buf);
    }
    default:
      break;
  }
  // Each break ends here. The number is written from the start of buf, over whatever a form had
  // begun.
  return format_number(value, buf);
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

}  // namespace cli

// Cell values and header formats of data set files: see csv_values.h.
#include "host/datasets/csv_values.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "host/values/civil_days.h"
#include "host/values/text_compare.h"
#include "host/values/value_forms.h"

namespace refhost {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Exactly the digits of s as a number; false when s is empty or has another
// character. s is at most 5 digits here, so nothing overflows.
bool all_digits(std::string_view s, int32_t* out) {
  if (s.empty() || s.size() > 5) return false;
  int32_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// HH:MM or HH:MM:SS -> seconds since midnight.
bool parse_clock(std::string_view s, int64_t* out) {
  if (s.size() != 5 && s.size() != 8) return false;
  if (s[2] != ':' || (s.size() == 8 && s[5] != ':')) return false;
  int32_t h, mi, se = 0;
  if (!all_digits(s.substr(0, 2), &h) || !all_digits(s.substr(3, 2), &mi)) return false;
  if (s.size() == 8 && !all_digits(s.substr(6, 2), &se)) return false;
  if (h > 23 || mi > 59 || se > 59) return false;
  *out = h * 3600 + mi * 60 + se;
  return true;
}

// YYYY-MM-DD (or a five-digit year) -> day number.
bool parse_date(std::string_view s, int64_t* out) {
  const size_t dash = s.find('-');
  if (dash != 4 && dash != 5) return false;
  if (s.size() != dash + 6 || s[dash + 3] != '-') return false;
  int32_t y, m, d;
  if (!all_digits(s.substr(0, dash), &y) || !all_digits(s.substr(dash + 1, 2), &m) ||
      !all_digits(s.substr(dash + 4, 2), &d))
    return false;
  return day_number_of(y, m, d, out);
}

// [+-] digits [. digits] [e [+-] digits], or with the digits after the dot
// only; finite.
bool parse_number(std::string_view s, double* out) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars also takes "inf", "nan" and hexadecimal forms in some modes:
  // only a digit or a dot followed by a digit may start a number here.
  if (s.empty()) return false;
  if (!is_digit(s.front()) && !(s.front() == '.' && s.size() > 1 && is_digit(s[1]))) return false;
  for (char c : s)
    if (!is_digit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc{} || ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  // A number the nearest double would change (beyond 2^53) is no value here.
  const char* reason = nullptr;
  if (!exact_number(s, v, &reason)) return false;
  *out = negative ? -v : v;
  return true;
}

}  // namespace

double missing_of(char letter) {
  if (letter == '_') letter = '-';
  const uint64_t complement = static_cast<uint8_t>(~static_cast<uint8_t>(letter));
  return std::bit_cast<double>(0xFFFF000000000000ull | (complement << 40));
}

bool day_number_of(int32_t year, int32_t month, int32_t day, int64_t* out_day) {
  static constexpr int8_t DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1582 || year > 20000 || month < 1 || month > 12 || day < 1) return false;
  const int32_t last = DAYS_IN_MONTH[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day > last) return false;
  *out_day = to_days(year, month, day);
  return true;
}

// A whole number of at most 15 digits with an optional sign: exactly the
// double std::from_chars gives for it (every such number is exact), without
// the general conversion. false for anything else.
bool parse_small_integer(std::string_view s, double* out) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
  const size_t digits = s.size() - i;
  if (digits == 0 || digits > 15) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  const double d = static_cast<double>(v);
  *out = negative ? -d : d;
  return true;
}

CellValue parse_cell(std::string_view cell) {
  cell = trim(cell);
  // Digits alone are a number (a date needs a dash, a time a colon).
  if (double v = 0; parse_small_integer(cell, &v)) return {CellKind::number, v};
  if (cell.empty() || cell == ".") return {CellKind::missing, missing_of('.')};
  if (cell.size() == 2 && cell[0] == '.') {
    const char c = ascii_upper(cell[1]);
    if ((c >= 'A' && c <= 'Z') || c == '_') return {CellKind::missing, missing_of(c)};
  }
  int64_t day = 0, seconds = 0;
  const size_t t = cell.find('T');
  if (t != std::string_view::npos) {
    if (parse_date(cell.substr(0, t), &day) && parse_clock(cell.substr(t + 1), &seconds))
      return {CellKind::datetime, static_cast<double>(day * SECONDS_PER_DAY + seconds)};
    return {CellKind::bad, 0};
  }
  if (parse_date(cell, &day)) return {CellKind::date, static_cast<double>(day)};
  if (parse_clock(cell, &seconds)) return {CellKind::time, static_cast<double>(seconds)};
  double v = 0;
  if (parse_number(cell, &v)) return {CellKind::number, v};
  return {CellKind::bad, 0};
}

bool is_name(std::string_view text) {
  if (text.empty() || is_digit(text.front())) return false;
  for (char c : text)
    if (!is_letter(c) && !is_digit(c) && c != '_') return false;
  return true;
}

bool parse_format(std::string_view spec, HeaderCell* out) {
  spec = trim(spec);
  const size_t dot = spec.find('.');
  std::string_view decimals;
  if (dot != std::string_view::npos) {
    decimals = spec.substr(dot + 1);
    spec = spec.substr(0, dot);
  }
  size_t digits = spec.size();
  while (digits > 0 && is_digit(spec[digits - 1])) --digits;
  const std::string_view format = spec.substr(0, digits);
  const std::string_view width = spec.substr(digits);
  if (!is_name(format)) return false;
  int32_t w = 0;
  if (!width.empty() && (!all_digits(width, &w) || w < 1 || w > 32767)) return false;
  int32_t d = 0;
  if (!decimals.empty() && (decimals.size() > 2 || !all_digits(decimals, &d))) return false;
  out->width = w;
  out->decimals = d;
  out->format = ascii_upper_text(format);
  return true;
}

bool parse_header_cell(std::string_view cell, HeaderCell* out) {
  cell = trim(cell);
  const size_t colon = cell.find(':');
  const std::string_view name = trim(cell.substr(0, colon));
  if (!is_name(name)) return false;
  HeaderCell h;
  h.name.assign(name);
  if (colon != std::string_view::npos && !parse_format(cell.substr(colon + 1), &h)) return false;
  *out = std::move(h);
  return true;
}

}  // namespace refhost

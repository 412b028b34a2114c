// The written forms of host numbers: numbers, missing values, dates,
// datetimes and times, read from text and written back. Every front end
// reads, writes and refuses values through these functions, so a value one
// of them prints, any of them reads back.
//
// Host numbers are IEEE doubles. Day 0 is 1960-01-01 (a Friday); a datetime
// counts seconds from 1960-01-01T00:00:00; a time counts seconds of the day
// (a time may pass 24 hours or be negative: a difference of times is one).
// Dates and datetimes are read and written for the years 1582 to 20000.
//
// A missing value is a NaN whose top 16 bits are all ones and whose bits 40
// to 47 hold the one's complement of its letter: "." is 0xFFFFD10000000000,
// .A to .Z run from 0xFFFFBE.. down to 0xFFFFA5.., and ._ is stored as the
// complement of '-' (0xFFFFD2..). A pattern with a zero letter byte is an
// ordinary number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/ivl_host.h"

namespace refhost {

struct parsed_value {
  double value = 0;
  ivl_kind kind = IVL_KIND_NUMBER;
};

// Reads one value:
//   - a decimal number (anything std::from_chars reads, inf and nan included);
//   - a missing token (".", ".A" to ".Z", "._", lower case letters too);
//   - a date YYYY-MM-DD (the year has 4 or 5 digits, 1582 to 20000);
//   - a datetime YYYY-MM-DDTHH:MM[:SS[.f...]] (or a blank in place of the T;
//     hours 00 to 23, at most 9 digits of fraction);
//   - a time [-]HH:MM[:SS[.f...]] with two to nine digits of hours, so that
//     24:00:00, 123:00:00 and -01:00:00 are times.
// Blanks around the value are ignored. On failure returns false and points
// *reason (when reason is not null) at a static text that says what is
// wrong (without the value itself).
bool parse_value(std::string_view text, parsed_value& out, const char** reason);

// Whether a number text (digits, a dot, an exponent; a sign or none) that
// reads as the double v keeps its digits: from 2^53 on a double holds only
// whole numbers, and not every one of them, so a text is taken there only
// when it is v exactly or the shortest text that reads back as v; else
// *reason says what would be lost.
bool exact_number(std::string_view text, double v, const char** reason);

// parse_value without the fixed-form reader below: the one reader of every
// form, which parse_value falls back on. It gives the same answers.
bool parse_value_general(std::string_view text, parsed_value& out, const char** reason);

// The fixed forms YYYY-MM-DD, YYYY-MM-DD HH:MM:SS (or with a T) and
// HH:MM:SS without blanks around them, read at fixed positions: true with
// the value parse_value_general gives, or false (for any other text, and for an
// invalid one) when only the general reader can answer. parse_value tries it
// first.
bool quick_value(std::string_view text, parsed_value& out);

// letter ('.', 'A'..'Z', '_'; lower case too) -> the missing value's bit
// pattern; any other letter gives ".".
uint64_t missing_bits(char letter);
double missing(char letter);

// The letter of a missing value ('.', 'A'..'Z', '_'), or 0 when the value is
// not one (an ordinary number, or a NaN of another pattern).
char missing_letter(double value);

// Day numbers of the first and the last day that are read and written as
// dates: 1582-01-01 and 20000-12-31.
extern const int64_t FIRST_DAY;
extern const int64_t LAST_DAY;

// Whether a date or datetime value has a written form (a finite value whose
// day lies from 1582-01-01 to 20000-12-31). Numbers, times and missing
// values always have one.
bool has_written_form(double value, ivl_kind kind);

// Writers. Each writes into buf (at least FORMAT_BUFFER bytes) and returns
// the number of bytes written; nothing is NUL terminated.
inline constexpr size_t FORMAT_BUFFER = 64;

// Shortest decimal that reads back to the same double, or the missing token.
size_t format_number(double value, char* buf);

// The value in the given kind: dates as YYYY-MM-DD, datetimes as
// YYYY-MM-DDTHH:MM:SS[.ffffff], times as [-]HH:MM:SS[.ffffff] (hours may
// pass 23). Missing values give their token. A value without such a form
// (a date that is not whole, a value outside the years 1582 to 20000, a time
// of 10^12 seconds or more) is written as a plain number, which reads back
// as the same number.
size_t format_value(double value, ivl_kind kind, char* buf);

// "a number", "a date", "a datetime", "a time", "a missing value".
const char* kind_article(ivl_kind kind);
// "number", "date", "datetime", "time", "missing value".
const char* kind_noun(ivl_kind kind);

// Makes a value read from text fit an interval of interval_kind (see
// ivl_fit_value): a date given to a datetime interval becomes its midnight,
// a datetime at exactly midnight given to a date interval that date;
// a datetime given to a time interval is taken as it is; a plain number is
// taken as a host number only when raw is set (a number interval takes
// plain numbers always); missing values always fit. Anything else is
// refused with a message that names the value and says what to write.
// The message names the interval when interval is given, suggests
// datetime_interval (the DT form of a date interval) for a datetime, and
// ends a refused plain number with raw_hint.
// Whether a value given to a call is one the functions take: finite, and a
// date or datetime on a day from 1582-01-01 to 20000-12-31 (a day that is
// read and written). Otherwise the message names the value (shown as text).
// Missing values and NaNs pass. fit_value judges this first.
bool value_in_range(double value, ivl_kind value_kind, std::string_view text, std::string& error);

struct fit_context {
  std::string_view interval;           // for example "MONTH"; empty: "the interval"
  std::string_view datetime_interval;  // for example "DTMONTH"; empty when there is none
  std::string_view raw_hint = "ask for raw host numbers";
};
bool fit_value(double& value, ivl_kind value_kind, ivl_kind interval_kind, bool raw,
               std::string_view text, std::string& error, const fit_context& context = {});

// The fits fit_value makes without a message, for a caller that asks of every
// row: true with the value fitted; false when fit_value must judge (it may
// still fit, or be refused with a message).
bool fit_without_message(double& value, ivl_kind value_kind, ivl_kind interval_kind, bool raw);

// A value as it appears in a message: in single quotes, cut to a readable
// length, with control bytes shown as '?'.
std::string quoted(std::string_view value);

// The name and meaning of an entry function's result code.
const char* result_code_name(int32_t code);

}  // namespace refhost

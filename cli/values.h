// Values of the command line and of CSV cells: host numbers, missing values,
// dates, datetimes and times, read from text and written back.
//
// Host numbers are IEEE doubles. Day 0 is 1960-01-01 (a Friday); a datetime
// counts seconds from 1960-01-01T00:00:00; a time counts seconds of the day.
// Years from 1582 to 20000 are read; anything else is an error.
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

namespace cli {

// The form a value was written in; results are written back in the form of
// their start value.
enum class value_form : uint8_t { number, date, datetime, time, missing };

struct parsed_value {
  double value = 0;
  value_form form = value_form::number;
};

// Reads one value: a decimal number (anything std::from_chars reads, inf and
// nan included), a missing token (".", ".A" to ".Z", "._", lower case
// letters too), a date YYYY-MM-DD, a datetime YYYY-MM-DDTHH:MM[:SS[.fff]]
// (or a blank in place of the T) or a time HH:MM[:SS]. Blanks around the
// value are ignored. On failure returns false and points *reason at a static
// text that says what is wrong (without the value itself).
bool parse_value(std::string_view text, parsed_value& out, const char** reason);

// letter ('.', 'A'..'Z', '_') -> the missing value's bit pattern.
uint64_t missing_bits(char letter);
double missing(char letter);

// The letter of a missing value ('.', 'A'..'Z', '_'), or 0 when the value is
// not one (an ordinary number, or a NaN of another pattern).
char missing_letter(double value);

// Days from 1960-01-01 of a civil date (proleptic Gregorian) and back.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day);

// Writers. Each writes into buf (at least FORMAT_BUFFER bytes) and returns
// the number of bytes written; nothing is NUL terminated.
inline constexpr size_t FORMAT_BUFFER = 64;

// Shortest round-trip decimal, or the missing token.
size_t format_number(double value, char* buf);

// The value in the given form: dates as YYYY-MM-DD, datetimes as
// YYYY-MM-DDTHH:MM:SS[.ffffff], times as HH:MM:SS[.ffffff] (hours may pass
// 23). Missing values give their token; a value that does not fit the form
// (not whole for a date, or outside the years 1582 to 20000) is written as
// a plain number.
size_t format_value(double value, value_form form, char* buf);

// A value as it appears in a message: in single quotes, cut to a readable
// length, with control bytes shown as '?'.
std::string quoted(std::string_view value);

}  // namespace cli

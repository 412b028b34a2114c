// The values of a data set file's cells and the formats of its header.
//
// Every value is a host number. Day 0 is 1 January 1960 (proleptic
// Gregorian); a datetime counts seconds from midnight at the start of day 0;
// a time counts seconds from midnight. Years run from 1582 to 20000.
//
// Cells (blanks and tabs around a cell are ignored):
//   ""  or  "."        the ordinary missing value
//   ".A" ... ".Z", "._" the special missing values (lower case too)
//   -12.5, 3e4, +7     a decimal number (finite)
//   2015-01-31         a date: its day number
//   2015-01-31T13:45[:30]  a datetime: its seconds
//   13:45[:30]         a time of day: its seconds, hours 00 to 23
// Anything else is a bad cell.
//
// Missing values are NaNs with all ones in the top 16 bits and the one's
// complement of their letter in bits 40 to 47 ("." 0xFFFFD10000000000, .A
// 0xFFFFBE0000000000 ... .Z 0xFFFFA50000000000, ._ 0xFFFFD20000000000: the
// complement of '-').
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace refhost {

// letter ('.', 'A'..'Z', '_') -> the missing value of that letter.
double missing_of(char letter);

enum class CellKind : uint8_t { missing, number, date, datetime, time, bad };

struct CellValue {
  CellKind kind;
  double value;  // meaningful unless kind is bad
};

CellValue parse_cell(std::string_view cell);

// year, month, day -> day number; false for a date that does not exist or
// lies outside 1582..20000.
bool day_number_of(int32_t year, int32_t month, int32_t day, int64_t* out_day);

// A header cell: NAME or NAME:FORMAT, where FORMAT is a format name, an
// optional width and, after a dot, optional decimals (DATE9., YYMMDD10.,
// BEST12.3, DATETIME). The variable name and the format name are names
// (letters, digits, underscore, not starting with a digit); the format name
// is kept in upper case. Width 1 to 32767, decimals 0 to 99.
struct HeaderCell {
  std::string name;
  std::string format;  // empty when there is none
  int32_t width = 0;
  int32_t decimals = 0;
};
bool parse_header_cell(std::string_view cell, HeaderCell* out);
// The FORMAT part alone (blanks around it ignored) into out's format, width
// and decimals; false when it is not a format.
bool parse_format(std::string_view spec, HeaderCell* out);

// Letters, digits and underscore, not starting with a digit, not empty.
bool is_name(std::string_view text);

}  // namespace refhost

// The column definitions of ivl apply: NAME=FUNCTION(ARG, ...).
//
// Each argument is a column of the file (or a column added by an earlier
// --add; the exact name, else the only one that matches ignoring case) or a
// literal: a quoted text ('MONTH' or "MONTH", a doubled quote inside), a
// number, a missing token, a date, a datetime or a time. A text argument
// (interval, method, alignment, base) given as a literal must be quoted; a
// value argument may be quoted or not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/evaluate.h"

namespace cli {

struct operand {
  enum class kind { column, literal } what = kind::literal;
  size_t column = 0;  // kind::column: header columns first, then added ones
  std::string text;   // kind::literal: the text, unquoted
};

struct column_definition {
  std::string name;
  const function_info* function = nullptr;
  std::vector<operand> args;  // argument i is args[i - 1]
};

// Reads spec against the columns known so far. On failure returns false
// with a message that names the definition and what to change.
bool parse_add(std::string_view spec, const std::vector<std::string>& columns,
               column_definition& out, std::string& error);

// The column of that name: an exact match, else the only match ignoring case.
bool find_column(const std::vector<std::string>& names, std::string_view name, size_t& index);

}  // namespace cli

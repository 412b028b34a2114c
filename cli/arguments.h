// The arguments of one call, from text to what the module is given, and the
// explanation of a failed call. count, advance, batch, apply and seq all go
// through here, so a value is read, fitted to its interval and refused the
// same way by every command.
//
// Values must fit the interval: a date given to a datetime interval means
// its midnight; a datetime given to a date interval, a time given to a date
// or datetime interval, and a date given to a time interval are refused. A
// plain number where a date, datetime or time is expected is refused unless
// --raw is given (then it is a host number). N is always a plain number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/evaluate.h"
#include "host/values/interval_kinds.h"

namespace cli {

// What a call needs from text: arguments 1..count as the module takes them.
struct prepared_call {
  const function_info* function = nullptr;
  int count = 0;
  std::string_view texts[6];  // every argument as written
  double numbers[6] = {};     // value arguments
  ivl_kind kinds[6] = {};     // the kind of each value argument after fitting
  ivl_kind interval_kind = IVL_KIND_DATE;
  bool interval_known = false;
  bool custom = false;
};

// Reads arguments args[1..count] (args[0] is unused) for function f. On a
// value that cannot be read or does not fit, returns false with a message
// that names the argument in error. An interval the command does not know
// is left for the module to refuse (its values are then taken as written).
bool prepare_call(evaluator& ev, const function_info& f, const std::string_view* args, int count,
                  bool raw, prepared_call& out, std::string& error);

// Hands a prepared call to the evaluator and calls it.
call_result make_call(evaluator& ev, const prepared_call& call);

// Why a call failed, in words: the argument at fault and how to mend it (an
// unknown interval with the nearest names, a word that is not a method or an
// alignment, a missing value, a result outside the years 1582 to 20000).
std::string explain_failure(evaluator& ev, const prepared_call& call, const call_result& result);

// The form a result is written in: the start's kind for advance (a date
// given to a datetime interval gives a datetime), a number for count or with
// raw.
ivl_kind result_kind(const prepared_call& call, bool raw);

// Whether a result has a written form; false for a date or datetime outside
// the years 1582 to 20000 (its message then says so, with the host number).
bool result_fits(double value, ivl_kind kind, std::string& message);

// The method words and alignment words of the module. A text that is none
// of them gets a message with the words and the nearest one.
bool is_method_word(std::string_view text);
bool is_alignment_word(std::string_view text);
std::string word_problem(std::string_view text, bool alignment);

// Writes a value for people: its ISO form, or with a strftime pattern
// (--format) dates and datetimes through the C library's strftime. Missing
// values and plain numbers are written as they are.
std::string written(double value, ivl_kind kind, const std::string& pattern);

}  // namespace cli

// The arguments of one call, from text to what the module is given, and the
// explanation of a failed call. count, advance, batch, apply and seq all go
// through here, so a value is read, fitted to its interval and refused the
// same way by every command; every judgment is the embedding interface's
// (host/ivl_host.h), the one every front end shares.
//
// Values must fit the interval: a date given to a datetime interval means
// its midnight, a datetime at midnight given to a date interval that date; a
// datetime with a time of day given to a date interval, a time given to a
// date or datetime interval, and a date given to a time interval are
// refused. A plain number where a date, datetime or time is expected is
// refused unless --raw is given (then it is a host number). N is always a
// plain number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/evaluate.h"

namespace cli {

// What a call needs from text: arguments 1..count as the module takes them.
struct prepared_call {
  const function_info* function = nullptr;
  int count = 0;
  std::string_view texts[6];  // every argument as written
  double numbers[6] = {};     // value arguments, as the module takes them
  ivl_kind kinds[6] = {};     // the kind each value argument was written in
  ivl_kind interval_kind = IVL_KIND_DATE;
  bool interval_known = false;
  int fraction_digits = -1;  // of the start, when it was written with a fraction
};

// Reads arguments args[1..count] (args[0] is unused) for function f. On a
// value that cannot be read or does not fit, returns false with a message
// that names the argument in error. An interval the command does not know
// is left for the module to refuse (its values are then taken as written).
bool prepare_call(evaluator& ev, const function_info& f, const std::string_view* args, int count,
                  bool raw, prepared_call& out, std::string& error);

// Hands a prepared call to the evaluator and calls it.
call_result make_call(evaluator& ev, const prepared_call& call);

// Why a call failed, in the words every front end uses: the argument at
// fault and how to mend it, or why there is no result.
std::string explain_failure(evaluator& ev, const prepared_call& call, const call_result& result);

// The form a result is written in: the start's (a date given to a datetime
// interval gives a datetime), a number for count or with raw; and the
// result in that form.
ivl_kind result_kind(const prepared_call& call, bool raw);
double result_value(const prepared_call& call, double value, bool raw);

// Whether a result has a written form; false for a date or datetime outside
// 1582-01-01 to 20000-12-31 (its message then says so, with the host number).
bool result_fits(double value, ivl_kind kind, std::string& message);

// The method words and alignment words of the module, and the message for a
// text that is none of them (naming argument 4, with the nearest word).
bool is_method_word(std::string_view text);
bool is_alignment_word(std::string_view text);
std::string word_problem(evaluator& ev, std::string_view text, bool alignment);

// Writes a value for people: its ISO form (a datetime or time with
// fraction_digits digits when that is 0 or more), or with a strftime
// pattern (--format) dates and datetimes through the C library's strftime.
// Missing values and plain numbers are written as they are.
std::string written(double value, ivl_kind kind, const std::string& pattern,
                    int fraction_digits = -1);

// Whether a strftime pattern asks for a time zone (%s, %z, %Z), which
// values here do not have: the conversion it names, or 0.
char zone_conversion(std::string_view pattern);

}  // namespace cli

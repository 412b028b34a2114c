// The judgments the embedding interface makes once for every front end, on
// a session the caller already holds (a SessionCall): what an interval
// takes, whether a base interval can measure positions in an interval, which
// argument of a failed count is at fault, and the one message for a failed
// row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/embed/embed_session.h"
#include "host/values/interval_kinds.h"

namespace refhost {

// The texts and numbers of one row, as the module is given them.
struct row_arguments {
  bool advance = false;
  int count = 3;  // arguments given: 3, 4 or 5
  std::string_view interval;
  double start = 0;
  double third = 0;  // end or n
  std::string_view word;
  std::string_view base;
};

// "interval", "start", "end"/"n", "method"/"alignment", "base"; "" else.
const char* argument_name(bool advance, int argument);
// "argument 2 (start)".
std::string argument_words(bool advance, int argument);

// The base interval a catalogue interval takes by itself ("MONTH" for QTR,
// "DTDAY" for DTWEEK); "" for a custom interval, OBS, NONE and a text that is
// no catalogue interval.
std::string derived_base(std::string_view interval);

// Whether base can measure positions in interval: the same kind of values,
// and no coarser. false with the message (naming argument 5) when not.
// Judgments are kept for the last pair of texts asked about.
bool base_fits(ivl_session& session, std::string_view interval, std::string_view base,
               std::string* message);

// The argument at fault of a count that failed with code and flagged none:
// 1 an interval the module refuses, 2 or 3 a missing value, 4 a method that
// is not one; 0 when no argument is (the values lie outside the calendar).
uint8_t count_fault(ivl_session& session, const row_arguments& row, int32_t code);

// The one message for a failed row (see ivl_failure_message).
std::string failure_message(ivl_session& session, const row_arguments& row, int32_t code,
                            uint8_t flag);

// The message for a word that is not a method (alignment false) or an
// alignment, with the nearest word.
std::string word_problem(std::string_view text, bool alignment);

// One call of the module on a block of its own (the session's block may be
// in use): the result, the code and the flagged argument.
struct single_answer {
  double value;
  int32_t code;
  uint8_t flag;
};
single_answer call_module(ivl_session& session, const row_arguments& row);

}  // namespace refhost

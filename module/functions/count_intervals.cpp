// The interval count function: word 1 of the function vector.
//
// Arguments: 1 the interval specification (text), 2 start, 3 end (host
// numbers), 4 the counting method (text, optional). The discrete method
// counts the interval boundaries after start up to end; the continuous method
// counts whole intervals elapsed from start, which is the discrete count or
// one less. The result slot is always written: the count, or "." with
// STATUS_MISSING_ARGUMENT (start or end missing) or STATUS_INVALID_ARGUMENT.
// No flag byte is set and nothing is logged here.
#include <cassert>
#include <cstring>

#include "module/arith/align.h"
#include "module/arith/count.h"
#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"
#include "module/functions/entry_functions.h"
#include "module/interval/parser.h"

namespace ivl {

namespace {

// The method words, each framed by blanks; searched over its 35 characters
// and the NUL that ends it.
constexpr char METHOD_WORDS[] = " C D CONT DISC CONTINUOUS DISCRETE ";
constexpr int32_t METHOD_WORDS_SEARCHED = 36;
static_assert(sizeof METHOD_WORDS == METHOD_WORDS_SEARCHED);
constexpr int32_t METHOD_MAX_LENGTH = 10;  // CONTINUOUS

int32_t fail(double* result, int32_t code) {
  *result = missing_value();
  return code;
}

// The interval argument, trimmed and parsed -> true when it parsed. A lone
// "." after blanks is refused; without blanks it is the bare number ".".
bool parse_interval_argument(const text_descriptor& text, parsed_interval* record) {
  int32_t length = 0;
  int32_t offset = 0;
  trim_bounds(text.bytes, text.length, &length, &offset);
  const char* trimmed = text.bytes + offset;
  if (length == 1 && trimmed[0] == '.' && offset > 0) return false;
  return parse_interval(trimmed, length, record) == PARSE_OK;
}

// The method argument -> its letter ('C' or 'D'), or 0 when it is not a
// method word.
char read_method(const text_descriptor& text) {
  int32_t length = 0;
  int32_t offset = 0;
  trim_bounds(text.bytes, text.length, &length, &offset);
  if (length == 0 || length > METHOD_MAX_LENGTH) return 0;
  if (length == 1) {
    // A single letter is a word of the list exactly when it is C or D (no
    // other lone letter stands between two blanks there): no search.
    char letter = text.bytes[offset];
    upcase_text(&letter, 1);
    return letter == 'C' || letter == 'D' ? letter : 0;
  }

  char work[METHOD_MAX_LENGTH + 2];  // blank, word, blank
  work[0] = ' ';
  std::memcpy(work + 1, text.bytes + offset, static_cast<size_t>(length));
  upcase_text(work + 1, length);
  work[length + 1] = ' ';
  if (find_text(METHOD_WORDS, METHOD_WORDS_SEARCHED, work, length + 2) < 0) return 0;
  return work[1];
}

}  // namespace

int32_t count_intervals(argument_block* block, double* result) {
  assert(block->count() >= 3);  // the host always passes the first three
  const double start = block->number(2);
  const double end = block->number(3);
  if (is_nan(start) || is_nan(end)) return fail(result, STATUS_MISSING_ARGUMENT);

  parsed_interval record;
  if (!parse_interval_argument(block->text(1), &record)) {
    return fail(result, STATUS_INVALID_ARGUMENT);
  }

  char method = 'D';
  if (block->count() >= 4) {
    method = read_method(block->text(4));
    if (method == 0) return fail(result, STATUS_INVALID_ARGUMENT);
  }

  // The continuous correction places the days the count placed: one memo
  // for the three.
  day_memo memo;
  const double count = count_boundaries(&record, start, end, method == 'C' ? &memo : nullptr);
  if (is_nan(count)) return fail(result, STATUS_INVALID_ARGUMENT);
  *result = count;
  if (method != 'C') return STATUS_OK;

  // Continuous: the count stands unless advancing start by it, same position,
  // overshoots end; then one less must not overshoot.
  double reached = align_advance(&record, start, count, 'S', nullptr, &memo);
  if (!(reached > end)) return STATUS_OK;
  *result = count - 1;
  reached = align_advance(&record, start, count - 1, 'S', nullptr, &memo);
  if (!(reached > end)) return STATUS_OK;
  return fail(result, STATUS_INVALID_ARGUMENT);
}

}  // namespace ivl

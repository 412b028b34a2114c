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
#include "module/functions/text_arguments.h"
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

constexpr keyword_list METHODS = {METHOD_WORDS, METHOD_WORDS_SEARCHED, METHOD_MAX_LENGTH, "CD"};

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
    method = read_keyword(block->text(4), METHODS);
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
  // overshoots end; then one less must not overshoot. Both alignments place
  // start in its own interval alike: the second takes that from the first.
  same_position_origin origin;
  double reached = align_advance(&record, start, count, 'S', nullptr, &memo, &origin);
  if (!(reached > end)) return STATUS_OK;
  *result = count - 1;
  reached = align_advance(&record, start, count - 1, 'S', nullptr, &memo, &origin);
  if (!(reached > end)) return STATUS_OK;
  return fail(result, STATUS_INVALID_ARGUMENT);
}

}  // namespace ivl

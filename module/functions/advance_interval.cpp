// The interval advance function: words 2 and 3 of the function vector.
//
// Arguments: 1 the interval specification (text), 2 start, 3 n (host
// numbers), 4 the alignment (text, optional), 5 the base interval
// specification (text, optional, only with an alignment). Three arguments
// give the beginning of the target interval; an alignment places the result
// at its beginning, middle, end or at start's position.
//
// The checks run in the order interval, start, n, base interval, alignment;
// the first that fails sets the invalid flag of its argument (one flag at
// most) and writes ".". A core that cannot compute leaves its missing value
// in the result slot and flags nothing. Custom intervals let .I and .M (the
// open ends of their tables) through as starts and as results.
#include <cassert>
#include <cstring>

#include "module/arith/advance.h"
#include "module/arith/align.h"
#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"
#include "module/functions/entry_functions.h"
#include "module/functions/text_arguments.h"
#include "module/interval/catalogue.h"
#include "module/interval/parser.h"

namespace ivl {

namespace {

// The alignment words, each framed by blanks: 64 characters.
constexpr char ALIGNMENT_WORDS[] =
    " B M E S BEGINNING BEGIN BEG MIDDLE MID ENDING END SAMEDAY SAME ";
constexpr int32_t ALIGNMENT_WORDS_LENGTH = 64;
static_assert(sizeof ALIGNMENT_WORDS == ALIGNMENT_WORDS_LENGTH + 1);
constexpr int32_t ALIGNMENT_MAX_LENGTH = 12;  // longer texts are refused before the search

int32_t fail(argument_block* block, int argument, double* result, int32_t code) {
  *result = missing_value();
  block->flag(argument);
  return code;
}

// .I (after the last row) and .M (before the first) are the open ends of a
// custom interval's table.
bool is_open_end(double value) {
  const char letter = missing_letter(value);
  return letter == 'I' || letter == 'M';
}

constexpr keyword_list ALIGNMENTS = {ALIGNMENT_WORDS, ALIGNMENT_WORDS_LENGTH, ALIGNMENT_MAX_LENGTH,
                                     "BMES"};

}  // namespace

int32_t advance_interval(argument_block* block, double* result) {
  assert(block->count() >= 3);  // the host always passes the first three

  parsed_interval record;
  if (!parse_interval_argument(block->text(1), &record)) {
    return fail(block, 1, result, STATUS_INVALID_ARGUMENT);
  }

  const double start = block->number(2);
  const double n = block->number(3);
  // A custom interval takes .I and .M as starts; every other NaN, of any
  // pattern, is a missing start.
  const bool start_usable = !is_nan(start) || (record.code == CODE_CUSTOM && is_open_end(start));
  if (!start_usable) return fail(block, 2, result, STATUS_MISSING_ARGUMENT);
  if (is_nan(n)) return fail(block, 3, result, STATUS_MISSING_ARGUMENT);

  double value;
  if (block->count() >= 4) {
    parsed_interval base;
    parsed_interval* base_slot = nullptr;
    if (block->count() >= 5) {
      int32_t length = 0;
      int32_t offset = 0;
      const text_descriptor& base_text = block->text(5);
      trim_bounds(base_text.bytes, base_text.length, &length, &offset);
      if (parse_interval(base_text.bytes + offset, length, &base) != PARSE_OK) {
        return fail(block, 5, result, STATUS_INVALID_ARGUMENT);
      }
      base_slot = &base;
    }
    const char alignment = read_keyword(block->text(4), ALIGNMENTS);
    if (alignment == 0) return fail(block, 4, result, STATUS_INVALID_ARGUMENT);
    value = zintal2(&record, start, n, alignment, base_slot);
  } else {
    value = zintnx2(&record, start, n);
  }

  *result = value;
  if (!is_nan(value) || is_open_end(value)) return STATUS_OK;
  return STATUS_INVALID_ARGUMENT;
}

}  // namespace ivl

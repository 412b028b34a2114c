// The syntax of an interval specification: its upper-cased text read into a
// parsed interval record, with a name outside the catalogue marked for the
// custom resolution (which asks the session's custom interval registry and
// is the parser's, not the syntax's).
//
// A specification is 1 to 21 characters, one of:
//   - a catalogue specification: an optional prefix "DT", or "T" not followed
//     by "E" (TENDAY is its own name); a catalogue name; for WEEKDAY an
//     optional weekend of 1 to 6 digits 1..7 (1 = Sunday) followed by W; an
//     optional multiplier; an optional dot and shift index;
//   - a bare number: digits, optionally followed by a lone dot (observations);
//   - a custom interval name, then an optional multiplier and an optional dot
//     with a shift index. The name is the leading run of letters (the digits
//     of a retail name such as R445MON counting as letters), or, for a text
//     with other characters in it (MY_CAL2.1), everything up to the last
//     non-digit before its last dot; the custom resolution may also take the
//     whole text as the name.
// Multipliers and shift indexes are at most 32767; a shift index s must
// satisfy 1 <= s <= multiplier x shift factor of the code.
//
// Plain code over the text and the character class table it is given: no
// host call, no allocation, nothing kept. The module's parser reads every
// specification with it, and the reference host reads interval texts with
// the same code when it tells a front end what kind of values an interval
// takes.
#pragma once

#include <cstdint>

#include "module/frame/host_context.h"
#include "module/interval/catalogue.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// The results of reading a specification: parse_interval answers any of
// them, the syntax all but the null argument, the length and the loading.
inline constexpr int32_t PARSE_OK = 0;
inline constexpr int32_t PARSE_NULL_ARGUMENT = 1001;
inline constexpr int32_t PARSE_TOO_LONG = 101;
inline constexpr int32_t PARSE_BAD_SYNTAX = 102;
inline constexpr int32_t PARSE_UNKNOWN_NAME = 103;
inline constexpr int32_t PARSE_BAD_MULTIPLIER = 1;
inline constexpr int32_t PARSE_BAD_SHIFT = 2;
inline constexpr int32_t PARSE_LOAD_FAILED = -1;

// What the syntax found besides the record.
struct interval_syntax {
  // The name part: its length in the text, prefix included (for a text with
  // other characters in it, the name as cut before its multiplier and shift).
  int32_t name_length;
  // 2 for the prefix DT, 1 for T, 0 for none (judged only for a name part of
  // letters, before the catalogue look-up).
  int32_t prefix_length;
  // The catalogue code of the name (CODE_OBS for a bare number); CODE_CUSTOM
  // for a name the catalogue does not hold, left to the custom resolution;
  // -1 when the text fails before its name is judged.
  int32_t code;
};

// The pieces of the reading. Defined here, in the header, so that the parser
// (which runs on every call of an interval function) has them inlined.
namespace syntax_detail {

constexpr int32_t LIMIT = 32767;  // multiplier and shift index
constexpr int WEEKEND_DIGITS_MAX = 6;

// What the character class table says of a byte.
struct char_classes {
  const uint8_t* table;
  bool is_digit(char c) const { return (table[static_cast<unsigned char>(c)] & CLASS_DIGIT) != 0; }
  bool is_letter(char c) const {
    return (table[static_cast<unsigned char>(c)] & (CLASS_LETTER_UPPER | CLASS_LETTER_LOWER)) != 0;
  }
};

// work[0, length) -> the position of the three retail digits of a name such
// as R445MON, or -1. Only the first of the groups 445, 454, 544 found counts
// (tried in that order); it must not start the text, must follow an R and be
// followed by YR, QTR or MON.
inline int32_t retail_digits(const char* work, int32_t length) {
  // Whatever group is found first, it only counts after an R, so a text with
  // no R followed by a 4 or a 5 has none: the common case, decided in one
  // pass without the searches.
  bool possible = false;
  for (int32_t i = 0; i + 1 < length && !possible; ++i) {
    possible = work[i] == 'R' && (work[i + 1] == '4' || work[i + 1] == '5');
  }
  if (!possible) return -1;

  // Three-byte groups in a text of at most 21 bytes: compared in place, as
  // find_text and wzstcom would answer for them.
  static constexpr char GROUPS[3][3] = {{'4', '4', '5'}, {'4', '5', '4'}, {'5', '4', '4'}};
  int32_t at = -1;
  for (const auto& group : GROUPS) {
    for (int32_t i = 0; i + 3 <= length && at < 0; ++i) {
      if (work[i] == group[0] && work[i + 1] == group[1] && work[i + 2] == group[2]) at = i;
    }
    if (at >= 0) break;
  }
  if (at <= 0 || work[at - 1] != 'R') return -1;

  const char* suffix = work + at + 3;
  const int32_t rest = length - (at + 3);
  if (rest >= 2 && suffix[0] == 'Y' && suffix[1] == 'R') return at;
  if (rest >= 3 && suffix[0] == 'Q' && suffix[1] == 'T' && suffix[2] == 'R') return at;
  if (rest >= 3 && suffix[0] == 'M' && suffix[1] == 'O' && suffix[2] == 'N') return at;
  return -1;
}

// Digits work[from, to) -> 0 and the value, capped as it is built so that it
// never passes the limit; over_limit when it would, PARSE_BAD_SYNTAX for a
// non-digit.
inline int32_t read_number(const char* work, int32_t from, int32_t to, const char_classes& classes,
                           int32_t over_limit, int32_t* out_value) {
  int32_t value = 0;  // [0, LIMIT]
  for (int32_t i = from; i < to; ++i) {
    const int digit = work[i] - '0';
    if (!classes.is_digit(work[i]) || digit < 0 || digit > 9) return PARSE_BAD_SYNTAX;
    value = value * 10 + digit;
    if (value > LIMIT) return over_limit;
  }
  *out_value = value;
  return PARSE_OK;
}

// What the scan of a specification found: where the name part ends, where
// its dot and its W stand (-1 when there is none).
struct spec_layout {
  int32_t name_end;
  int32_t dot_at;
  int32_t w_at;
};

// Name scan: the leading run of letters, in which the digits of a retail
// name count as letters. Where the retail digits lie is only asked when the
// run meets a character that is not a letter (never for MONTH).
inline int32_t scan_name(const char* work, int32_t length, const char_classes& classes) {
  constexpr int32_t NOT_ASKED = -2;
  int32_t retail_at = NOT_ASKED;
  int32_t name_end = 0;
  while (name_end < length) {
    if (!classes.is_letter(work[name_end])) {
      if (retail_at == NOT_ASKED) retail_at = retail_digits(work, length);
      const bool retail = retail_at >= 0 && name_end >= retail_at && name_end < retail_at + 3;
      if (!retail) break;
    }
    ++name_end;
  }
  return name_end;
}

// Tail scan: after the name, digits, one dot, and one W before any dot.
// False when another character (or a second W, or a W after the dot) makes
// the tail irregular; PARSE_BAD_SYNTAX in *status for a second dot.
inline bool scan_tail(const char* work, int32_t length, const char_classes& classes,
                      spec_layout* layout, int32_t* status) {
  for (int32_t i = layout->name_end; i < length; ++i) {
    const char c = work[i];
    if (classes.is_digit(c)) continue;
    if (c == '.') {
      if (layout->dot_at >= 0) {
        *status = PARSE_BAD_SYNTAX;
        return true;
      }
      layout->dot_at = i;
    } else if ((c == 'W' || c == 'w') && layout->w_at < 0 && layout->dot_at < 0) {
      layout->w_at = i;
    } else {
      return false;
    }
  }
  return true;
}

// A custom name with other characters in it (MY_CAL2.1): it ends at the last
// non-digit before the last dot, or before the end; a W means nothing here.
inline int32_t cut_irregular_name(const char* work, int32_t length, const char_classes& classes,
                                  spec_layout* layout) {
  layout->dot_at = -1;
  layout->w_at = -1;
  for (int32_t i = length - 1; i >= 0; --i) {
    if (work[i] == '.') {
      layout->dot_at = i;
      break;
    }
  }
  int32_t candidate_end = length;
  if (layout->dot_at >= 0) {
    for (int32_t i = layout->dot_at + 1; i < length; ++i) {
      if (!classes.is_digit(work[i])) return PARSE_BAD_SYNTAX;
    }
    candidate_end = layout->dot_at;
  }
  layout->name_end = candidate_end;
  while (layout->name_end > 0 && classes.is_digit(work[layout->name_end - 1])) --layout->name_end;
  return PARSE_OK;
}

// A bare number counts observations: digits, then at most a lone dot.
inline int32_t parse_bare_number(const char* work, int32_t length, const char_classes& classes,
                                 const spec_layout& layout, parsed_interval* record) {
  if (layout.w_at >= 0) return PARSE_BAD_SYNTAX;
  const int32_t digits_end = layout.dot_at >= 0 ? layout.dot_at : length;
  if (layout.dot_at >= 0 && layout.dot_at + 1 < length) return PARSE_BAD_SHIFT;
  int32_t multiplier = 1;
  if (digits_end > 0) {
    const int32_t status =
        read_number(work, 0, digits_end, classes, PARSE_BAD_MULTIPLIER, &multiplier);
    if (status != PARSE_OK) return status;
    if (multiplier == 0) return PARSE_BAD_MULTIPLIER;
  }
  record->multiplier = multiplier;
  record->kind = KIND_OBSERVATIONS;
  record->code = CODE_OBS;
  return PARSE_OK;
}

// Prefix: DT, or T not followed by E (TENDAY is its own name), makes the
// values seconds; the rest of the name part is looked up in the catalogue.
// The code, or -1 when the name is not a catalogue name.
inline int32_t catalogue_code(const char* work, int32_t name_end, int32_t* prefix_length,
                              parsed_interval* record) {
  int32_t catalogue_start = 0;
  if (name_end >= 2 && work[0] == 'D' && work[1] == 'T') {
    catalogue_start = 2;
  } else if (name_end >= 2 && work[0] == 'T' && work[1] != 'E') {
    catalogue_start = 1;
  }
  if (catalogue_start > 0) {
    *prefix_length = catalogue_start;
    record->kind = KIND_SECONDS;
  }
  if (name_end < 2 || name_end - catalogue_start < 2) return -1;
  return recognise_interval_name(work + catalogue_start, name_end - catalogue_start);
}

// Weekend digits of WEEKDAY: 1 to 6 digits 1..7 (1 = Sunday) before the W,
// leaving at least one working day; Saturday and Sunday when there is no W.
// Where the multiplier starts, in *multiplier_start.
inline int32_t read_weekend(const char* work, const char_classes& classes,
                            const spec_layout& layout, parsed_interval* record,
                            int32_t* multiplier_start) {
  if (layout.w_at < 0) {
    record->weekend[0] = 1;  // Sunday
    record->weekend[6] = 1;  // Saturday
    record->workdays = 5;
    return PARSE_OK;
  }
  const int32_t digits = layout.w_at - layout.name_end;
  if (digits == 0 || digits > WEEKEND_DIGITS_MAX) return PARSE_BAD_SYNTAX;
  for (int32_t i = layout.name_end; i < layout.w_at; ++i) {
    const int day = work[i] - '0';
    if (!classes.is_digit(work[i]) || day < 1 || day > 7) return PARSE_BAD_SYNTAX;
    record->weekend[day - 1] = 1;
  }
  int workdays = 0;
  for (uint8_t off : record->weekend) workdays += off == 0 ? 1 : 0;
  if (workdays == 0) return PARSE_BAD_SYNTAX;
  record->workdays = static_cast<uint8_t>(workdays);
  *multiplier_start = layout.w_at + 1;
  return PARSE_OK;
}

// Multiplier and shift: the digits up to the dot (1 when none), then the
// shift index after it, 1 <= s <= multiplier x shift factor; a dot with
// nothing after it means no shift (MONTH. equals MONTH).
inline int32_t read_multiplier_and_shift(const char* work, int32_t length,
                                         const char_classes& classes, const spec_layout& layout,
                                         int32_t multiplier_start, parsed_interval* record) {
  const int32_t multiplier_end = layout.dot_at >= 0 ? layout.dot_at : length;
  int32_t multiplier = 1;
  if (multiplier_end > multiplier_start) {
    const int32_t status = read_number(work, multiplier_start, multiplier_end, classes,
                                       PARSE_BAD_MULTIPLIER, &multiplier);
    if (status != PARSE_OK) return status;
    if (multiplier == 0) return PARSE_BAD_MULTIPLIER;
  }
  record->multiplier = multiplier;

  if (layout.dot_at >= 0 && layout.dot_at + 1 < length) {
    int32_t index = 0;
    const int32_t status =
        read_number(work, layout.dot_at + 1, length, classes, PARSE_BAD_SHIFT, &index);
    if (status != PARSE_OK) return status;
    const int64_t largest = static_cast<int64_t>(multiplier) * shift_factor(record->code);
    if (index == 0 || index > largest) return PARSE_BAD_SHIFT;
    record->shift = index - 1;
  }
  return PARSE_OK;
}

}  // namespace syntax_detail

// work: a specification upper-cased, 1 to SPEC_MAX_LENGTH bytes (the caller
// checks the length); class_table: the session's character class table
// (CLASS_DIGIT, CLASS_LETTER_UPPER, CLASS_LETTER_LOWER bits); record: cleared
// to zero with multiplier 1. -> a PARSE_* result:
//   - a catalogue specification or a bare number: PARSE_OK with the record
//     filled, or the failure (syntax->code already holds the name's code
//     when the failure lies after it: the weekend, the multiplier, the shift);
//   - a name outside the catalogue (syntax->code CODE_CUSTOM): the record's
//     code is CODE_CUSTOM and the result is what the rest of the text gives
//     when the name part is the custom interval's name: PARSE_OK with the
//     multiplier and shift in the record, or the failure. The kind is not
//     set (the custom interval's default format gives it);
//   - a second dot, or non-digits after the last dot of a text with other
//     characters in it: PARSE_BAD_SYNTAX with syntax->code -1.
// syntax->name_length is set in every case.
[[gnu::always_inline]] inline int32_t read_interval_syntax(const char* work, int32_t length,
                                                           const uint8_t* class_table,
                                                           parsed_interval* record,
                                                           interval_syntax* syntax) {
  using namespace syntax_detail;
  const syntax_detail::char_classes classes{class_table};
  spec_layout layout = {scan_name(work, length, classes), -1, -1};
  syntax->name_length = layout.name_end;
  syntax->prefix_length = 0;
  syntax->code = -1;
  int32_t status = PARSE_OK;
  const bool regular = scan_tail(work, length, classes, &layout, &status);
  if (status != PARSE_OK) return status;

  int32_t code = -1;
  if (!regular) {
    status = cut_irregular_name(work, length, classes, &layout);
    if (status != PARSE_OK) return status;
    syntax->name_length = layout.name_end;
  } else if (layout.name_end == 0) {
    syntax->code = CODE_OBS;
    return parse_bare_number(work, length, classes, layout, record);
  } else {
    code = catalogue_code(work, layout.name_end, &syntax->prefix_length, record);
  }
  // A name outside the catalogue is read as a custom interval's: the custom
  // resolution decides whether it is one.
  if (code < 0) code = CODE_CUSTOM;
  syntax->code = code;
  record->code = static_cast<uint8_t>(code);

  int32_t multiplier_start = layout.name_end;
  if (code == CODE_WEEKDAY) {
    status = read_weekend(work, classes, layout, record, &multiplier_start);
    if (status != PARSE_OK) return status;
  } else if (layout.w_at >= 0) {
    return PARSE_BAD_SYNTAX;
  }
  // NONE takes nothing after its name.
  if (code == CODE_NONE && multiplier_start < length) return PARSE_UNKNOWN_NAME;

  status = read_multiplier_and_shift(work, length, classes, layout, multiplier_start, record);
  if (status != PARSE_OK || code == CODE_CUSTOM) return status;

  if (syntax->prefix_length == 0) {
    if (code == CODE_NONE) {
      record->kind = KIND_NONE;
    } else if (code == CODE_OBS) {
      record->kind = KIND_OBSERVATIONS;
    } else {
      record->kind = code < CODE_DAY ? KIND_SECONDS : KIND_DAYS;
    }
  }
  return PARSE_OK;
}

}  // namespace ivl

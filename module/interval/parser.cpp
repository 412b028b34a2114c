// The interval specification parser.
//
// A specification is 1 to 21 characters, one of:
//   - a catalogue specification: an optional prefix "DT", or "T" not followed
//     by "E" (TENDAY is its own name); a catalogue name; for WEEKDAY an
//     optional weekend of 1 to 6 digits 1..7 (1 = Sunday) followed by W; an
//     optional multiplier; an optional dot and shift index;
//   - a bare number: digits, optionally followed by a lone dot (observations);
//   - a custom interval name registered for the session, then an optional
//     multiplier and an optional dot with a shift index.
// Multipliers and shift indexes are at most 32767; a shift index s must
// satisfy 1 <= s <= multiplier x shift factor of the code.
//
// The parser works in a fixed 21-byte upper-cased work copy, allocates
// nothing and calls the host only to upper-case (when the session encoding
// asks for it) and, for a name outside the catalogue, through the custom
// interval registry and loader.
#include "module/interval/parser.h"

#include <cstring>

#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/text_utils.h"
#include "module/interval/catalogue.h"
#include "module/interval/format_category.h"

namespace ivl {

namespace {

constexpr int32_t LIMIT = 32767;  // multiplier and shift index
constexpr int WEEKEND_DIGITS_MAX = 6;
constexpr int DEFAULT_FORMAT_FIELD = 32;

// What the character class table says of a byte.
struct char_classes {
  const uint8_t* table;
  bool is_digit(char c) const { return (table[static_cast<unsigned char>(c)] & CLASS_DIGIT) != 0; }
  bool is_letter(char c) const {
    return (table[static_cast<unsigned char>(c)] & (CLASS_LETTER_UPPER | CLASS_LETTER_LOWER)) != 0;
  }
};

// The length of a NUL-terminated text, but never more than one past the
// longest specification: anything longer is refused in any case.
int32_t measured_length(const char* text) {
  int32_t n = 0;
  while (n <= SPEC_MAX_LENGTH && text[n] != '\0') ++n;
  return n;
}

// work[0, length) -> the position of the three retail digits of a name such
// as R445MON, or -1. Only the first of the groups 445, 454, 544 found counts
// (tried in that order); it must not start the text, must follow an R and be
// followed by YR, QTR or MON.
int32_t retail_digits(const char* work, int32_t length) {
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
int32_t read_number(const char* work, int32_t from, int32_t to, const char_classes& classes,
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
int32_t scan_name(const char* work, int32_t length, const char_classes& classes) {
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
bool scan_tail(const char* work, int32_t length, const char_classes& classes, spec_layout* layout,
               int32_t* status) {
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
int32_t cut_irregular_name(const char* work, int32_t length, const char_classes& classes,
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
int32_t parse_bare_number(const char* work, int32_t length, const char_classes& classes,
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
int32_t catalogue_code(const char* work, int32_t name_end, bool* prefixed,
                       parsed_interval* record) {
  int32_t catalogue_start = 0;
  if (name_end >= 2 && work[0] == 'D' && work[1] == 'T') {
    catalogue_start = 2;
  } else if (name_end >= 2 && work[0] == 'T' && work[1] != 'E') {
    catalogue_start = 1;
  }
  if (catalogue_start > 0) {
    *prefixed = true;
    record->kind = KIND_SECONDS;
  }
  if (name_end < 2 || name_end - catalogue_start < 2) return -1;
  return recognise_interval_name(work + catalogue_start, name_end - catalogue_start);
}

// Custom route: the registry knows the name part (prefix included), or else
// the whole text, which then leaves nothing after the name. The code, or
// PARSE_UNKNOWN_NAME in *status.
int32_t custom_code(const char* text, int32_t length, spec_layout* layout, int32_t* status) {
  if (layout->name_end == 0) {
    *status = PARSE_UNKNOWN_NAME;
    return -1;
  }
  int32_t code = is_custom_interval(text, layout->name_end);
  if (code > 0) return code;
  code = is_custom_interval(text, length);
  if (code <= 0) {
    *status = PARSE_UNKNOWN_NAME;
    return -1;
  }
  *layout = {length, -1, -1};
  return code;
}

// Weekend digits of WEEKDAY: 1 to 6 digits 1..7 (1 = Sunday) before the W,
// leaving at least one working day; Saturday and Sunday when there is no W.
// Where the multiplier starts, in *multiplier_start.
int32_t read_weekend(const char* work, const char_classes& classes, const spec_layout& layout,
                     parsed_interval* record, int32_t* multiplier_start) {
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
int32_t read_multiplier_and_shift(const char* work, int32_t length, const char_classes& classes,
                                  const spec_layout& layout, int32_t multiplier_start,
                                  parsed_interval* record) {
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

// A custom interval's values are those of its default format, whatever a
// prefix said; days when the format has no category.
char custom_kind(parsed_interval* record) {
  char format_name[DEFAULT_FORMAT_FIELD];
  std::memset(format_name, ' ', sizeof format_name);
  int16_t format_length = 0;
  int16_t width = 0;
  int16_t second_width = 0;
  default_format(record, format_name, &format_length, &width, &second_width);
  if (format_length < 0) format_length = 0;
  if (format_length > DEFAULT_FORMAT_FIELD) format_length = DEFAULT_FORMAT_FIELD;
  const int32_t category = format_category(format_name, format_length);
  return category != 0 ? static_cast<char>(category) : KIND_DAYS;
}

// A custom interval's definition must be loadable at parse time; nothing of
// it is kept.
int32_t check_custom_definition(parsed_interval* record) {
  custom_definition* definition = nullptr;
  const int32_t status = get_custom_definition(record, &definition);
  if (status < 0) {
    host_log_status(0, status);
    return PARSE_LOAD_FAILED;
  }
  if (definition != nullptr) release_definition(definition);
  return PARSE_OK;
}

}  // namespace

int32_t parse_interval(const char* text, int32_t length, parsed_interval* record) {
  // The record stays untouched on these two results.
  if (text == nullptr || record == nullptr) return PARSE_NULL_ARGUMENT;
  if (length < 0) length = measured_length(text);
  if (length == 0 || length > SPEC_MAX_LENGTH) return PARSE_TOO_LONG;

  std::memset(record, 0, sizeof *record);
  std::memcpy(record->name, text, static_cast<size_t>(length));
  record->name_length = static_cast<int16_t>(length);
  record->multiplier = 1;

  // Everything below reads the upper-cased work copy, except the registry
  // calls, which get the caller's text.
  char work[SPEC_MAX_LENGTH];
  std::memcpy(work, text, static_cast<size_t>(length));
  upcase_text(work, length);
  const char_classes classes{host()->class_table};

  spec_layout layout = {scan_name(work, length, classes), -1, -1};
  int32_t status = PARSE_OK;
  const bool regular = scan_tail(work, length, classes, &layout, &status);
  if (status != PARSE_OK) return status;

  bool prefixed = false;
  int32_t code = -1;
  if (!regular) {
    status = cut_irregular_name(work, length, classes, &layout);
    if (status != PARSE_OK) return status;
  } else if (layout.name_end == 0) {
    return parse_bare_number(work, length, classes, layout, record);
  } else {
    code = catalogue_code(work, layout.name_end, &prefixed, record);
  }
  if (code < 0) {
    code = custom_code(text, length, &layout, &status);
    if (code < 0) return status;
  }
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
  if (status != PARSE_OK) return status;

  if (code == CODE_CUSTOM) {
    record->kind = custom_kind(record);
    return check_custom_definition(record);
  }
  if (!prefixed) {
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

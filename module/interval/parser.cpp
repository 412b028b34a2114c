// The interval specification parser: the syntax of interval_syntax.h read
// from an upper-cased work copy, then, for a name outside the catalogue, the
// custom resolution.
//
// The parser works in a fixed 21-byte work copy, allocates nothing and calls
// the host only to upper-case (when the session encoding asks for it) and,
// for a name outside the catalogue, through the custom interval registry and
// loader.
#include "module/interval/parser.h"

#include <cstring>

#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/text_utils.h"
#include "module/interval/catalogue.h"
#include "module/interval/format_category.h"
#include "module/interval/interval_syntax.h"

namespace ivl {

namespace {

constexpr int DEFAULT_FORMAT_FIELD = 32;

// The length of a NUL-terminated text, but never more than one past the
// longest specification: anything longer is refused in any case.
int32_t measured_length(const char* text) {
  int32_t n = 0;
  while (n <= SPEC_MAX_LENGTH && text[n] != '\0') ++n;
  return n;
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

// The custom resolution: the registry knows the name part (prefix
// included), or else the whole text, which then leaves nothing after the
// name (no weekend, multiplier or shift). status is what the syntax made of
// the rest of the text with the name part as the name.
int32_t resolve_custom_interval(const char* text, int32_t length, const interval_syntax& syntax,
                                int32_t status, parsed_interval* record) {
  if (syntax.name_length == 0) return PARSE_UNKNOWN_NAME;
  int32_t code = is_custom_interval(text, syntax.name_length);
  if (code <= 0) {
    code = is_custom_interval(text, length);
    if (code <= 0) return PARSE_UNKNOWN_NAME;
    record->multiplier = 1;
    record->shift = 0;
    status = PARSE_OK;
  }
  record->code = static_cast<uint8_t>(code);
  if (status != PARSE_OK) return status;
  record->kind = custom_kind(record);
  return check_custom_definition(record);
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

  // The syntax reads the upper-cased work copy; the registry calls get the
  // caller's text.
  char work[SPEC_MAX_LENGTH];
  upcase_copy(text, work, length);
  interval_syntax syntax;
  const int32_t status = read_interval_syntax(work, length, host()->class_table, record, &syntax);
  if (syntax.code != CODE_CUSTOM) return status;
  return resolve_custom_interval(text, length, syntax, status, record);
}

}  // namespace ivl

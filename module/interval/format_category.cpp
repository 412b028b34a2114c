// Default formats of custom intervals and the categories of format names.
//
// Nothing in a custom interval's name says whether its boundaries are dates,
// datetimes or plain numbers; the format of its BEGIN variable (or, without
// one, the size of its values) does. format_category maps a format name to
// the kind of values it shows: "num" -> 'o', "date" -> 'd', "time" and
// "datetime" -> 's', anything else 0.
//
// The table names are converted to the session's form on every call (the
// session's encoding may change, so nothing is cached) and compared as
// blank-padded texts: exactly, so a lower-case name is not found.
#include "module/interval/format_category.h"

#include "module/custom/data_set_access.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/text_utils.h"
#include "module/interval/format_table.h"

namespace ivl {
namespace {

struct category_kind {
  const char* category;
  int32_t kind;
};

// Tested in this order; the first equal category gives the kind.
constexpr category_kind CATEGORY_KINDS[] = {
    {"num", KIND_OBSERVATIONS},
    {"date", KIND_DAYS},
    {"time", KIND_SECONDS},
    {"datetime", KIND_SECONDS},
};

int32_t text_length(const char* text) {
  int32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

bool is_digit(char c) {
  return (host()->class_table[static_cast<unsigned char>(c)] & CLASS_DIGIT) != 0;
}

}  // namespace

int32_t format_category(const char* name, int32_t length) {
  if (name == nullptr || length < 0) length = 0;
  const format_row* match = nullptr;
  for (int32_t r = 0; r < FORMAT_TABLE_ROWS && match == nullptr; ++r) {
    char converted[32];
    int32_t converted_length = sizeof converted;
    const format_row& row = FORMAT_TABLE[r];
    if (host_convert_text(row.name, text_length(row.name), converted, &converted_length) < 0) {
      continue;
    }
    if (converted_length < 0) converted_length = 0;
    if (converted_length > 32) converted_length = 32;
    if (wzstcom(name, length, converted, converted_length) == 0) match = &row;
  }
  if (match == nullptr) return 0;
  const int32_t category_length = text_length(match->category);
  for (const category_kind& c : CATEGORY_KINDS) {
    if (wzstcom(match->category, category_length, c.category, text_length(c.category)) == 0) {
      return c.kind;
    }
  }
  return 0;
}

void default_format(const parsed_interval* record, char* name_field, int16_t* out_length,
                    int16_t* out_width, int16_t* out_second_width) {
  extended_interval extended{};
  extended.record = *record;
  extended.definition = nullptr;
  if (custom_default_format(&extended, name_field, out_length, out_width, out_second_width) !=
      0) {
    // Once more without the trailing multiplier, shift and dots: MYCAL02 and
    // MYCAL2. are looked up as MYCAL. A name of digits and dots only gets no
    // second attempt.
    int32_t length = record->name_length;
    if (length > NAME_CAPACITY) length = NAME_CAPACITY;
    int32_t last = length - 1;
    while (last >= 0 && (is_digit(record->name[last]) || record->name[last] == '.')) --last;
    if (last >= 0) {
      extended.record.name_length = static_cast<int16_t>(last + 1);
      custom_default_format(&extended, name_field, out_length, out_width, out_second_width);
    }
  }
  if (extended.definition != nullptr) {
    release_definition(extended.definition);
    extended.definition = nullptr;
  }
}

}  // namespace ivl

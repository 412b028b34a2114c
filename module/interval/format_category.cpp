// Default formats of custom intervals and the categories of format names.
//
// Nothing in a custom interval's name says whether its boundaries are dates,
// datetimes or plain numbers; the format of its BEGIN variable (or, without
// one, the size of its values) does. format_category maps a format name to
// the kind of values it shows: "num" -> 'o', "date" -> 'd', "time" and
// "datetime" -> 's', anything else 0.
//
// The table names are converted to the session's form through the host and
// compared as blank-padded texts: exactly, so a lower-case name is not
// found. A row's converted name is kept once the host has converted it, for
// as long as the module serves the same host (until mcn_main runs again), and
// kept names are found through a hash index instead of a scan. The answers
// are those of the plain scan in table order: the first row whose name
// matches decides, and a row whose name has not been converted yet (or could
// not be) is converted when the scan reaches it, before any later row can
// decide.
#include "module/interval/format_category.h"

#include <cstring>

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

// A text without its trailing blanks.
int32_t unpadded_length(const char* text, int32_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

uint32_t hash_of(const char* text, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return h;
}

int32_t kind_of_category(const char* category) {
  const int32_t category_length = text_length(category);
  for (const category_kind& c : CATEGORY_KINDS) {
    if (wzstcom(category, category_length, c.category, text_length(c.category)) == 0) {
      return c.kind;
    }
  }
  return 0;
}

constexpr int32_t INDEX_SLOTS = 1024;  // a power of two, above twice the rows
static_assert(INDEX_SLOTS >= 2 * 441);
constexpr int16_t NO_ROW = -1;

// The converted names of the rows the host has converted, with an index from
// a name (without trailing blanks) to the first such row that has it.
struct converted_names {
  uint32_t generation = 0;  // g_module.host_generation they belong to; 0: none
  int32_t first_unconverted = 0;
  bool converted[FORMAT_TABLE_CAPACITY];
  int8_t length[FORMAT_TABLE_CAPACITY];  // without trailing blanks
  char name[FORMAT_TABLE_CAPACITY][32];
  int16_t index[INDEX_SLOTS];

  void reset(uint32_t g) {
    generation = g;
    first_unconverted = 0;
    for (bool& c : converted) c = false;
    for (int16_t& slot : index) slot = NO_ROW;
  }
  // The slot of name in the index: the one holding a row with that name, or
  // the empty slot where it would go.
  int32_t slot_of(const char* text, int32_t text_length) const {
    uint32_t at = hash_of(text, text_length) & (INDEX_SLOTS - 1);
    for (;;) {
      const int16_t row = index[at];
      if (row == NO_ROW) return static_cast<int32_t>(at);
      if (length[row] == text_length &&
          std::memcmp(name[row], text, static_cast<size_t>(text_length)) == 0)
        return static_cast<int32_t>(at);
      at = (at + 1) & (INDEX_SLOTS - 1);
    }
  }
  void keep(int32_t row, const char* text, int32_t text_length) {
    std::memcpy(name[row], text, static_cast<size_t>(text_length));
    length[row] = static_cast<int8_t>(unpadded_length(text, text_length));
    converted[row] = true;
    const int32_t slot = slot_of(name[row], length[row]);
    if (index[slot] == NO_ROW || index[slot] > row) index[slot] = static_cast<int16_t>(row);
    while (first_unconverted < FORMAT_TABLE_ROWS && converted[first_unconverted])
      ++first_unconverted;
  }
};

converted_names g_names;

}  // namespace

int32_t format_category(const char* name, int32_t length) {
  if (name == nullptr || length < 0) length = 0;
  converted_names& names = g_names;
  if (names.generation != g_module.host_generation) names.reset(g_module.host_generation);

  // The first converted row with the name (beyond every row when none).
  const int32_t wanted = unpadded_length(name, length);
  int32_t match = FORMAT_TABLE_ROWS;
  if (wanted <= 32) {
    const int16_t row = names.index[names.slot_of(name, wanted)];
    if (row != NO_ROW) match = row;
  }
  // Rows before it that the host has not converted yet are converted now, in
  // order; one of them may be the first match.
  for (int32_t r = names.first_unconverted; r < match; ++r) {
    if (names.converted[r]) continue;
    char converted[32];
    int32_t converted_length = sizeof converted;
    const format_row& row = FORMAT_TABLE[r];
    if (host_convert_text(row.name, text_length(row.name), converted, &converted_length) < 0) {
      continue;
    }
    if (converted_length < 0) converted_length = 0;
    if (converted_length > 32) converted_length = 32;
    names.keep(r, converted, converted_length);
    if (wzstcom(name, length, converted, converted_length) == 0) match = r;
  }
  if (match == FORMAT_TABLE_ROWS) return 0;
  return kind_of_category(FORMAT_TABLE[match].category);
}

void default_format(const parsed_interval* record, char* name_field, int16_t* out_length,
                    int16_t* out_width, int16_t* out_second_width) {
  extended_interval extended{};
  extended.record = *record;
  extended.definition = nullptr;
  if (custom_default_format(&extended, name_field, out_length, out_width, out_second_width) != 0) {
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

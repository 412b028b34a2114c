// The interval catalogue: every accepted name with its code, and the shift
// factor of each code (from its row of the interval grid).
//
// Names are matched exactly and on their whole length, after the parser has
// upper-cased them: no prefix or abbreviation is accepted beyond the listed
// aliases (TENDAYS and HOURLYS are unknown), and MON always means month. The
// look-up goes straight to the names of the same first letter and length (a
// table built at compile time), then compares their remaining bytes.
#include "module/interval/catalogue.h"

#include <cstring>

#include "module/arith/interval_grid.h"

namespace ivl {

namespace {

struct catalogue_name {
  const char* text;
  uint8_t length;
  uint8_t code;
};

#define IVL_NAME(text, code) \
  { text, sizeof(text) - 1, code }

// Grouped by first letter, in alphabetical order of that letter.
// clang-format off
constexpr catalogue_name NAMES[] = {
    IVL_NAME("ANNUAL", CODE_YEAR), IVL_NAME("ANNUALS", CODE_YEAR), IVL_NAME("ANNUALLY", CODE_YEAR),
    IVL_NAME("DAY", CODE_DAY), IVL_NAME("DAYS", CODE_DAY), IVL_NAME("DAILY", CODE_DAY),
    IVL_NAME("HR", CODE_HOUR), IVL_NAME("HOUR", CODE_HOUR), IVL_NAME("HOURS", CODE_HOUR),
    IVL_NAME("HOURLY", CODE_HOUR),
    IVL_NAME("MIN", CODE_MINUTE), IVL_NAME("MINUTE", CODE_MINUTE), IVL_NAME("MINUTES", CODE_MINUTE),
    IVL_NAME("MON", CODE_MONTH), IVL_NAME("MONTH", CODE_MONTH), IVL_NAME("MONTHS", CODE_MONTH),
    IVL_NAME("MONTHLY", CODE_MONTH),
    IVL_NAME("NONE", CODE_NONE),
    IVL_NAME("OBS", CODE_OBS),
    IVL_NAME("QTR", CODE_QTR), IVL_NAME("QTRS", CODE_QTR), IVL_NAME("QTRLY", CODE_QTR),
    IVL_NAME("QUARTER", CODE_QTR), IVL_NAME("QUARTERS", CODE_QTR), IVL_NAME("QUARTERLY", CODE_QTR),
    IVL_NAME("R445MON", CODE_R445MON), IVL_NAME("R454MON", CODE_R454MON),
    IVL_NAME("R544MON", CODE_R544MON), IVL_NAME("R445QTR", CODE_R445QTR),
    IVL_NAME("R454QTR", CODE_R454QTR), IVL_NAME("R544QTR", CODE_R544QTR),
    IVL_NAME("R445YR", CODE_R445YR), IVL_NAME("R454YR", CODE_R454YR),
    IVL_NAME("R544YR", CODE_R544YR),
    IVL_NAME("SEC", CODE_SECOND), IVL_NAME("SECOND", CODE_SECOND), IVL_NAME("SECONDS", CODE_SECOND),
    IVL_NAME("SEMIMON", CODE_SEMIMONTH), IVL_NAME("SEMIMONTH", CODE_SEMIMONTH),
    IVL_NAME("SEMIMONTHS", CODE_SEMIMONTH), IVL_NAME("SEMIMONTHLY", CODE_SEMIMONTH),
    IVL_NAME("SEMIYR", CODE_SEMIYEAR), IVL_NAME("SEMIANN", CODE_SEMIYEAR),
    IVL_NAME("SEMIYEAR", CODE_SEMIYEAR), IVL_NAME("SEMIYEARS", CODE_SEMIYEAR),
    IVL_NAME("SEMIYEARLY", CODE_SEMIYEAR), IVL_NAME("SEMIANNUAL", CODE_SEMIYEAR),
    IVL_NAME("TENDAY", CODE_TENDAY),
    IVL_NAME("WEEK", CODE_WEEK), IVL_NAME("WEEKS", CODE_WEEK), IVL_NAME("WEEKLY", CODE_WEEK),
    IVL_NAME("WEEKV", CODE_WEEKV),
    IVL_NAME("WEEKDAY", CODE_WEEKDAY), IVL_NAME("WEEKDAYS", CODE_WEEKDAY),
    IVL_NAME("YR", CODE_YEAR), IVL_NAME("YEAR", CODE_YEAR), IVL_NAME("YEARS", CODE_YEAR),
    IVL_NAME("YEARLY", CODE_YEAR),
    IVL_NAME("YEARV", CODE_YEARV),
};
// clang-format on

#undef IVL_NAME

constexpr int NAME_COUNT = sizeof(NAMES) / sizeof(NAMES[0]);

constexpr int NAME_LENGTH_MAX = 11;  // SEMIMONTHLY

constexpr bool names_fit() {
  for (const catalogue_name& name : NAMES) {
    if (name.length < 2 || name.length > NAME_LENGTH_MAX) return false;
    if (name.text[0] < 'A' || name.text[0] > 'Z') return false;
  }
  return true;
}
static_assert(names_fit());

// The names ordered by first letter, then length (stable, so equal keys keep
// their order in NAMES), and for each letter A..Z and length 0..11 the range
// [first, last) of the names of that letter and length; empty when none.
// A look-up then compares only the few names of its own letter and length.
constexpr int name_key(const catalogue_name& name) {
  return (name.text[0] - 'A') * (NAME_LENGTH_MAX + 1) + name.length;
}

struct name_index {
  catalogue_name sorted[NAME_COUNT];
  uint8_t first[26 * (NAME_LENGTH_MAX + 1)];
  uint8_t last[26 * (NAME_LENGTH_MAX + 1)];
};

constexpr name_index build_name_index() {
  name_index index{};
  for (int i = 0; i < NAME_COUNT; ++i) index.sorted[i] = NAMES[i];
  for (int i = 1; i < NAME_COUNT; ++i) {  // insertion sort: stable
    const catalogue_name moved = index.sorted[i];
    int j = i;
    while (j > 0 && name_key(index.sorted[j - 1]) > name_key(moved)) {
      index.sorted[j] = index.sorted[j - 1];
      --j;
    }
    index.sorted[j] = moved;
  }
  for (int i = 0; i < NAME_COUNT; ++i) {
    const int key = name_key(index.sorted[i]);
    if (index.first[key] == index.last[key]) index.first[key] = static_cast<uint8_t>(i);
    index.last[key] = static_cast<uint8_t>(i + 1);
  }
  return index;
}

constexpr name_index INDEX = build_name_index();

}  // namespace

int32_t recognise_interval_name(const char* name, int32_t length) {
  if (name == nullptr || length < 2 || length > NAME_LENGTH_MAX) return -1;
  const char first = name[0];
  if (first < 'A' || first > 'Z') return -1;
  const int key = (first - 'A') * (NAME_LENGTH_MAX + 1) + length;
  for (int i = INDEX.first[key]; i < INDEX.last[key]; ++i) {
    const catalogue_name& candidate = INDEX.sorted[i];
    // At most a dozen bytes: compared in place rather than through a library call.
    int32_t k = 1;
    while (k < length && candidate.text[k] == name[k]) ++k;
    if (k == length) return candidate.code;
  }
  return -1;
}

int32_t catalogue_names() { return NAME_COUNT; }

const char* catalogue_name_at(int32_t i, int32_t* code) {
  if (i < 0 || i >= NAME_COUNT) return nullptr;
  if (code != nullptr) *code = NAMES[i].code;
  return NAMES[i].text;
}

int32_t shift_factor(int32_t code) {
  // The shift counts in the positions of the base interval: one interval
  // holds unit / shift unit of them.
  const grid_row& row = grid_row_of(code);
  return row.unit / row.shift_unit;
}

}  // namespace ivl

// Base intervals, from the base code of each row of the interval grid.
//
// The base interval of a record is its base code's canonical name, with the
// DT prefix when the record's kind is seconds and, for WEEKDAY, the weekend
// digits and W unless the weekend is Saturday and Sunday, parsed as a
// specification. Without weekend digits the name is a constant, so its
// record is built at compile time and copied instead; a test checks each
// against the parser.
#include "module/arith/base_interval.h"

#include <array>
#include <cstring>

#include "module/arith/interval_grid.h"
#include "module/frame/text_utils.h"
#include "module/interval/catalogue.h"
#include "module/interval/parser.h"

namespace ivl {

namespace {

constexpr int32_t NAME_BUFFER = 32;

// The record parse_interval fills for a fixed name: the name as written,
// multiplier 1, no shift, the default weekend for WEEKDAY, and the kind the
// parser gives (seconds for the DT form and the time intervals).
constexpr parsed_interval prebuilt_record(uint8_t code, const char* name, bool datetime) {
  parsed_interval record{};
  int32_t length = 0;
  if (datetime) {
    record.name[length++] = 'D';
    record.name[length++] = 'T';
  }
  for (const char* c = name; *c != '\0'; ++c) record.name[length++] = *c;
  record.name_length = static_cast<int16_t>(length);
  record.code = code;
  record.multiplier = 1;
  if (datetime) {
    record.kind = KIND_SECONDS;
  } else if (code == CODE_NONE) {
    record.kind = KIND_NONE;
  } else if (code == CODE_OBS) {
    record.kind = KIND_OBSERVATIONS;
  } else {
    record.kind = code < CODE_DAY ? KIND_SECONDS : KIND_DAYS;
  }
  if (code == CODE_WEEKDAY) {
    record.workdays = 5;
    record.weekend[0] = 1;  // Sunday
    record.weekend[6] = 1;  // Saturday
  }
  return record;
}

struct prebuilt_pair {
  parsed_interval plain;
  parsed_interval datetime;  // with the DT prefix
};

// For every code that is the base of some interval, its two records.
constexpr std::array<prebuilt_pair, INTERVAL_CODE_COUNT> build_prebuilt() {
  std::array<prebuilt_pair, INTERVAL_CODE_COUNT> records{};
  for (const auto& row : grid_table::ROWS) {
    if (row.base_code == NO_BASE) continue;
    const uint8_t base = row.base_code;
    const char* name = grid_table::ROWS[base].name;
    records[base] = {prebuilt_record(base, name, false), prebuilt_record(base, name, true)};
  }
  return records;
}

constexpr std::array<prebuilt_pair, INTERVAL_CODE_COUNT> PREBUILT = build_prebuilt();

bool has_default_weekend(const parsed_interval* record) {
  return record->workdays == 5 && record->weekend[0] != 0 && record->weekend[6] != 0;
}

// Builds "[DT]name", for WEEKDAY followed by the weekend digits and "W"
// unless the weekend is Saturday and Sunday, NUL-terminated in a 32-byte
// blank-filled buffer, and parses it into out.
void parse_base_name(const char* name, bool datetime, const parsed_interval* weekend_source,
                     parsed_interval* out) {
  char buffer[NAME_BUFFER];
  int32_t length = 0;
  copy_to_field(nullptr, 0, buffer, NAME_BUFFER);
  if (datetime) length += copy_to_field("DT", 2, buffer, NAME_BUFFER);
  const int32_t name_length = static_cast<int32_t>(std::strlen(name));
  length += copy_to_field(name, name_length, buffer + length, NAME_BUFFER - length);

  if (weekend_source->code == CODE_WEEKDAY && !has_default_weekend(weekend_source)) {
    for (int32_t day = 1; day <= 7; ++day) {  // 1 = Sunday .. 7 = Saturday
      if (weekend_source->weekend[day - 1] != 0) length += format_integer(day, buffer + length);
    }
    buffer[length++] = 'W';
  }
  buffer[length] = '\0';  // at most "DTWEEKDAY" + 7 digits + "W": 17 bytes
  parse_interval(buffer, -1, out);
}

}  // namespace

void unit_interval(uint8_t code, bool datetime, const parsed_interval* weekend_source,
                   parsed_interval* out) {
  if (weekend_source->code == CODE_WEEKDAY && !has_default_weekend(weekend_source)) {
    parse_base_name(grid_row_of(code).name, datetime, weekend_source, out);
    return;
  }
  // The whole record, padding included, as the parser leaves it.
  const prebuilt_pair& pair = PREBUILT[code];
  std::memcpy(out, datetime ? &pair.datetime : &pair.plain, sizeof *out);
}

const parsed_interval* prebuilt_base_interval(const parsed_interval* record) {
  const uint8_t base = grid_row_of(record->code).base_code;
  if (base == NO_BASE) return nullptr;
  if (record->code == CODE_WEEKDAY && !has_default_weekend(record)) return nullptr;
  const prebuilt_pair& pair = PREBUILT[base];
  return record->kind == KIND_SECONDS ? &pair.datetime : &pair.plain;
}

int32_t base_interval(const parsed_interval* record, parsed_interval* out) {
  const uint8_t base = grid_row_of(record->code).base_code;
  if (base == NO_BASE) {
    std::memset(out, 0, sizeof *out);
    return 2;
  }
  unit_interval(base, record->kind == KIND_SECONDS, record, out);
  return 0;
}

}  // namespace ivl

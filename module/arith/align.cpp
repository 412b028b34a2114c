// Interval alignment: where inside the target interval an advance lands.
//
// zintnx2 always answers the first value of the target interval. zintal2
// turns that into one of four alignments:
//   B  the beginning: the first value of the target interval;
//   M  the middle: the floor of the midpoint of its first and last values;
//   E  the end: its last value (one day, second or observation before the
//      next interval);
//   S  the same position: as many base intervals into the target as start
//      lies into its own interval, plus start's offset inside its base
//      interval; cut back to the last day, workday or second of the target
//      when that position does not exist there (31 January + 1 MONTH is
//      28 February).
// The base interval is the unit an interval is built from: days for WEEK,
// months for QTR, ISO weeks for YEARV, retail months for the retail
// intervals. Custom intervals (code 65) take their end from the custom
// interval entry points instead.
#include "module/arith/align.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "module/arith/advance.h"
#include "module/arith/calendar.h"
#include "module/arith/count.h"
#include "module/custom/custom_entry.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"
#include "module/interval/catalogue.h"
#include "module/interval/parser.h"

namespace ivl {

namespace {

// ---------------------------------------------------------------------------
// Base intervals
// ---------------------------------------------------------------------------

// The record parse_interval fills for a fixed base name: the name as
// written, multiplier 1, no shift, the default weekend for WEEKDAY, and the
// kind the parser gives (seconds for the DT form and the time intervals).
// Base names are constants, so these records are built at compile time and
// copied where the name would otherwise be parsed on every call; a test
// checks each against the parser.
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

struct base_name {
  const char* name;  // without the DT prefix
  parsed_interval plain;
  parsed_interval datetime;  // with the DT prefix
};

constexpr base_name make_base_name(uint8_t code, const char* name) {
  return {name, prebuilt_record(code, name, false), prebuilt_record(code, name, true)};
}

constexpr base_name NONE_BASE = make_base_name(CODE_NONE, "NONE");
constexpr base_name OBS_BASE = make_base_name(CODE_OBS, "OBS");
constexpr base_name SECOND_BASE = make_base_name(CODE_SECOND, "SECOND");
constexpr base_name MINUTE_BASE = make_base_name(CODE_MINUTE, "MINUTE");
constexpr base_name HOUR_BASE = make_base_name(CODE_HOUR, "HOUR");
constexpr base_name DAY_BASE = make_base_name(CODE_DAY, "DAY");
constexpr base_name WEEKDAY_BASE = make_base_name(CODE_WEEKDAY, "WEEKDAY");
constexpr base_name WEEKV_BASE = make_base_name(CODE_WEEKV, "WEEKV");
constexpr base_name TENDAY_BASE = make_base_name(CODE_TENDAY, "TENDAY");
constexpr base_name SEMIMONTH_BASE = make_base_name(CODE_SEMIMONTH, "SEMIMONTH");
constexpr base_name MONTH_BASE = make_base_name(CODE_MONTH, "MONTH");
constexpr base_name R445MON_BASE = make_base_name(CODE_R445MON, "R445MON");
constexpr base_name R454MON_BASE = make_base_name(CODE_R454MON, "R454MON");
constexpr base_name R544MON_BASE = make_base_name(CODE_R544MON, "R544MON");

struct base_row {
  uint8_t code;
  const base_name* base;
};

// Interval code -> its base interval.
constexpr base_row BASE_TABLE[] = {
    {CODE_NONE, &NONE_BASE},           {CODE_OBS, &OBS_BASE},
    {CODE_SECOND, &SECOND_BASE},       {CODE_MINUTE, &MINUTE_BASE},
    {CODE_HOUR, &HOUR_BASE},           {CODE_DAY, &DAY_BASE},
    {CODE_WEEKDAY, &WEEKDAY_BASE},     {CODE_WEEK, &DAY_BASE},
    {CODE_WEEKV, &DAY_BASE},           {CODE_TENDAY, &TENDAY_BASE},
    {CODE_SEMIMONTH, &SEMIMONTH_BASE}, {CODE_MONTH, &MONTH_BASE},
    {CODE_R445MON, &R445MON_BASE},     {CODE_R454MON, &R454MON_BASE},
    {CODE_R544MON, &R544MON_BASE},     {CODE_QTR, &MONTH_BASE},
    {CODE_R445QTR, &R445MON_BASE},     {CODE_R454QTR, &R454MON_BASE},
    {CODE_R544QTR, &R544MON_BASE},     {CODE_SEMIYEAR, &MONTH_BASE},
    {CODE_YEAR, &MONTH_BASE},          {CODE_R445YR, &R445MON_BASE},
    {CODE_R454YR, &R454MON_BASE},      {CODE_R544YR, &R544MON_BASE},
    {CODE_YEARV, &WEEKV_BASE},
};

constexpr int32_t NAME_BUFFER = 32;

const base_name* base_name_of(uint8_t code) {
  for (const base_row& row : BASE_TABLE) {
    if (row.code == code) return row.base;
  }
  return nullptr;
}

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

// The base interval named by base for the weekend of weekend_source: the
// prebuilt record wherever the name carries no weekend digits, else parsed.
void make_base_record(const base_name& base, bool datetime,
                      const parsed_interval* weekend_source, parsed_interval* out) {
  if (weekend_source->code == CODE_WEEKDAY && !has_default_weekend(weekend_source)) {
    parse_base_name(base.name, datetime, weekend_source, out);
    return;
  }
  // The whole record, padding included, as the parser leaves it.
  std::memcpy(out, datetime ? &base.datetime : &base.plain, sizeof *out);
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

bool has_missing_pattern(double value) {
  return (std::bit_cast<uint64_t>(value) >> 48) == 0xFFFFu;
}

// The end of the target interval of a custom interval, through an extended
// record that lives for this call only.
double custom_end(const parsed_interval* record, double start, double n) {
  // The advancing core refuses such counts; the custom end must not see them
  // either, whatever it would make of them.
  if (!(n >= -LARGEST_COUNT && n <= LARGEST_COUNT)) return missing_value();
  return on_extended_record(record, [&](extended_interval* extended) {
    return custom_advance_end(extended, start, n);
  });
}

// Same position: start's offset into its own interval, carried over to the
// target interval whose first value is target_begin.
double same_position(const parsed_interval* record, double start, double n, double target_begin,
                     parsed_interval* base_slot, day_memo* memo) {
  const double own_begin = advance_to_interval(record, start, 0, memo);

  parsed_interval derived;
  const parsed_interval* base = base_slot;
  if (base_slot == nullptr || base_slot->code == 0) {
    base_interval(record, &derived);
    if (base_slot != nullptr) *base_slot = derived;
    base = &derived;
  }

  // Base units into the interval, the first value of start's base unit, the
  // first value after the target.
  const double k = count_boundaries(base, own_begin, start, memo);
  const double base_begin = advance_to_interval(base, own_begin, k, memo);
  const double next_target = advance_to_interval(record, start, n + 1, memo);
  const double after_unit = advance_to_interval(base, target_begin, k + 1, memo);
  const double limit = next_target < after_unit ? next_target : after_unit;
  const double position =
      advance_to_interval(base, target_begin, k, memo) + (start - base_begin);
  if (position < limit) return position;

  // The position does not exist in the target: the last unit before limit.
  if (base->code < CODE_DAY) return limit - 1;  // a time base: already in seconds
  const bool datetime = record->kind == KIND_SECONDS;
  parsed_interval last_unit;
  if (base->code == CODE_WEEKDAY) {
    make_base_record(WEEKDAY_BASE, datetime, base, &last_unit);
  } else {
    make_base_record(DAY_BASE, datetime, base, &last_unit);
  }
  double cut = advance_to_interval(&last_unit, limit, -1, memo);
  if (datetime && !is_nan(cut)) cut += host_get_time_of_day(start);  // start's clock time
  return cut;
}

}  // namespace

int32_t base_interval(const parsed_interval* record, parsed_interval* out) {
  const base_name* base = base_name_of(record->code);
  if (base == nullptr) {
    std::memset(out, 0, sizeof *out);
    return 2;
  }
  make_base_record(*base, record->kind == KIND_SECONDS, record, out);
  return 0;
}

double zintal2(const parsed_interval* record, double start, double n, char alignment,
               parsed_interval* base_slot) {
  day_memo memo;
  return align_advance(record, start, n, alignment, base_slot, &memo);
}

double align_advance(const parsed_interval* record, double start, double n, char alignment,
                     parsed_interval* base_slot, day_memo* memo) {
  if (is_nan(n)) return missing_value();
  const bool custom = record->code == CODE_CUSTOM;
  // A standard interval moves by the whole count the advancing core takes,
  // so that n + 1 below is the interval after the target even when n lies
  // just below a whole number (32768 - 2^-38 plus 1 rounds to 32769). Custom
  // intervals hand the count on as it came.
  if (!custom && std::fabs(n) <= LARGEST_COUNT) n = whole_count(n);
  const double begin = advance_to_interval(record, start, n, memo);

  if (has_missing_pattern(begin)) {
    const char letter = missing_letter(begin);
    if (custom && letter == 'M') {
      // .M: the target is interval 0, whose lower end is open.
      if (alignment == 'M') return missing_value();
    } else if (letter != 0 && alignment != 'E') {
      return begin;
    }
  }

  switch (alignment) {
    case 'B':
      return begin;
    case 'M': {
      if (custom) {
        const double end = custom_end(record, start, n);
        if (is_nan(end)) return end;
        return floor_exact((begin + end) * 0.5);
      }
      const double next = advance_to_interval(record, begin, 1, memo);
      if (is_nan(next)) return next;
      return floor_exact((begin + (next - 1)) * 0.5);
    }
    case 'E': {
      if (custom) return custom_end(record, start, n);
      const double next = advance_to_interval(record, start, n + 1, memo);
      if (is_nan(next)) return next;
      return next - 1;
    }
    case 'S':
      if (custom) return begin;
      return same_position(record, start, n, begin, base_slot, memo);
    default:
      return begin;
  }
}

}  // namespace ivl

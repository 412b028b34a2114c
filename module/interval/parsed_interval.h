// The parsed interval record: what parse_interval makes of a specification
// such as MONTH, DTMONTH2.3, WEEKDAY17W or a custom interval's name. Plain
// data, kept on the caller's stack and copied freely.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ivl {

struct custom_definition;

// Interval kinds.
inline constexpr char KIND_DAYS = 'd';          // dates, counted in days
inline constexpr char KIND_SECONDS = 's';       // datetimes and times
inline constexpr char KIND_OBSERVATIONS = 'o';  // observation numbers, plain numbers
inline constexpr char KIND_NONE = 'u';          // NONE

inline constexpr int NAME_CAPACITY = 22;
inline constexpr int SPEC_MAX_LENGTH = 21;

struct parsed_interval {
  char kind;                 // KIND_*
  uint8_t code;              // interval code, 0..64, or 65 for a custom interval
  int32_t multiplier;        // 1..32767
  int32_t shift;             // the written shift index minus one; 0 when none
  uint8_t workdays;          // WEEKDAY: working days per week (1..6); else 0
  uint8_t weekend[7];        // WEEKDAY: weekend[d - 1] = 1 when day d (1 = Sunday) is off
  char name[NAME_CAPACITY];  // the specification as passed, zero filled
  int16_t name_length;       // 1..21
};
static_assert(sizeof(parsed_interval) == 44);

// The record followed by a definition slot: what the cores hand the custom
// interval arithmetic. Zero-filled when built; whoever filled the slot
// releases the definition and clears it when the call is over.
struct extended_interval {
  parsed_interval record;
  custom_definition* definition;
};

}  // namespace ivl

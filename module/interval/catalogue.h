// The interval catalogue: codes, names and aliases, kinds and shift factors.
// Codes 0 to 64 are the catalogue; 65 is a custom interval.
#pragma once

#include <cstdint>

namespace ivl {

enum interval_code : uint8_t {
  CODE_NONE = 0,
  CODE_OBS = 1,
  CODE_SECOND = 10,
  CODE_MINUTE = 15,
  CODE_HOUR = 20,
  CODE_DAY = 25,
  CODE_WEEKDAY = 27,
  CODE_WEEK = 30,
  CODE_WEEKV = 31,
  CODE_TENDAY = 35,
  CODE_SEMIMONTH = 40,
  CODE_MONTH = 45,
  CODE_R445MON = 46,
  CODE_R454MON = 47,
  CODE_R544MON = 48,
  CODE_QTR = 50,
  CODE_R445QTR = 51,
  CODE_R454QTR = 52,
  CODE_R544QTR = 53,
  CODE_SEMIYEAR = 55,
  CODE_YEAR = 60,
  CODE_R445YR = 61,
  CODE_R454YR = 62,
  CODE_R544YR = 63,
  CODE_YEARV = 64,
  CODE_CUSTOM = 65,
};

// name (already upper case), length -> the code of the catalogue name, or -1.
int32_t recognise_interval_name(const char* name, int32_t length);

// The catalogue's names, for listings and suggestions: name i of
// catalogue_names() (0 <= i), upper case and NUL-terminated, with its code.
int32_t catalogue_names();
const char* catalogue_name_at(int32_t i, int32_t* code);

// code -> shift units in one interval of multiplier 1 (7 for WEEK, 3 for QTR,
// 52 for YEARV, ...): the grid unit divided by the shift unit; 1 for codes
// off the grid.
int32_t shift_factor(int32_t code);

}  // namespace ivl

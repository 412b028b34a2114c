// The format table: format names with the category that decides the kind
// of values a format shows ("num", "date", "time", "datetime").
#pragma once

#include <cstdint>

namespace ivl {

struct format_row {
  const char* name;      // upper case, 1 to 9 characters, NUL-terminated
  const char* category;  // "num", "date", "time" or "datetime"
};

extern const format_row FORMAT_TABLE[];
extern const int32_t FORMAT_TABLE_ROWS;  // 441
// The same number, for sizing what is kept per row.
inline constexpr int32_t FORMAT_TABLE_CAPACITY = 441;

}  // namespace ivl

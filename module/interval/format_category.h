// Default formats of custom intervals and the format table that classifies
// format names into kinds.
#pragma once

#include <cstdint>

#include "module/interval/parsed_interval.h"

namespace ivl {

// format name (host text; trailing blanks do not matter) -> 'o', 'd', 's' or 0.
int32_t format_category(const char* name, int32_t length);

// A custom interval's default format into a 32-byte blank-filled field, with
// its length and two widths (length 0 when none can be found).
void default_format(const parsed_interval* record, char* name_field, int16_t* out_length,
                    int16_t* out_width, int16_t* out_second_width);

}  // namespace ivl

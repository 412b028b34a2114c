// The interval specification parser (the results PARSE_*: interval_syntax.h).
#pragma once

#include <cstdint>

#include "module/interval/interval_syntax.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// text, length (negative: NUL-terminated), record -> a PARSE_* result.
int32_t parse_interval(const char* text, int32_t length, parsed_interval* record);

}  // namespace ivl

// The interval specification parser.
#pragma once

#include <cstdint>

#include "module/interval/parsed_interval.h"

namespace ivl {

inline constexpr int32_t PARSE_OK = 0;
inline constexpr int32_t PARSE_NULL_ARGUMENT = 1001;
inline constexpr int32_t PARSE_TOO_LONG = 101;
inline constexpr int32_t PARSE_BAD_SYNTAX = 102;
inline constexpr int32_t PARSE_UNKNOWN_NAME = 103;
inline constexpr int32_t PARSE_BAD_MULTIPLIER = 1;
inline constexpr int32_t PARSE_BAD_SHIFT = 2;
inline constexpr int32_t PARSE_LOAD_FAILED = -1;

// text, length (negative: NUL-terminated), record -> a PARSE_* result.
int32_t parse_interval(const char* text, int32_t length, parsed_interval* record);

}  // namespace ivl

// Parsed interval records as the tests build them: from a specification
// through the parser, or by hand for a custom interval's name.
#pragma once

#include <cstdint>
#include <string>

#include "module/interval/parsed_interval.h"

namespace ivltest {

// text -> the record parse_interval makes of it; a text that does not parse
// fails the test and gives a zero-filled record.
ivl::parsed_interval parse(const char* text);

// A record as the parser makes it for a custom interval (name cut to 21
// characters).
ivl::parsed_interval custom_record(const std::string& name, int32_t multiplier = 1,
                                   int32_t shift = 0);

// The same followed by an empty definition slot, as the cores hand it to the
// custom interval arithmetic.
ivl::extended_interval custom_extended(const std::string& name, int32_t multiplier = 1,
                                       int32_t shift = 0);

}  // namespace ivltest

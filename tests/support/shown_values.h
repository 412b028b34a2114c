// Host numbers as the tests compare them: as text, so that a failure shows
// which missing value or NaN came back, or as their bit pattern.
#pragma once

#include <cstdint>
#include <string>

namespace ivltest {

// A value as the tests write it: "." for the ordinary missing value, ".A" to
// ".Z" and "._" for the special ones, "nan" for a NaN of any other pattern,
// else the number ("%.17g").
std::string show(double v);

// The same for numbers, but only the ordinary missing value's exact pattern
// reads "."; every other NaN, special missing values included, reads
// "nan:" and its 16 hex digits.
std::string show_exact(double v);

// v -> its bit pattern.
uint64_t bits(double v);

}  // namespace ivltest

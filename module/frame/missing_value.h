// Missing values: NaNs whose top 16 bits are all ones, with the one's
// complement of their letter in bits 40 to 47. "." is 0xFFFFD10000000000,
// .A to .Z are 0xFFFFBE.. to 0xFFFFA5.., ._ is 0xFFFFD2... A pattern with all
// ones in the top 16 bits and a zero letter byte is an ordinary number.
#pragma once

#include <bit>
#include <cstdint>

namespace ivl {

inline constexpr uint64_t MISSING_BITS = 0xFFFFD10000000000ull;

inline double missing_value() { return std::bit_cast<double>(MISSING_BITS); }

// The letter of a value: '.' for the ordinary missing value, 'A'..'Z', '_',
// or 0 when the value is not a missing value (a number, or a NaN of another
// pattern, which callers treat as they say).
char missing_letter(double value);

inline bool is_nan(double value) { return value != value; }

// letter -> the missing value ('.', 'A'..'Z', 'a'..'z', '-' or '_'); every
// other code gives ".". Read from a constant table.
double make_missing(uint16_t letter);

}  // namespace ivl

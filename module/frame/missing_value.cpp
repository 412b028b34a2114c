// Missing values.
//
// A missing value is a NaN whose top 16 bits are all ones; bits 40 to 47 hold
// the one's complement of its letter: "." is 0xFFFFD10000000000, .A to .Z
// are 0xFFFFBE0000000000 to 0xFFFFA50000000000 and ._ is 0xFFFFD20000000000
// (the complement of "-", read back as "_"). The patterns live in a constant
// table: no NaN is ever computed at run time, so their payloads survive any
// floating-point unit that would quiet or rewrite a computed one.
#include "module/frame/missing_value.h"

#include <array>
#include <cstring>

namespace ivl {

namespace {

constexpr uint64_t TOP_ONES = 0xFFFF000000000000ull;

constexpr uint64_t pattern_of(unsigned char letter) {
  return TOP_ONES | (static_cast<uint64_t>(static_cast<unsigned char>(~letter)) << 40);
}

// Indexed by character code below 128; every code without a letter of its own
// holds the ordinary missing value.
constexpr std::array<uint64_t, 128> build_table() {
  std::array<uint64_t, 128> table{};
  for (auto& entry : table) entry = MISSING_BITS;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) {
    table[c] = pattern_of(c);
    table[c - 'A' + 'a'] = pattern_of(c);
  }
  table['-'] = pattern_of('-');
  table['_'] = pattern_of('-');
  return table;
}

constexpr std::array<uint64_t, 128> MISSING_PATTERNS = build_table();

static_assert(MISSING_PATTERNS['.'] == 0xFFFFD10000000000ull);
static_assert(MISSING_PATTERNS['A'] == 0xFFFFBE0000000000ull);
static_assert(MISSING_PATTERNS['Z'] == 0xFFFFA50000000000ull);
static_assert(MISSING_PATTERNS['_'] == 0xFFFFD20000000000ull);
static_assert(MISSING_PATTERNS['M'] == 0xFFFFB20000000000ull);

}  // namespace

double make_missing(uint16_t letter) {
  const uint64_t bits = letter < MISSING_PATTERNS.size() ? MISSING_PATTERNS[letter] : MISSING_BITS;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

char missing_letter(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & TOP_ONES) != TOP_ONES) return 0;
  const auto letter = static_cast<unsigned char>(~(bits >> 40));
  if (letter == '.') return '.';
  if (letter == '-') return '_';
  if (letter >= 'A' && letter <= 'Z') return static_cast<char>(letter);
  return 0;  // a zero letter byte (an ordinary number) or another pattern
}

}  // namespace ivl

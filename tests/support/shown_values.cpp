/*
 * Turns doubles into text or raw bits, testing for NaN first because a printed NaN would not tell
 * which one it is.
 */
#include "tests/support/shown_values.h"

#include <bit>
#include <cstdio>

#include "module/frame/missing_value.h"

namespace ivltest {

namespace {

std::string number_text(double v) {
  char text[40];
  // 17 significant digits tell any two different doubles apart; the longest result, 24 characters,
  // fits the buffer.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

std::string show(double v) {
  if (ivl::is_nan(v)) {
    const char letter = ivl::missing_letter(v);
    if (letter == '.') return ".";
    if (letter == 0) return "nan";
    return std::string(".") + letter;
  }
  return number_text(v);
}

std::string show_exact(double v) {
  if (v != v) {
    // Compared as bits, since a NaN equals nothing, itself included.
    if (bits(v) == ivl::MISSING_BITS) return ".";
    char text[40];
    std::snprintf(text, sizeof text, "nan:%016llx", static_cast<unsigned long long>(bits(v)));
    return text;
  }
  return number_text(v);
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

}  // namespace ivltest

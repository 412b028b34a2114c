// Placeholder until this file is written; replaced by its owner.
#include "module/frame/missing_value.h"
namespace ivl {
char missing_letter(double v) {
  uint64_t b = std::bit_cast<uint64_t>(v);
  if ((b >> 48) != 0xFFFF) return 0;
  uint8_t c = static_cast<uint8_t>(~(b >> 40));
  if (c == 0xFF) return 0;
  return c == '-' ? '_' : static_cast<char>(c);
}
double make_missing(uint16_t) { return missing_value(); }
}  // namespace ivl

// Text services of the session encoding, Latin-1: the upper-case and
// character class tables, upper-casing, the conversion to session form, and
// the converters to and from UTF-16.
//
// Latin-1 maps byte b to code point b, so the converters widen and narrow
// unit by unit. Upper case: a-z and the accented small letters 0xE0-0xFE
// (except the division sign 0xF7) move down by 0x20; sharp s (0xDF) and y
// with diaeresis (0xFF) have no capital in Latin-1 and stay.
#include "host/services/text_services.h"

#include <array>
#include <cstring>

#include "host/services/host_status.h"
#include "host/services/session_impl.h"

namespace refhost {

namespace {

constexpr bool is_upper_letter(unsigned b) {
  return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
}
constexpr bool is_lower_letter(unsigned b) {
  return (b >= 'a' && b <= 'z') || (b >= 0xDF && b != 0xF7);
}

constexpr std::array<uint8_t, 256> make_upcase_table() {
  std::array<uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    bool has_capital = is_lower_letter(b) && b != 0xDF && b != 0xFF;
    table[b] = static_cast<uint8_t>(has_capital ? b - 0x20 : b);
  }
  return table;
}

constexpr std::array<uint8_t, 256> make_class_table() {
  std::array<uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    uint8_t c = 0;
    if (is_upper_letter(b)) c |= ivl::CLASS_LETTER_UPPER;
    if (is_lower_letter(b)) c |= ivl::CLASS_LETTER_LOWER;
    if (b >= '0' && b <= '9') c |= ivl::CLASS_DIGIT;
    table[b] = c;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kUpcase = make_upcase_table();
constexpr std::array<uint8_t, 256> kClass = make_class_table();
static_assert(kUpcase['a'] == 'A' && kUpcase['z'] == 'Z' && kUpcase['A'] == 'A');
static_assert(kUpcase[0xE9] == 0xC9 && kUpcase[0xF7] == 0xF7 && kUpcase[0xDF] == 0xDF);
static_assert(kClass['5'] == ivl::CLASS_DIGIT && kClass[' '] == 0);

}  // namespace

namespace ops {

const uint8_t* latin1_upcase_table() { return kUpcase.data(); }
const uint8_t* latin1_class_table() { return kClass.data(); }

void host_upcase_text(char* text, int32_t length) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_upcase_text")) return;
  if (text == nullptr) return;
  int32_t i = 0;
  // Eight bytes at a time while they are all ASCII: a-z lose the bit 0x20,
  // exactly as the table has it; other bytes go through the table.
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = ones * 0x80;
  for (; i + 8 <= length; i += 8) {
    uint64_t x;
    std::memcpy(&x, text + i, 8);
    if ((x & highs) != 0) {
      for (int32_t k = i; k < i + 8; ++k)
        text[k] = static_cast<char>(kUpcase[static_cast<uint8_t>(text[k])]);
      continue;
    }
    // With every byte below 0x80 no sum carries into the next byte.
    const uint64_t from_a = x + ones * (0x80 - 'a');      // high bit: byte >= 'a'
    const uint64_t beyond_z = x + ones * (0x80 - 'z' - 1);  // high bit: byte > 'z'
    x ^= ((from_a & ~beyond_z) & highs) >> 2;
    std::memcpy(text + i, &x, 8);
  }
  for (; i < length; ++i) text[i] = static_cast<char>(kUpcase[static_cast<uint8_t>(text[i])]);
}

// Session form of Latin-1 text is the text itself: a copy of as much as the
// buffer holds.
int32_t host_convert_text(const char* text, int32_t length, char* buffer, int32_t* inout_length) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_convert_text")) return *fault;
  if (inout_length == nullptr || *inout_length < 0 || length < 0) return HOST_BAD_ARGUMENT;
  if ((text == nullptr && length > 0) || (buffer == nullptr && *inout_length > 0)) {
    return HOST_BAD_ARGUMENT;
  }
  int32_t n = length < *inout_length ? length : *inout_length;
  if (n > 0) std::memmove(buffer, text, static_cast<size_t>(n));
  *inout_length = n;
  return 0;
}

int32_t host_text_to_wide(ivl::host_text_converters* self, const char* text, int32_t length,
                          uint16_t* buffer, int32_t buffer_bytes, int32_t* out_units) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_text_to_wide")) return *fault;
  if (out_units == nullptr || length < 0 || buffer_bytes < 0) return HOST_BAD_ARGUMENT;
  if ((text == nullptr && length > 0) || (buffer == nullptr && buffer_bytes > 1)) {
    return HOST_BAD_ARGUMENT;
  }
  int32_t room = buffer_bytes / 2;
  int32_t n = length < room ? length : room;
  for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(text[i]);
  *out_units = n;
  return 0;
}

int32_t host_wide_to_text(ivl::host_text_converters* self, const uint16_t* wide, int32_t units,
                          char* buffer, int32_t buffer_bytes, int32_t* out_bytes) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_wide_to_text")) return *fault;
  if (out_bytes == nullptr || units < 0 || buffer_bytes < 0) return HOST_BAD_ARGUMENT;
  if ((wide == nullptr && units > 0) || (buffer == nullptr && buffer_bytes > 0)) {
    return HOST_BAD_ARGUMENT;
  }
  int32_t n = units < buffer_bytes ? units : buffer_bytes;
  // A unit beyond Latin-1 has no byte: refuse the text rather than hand back
  // a different name.
  for (int32_t i = 0; i < n; ++i) {
    if (wide[i] > 0xFF) {
      *out_bytes = 0;
      return HOST_CONVERSION_FAILED;
    }
  }
  for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(wide[i]);
  *out_bytes = n;
  return 0;
}

}  // namespace ops
}  // namespace refhost

// The argument block and result slot of the two entry functions.
//
// The host builds the block; the module reads it and sets only the invalid
// flag of an argument. Argument i (1-based) has a 4-byte slot whose byte 1 is
// its flag byte, followed by a pointer to its value: on i386 the slot sits at
// 0x0C + 8 i and the pointer at 0x10 + 8 i, and the argument count is the
// signed 32-bit word at 0x10 (in the place of argument 0's pointer).
//
// A numeric value is a host number (8 bytes). A text value is a text
// descriptor: a 16-bit length at offset 2 and a pointer to the bytes at
// offset 4, blank padded and not NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ivl {

inline constexpr uint8_t ARGUMENT_INVALID = 1;  // bit 0 of the flag byte
inline constexpr int ARGUMENT_SLOTS = 6;        // argument 0 (the count) and 1..5

struct text_descriptor {
  uint16_t reserved;
  uint16_t length;    // offset 2
  const char* bytes;  // offset 4
};

struct argument_entry {
  uint8_t slot[4];  // slot[1] is the flag byte
  union {
    const void* value;  // arguments 1..
    int32_t count;      // entry 0: the number of arguments passed
  };
};

struct argument_block {
  void* reserved[3];
  argument_entry arg[ARGUMENT_SLOTS];  // arg[0].count, arg[i].value for i >= 1

  int32_t count() const { return arg[0].count; }
  double number(int i) const { return *static_cast<const double*>(arg[i].value); }
  const text_descriptor& text(int i) const {
    return *static_cast<const text_descriptor*>(arg[i].value);
  }
  void flag(int i) { arg[i].slot[1] |= ARGUMENT_INVALID; }
};

// The entry functions' result codes.
inline constexpr int32_t STATUS_OK = 0;
inline constexpr int32_t STATUS_MISSING_ARGUMENT = 120833;
inline constexpr int32_t STATUS_INVALID_ARGUMENT = 120836;

using entry_function = int32_t (*)(argument_block* block, double* result);

#if defined(__i386__)
static_assert(offsetof(text_descriptor, length) == 2);
static_assert(offsetof(text_descriptor, bytes) == 4);
static_assert(offsetof(argument_block, arg) + offsetof(argument_entry, count) == 0x10);
static_assert(offsetof(argument_block, arg) + 1 * sizeof(argument_entry) == 0x0C + 8 * 1);
static_assert(offsetof(argument_block, arg) + 1 * sizeof(argument_entry) + 1 == 0x0D + 8 * 1);
static_assert(offsetof(argument_block, arg) + 5 * sizeof(argument_entry) +
                  offsetof(argument_entry, value) ==
              0x10 + 8 * 5);
#endif

}  // namespace ivl

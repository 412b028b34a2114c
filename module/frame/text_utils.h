// Blank-padded host texts: a pointer and a length in bytes, padded on the
// right with blanks (0x20 only), never NUL-terminated. None of these routines
// allocates; every output goes into storage the caller provides.
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace ivl {

// a, b -> 0 when equal as if the shorter were blank padded; otherwise the
// 1-based position of the first difference, negative when a's byte is the
// smaller (unsigned bytes; a null text is empty).
int32_t wzstcom(const char* a, int32_t a_length, const char* b, int32_t b_length);

// text -> its length without trailing blanks (0 for null or length 0).
int32_t wzstrip(const char* text, int32_t length);

// text -> content length and offset of the part between leading and trailing
// blanks. Mode 'L', 'R' or 'C' also moves the content inside the field; any
// other mode leaves the text alone. Either output may be null.
void trim_text(char* text, int32_t length, char mode, int32_t* out_content_length,
               int32_t* out_offset);

// text -> what trim_text answers in a read-only mode, without touching the
// text. Inline, with the usual case (no blank at either end) answered on the
// spot: the entry functions trim every text argument of every call.
inline void trim_bounds(const char* text, int32_t length, int32_t* out_content_length,
                        int32_t* out_offset) {
  if (text != nullptr && length > 0 && text[0] != ' ' && text[length - 1] != ' ') {
    *out_content_length = length;
    *out_offset = 0;
    return;
  }
  trim_text(const_cast<char*>(text), length, 'n', out_content_length, out_offset);
}

// haystack, needle -> 0-based position of the first occurrence, or -1. A
// needle length of 0 gives 0; a negative needle length means NUL-terminated.
int32_t find_text(const char* haystack, int32_t haystack_length, const char* needle,
                  int32_t needle_length);

// text, byte -> 0-based position of its first occurrence, or -1.
int32_t find_byte(const char* text, int32_t length, char byte);

// Copies into a blank-padded field of size bytes (size >= 0) or a
// NUL-terminated buffer of -size bytes (size < 0). Overlap is allowed.
// -> the number of bytes copied.
int32_t copy_to_field(const char* source, int32_t source_length, char* destination, int32_t size);

// Copies min(source length, width) bytes and pads the field with blanks.
void copy_padded(const char* source, int32_t source_length, char* destination, int32_t width);

// value -> decimal digits (a leading '-' when negative), no terminator;
// -> the number of characters written (at most 11).
int32_t format_integer(int32_t value, char* destination);

// Upper-cases a work copy in place, through the host service when the
// session encoding asks for it, else through the host's table. Inline: the
// parser upper-cases every specification it is given.
inline void upcase_text(char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return;
  const host_context* context = host();
  // Read afresh on every call: the session may switch its encoding.
  const encoding_info* encoding = context->encoding;
  if (encoding != nullptr && encoding->upcase_through_host != 0) {
    host_upcase_text(buffer, length);
    return;
  }
  const uint8_t* table = context->upcase_table;
  for (int32_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<char>(table[static_cast<unsigned char>(buffer[i])]);
  }
}

// Copies text into buffer upper-cased, as a copy followed by upcase_text
// would, in one pass when the host's table does the upper-casing. length > 0.
inline void upcase_copy(const char* text, char* buffer, int32_t length) {
  const host_context* context = host();
  const encoding_info* encoding = context->encoding;
  if (encoding != nullptr && encoding->upcase_through_host != 0) {
    for (int32_t i = 0; i < length; ++i) buffer[i] = text[i];
    host_upcase_text(buffer, length);
    return;
  }
  const uint8_t* table = context->upcase_table;
  for (int32_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
  }
}

}  // namespace ivl

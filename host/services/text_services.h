// Text services of the session encoding, Latin-1: the upper-case and
// character class tables the context record points to, upper-casing, the
// conversion to session form, and the object-reached converters to and from
// UTF-16.
//
// A numbered one has exactly the type of its <name>_fn typedef in
// module/frame/host_services.h (checked where the session fills its service
// directory), an object-reached one that of its slot in its object; all act
// on Session::current().
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace refhost::ops {

// Vector 0.
void host_upcase_text(char* text, int32_t length);
int32_t host_convert_text(const char* text, int32_t length, char* buffer, int32_t* inout_length);

// The converters object.
int32_t host_text_to_wide(ivl::host_text_converters* self, const char* text, int32_t length,
                          uint16_t* buffer, int32_t buffer_bytes, int32_t* out_units);
int32_t host_wide_to_text(ivl::host_text_converters* self, const uint16_t* wide, int32_t units,
                          char* buffer, int32_t buffer_bytes, int32_t* out_bytes);

// The Latin-1 tables of the session encoding, 256 bytes each.
const uint8_t* latin1_upcase_table();
const uint8_t* latin1_class_table();

}  // namespace refhost::ops

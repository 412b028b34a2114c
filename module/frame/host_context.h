// The host context record and the module-wide state.
//
// The host hands the module one context record when it calls mcn_main. The
// module only reads it. Every field is a pointer-sized word: on i386 (the form
// in which the host loads the module) the byte offsets below are the host's
// and are pinned with static_assert; on x86-64 the same record has natural
// pointer width.
//
// Reserved words are the host's; the module never looks at them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ivl {

struct host_allocator;
struct host_text_converters;
struct host_extension_loader;
struct session_registry;

// One entry of a service vector. Entries are cast to their real signature
// (module/frame/host_services.h) at the call.
using host_entry = void (*)();

// Session encoding information: when upcase_through_host is non-zero, text is
// upper-cased by the host service instead of the 256-byte table.
struct encoding_info {
  int32_t reserved[3];
  int32_t upcase_through_host;  // the fourth 32-bit word
};

// The host record at context 0x10; its word at +0x90 is the session object
// registry.
struct host_record {
  void* reserved[36];
  session_registry* registry;  // +0x90 on i386
};

struct host_context {
  host_entry const* const* directory;       // 0x00 service vectors, by vector number
  uint8_t* use_bytes;                       // 0x04 one byte per vector, set to 1 before a call
  void* reserved_08[2];                     // 0x08
  host_record* record;                      // 0x10
  void* reserved_14;                        // 0x14
  const uint8_t* upcase_table;              // 0x18 256 bytes, indexed by byte value
  void* reserved_1c;                        // 0x1C
  const uint8_t* class_table;               // 0x20 256 bytes: 4 digit, 1 or 2 letter
  void* reserved_24;                        // 0x24
  host_allocator* allocator;                // 0x28
  void* reserved_2c[2];                     // 0x2C
  encoding_info* encoding;                  // 0x34 possibly null
  void* reserved_38[5];                     // 0x38
  host_allocator* allocator2;               // 0x4C
  void* reserved_50[13];                    // 0x50
  host_text_converters* converters;         // 0x84
  void* reserved_88[48];                    // 0x88
  host_extension_loader* extension_loader;  // 0x148
};

// Character classes of the table at context 0x20.
inline constexpr uint8_t CLASS_LETTER_UPPER = 1;
inline constexpr uint8_t CLASS_LETTER_LOWER = 2;
inline constexpr uint8_t CLASS_DIGIT = 4;

#if defined(__i386__)
static_assert(offsetof(host_context, directory) == 0x00);
static_assert(offsetof(host_context, use_bytes) == 0x04);
static_assert(offsetof(host_context, record) == 0x10);
static_assert(offsetof(host_context, upcase_table) == 0x18);
static_assert(offsetof(host_context, class_table) == 0x20);
static_assert(offsetof(host_context, allocator) == 0x28);
static_assert(offsetof(host_context, encoding) == 0x34);
static_assert(offsetof(host_context, allocator2) == 0x4C);
static_assert(offsetof(host_context, converters) == 0x84);
static_assert(offsetof(host_context, extension_loader) == 0x148);
static_assert(offsetof(host_record, registry) == 0x90);
static_assert(offsetof(encoding_info, upcase_through_host) == 12);
#endif

// Module-wide state: set once by mcn_main, read-only afterwards.
struct module_state {
  host_context* context;
  uint32_t module_handle;
  host_extension_loader* extension_loader;
  // Counts the mcn_main calls: what the module keeps from one host's answers
  // (the converted format names) is valid only while it stays the same.
  uint32_t host_generation;
};

// The one instance, defined in module_entry.cpp.
extern module_state g_module;

inline host_context* host() { return g_module.context; }

}  // namespace ivl

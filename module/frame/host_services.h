// Every host operation the module calls, in one place.
//
// A numbered operation is entry f of service vector v: the context record's
// directory gives vector v, whose entry f is called; just before the call the
// module sets vector-use byte v to 1. The table below fixes, for each one, the
// vector, the entry and the C signature; the reference host (host/) fills its
// vectors from the same table, so both sides agree by construction.
//
// Some operations are reached through objects instead (allocators, text
// converters, the extension loader, status objects, open data sets); their
// layouts are here too, as are the records of data set access and the
// contract of the definition store extension.
//
// All records are structs in declared order with pointer-sized words; on i386
// their byte offsets are the host's (static_assert).
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/frame/host_context.h"

namespace ivl {

// ---------------------------------------------------------------------------
// Status codes exchanged with the host.
// ---------------------------------------------------------------------------
inline constexpr int32_t HOST_NO_MEMORY = static_cast<int32_t>(0x80000803);
inline constexpr int32_t HOST_STATUS_INVALID = static_cast<int32_t>(0x80000805);
inline constexpr int32_t HOST_NO_OBSERVATIONS = static_cast<int32_t>(0x8000080b);
inline constexpr int32_t HOST_KEY_UNKNOWN = static_cast<int32_t>(0x80008026);
inline constexpr int32_t STORE_FAILED = static_cast<int32_t>(0x8001c80b);
inline constexpr int32_t READER_FAILED = static_cast<int32_t>(0x803fc009);
inline constexpr int32_t READ_NO_MORE_ROWS = 0x801;
inline constexpr uint32_t STATUS_MARKER = 0x66666666u;
inline constexpr uint32_t HOST_ALLOC_FLAGS = 0x2006u;

// ---------------------------------------------------------------------------
// Objects reached through the context record.
// ---------------------------------------------------------------------------

// Allocator objects at context 0x28 and 0x4C. alloc gives a zero-filled block
// or null; free takes the block, -1 and 4.
struct host_allocator {
  void* (*alloc)(host_allocator* self, size_t size, uint32_t flags);                 // slot 0
  void (*free)(host_allocator* self, void* block, int32_t minus_one, int32_t four);  // slot 1
};

// Text converters at context 0x84. Both convert at most what fits in the
// buffer (buffer_bytes bytes), never writing past it, and report what they
// wrote: text_to_wide in UTF-16 units, wide_to_text in bytes. They return 0,
// or a negative status when the text could not be converted at all.
struct host_text_converters {
  int32_t (*text_to_wide)(host_text_converters* self, const char* text, int32_t length,
                          uint16_t* buffer, int32_t buffer_bytes, int32_t* out_units);
  int32_t (*wide_to_text)(host_text_converters* self, const uint16_t* wide, int32_t units,
                          char* buffer, int32_t buffer_bytes, int32_t* out_bytes);
};

struct status_object;

// The extension loader at context 0x148: loads the extension library named by
// a UTF-16 name and answers its extension object, or null with a code left in
// the status object.
struct host_extension_loader {
  void* (*load_extension)(host_extension_loader* self, const uint16_t* name, int32_t units,
                          status_object* status);
};

// Status objects from host_new_status_object. An extension that fails leaves
// its code with set_status; the module reads it with get_status after
// checking the marker.
struct status_object {
  void* reserved_00[2];
  void (*release)(status_object* self);                   // +0x08
  void (*set_status)(status_object* self, int32_t code);  // +0x0C
  void* reserved_10[10];
  uintptr_t marker;                                               // +0x38 STATUS_MARKER
  int32_t (*get_status)(status_object* self, int32_t* out_code);  // +0x3C
};

// The session object registry (host record +0x90). Slot of handle h:
// pages[h >> 16][h & 0xFFFF], valid when h >> 16 < page_count and
// h & 0xFFFF < page_size.
struct registry_companion {
  void* words[14];  // the module copies words 12 and 13 (+0x30, +0x34 on i386)
};
struct session_registry {
  void*** pages;                 // word 0
  uintptr_t page_count;          // word 1
  uintptr_t page_size;           // word 2
  registry_companion* object_a;  // word 3 (the fourth word)
  registry_companion* object_b;  // word 4 (the fifth word)
};
using object_destructor = void (*)(session_registry* registry, uint32_t handle);

// Format information (host_get_format_info): two display widths at byte
// offsets 2 and 4.
struct format_info {
  int16_t reserved;
  int16_t width;         // offset 2
  int16_t second_width;  // offset 4
  int16_t reserved2;
};

// ---------------------------------------------------------------------------
// Data set access.
// ---------------------------------------------------------------------------
struct row_context;

// An open data set: its first word is its own table, whose slot 0 reads the
// next row (0 a row was read, positive no more rows, negative an error).
struct data_set_table {
  int32_t (*read_next_row)(row_context* context);
};
struct data_set {
  const data_set_table* table;
};
struct row_buffer;

// The 732-byte open request of host_open_data_set. No pointers: the same
// layout on every target.
struct open_request {
  char library[8];  // 0x00 blank padded; 8 blanks when there is none
  uint8_t reserved_08[12];
  int16_t member_length;  // 0x14
  char member[32];        // 0x16
  uint8_t reserved_36[10];
  int32_t open_flags;  // 0x40 0x4000001
  uint8_t reserved_44[8];
  int32_t minus_one_a;  // 0x4C -1
  int32_t minus_one_b;  // 0x50 -1
  int32_t one;          // 0x54 1
  uint8_t reserved_58[732 - 0x58];
};
static_assert(sizeof(open_request) == 732);
static_assert(offsetof(open_request, member_length) == 0x14);
static_assert(offsetof(open_request, member) == 0x16);
static_assert(offsetof(open_request, open_flags) == 0x40);
static_assert(offsetof(open_request, minus_one_a) == 0x4C);
static_assert(offsetof(open_request, one) == 0x54);

// Seek modes and read flags of the reading context.
inline constexpr int32_t SEEK_LAST_ROW = 3;
inline constexpr int32_t SEEK_TO_ROW = 4;
inline constexpr int32_t SEEK_AGAIN_LAST = 5;
inline constexpr int32_t MODE_READ = 11;
inline constexpr int32_t READ_FLAG = 0x40;

// The host's reading context for an open data set (56 bytes on i386),
// zero-filled by the module before use.
struct row_context {
  data_set* set;  // 0x00
  void* reserved_04[3];
  int64_t row_number;  // 0x10 the row to seek to; after a read, the row just read
  int32_t reserved_18;
  int32_t flags;  // 0x1C READ_FLAG before each read
  int32_t mode;   // 0x20 MODE_READ, or a seek mode
  int32_t reserved_24[5];
};

// What host_get_variable_info answers. The format name belongs to the host
// and may be longer than any field of the module's: callers copy at most what
// their own field holds.
struct variable_info {
  const char* format_name;
  int32_t format_name_length;  // 0 when the variable has no format
  int32_t format_width;        // 0 when the format has no width
  int32_t format_decimals;
  int32_t length;  // bytes of the value (8 for a number)
};

#if defined(__i386__)
static_assert(sizeof(row_context) == 56);
static_assert(offsetof(row_context, row_number) == 0x10);
static_assert(offsetof(row_context, flags) == 0x1C);
static_assert(offsetof(row_context, mode) == 0x20);
static_assert(offsetof(status_object, release) == 0x08);
static_assert(offsetof(status_object, marker) == 0x38);
static_assert(offsetof(status_object, get_status) == 0x3C);
static_assert(offsetof(registry_companion, words) + 12 * sizeof(void*) == 0x30);
#endif

// ---------------------------------------------------------------------------
// The numbered operations: vector, entry, signature.
// ---------------------------------------------------------------------------
// Text, session objects and status objects (vector 0).
//   host_upcase_text(text, length): upper case in place.
//   host_convert_text(text, length, buffer of 32 bytes, in/out length): the
//     text in session form; *length on entry is the buffer size, on return
//     the bytes written. Returns 0 or a negative status.
//   host_register_object_kind(destructor, registry, module handle, out kind).
//   host_add_session_object(registry, kind, object, out handle).
//   host_set_session_object(registry, handle, object).
//   host_remove_session_object(registry, handle): runs the kind's destructor
//     (which still finds the object in its slot), then empties the slot.
//   host_new_status_object(0, 0): a status object or null.
using host_upcase_text_fn = void (*)(char* text, int32_t length);
using host_convert_text_fn = int32_t (*)(const char* text, int32_t length, char* buffer,
                                         int32_t* inout_length);
using host_register_object_kind_fn = int32_t (*)(object_destructor destructor,
                                                 session_registry* registry, uint32_t module_handle,
                                                 int32_t* out_kind);
using host_add_session_object_fn = int32_t (*)(session_registry* registry, int32_t kind,
                                               void* object, uint32_t* out_handle);
using host_set_session_object_fn = int32_t (*)(session_registry* registry, uint32_t handle,
                                               void* object);
using host_remove_session_object_fn = int32_t (*)(session_registry* registry, uint32_t handle);
using host_new_status_object_fn = status_object* (*)(int32_t a, int32_t b);

// Callbacks (vector 1).
//   host_drop_callback(address): the host forgets any cached binding of it.
using host_drop_callback_fn = void (*)(void* callback);

// Log, options, formats, session keys (vector 0x1E).
//   host_log_status(0, status): writes the host's own message for the status.
//   host_get_option(name): a writable NUL-terminated copy of the option's
//     value, or null when unset. The copy stays valid until the next
//     host_get_option call of the session.
//   host_get_format_info(registry, name, length, 0x46, answer): the default
//     widths of a format. Returns 0, or nonzero for an unknown format.
//   host_find_session_object(registry, key, key length, scope, out handle):
//     0, or HOST_KEY_UNKNOWN.
//   host_name_session_object(registry, key, key length, scope, handle).
using host_log_status_fn = void (*)(int32_t zero, int32_t status);
using host_get_option_fn = char* (*)(const char* name);
using host_get_format_info_fn = int32_t (*)(session_registry* registry, const char* name,
                                            int32_t length, int32_t kind, format_info* answer);
using host_find_session_object_fn = int32_t (*)(session_registry* registry, const char* key,
                                                int32_t key_length, int32_t scope,
                                                uint32_t* out_handle);
using host_name_session_object_fn = int32_t (*)(session_registry* registry, const char* key,
                                                int32_t key_length, int32_t scope, uint32_t handle);

// Date services (vectors 0x1F and 0x9B), proleptic Gregorian calendar, day 0
// = 1 January 1960.
//   host_split_date(&month, &day, &year, day number): 0, or nonzero when the
//     value cannot be converted (NaN, infinities, a year out of int range).
//   host_make_date(month, day, year): the day number.
//   host_compose_date(month, day, year) as host numbers: the day number.
//   host_get_weekday(day): 1 = Sunday ... 7 = Saturday.
//   host_get_time_of_day(datetime): seconds since that day's midnight.
using host_split_date_fn = int32_t (*)(int32_t* month, int32_t* day, int32_t* year,
                                       double day_number);
using host_make_date_fn = double (*)(int32_t month, int32_t day, int32_t year);
using host_compose_date_fn = double (*)(double month, double day, double year);
using host_get_weekday_fn = double (*)(double day_number);
using host_get_time_of_day_fn = double (*)(double datetime);

// The log (vector 0xC5).
//   host_write_log(format, value): one printf-style line with one integer.
using host_write_log_fn = void (*)(const char* format, int32_t value);

// Data sets (vector 0xCB).
//   host_open_data_set(request, out data set): 0 or a negative status.
//   host_close_data_set(data set, 0).
//   host_new_row_buffer(data set, 3, out buffer).
//   host_free_row_buffer(buffer).
//   host_find_variable(data set, name, length, out variable number): 0 when
//     found (case-insensitive), else a negative status.
//   host_bind_variable(buffer, variable, 0, target, 8, 8, 0, 0): the
//     variable's value is copied to target by each host_copy_row_values.
//   host_finish_lookup(data set); host_finish_binding(buffer).
//   host_copy_row_values(buffer, context): the bound values of the row just
//     read in context into their targets.
//   host_seek_row(context): by the context's mode (SEEK_*) and row number.
//   host_get_row_count(data set, kind 3 or 2, out count).
using host_open_data_set_fn = int32_t (*)(const open_request* request, data_set** out_set);
using host_close_data_set_fn = int32_t (*)(data_set* set, int32_t zero);
using host_new_row_buffer_fn = int32_t (*)(data_set* set, int32_t kind, row_buffer** out_buffer);
using host_free_row_buffer_fn = int32_t (*)(row_buffer* buffer);
using host_find_variable_fn = int32_t (*)(data_set* set, const char* name, int32_t length,
                                          int32_t* out_variable);
using host_bind_variable_fn = int32_t (*)(row_buffer* buffer, int32_t variable, int32_t zero,
                                          double* target, int32_t size, int32_t size2,
                                          int32_t zero2, int32_t zero3);
using host_finish_lookup_fn = int32_t (*)(data_set* set);
using host_finish_binding_fn = int32_t (*)(row_buffer* buffer);
using host_copy_row_values_fn = int32_t (*)(row_buffer* buffer, row_context* context);
using host_seek_row_fn = int32_t (*)(row_context* context);
using host_get_row_count_fn = int32_t (*)(data_set* set, int32_t kind, int64_t* out_count);

// Reading status and variable information (vector 0x27).
//   host_read_status(context, answer, 1): 0 a row was read, READ_NO_MORE_ROWS,
//     anything else an error.
//   host_get_variable_info(data set, variable, out info).
using host_read_status_fn = int32_t (*)(row_context* context, int32_t answer, int32_t one);
using host_get_variable_info_fn = int32_t (*)(data_set* set, int32_t variable,
                                              variable_info* out_info);

// The table itself: one row per operation. The reference host fills its
// vectors from this list (IVL_HOST_OPERATIONS(X) expands X(name, v, f)).
// clang-format off
#define IVL_HOST_OPERATIONS(X)                   \
  X(host_upcase_text, 0x00, 0x14B)               \
  X(host_convert_text, 0x00, 0x183)              \
  X(host_register_object_kind, 0x00, 0x4C)       \
  X(host_add_session_object, 0x00, 0xBE)         \
  X(host_set_session_object, 0x00, 0xC0)         \
  X(host_remove_session_object, 0x00, 0xBF)      \
  X(host_new_status_object, 0x00, 0x19A)         \
  X(host_drop_callback, 0x01, 0x6)               \
  X(host_log_status, 0x1E, 0x82)                 \
  X(host_get_option, 0x1E, 0x29)                 \
  X(host_get_format_info, 0x1E, 0x1B)            \
  X(host_find_session_object, 0x1E, 0xA6)        \
  X(host_name_session_object, 0x1E, 0xA4)        \
  X(host_split_date, 0x1F, 0x12F)                \
  X(host_make_date, 0x1F, 0x12E)                 \
  X(host_compose_date, 0x9B, 0xB)                \
  X(host_get_weekday, 0x9B, 0x12)                \
  X(host_get_time_of_day, 0x9B, 0x11)            \
  X(host_write_log, 0xC5, 0x6)                   \
  X(host_open_data_set, 0xCB, 0x35)              \
  X(host_close_data_set, 0xCB, 0xB)              \
  X(host_new_row_buffer, 0xCB, 0x3F)             \
  X(host_free_row_buffer, 0xCB, 0x17)            \
  X(host_find_variable, 0xCB, 0x3C)              \
  X(host_bind_variable, 0xCB, 0x3D)              \
  X(host_finish_lookup, 0xCB, 0x48)              \
  X(host_finish_binding, 0xCB, 0x3E)             \
  X(host_copy_row_values, 0xCB, 0x1B)            \
  X(host_seek_row, 0xCB, 0x12)                   \
  X(host_get_row_count, 0xCB, 0x32)              \
  X(host_read_status, 0x27, 0x27)                \
  X(host_get_variable_info, 0x27, 0x2A)
// clang-format on

// The largest vector number and, per vector, the number of entries the host
// must provide (one past the largest entry number used).
inline constexpr unsigned HOST_VECTOR_COUNT = 0xCC;
inline constexpr unsigned HOST_VECTOR_ENTRIES = 0x19B;

// ---------------------------------------------------------------------------
// The module's side: each operation as a call through the directory.
// ---------------------------------------------------------------------------
namespace hostcall {
template <typename Fn>
inline Fn entry(unsigned vector, unsigned index) {
  host_context* ctx = host();
  ctx->use_bytes[vector] = 1;
  return reinterpret_cast<Fn>(ctx->directory[vector][index]);
}
}  // namespace hostcall

#define IVL_DEFINE_HOST_CALL(name, v, f)              \
  template <typename... Args>                         \
  inline auto name(Args... args) {                    \
    return hostcall::entry<name##_fn>(v, f)(args...); \
  }
IVL_HOST_OPERATIONS(IVL_DEFINE_HOST_CALL)
#undef IVL_DEFINE_HOST_CALL

// Object-reached operations.
inline void* host_alloc_memory(host_allocator* allocator, size_t size) {
  return allocator->alloc(allocator, size, HOST_ALLOC_FLAGS);
}
inline void host_free_memory(host_allocator* allocator, void* block) {
  allocator->free(allocator, block, -1, 4);
}
inline int32_t host_text_to_wide(const char* text, int32_t length, uint16_t* buffer,
                                 int32_t buffer_bytes, int32_t* out_units) {
  host_text_converters* c = host()->converters;
  return c->text_to_wide(c, text, length, buffer, buffer_bytes, out_units);
}
inline int32_t host_wide_to_text(const uint16_t* wide, int32_t units, char* buffer,
                                 int32_t buffer_bytes, int32_t* out_bytes) {
  host_text_converters* c = host()->converters;
  return c->wide_to_text(c, wide, units, buffer, buffer_bytes, out_bytes);
}
inline void* host_load_extension(const uint16_t* name, int32_t units, status_object* status) {
  host_extension_loader* loader = g_module.extension_loader;
  return loader->load_extension(loader, name, units, status);
}
inline int32_t host_read_next_row(row_context* context) {
  return context->set->table->read_next_row(context);
}

// ---------------------------------------------------------------------------
// The definition store extension (ivlcache).
// ---------------------------------------------------------------------------
// An extension library lib<name>.so exports
//   extern "C" void* ivl_extension_create(status_object* status);
// which host_load_extension calls; it answers the extension object.
inline constexpr const char* EXTENSION_CREATE_SYMBOL = "ivl_extension_create";
using extension_create_fn = void* (*)(status_object* status);

struct store_instance;
struct custom_definition;

// What the store's register operation receives (six words).
struct entry_request {
  const uint16_t* name;
  int32_t name_length;  // UTF-16 units
  const uint16_t* library;
  int32_t library_length;
  const uint16_t* member;
  int32_t member_length;
};

// Filled by the store's find operation (six words). The module points the
// texts at its own buffers (64, 16, 64 bytes), sets key_length to -1 and the
// two other lengths to 0; the store may fill the buffers or point elsewhere.
struct definition_lookup {
  const uint16_t* key;
  int32_t key_length;
  const uint16_t* library;
  int32_t library_length;
  const uint16_t* member;
  int32_t member_length;
};

// Passed to the store's load operation and, through it, to the row reader.
struct load_request {
  int32_t flags;         // bit 0 END bound, bit 1 SEASON bound
  int32_t row_capacity;  // the data set's observation count
  const uint16_t* library;
  int32_t library_length;
  const uint16_t* member;
  int32_t member_length;
  const uint16_t* format;  // BEGIN's format name, null when none
  int32_t format_length;
  int32_t format_width;
  int32_t format_width2;
};
inline constexpr int32_t LOAD_HAS_END = 1;
inline constexpr int32_t LOAD_HAS_SEASON = 2;

// The row reader the store calls once per load.
using row_reader_fn = int32_t (*)(void* reader_context, load_request* request,
                                  custom_definition* definition);

// A loaded definition, made and owned by the store; release gives back one hold.
struct custom_definition {
  void* reserved_00;
  int32_t (*release)(custom_definition* self);  // +0x04
  void* reserved_08[2];
  int32_t row_count;  // +0x10
  double* begin;      // +0x14
  double* end;        // +0x18 null without END
  double* season;     // +0x1C null without SEASON
  // Set by the module's row reader once it has stored the rows (a store
  // zero-fills it): 1 when the rows are strictly ordered and do not overlap,
  // so that a value can be found by bisection (rows_strictly_ordered in
  // module/custom/table_lookup.h); 0 otherwise.
  int32_t rows_ordered;
};

// The extension object: release at +0x08, function table at +0x24.
struct extension_table {
  void* reserved_0;
  store_instance* (*new_instance)(void* extension, status_object* status);  // slot 1
};
struct extension_object {
  void* reserved_00[2];
  void (*release)(extension_object* self);  // +0x08
  void* reserved_0c[6];
  const extension_table* table;  // +0x24
};

// The store instance: release at +0x08, function table at +0x0C. Every
// operation answers 0 for success, else nonzero, and may leave a code in the
// status object.
struct store_table {
  void* reserved_0;
  void* reserved_1;
  int32_t (*load)(store_instance* self, load_request* request, row_reader_fn reader,
                  void* reader_context, status_object* status);  // slot 2
  void* reserved_3;
  int32_t (*get)(store_instance* self, const uint16_t* key, int32_t key_length,
                 custom_definition** out_definition);                             // slot 4
  int32_t (*register_entry)(store_instance* self, const entry_request* request);  // slot 5
  int32_t (*find)(store_instance* self, const uint16_t* name, int32_t length, int32_t multiplier,
                  int32_t shift, definition_lookup* lookup, void* out_a, void* out_b);  // slot 6
  int32_t (*lookup_name)(store_instance* self, const uint16_t* name, int32_t length,
                         void* zeroed_block);  // slot 7
};
struct store_instance {
  void* reserved_00[2];
  void (*release)(store_instance* self);  // +0x08
  const store_table* table;               // +0x0C
};

#if defined(__i386__)
static_assert(offsetof(custom_definition, release) == 0x04);
static_assert(offsetof(custom_definition, row_count) == 0x10);
static_assert(offsetof(custom_definition, begin) == 0x14);
static_assert(offsetof(custom_definition, end) == 0x18);
static_assert(offsetof(custom_definition, season) == 0x1C);
static_assert(offsetof(extension_object, release) == 0x08);
static_assert(offsetof(extension_object, table) == 0x24);
static_assert(offsetof(store_instance, release) == 0x08);
static_assert(offsetof(store_instance, table) == 0x0C);
static_assert(sizeof(entry_request) == 24);
static_assert(sizeof(definition_lookup) == 24);
static_assert(sizeof(load_request) == 40);
#endif

}  // namespace ivl

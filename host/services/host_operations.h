// The reference host's implementations of the numbered host operations and of
// the object-reached ones. Each numbered one has exactly the type of its
// <name>_fn typedef in module/frame/host_services.h (checked where the
// directory is filled). They act on Session::current().
//
// Data set operations (vectors 0xCB and 0x27) live in
// host/datasets/data_set_services.cpp.
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace refhost::ops {

// Text and status objects (vector 0).
void host_upcase_text(char* text, int32_t length);
int32_t host_convert_text(const char* text, int32_t length, char* buffer, int32_t* inout_length);
ivl::status_object* host_new_status_object(int32_t a, int32_t b);

// Session object registry (vectors 0 and 0x1E).
int32_t host_register_object_kind(ivl::object_destructor destructor,
                                  ivl::session_registry* registry, uint32_t module_handle,
                                  int32_t* out_kind);
int32_t host_add_session_object(ivl::session_registry* registry, int32_t kind, void* object,
                                uint32_t* out_handle);
int32_t host_set_session_object(ivl::session_registry* registry, uint32_t handle, void* object);
int32_t host_remove_session_object(ivl::session_registry* registry, uint32_t handle);
int32_t host_find_session_object(ivl::session_registry* registry, const char* key,
                                 int32_t key_length, int32_t scope, uint32_t* out_handle);
int32_t host_name_session_object(ivl::session_registry* registry, const char* key,
                                 int32_t key_length, int32_t scope, uint32_t handle);

// Callbacks (vector 1).
void host_drop_callback(void* callback);

// Log, options, formats (vectors 0x1E and 0xC5).
void host_log_status(int32_t zero, int32_t status);
char* host_get_option(const char* name);
int32_t host_get_format_info(ivl::session_registry* registry, const char* name, int32_t length,
                             int32_t kind, ivl::format_info* answer);
void host_write_log(const char* format, int32_t value);

// Date services (vectors 0x1F and 0x9B).
int32_t host_split_date(int32_t* month, int32_t* day, int32_t* year, double day_number);
double host_make_date(int32_t month, int32_t day, int32_t year);
double host_compose_date(double month, double day, double year);
double host_get_weekday(double day_number);
double host_get_time_of_day(double datetime);

// Object-reached operations.
void* host_alloc_memory(ivl::host_allocator* self, size_t size, uint32_t flags);
void host_free_memory(ivl::host_allocator* self, void* block, int32_t minus_one, int32_t four);
int32_t host_text_to_wide(ivl::host_text_converters* self, const char* text, int32_t length,
                          uint16_t* buffer, int32_t buffer_bytes, int32_t* out_units);
int32_t host_wide_to_text(ivl::host_text_converters* self, const uint16_t* wide, int32_t units,
                          char* buffer, int32_t buffer_bytes, int32_t* out_bytes);
void* host_load_extension(ivl::host_extension_loader* self, const uint16_t* name, int32_t units,
                          ivl::status_object* status);

// The Latin-1 tables of the session encoding.
const uint8_t* latin1_upcase_table();
const uint8_t* latin1_class_table();

}  // namespace refhost::ops

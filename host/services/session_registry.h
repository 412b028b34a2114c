// The session object registry: objects of registered kinds kept under
// handles, and keys bound to handles.
//
// Each has exactly the type of its <name>_fn typedef in
// module/frame/host_services.h (checked where the session fills its service
// directory) and acts on Session::current().
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace refhost::ops {

// Vectors 0 and 0x1E.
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

}  // namespace refhost::ops

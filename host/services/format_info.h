// Format information: the default width and the smallest width of the
// formats the host knows.
//
// Each has exactly the type of its <name>_fn typedef in
// module/frame/host_services.h (checked where the session fills its service
// directory) and acts on Session::current().
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace refhost::ops {

// Vector 0x1E.
int32_t host_get_format_info(ivl::session_registry* registry, const char* name, int32_t length,
                             int32_t kind, ivl::format_info* answer);

}  // namespace refhost::ops

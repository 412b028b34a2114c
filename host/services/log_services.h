// The log, the options and the host's status messages.
//
// Each has exactly the type of its <name>_fn typedef in
// module/frame/host_services.h (checked where the session fills its service
// directory) and acts on Session::current().
#pragma once

#include <cstdint>

namespace refhost::ops {

// Vectors 0x1E and 0xC5.
void host_write_log(const char* format, int32_t value);
void host_log_status(int32_t zero, int32_t status);
char* host_get_option(const char* name);

}  // namespace refhost::ops

// Reading the failure a host status object holds, after the store extension
// or the store refused something.
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace ivl {

// The failure a status object reports: 0x80000805 without its marker, else
// its code; a code that is not negative becomes STORE_FAILED, so that a
// failure never reads as success.
int32_t read_failure_status(status_object* status);

}  // namespace ivl

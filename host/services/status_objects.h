// Status objects: what the module and the definition store leave a failure
// code in. host_new_status_object makes one the session holds until it is
// released (through the object's own release operation) or the session ends.
//
// Each has exactly the type of its <name>_fn typedef in
// module/frame/host_services.h (checked where the session fills its service
// directory) and acts on Session::current().
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace refhost {

namespace ops {

// Vector 0.
ivl::status_object* host_new_status_object(int32_t a, int32_t b);

}  // namespace ops

// Leaves code in a status object handed to the host, whoever made it, as
// long as it carries the marker; does nothing otherwise.
void leave_status(ivl::status_object* status, int32_t code);

}  // namespace refhost

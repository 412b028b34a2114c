// The extension loader: the object-reached operation through which the
// module loads a sibling extension of the host (the definition store) by
// name, and the operation by which the module gives up a callback it handed
// such an extension (the row reader of a definition load).
//
// A numbered one has exactly the type of its <name>_fn typedef in
// module/frame/host_services.h (checked where the session fills its service
// directory), an object-reached one that of its slot in its object; all act
// on Session::current().
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace refhost::ops {

// lib<name>.so from the session's module folder, created through its
// extension entry; null with a code left in status on failure.
void* host_load_extension(ivl::host_extension_loader* self, const uint16_t* name, int32_t units,
                          ivl::status_object* status);

// Vector 1: the callback is recorded as dropped.
void host_drop_callback(void* callback);

}  // namespace refhost::ops

// Placeholder until this file is written; replaced by its owner.
#include "module/frame/host_services.h"
extern "C" __attribute__((visibility("default"))) void* ivl_extension_create(ivl::status_object*) { return nullptr; }

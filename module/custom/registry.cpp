// Placeholder until this file is written; replaced by its owner.
#include "module/custom/registry.h"
namespace ivl {
int32_t is_custom_interval(const char*, int32_t) { return 0; }
int32_t release_definition(custom_definition* d) { return d->release(d); }
}  // namespace ivl

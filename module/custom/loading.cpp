// Placeholder until this file is written; replaced by its owner.
#include "module/custom/loading.h"
namespace ivl {
int32_t get_custom_definition(const parsed_interval*, custom_definition** slot) { *slot = nullptr; return 0; }
}  // namespace ivl

// Placeholder until this file is written; replaced by its owner.
#include "module/functions/entry_functions.h"
#include "module/frame/missing_value.h"
namespace ivl {
int32_t count_intervals(argument_block*, double* result) { *result = missing_value(); return STATUS_INVALID_ARGUMENT; }
}  // namespace ivl

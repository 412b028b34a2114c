// The two entry functions of the function vector.
#pragma once

#include <cstdint>

#include "module/frame/argument_block.h"

namespace ivl {

int32_t count_intervals(argument_block* block, double* result);
int32_t advance_interval(argument_block* block, double* result);

}  // namespace ivl

// The two entry functions of the function vector.
#pragma once

#include <cstdint>

#include "module/frame/argument_block.h"
#include "module/frame/host_called.h"

namespace ivl {

IVL_HOST_CALLED int32_t count_intervals(argument_block* block, double* result);
IVL_HOST_CALLED int32_t advance_interval(argument_block* block, double* result);

}  // namespace ivl

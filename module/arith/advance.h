// The advancing core: the first value of the interval n intervals from the
// one that contains start.
#pragma once

#include <cstdint>

#include "module/interval/parsed_interval.h"

namespace ivl {

double zintnx2(const parsed_interval* record, double start, double n);

}  // namespace ivl

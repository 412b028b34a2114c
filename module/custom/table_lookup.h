// Lookups over a loaded custom interval table: rows, positions 0 and n + 1,
// interval numbers with multiplier and shift.
#pragma once

#include <cstdint>

#include "module/interval/parsed_interval.h"

namespace ivl {

int32_t custom_row(const custom_definition* definition, int64_t r, double* begin, double* end,
                   double* season);
int32_t custom_interval_by_number(extended_interval* record, double k, double* begin,
                                  double* end, double* season);
int32_t locate_custom_interval(extended_interval* record, double x, double* number,
                               double* begin, double* end, double* season);

}  // namespace ivl

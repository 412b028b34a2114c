// The same lookups answered by reading the data set directly, when no
// definition can be had.
#pragma once

#include <cstdint>

#include "module/interval/parsed_interval.h"

namespace ivl {

int32_t read_custom_row(extended_interval* record, double x, double* begin, double* end,
                        double* season);
int32_t read_custom_interval_by_number(extended_interval* record, double k, double* begin,
                                       double* end, double* season);
int32_t scan_custom_data_set(extended_interval* record, double x, double* number, double* begin,
                             double* end, double* season);

}  // namespace ivl

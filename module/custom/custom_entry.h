// Counting and advancing over custom intervals.
#pragma once

#include "module/interval/parsed_interval.h"

namespace ivl {

double custom_count(extended_interval* record, double from, double to);
void custom_advance(extended_interval* record, double start, double n, double* begin,
                    double* end, double* season);
double custom_advance_begin(extended_interval* record, double start, double n);
double custom_advance_end(extended_interval* record, double start, double n);

}  // namespace ivl

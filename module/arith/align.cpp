// Placeholder until this file is written; replaced by its owner.
#include "module/arith/align.h"
#include "module/frame/missing_value.h"
namespace ivl {
double zintal2(const parsed_interval*, double, double, char, parsed_interval*) { return missing_value(); }
int32_t base_interval(const parsed_interval*, parsed_interval*) { return 2; }
}  // namespace ivl

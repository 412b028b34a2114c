// Placeholder until this file is written; replaced by its owner.
#include "module/arith/count.h"
#include "module/frame/missing_value.h"
namespace ivl {
double zintck2(const parsed_interval*, double, double) { return missing_value(); }
}  // namespace ivl

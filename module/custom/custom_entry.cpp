// Placeholder until this file is written; replaced by its owner.
#include "module/custom/custom_entry.h"
#include "module/frame/missing_value.h"
namespace ivl {
double custom_count(extended_interval*, double, double) { return missing_value(); }
double custom_advance_begin(extended_interval*, double, double) { return missing_value(); }
double custom_advance_end(extended_interval*, double, double) { return missing_value(); }
}  // namespace ivl

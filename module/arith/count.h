// The counting core.
#pragma once

#include "module/interval/parsed_interval.h"

namespace ivl {

// record, start, end -> the discrete count of boundaries after start up to
// end (negative when end comes first), or the missing value ".".
double zintck2(const parsed_interval* record, double start, double end);

}  // namespace ivl

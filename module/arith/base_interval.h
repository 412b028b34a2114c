// Base intervals: the unit an interval is built from, in which the
// same-position alignment measures how far a value lies into its interval
// (days for WEEK, months for QTR, ISO weeks for YEARV, retail months for the
// retail intervals; each of the others is its own base).
#pragma once

#include <cstdint>

#include "module/interval/parsed_interval.h"

namespace ivl {

// record -> its base interval in out; 0, or 2 for a code without one (out
// is then cleared to zeros).
int32_t base_interval(const parsed_interval* record, parsed_interval* out);

// record -> its base interval as a record of constants, when that is what
// base_interval would copy (every base but a WEEKDAY with weekend digits);
// null otherwise.
const parsed_interval* prebuilt_base_interval(const parsed_interval* record);

// The interval of code (DAY or WEEKDAY) under the DT prefix when datetime,
// with the weekend of weekend_source when that is a WEEKDAY record: what
// parse_interval fills for that name, in out.
void unit_interval(uint8_t code, bool datetime, const parsed_interval* weekend_source,
                   parsed_interval* out);

}  // namespace ivl

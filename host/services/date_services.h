// The host's date services: day numbers to and from proleptic Gregorian
// dates, weekdays and the time of day.
//
// Each has exactly the type of its <name>_fn typedef in
// module/frame/host_services.h (checked where the session fills its service
// directory) and acts on Session::current().
#pragma once

#include <cstdint>

namespace refhost::ops {

// Vectors 0x1F and 0x9B.
int32_t host_split_date(int32_t* month, int32_t* day, int32_t* year, double day_number);
double host_make_date(int32_t month, int32_t day, int32_t year);
double host_compose_date(double month, double day, double year);
double host_get_weekday(double day_number);
double host_get_time_of_day(double datetime);

}  // namespace refhost::ops

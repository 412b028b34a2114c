// Direct reading of a custom interval data set. Interim form while the data
// set access it builds on is written: every direct lookup fails.
#include "module/custom/direct_reading.h"

#include "module/frame/missing_value.h"

namespace ivl {

namespace {
void preset(double* begin, double* end, double* season) {
  *begin = missing_value();
  *end = missing_value();
  *season = missing_value();
}
}  // namespace

int32_t read_custom_row(extended_interval*, double, double* begin, double* end, double* season) {
  preset(begin, end, season);
  return -1;
}
int32_t read_custom_interval_by_number(extended_interval*, double, double* begin, double* end,
                                       double* season) {
  preset(begin, end, season);
  return -1;
}
int32_t scan_custom_data_set(extended_interval*, double, double* number, double* begin,
                             double* end, double* season) {
  *number = missing_value();
  preset(begin, end, season);
  return -1;
}

}  // namespace ivl

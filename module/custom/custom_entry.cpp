// Counting and advancing over custom intervals.
//
// Built from the three lookups of table_lookup.h: a value is located in its
// interval (number, begin, end, season) and an interval is found by its
// number. Position 0 and the open-ended last position count as intervals
// like the rows. The start may be one of four special values: .M (interval
// 0), .F (interval 1), .L (the interval holding the last row) and .I (the
// time after the last row). Every failure gives the ordinary missing value.
//
// Nothing here allocates or releases: the first lookup fills the extended
// record's definition slot and the caller releases it after the call.
#include "module/custom/custom_entry.h"

#include <cmath>

#include "module/custom/direct_reading.h"
#include "module/custom/table_lookup.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"

namespace ivl {

using custom_detail::plus_one;
using custom_detail::preset_missing;
using custom_detail::value_letter;

namespace {

// Increments beyond this are refused: no table has that many intervals.
constexpr double INCREMENT_LIMIT = 2147483647.0;

struct target {
  double begin;
  double end;
  double season;
};

// Interval number k, into t; false on failure.
bool by_number(extended_interval* record, double k, target* t) {
  return custom_interval_by_number(record, k, &t->begin, &t->end, &t->season) == 0;
}

// The interval holding x, into t with its number; false on failure or when
// no number came out.
bool located(extended_interval* record, double x, double* number, target* t) {
  return locate_custom_interval(record, x, number, &t->begin, &t->end, &t->season) == 0 &&
         !is_nan(*number);
}

// The last row's extent, from the table or, without one, from the data set.
bool last_row(extended_interval* record, target* t) {
  const custom_definition* d = obtain_custom_definition(record);
  const int32_t status =
      d != nullptr ? custom_row(d, d->row_count, &t->begin, &t->end, &t->season)
                   : read_custom_row(record, make_missing('L'), &t->begin, &t->end, &t->season);
  return status == 0;
}

// The whole of custom_advance, answering false on failure.
bool advance(extended_interval* record, double start, double n, target* t) {
  const bool n_missing = is_nan(n);
  if (!n_missing && !(std::fabs(n) <= INCREMENT_LIMIT)) return false;  // infinities too
  const bool stay = n_missing || n == 0;
  double number = 0;

  switch (value_letter(start)) {
    case 0:
      if (!located(record, start, &number, t)) return false;
      return stay || by_number(record, number + n, t);
    case 'F': return !n_missing && by_number(record, n + 1, t);
    case 'M': return !n_missing && by_number(record, n, t);
    case 'L':
      if (!located(record, make_missing('L'), &number, t)) return false;
      return stay || by_number(record, number + n, t);
    case 'I': {
      // The open-ended time after the last row starts one past its END, or
      // at its BEGIN when the rows have no END.
      target row;
      if (!last_row(record, &row)) return false;
      const double v = value_letter(row.end) == 'I' ? row.begin : plus_one(row.end);
      if (!located(record, v, &number, t)) return false;
      if (stay) return true;
      if (n > 0) return false;  // nothing lies beyond the open end
      return by_number(record, number + n, t);
    }
    default: return false;
  }
}

}  // namespace

double custom_count(extended_interval* record, double from, double to) {
  double from_number = 0;
  double to_number = 0;
  target scratch;
  if (!located(record, from, &from_number, &scratch)) return missing_value();
  if (!located(record, to, &to_number, &scratch)) return missing_value();
  // Interval numbers are whole and bounded by the table's size.
  const int64_t difference =
      static_cast<int64_t>(std::trunc(to_number)) - static_cast<int64_t>(std::trunc(from_number));
  return static_cast<double>(difference);
}

void custom_advance(extended_interval* record, double start, double n, double* begin, double* end,
                    double* season) {
  target t;
  preset_missing(&t.begin, &t.end, &t.season);
  if (!advance(record, start, n, &t)) preset_missing(&t.begin, &t.end, &t.season);
  *begin = t.begin;
  *end = t.end;
  *season = t.season;
}

double custom_advance_begin(extended_interval* record, double start, double n) {
  double begin, end, season;
  custom_advance(record, start, n, &begin, &end, &season);
  return begin;
}

double custom_advance_end(extended_interval* record, double start, double n) {
  double begin, end, season;
  custom_advance(record, start, n, &begin, &end, &season);
  return end;
}

}  // namespace ivl

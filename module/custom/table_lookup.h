// Lookups over a loaded custom interval table: rows, positions 0 and n + 1,
// interval numbers with multiplier and shift.
//
// The model. Rows 1..n come from the data set in stored order (no order is
// assumed or checked; any stored value may be missing). Row r runs from
// BEGIN[r] to END[r], or, without END, to BEGIN[r + 1] - 1 (row n then ends
// at .I). Two open-ended positions frame the rows: position 0 (begin .M, end
// one before the first BEGIN) and, only with END, position n + 1 (begin the
// last END + 1, end .I). P is the last position: n + 1 with END, n without.
//
// With multiplier m >= 1 and shift s (0 <= s < m), interval k holds positions
// m(k - 1) + s + 1 .. mk + s, so interval 0 holds position 0 and rows 1..s,
// and position p lies in interval ceil((p - s) / m). The last interval is the
// one holding P. Seasons are reported only for m = 1.
//
// Every lookup answers 0 with its outputs set, or -1 with its outputs the
// ordinary missing value (two documented exceptions in locate_custom_interval).
// When no definition can be had they hand the request to the direct readers
// (direct_reading.h), which follow the same model.
#pragma once

#include <cmath>
#include <cstdint>

#include "module/frame/missing_value.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// definition, row r (1..n) -> 0 with its begin, end and season, or -1.
int32_t custom_row(const custom_definition* definition, int64_t r, double* begin, double* end,
                   double* season);

// definition, row r (1..n) -> the end of row r: END[r], or without END the
// next row's BEGIN - 1 (the ordinary missing value when that BEGIN is
// missing), .I for the last row.
double custom_row_end(const custom_definition* definition, int64_t r);

// record, interval number k (integer part toward zero, or .L for the
// interval holding row n) -> 0 with begin, end and season, or -1.
int32_t custom_interval_by_number(extended_interval* record, double k, double* begin, double* end,
                                  double* season);

// record, value x (a number, or .F, .M, .L) -> 0 with the interval number,
// begin, end and season of the interval that holds x, or -1.
int32_t locate_custom_interval(extended_interval* record, double x, double* number, double* begin,
                               double* end, double* season);

// definition -> whether its rows are strictly ordered and do not overlap:
// at least two rows, every BEGIN (and END, when there is one) present, and
// BEGIN[r] <= END[r] < BEGIN[r + 1], or BEGIN[r] < BEGIN[r + 1] without END.
// At most one row then holds a value, the scan's answer can be found by
// bisection, and locate_custom_interval does so when the definition's
// rows_ordered is set. The row reader sets it when loading.
bool rows_strictly_ordered(const custom_definition* definition);

// record -> its definition, obtained on first need and kept in the record's
// slot for the rest of the call (the caller releases it); null when none can
// be had and the direct readers must answer. A failure to obtain it is
// reported through the host's log, once per attempt.
const custom_definition* obtain_custom_definition(extended_interval* record);

// ---------------------------------------------------------------------------
// Helpers shared with the direct readers and the entry points.
// ---------------------------------------------------------------------------
namespace custom_detail {

// A value's role: 0 for a number, the letter of a missing value ('.', 'A' to
// 'Z', '_'), and '.' for every other NaN, so that no NaN ever passes as a
// number.
inline char value_letter(double value) {
  if (!is_nan(value)) return 0;
  const char letter = missing_letter(value);
  return letter != 0 ? letter : '.';
}

// v - 1 and v + 1, the ordinary missing value when v is missing.
inline double minus_one(double value) { return is_nan(value) ? missing_value() : value - 1; }
inline double plus_one(double value) { return is_nan(value) ? missing_value() : value + 1; }

// Interval numbers beyond this lie outside every table: a row count is a
// 32-bit number, so no position exceeds 2^31 and neither does any interval
// number. Keeping |k| at or below it keeps m * (k - 1) far inside int64.
inline constexpr double INTERVAL_NUMBER_LIMIT = 2147483649.0;  // 2^31 + 1

// k -> true with its integer part (toward zero) when it is finite and within
// the limit; false otherwise (nothing is converted then).
inline bool interval_number_of(double k, int64_t* out) {
  if (!(std::fabs(k) <= INTERVAL_NUMBER_LIMIT)) return false;  // NaN and infinities too
  *out = static_cast<int64_t>(std::trunc(k));
  return true;
}

// An interval number as the lookups take it: k -> true with *last set for
// .L (the interval holding row n), or with *last clear and its integer part
// within the limit; false for every other missing value, NaN or size.
inline bool interval_request_of(double k, int64_t* number, bool* last) {
  const char letter = value_letter(k);
  *last = letter == 'L';
  if (letter != 0) return *last;
  return interval_number_of(k, number);  // infinite, or far outside every table
}

// begin, end, season -> each the ordinary missing value: the outputs of a
// lookup before it answers, and after it fails.
inline void preset_missing(double* begin, double* end, double* season) {
  *begin = missing_value();
  *end = missing_value();
  *season = missing_value();
}

// The opening every locate shares, for the special values of x: a number
// goes on to the scan; .F and .M are intervals 1 and 0, answered by
// by_number(k) (number set on success); .L asks last_row(), which fills the
// outputs with the last row's interval and answers whether to go on, x then
// being that begin; every other missing value fails. -> true to scan x, or
// false with the answer in *status.
template <typename ByNumber, typename LastRow>
bool open_locate(double* x, double* number, double* begin, ByNumber by_number, LastRow last_row,
                 int32_t* status) {
  switch (value_letter(*x)) {
    case 0: return true;
    case 'F':
    case 'M': {
      const int32_t k = value_letter(*x) == 'F' ? 1 : 0;
      *status = by_number(k);
      if (*status == 0) *number = k;
      return false;
    }
    case 'L':
      if (!last_row()) {
        *status = -1;
        return false;
      }
      *x = *begin;
      return true;
    default:
      *status = -1;  // .I, ._, the other letters and every other NaN
      return false;
  }
}

// a / b rounded toward plus infinity, b > 0.
inline int64_t ceil_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b > 0) ? q + 1 : q;
}

}  // namespace custom_detail

}  // namespace ivl

// Custom interval lookups on a loaded table (the model is in table_lookup.h).
//
// Arrays are indexed directly: row r is at index r - 1 of BEGIN, END and
// SEASON. locate_custom_interval scans the rows linearly once per call, in
// stored order, and the first row that holds the value wins: no order is
// promised, so the scan is what an answer means. For a table whose rows the
// loader found strictly ordered and disjoint, at most one row can hold a
// value and a bisection finds it; what follows a miss is worked out from
// the scan's trackers as they stand after the last row, so both routes give
// the same answer. Positions and interval numbers are signed 64-bit
// integers, handed out as host numbers.
//
// When the definition cannot be had, the same request goes to the direct
// readers, which read the data set itself.
#include "module/custom/table_lookup.h"

#include "module/custom/direct_reading.h"
#include "module/custom/loading.h"
#include "module/frame/host_services.h"

namespace ivl {

using custom_detail::ceil_div;
using custom_detail::interval_request_of;
using custom_detail::minus_one;
using custom_detail::plus_one;
using custom_detail::preset_missing;

namespace {

struct grouping {
  int64_t m;  // multiplier, >= 1
  int64_t s;  // shift, [0, m - 1]
};

// record -> its multiplier and shift; false when the shift does not fit.
bool grouping_of(const extended_interval* record, grouping* out) {
  out->m = record->record.multiplier < 1 ? 1 : record->record.multiplier;
  out->s = record->record.shift;
  return out->s >= 0 && out->s < out->m;
}

double row_season(const custom_definition* d, int64_t r) {
  return d->season != nullptr ? d->season[r - 1] : missing_value();
}

// Interval k of the table (|k| within INTERVAL_NUMBER_LIMIT), or with
// last_row the interval that holds row n.
int32_t table_interval(const custom_definition* d, const grouping& g, int64_t k, bool last_row,
                       double* begin, double* end, double* season) {
  const int64_t n = d->row_count;  // [0, 2^31 - 1]
  if (n < 0) return -1;            // the store's row count is outside input: no table to index
  const int64_t m = g.m;
  const int64_t s = g.s;
  const bool has_end = d->end != nullptr;
  if (last_row) k = (m == 1) ? n : ceil_div(n - s, m);
  if (k < 0) return -1;

  const int64_t first = m * (k - 1) + s + 1;  // |k| <= 2^31 + 1: no overflow
  const int64_t last = m * k + s;

  if (first <= s) {  // interval 0: position 0 and rows 1..s
    *begin = make_missing('M');
    *season = missing_value();
    if (s == 0) {
      if (n == 0) return -1;
      *end = minus_one(d->begin[0]);
    } else if (s > n) {
      return -1;
    } else if (s == n) {
      *end = has_end ? d->end[n - 1] : make_missing('I');
    } else {
      *end = has_end ? d->end[s - 1] : minus_one(d->begin[s]);
    }
    return 0;
  }

  // Every position up to P lies in interval 0: no interval 1 or later exists.
  const int64_t P = has_end ? n + 1 : n;
  if (P <= s) return -1;
  const int64_t Lf = P - (P - s - 1) % m;  // [s + 1, P], first position of the last interval

  if (first < Lf) {  // wholly before the last interval: rows first..last, last < P
    if (n == 0) return -1;
    *begin = d->begin[first - 1];
    *end = has_end ? d->end[last - 1] : minus_one(d->begin[last]);
    if (m == 1 && d->season != nullptr) *season = d->season[first - 1];
    return 0;
  }

  if (first > Lf + m - 1) return -1;  // beyond the last interval
  if (Lf > n) {                       // position n + 1 alone (only with END)
    if (n == 0) return -1;
    *begin = plus_one(d->end[n - 1]);
    *end = make_missing('I');
    return 0;
  }
  *begin = d->begin[Lf - 1];
  *end = make_missing('I');
  if (m == 1 && Lf == n && d->season != nullptr) *season = d->season[n - 1];
  return 0;
}

// The found position's extent.
struct position_found {
  int64_t position;
  double begin;
  double end;
  double season;
};

// Where the scan stands after the rows it tested: the first row's BEGIN
// (first_begin, the row of the first present one in first_r, -1 for none)
// and the last present end (last_end, its row in last_r).
struct scan_trackers {
  double first_begin = missing_value();
  int64_t first_r = -1;
  double last_end = missing_value();
  int64_t last_r = -1;
};

// No tested row holds x: the open-ended positions, or false for a value in a
// gap or a table without a usable BEGIN.
bool outside_the_rows(const custom_definition* d, double x, const scan_trackers& t,
                      position_found* out) {
  const int64_t n = d->row_count;
  const bool has_end = d->end != nullptr;
  if (!has_end && n == 1) {  // one open-ended row
    const double b = d->begin[0];
    if (x >= b) {
      *out = {1, b, make_missing('I'), row_season(d, 1)};
      return true;
    }
    if (x < b) {
      *out = {0, make_missing('M'), b - 1, missing_value()};
      return true;
    }
    return false;  // BEGIN[1] or x missing
  }
  if (!is_nan(t.last_end) && x > t.last_end) {
    const double after = (!has_end && d->season != nullptr) ? d->season[t.last_r] : missing_value();
    *out = {t.last_r + 1, t.last_end + 1, make_missing('I'), after};
    return true;
  }
  if (t.first_r < 0 || is_nan(t.first_begin) || !(x < t.first_begin)) return false;
  const double before =
      (t.first_r - 1 >= 1 && d->season != nullptr) ? d->season[t.first_r - 2] : missing_value();
  *out = {t.first_r - 1, make_missing('M'), t.first_begin - 1, before};
  return true;
}

// The rows whose end can be tested: without END the last row has none.
int64_t tested_rows(const custom_definition* d) {
  return d->end != nullptr ? d->row_count : d->row_count - 1;
}

// Finds the position holding x in the table by the linear scan. false when
// none does (a gap, or no usable BEGIN).
bool scan_table(const custom_definition* d, double x, position_found* out) {
  const bool has_end = d->end != nullptr;
  scan_trackers t;
  double season = missing_value();
  double e = missing_value();
  const int64_t rows = tested_rows(d);
  for (int64_t r = 1; r <= rows; ++r) {
    const double b = d->begin[r - 1];
    if (is_nan(t.first_begin)) {
      t.first_begin = b;
      if (!is_nan(b)) t.first_r = r;
    }
    if (has_end) {
      e = d->end[r - 1];
    } else if (!is_nan(d->begin[r])) {
      e = d->begin[r] - 1;
    }
    if (!is_nan(e)) {
      t.last_end = e;
      t.last_r = r;
    }
    if (d->season != nullptr) season = d->season[r - 1];
    if (!is_nan(b) && !is_nan(e) && b <= x && x <= e) {
      *out = {r, b, e, season};
      return true;
    }
  }
  return outside_the_rows(d, x, t, out);
}

// The same answer for a table of strictly ordered rows: the only row that
// can hold x is the last one beginning at or before it.
bool bisect_table(const custom_definition* d, double x, position_found* out) {
  const int64_t rows = tested_rows(d);  // >= 1: an ordered table has two rows or more
  int64_t low = 0, high = rows;         // rows before low begin at or before x, from high on after
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (d->begin[middle] <= x) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const bool has_end = d->end != nullptr;
  if (low >= 1) {
    const int64_t r = low;
    const double e = has_end ? d->end[r - 1] : d->begin[r] - 1;
    if (x <= e) {
      *out = {r, d->begin[r - 1], e, row_season(d, r)};
      return true;
    }
  }
  // Every value is present: the scan ends with the first row's BEGIN and
  // the last tested row's end.
  scan_trackers t;
  t.first_begin = d->begin[0];
  t.first_r = 1;
  t.last_end = has_end ? d->end[rows - 1] : d->begin[rows] - 1;
  t.last_r = rows;
  return outside_the_rows(d, x, t, out);
}

}  // namespace

bool rows_strictly_ordered(const custom_definition* d) {
  const int64_t n = d->row_count;
  if (n < 2 || d->begin == nullptr) return false;
  const bool has_end = d->end != nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const double b = d->begin[i];
    if (is_nan(b)) return false;
    if (has_end) {
      const double e = d->end[i];
      if (is_nan(e) || !(b <= e)) return false;
      if (i + 1 < n && !(e < d->begin[i + 1])) return false;  // a missing BEGIN fails here too
    } else if (i + 1 < n && !(b < d->begin[i + 1])) {
      return false;
    }
  }
  return true;
}

const custom_definition* obtain_custom_definition(extended_interval* record) {
  if (record->definition != nullptr) return record->definition;
  const int32_t status = get_custom_definition(&record->record, &record->definition);
  if (status < 0) {
    host_log_status(0, status);
    return nullptr;
  }
  return record->definition;
}

double custom_row_end(const custom_definition* d, int64_t r) {
  if (d->end != nullptr) return d->end[r - 1];
  if (r < d->row_count) return minus_one(d->begin[r]);
  return make_missing('I');
}

int32_t custom_row(const custom_definition* definition, int64_t r, double* begin, double* end,
                   double* season) {
  preset_missing(begin, end, season);
  if (definition == nullptr || r < 1 || r > definition->row_count) return -1;
  *begin = definition->begin[r - 1];
  *end = custom_row_end(definition, r);
  *season = row_season(definition, r);
  return 0;
}

int32_t custom_interval_by_number(extended_interval* record, double k, double* begin, double* end,
                                  double* season) {
  preset_missing(begin, end, season);
  int64_t number = 0;
  bool last = false;
  if (!interval_request_of(k, &number, &last)) return -1;

  const custom_definition* d = obtain_custom_definition(record);
  if (d == nullptr) return read_custom_interval_by_number(record, k, begin, end, season);
  grouping g;
  if (!grouping_of(record, &g)) return -1;
  const int32_t status = table_interval(d, g, number, last, begin, end, season);
  if (status != 0) preset_missing(begin, end, season);
  return status;
}

int32_t locate_custom_interval(extended_interval* record, double x, double* number, double* begin,
                               double* end, double* season) {
  *number = missing_value();
  preset_missing(begin, end, season);

  // .L: the last row's begin is the value to locate. When the scan then
  // fails, the last row's extent stays in the outputs.
  int32_t answered = -1;
  if (!custom_detail::open_locate(
          &x, number, begin,
          [&](int32_t k) { return custom_interval_by_number(record, k, begin, end, season); },
          [&] {
            const custom_definition* d = obtain_custom_definition(record);
            return (d != nullptr
                        ? custom_row(d, d->row_count, begin, end, season)
                        : read_custom_row(record, make_missing('L'), begin, end, season)) == 0;
          },
          &answered)) {
    return answered;
  }

  const custom_definition* d = obtain_custom_definition(record);
  if (d == nullptr) return scan_custom_data_set(record, x, number, begin, end, season);
  grouping g;
  if (!grouping_of(record, &g)) return -1;
  position_found found;
  if (!(d->rows_ordered == 1 ? bisect_table(d, x, &found) : scan_table(d, x, &found))) return -1;

  if (g.m == 1) {
    *number = static_cast<double>(found.position);
    *begin = found.begin;
    *end = found.end;
    *season = found.season;
    return 0;
  }
  const int64_t k = ceil_div(found.position - g.s, g.m);
  *number = static_cast<double>(k);
  return custom_interval_by_number(record, static_cast<double>(k), begin, end, season);
}

}  // namespace ivl

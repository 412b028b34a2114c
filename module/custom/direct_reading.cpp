// Custom interval lookups answered by reading the data set itself, row by
// row, when no definition can be had. The model is the table's
// (table_lookup.h); the multiplier and shift are those the "INTERVALDS"
// entry implies for the interval's name.
//
// Every operation opens the data set, reads what it needs and closes it
// (row buffer freed, data set closed) on every exit. A read answers one of
// three things: a row, no more rows (status 0x801, or a context without a
// data set), or an error; an error always fails the lookup, so a damaged
// data set never yields an interval.
//
// Known differences from the table, on data the table would read the same:
// position 0 always has a missing season; with END, a value after the last
// row's END lies in position n + 1 only when that END is present; interval 0
// without END and with s equal to the row count fails; .L as an interval
// number with m > 1 gives the last row's BEGIN and .I.
#include "module/custom/direct_reading.h"

#include <cmath>

#include "module/custom/data_set_access.h"
#include "module/custom/table_lookup.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"

namespace ivl {

using custom_detail::ceil_div;
using custom_detail::interval_request_of;
using custom_detail::minus_one;
using custom_detail::plus_one;
using custom_detail::preset_missing;
using custom_detail::value_letter;

namespace {

enum class read_result { row, no_more_rows, error };

// One opened data set with its reading context and bound values. Closes
// itself when it goes out of scope.
class direct_reader {
 public:
  explicit direct_reader(extended_interval* record) {
    int32_t m = -1;
    int32_t s = -1;
    const intervalds_entry entry = find_intervalds_entry(&record->record, &m, &s);
    if (open_custom_data_set(&entry, &begin_, &end_, &season_, &opened_) != 0) return;
    open_ = true;
    context_.set = opened_.set;
    multiplier_ = m;
    shift_ = s;
  }
  ~direct_reader() {
    if (!open_) return;
    if (opened_.buffer != nullptr) host_free_row_buffer(opened_.buffer);
    host_close_data_set(opened_.set, 0);
  }
  direct_reader(const direct_reader&) = delete;
  direct_reader& operator=(const direct_reader&) = delete;

  // Open, with a multiplier and shift that fit (m >= 1, 0 <= s < m).
  bool usable() const { return open_ && multiplier_ >= 1 && shift_ >= 0 && shift_ < multiplier_; }
  // The multiplier and shift the INTERVALDS entry implies.
  int64_t multiplier() const { return multiplier_; }
  int64_t shift() const { return shift_; }
  bool has_end() const { return opened_.has_end; }

  // Seeks: true when the seek succeeded.
  bool seek_row(int64_t row) { return seek(SEEK_TO_ROW, row); }
  bool seek_last_row() { return seek(SEEK_LAST_ROW, 0); }
  bool seek_again_last() { return seek(SEEK_AGAIN_LAST, 0); }

  read_result read() {
    if (context_.set == nullptr) return read_result::no_more_rows;
    context_.mode = MODE_READ;
    context_.flags |= READ_FLAG;
    int32_t answer = host_read_next_row(&context_);
    if (answer != 0) answer = host_read_status(&context_, answer, 1);
    if (answer == 0) {
      last_row_read_ = context_.row_number;
      return read_result::row;
    }
    return answer == READ_NO_MORE_ROWS ? read_result::no_more_rows : read_result::error;
  }

  // Moves the values of the row just read into begin, end and season; a
  // copy that fails is an error.
  read_result copy() {
    begin_ = missing_value();
    end_ = missing_value();
    season_ = missing_value();
    return host_copy_row_values(opened_.buffer, &context_) == 0 ? read_result::row
                                                                : read_result::error;
  }

  // Reads the next row and copies it. The values are left alone when no row
  // came.
  read_result read_and_copy() {
    const read_result r = read();
    return r == read_result::row ? copy() : r;
  }

  // BEGIN, END and SEASON of the row copied last.
  double begin() const { return begin_; }
  double end() const { return end_; }
  double season() const { return season_; }
  void set_begin(double v) { begin_ = v; }
  // The number of the row read last.
  int64_t row_number() const { return last_row_read_; }

 private:
  bool seek(int32_t mode, int64_t row) {
    context_.mode = mode;
    if (mode == SEEK_TO_ROW) context_.row_number = row;
    return host_seek_row(&context_) == 0;
  }

  double begin_ = missing_value();
  double end_ = missing_value();
  double season_ = missing_value();
  opened_custom_data_set opened_{};
  row_context context_{};
  bool open_ = false;
  int32_t multiplier_ = -1;
  int32_t shift_ = -1;
  int64_t last_row_read_ = 0;
};

// Reads the row that settles an interval's end: with END the interval's
// last row, whose END it is; without END the row after it, one before whose
// BEGIN it is. No such row leaves the end open (.I). false on a read error,
// the end left alone.
bool read_end(direct_reader& in, double* end) {
  switch (in.read_and_copy()) {
    case read_result::row: *end = in.has_end() ? in.end() : minus_one(in.begin()); return true;
    case read_result::no_more_rows: *end = make_missing('I'); return true;
    case read_result::error: return false;
  }
  return false;
}

// The interval whose first row lies beyond the data: its last row is read
// again. Only position n + 1, alone in its interval, has a begin there.
int32_t interval_after_data(direct_reader& in, bool number_request, int64_t first, double* begin,
                            double* end, double* season) {
  if (!in.seek_last_row() || in.read() != read_result::row) return -1;
  const int64_t N = in.row_number();
  const int64_t m = in.multiplier();
  const int64_t s = in.shift();
  // With every position up to the last in interval 0 there is no later one.
  const int64_t span = in.has_end() ? N - s : N - s - 1;  // P - s - 1
  if (span < 0) return -1;
  const int64_t r = span % m;  // [0, m - 1]
  const int64_t row = N - r;
  if (number_request && first > (in.has_end() ? row + 1 : row)) return -1;
  if (!in.seek_row(row) || in.read_and_copy() != read_result::row) return -1;
  *begin = in.has_end() ? plus_one(in.end()) : in.begin();
  *end = make_missing('I');
  *season = missing_value();
  return 0;
}

// The interval after the seek that was just set up (to its first row, or to
// the last row for .L).
int32_t read_interval(direct_reader& in, bool number_request, int64_t first, bool seeked_last,
                      bool again_last, double* begin, double* end, double* season) {
  const bool sought = again_last    ? in.seek_again_last()
                      : seeked_last ? in.seek_last_row()
                                    : in.seek_row(first);
  if (!sought) return 0;  // nothing to read there: success with missing outputs
  switch (in.read_and_copy()) {
    case read_result::row: break;
    case read_result::no_more_rows:
      return interval_after_data(in, number_request, first, begin, end, season);
    case read_result::error: return -1;
  }
  *begin = in.begin();
  if (in.multiplier() == 1) {
    *season = in.season();
    if (in.has_end()) {
      *end = in.end();
      return 0;
    }
  } else {
    // The interval's other rows.
    for (int64_t i = 1; i < in.multiplier(); ++i) {
      const read_result r = in.read();
      if (r == read_result::error) return -1;
      if (r == read_result::no_more_rows) {
        *end = make_missing('I');
        return 0;
      }
    }
    if (in.has_end()) {
      if (in.copy() != read_result::row) return -1;
      *end = in.end();
      return 0;
    }
  }
  // Without END the interval ends one before the next row's BEGIN.
  return read_end(in, end) ? 0 : -1;
}

// What the scan of the rows found: a position with its begin, end and
// season, or position -1 when no row holds the value.
struct position_found {
  int64_t position = -1;
  double begin = missing_value();
  double end = missing_value();
  double season = missing_value();
};

// The scan without END: each row runs from one past the end before it to
// one before its successor's BEGIN, so a row is settled when the next one is
// read; a value at or after the last BEGIN lies in the last row. first_begin
// is the first row's BEGIN. false on a read or copy error.
bool scan_rows_without_end(direct_reader& in, double x, double* first_begin,
                           position_found* found) {
  double cur_begin = missing_value();
  double cur_end = missing_value();
  for (;;) {
    const read_result r = in.read();
    if (r == read_result::error) return false;
    if (r == read_result::no_more_rows) {
      if (!is_nan(in.begin()) && x >= in.begin()) {
        *found = {in.row_number(), in.begin(), make_missing('I'), in.season()};
      }
      return true;
    }
    const double prev_season = in.season();
    if (!is_nan(cur_end)) cur_begin = cur_end + 1;
    if (in.copy() != read_result::row) return false;
    if (is_nan(*first_begin)) *first_begin = in.begin();
    if (!is_nan(in.begin())) cur_end = in.begin() - 1;
    if (!is_nan(cur_begin) && !is_nan(cur_end) && cur_begin <= x && x <= cur_end) {
      // The row before the one just read.
      *found = {in.row_number() - 1, cur_begin, cur_end, prev_season};
      return true;
    }
  }
}

// The scan with END: the first row whose BEGIN..END holds x; a value after
// the last row's END lies in position n + 1, whose begin is also left as the
// reader's BEGIN. false on a read or copy error.
bool scan_rows_with_end(direct_reader& in, double x, double* first_begin, position_found* found) {
  for (;;) {
    const read_result r = in.read_and_copy();
    if (r == read_result::error) return false;
    if (r == read_result::no_more_rows) {
      if (!is_nan(in.end()) && x > in.end()) {
        *found = {in.row_number() + 1, in.end() + 1, make_missing('I'), missing_value()};
        in.set_begin(found->begin);
      }
      return true;
    }
    if (is_nan(*first_begin)) *first_begin = in.begin();
    if (!is_nan(in.begin()) && !is_nan(in.end()) && in.begin() <= x && x <= in.end()) {
      *found = {in.row_number(), in.begin(), in.end(), in.season()};
      return true;
    }
  }
}

// No row holds x: position 0 when x lies before the first row's BEGIN;
// false otherwise (a gap, or no first BEGIN).
bool before_the_rows(double x, double first_begin, position_found* found) {
  if (is_nan(first_begin) || !(x < first_begin)) return false;
  *found = {0, make_missing('M'), first_begin - 1, missing_value()};
  return true;
}

// With m > 1: the interval that holds the position found, from its first
// and its last rows. A seek that fails leaves what the scan found (number
// missing for a first row that is not there), a read error fails.
int32_t whole_interval(direct_reader& in, const position_found& found, double first_begin,
                       double* number, double* begin, double* end, double* season) {
  const auto fail = [&]() {
    *number = missing_value();
    preset_missing(begin, end, season);
    return -1;
  };
  const int64_t m = in.multiplier();
  const int64_t s = in.shift();
  const int64_t k = ceil_div(found.position - s, m);
  *number = static_cast<double>(k);
  *begin = found.begin;
  *end = found.end;
  if (!in.seek_row(m * (k - 1) + s + 1)) {
    if (k > 0) {
      *number = missing_value();
      return 0;
    }
    *begin = make_missing('M');
  } else {
    // Past the rows the reader still holds what the scan found (with END:
    // the begin of position n + 1).
    if (in.read_and_copy() == read_result::error) return fail();
    *begin = in.begin();
  }
  const int64_t last_row = m * k + s + (in.has_end() ? 0 : 1);
  if (!in.seek_row(last_row)) {
    *end = k == 0 ? minus_one(first_begin) : missing_value();
    return 0;
  }
  if (!read_end(in, end)) return fail();
  return 0;
}

}  // namespace

int32_t read_custom_row(extended_interval* record, double x, double* begin, double* end,
                        double* season) {
  preset_missing(begin, end, season);
  const char letter = value_letter(x);
  if (letter != 0 && letter != 'L') return -1;
  int64_t row = 0;
  if (letter == 0) {
    if (!(std::fabs(x) <= 2147483647.0)) return -1;  // not a 32-bit row number
    row = static_cast<int64_t>(std::trunc(x));
  }

  direct_reader in(record);
  if (!in.usable()) return -1;
  const bool sought = letter == 'L' ? in.seek_last_row() : in.seek_row(row);
  if (!sought || in.read_and_copy() != read_result::row) return -1;
  const double b = in.begin();
  const double e = in.end();
  const double s = in.season();
  if (in.has_end()) {
    *end = e;
  } else if (!read_end(in, end)) {
    return -1;  // the end still the ordinary missing value
  }
  *begin = b;
  *season = s;
  return 0;
}

int32_t read_custom_interval_by_number(extended_interval* record, double k, double* begin,
                                       double* end, double* season) {
  preset_missing(begin, end, season);
  int64_t number = 0;
  bool last = false;
  if (!interval_request_of(k, &number, &last)) return -1;

  direct_reader in(record);
  if (!in.usable()) return -1;
  const int64_t m = in.multiplier();
  const int64_t s = in.shift();
  int32_t status;
  if (last) {
    if (in.has_end()) {
      status = read_interval(in, false, 0, true, false, begin, end, season);
    } else {
      if (!in.seek_last_row()) return -1;
      status = read_interval(in, false, 0, false, true, begin, end, season);
    }
  } else {
    const int64_t first = m > 1 ? m * (number - 1) + s + 1 : number;  // |number| <= 2^31 + 1
    if (first <= s - m) return -1;
    if (first <= s) {  // interval 0
      int64_t t = in.has_end() ? s : s + 1;
      if (t < 1) t = 1;
      if (!in.seek_row(t) || in.read_and_copy() != read_result::row) return -1;
      *begin = make_missing('M');
      *end = (in.has_end() && t == s) ? in.end() : minus_one(in.begin());
      return 0;
    }
    status = read_interval(in, true, first, false, false, begin, end, season);
  }
  if (status != 0) preset_missing(begin, end, season);
  return status;
}

int32_t scan_custom_data_set(extended_interval* record, double x, double* number, double* begin,
                             double* end, double* season) {
  *number = missing_value();
  preset_missing(begin, end, season);
  // .L: the begin of the last interval is the value to locate, whatever the
  // reading answered.
  int32_t answered = -1;
  if (!custom_detail::open_locate(
          &x, number, begin,
          [&](int32_t k) { return read_custom_interval_by_number(record, k, begin, end, season); },
          [&] {
            read_custom_interval_by_number(record, make_missing('L'), begin, end, season);
            return true;
          },
          &answered)) {
    return answered;
  }
  preset_missing(begin, end, season);

  direct_reader in(record);
  if (!in.usable()) return -1;
  position_found found;
  double first_begin = missing_value();
  const bool read = in.has_end() ? scan_rows_with_end(in, x, &first_begin, &found)
                                 : scan_rows_without_end(in, x, &first_begin, &found);
  if (!read) return -1;
  if (found.position < 0 && !before_the_rows(x, first_begin, &found)) return -1;

  if (in.multiplier() == 1) {
    *number = static_cast<double>(found.position);
    *begin = found.begin;
    *end = found.end;
    *season = found.season;
    return 0;
  }
  return whole_interval(in, found, first_begin, number, begin, end, season);
}

}  // namespace ivl

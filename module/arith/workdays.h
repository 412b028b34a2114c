// The WEEKDAY calendar: working days under a record's weekend, their
// indexes, and advancing by groups of them.
//
// A week block is the days 7q + 1 .. 7q + 7, whose weekday indexes are
// 6, 0, 1, .., 5 (Saturday first). The workday index of day d is
//   A(d) = q w + the workdays among days 7q + 1 .. d,  q = floor(d / 7),
// with w workdays per week; A(d) - A(d - 1) is 1 exactly when d is a
// workday, and a weekend day has the index of the workday before it.
#pragma once

#include <cstdint>

#include "module/arith/calendar.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// The WEEKDAY calendar of a record.
struct workday_calendar {
  int32_t workdays;    // [1, 6]
  int8_t before[8];    // before[r]: workdays among the first r days of a block
  int8_t position[7];  // position[i]: where in the block (0..6) its workday i + 1 lies
};

// record -> its calendar; false when the record's weekend flags leave no
// workday or disagree with its workdays.
bool make_workday_calendar(const parsed_interval& record, workday_calendar* out);

// day -> A(day). A weekend day has the index of the workday before it.
inline int64_t workday_index(const workday_calendar& calendar, int64_t day) {
  const int64_t q = floor_div(day, 7);
  return q * calendar.workdays + calendar.before[day - 7 * q];
}

// workday index -> the workday that has it.
int64_t workday_with_index(const workday_calendar& calendar, int64_t index);

// WEEKDAY: record, day (in the date range), n, multiplier, stored shift ->
// the first workday of the group of multiplier workdays that lies n groups
// from the one holding day, or "." (also when that workday lies outside the
// date range).
double advance_workdays(const parsed_interval* record, int32_t day, int32_t n, int32_t multiplier,
                        int32_t shift);

}  // namespace ivl

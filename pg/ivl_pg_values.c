/* PostgreSQL's dates, timestamps and times as host numbers and back.
 *
 * PostgreSQL counts dates in days from 2000-01-01 and timestamps and times
 * in microseconds (from 2000-01-01T00:00, and of the day). The host's
 * conversions take 1970-based ticks: a value never leaves the second it lies
 * in, either way. On the way back a result whose fraction of a second is the
 * start's, as far as a host number can tell, gets the start's microseconds
 * exactly: an advance by whole seconds keeps them even where a host number
 * cannot hold every microsecond (far from 1960).
 */
#include "pg/ivl_pg.h"

#include <math.h>

#include "datatype/timestamp.h"

/* From PostgreSQL's epoch to the Unix epoch the host's ticks count from. */
#define PG_TO_UNIX_DAYS (POSTGRES_EPOCH_JDATE - UNIX_EPOCH_JDATE)
#define PG_TO_UNIX_MICROSECONDS ((int64)PG_TO_UNIX_DAYS * USECS_PER_DAY)

bool ivl_pg_timestamp_number(int64 timestamp, double* number, int32* microseconds) {
  /* Outside the host's days by far (and clear of an overflow below). */
  const int64 limit = (int64)(IVL_LAST_DAY + 400) * USECS_PER_DAY;
  if (timestamp < -limit || timestamp > limit) return false;
  if (microseconds != NULL) {
    int64 us = timestamp % USECS_PER_SEC;
    *microseconds = (int32)(us < 0 ? us + USECS_PER_SEC : us);
  }
  return ivl_from_ticks(timestamp + PG_TO_UNIX_MICROSECONDS, IVL_UNIT_MICROSECOND,
                        IVL_KIND_DATETIME, number) == IVL_CONVERTED;
}

double ivl_pg_time_number(int64 time, int32* microseconds) {
  double number = 0;
  if (microseconds != NULL) *microseconds = (int32)(time % USECS_PER_SEC);
  (void)ivl_from_ticks(time, IVL_UNIT_MICROSECOND, IVL_KIND_TIME, &number);
  return number;
}

bool ivl_pg_number_date(double number, int32* date) {
  if (!(number >= IVL_FIRST_DAY && number <= IVL_LAST_DAY)) return false;
  *date = (int32)((int64)floor(number) - PG_TO_UNIX_DAYS - IVL_DAYS_1960_TO_1970);
  return IS_VALID_DATE(*date);
}

/* The ticks of number, with the start's microseconds when the fraction is
 * the start's to within one step of a host number there. */
static bool number_microseconds(double number, ivl_kind kind, int32 start_microseconds,
                                int64* ticks) {
  if (ivl_to_ticks(number, kind, IVL_UNIT_MICROSECOND, ticks) != IVL_CONVERTED) return false;
  if (start_microseconds > 0) {
    const double whole = floor(number);
    const double fraction = (number - whole) * 1e6; /* the subtraction is exact */
    const double step = (nextafter(number, INFINITY) - number) * 1e6;
    if (fabs(fraction - start_microseconds) <= step) {
      int64 us = *ticks % USECS_PER_SEC;
      if (us < 0) us += USECS_PER_SEC;
      *ticks += start_microseconds - us;
    }
  }
  return true;
}

/* Far beyond any year a timestamp holds (and never a NaN). */
#define NUMBER_LIMIT 1e15

bool ivl_pg_number_timestamp(double number, int32 start_microseconds, int64* timestamp) {
  int64 ticks;
  if (!(number > -NUMBER_LIMIT && number < NUMBER_LIMIT) ||
      !number_microseconds(number, IVL_KIND_DATETIME, start_microseconds, &ticks))
    return false;
  *timestamp = ticks - PG_TO_UNIX_MICROSECONDS;
  return IS_VALID_TIMESTAMP(*timestamp);
}

bool ivl_pg_number_time(double number, int32 start_microseconds, int64* time) {
  int64 ticks;
  if (!(number > -NUMBER_LIMIT && number < NUMBER_LIMIT) ||
      !number_microseconds(number, IVL_KIND_TIME, start_microseconds, &ticks))
    return false;
  /* A time runs from 00:00:00 to 24:00:00, the end of the day included. */
  if (ticks < 0 || ticks > USECS_PER_DAY) return false;
  *time = ticks;
  return true;
}

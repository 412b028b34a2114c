/* PostgreSQL's dates, timestamps and times as host numbers and back.
 *
 * PostgreSQL counts dates in days from 2000-01-01 and timestamps in
 * microseconds from its midnight; the host counts days from 1960-01-01 and
 * datetimes in seconds from its midnight, as doubles. A timestamp's whole
 * seconds are exact in a double; its microseconds are added as a fraction,
 * which far from 1960 rounds to the nearest double: never up into the next
 * second, so a value stays in its own second. On the way back a result whose
 * fraction is the start's, as far as a double can tell, gets the start's
 * microseconds exactly (an advance by whole seconds keeps them); any other
 * is rounded to the microsecond, within its own second.
 */
#include "pg/ivl_pg.h"

#include <math.h>

#include "datatype/timestamp.h"

#define SECONDS_PER_DAY 86400
#define EPOCH_SECONDS ((int64)IVL_PG_EPOCH_DAYS * SECONDS_PER_DAY)

double ivl_pg_date_number(int32 date) { return (double)((int64)date + IVL_PG_EPOCH_DAYS); }

/* whole seconds and microseconds -> the host number, within its second */
static double seconds_number(int64 seconds, int64 micro) {
  const double whole = (double)seconds;
  double v = whole + (double)micro / 1e6;
  if (v >= whole + 1.0) v = nextafter(whole + 1.0, whole);
  return v;
}

double ivl_pg_timestamp_number(int64 timestamp, int32* microseconds) {
  int64 seconds = timestamp / USECS_PER_SEC;
  int64 micro = timestamp % USECS_PER_SEC;
  if (micro < 0) {
    micro += USECS_PER_SEC;
    seconds -= 1;
  }
  if (microseconds != NULL) *microseconds = (int32)micro;
  return seconds_number(seconds + EPOCH_SECONDS, micro);
}

double ivl_pg_time_number(int64 time, int32* microseconds) {
  if (microseconds != NULL) *microseconds = (int32)(time % USECS_PER_SEC);
  return seconds_number(time / USECS_PER_SEC, time % USECS_PER_SEC);
}

bool ivl_pg_number_date(double number, int32* date) {
  if (!(number >= -2147483648.0 + IVL_PG_EPOCH_DAYS && number < 2147483647.0 - IVL_PG_EPOCH_DAYS))
    return false;
  const double day = floor(number);
  *date = (int32)((int64)day - IVL_PG_EPOCH_DAYS);
  return IS_VALID_DATE(*date);
}

/* number -> whole seconds and microseconds, keeping start_microseconds when
 * the fraction is the start's within the double's precision there. */
static bool number_seconds(double number, int32 start_microseconds, int64* seconds, int64* micro) {
  /* Far beyond any year the host takes, and never a NaN. */
  if (!(number > -1e15 && number < 1e15)) return false;
  const double whole = floor(number);
  const double fraction_us = (number - whole) * 1e6; /* exact: the fraction is a double */
  const double step_us = (nextafter(number, INFINITY) - number) * 1e6;
  int64 us = (int64)llround(fraction_us);
  if (start_microseconds > 0 && fabs(fraction_us - start_microseconds) <= step_us)
    us = start_microseconds;
  if (us >= USECS_PER_SEC) us = USECS_PER_SEC - 1; /* never out of its second */
  *seconds = (int64)whole;
  *micro = us;
  return true;
}

bool ivl_pg_number_timestamp(double number, int32 start_microseconds, int64* timestamp) {
  int64 seconds, micro;
  if (!number_seconds(number, start_microseconds, &seconds, &micro)) return false;
  *timestamp = (seconds - EPOCH_SECONDS) * USECS_PER_SEC + micro;
  return IS_VALID_TIMESTAMP(*timestamp);
}

bool ivl_pg_number_time(double number, int32 start_microseconds, int64* time) {
  int64 seconds, micro;
  if (!number_seconds(number, start_microseconds, &seconds, &micro)) return false;
  /* A time runs from 00:00:00 to 24:00:00, the end of the day included. */
  if (seconds < 0 || seconds > SECONDS_PER_DAY || (seconds == SECONDS_PER_DAY && micro > 0))
    return false;
  *time = seconds * USECS_PER_SEC + micro;
  return true;
}

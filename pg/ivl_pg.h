/* The PostgreSQL extension's own declarations, shared by its source files.
 *
 * ivl_pg_functions.c  the SQL-callable interval functions
 * ivl_pg_values.c     PostgreSQL's date and time types <-> host numbers
 * ivl_pg_sessions.c   the backend's host sessions and the ivl.* settings
 * ivl_pg_calendars.c  calendar tables of a schema, read through SPI
 *
 * Every judgment about a request (what an interval is, whether a value
 * fits it, which argument failed and why) is the host's, reached through
 * host/ivl_host.h; these files only translate PostgreSQL's types and raise
 * the host's answers as errors.
 */
#ifndef IVL_PG_H
#define IVL_PG_H

/* The module shows the server its entry points and nothing else (it is
 * built with hidden visibility). */
#define PGDLLEXPORT __attribute__((visibility("default")))
#include "postgres.h"

#include "datatype/timestamp.h"
#include "host/ivl_host.h"

/* An SQL-callable function of the module. */
#define IVL_PG_FUNCTION(name) \
  PG_FUNCTION_INFO_V1(name);  \
  PGDLLEXPORT Datum name(PG_FUNCTION_ARGS)

/* ---- Values --------------------------------------------------------------- */

/* The PostgreSQL type of a function's start and end (or start) arguments. */
typedef enum ivl_pg_family {
  IVL_PG_DATE,
  IVL_PG_TIMESTAMP,
  IVL_PG_TIMESTAMPTZ, /* computed on the session's wall clock */
  IVL_PG_TIME,
  IVL_PG_TEXT, /* ISO texts, read by the host */
  IVL_PG_HOST  /* double precision host numbers, as the module takes them */
} ivl_pg_family;

/* A value of the family as a host number, with what writing a result in
 * the same form needs: for a timestamp its microseconds within the second,
 * for a text the kind and layout it was written in. */
typedef struct ivl_pg_value {
  double number;
  ivl_kind kind;       /* the kind of the value itself */
  int32 microseconds;  /* of a timestamp or time: within its second */
  bool t_separator;    /* a text datetime written with a 'T' */
  int digits;          /* a text's fraction digits (-1: as many as needed) */
} ivl_pg_value;

/* A date, timestamp (microseconds from 2000-01-01) or time (microseconds
 * of the day) as a host number; microseconds (may be null) receives those
 * within the second. A timestamp far outside the host's days (an infinite
 * one too) has no host number: false. */
static inline double ivl_pg_date_number(int32 date) {
  return (double)((int64)date + (POSTGRES_EPOCH_JDATE - UNIX_EPOCH_JDATE) + IVL_DAYS_1960_TO_1970);
}
bool ivl_pg_timestamp_number(int64 timestamp, double* number, int32* microseconds);
double ivl_pg_time_number(int64 time, int32* microseconds);

/* A host number result back in PostgreSQL's form. A result that kept the
 * start's fraction of a second gets the start's microseconds back exactly;
 * any other result is rounded to the microsecond within its own second.
 * false when it lies outside what the type holds. */
bool ivl_pg_number_date(double number, int32* date);
bool ivl_pg_number_timestamp(double number, int32 start_microseconds, int64* timestamp);
bool ivl_pg_number_time(double number, int32 start_microseconds, int64* time);

/* ---- Sessions and settings ------------------------------------------------ */

/* The session of intervals that read no setting and no table (catalogue
 * intervals): opened once per backend. */
ivl_session* ivl_pg_standard_session(void);

/* The session of the backend's settings (ivl.intervalds, ivl.libraries)
 * and calendar tables as the active snapshot shows them; rebuilt when a
 * setting or a calendar's rows changed. *generation changes whenever a
 * different session is answered. May read tables through SPI; raises an
 * error when the settings cannot be applied. */
ivl_session* ivl_pg_custom_session(uint64* generation);

/* The host's log lines written since mark (ivl_pg_log_mark), joined for an
 * error's detail; an empty string when there are none. */
size_t ivl_pg_log_mark(void);
const char* ivl_pg_log_since(size_t mark);

/* Defines the ivl.* settings (at load). */
void ivl_pg_define_settings(void);

/* ---- Calendar tables ------------------------------------------------------ */

/* One table of a schema library as the host serves it. */
typedef struct ivl_pg_calendar {
  char member[NAMEDATALEN];
  int columns;              /* 1 to 3: BEGIN, then END and SEASON when there */
  const char* names[3];     /* "BEGIN", "END", "SEASON" */
  const char* formats[3];   /* "DATE9.", "DATETIME19.", "TIME8." or "" */
  int64 rows;
  double* values[3];        /* values[c][r] */
} ivl_pg_calendar;

/* Every calendar table of schema as the active snapshot shows it, in
 * CurrentMemoryContext. Must be called inside a function call (it connects
 * to SPI itself). */
int ivl_pg_read_calendars(const char* schema, ivl_pg_calendar** tables);

/* Whether two readings hold the same tables and rows. */
bool ivl_pg_same_calendars(const ivl_pg_calendar* a, int na, const ivl_pg_calendar* b, int nb);

#endif /* IVL_PG_H */

/* The interval functions in SQL.
 *
 *   ivl_count(interval, start, end [, method])           -> bigint
 *   ivl_advance(interval, start, n [, alignment [, base]]) -> the start's type
 *
 * for start and end of type date, timestamp, timestamptz, time and text
 * (ISO forms, read by the host), and the same as ivl_count_custom and
 * ivl_advance_custom, which also take custom intervals. ivl_count and
 * ivl_advance answer from the backend's standard session (no settings), so
 * that they are IMMUTABLE; the *_custom functions answer from the session of
 * the backend's settings and calendar tables and are STABLE. A timestamptz is
 * computed on its wall-clock time in the session's TimeZone and given back
 * in it, as AT TIME ZONE does (so those overloads are STABLE).
 * ivl_count_host and ivl_advance_host take and give host numbers (double
 * precision: days from 1960-01-01, seconds from its midnight, or the plain
 * numbers of OBS), every interval included: STABLE.
 *
 * Every call is one request to the module through the host, and every
 * judgment is the host's: whether a value fits the interval, which argument
 * a failed call is at fault for and the words that say so. Here they only
 * become PostgreSQL's answers: a result, NULL for a missing result, or an
 * error with its SQLSTATE.
 */
#include "pg/ivl_pg.h"

#include <math.h>
#include <string.h>

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/fmgrprotos.h"
#include "utils/timestamp.h"

PG_MODULE_MAGIC;

PGDLLEXPORT void _PG_init(void);
void _PG_init(void) { ivl_pg_define_settings(); }

#define ERROR_SIZE 1024

/* What a call site keeps between rows: the facts of the interval text it
 * saw last, for the session it was asked of. */
typedef struct call_cache {
  uint64 generation;
  bool known;
  ivl_interval_info info;
  size_t size;
  char text[64];
} call_cache;

typedef struct call {
  FunctionCallInfo fcinfo;
  const char* name; /* the SQL function's name */
  ivl_function function;
  ivl_pg_family family;
  ivl_session* session;
  ivl_text interval;
  const ivl_interval_info* info; /* the interval's facts, kept by the call site */
  ivl_kind kind;                 /* of the values the interval takes */
  bool custom;                   /* a custom interval */
  bool outside;  /* a text value lies outside the host's days */
} call;

static ivl_text text_argument(FunctionCallInfo fcinfo, int index) {
  const text* t = PG_GETARG_TEXT_PP(index);
  ivl_text out = {VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t)};
  return out;
}

static ivl_text cstring_text(const char* s) {
  ivl_text out = {s, strlen(s)};
  return out;
}

/* Opens the session of the call and reads what the interval takes (kept
 * per call site while the session stays the same). */
static void begin_call(call* c, FunctionCallInfo fcinfo, ivl_function function,
                       ivl_pg_family family, bool custom) {
  memset(c, 0, sizeof *c);
  c->fcinfo = fcinfo;
  c->function = function;
  static const char* const NAMES[2][3] = {{"ivl_count", "ivl_count_custom", "ivl_count_host"},
                                          {"ivl_advance", "ivl_advance_custom", "ivl_advance_host"}};
  c->name = NAMES[function == IVL_FUNCTION_ADVANCE][family == IVL_PG_HOST ? 2 : custom ? 1 : 0];
  c->family = family;
  uint64 generation = 0;
  c->session = custom ? ivl_pg_custom_session(&generation) : ivl_pg_standard_session();
  c->interval = text_argument(fcinfo, 0);

  call_cache* cache = fcinfo->flinfo->fn_extra;
  if (cache == NULL) {
    cache = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(call_cache));
    fcinfo->flinfo->fn_extra = cache;
  }
  if (cache->known && cache->generation == generation && cache->size == c->interval.size &&
      memcmp(cache->text, c->interval.data, c->interval.size) == 0) {
    c->info = &cache->info;
    c->kind = cache->info.kind;
    c->custom = cache->info.custom != 0;
    return;
  }
  char error[ERROR_SIZE] = "";
  const size_t mark = ivl_pg_log_mark();
  cache->known = false;
  if (ivl_interval_info_of(c->session, c->interval, &cache->info, error, sizeof error) != 0) {
    /* The words a call would answer with, naming the argument. */
    (void)ivl_text_argument(c->session, function, 1, c->interval, c->interval, error,
                            sizeof error);
    const char* logged = ivl_pg_log_since(mark);
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s: %s", c->name, error),
             logged[0] != '\0' ? errdetail("host: %s", logged) : 0,
             custom ? 0
                    : errhint("A custom interval (ivl.intervalds) is computed by %s_custom, "
                              "which reads calendar tables.",
                              c->name)));
  }
  c->info = &cache->info;
  c->kind = cache->info.kind;
  c->custom = cache->info.custom != 0;
  /* Kept for the next row when the text fits the cache's copy. */
  cache->known = c->interval.size <= sizeof cache->text;
  if (cache->known) {
    memcpy(cache->text, c->interval.data, c->interval.size);
    cache->size = c->interval.size;
    cache->generation = generation;
  }
}

/* The written form of argument index, for a message. */
static char* value_text(const call* c, int index) {
  FunctionCallInfo fcinfo = c->fcinfo;
  Datum d = PG_GETARG_DATUM(index);
  switch (c->family) {
    case IVL_PG_DATE: return DatumGetCString(DirectFunctionCall1(date_out, d));
    case IVL_PG_TIMESTAMP: return DatumGetCString(DirectFunctionCall1(timestamp_out, d));
    case IVL_PG_TIMESTAMPTZ: return DatumGetCString(DirectFunctionCall1(timestamptz_out, d));
    case IVL_PG_TIME: return DatumGetCString(DirectFunctionCall1(time_out, d));
    case IVL_PG_HOST: return DatumGetCString(DirectFunctionCall1(float8out, d));
    case IVL_PG_TEXT: break;
  }
  return text_to_cstring(PG_GETARG_TEXT_PP(index));
}

static const char* type_name(ivl_pg_family family) {
  switch (family) {
    case IVL_PG_DATE: return "date";
    case IVL_PG_TIMESTAMP: return "timestamp";
    case IVL_PG_TIMESTAMPTZ: return "timestamptz";
    case IVL_PG_TIME: return "time";
    case IVL_PG_HOST: return "double precision";
    case IVL_PG_TEXT: break;
  }
  return "text";
}

/* Whether a value of kind lies outside the days the host computes on. */
static bool outside_days(double number, ivl_kind kind) {
  if (kind == IVL_KIND_DATE) return !(number >= IVL_FIRST_DAY && number < IVL_LAST_DAY + 1.0);
  if (kind == IVL_KIND_DATETIME)
    return !(number >= (double)IVL_FIRST_DAY * IVL_SECONDS_PER_DAY &&
             number < (IVL_LAST_DAY + 1.0) * IVL_SECONDS_PER_DAY);
  return false;
}

/* A text argument read and fitted by the host. */
static pg_noinline void text_value(call* c, int index, ivl_pg_value* v) {
  FunctionCallInfo fcinfo = c->fcinfo;
  const ivl_text t = text_argument(fcinfo, index);
  char error[ERROR_SIZE] = "";
  if (ivl_read_argument(c->function, index + 1, c->interval, c->info, t, 0, &v->number, &v->kind,
                        error, sizeof error) != 0) {
    /* A text that is not a value at all, or a plain number (which is not a
     * date here), is not a datetime text; a value of another kind does not
     * fit the interval. */
    double ignored;
    ivl_kind written = IVL_KIND_NUMBER;
    const bool a_value = ivl_parse_value(t.data, t.size, &ignored, &written, NULL) == 0;
    ereport(ERROR, (errcode(!a_value || written == IVL_KIND_NUMBER
                                ? ERRCODE_INVALID_DATETIME_FORMAT
                                : ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s: %s", c->name, error)));
  }
  if (v->kind == IVL_KIND_DATETIME && t.size > 10) v->t_separator = t.data[10] == 'T';
  /* The fraction digits the start was written with, for the result. */
  if (v->kind == IVL_KIND_DATETIME || v->kind == IVL_KIND_TIME) {
    const char* dot = memchr(t.data, '.', t.size);
    int digits = 0;
    if (dot != NULL)
      for (const char* p = dot + 1; p < t.data + t.size && *p >= '0' && *p <= '9'; ++p) ++digits;
    v->digits = digits;
  }
}

/* A value of another kind than the interval's: the host fits it (a date to a
 * datetime interval is its midnight, a datetime at midnight to a date
 * interval is its date) or refuses it; the value is written for the message
 * only then. */
static pg_noinline void fit_value(call* c, int index, ivl_pg_value* v) {
  char error[ERROR_SIZE] = "";
  double fitted = v->number;
  const ivl_text none = {"", 0};
  const int raw = c->family == IVL_PG_HOST; /* a number given as a host number */
  if (ivl_fit_to(c->function, index + 1, c->interval, c->info, &fitted, v->kind, raw, none, error,
                 sizeof error) != 0) {
    const char* written = value_text(c, index);
    (void)ivl_fit_to(c->function, index + 1, c->interval, c->info, &fitted, v->kind, raw,
                     cstring_text(written), error, sizeof error);
    /* An infinite value lies outside the days, as a native infinity does. */
    if (isinf(v->number))
      ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("%s: %s", c->name, error)));
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s: %s", c->name, error),
                    errhint("The argument is of type %s: cast it to the type the interval "
                            "takes, or give an interval of its kind.",
                            type_name(c->family))));
  }
  v->number = fitted;
}

/* A native value outside the days the host computes on is refused before
 * any call: the module does not check every interval's values against them
 * (an HOUR count over datetimes would answer), and no other front end can
 * even write such a value. */
static pg_noinline void refuse_outside(const call* c, int index) {
  ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                  errmsg("%s: argument %d (%s) '%s' lies outside %s to %s", c->name, index + 1,
                         ivl_argument_name(c->function, index + 1), value_text(c, index),
                         IVL_FIRST_DAY_TEXT, IVL_LAST_DAY_TEXT)));
}

/* Argument index (0-based) as the host number the module is given. */
static inline void value_argument(call* c, int index, ivl_pg_value* v) {
  FunctionCallInfo fcinfo = c->fcinfo;
  v->microseconds = 0;
  v->t_separator = false;
  v->digits = -1;
  switch (c->family) {
    case IVL_PG_DATE:
      v->number = ivl_pg_date_number(PG_GETARG_DATEADT(index));
      v->kind = IVL_KIND_DATE;
      break;
    case IVL_PG_TIMESTAMP:
    case IVL_PG_TIMESTAMPTZ: {
      Timestamp t = PG_GETARG_TIMESTAMP(index);
      if (c->family == IVL_PG_TIMESTAMPTZ && !TIMESTAMP_NOT_FINITE(t))
        t = DatumGetTimestamp(DirectFunctionCall1(timestamptz_timestamp, TimestampTzGetDatum(t)));
      v->kind = IVL_KIND_DATETIME;
      /* Far outside (an infinite one too): a host number outside the days,
       * which the module refuses and the host names. */
      if (!ivl_pg_timestamp_number(t, &v->number, &v->microseconds))
        v->number = (t < 0 ? -1e300 : 1e300);
      break;
    }
    case IVL_PG_TIME:
      v->number = ivl_pg_time_number(PG_GETARG_TIMEADT(index), &v->microseconds);
      v->kind = IVL_KIND_TIME;
      break;
    case IVL_PG_TEXT:
      text_value(c, index, v);
      if (outside_days(v->number, c->kind)) c->outside = true;
      return;
    case IVL_PG_HOST:
      /* A host number as it is; a NaN of PostgreSQL's is no missing value
       * of the host's: the ordinary missing value. */
      v->number = PG_GETARG_FLOAT8(index);
      if (isnan(v->number) && ivl_missing_letter(v->number) == 0) v->number = ivl_missing('.');
      v->kind = IVL_KIND_NUMBER;
      if (outside_days(v->number, c->kind)) c->outside = true;
      if (c->kind != IVL_KIND_NUMBER || isinf(v->number)) fit_value(c, index, v);
      return;
  }
  if (outside_days(v->number, v->kind)) refuse_outside(c, index);
  if (v->kind != c->kind) fit_value(c, index, v);
}

/* Raises the error of a row the module failed, in the host's words; returns
 * (for NULL) when there is no result to give and nothing at fault. */
static void failed_row(const call* c, const ivl_call_row* row, int32 code, uint8 flag) {
  if (code == IVL_STATUS_MISSING_ARGUMENT) return; /* a missing value in: NULL */
  /* Past a custom interval's rows, with every value in the host's days:
   * a missing result. */
  if (flag == 0 && c->custom && !c->outside) return;
  char message[ERROR_SIZE];
  (void)ivl_failure_message(c->session, c->function, row, code, flag, message, sizeof message);
  ereport(ERROR, (errcode(flag == 0 ? ERRCODE_DATETIME_FIELD_OVERFLOW
                                    : ERRCODE_INVALID_PARAMETER_VALUE),
                  errmsg("%s: %s", c->name, message)));
}

static ivl_text optional_text(FunctionCallInfo fcinfo, int index) {
  ivl_text none = {NULL, 0};
  return PG_NARGS() > index ? text_argument(fcinfo, index) : none;
}

/* ---- ivl_count ------------------------------------------------------------------ */

static Datum count_call(FunctionCallInfo fcinfo, ivl_pg_family family, bool custom) {
  call c;
  begin_call(&c, fcinfo, IVL_FUNCTION_COUNT, family, custom);
  ivl_pg_value start, end;
  value_argument(&c, 1, &start);
  value_argument(&c, 2, &end);
  const ivl_text method = optional_text(fcinfo, 3);

  double out = 0;
  int32 code = 0;
  uint8 flag = 0;
  ivl_count(c.session, 1, (ivl_texts){&c.interval, 0}, (ivl_numbers){&start.number, 0},
            (ivl_numbers){&end.number, 0}, (ivl_texts){method.data ? &method : NULL, 0}, &out,
            &code, &flag);
  if (code == IVL_STATUS_OK && !isnan(out)) {
    /* A count is a whole number of intervals. */
    if (!(out > -9.2e18 && out < 9.2e18) || (double)(int64)out != out)
      ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                      errmsg("%s: the count %g is not a bigint", c.name, out)));
    const int64 whole = (int64)out;
    PG_RETURN_INT64(whole);
  }
  if (code != IVL_STATUS_OK) {
    const ivl_call_row row = {c.interval, start.number, end.number, method, {NULL, 0}};
    failed_row(&c, &row, code, flag);
  }
  PG_RETURN_NULL();
}

/* ---- ivl_advance ------------------------------------------------------------------ */

static Datum advance_call(FunctionCallInfo fcinfo, ivl_pg_family family, bool custom) {
  call c;
  begin_call(&c, fcinfo, IVL_FUNCTION_ADVANCE, family, custom);
  if (family == IVL_PG_DATE && c.kind != IVL_KIND_DATE)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
             errmsg("%s: argument 1 (interval) '%.*s' does not count dates, and an advance from "
                    "a date answers a date: cast start to timestamp (or time), or give a date "
                    "interval",
                    c.name, (int)(c.interval.size < 60 ? c.interval.size : 60),
                    c.interval.data)));
  ivl_pg_value start;
  value_argument(&c, 1, &start);
  double n = family == IVL_PG_HOST ? PG_GETARG_FLOAT8(2) : (double)PG_GETARG_INT32(2);
  if (isnan(n) && ivl_missing_letter(n) == 0) n = ivl_missing('.');
  const ivl_text alignment = optional_text(fcinfo, 3);
  const ivl_text base = optional_text(fcinfo, 4);

  double out = 0;
  int32 code = 0;
  uint8 flag = 0;
  ivl_advance(c.session, 1, (ivl_texts){&c.interval, 0}, (ivl_numbers){&start.number, 0},
              (ivl_numbers){&n, 0}, (ivl_texts){alignment.data ? &alignment : NULL, 0},
              (ivl_texts){base.data ? &base : NULL, 0}, &out, &code, &flag);
  if (code != IVL_STATUS_OK) {
    const ivl_call_row row = {c.interval, start.number, n, alignment, base};
    failed_row(&c, &row, code, flag);
  }
  if (code != IVL_STATUS_OK || isnan(out)) PG_RETURN_NULL();

  if (family == IVL_PG_HOST) PG_RETURN_FLOAT8(out);
  /* The result is of the interval's kind; a timestamp start given to a date
   * interval (a midnight) answers that day's midnight. */
  double result = out;
  if (family != IVL_PG_DATE && c.kind == IVL_KIND_DATE &&
      (family != IVL_PG_TEXT || start.kind == IVL_KIND_DATETIME))
    (void)ivl_convert_kind(out, IVL_KIND_DATE, IVL_KIND_DATETIME, &result);
  bool fits = true;
  Datum answer = (Datum)0;
  switch (family) {
    case IVL_PG_DATE: {
      int32 date = 0;
      fits = ivl_pg_number_date(result, &date);
      answer = DateADTGetDatum(date);
      break;
    }
    case IVL_PG_TIMESTAMP:
    case IVL_PG_TIMESTAMPTZ: {
      int64 t = 0;
      /* A time interval moves a datetime past the written days unchecked by the
       * module: no result there, as for a text start. */
      fits = ivl_has_written_form(result, IVL_KIND_DATETIME) != 0 &&
             ivl_pg_number_timestamp(result, start.microseconds, &t);
      answer = family == IVL_PG_TIMESTAMP
                   ? TimestampGetDatum(t)
                   : fits ? DirectFunctionCall1(timestamp_timestamptz, TimestampGetDatum(t))
                          : (Datum)0;
      break;
    }
    case IVL_PG_TIME: {
      int64 t = 0;
      if (!ivl_pg_number_time(result, start.microseconds, &t)) {
        char written[64];
        (void)ivl_format_value(result, IVL_KIND_TIME, written, sizeof written);
        ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("%s: the result %s lies outside the day (a time runs from "
                               "00:00:00 to 24:00:00): advance a timestamp instead",
                               c.name, written)));
      }
      answer = TimeADTGetDatum(t);
      break;
    }
    case IVL_PG_HOST: break; /* answered above */
    case IVL_PG_TEXT: {
      /* In the start's layout; a date start of a datetime interval answers a
       * datetime. */
      ivl_kind kind = start.kind;
      if (kind == IVL_KIND_DATE && c.kind == IVL_KIND_DATETIME) kind = IVL_KIND_DATETIME;
      if (kind == IVL_KIND_MISSING || kind == IVL_KIND_NUMBER) kind = c.kind;
      fits = ivl_has_written_form(result, kind) != 0;
      if (!fits) break;
      char buf[96];
      size_t len = ivl_format_value_digits(result, kind, start.digits, buf, sizeof buf);
      if (len >= sizeof buf) len = sizeof buf - 1;
      if (kind == IVL_KIND_DATETIME && !start.t_separator)
        for (size_t i = 0; i < len; ++i)
          if (buf[i] == 'T') buf[i] = ' ';
      answer = PointerGetDatum(cstring_to_text_with_len(buf, (int)len));
      break;
    }
  }
  if (!fits) {
    /* A result the host computed but the type cannot hold. */
    char message[ERROR_SIZE];
    const ivl_call_row row = {c.interval, start.number, n, alignment, base};
    (void)ivl_failure_message(c.session, c.function, &row, IVL_STATUS_INVALID_ARGUMENT, 0,
                              message, sizeof message);
    ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW), errmsg("%s: %s", c.name, message)));
  }
  return answer;
}

/* ---- The SQL entry points ------------------------------------------------------------ */

#define IVL_PG_ENTRIES(suffix, family)                                                       \
  IVL_PG_FUNCTION(ivl_pg_count_##suffix) { return count_call(fcinfo, family, false); }          \
  IVL_PG_FUNCTION(ivl_pg_count_custom_##suffix) { return count_call(fcinfo, family, true); }    \
  IVL_PG_FUNCTION(ivl_pg_advance_##suffix) { return advance_call(fcinfo, family, false); }      \
  IVL_PG_FUNCTION(ivl_pg_advance_custom_##suffix) { return advance_call(fcinfo, family, true); }

IVL_PG_ENTRIES(date, IVL_PG_DATE)
IVL_PG_ENTRIES(timestamp, IVL_PG_TIMESTAMP)
IVL_PG_ENTRIES(timestamptz, IVL_PG_TIMESTAMPTZ)
IVL_PG_ENTRIES(time, IVL_PG_TIME)
IVL_PG_ENTRIES(text, IVL_PG_TEXT)
IVL_PG_FUNCTION(ivl_pg_count_host) { return count_call(fcinfo, IVL_PG_HOST, true); }
IVL_PG_FUNCTION(ivl_pg_advance_host) { return advance_call(fcinfo, IVL_PG_HOST, true); }

IVL_PG_FUNCTION(ivl_pg_version) {
  ivl_version_info v;
  if (ivl_version_info_of(ivl_pg_standard_session(), &v) != 0)
    ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_EXCEPTION),
                    errmsg("ivl_version: the module gave no version record")));
  PG_RETURN_TEXT_P(cstring_to_text(psprintf("release %s; platform %s; %s %s; %s %s", v.release,
                                            v.platform, v.base_label, v.base_id, v.fnc_label,
                                            v.fnc_id)));
}

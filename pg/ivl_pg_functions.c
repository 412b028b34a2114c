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
 *
 * Every call is one request to the module through the host; the host's
 * answer decides: a result, a missing result (NULL), or an error naming
 * the argument at fault.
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

void _PG_init(void);
void _PG_init(void) { ivl_pg_define_settings(); }

#define ERROR_SIZE 1024
#define CODE_MISSING_ARGUMENT 120833
#define CODE_INVALID_ARGUMENT 120836
#define SHOWN_TEXT 60

/* The host's date range in days (1582-01-01 to 20000-12-26). */
#define FIRST_DAY (-138061.0)
#define LAST_DAY 6589335.0

/* What a call site keeps between rows: the kind of the interval text it saw
 * last, for the session it was asked of. */
typedef struct call_cache {
  uint64 generation;
  bool known;
  ivl_kind kind;
  size_t size;
  char text[64];
} call_cache;

typedef struct call {
  FunctionCallInfo fcinfo;
  const char* name; /* the SQL function's name */
  ivl_pg_family family;
  bool custom;
  ivl_session* session;
  ivl_text interval;
  ivl_kind kind; /* of the interval */
} call;

static ivl_text text_argument(FunctionCallInfo fcinfo, int index) {
  const text* t = PG_GETARG_TEXT_PP(index);
  ivl_text out = {VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t)};
  return out;
}

/* 'text' as a message shows it. */
static char* shown(ivl_text t) {
  const size_t n = t.size < SHOWN_TEXT ? t.size : SHOWN_TEXT;
  return psprintf("'%.*s%s'", (int)n, t.data, t.size > SHOWN_TEXT ? "..." : "");
}

static void result_code(int32 code, char* out, size_t size) {
  const char* name = ivl_result_name(code);
  snprintf(out, size, " (result code %d%s%s)", (int)code, name ? ", " : "", name ? name : "");
}

/* Opens the session of the call and reads the interval's kind (cached per
 * call site while the session stays the same). */
static void begin_call(call* c, FunctionCallInfo fcinfo, const char* name, ivl_pg_family family,
                       bool custom) {
  c->fcinfo = fcinfo;
  c->name = name;
  c->family = family;
  c->custom = custom;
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
    c->kind = cache->kind;
    return;
  }
  char error[ERROR_SIZE] = "";
  const size_t mark = ivl_pg_log_mark();
  if (ivl_interval_kind(c->session, c->interval, &c->kind, error, sizeof error) != 0) {
    const char* logged = ivl_pg_log_since(mark);
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
             errmsg("%s: argument 1 (interval): %s", name, error),
             logged[0] != '\0' ? errdetail("host: %s", logged) : 0,
             custom ? 0
                    : errhint("A custom interval (ivl.intervalds) is computed by %s_custom, "
                              "which reads calendar tables.",
                              name)));
  }
  cache->known = c->interval.size <= sizeof cache->text;
  if (cache->known) {
    memcpy(cache->text, c->interval.data, c->interval.size);
    cache->size = c->interval.size;
    cache->kind = c->kind;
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
    default: return "text";
  }
}

/* Argument index (0-based; named what) as a host number that fits the
 * interval. */
static ivl_pg_value value_argument(const call* c, int index, const char* what) {
  FunctionCallInfo fcinfo = c->fcinfo;
  ivl_pg_value v;
  memset(&v, 0, sizeof v);
  bool infinite = false;
  switch (c->family) {
    case IVL_PG_DATE: {
      const DateADT d = PG_GETARG_DATEADT(index);
      infinite = DATE_NOT_FINITE(d);
      v.number = ivl_pg_date_number(d);
      v.kind = IVL_KIND_DATE;
      break;
    }
    case IVL_PG_TIMESTAMP:
    case IVL_PG_TIMESTAMPTZ: {
      Timestamp t = PG_GETARG_TIMESTAMP(index);
      infinite = TIMESTAMP_NOT_FINITE(t);
      if (!infinite && c->family == IVL_PG_TIMESTAMPTZ)
        t = DatumGetTimestamp(DirectFunctionCall1(timestamptz_timestamp, TimestampTzGetDatum(t)));
      v.number = ivl_pg_timestamp_number(t, &v.microseconds);
      v.kind = IVL_KIND_DATETIME;
      break;
    }
    case IVL_PG_TIME:
      v.number = ivl_pg_time_number(PG_GETARG_TIMEADT(index), &v.microseconds);
      v.kind = IVL_KIND_TIME;
      break;
    case IVL_PG_TEXT: {
      const ivl_text t = text_argument(fcinfo, index);
      const char* reason = NULL;
      if (ivl_parse_value(t.data, t.size, &v.number, &v.kind, &reason) != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                        errmsg("%s: argument %d (%s) %s is not a date, datetime or time: %s",
                               c->name, index + 1, what, shown(t),
                               reason ? reason : "unreadable")));
      v.t_separator = v.kind == IVL_KIND_DATETIME && t.size > 10 && t.data[10] == 'T';
      if (v.kind == IVL_KIND_DATETIME || v.kind == IVL_KIND_TIME) {
        const double whole = floor(v.number);
        v.microseconds = (int32)llround((v.number - whole) * 1e6);
        if (v.microseconds >= 1000000) v.microseconds = 999999;
      }
      break;
    }
  }
  if (infinite)
    ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                    errmsg("%s: argument %d (%s) is infinite: give a value from the years 1582 "
                           "to 20000",
                           c->name, index + 1, what)));
  if (v.kind == IVL_KIND_MISSING || v.kind == c->kind) {
    /* fits as it is */
  } else {
    char error[ERROR_SIZE] = "";
    const char* written = value_text(c, index);
    if (ivl_fit_value(&v.number, v.kind, c->kind, 0, written, strlen(written), error,
                      sizeof error) != 0)
      ereport(ERROR,
              (errcode(c->family == IVL_PG_TEXT ? ERRCODE_INVALID_DATETIME_FORMAT
                                                : ERRCODE_INVALID_PARAMETER_VALUE),
               errmsg("%s: argument %d (%s): %s", c->name, index + 1, what, error),
               c->family != IVL_PG_TEXT
                   ? errhint("The argument is of type %s; cast it to the type the interval "
                             "takes, or give an interval of its kind.",
                             type_name(c->family))
                   : 0));
  }
  /* A date or datetime outside the years the host computes. */
  if (v.kind == IVL_KIND_DATE || v.kind == IVL_KIND_DATETIME) {
    const bool in_days = v.kind == IVL_KIND_DATE && c->kind != IVL_KIND_DATETIME;
    const double day = in_days ? floor(v.number) : floor(v.number / 86400.0);
    if (day < FIRST_DAY || day > LAST_DAY)
      ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                      errmsg("%s: argument %d (%s) '%s': years run from 1582 to 20000", c->name,
                             index + 1, what, value_text(c, index))));
  }
  return v;
}

static void refuse_argument(const call* c, int flag, int32 code) {
  static const char* const WHAT[] = {"", "interval", "start", "n", "alignment", "base interval"};
  const ivl_text bad = text_argument(c->fcinfo, flag - 1);
  char codes[256];
  result_code(code, codes, sizeof codes);
  ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                  errmsg("%s: argument %d (%s) %s is not one the module takes%s", c->name, flag,
                         WHAT[flag], shown(bad), codes)));
}

static void result_out_of_range(const call* c) {
  ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                  errmsg("%s: the result lies outside the years 1582 to 20000", c->name)));
}

/* ---- ivl_count ------------------------------------------------------------------ */

static Datum count_call(FunctionCallInfo fcinfo, ivl_pg_family family, bool custom) {
  call c;
  begin_call(&c, fcinfo, custom ? "ivl_count_custom" : "ivl_count", family, custom);
  const ivl_pg_value start = value_argument(&c, 1, "start");
  const ivl_pg_value end = value_argument(&c, 2, "end");
  const bool has_method = PG_NARGS() > 3;
  ivl_text method = {NULL, 0};
  if (has_method) method = text_argument(fcinfo, 3);

  double out = 0;
  int32 code = 0;
  ivl_count(c.session, 1, (ivl_texts){&c.interval, 0}, (ivl_numbers){&start.number, 0},
            (ivl_numbers){&end.number, 0}, (ivl_texts){has_method ? &method : NULL, 0}, &out,
            &code, NULL);
  if (code == 0 && !isnan(out)) {
    if (!(fabs(out) < 9.2e18) || out != floor(out))
      ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                      errmsg("%s: the count %g is not a bigint", c.name, out)));
    PG_RETURN_INT64((int64)out);
  }
  if (code == CODE_INVALID_ARGUMENT && has_method) {
    /* A count names no argument it refuses: a count over DAY says whether
     * the method is one. */
    const ivl_text day = {"DAY", 3};
    const double zero = 0;
    double probe = 0;
    int32 probe_code = 0;
    ivl_count(c.session, 1, (ivl_texts){&day, 0}, (ivl_numbers){&zero, 0},
              (ivl_numbers){&zero, 0}, (ivl_texts){&method, 0}, &probe, &probe_code, NULL);
    if (probe_code != 0) {
      char codes[256];
      result_code(code, codes, sizeof codes);
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("%s: argument 4 (method) %s is not a counting method the module "
                             "takes%s",
                             c.name, shown(method), codes)));
    }
  }
  PG_RETURN_NULL(); /* the module has no count for these values */
}

/* ---- ivl_advance ------------------------------------------------------------------ */

static Datum advance_call(FunctionCallInfo fcinfo, ivl_pg_family family, bool custom) {
  call c;
  begin_call(&c, fcinfo, custom ? "ivl_advance_custom" : "ivl_advance", family, custom);
  if (family == IVL_PG_DATE && c.kind != IVL_KIND_DATE)
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
             errmsg("%s: argument 1 (interval) %s does not count dates, and an advance from a "
                    "date answers a date: cast start to timestamp (or time), or give a date "
                    "interval",
                    c.name, shown(c.interval))));
  const ivl_pg_value start = value_argument(&c, 1, "start");
  const double n = (double)PG_GETARG_INT32(2);
  const int nargs = PG_NARGS();
  ivl_text alignment = {NULL, 0}, base = {NULL, 0};
  if (nargs > 3) alignment = text_argument(fcinfo, 3);
  if (nargs > 4) base = text_argument(fcinfo, 4);

  double out = 0;
  int32 code = 0;
  uint8 flag = 0;
  ivl_advance(c.session, 1, (ivl_texts){&c.interval, 0}, (ivl_numbers){&start.number, 0},
              (ivl_numbers){&n, 0}, (ivl_texts){nargs > 3 ? &alignment : NULL, 0},
              (ivl_texts){nargs > 4 ? &base : NULL, 0}, &out, &code, &flag);
  if (code != 0 && (flag == 1 || flag == 4 || flag == 5)) refuse_argument(&c, flag, code);
  if (code == CODE_INVALID_ARGUMENT && !custom && start.kind != IVL_KIND_MISSING)
    result_out_of_range(&c);
  if (code != 0 || isnan(out)) PG_RETURN_NULL();

  switch (family) {
    case IVL_PG_DATE: {
      int32 date;
      if (!ivl_pg_number_date(out, &date)) result_out_of_range(&c);
      PG_RETURN_DATEADT(date);
    }
    case IVL_PG_TIMESTAMP:
    case IVL_PG_TIMESTAMPTZ: {
      int64 t;
      if (!ivl_pg_number_timestamp(out, start.microseconds, &t)) result_out_of_range(&c);
      if (family == IVL_PG_TIMESTAMP) PG_RETURN_TIMESTAMP(t);
      return DirectFunctionCall1(timestamp_timestamptz, TimestampGetDatum(t));
    }
    case IVL_PG_TIME: {
      int64 t;
      if (!ivl_pg_number_time(out, start.microseconds, &t))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("%s: the result %g seconds lies outside the day (a time runs "
                               "from 00:00:00 to 24:00:00): advance a timestamp instead",
                               c.name, out)));
      PG_RETURN_TIMEADT(t);
    }
    case IVL_PG_TEXT: {
      /* In the start's layout; a date start of a datetime interval answers a
       * datetime. */
      ivl_kind kind = start.kind;
      if (kind == IVL_KIND_DATE && c.kind == IVL_KIND_DATETIME) kind = IVL_KIND_DATETIME;
      if (kind == IVL_KIND_MISSING) kind = c.kind;
      char buf[96];
      size_t len = ivl_format_value(out, kind, buf, sizeof buf);
      if (len >= sizeof buf) len = sizeof buf - 1;
      if (kind == IVL_KIND_DATETIME && !start.t_separator)
        for (size_t i = 0; i < len; ++i)
          if (buf[i] == 'T') buf[i] = ' ';
      PG_RETURN_TEXT_P(cstring_to_text_with_len(buf, (int)len));
    }
  }
  PG_RETURN_NULL();
}

/* ---- The SQL entry points ------------------------------------------------------------ */

#define IVL_PG_ENTRIES(suffix, family)                                                  \
  PG_FUNCTION_INFO_V1(ivl_pg_count_##suffix);                                           \
  Datum ivl_pg_count_##suffix(PG_FUNCTION_ARGS) { return count_call(fcinfo, family, false); } \
  PG_FUNCTION_INFO_V1(ivl_pg_count_custom_##suffix);                                    \
  Datum ivl_pg_count_custom_##suffix(PG_FUNCTION_ARGS) {                                \
    return count_call(fcinfo, family, true);                                            \
  }                                                                                     \
  PG_FUNCTION_INFO_V1(ivl_pg_advance_##suffix);                                         \
  Datum ivl_pg_advance_##suffix(PG_FUNCTION_ARGS) {                                     \
    return advance_call(fcinfo, family, false);                                         \
  }                                                                                     \
  PG_FUNCTION_INFO_V1(ivl_pg_advance_custom_##suffix);                                  \
  Datum ivl_pg_advance_custom_##suffix(PG_FUNCTION_ARGS) {                              \
    return advance_call(fcinfo, family, true);                                          \
  }

IVL_PG_ENTRIES(date, IVL_PG_DATE)
IVL_PG_ENTRIES(timestamp, IVL_PG_TIMESTAMP)
IVL_PG_ENTRIES(timestamptz, IVL_PG_TIMESTAMPTZ)
IVL_PG_ENTRIES(time, IVL_PG_TIME)
IVL_PG_ENTRIES(text, IVL_PG_TEXT)

static char* version_word(uintptr_t word) {
  if (word == 0) return pstrdup("");
  const char* text = (const char*)word;
  size_t n = strnlen(text, 256);
  while (n > 0 && text[n - 1] == ' ') --n;
  return pnstrdup(text, n);
}

PG_FUNCTION_INFO_V1(ivl_pg_version);
Datum ivl_pg_version(PG_FUNCTION_ARGS) {
  uintptr_t w[26] = {0};
  if (ivl_version(ivl_pg_standard_session(), w, 26) != 0)
    ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_EXCEPTION),
                    errmsg("ivl_version: the module gave no version record")));
  PG_RETURN_TEXT_P(cstring_to_text(psprintf(
      "release %s; platform %s; %s %s; %s %s", version_word(w[0]), version_word(w[15]),
      version_word(w[4]), version_word(w[5]), version_word(w[6]), version_word(w[7]))));
}

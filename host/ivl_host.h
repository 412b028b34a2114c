/* The embedding interface of the reference host.
 *
 * Every front end (the ivl command, the Python extension, the SQLite and
 * PostgreSQL extensions) reaches the interval module through this one C
 * header, and takes every judgment from it (what a value means and whether
 * it fits, which argument of a failed row is at fault and the words for it,
 * the conversions to its own forms). It opens a host session, which loads
 * libdorvalme.so through the reference host, sets options and data set
 * libraries, and evaluates the two interval functions over columns of host
 * numbers, each row through the function vector with a real argument block.
 *
 * Host numbers are IEEE doubles: day 0 is 1960-01-01 (a Friday); a datetime
 * counts seconds from 1960-01-01T00:00:00; a time counts seconds of the day.
 * Missing values are NaNs whose top 16 bits are all ones and whose bits 40
 * to 47 hold the one's complement of their letter ('.', 'A'..'Z', '_').
 *
 * Threads: a session may be used from any thread, one call at a time (calls
 * on the same session from several threads are serialised by the session).
 * Different sessions are independent and run in parallel: each has its own
 * copy of the module and its own host state. A copy is memory only: a
 * session keeps no file descriptor open for it, so the number of sessions
 * of a process is not bound by its descriptor limit.
 *
 * Errors: functions that can fail return 0 on success and a non-zero value
 * otherwise, with a message (NUL terminated, cut to fit) in error when
 * error is not null and error_size > 0. Nothing here throws or aborts on bad
 * input.
 */
#ifndef IVL_HOST_H
#define IVL_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

#if defined(IVL_HOST_BUILDING)
#define IVL_HOST_API __attribute__((visibility("default")))
#else
#define IVL_HOST_API
#endif

typedef struct ivl_session ivl_session;

/* The kind of a value, and of the values an interval takes. */
typedef enum ivl_kind {
  IVL_KIND_NUMBER = 0,   /* a plain host number */
  IVL_KIND_DATE = 1,     /* days */
  IVL_KIND_DATETIME = 2, /* seconds from 1960-01-01T00:00:00 */
  IVL_KIND_TIME = 3,     /* seconds of the day */
  IVL_KIND_MISSING = 4   /* a missing value (as a value's kind) */
} ivl_kind;

/* A text: bytes and a length; data may be null only when size is 0. */
typedef struct ivl_text {
  const char* data;
  size_t size;
} ivl_text;

/* A column argument of a call: row i reads data[i * stride]. A stride of 0
 * repeats data[0] for every row (a scalar). A null data pointer leaves an
 * optional argument out for every row. */
typedef struct ivl_texts {
  const ivl_text* data;
  ptrdiff_t stride;
} ivl_texts;

typedef struct ivl_numbers {
  const double* data;
  ptrdiff_t stride;
} ivl_numbers;

/* ---- Sessions ----------------------------------------------------------- */

/* Opens a session and loads the module from module_dir (null or "": the
 * folder holding this library when the module is there, else the build's
 * default). Null on failure. A session opened while another one is open
 * runs a private copy of the module, so the two share no state. */
IVL_HOST_API ivl_session* ivl_open(const char* module_dir, char* error, size_t error_size);
/* Closes the session: every session object is removed, the module unloaded.
 * Null is ignored.
 *
 * Lifetime: a session lives from ivl_open to ivl_close. ivl_close waits for
 * a call of the session running on another thread, then ends the session; a
 * call made afterwards (or one that was waiting for the session) is refused:
 * functions answer non-zero with the message "the session is closed ...",
 * column calls answer every row with the missing value and code 120836,
 * ivl_set_log_sink and a second ivl_close do nothing. That holds because
 * the memory behind a closed session is kept and handed to a later session
 * only after 256 other sessions have been closed: a pointer kept past
 * ivl_close is a fault of the caller that is refused while it can be told
 * apart, and may name another session afterwards. Do not use it. */
IVL_HOST_API void ivl_close(ivl_session* session);

/* Sets a host option (for example "INTERVALDS"); a null value removes it.
 * The module reads "INTERVALDS" when it first meets a custom interval, so
 * set it before the first call that needs it. */
IVL_HOST_API int ivl_set_option(ivl_session* session, const char* name, const char* value,
                                char* error, size_t error_size);

/* Assigns a data set library name (at most 8 letters, digits or
 * underscores) to a folder of CSV files, or to another kind of library the
 * build supports (see the README). */
IVL_HOST_API int ivl_add_library(ivl_session* session, const char* name, const char* path,
                                 char* error, size_t error_size);

/* Serves library.member from memory: variables columns of rows host numbers
 * each (columns[v][r]), named names[v], with formats formats[v] (null or ""
 * for none; for example "DATE9." or "DATETIME19."). The data is copied. */
IVL_HOST_API int ivl_add_table(ivl_session* session, const char* library, const char* member,
                               size_t variables, const char* const* names,
                               const char* const* formats, size_t rows,
                               const double* const* columns, char* error, size_t error_size);

/* Every line the host writes to its log is handed to sink (null: none),
 * and so is every line of the data set store's diagnostics, which say why a
 * data set cannot be had ("data set CAL.FISCAL: not found (tried ...)") or
 * what is wrong in one. The sink runs on the thread of the call that logs,
 * while the session is held: a call of the same session from the sink is
 * refused (an error, every row failed, a sink left as it is; ivl_close does
 * nothing) rather than waiting for itself. */
typedef void (*ivl_log_sink)(void* user, const char* line, size_t size);
IVL_HOST_API void ivl_set_log_sink(ivl_session* session, ivl_log_sink sink, void* user);

/* ---- Calls -------------------------------------------------------------- */

/* Data set files and databases are checked for a change once per request of
 * the user: each ivl_count or ivl_advance call (of any number of rows) is one
 * request, so every row of it answers from one version of each calendar and
 * the next call sees a change. Calls between ivl_begin_request and the
 * matching ivl_end_request (they nest) are one request, for a front end that
 * answers one request in several calls (a batch of input lines read at once,
 * the rows of one SQL statement). A file that changes while it is read is
 * read again; one that keeps changing fails its rows, with a diagnostic
 * naming it, rather than answer from a mixture of two versions. */
IVL_HOST_API void ivl_begin_request(ivl_session* session);
IVL_HOST_API void ivl_end_request(ivl_session* session);
/* Which versions of data sets the current request has read so far: a 64-bit
 * fingerprint of what each holds, combined without regard to the order they
 * were read in, each data set counted once; 0 when the request has read none,
 * and outside a request. Ask it before ivl_end_request. Requests of two
 * sessions that read the same versions give the same number; a front end that
 * splits one request over several sessions compares their numbers to know
 * that every answer came from one version (when they differ, one session
 * read a calendar that another read in another version). */
IVL_HOST_API uint64_t ivl_request_versions(ivl_session* session);

/* Evaluates rows requests. out[i] receives the result of row i; codes (may
 * be null) its result code (0, 120833 or 120836); flags (may be null) the
 * number of the argument at fault, 0 when none: the one the module flagged,
 * and for a count (the module flags none there) the one the host finds
 * (ivl_failure_message gives the words).
 * Returns the number of rows whose code is not 0. A text longer than 65535
 * bytes does not fit the argument block: that row answers the missing value
 * with code 120836 and flags the argument, without a call. */
IVL_HOST_API size_t ivl_count(ivl_session* session, size_t rows, ivl_texts interval,
                              ivl_numbers start, ivl_numbers end, ivl_texts method, double* out,
                              int32_t* codes, uint8_t* flags);
/* base may be given only with alignment. A base that cannot measure
 * positions in the interval (another kind of values, or coarser than the
 * interval) fails the row with 120836 and flags argument 5, as one the
 * module cannot read. */
IVL_HOST_API size_t ivl_advance(ivl_session* session, size_t rows, ivl_texts interval,
                                ivl_numbers start, ivl_numbers n, ivl_texts alignment,
                                ivl_texts base, double* out, int32_t* codes, uint8_t* flags);

/* The kind of values interval takes (IVL_KIND_DATE, _DATETIME or _TIME;
 * IVL_KIND_NUMBER for intervals over plain numbers such as OBS or a custom
 * interval without a date format). Non-zero with a message naming the text
 * when it is not an interval (with the nearest catalogue names when there
 * are any). */
IVL_HOST_API int ivl_interval_kind(ivl_session* session, ivl_text interval, ivl_kind* kind,
                                   char* error, size_t error_size);

/* The module's version record (words words, 26 of them), through hqvercn1. */
IVL_HOST_API int ivl_version(ivl_session* session, uintptr_t* words, size_t count);

/* ---- Values ------------------------------------------------------------- */

/* Reads one value: a number, a missing token ("." ".A".."Z" "._"), a date
 * YYYY-MM-DD, a datetime YYYY-MM-DD[T ]HH:MM[:SS[.fff]] or a time
 * HH:MM[:SS[.fff]]. A number from 2^53 on is taken only when it is a host
 * number exactly or that number's shortest text (as ivl_format_value
 * writes it), never rounded; "inf" is not a number, "nan" is the missing
 * value. Non-zero on failure, with *reason (may be null) set to a static
 * text saying what is wrong. */
IVL_HOST_API int ivl_parse_value(const char* text, size_t size, double* value, ivl_kind* kind,
                                 const char** reason);

/* Writes value in the given kind's ISO form into buf (NUL terminated, cut
 * to fit); returns the length it needs without the NUL. A value that has no
 * such form is written so that ivl_parse_value reads it back. A number is
 * written in its digits when it is whole (up to 2^53), else in the shortest
 * form that reads back. */
IVL_HOST_API size_t ivl_format_value(double value, ivl_kind kind, char* buf, size_t size);

/* Makes a value of kind value_kind fit an interval of kind interval_kind:
 * a date given to a datetime interval becomes its midnight; a datetime at
 * exactly midnight given to a date interval becomes that date (one with a
 * time of day is refused, the DT form suggested); a plain number
 * is taken as a host number only when raw is non-zero; a kind that does not
 * fit is refused with a message suggesting the fitting form. An infinite
 * value, and a date or datetime on no day from 1582-01-01 to 20000-12-31,
 * fit no interval: "'1500-01-01T00:30:00': dates run from 1582-01-01 to
 * 20000-12-31", "'inf' is infinite: give a finite value". */
IVL_HOST_API int ivl_fit_value(double* value, ivl_kind value_kind, ivl_kind interval_kind, int raw,
                               const char* text, size_t size, char* error, size_t error_size);

/* The name and meaning of a result code. */
IVL_HOST_API const char* ivl_result_name(int32_t code);

/* ---- Facts every front end shares --------------------------------------- */

/* Result codes of the interval functions. */
#define IVL_STATUS_OK 0
#define IVL_STATUS_MISSING_ARGUMENT 120833 /* a value argument is missing */
#define IVL_STATUS_INVALID_ARGUMENT 120836 /* an argument is not valid, or no result */

/* The days the interval functions compute on: 1582-01-01 to 20000-12-26,
 * as day numbers. Values are read and written up to 20000-12-31. */
#define IVL_FIRST_DAY (-138061)
#define IVL_LAST_DAY 6589335
#define IVL_FIRST_DAY_TEXT "1582-01-01"
#define IVL_LAST_DAY_TEXT "20000-12-26"
#define IVL_SECONDS_PER_DAY 86400
/* Days from 1960-01-01 to 1970-01-01, and the Julian day number of
 * 1960-01-01T00:00 (as the SQLite date functions count). */
#define IVL_DAYS_1960_TO_1970 3653
#define IVL_JULIAN_DAY_1960 2436934.5
/* The largest whole number a host number holds exactly, with every whole
 * number below it: 2^53. */
#define IVL_EXACT_INTEGER_LIMIT 9007199254740992.0

/* The method and alignment words the module takes, blank separated. */
#define IVL_METHOD_WORDS "C D CONT DISC CONTINUOUS DISCRETE"
#define IVL_ALIGNMENT_WORDS "B M E S BEGINNING BEGIN BEG MIDDLE MID ENDING END SAMEDAY SAME"

/* The missing value of letter ('.', 'A'..'Z', 'a'..'z', '_'); any other
 * letter gives ".". */
IVL_HOST_API double ivl_missing(char letter);
/* The letter of a missing value ('.', 'A'..'Z', '_'), or 0 when value is not
 * one (an ordinary number, or a NaN of another pattern). */
IVL_HOST_API char ivl_missing_letter(double value);

/* A method text -> 'C' (continuous) or 'D' (discrete), an alignment text ->
 * 'B', 'M', 'E' or 'S': blanks around the word and case are ignored, as the
 * module reads them. 0 for a text that is not one of the words. */
IVL_HOST_API char ivl_method_letter(ivl_text text);
IVL_HOST_API char ivl_alignment_letter(ivl_text text);

/* The host number of a whole number, refused (non-zero, value untouched)
 * when a host number cannot hold it exactly (beyond 2^53 in size and not a
 * multiple of the step there). */
IVL_HOST_API int ivl_number_from_integer(int64_t whole, double* value);

/* ---- What an interval takes, and the arguments of a call ---------------- */

typedef enum ivl_function {
  IVL_FUNCTION_COUNT = 0,   /* count(interval, start, end [, method]) */
  IVL_FUNCTION_ADVANCE = 1  /* advance(interval, start, n [, alignment [, base]]) */
} ivl_function;

/* What an interval text takes. */
typedef struct ivl_interval_info {
  ivl_kind kind;  /* as ivl_interval_kind */
  int custom;     /* non-zero for a custom interval (INTERVALDS) */
  /* The DT form of a catalogue date interval ("DTMONTH" for "month"), ""
   * for any other interval. */
  char datetime_form[40];
  /* The base interval the interval takes by itself for the same-position
   * alignment ("MONTH" for QTR, "DAY" for WEEK, "DTDAY" for DTWEEK), ""
   * for a custom interval and for OBS and NONE. */
  char base[40];
} ivl_interval_info;

/* The catalogue's interval names, one per index from 0 (null past the
 * last): *group (may be null) is the same number for a name and its
 * aliases (YEAR, YR, ANNUAL ...). */
IVL_HOST_API const char* ivl_catalogue_name(size_t index, int* group);

/* The facts of interval; non-zero with the message of ivl_interval_kind. */
IVL_HOST_API int ivl_interval_info_of(ivl_session* session, ivl_text interval,
                                      ivl_interval_info* info, char* error, size_t error_size);

/* The name of argument (1-based) of function: "interval", "start", "end",
 * "method"; "interval", "start", "n", "alignment", "base"; "" otherwise. */
IVL_HOST_API const char* ivl_argument_name(ivl_function function, int argument);

/* Reads a value argument (2 or 3) of function from its text and fits it to
 * interval (as ivl_fit_value; raw as there). For advance's n, only a finite
 * number or a missing value. On success *value is what the module is given and
 * *kind (may be null) the kind the text was written in. Non-zero with a
 * message that names the argument and says what to write:
 *   "argument 2 (start) '2024-13-01': no such day in the calendar". */
IVL_HOST_API int ivl_value_argument(ivl_session* session, ivl_function function, int argument,
                                    ivl_text interval, ivl_text text, int raw, double* value,
                                    ivl_kind* kind, char* error, size_t error_size);

/* The same for a value a front end has already typed (a SQL number read as
 * a Julian day, a datetime64 element): value of kind value_kind is fitted to
 * interval in place; shown is the value as the message shows it. */
IVL_HOST_API int ivl_fit_argument(ivl_session* session, ivl_function function, int argument,
                                  ivl_text interval, double* value, ivl_kind value_kind,
                                  ivl_text shown, char* error, size_t error_size);

/* The same two without a session, for a front end that holds the interval's
 * facts already (from ivl_interval_info_of, once per interval text): no
 * lock, nothing looked up, so a column can be read row by row at the speed
 * of the reading itself. info null: the interval is not one (the value is
 * read, n checked, nothing fitted; the call names the interval). */
IVL_HOST_API int ivl_read_argument(ivl_function function, int argument, ivl_text interval,
                                   const ivl_interval_info* info, ivl_text text, int raw,
                                   double* value, ivl_kind* kind, char* error,
                                   size_t error_size);
IVL_HOST_API int ivl_fit_to(ivl_function function, int argument, ivl_text interval,
                            const ivl_interval_info* info, double* value, ivl_kind value_kind,
                            int raw, ivl_text shown, char* error, size_t error_size);

/* Whether a text argument (1 interval, 4 method or alignment, 5 base) is
 * one the module takes, for a call of function with interval (used for a
 * base only). 0 when it is; else non-zero with the message of the failure a
 * call would give, naming the argument and the fix. A base must take the
 * same kind of values as the interval and be no coarser than it: otherwise
 * it cannot measure positions in the interval, and is refused naming the
 * base the interval takes by itself. */
IVL_HOST_API int ivl_text_argument(ivl_session* session, ivl_function function, int argument,
                                   ivl_text interval, ivl_text text, char* error,
                                   size_t error_size);

/* One row of a call, for ivl_failure_message. */
typedef struct ivl_call_row {
  ivl_text interval;
  double start;
  double third; /* the end of a count, the n of an advance */
  ivl_text word; /* method or alignment; data null: left out */
  ivl_text base; /* data null: left out */
} ivl_call_row;

/* Why a row failed, in the words every front end shows: the argument at
 * fault (flag, as ivl_count and ivl_advance give it; 0 when none) and how to
 * mend it, or why there is no result (a value or the result outside
 * 1582-01-01 to 20000-12-26, a custom interval's rows). Writes the message
 * into buf (NUL terminated, cut to fit) and returns the length it needs.
 * Code 0 gives "". */
IVL_HOST_API size_t ivl_failure_message(ivl_session* session, ivl_function function,
                                        const ivl_call_row* row, int32_t code, uint8_t flag,
                                        char* buf, size_t size);

/* Problems of an INTERVALDS text that would otherwise show only as failed
 * calls (a name without a data set, a name no call can reach, a library or
 * member name that is not one): one message per problem, each ended by a
 * newline, into buf (NUL terminated, cut to fit). Returns the number of
 * problems. */
IVL_HOST_API size_t ivl_check_intervalds(const char* text, size_t size, char* buf,
                                         size_t buf_size);

/* ---- Conversions to the forms front ends use ---------------------------- */

/* A value in another kind: a date as a datetime is its midnight; a datetime
 * as a date only at exactly midnight (else non-zero); datetimes and times
 * are both seconds. Same kind, numbers and missing values pass as they
 * are. */
IVL_HOST_API int ivl_convert_kind(double value, ivl_kind from, ivl_kind to, double* out);

/* Units of 1970-based ticks. */
typedef enum ivl_unit {
  IVL_UNIT_DAY = 0,
  IVL_UNIT_SECOND = 1,
  IVL_UNIT_MILLISECOND = 2,
  IVL_UNIT_MICROSECOND = 3,
  IVL_UNIT_NANOSECOND = 4
} ivl_unit;

/* Answers of the conversions. */
#define IVL_CONVERTED 0
#define IVL_CONVERT_MISSING 1 /* a missing value (the caller's own missing) */
#define IVL_CONVERT_OUT_OF_RANGE 2 /* no such value in the other form */
#define IVL_CONVERT_NOT_WHOLE 3 /* a time of day where a date is asked for */

/* 1970-based ticks -> a host number of kind (IVL_KIND_DATE: the day, which
 * must be exactly a midnight, else IVL_CONVERT_NOT_WHOLE; _DATETIME:
 * seconds from 1960; _TIME: seconds, the ticks taken as a duration).
 * Converting never moves a value out of the second it lies in: the whole
 * second is exact, the fraction the nearest host number below the next
 * second. */
IVL_HOST_API int ivl_from_ticks(int64_t ticks, ivl_unit unit, ivl_kind kind, double* value);

/* ivl_from_ticks over a column: row i reads ticks[i * stride] and writes
 * values[i]. A row holding missing (the caller's own missing tick, such as
 * numpy's NaT) becomes the missing value "."; ticks beyond what a host
 * number holds become -inf or +inf, which the interval functions answer as
 * out of range. Returns the first row that is not a midnight where kind is
 * IVL_KIND_DATE (the rows after it are left unwritten), else rows; 0 for
 * an argument that is not one. */
IVL_HOST_API size_t ivl_from_ticks_column(const int64_t* ticks, ptrdiff_t stride, size_t rows,
                                          int64_t missing, ivl_unit unit, ivl_kind kind,
                                          double* values);

/* A host number of kind -> 1970-based ticks. The second a value lies in is
 * kept (floor), the fraction rounded to the nearest tick but never to the
 * next second; so a value made by ivl_from_ticks from whole seconds, or
 * moved by whole seconds, comes back as the same ticks in every unit.
 * IVL_CONVERT_MISSING for a missing value, IVL_CONVERT_OUT_OF_RANGE when
 * the ticks do not fit 64 bits. */
IVL_HOST_API int ivl_to_ticks(double value, ivl_kind kind, ivl_unit unit, int64_t* ticks);

/* Julian day numbers as the SQLite date functions read them (fractional
 * for times of day; the value is taken to the millisecond, as they take
 * it). To a date: only a midnight (else IVL_CONVERT_NOT_WHOLE). */
IVL_HOST_API int ivl_from_julian_day(double julian_day, ivl_kind kind, double* value);
IVL_HOST_API int ivl_to_julian_day(double value, ivl_kind kind, double* julian_day);

/* ivl_format_value with a given number of fraction digits for datetimes
 * and times (0 to 9; -1: as many as needed, at most 6). The fraction is cut
 * to the digits (a value stays in its second); when the value is not one
 * of those digits to within what the host number holds, it is written as
 * with -1. */
IVL_HOST_API size_t ivl_format_value_digits(double value, ivl_kind kind, int fraction_digits,
                                            char* buf, size_t size);

/* Whether a value of kind has an ISO form: a date or datetime from
 * 1582-01-01 to 20000-12-31 (numbers, times and missing values always). */
IVL_HOST_API int ivl_has_written_form(double value, ivl_kind kind);

/* The first of count values (stride elements apart) that is not a NaN and
 * has no ISO form as kind, or count when every one has: the same test over
 * a column in one call. */
IVL_HOST_API size_t ivl_first_unwritten(const double* values, ptrdiff_t stride, size_t count,
                                        ivl_kind kind);

/* A date or datetime (or a time, on no date) split for a calendar
 * formatter. Non-zero for a value without an ISO form. */
typedef struct ivl_civil {
  int32_t year, month, day;     /* month 1..12, day 1..31 */
  int32_t hour, minute, second; /* hour may pass 23 for a time */
  int32_t weekday;              /* 0 Sunday .. 6 Saturday */
  int32_t day_of_year;          /* 0 .. 365 */
  double fraction;              /* of the second, 0 <= fraction < 1 */
} ivl_civil;
IVL_HOST_API int ivl_split_value(double value, ivl_kind kind, ivl_civil* out);

/* ---- The module's version record ---------------------------------------- */

/* The version record decoded: each text NUL terminated, trailing blanks
 * removed, cut to fit; a NAME=VALUE slot gives its VALUE ("" unfilled). */
typedef struct ivl_version_info {
  char release[64];
  char build_location[128];
  uint32_t build_time; /* seconds since 1970-01-01T00:00Z; 0 when unknown */
  char base_label[16];
  char base_id[32];
  char fnc_label[16];
  char fnc_id[32];
  char version_label[16];
  char version_id[80];
  char hotfix[80];
  char description[80];
  char platform[32];
} ivl_version_info;
IVL_HOST_API int ivl_version_info_of(ivl_session* session, ivl_version_info* info);

/* ---- Texts a front end reads and shows ----------------------------------- */

/* Whether two names are equal ignoring the case of ASCII letters (option and
 * column names are compared so everywhere). */
IVL_HOST_API int ivl_same_name(ivl_text a, ivl_text b);

/* A text as the messages show it: in single quotes, a control byte as '?',
 * cut after 60 bytes with "...". Written into buf (NUL terminated, cut to
 * fit); returns the length it needs without the NUL. */
IVL_HOST_API size_t ivl_quote_text(ivl_text text, char* buf, size_t size);

/* CSV records (RFC 4180), split by the rule the host reads data set files
 * with: fields separated by the delimiter (a comma unless told), a field in
 * double quotes may hold the delimiter, line ends and doubled quotes. A
 * splitter keeps its field storage from record to record: open one per
 * reader, close it when done. Null on an invalid delimiter (a quote or a
 * line end) or when memory runs out. */
typedef struct ivl_csv ivl_csv;
IVL_HOST_API ivl_csv* ivl_csv_open(char delimiter, size_t field_limit);
IVL_HOST_API void ivl_csv_close(ivl_csv* csv);
/* Splits the one record text[0 .. size) holds (its line end left off). Returns
 * the number of fields, counted beyond field_limit (0 when the text holds no
 * record: nothing but a line end); *fields points at the first
 * min(count, field_limit) of them, valid until the next call; *problem is null
 * or says what is wrong with a record whose quoting is broken, which is still
 * split as well as it goes. */
IVL_HOST_API size_t ivl_csv_split(ivl_csv* csv, const char* text, size_t size,
                                  const ivl_text** fields, const char** problem);

/* ---- Libraries in a caller's SQLite connection -------------------------- */

/* A caller that holds an SQLite connection (the SQLite extension) may serve
 * a library from one of its schemas, so that a custom interval's data set is
 * a table next to the caller's data. The host reads through the caller's
 * routines (those of the SQLite library the connection belongs to), never
 * writes, and keeps no statement open between reads. The layout of tables
 * and the reading rules are those of database libraries (see the README). */
struct sqlite3;
struct sqlite3_stmt;

typedef struct ivl_sqlite_routines {
  int (*prepare_v2)(struct sqlite3* db, const char* sql, int bytes, struct sqlite3_stmt** stmt,
                    const char** tail);
  int (*bind_text)(struct sqlite3_stmt* stmt, int index, const char* text, int bytes,
                   void (*destroy)(void*));
  int (*step)(struct sqlite3_stmt* stmt);
  int (*finalize)(struct sqlite3_stmt* stmt);
  int (*column_count)(struct sqlite3_stmt* stmt);
  int (*column_type)(struct sqlite3_stmt* stmt, int column);
  long long (*column_int64)(struct sqlite3_stmt* stmt, int column);
  double (*column_double)(struct sqlite3_stmt* stmt, int column);
  const unsigned char* (*column_text)(struct sqlite3_stmt* stmt, int column);
  int (*column_bytes)(struct sqlite3_stmt* stmt, int column);
  const char* (*column_name)(struct sqlite3_stmt* stmt, int column);
  const char* (*column_decltype)(struct sqlite3_stmt* stmt, int column);
  const char* (*errmsg)(struct sqlite3* db);
  int (*total_changes)(struct sqlite3* db);
  int (*file_control)(struct sqlite3* db, const char* schema, int op, void* arg);
} ivl_sqlite_routines;

/* Assigns a library name to schema ("main", "temp" or an attached name) of
 * the caller's connection db, read through routines (copied). The caller
 * keeps db open until the session is closed and calls the session only from
 * the thread that may use db. A build without SQLite refuses. */
IVL_HOST_API int ivl_add_sqlite_library(ivl_session* session, const char* name, struct sqlite3* db,
                                        const char* schema, const ivl_sqlite_routines* routines,
                                        char* error, size_t error_size);

#if defined(__cplusplus)
}
#endif

#endif /* IVL_HOST_H */

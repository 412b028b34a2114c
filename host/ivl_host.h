/* The embedding interface of the reference host.
 *
 * Every front end (the ivl command, the Python extension, the SQLite
 * extension) reaches the interval module through this one C header: it opens
 * a host session, which loads libdorvalme.so through the reference host,
 * sets options and data set libraries, and evaluates the two interval
 * functions over columns of host numbers, each row through the function
 * vector with a real argument block.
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

/* Evaluates rows requests. out[i] receives the result of row i; codes (may
 * be null) its result code (0, 120833 or 120836); flags (may be null) the
 * number of the argument the module flagged as invalid, 0 when none.
 * Returns the number of rows whose code is not 0. A text longer than 65535
 * bytes does not fit the argument block: that row answers the missing value
 * with code 120836 and flags the argument, without a call. */
IVL_HOST_API size_t ivl_count(ivl_session* session, size_t rows, ivl_texts interval,
                              ivl_numbers start, ivl_numbers end, ivl_texts method, double* out,
                              int32_t* codes, uint8_t* flags);
/* base may be given only with alignment. */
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
 * HH:MM[:SS[.fff]]. Non-zero on failure, with *reason (may be null) set to
 * a static text saying what is wrong. */
IVL_HOST_API int ivl_parse_value(const char* text, size_t size, double* value, ivl_kind* kind,
                                 const char** reason);

/* Writes value in the given kind's ISO form into buf (NUL terminated, cut
 * to fit); returns the length it needs without the NUL. A value that has no
 * such form is written so that ivl_parse_value reads it back. */
IVL_HOST_API size_t ivl_format_value(double value, ivl_kind kind, char* buf, size_t size);

/* Makes a value of kind value_kind fit an interval of kind interval_kind:
 * a date given to a datetime interval becomes its midnight; a plain number
 * is taken as a host number only when raw is non-zero; a kind that does not
 * fit is refused with a message suggesting the fitting form. */
IVL_HOST_API int ivl_fit_value(double* value, ivl_kind value_kind, ivl_kind interval_kind, int raw,
                               const char* text, size_t size, char* error, size_t error_size);

/* The name and meaning of a result code. */
IVL_HOST_API const char* ivl_result_name(int32_t code);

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

/* The backend's host sessions and the ivl.* settings.
 *
 * A backend (and each parallel worker, which starts with the leader's
 * settings) keeps at most two host sessions:
 *
 *   - the standard session, with no option and no library: the IMMUTABLE
 *     functions answer from it, so their answers depend on their arguments
 *     alone (a custom interval's name is not an interval there);
 *   - the custom session, with the settings ivl.intervalds (the host option
 *     INTERVALDS) and ivl.libraries (NAME=SOURCE pairs: a schema of the
 *     database, or a server folder given as an absolute path), and every
 *     calendar table of the schema libraries as the active snapshot shows
 *     them. The STABLE *_custom functions answer from it.
 *
 * The custom session is checked once per snapshot and user: when a setting
 * changed, or the calendar tables' rows (as the user may read them) differ
 * from those the session was built with, a fresh session is built; a server
 * folder is checked against the user's rights again. Rows are compared, not guessed: a statement
 * that sees the same calendars keeps the session (and the definitions the
 * module has loaded), and a statement after a committed change sees it.
 */
#include "pg/ivl_pg.h"

#include <string.h>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/pg_authid_d.h"
#include "miscadmin.h"
#include "lib/stringinfo.h"
#include "storage/proc.h"
#include "utils/builtins.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

#define ERROR_SIZE 1024
#define LOG_LINES 4
#define LOG_LINE_SIZE 300

/* ---- Settings --------------------------------------------------------------- */

static char* intervalds_setting = NULL;
static char* libraries_setting = NULL;
static uint64 settings_changes = 0; /* every assignment of either */

/* One NAME=SOURCE pair of ivl.libraries. */
typedef struct library_setting {
  char* name;
  char* source;
  bool schema; /* a schema of the database, else a server folder */
} library_setting;

static char* trimmed(char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  char* end = s + strlen(s);
  while (end > s && (end[-1] == ' ' || end[-1] == '\t')) *--end = '\0';
  return s;
}

/* text -> pairs (palloc'd); false with a reason when it is not a list of
 * NAME=SOURCE pairs separated by commas. */
static bool parse_libraries(const char* text, library_setting** out, int* count,
                            const char** reason) {
  char* copy = pstrdup(text != NULL ? text : "");
  int capacity = 1;
  for (const char* p = copy; *p; ++p) capacity += *p == ',';
  library_setting* list = palloc0(sizeof(library_setting) * capacity);
  int n = 0;
  char* rest = copy;
  while (rest != NULL) {
    char* comma = strchr(rest, ',');
    if (comma != NULL) *comma = '\0';
    char* item = trimmed(rest);
    rest = comma != NULL ? comma + 1 : NULL;
    if (*item == '\0') {
      if (rest == NULL && n == 0) break; /* an empty setting */
      *reason = "an empty entry: write NAME=SOURCE pairs separated by commas";
      return false;
    }
    char* eq = strchr(item, '=');
    if (eq == NULL) {
      *reason = "an entry without '=': write NAME=SOURCE (a schema, or a folder's absolute path)";
      return false;
    }
    *eq = '\0';
    list[n].name = trimmed(item);
    list[n].source = trimmed(eq + 1);
    if (*list[n].name == '\0' || *list[n].source == '\0') {
      *reason = "an entry without a name or a source: write NAME=SOURCE";
      return false;
    }
    list[n].schema = list[n].source[0] != '/';
    ++n;
  }
  *out = list;
  *count = n;
  return true;
}

static bool check_libraries(char** newval, void** extra, GucSource source) {
  library_setting* list;
  int count;
  const char* reason = NULL;
  if (!parse_libraries(*newval, &list, &count, &reason)) {
    GUC_check_errdetail("%s", reason);
    return false;
  }
  return true;
}

static void settings_assigned(const char* newval, void* extra) { ++settings_changes; }

void ivl_pg_define_settings(void) {
  DefineCustomStringVariable(
      "ivl.intervalds",
      "Custom intervals: NAME=LIBRARY.MEMBER pairs (the host option INTERVALDS).",
      "Read by ivl_count_custom and ivl_advance_custom.", &intervalds_setting, "", PGC_USERSET, 0,
      NULL, settings_assigned, NULL);
  DefineCustomStringVariable(
      "ivl.libraries",
      "Data set libraries: NAME=SOURCE pairs separated by commas, a SOURCE being a schema of the "
      "database or the absolute path of a server folder.",
      "A server folder takes the role pg_read_server_files.", &libraries_setting, "", PGC_USERSET,
      0, check_libraries, settings_assigned, NULL);
  MarkGUCPrefixReserved("ivl");
}

/* ---- The host's log --------------------------------------------------------- */

static char log_lines[LOG_LINES][LOG_LINE_SIZE];
static size_t log_written = 0;
static char log_joined[LOG_LINES * (LOG_LINE_SIZE + 2)];

/* Runs inside the host's calls: copies into fixed storage, nothing else. */
static void log_sink(void* user, const char* line, size_t size) {
  while (size > 0 && (line[size - 1] == '\n' || line[size - 1] == ' ')) --size;
  if (size >= LOG_LINE_SIZE) size = LOG_LINE_SIZE - 1;
  char* slot = log_lines[log_written % LOG_LINES];
  memcpy(slot, line, size);
  slot[size] = '\0';
  ++log_written;
}

size_t ivl_pg_log_mark(void) { return log_written; }

const char* ivl_pg_log_since(size_t mark) {
  size_t fresh = log_written - mark;
  if (fresh > LOG_LINES) fresh = LOG_LINES;
  log_joined[0] = '\0';
  for (size_t i = log_written - fresh; i < log_written; ++i) {
    if (log_joined[0] != '\0') strlcat(log_joined, "; ", sizeof log_joined);
    strlcat(log_joined, log_lines[i % LOG_LINES], sizeof log_joined);
  }
  return log_joined;
}

/* ---- Sessions ----------------------------------------------------------------- */

static ivl_session* open_session(char* error) {
  ivl_session* s = ivl_open(NULL, error, ERROR_SIZE);
  if (s != NULL) ivl_set_log_sink(s, log_sink, NULL);
  return s;
}

static ivl_session* standard_session = NULL;

ivl_session* ivl_pg_standard_session(void) {
  if (standard_session == NULL) {
    char error[ERROR_SIZE] = "";
    standard_session = open_session(error);
    if (standard_session == NULL)
      ereport(ERROR, (errcode(ERRCODE_EXTERNAL_ROUTINE_EXCEPTION),
                      errmsg("ivl: cannot start the interval module: %s", error)));
  }
  return standard_session;
}

/* What the active snapshot shows of other transactions and of this one, to
 * whom: two statements with equal keys see the same rows with the same
 * rights. */
typedef struct snapshot_key {
  bool valid;
  Oid user;
  TransactionId xmin, xmax;
  uint64 completions;
  CommandId curcid;
  LocalTransactionId lxid;
  SubTransactionId subxid;
} snapshot_key;

static snapshot_key current_key(void) {
  snapshot_key k;
  memset(&k, 0, sizeof k);
  if (!ActiveSnapshotSet()) return k;
  const Snapshot s = GetActiveSnapshot();
  k.valid = true;
  k.user = GetUserId();
  k.xmin = s->xmin;
  k.xmax = s->xmax;
  k.completions = s->snapXactCompletionCount;
  k.curcid = s->curcid;
  k.lxid = MyProc != NULL ? MyProc->lxid : 0;
  k.subxid = GetCurrentSubTransactionId();
  return k;
}

static bool same_key(const snapshot_key* a, const snapshot_key* b) {
  return a->valid && b->valid && a->user == b->user && a->xmin == b->xmin && a->xmax == b->xmax &&
         a->completions == b->completions && a->curcid == b->curcid && a->lxid == b->lxid &&
         a->subxid == b->subxid;
}

/* The calendar tables of one schema library. */
typedef struct schema_reading {
  const char* library;
  ivl_pg_calendar* tables;
  int count;
} schema_reading;

static ivl_session* custom_session = NULL;
static uint64 custom_generation = 0;
static uint64 custom_settings = 0; /* settings_changes when it was built */
static snapshot_key custom_key;
static MemoryContext custom_memory = NULL; /* holds custom_readings */
static schema_reading* custom_readings = NULL;
static int custom_reading_count = 0;

static bool same_readings(const schema_reading* a, int na, const schema_reading* b, int nb) {
  if (na != nb) return false;
  for (int i = 0; i < na; ++i)
    if (strcmp(a[i].library, b[i].library) != 0 ||
        !ivl_pg_same_calendars(a[i].tables, a[i].count, b[i].tables, b[i].count))
      return false;
  return true;
}

/* A fresh session with the settings and tables given; null with a message
 * in error. Calls only the host: nothing here raises an error. */
static ivl_session* build_session(const library_setting* libraries, int library_count,
                                  const schema_reading* readings, char* error) {
  ivl_session* s = open_session(error);
  if (s == NULL) return NULL;
  char message[ERROR_SIZE] = "";
  if (intervalds_setting != NULL && intervalds_setting[0] != '\0' &&
      ivl_set_option(s, "INTERVALDS", intervalds_setting, message, sizeof message) != 0) {
    snprintf(error, ERROR_SIZE, "ivl.intervalds: %s", message);
    ivl_close(s);
    return NULL;
  }
  int next_reading = 0;
  for (int i = 0; i < library_count; ++i) {
    int rc = 0;
    if (!libraries[i].schema) {
      rc = ivl_add_library(s, libraries[i].name, libraries[i].source, message, sizeof message);
    } else {
      const schema_reading* r = &readings[next_reading++];
      for (int t = 0; t < r->count && rc == 0; ++t) {
        const ivl_pg_calendar* c = &r->tables[t];
        rc = ivl_add_table(s, libraries[i].name, c->member, (size_t)c->columns, c->names,
                           c->formats, (size_t)c->rows, (const double* const*)c->values, message,
                           sizeof message);
      }
    }
    if (rc != 0) {
      snprintf(error, ERROR_SIZE, "ivl.libraries, library %s: %s", libraries[i].name, message);
      ivl_close(s);
      return NULL;
    }
  }
  return s;
}

static void require_file_access(const library_setting* l) {
  if (!has_privs_of_role(GetUserId(), ROLE_PG_READ_SERVER_FILES))
    ereport(ERROR,
            (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
             errmsg("ivl: library %s is the server folder %s: reading server files takes the "
                    "role pg_read_server_files",
                    l->name, l->source),
             errhint("Keep the calendar in a table and give its schema instead: "
                     "SELECT ivl_library('%s', 'public').",
                     l->name)));
}

ivl_session* ivl_pg_custom_session(uint64* generation) {
  const snapshot_key key = current_key();
  if (custom_session != NULL && custom_settings == settings_changes &&
      same_key(&key, &custom_key)) {
    *generation = custom_generation;
    return custom_session;
  }

  library_setting* libraries;
  int library_count;
  const char* reason = NULL;
  if (!parse_libraries(libraries_setting, &libraries, &library_count, &reason))
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("ivl.libraries: %s", reason)));

  /* Read every schema library's tables into memory of this call; kept only
   * when a session is built from them. */
  MemoryContext reading_memory =
      AllocSetContextCreate(CurrentMemoryContext, "ivl calendar tables", ALLOCSET_SMALL_SIZES);
  MemoryContext caller = MemoryContextSwitchTo(reading_memory);
  schema_reading* readings = palloc0(sizeof(schema_reading) * (library_count > 0 ? library_count : 1));
  int reading_count = 0;
  for (int i = 0; i < library_count; ++i) {
    if (!libraries[i].schema) {
      require_file_access(&libraries[i]);
      continue;
    }
    schema_reading* r = &readings[reading_count++];
    r->library = pstrdup(libraries[i].name);
    r->count = ivl_pg_read_calendars(libraries[i].source, &r->tables);
  }
  MemoryContextSwitchTo(caller);

  if (custom_session != NULL && custom_settings == settings_changes &&
      same_readings(readings, reading_count, custom_readings, custom_reading_count)) {
    MemoryContextDelete(reading_memory);
    custom_key = key;
    *generation = custom_generation;
    return custom_session;
  }

  char error[ERROR_SIZE] = "";
  const size_t mark = ivl_pg_log_mark();
  ivl_session* fresh = build_session(libraries, library_count, readings, error);
  if (fresh == NULL) {
    MemoryContextDelete(reading_memory);
    const char* logged = ivl_pg_log_since(mark);
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", error),
                    logged[0] != '\0' ? errdetail("host: %s", logged) : 0));
  }
  ivl_close(custom_session);
  if (custom_memory != NULL) MemoryContextDelete(custom_memory);
  MemoryContextSetParent(reading_memory, TopMemoryContext);
  custom_memory = reading_memory;
  custom_readings = readings;
  custom_reading_count = reading_count;
  custom_session = fresh;
  custom_settings = settings_changes;
  custom_key = key;
  *generation = ++custom_generation;
  return custom_session;
}

/* ---- ivl_option and ivl_library ----------------------------------------------- */

static void set_setting(const char* name, const char* value) {
  (void)set_config_option(name, value, superuser() ? PGC_SUSET : PGC_USERSET, PGC_S_SESSION,
                          GUC_ACTION_SET, true, 0, false);
}

static bool same_name(const char* a, const char* b) { return pg_strcasecmp(a, b) == 0; }

IVL_PG_FUNCTION(ivl_pg_option) {
  if (PG_ARGISNULL(0))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg("ivl_option: argument 1 (name) is NULL: give an option name such as "
                           "INTERVALDS")));
  char* name = text_to_cstring(PG_GETARG_TEXT_PP(0));
  char* value = PG_ARGISNULL(1) ? NULL : text_to_cstring(PG_GETARG_TEXT_PP(1));
  if (!same_name(name, "INTERVALDS"))
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("ivl_option: argument 1 (name) '%s' is not an option of the extension: "
                           "the option is INTERVALDS",
                           name)));
  set_setting("ivl.intervalds", value);
  if (value != NULL) {
    /* Problems the module would pass over in silence, in the host's words. */
    char problems[ERROR_SIZE] = "";
    if (ivl_check_intervalds(value, strlen(value), problems, sizeof problems) > 0) {
      for (char* line = strtok(problems, "\n"); line != NULL; line = strtok(NULL, "\n"))
        ereport(WARNING, (errmsg("ivl_option: %s", line)));
    }
  }
  uint64 generation;
  (void)ivl_pg_custom_session(&generation); /* a setting the host refuses fails here */
  if (value == NULL) PG_RETURN_NULL();
  PG_RETURN_TEXT_P(cstring_to_text(value));
}

IVL_PG_FUNCTION(ivl_pg_library) {
  if (PG_ARGISNULL(0))
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg("ivl_library: argument 1 (name) is NULL: give a library name")));
  char* name = trimmed(text_to_cstring(PG_GETARG_TEXT_PP(0)));
  char* source = PG_ARGISNULL(1) ? NULL : trimmed(text_to_cstring(PG_GETARG_TEXT_PP(1)));
  if (*name == '\0' || strpbrk(name, "=,") != NULL)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("ivl_library: argument 1 (name) '%s' is not a library name: give 1 to "
                           "8 letters, digits or underscores, not starting with a digit",
                           name)));
  library_setting given = {name, source, source != NULL && source[0] != '/'};
  if (source != NULL) {
    if (*source == '\0' || strchr(source, ',') != NULL)
      ereport(ERROR,
              (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
               errmsg("ivl_library: argument 2 (source) '%s' is not a source: give a schema of "
                      "the database, or the absolute path of a server folder, without commas",
                      source)));
    if (given.schema && !OidIsValid(get_namespace_oid(source, true)))
      ereport(ERROR, (errcode(ERRCODE_INVALID_SCHEMA_NAME),
                      errmsg("ivl_library: argument 2 (source) '%s' is not a schema of the "
                             "database: give an existing schema (names are case-sensitive), or "
                             "a server folder as an absolute path",
                             source)));
    if (!given.schema) require_file_access(&given);
  }

  /* The setting with this library replaced, added or (source NULL) removed. */
  library_setting* list;
  int count;
  const char* reason = NULL;
  if (!parse_libraries(libraries_setting, &list, &count, &reason)) count = 0;
  StringInfoData out;
  initStringInfo(&out);
  bool placed = false;
  for (int i = 0; i < count; ++i) {
    const library_setting* l = &list[i];
    if (same_name(l->name, name)) {
      if (placed || source == NULL) continue;
      l = &given;
      placed = true;
    }
    appendStringInfo(&out, "%s%s=%s", out.len > 0 ? ", " : "", l->name, l->source);
  }
  if (!placed && source != NULL)
    appendStringInfo(&out, "%s%s=%s", out.len > 0 ? ", " : "", name, source);
  set_setting("ivl.libraries", out.data);
  uint64 generation;
  (void)ivl_pg_custom_session(&generation); /* a library the host refuses fails here */
  if (source == NULL) PG_RETURN_NULL();
  PG_RETURN_TEXT_P(cstring_to_text(source));
}

/* Calendar tables: the tables and views of a schema that hold custom
 * intervals, read through SPI under the statement's snapshot.
 *
 * A relation of the schema (table, view, materialized view, partitioned or
 * foreign table) whose name is a plain name (letters, digits, underscores,
 * not starting with a digit, at most 32 of them) and that has a column
 * "begin" (in any case), and maybe "end" and "season", each of type date,
 * timestamp, time or a number type, is a data set named after it. Rows come
 * in the order of ORDER BY begin, end, season (NULLs last). A relation the
 * user may not read, or whose columns are of another type, is not one.
 *
 * The schema's name is bound as a parameter and the relation and column
 * names (from the catalogue) reach SQL only as quoted identifiers; every
 * function and operator is written with its schema, so no search_path
 * changes what the queries do. The queries run read-only on the active
 * snapshot: a statement sees one state of its calendars.
 */
#include "pg/ivl_pg.h"

#include <math.h>
#include <string.h>

#include "catalog/pg_type_d.h"
#include "executor/spi.h"
#include "lib/stringinfo.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

#define MAX_MEMBER 32

static const char CATALOG_QUERY[] =
    "SELECT c.relname::pg_catalog.text, pg_catalog.upper(a.attname::pg_catalog.text),"
    " a.attname::pg_catalog.text, a.atttypid"
    " FROM pg_catalog.pg_class c"
    " JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) c.oid"
    " WHERE n.nspname OPERATOR(pg_catalog.=) $1"
    " AND c.relkind OPERATOR(pg_catalog.=) ANY ('{r,v,m,p,f}'::pg_catalog.\"char\"[])"
    " AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped"
    " AND pg_catalog.upper(a.attname::pg_catalog.text) OPERATOR(pg_catalog.=)"
    "   ANY ('{BEGIN,END,SEASON}'::pg_catalog.text[])"
    " AND pg_catalog.has_table_privilege(c.oid, 'SELECT')"
    " ORDER BY c.relname, a.attnum";

/* The format a column's type gives the data set's variable; null when the
 * type is not one a calendar column may have. */
static const char* type_format(Oid type, bool* number) {
  *number = false;
  switch (type) {
    case DATEOID: return "DATE9.";
    case TIMESTAMPOID: return "DATETIME19.";
    case TIMEOID: return "TIME8.";
    case INT2OID:
    case INT4OID:
    case INT8OID:
    case FLOAT4OID:
    case FLOAT8OID:
    case NUMERICOID: *number = true; return "";
    default: return NULL;
  }
}

static bool plain_name(const char* name) {
  const size_t n = strlen(name);
  if (n == 0 || n > MAX_MEMBER || (name[0] >= '0' && name[0] <= '9')) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

static double missing_number(void) { return ivl_missing('.'); }

/* One column under construction. */
typedef struct column_plan {
  const char* name;      /* BEGIN, END or SEASON */
  const char* attname;   /* as the catalogue spells it */
  Oid type;
  const char* format;
  bool number;
} column_plan;

static int column_slot(const char* upper) {
  if (strcmp(upper, "BEGIN") == 0) return 0;
  if (strcmp(upper, "END") == 0) return 1;
  return 2;
}

/* Reads the rows of schema.relation into table (memory from into). */
static void read_table(MemoryContext into, const char* schema, const char* relation,
                       column_plan* plan, ivl_pg_calendar* table) {
  static const char* const NAMES[3] = {"BEGIN", "END", "SEASON"};
  StringInfoData sql, order;
  initStringInfo(&sql);
  initStringInfo(&order);
  appendStringInfoString(&sql, "SELECT ");
  int used = 0;
  int slot_of[3];
  for (int c = 0; c < 3; ++c) {
    if (plan[c].attname == NULL) continue;
    const char* column = quote_identifier(plan[c].attname);
    if (used > 0) {
      appendStringInfoString(&sql, ", ");
      appendStringInfoString(&order, ", ");
    }
    if (plan[c].number)
      appendStringInfo(&sql, "CAST(%s AS pg_catalog.float8)", column);
    else
      appendStringInfoString(&sql, column);
    appendStringInfoString(&order, column);
    slot_of[used++] = c;
  }
  appendStringInfo(&sql, " FROM %s.%s ORDER BY %s", quote_identifier(schema),
                   quote_identifier(relation), order.data);

  if (SPI_execute(sql.data, true, 0) != SPI_OK_SELECT)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("ivl: cannot read the calendar table %s.%s", schema, relation)));
  const uint64 rows = SPI_processed;
  if (rows > (uint64)(MaxAllocSize / sizeof(double)))
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("ivl: the calendar table %s.%s has too many rows", schema, relation)));
  strlcpy(table->member, relation, sizeof table->member);
  table->columns = used;
  table->rows = (int64)rows;
  for (int u = 0; u < used; ++u) {
    const column_plan* p = &plan[slot_of[u]];
    table->names[u] = NAMES[slot_of[u]];
    table->formats[u] = p->format;
    double* values = MemoryContextAlloc(into, sizeof(double) * (rows > 0 ? rows : 1));
    for (uint64 r = 0; r < rows; ++r) {
      bool null = false;
      const Datum d = SPI_getbinval(SPI_tuptable->vals[r], SPI_tuptable->tupdesc, u + 1, &null);
      double v = missing_number();
      if (!null) {
        switch (p->type) {
          case DATEOID: {
            const DateADT date = DatumGetDateADT(d);
            if (!DATE_NOT_FINITE(date)) v = ivl_pg_date_number(date);
            break;
          }
          case TIMESTAMPOID: {
            const Timestamp t = DatumGetTimestamp(d);
            if (!ivl_pg_timestamp_number(t, &v, NULL)) v = missing_number();
            break;
          }
          case TIMEOID: v = ivl_pg_time_number(DatumGetTimeADT(d), NULL); break;
          default: v = DatumGetFloat8(d); break;
        }
      }
      values[r] = v;
    }
    table->values[u] = values;
  }
  SPI_freetuptable(SPI_tuptable);
  pfree(sql.data);
  pfree(order.data);
}

int ivl_pg_read_calendars(const char* schema, ivl_pg_calendar** tables) {
  MemoryContext into = CurrentMemoryContext;
  if (SPI_connect() != SPI_OK_CONNECT)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("ivl: cannot connect to SPI")));
  Oid types[1] = {TEXTOID};
  Datum values[1] = {CStringGetTextDatum(schema)};
  if (SPI_execute_with_args(CATALOG_QUERY, 1, types, values, NULL, true, 0) != SPI_OK_SELECT)
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                    errmsg("ivl: cannot list the tables of schema %s", schema)));
  SPITupleTable* listing = SPI_tuptable;
  const uint64 found = SPI_processed;

  /* At most one calendar per relation listed. */
  ivl_pg_calendar* out =
      MemoryContextAllocZero(into, sizeof(ivl_pg_calendar) * (found > 0 ? found : 1));
  int count = 0;
  uint64 i = 0;
  while (i < found) {
    const char* relation = SPI_getvalue(listing->vals[i], listing->tupdesc, 1);
    column_plan plan[3];
    memset(plan, 0, sizeof plan);
    bool usable = plain_name(relation);
    for (; i < found; ++i) {
      const char* rel = SPI_getvalue(listing->vals[i], listing->tupdesc, 1);
      if (strcmp(rel, relation) != 0) break;
      const char* upper = SPI_getvalue(listing->vals[i], listing->tupdesc, 2);
      bool null = false;
      const Oid type =
          DatumGetObjectId(SPI_getbinval(listing->vals[i], listing->tupdesc, 4, &null));
      const int slot = column_slot(upper);
      if (plan[slot].attname != NULL) usable = false; /* "begin" and "BEGIN" both */
      plan[slot].name = upper;
      plan[slot].attname = SPI_getvalue(listing->vals[i], listing->tupdesc, 3);
      plan[slot].type = type;
      plan[slot].format = type_format(type, &plan[slot].number);
      if (plan[slot].format == NULL) usable = false;
    }
    if (plan[0].attname == NULL) usable = false; /* no BEGIN */
    if (usable) read_table(into, schema, relation, plan, &out[count++]);
  }
  SPI_finish();
  *tables = out;
  return count;
}

static bool same_values(const double* a, const double* b, int64 rows) {
  /* Bit for bit: the missing values are NaNs told apart by their bits. */
  return rows == 0 || memcmp(a, b, sizeof(double) * (size_t)rows) == 0;
}

bool ivl_pg_same_calendars(const ivl_pg_calendar* a, int na, const ivl_pg_calendar* b, int nb) {
  if (na != nb) return false;
  for (int t = 0; t < na; ++t) {
    if (strcmp(a[t].member, b[t].member) != 0 || a[t].columns != b[t].columns ||
        a[t].rows != b[t].rows)
      return false;
    for (int c = 0; c < a[t].columns; ++c)
      if (strcmp(a[t].names[c], b[t].names[c]) != 0 ||
          strcmp(a[t].formats[c], b[t].formats[c]) != 0 ||
          !same_values(a[t].values[c], b[t].values[c], a[t].rows))
        return false;
  }
  return true;
}

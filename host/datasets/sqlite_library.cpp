// Data set libraries in SQLite databases: see sqlite_library.h.
#include "host/datasets/sqlite_library.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "host/datasets/csv_values.h"
#include "host/values/text_compare.h"

namespace refhost {

namespace {

// The routines of the SQLite library this host is linked with, for the
// database files it opens itself.
const ivl_sqlite_routines LINKED_ROUTINES = {
    &sqlite3_prepare_v2,   &sqlite3_bind_text,     &sqlite3_step,         &sqlite3_finalize,
    &sqlite3_column_count, &sqlite3_column_type,   &sqlite3_column_int64, &sqlite3_column_double,
    &sqlite3_column_text,  &sqlite3_column_bytes,  &sqlite3_column_name,  &sqlite3_column_decltype,
    &sqlite3_errmsg,       &sqlite3_total_changes, &sqlite3_file_control,
};

// How long a read waits for another connection's write to finish.
constexpr int BUSY_TIMEOUT_MS = 2000;

// An identifier quoted for SQL: "x", with every " doubled.
std::string quoted_identifier(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    r.push_back(c);
    if (c == '"') r.push_back('"');
  }
  r.push_back('"');
  return r;
}

// A file name as the path of a "file:" URI: every byte outside the
// unreserved characters and '/' percent-encoded, so no character of the
// path can start a query parameter.
std::string uri_path(std::string_view path) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      r.push_back(static_cast<char>(c));
    } else {
      r.push_back('%');
      r.push_back(HEX[c >> 4]);
      r.push_back(HEX[c & 15]);
    }
  }
  return r;
}

// What a database file leaves to be done before its file alone is the
// committed data: a hot journal (a rollback journal whose header is not
// zeroed: a writer stopped before its commit, and only a connection that
// may write the folder can roll it back) or a write-ahead log with frames
// (commits not yet copied into the file, which cannot be read without the
// shared-memory index). Empty when there is neither.
std::string pending_changes(const std::string& path) {
  struct stat st;
  const std::string journal = path + "-journal";
  if (::stat(journal.c_str(), &st) == 0 && st.st_size > 0) {
    char first = 1;
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      if (::read(fd, &first, 1) != 1) first = 1;
      ::close(fd);
    }
    if (first != 0)
      return "the rollback journal " + journal +
             " holds the changes of a writer that stopped before its commit; it must be rolled "
             "back by a connection that may write the folder (open the database once with "
             "write access) before the database can be read";
  }
  const std::string wal = path + "-wal";
  if (::stat(wal.c_str(), &st) == 0 && st.st_size > 0) {
    const std::string shm = path + "-shm";
    if (::access(shm.c_str(), F_OK) != 0)
      return "the write-ahead log " + wal + " holds commits, and its index " + shm +
             " is missing and cannot be made in a folder this user may not write; open the "
             "database once with write access (or checkpoint it) so that the commits are read";
    return "the write-ahead log " + wal + " holds commits, and its index " + shm +
           " cannot be used from here; open the database once with write access (or "
           "checkpoint it) so that the commits are read";
  }
  return {};
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A prepared statement that is finalized when it goes out of scope, so no
// statement outlives the read that made it (a connection with a statement
// left open could not be closed by its owner).
class Statement {
 public:
  Statement(const ivl_sqlite_routines& api, sqlite3* db) : api_(api), db_(db) {}
  ~Statement() {
    if (stmt_ != nullptr) api_.finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepare(const std::string& sql) {
    if (stmt_ != nullptr) api_.finalize(stmt_);
    stmt_ = nullptr;
    return api_.prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) ==
               SQLITE_OK &&
           stmt_ != nullptr;
  }
  bool bind(int index, std::string_view text) {
    return api_.bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) == SQLITE_OK;
  }
  int step() { return api_.step(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  std::string error() const { return api_.errmsg(db_); }

 private:
  const ivl_sqlite_routines& api_;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The format a declared column type gives, or none.
bool format_of_declared_type(const char* declared, DataSetVariable* v) {
  if (declared == nullptr) return false;
  std::string_view type(declared);
  const size_t end = type.find_first_of(" (");
  const std::string word = ascii_upper_text(type.substr(0, end));
  if (word == "DATE") {
    v->format = "DATE";
    v->width = 9;
  } else if (word == "DATETIME" || word == "TIMESTAMP") {
    v->format = "DATETIME";
    v->width = 19;
  } else if (word == "TIME") {
    v->format = "TIME";
    v->width = 8;
  } else {
    return false;
  }
  return true;
}

constexpr uint8_t kind_bit(CellKind k) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(k));
}

// One cell -> its value; kind bad for a BLOB or a text that is not a value.
CellValue cell_of(const ivl_sqlite_routines& api, sqlite3_stmt* stmt, int column) {
  switch (api.column_type(stmt, column)) {
    case SQLITE_NULL: return {CellKind::missing, missing_of('.')};
    case SQLITE_INTEGER: {
      // A whole number the nearest double would change (beyond 2^53) is no
      // value here, as in a CSV file.
      const int64_t i = api.column_int64(stmt, column);
      const double d = static_cast<double>(i);
      if (!(d < 9223372036854775808.0) || static_cast<int64_t>(d) != i) return {CellKind::bad, 0};
      return {CellKind::number, d};
    }
    case SQLITE_FLOAT: return {CellKind::number, api.column_double(stmt, column)};
    case SQLITE_TEXT: {
      const unsigned char* text = api.column_text(stmt, column);
      const int bytes = api.column_bytes(stmt, column);
      if (text == nullptr) return {CellKind::bad, 0};
      return parse_cell(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)));
    }
    default: return {CellKind::bad, 0};
  }
}

}  // namespace

bool DatabaseLibrary::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char x = ascii_upper(a[i]), y = ascii_upper(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

std::unique_ptr<DatabaseLibrary> DatabaseLibrary::open_file(const std::string& path,
                                                            std::string* message) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *message = "database " + path + ": no such file";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *message = "database " + path + ": not a regular file";
    return nullptr;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    *message = "database " + path + ": permission denied (the file cannot be read)";
    return nullptr;
  }
  // A read-only file, or one in a read-only folder, cannot get the shared
  // memory file a database in WAL mode needs: such a database is read as
  // immutable (nobody with these rights can change it while it is read).
  const bool read_only_place =
      ::access(path.c_str(), W_OK) != 0 || ::access(folder_of(path).c_str(), W_OK) != 0;

  std::unique_ptr<DatabaseLibrary> lib(new (std::nothrow) DatabaseLibrary());
  if (!lib) {
    *message = "no memory";
    return nullptr;
  }
  std::string after_journal;  // why the immutable reading is refused, when it is
  lib->owned_ = true;
  lib->api_ = LINKED_ROUTINES;
  lib->schema_ = quoted_identifier("main");
  lib->where_ = path;

  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool immutable = attempt == 1;
    if (immutable && !read_only_place) break;
    if (immutable) {
      // Read as immutable, SQLite neither rolls back a hot journal nor
      // applies a write-ahead log: the file alone would be read, with the
      // uncommitted pages of a writer that stopped before its commit, or
      // without the commits still in the log. Only a database with neither
      // is read so.
      after_journal = pending_changes(path);
      if (!after_journal.empty()) {
        *message = "database " + path + ": " + after_journal;
        break;
      }
    }
    const std::string uri =
        "file:" + uri_path(path) + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
      sqlite3_extended_result_codes(db, 1);
      // Reading the schema reads the header: a file that is not a database
      // or cannot be read fails here rather than at the first member.
      sqlite3_stmt* stmt = nullptr;
      rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &stmt, nullptr);
      if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
      }
      sqlite3_finalize(stmt);
    }
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &lib->version_stmt_, nullptr);
    if (rc == SQLITE_OK) {
      lib->db_ = db;
      return lib;
    }
    const int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB) {
      *message = "database " + path + ": not an SQLite database";
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      *message = "database " + path + ": locked by another connection (waited " +
                 std::to_string(BUSY_TIMEOUT_MS / 1000) + " s)";
    } else if (const std::string pending = pending_changes(path); !pending.empty()) {
      // SQLite's own words ("attempt to write a readonly database") do not
      // say what stands in the way.
      *message = "database " + path + ": " + pending;
    } else {
      *message = "database " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    sqlite3_close_v2(db);
    db = nullptr;
    if (primary == SQLITE_NOTADB || primary == SQLITE_BUSY || primary == SQLITE_LOCKED) break;
  }
  return nullptr;
}

std::unique_ptr<DatabaseLibrary> DatabaseLibrary::on_connection(sqlite3* db,
                                                                std::string_view schema,
                                                                const ivl_sqlite_routines& routines,
                                                                std::string* message) {
  std::unique_ptr<DatabaseLibrary> lib(new (std::nothrow) DatabaseLibrary());
  if (!lib) {
    *message = "no memory";
    return nullptr;
  }
  lib->db_ = db;
  lib->api_ = routines;
  lib->schema_ = quoted_identifier(schema);
  lib->schema_name_ = std::string(schema);
  lib->where_ = "database " + std::string(schema) + " of the connection";
  lib->refresh_sql_ = "PRAGMA " + lib->schema_ + ".schema_version";
  // The schema must be one of the connection's databases.
  Statement list(lib->api_, db);
  bool found = false;
  if (!list.prepare("SELECT name FROM pragma_database_list WHERE name = ?1 COLLATE NOCASE") ||
      !list.bind(1, schema)) {
    *message = list.error();
    return nullptr;
  }
  int rc;
  while ((rc = list.step()) == SQLITE_ROW) found = true;
  if (rc != SQLITE_DONE) {
    *message = list.error();
    return nullptr;
  }
  if (!found) {
    *message = std::string("'").append(schema) +
               "' is not a database of this connection (main, temp or an attached name)";
    return nullptr;
  }
  return lib;
}

DatabaseLibrary::~DatabaseLibrary() {
  if (!owned_) return;
  sqlite3_finalize(version_stmt_);
  sqlite3_close_v2(db_);
}

// The database's version now; it changes whenever the database changes.
// A database file opened here is only read: its data_version changes with
// every commit of another connection. A caller's connection may also write:
// the pager's data version covers its own commits too (it is current while
// a statement runs, which is when a caller's connection is read), and the
// connection's change count its uncommitted writes. valid is false when it
// cannot be had (then nothing is taken from the cache).
DatabaseLibrary::Version DatabaseLibrary::version() {
  Version v;
  if (owned_) {
    if (version_stmt_ == nullptr || sqlite3_step(version_stmt_) != SQLITE_ROW) {
      sqlite3_reset(version_stmt_);
      return v;
    }
    v.data = sqlite3_column_int64(version_stmt_, 0);
    sqlite3_reset(version_stmt_);
    v.valid = true;
    return v;
  }
  // The pager's data version is brought up to date only when a read of the
  // schema begins: read its header first (a schema the running statement
  // does not read would otherwise keep the version of its last read). Within
  // a statement the read then lasts as long as the statement, so the whole
  // statement sees one version.
  {
    Statement refresh(api_, db_);
    if (!refresh.prepare(refresh_sql_)) return v;
    const int rc = refresh.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return v;
  }
  unsigned int data = 0;
  if (api_.file_control(db_, schema_name_.c_str(), SQLITE_FCNTL_DATA_VERSION, &data) != SQLITE_OK)
    return v;
  v.data = data;
  v.changes = api_.total_changes(db_);
  v.valid = true;
  return v;
}

FileProblem DatabaseLibrary::load(std::string_view member, std::shared_ptr<const DataSetFile>* out,
                                  std::string* message) {
  out->reset();
  if (!is_name(member)) {
    *message = "member name '" + std::string(member) +
               "' is not a plain name (letters, digits and underscores, not starting with a digit)";
    return FileProblem::not_found;
  }
  try {
    if (request_ == 0 || checked_request_ != request_) {
      ++version_checks_;
      checked_ = version();
      checked_request_ = request_;
    }
    const Version now = checked_;
    auto found = cache_.find(member);
    if (found != cache_.end() && now.valid && found->second.version == now) {
      *out = found->second.file;
      return FileProblem::none;
    }
    auto file = std::make_shared<DataSetFile>();
    ++reads_;
    const FileProblem problem = read_member(member, file.get(), message);
    if (problem != FileProblem::none) return problem;
    file->version = next_data_set_version();
    file->fingerprint = data_set_fingerprint(*file);
    cache_.insert_or_assign(std::string(member), Cached{now, file});
    *out = std::move(file);
    return FileProblem::none;
  } catch (const std::bad_alloc&) {
    return FileProblem::no_memory;
  }
}

FileProblem DatabaseLibrary::read_member(std::string_view member, DataSetFile* out,
                                         std::string* message) {
  // The table's real name and kind, looked up by a bound parameter.
  Statement find(api_, db_);
  if (!find.prepare(
          "SELECT name, type FROM " + schema_ +
          ".sqlite_schema WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE") ||
      !find.bind(1, member)) {
    *message = where_ + ": " + find.error();
    return FileProblem::io_error;
  }
  std::string name;
  bool view = false;
  int rc = find.step();
  if (rc == SQLITE_ROW) {
    name = reinterpret_cast<const char*>(api_.column_text(find.get(), 0));
    view =
        std::string_view(reinterpret_cast<const char*>(api_.column_text(find.get(), 1))) == "view";
  } else if (rc == SQLITE_DONE) {
    *message = where_ + ": no table or view named " + std::string(member);
    return FileProblem::not_found;
  } else {
    *message = where_ + ": " + find.error();
    return FileProblem::io_error;
  }

  Statement rows(api_, db_);
  const std::string select = "SELECT * FROM " + schema_ + "." + quoted_identifier(name);
  // A table without rowid has none to order by: its primary key order.
  if (!(!view && rows.prepare(select + " ORDER BY rowid")) && !rows.prepare(select)) {
    *message = where_ + ": " + rows.error();
    return FileProblem::io_error;
  }

  // The data set's variables: BEGIN, END and SEASON, in that order.
  static const char* const WANTED[] = {"BEGIN", "END", "SEASON"};
  std::vector<int> columns;
  const int count = api_.column_count(rows.get());
  for (const char* wanted : WANTED)
    for (int c = 0; c < count; ++c) {
      const char* column = api_.column_name(rows.get(), c);
      if (column != nullptr && ascii_upper_text(column) == wanted) {
        DataSetVariable v;
        v.name = wanted;
        format_of_declared_type(api_.column_decltype(rows.get(), c), &v);
        out->variables.push_back(std::move(v));
        columns.push_back(c);
        break;
      }
    }

  const size_t width = columns.size();
  std::vector<uint8_t> kinds(width, 0);
  std::vector<CellValue> cells(width);
  while ((rc = rows.step()) == SQLITE_ROW) {
    DataSetFile::Row row{out->values.size(), RowProblem::none};
    for (size_t i = 0; i < width && row.problem == RowProblem::none; ++i) {
      cells[i] = cell_of(api_, rows.get(), columns[i]);
      if (cells[i].kind == CellKind::bad) row.problem = RowProblem::bad_cell;
    }
    if (row.problem == RowProblem::none)
      for (size_t i = 0; i < width; ++i) {
        out->values.push_back(cells[i].value);
        if (cells[i].kind != CellKind::missing) kinds[i] |= kind_bit(cells[i].kind);
      }
    out->rows.push_back(row);
  }
  if (rc != SQLITE_DONE) {
    *message = where_ + ": " + rows.error();
    return FileProblem::io_error;
  }

  // Columns without a declared date type: a format from their values, as a
  // CSV column without one gets.
  take_formats_from_values(out->variables, kinds);
  return FileProblem::none;
}

}  // namespace refhost

// Data set libraries kept in SQLite databases.
//
// A library may be a database instead of a folder of CSV files: a path whose
// name ends in ".db", ".sqlite" or ".sqlite3" (any case) is a database file,
// or, for a front end that holds a connection of its own (the SQLite
// extension), a schema of that connection ("main", "temp" or an attached
// name).
//
// A member is a table or a view of the database. Its columns BEGIN, END and
// SEASON (names compared without regard to case) are the data set's
// variables, in that order, as far as the table has them; other columns are
// not read. Rows come in rowid order for a table (primary key order for a
// table without rowid, the view's own order for a view), so a table holds
// the same data set as the CSV file with the same rows. Cells are read like
// CSV cells (host/datasets/csv_values.h): NULL is the ordinary missing value, INTEGER
// and REAL are host numbers, TEXT is read as a CSV cell is (ISO dates,
// datetimes and times, numbers, missing tokens); a BLOB or a text that is
// not a value is a bad cell and its row fails to read.
//
// Formats: a column declared DATE has the format DATE (width 9), one
// declared DATETIME or TIMESTAMP has DATETIME (width 19), one declared TIME
// has TIME (width 8); any other declared type (or none, as for a view's
// computed column) takes a format from its values exactly as a CSV column
// without a format does.
//
// Safety: a database file is opened read-only (never created, never
// written, its journal never rolled back); a file that cannot be opened for
// reading in the ordinary way because it or its folder is read-only is read
// as immutable, but only when nothing waits to be applied to it: a hot
// rollback journal (a writer stopped before its commit) or a write-ahead log
// with commits in it is refused with a message that names the journal or the
// log and its missing index, since the file alone is not the committed data.
// Member names must be plain names (letters, digits,
// underscore, not starting with a digit); table and schema names reach SQL
// only bound as parameters or quoted as identifiers.
//
// Each database keeps the members it has read, and reads one again when the
// database has changed since (another connection committed, this connection
// wrote, or the schema changed).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/datasets/data_set_file.h"
#include "host/ivl_host.h"

namespace refhost {

class DatabaseLibrary {
 public:
  // Opens the database file read-only and checks that it is one. Null with
  // a message naming the path when it does not exist, is not a database,
  // stays locked by another connection or cannot be read.
  static std::unique_ptr<DatabaseLibrary> open_file(const std::string& path, std::string* message);

  // A schema of a connection the caller owns, read through its routines.
  // The connection must stay open while the library lives. Null with a
  // message when the schema is not one of the connection's databases.
  static std::unique_ptr<DatabaseLibrary> on_connection(sqlite3* db, std::string_view schema,
                                                        const ivl_sqlite_routines& routines,
                                                        std::string* message);

  ~DatabaseLibrary();
  DatabaseLibrary(const DatabaseLibrary&) = delete;
  DatabaseLibrary& operator=(const DatabaseLibrary&) = delete;

  // member -> its data set. not_found when there is no such table or view
  // or the name is not a plain name (message says which), io_error when the
  // database cannot be read (message has the database's own words),
  // no_memory. A table without a BEGIN column loads (the data set then has
  // no BEGIN variable and opening it for a custom interval fails).
  FileProblem load(std::string_view member, std::shared_ptr<const DataSetFile>* out,
                   std::string* message);

  // The request loads belong to (0: none). Within a request the database's
  // version is asked once, so every member of a request comes from one
  // version of the database; outside a request every load asks.
  void set_request(uint64_t request) { request_ = request; }

  // Members read from the database so far (cache misses), for tests.
  uint64_t reads() const { return reads_; }
  // Times the database's version was asked, for tests.
  uint64_t version_checks() const { return version_checks_; }

  // Where the library reads from, for messages.
  const std::string& where() const { return where_; }

 private:
  DatabaseLibrary() = default;
  struct Version {
    bool valid = false;
    int64_t data = 0, changes = 0;
    bool operator==(const Version&) const = default;
  };
  Version version();
  FileProblem read_member(std::string_view member, DataSetFile* out, std::string* message);

  sqlite3* db_ = nullptr;
  bool owned_ = false;                    // opened here: closed with the library
  sqlite3_stmt* version_stmt_ = nullptr;  // kept prepared on an owned connection only
  std::string refresh_sql_;               // reads the schema's header (a caller's connection)
  std::string schema_;                    // quoted for SQL: "main"
  std::string schema_name_;               // as the caller named it
  std::string where_;                     // the path, or "schema main of the connection"
  ivl_sqlite_routines api_{};

  struct Cached {
    Version version;
    std::shared_ptr<const DataSetFile> file;
  };
  // member -> its data set; looked up without building a string, so a
  // member read before is answered again without allocating.
  struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::map<std::string, Cached, NoCaseLess> cache_;
  uint64_t reads_ = 0;
  uint64_t version_checks_ = 0;
  uint64_t request_ = 0;
  uint64_t checked_request_ = 0;  // the request the version below was asked in
  Version checked_;
};

}  // namespace refhost

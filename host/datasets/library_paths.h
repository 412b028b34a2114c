// Giving a library name a path: a folder of CSV files, or a database file.
//
// A path whose name ends in ".db", ".sqlite" or ".sqlite3" (any case) is an
// SQLite database (host/datasets/sqlite_library.h); any other path is a folder. A
// build without SQLite (i386) refuses database paths with a message that
// says so.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace refhost {

class DataSetStore;
class DatabaseLibrary;
class LibrarySource;

#if defined(IVL_HAVE_SQLITE)
// A database library as a source of the store; it describes itself as label
// followed by the database's place.
std::unique_ptr<LibrarySource> database_source(std::unique_ptr<DatabaseLibrary> db,
                                               std::string label);
#endif

// Assigns name to the library at path in store. False with a message in
// *error for a name that is not a library name, a database that cannot be
// opened (no such file, not a database, locked), or a database path in a
// build without SQLite.
bool assign_library_path(DataSetStore& store, const std::string& name, const std::string& path,
                         std::string* error);

// Whether a library path names a database file: it ends in ".db", ".sqlite"
// or ".sqlite3" (any case) after at least one other character.
bool is_database_path(std::string_view path);

// Whether this build reads database libraries.
bool database_libraries_supported();

}  // namespace refhost

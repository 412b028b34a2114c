// The embedding interface's library on a caller's SQLite connection
// (ivl_add_sqlite_library in host/ivl_host.h).
#include <memory>
#include <string>

#include "host/datasets/data_set_services.h"
#include "host/embed/embed_session.h"
#include "host/ivl_host.h"
#include "host/datasets/library_paths.h"
#if defined(IVL_HAVE_SQLITE)
#include "host/datasets/sqlite_library.h"
#endif

// Adds a library whose members are read over a SQLite connection the caller passes in. The
// arguments are checked first, then the library is built on the connection, and only then is the
// session held and the library handed to its data sets. Without IVL_HAVE_SQLITE the same checks
// run and the answer is an error.
int ivl_add_sqlite_library(ivl_session* session, const char* name, sqlite3* db, const char* schema,
                           const ivl_sqlite_routines* routines, char* error, size_t error_size) {
  using refhost::set_error;
  if (session == nullptr) return set_error(error, error_size, "no session: the session is null");
  if (name == nullptr || db == nullptr || schema == nullptr || routines == nullptr)
    return set_error(error, error_size, "ivl_add_sqlite_library: a null argument");
#if defined(IVL_HAVE_SQLITE)
  try {
    std::string message;
    std::unique_ptr<refhost::DatabaseLibrary> lib =
        refhost::DatabaseLibrary::on_connection(db, schema, *routines, &message);
    if (!lib)
      return set_error(error, error_size, std::string("library '") + name + "': " + message);
    refhost::SessionCall hold(*session);
    if (hold.refused()) return set_error(error, error_size, hold.problem());
    session->base_memo.valid = false;  // a custom interval may change
    // The unique_ptr is moved into the source, so lib is empty from here on, whether or not the
    // name is accepted.
    if (!session->host->data_sets().add_library(name, refhost::database_source(std::move(lib), ""),
                                                &message))
      return set_error(error, error_size, message);
    return 0;
  } catch (...) {
    // Every exception ends here as an error text, so none leaves through the embedding interface.
    return set_error(error, error_size, "out of memory while adding a library");
  }
#else
  return set_error(error, error_size,
                   std::string("library '") + name + "': this build reads no SQLite databases");
#endif
}

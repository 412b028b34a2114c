// Library paths: folders and database files (library_paths.h).
#include "host/datasets/library_paths.h"

#include <memory>
#include <string_view>

#include "host/datasets/data_set_services.h"
#if defined(IVL_HAVE_SQLITE)
#include "host/datasets/sqlite_library.h"
#endif

namespace refhost {

namespace {

#if defined(IVL_HAVE_SQLITE)
// A database library as a source of the store.
class DatabaseSource final : public LibrarySource {
 public:
  // Takes sole ownership of db, which must not be null: the other methods use it unchecked.
  DatabaseSource(std::unique_ptr<DatabaseLibrary> db, std::string label)
      : db_(std::move(db)), label_(std::move(label)) {}
  FileProblem open_member(std::string_view member, std::shared_ptr<const DataSetFile>* out,
                          std::string* tried) override {
    std::string message;
    const FileProblem problem = db_->load(member, out, &message);
    // The reason is passed on only for a failure, so *tried keeps its old text on success, and a
    // caller that wants no reason may pass null.
    if (problem != FileProblem::none && tried != nullptr) *tried = message;
    return problem;
  }
  // Nothing is put between the two parts, so a label has to bring its own trailing space.
  std::string describe() const override { return label_ + db_->where(); }
  void set_request(uint64_t request) override { db_->set_request(request); }

 private:
  std::unique_ptr<DatabaseLibrary> db_;
  std::string label_;
};
#endif

}  // namespace

#if defined(IVL_HAVE_SQLITE)
std::unique_ptr<LibrarySource> database_source(std::unique_ptr<DatabaseLibrary> db,
                                               std::string label) {
  return std::make_unique<DatabaseSource>(std::move(db), std::move(label));
}
#endif

bool is_database_path(std::string_view path) {
  for (std::string_view suffix : {".db", ".sqlite", ".sqlite3"}) {
    // A bare ".db" names a folder; skipping short paths also keeps the index below from wrapping
    // under zero.
    if (path.size() <= suffix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < suffix.size(); ++i) {
      // Lines the suffix up with the end of the path: for "CAL.DB" and ".db", i = 1 reads path[6 -
      // 3 + 1], 'D', which is lowered to 'd' and matches.
      char c = path[path.size() - suffix.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = same && c == suffix[i];
    }
    if (same) return true;
  }
  return false;
}

bool database_libraries_supported() {
#if defined(IVL_HAVE_SQLITE)
  return true;
#else
  return false;
#endif
}

// error must not be null, since the failure branches here write to it unchecked.
bool assign_library_path(DataSetStore& store, const std::string& name, const std::string& path,
                         std::string* error) {
  if (!is_database_path(path)) {
    // Tested before the store is asked, because assign_library also refuses an empty folder and
    // its plain false would not tell that from a bad name.
    if (path.empty()) {
      *error = "the path of library '" + name + "' is empty: give a folder or a database file";
      return false;
    }
    if (store.assign_library(name, path)) return true;
    // The null source makes this call fail even if the name were accepted, so it can only supply
    // the message and never replaces a source.
    return store.add_library(name, nullptr, error);  // says why the name is refused
  }
#if defined(IVL_HAVE_SQLITE)
  std::string message;
  std::unique_ptr<DatabaseLibrary> db = DatabaseLibrary::open_file(path, &message);
  // Returning here leaves the source the name already had in place.
  if (!db) {
    *error = "library '" + name + "': " + message;
    return false;
  }
  return store.add_library(name, database_source(std::move(db), "database "), error);
#else
  *error = "library '" + name + "': " + path +
           " is a database file, and this build reads no databases (x86-64 builds with SQLite do); "
           "give a folder of CSV files";
  return false;
#endif
}

}  // namespace refhost

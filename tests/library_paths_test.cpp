// Library paths: a folder, or a database file where the build reads them;
// every refusal says why.
#include <string>

#include <gtest/gtest.h>

#include "host/datasets/data_set_services.h"
#include "host/datasets/library_paths.h"

namespace {

// Endings are matched whole and without regard to case: Cal.DB counts, cal.dbx and x.sqlite4 do
// not. A bare .db has no name before its dot and is no database path.
TEST(LibraryPaths, DatabaseEndings) {
  struct Case {
    const char* path;
    bool database;
  } cases[] = {{"cal.db", true}, {"dir/Cal.DB", true}, {"x.sqlite", true},  {"x.sqlite3", true},
               {".db", false},   {"cal", false},       {"cal.dbx", false},  {"examples", false},
               {"db", false},    {"cal.csv", false},   {"x.sqlite4", false}};
  for (const Case& c : cases) EXPECT_EQ(refhost::is_database_path(c.path), c.database) << c.path;
}

TEST(LibraryPaths, AssignmentsAndTheirRefusals) {
  refhost::DataSetStore store;
  std::string error;
  EXPECT_TRUE(refhost::assign_library_path(store, "EX", IVL_SOURCE_DIR "/examples", &error))
      << error;
  EXPECT_NE(store.library("EX"), nullptr);

  // The CAL row expects a different message in a build without database support, where the same
  // path is refused for another reason.
  struct Case {
    const char* name;
    const char* path;
    const char* says;
  } cases[] = {
      {"bad name", "/tmp", "not a library name"},
      {"TOOLONGNAME", "/tmp", "longer than 8"},
      {"EX", "", "empty"},
      {"CAL", "/nonexistent/folder/cal.db",
       refhost::database_libraries_supported() ? "no such file" : "reads no databases"},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so text left by the previous refusal cannot satisfy the search below.
    error.clear();
    EXPECT_FALSE(refhost::assign_library_path(store, c.name, c.path, &error))
        << c.name << " " << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // A refused assignment must leave no library behind under its name.
  EXPECT_EQ(store.library("CAL"), nullptr);
}

}  // namespace

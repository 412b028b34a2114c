// Data set libraries in SQLite databases: a table reads as the same data set
// as the CSV file with the same rows, rows come in rowid order, bad names and
// bad files get a message, and the database is never changed.
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/datasets/data_set_file.h"
#include "host/datasets/sqlite_library.h"

namespace {

namespace fs = std::filesystem;
using refhost::DatabaseLibrary;
using refhost::DataSetFile;
using refhost::FileProblem;
using refhost::RowProblem;

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder per test, removed afterwards (read-only bits put back first).
class DatabaseLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ivl_dblib_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    for (auto& e : fs::directory_iterator(dir_))
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add);
    fs::remove_all(dir_);
  }

  // Runs SQL on a read-write connection to the database.
  void run(const std::string& db, const std::string& sql) {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / db).c_str(), &c), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &err);
    const std::string why = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(c);
    ASSERT_EQ(rc, SQLITE_OK) << why;
  }

  std::unique_ptr<DatabaseLibrary> open(const std::string& db, std::string* message) {
    return DatabaseLibrary::open_file((dir_ / db).string(), message);
  }

  fs::path dir_;
};

void expect_same_data_set(const DataSetFile& a, const DataSetFile& b) {
  ASSERT_EQ(a.variables.size(), b.variables.size());
  for (size_t i = 0; i < a.variables.size(); ++i) {
    EXPECT_EQ(a.variables[i].name, b.variables[i].name);
    EXPECT_EQ(a.variables[i].format, b.variables[i].format) << a.variables[i].name;
    EXPECT_EQ(a.variables[i].width, b.variables[i].width) << a.variables[i].name;
  }
  ASSERT_EQ(a.row_count(), b.row_count());
  for (int64_t r = 1; r <= a.row_count(); ++r) {
    const double* va = nullptr;
    const double* vb = nullptr;
    ASSERT_EQ(a.row(r, &va), b.row(r, &vb)) << "row " << r;
    if (a.row(r, &va) != RowProblem::none) continue;
    for (size_t i = 0; i < a.variables.size(); ++i)
      EXPECT_EQ(bits(va[i]), bits(vb[i])) << "row " << r << " variable " << i;
  }
}

// The same calendar as CSV and as tables stored three ways: ISO text, host
// numbers in columns declared DATE, and a view over the text table.
TEST_F(DatabaseLibraryTest, TableReadsAsTheSameDataSetAsCsv) {
  const std::string csv =
      "BEGIN,END,SEASON\n"
      "2014-12-28,2015-01-24,1\n"
      "2015-01-25,2015-02-21,2\n"
      "2015-02-22,,3\n"
      ".,2015-04-25,.A\n";
  DataSetFile from_csv;
  ASSERT_EQ(refhost::parse_data_set(csv, &from_csv), FileProblem::none);

  run("cal.db",
      "CREATE TABLE text_cal(label TEXT, season INTEGER, \"End\" TEXT, begin TEXT);"
      "INSERT INTO text_cal VALUES ('a', 1, '2015-01-24', '2014-12-28'), ('b', 2, '2015-02-21', "
      "'2015-01-25'),"
      " ('c', 3, NULL, '2015-02-22'), ('d', '.A', '2015-04-25', '.');"
      "CREATE TABLE number_cal(BEGIN DATE, END DATE, SEASON INTEGER);"
      "INSERT INTO number_cal VALUES (20085, 20112, 1), (20113, 20140, 2), (20141, NULL, 3),"
      " (NULL, 20203, '.A');"
      "CREATE VIEW view_cal AS SELECT begin, \"End\", season FROM text_cal;");
  std::string message;
  auto lib = open("cal.db", &message);
  ASSERT_TRUE(lib) << message;
  for (const char* member : {"TEXT_CAL", "number_cal", "View_Cal"}) {
    SCOPED_TRACE(member);
    std::shared_ptr<const DataSetFile> table;
    ASSERT_EQ(lib->load(member, &table, &message), FileProblem::none) << message;
    expect_same_data_set(from_csv, *table);
  }
}

TEST_F(DatabaseLibraryTest, RowsComeInRowidOrderWhateverTheIndexes) {
  run("order.db",
      "CREATE TABLE cal(BEGIN TEXT, END TEXT);"
      "CREATE INDEX cal_begin ON cal(BEGIN DESC);"
      "INSERT INTO cal(rowid, BEGIN, END) VALUES (3, '2015-03-01', NULL), (1, '2015-01-01', NULL),"
      " (2, '2015-02-01', NULL);");
  std::string message;
  auto lib = open("order.db", &message);
  ASSERT_TRUE(lib) << message;
  std::shared_ptr<const DataSetFile> table;
  ASSERT_EQ(lib->load("CAL", &table, &message), FileProblem::none) << message;
  ASSERT_EQ(table->row_count(), 3);
  const double first_of[] = {20089, 20120, 20148};  // 2015-01-01, 02-01, 03-01
  for (int64_t r = 1; r <= 3; ++r) {
    const double* v = nullptr;
    ASSERT_EQ(table->row(r, &v), RowProblem::none);
    EXPECT_EQ(v[0], first_of[r - 1]) << "row " << r;
  }
}

TEST_F(DatabaseLibraryTest, DeclaredTypesGiveFormatsAndValuesTheRest) {
  run("types.db",
      "CREATE TABLE dt(BEGIN TIMESTAMP, END DATETIME);"
      "INSERT INTO dt VALUES (1735000000, 1735003600);"
      "CREATE TABLE t(BEGIN TIME, END INTEGER, SEASON);"
      "INSERT INTO t VALUES ('08:00', 36000, '2015-01-01');"
      "CREATE TABLE mixed(BEGIN, END);"
      "INSERT INTO mixed VALUES ('2015-01-01', '2015-01-01T10:00'), ('2015-02-01', 20000);");
  std::string message;
  auto lib = open("types.db", &message);
  ASSERT_TRUE(lib) << message;
  struct Case {
    const char* member;
    std::vector<std::string> formats;
  } cases[] = {
      {"dt", {"DATETIME", "DATETIME"}}, {"t", {"TIME", "", "DATE"}}, {"mixed", {"DATE", ""}}};
  for (const Case& c : cases) {
    std::shared_ptr<const DataSetFile> table;
    ASSERT_EQ(lib->load(c.member, &table, &message), FileProblem::none) << message;
    ASSERT_EQ(table->variables.size(), c.formats.size()) << c.member;
    for (size_t i = 0; i < c.formats.size(); ++i)
      EXPECT_EQ(table->variables[i].format, c.formats[i]) << c.member << " " << i;
  }
}

TEST_F(DatabaseLibraryTest, BadCellsFailTheirRowOnly) {
  run("bad.db",
      "CREATE TABLE cal(BEGIN, END);"
      "INSERT INTO cal VALUES ('2015-01-01', NULL), (x'00ff', NULL), ('2015-13-01', NULL),"
      " ('yesterday', NULL), ('2015-04-01', NULL);");
  std::string message;
  auto lib = open("bad.db", &message);
  ASSERT_TRUE(lib) << message;
  std::shared_ptr<const DataSetFile> table;
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  ASSERT_EQ(table->row_count(), 5);
  const RowProblem expected[] = {RowProblem::none, RowProblem::bad_cell, RowProblem::bad_cell,
                                 RowProblem::bad_cell, RowProblem::none};
  for (int64_t r = 1; r <= 5; ++r) {
    const double* v = nullptr;
    EXPECT_EQ(table->row(r, &v), expected[r - 1]) << "row " << r;
  }
}

TEST_F(DatabaseLibraryTest, FilesThatAreNotDatabasesAreRefusedWithTheirPath) {
  std::ofstream(dir_ / "text.db") << "BEGIN,END\n2015-01-01,2015-01-31\n";
  fs::create_directories(dir_ / "folder.db");
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {{"missing.db", "no such file"},
               {"text.db", "not an SQLite database"},
               {"folder.db", "not a regular file"}};
  for (const Case& c : cases) {
    std::string message;
    EXPECT_FALSE(open(c.name, &message)) << c.name;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing.db"));  // never created
  EXPECT_EQ(slurp(dir_ / "text.db"), "BEGIN,END\n2015-01-01,2015-01-31\n");
}

// A path is a file name, never a URI with parameters of its own: the file of
// that very name is read and no other file is made.
TEST_F(DatabaseLibraryTest, PathCharactersAreNotUriParameters) {
  const std::string odd = "cal?mode=rwc&immutable=0#x %41.db";
  run(odd, "CREATE TABLE cal(BEGIN TEXT); INSERT INTO cal VALUES ('2015-01-01');");
  std::string message;
  auto lib = open(odd, &message);
  ASSERT_TRUE(lib) << message;
  std::shared_ptr<const DataSetFile> table;
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  EXPECT_EQ(table->row_count(), 1);
  EXPECT_FALSE(open("cal?mode=rwc.db", &message));  // not created by the attempt
  EXPECT_FALSE(fs::exists(dir_ / "cal?mode=rwc.db"));
  EXPECT_FALSE(fs::exists(dir_ / "cal"));
}

TEST_F(DatabaseLibraryTest, MemberNamesAreNamesAndNeverReachSql) {
  run("cal.db",
      "CREATE TABLE cal(BEGIN TEXT); INSERT INTO cal VALUES ('2015-01-01');"
      "CREATE TABLE \"odd name\"(BEGIN TEXT);");
  const std::string before = slurp(dir_ / "cal.db");
  std::string message;
  auto lib = open("cal.db", &message);
  ASSERT_TRUE(lib) << message;
  struct Case {
    const char* member;
    const char* says;
  } cases[] = {
      {"cal; DROP TABLE cal", "not a plain name"},
      {"cal\" WHERE 0; --", "not a plain name"},
      {"odd name", "not a plain name"},
      {"main.cal", "not a plain name"},
      {"1cal", "not a plain name"},
      {"", "not a plain name"},
      {"sqlite_schema2", "no table or view named sqlite_schema2"},
      {"holidays", "no table or view named holidays"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<const DataSetFile> table;
    EXPECT_EQ(lib->load(c.member, &table, &message), FileProblem::not_found) << c.member;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.member << ": " << message;
    EXPECT_FALSE(table);
  }
  std::shared_ptr<const DataSetFile> table;
  EXPECT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  lib.reset();
  EXPECT_EQ(slurp(dir_ / "cal.db"), before);
}

TEST_F(DatabaseLibraryTest, TableWithoutBeginHasNoBeginVariable) {
  run("nobegin.db",
      "CREATE TABLE cal(START TEXT, END TEXT); INSERT INTO cal VALUES ('2015-01-01', NULL);");
  std::string message;
  auto lib = open("nobegin.db", &message);
  ASSERT_TRUE(lib) << message;
  std::shared_ptr<const DataSetFile> table;
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  ASSERT_EQ(table->variables.size(), 1u);
  EXPECT_EQ(table->variables[0].name, "END");
}

// A WAL database in a read-only folder cannot get its shared-memory file:
// it is read as immutable, and nothing is written beside it.
TEST_F(DatabaseLibraryTest, ReadOnlyDatabaseIsReadWithoutChange) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  run("ro.db",
      "PRAGMA journal_mode=WAL; CREATE TABLE cal(BEGIN TEXT); INSERT INTO cal VALUES "
      "('2015-01-01');"
      "PRAGMA wal_checkpoint(TRUNCATE);");
  fs::remove(dir_ / "ro.db-wal");
  fs::remove(dir_ / "ro.db-shm");
  const std::string before = slurp(dir_ / "ro.db");
  fs::permissions(dir_ / "ro.db", fs::perms::owner_read);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string message;
  auto lib = open("ro.db", &message);
  ASSERT_TRUE(lib) << message;
  std::shared_ptr<const DataSetFile> table;
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  EXPECT_EQ(table->row_count(), 1);
  lib.reset();
  EXPECT_EQ(slurp(dir_ / "ro.db"), before);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"ro.db"});
}

// A writer that has not committed leaves the committed rows readable; one
// that holds the database exclusively makes the open fail with a message.
TEST_F(DatabaseLibraryTest, LockedDatabase) {
  run("lock.db", "CREATE TABLE cal(BEGIN TEXT); INSERT INTO cal VALUES ('2015-01-01');");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "lock.db").c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO cal VALUES ('2016-01-01');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::string message;
  {
    auto lib = open("lock.db", &message);
    ASSERT_TRUE(lib) << message;
    std::shared_ptr<const DataSetFile> table;
    ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
    EXPECT_EQ(table->row_count(), 1);  // the committed row only
  }
  ASSERT_EQ(sqlite3_exec(writer, "ROLLBACK; PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_FALSE(open("lock.db", &message));
  EXPECT_NE(message.find("locked"), std::string::npos) << message;
  sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

// Runs fn in a child process, as the user nobody when this one is root (file
// permissions do not bind root), and answers what it returned.
std::string in_child_as_another_user(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string out = fn();
    if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

// The database read as a library: "rows N first V" or "error MESSAGE".
std::string read_library(const std::string& path) {
  std::string message;
  auto lib = DatabaseLibrary::open_file(path, &message);
  if (!lib) return "error " + message;
  std::shared_ptr<const DataSetFile> table;
  if (lib->load("cal", &table, &message) != FileProblem::none) return "error " + message;
  const double* values = nullptr;
  std::string first = "none";
  if (table->row_count() > 0 && table->row(1, &values) == RowProblem::none)
    first = std::to_string(static_cast<int64_t>(values[0]));
  return "rows " + std::to_string(table->row_count()) + " first " + first;
}

// A writer process runs sql in a transaction and is killed (SIGKILL) before
// it commits, or, with commit, after its commit and before it closes.
void kill_writer(const fs::path& db, const std::string& sql, bool commit) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* c = nullptr;
    if (sqlite3_open(db.c_str(), &c) != SQLITE_OK) ::_exit(1);
    // A small page cache: the transaction's pages go to the file before
    // the commit.
    const std::string all = "PRAGMA cache_size=2; PRAGMA wal_autocheckpoint=0; BEGIN; " + sql +
                            (commit ? "; COMMIT;" : ";");
    if (sqlite3_exec(c, all.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char x = 0;
  const bool got = ::read(ready[0], &x, 1) == 1;
  ::close(ready[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(got) << "the writer failed before it was killed";
}

// The first BEGIN of the table as the file alone gives it, read as
// immutable (what the library must not do while a journal waits).
std::string first_begin_of_file_alone(const fs::path& db) {
  sqlite3* c = nullptr;
  const std::string uri = "file:" + db.string() + "?immutable=1";
  std::string out = "none";
  if (sqlite3_open_v2(uri.c_str(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT BEGIN FROM cal ORDER BY rowid LIMIT 1", -1, &s, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(c);
  return out;
}

// A writer killed before its commit leaves a hot journal, and its pages in
// the file. In a folder the reader may not write, the journal cannot be
// rolled back: the library refuses with a message naming the journal (or
// reads the committed rows), never the uncommitted ones; the same where the
// folder may be written.
TEST_F(DatabaseLibraryTest, WriterKilledBeforeCommitIsNeverRead) {
  run("hot.db",
      "PRAGMA journal_mode=DELETE; CREATE TABLE cal(BEGIN TEXT, pad TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO cal SELECT '2014-12-07', hex(randomblob(200)) FROM n;");
  const fs::path db = dir_ / "hot.db";
  kill_writer(db, "UPDATE cal SET BEGIN = '2014-12-10'", false);
  ASSERT_TRUE(fs::exists(dir_ / "hot.db-journal"));
  ASSERT_GT(fs::file_size(dir_ / "hot.db-journal"), 0u);
  // The fault is real: the file alone holds the uncommitted rows.
  ASSERT_EQ(first_begin_of_file_alone(db), "2014-12-10");
  const std::string committed = "rows 3000 first " + std::to_string(20064);  // 2014-12-07

  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string read_only = in_child_as_another_user([&] { return read_library(db); });
  if (read_only.rfind("error ", 0) == 0) {
    EXPECT_NE(read_only.find(db.string() + "-journal"), std::string::npos) << read_only;
  } else {
    EXPECT_EQ(read_only, committed);
  }
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  const std::string writable = read_library(db.string());
  if (writable.rfind("error ", 0) == 0) {
    EXPECT_NE(writable.find(db.string() + "-journal"), std::string::npos) << writable;
  } else {
    EXPECT_EQ(writable, committed);
  }
}

// A database in WAL mode whose commits are still in the log: without the
// log's index (-shm) in a folder the reader may not write, the library
// refuses with a message naming the missing index, or reads every commit;
// never the file alone.
TEST_F(DatabaseLibraryTest, WalWithoutItsIndexIsNeverReadWithoutTheLog) {
  run("wal.db",
      "PRAGMA journal_mode=WAL; CREATE TABLE cal(BEGIN INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
      "INSERT INTO cal SELECT i FROM n; PRAGMA wal_checkpoint(TRUNCATE);");
  const fs::path db = dir_ / "wal.db";
  kill_writer(db,
              "WITH RECURSIVE n(i) AS (SELECT 61 UNION ALL SELECT i + 1 FROM n WHERE i < 241) "
              "INSERT INTO cal SELECT i FROM n",
              true);
  ASSERT_GT(fs::file_size(dir_ / "wal.db-wal"), 0u);
  fs::remove(dir_ / "wal.db-shm");
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string got = in_child_as_another_user([&] { return read_library(db); });
  if (got.rfind("error ", 0) == 0) {
    EXPECT_NE(got.find(db.string() + "-shm"), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, "rows 241 first 1");
  }
}

// A member is read once while the database stays as it is, and again after
// another connection changed it.
TEST_F(DatabaseLibraryTest, ChangedDatabaseIsReadAgain) {
  run("live.db", "CREATE TABLE cal(BEGIN TEXT); INSERT INTO cal VALUES ('2015-01-01');");
  std::string message;
  auto lib = open("live.db", &message);
  ASSERT_TRUE(lib) << message;
  std::shared_ptr<const DataSetFile> table;
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none);
  ASSERT_EQ(lib->load("CAL", &table, &message), FileProblem::none);
  EXPECT_EQ(lib->reads(), 1u);
  run("live.db", "INSERT INTO cal VALUES ('2016-01-01');");
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none);
  EXPECT_EQ(lib->reads(), 2u);
  EXPECT_EQ(table->row_count(), 2);
}

// The connection's own schemas, through the routines of the caller; writes
// of the same connection are seen.
TEST_F(DatabaseLibraryTest, ConnectionSchemas) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "own.db").c_str(), &c), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(c, "CREATE TABLE cal(BEGIN DATE); INSERT INTO cal VALUES ('2015-01-01');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const ivl_sqlite_routines api = {
      &sqlite3_prepare_v2,   &sqlite3_bind_text,     &sqlite3_step,
      &sqlite3_finalize,     &sqlite3_column_count,  &sqlite3_column_type,
      &sqlite3_column_int64, &sqlite3_column_double, &sqlite3_column_text,
      &sqlite3_column_bytes, &sqlite3_column_name,   &sqlite3_column_decltype,
      &sqlite3_errmsg,       &sqlite3_total_changes, &sqlite3_file_control,
  };
  std::string message;
  EXPECT_FALSE(DatabaseLibrary::on_connection(c, "aux\"; --", api, &message));
  EXPECT_NE(message.find("not a database of this connection"), std::string::npos) << message;
  auto lib = DatabaseLibrary::on_connection(c, "main", api, &message);
  ASSERT_TRUE(lib) << message;
  std::shared_ptr<const DataSetFile> table;
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  EXPECT_EQ(table->row_count(), 1);
  ASSERT_EQ(sqlite3_exec(c, "INSERT INTO cal VALUES ('2016-01-01');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  EXPECT_EQ(table->row_count(), 2);
  ASSERT_EQ(
      sqlite3_exec(c, "DROP TABLE cal; CREATE TABLE cal(BEGIN DATE);", nullptr, nullptr, nullptr),
      SQLITE_OK);
  ASSERT_EQ(lib->load("cal", &table, &message), FileProblem::none) << message;
  EXPECT_EQ(table->row_count(), 0);
  EXPECT_EQ(lib->reads(), 3u);
  lib.reset();
  EXPECT_EQ(sqlite3_close(c), SQLITE_OK);  // no statement left open
}

}  // namespace

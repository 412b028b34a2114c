// End to end: runs the built ivl binary and checks what it writes and how it
// exits. Single evaluations, the batch interface (missing tokens, quoting
// with blanks, malformed lines) and apply on the example file.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Starts the built ivl command as a child process and compares its standard output, standard error
// and exit status with fixed texts. The fixture gives a test a temporary folder, and its run()
// passes standard input and the two output streams through files there, so a result is read after
// the child has ended. Most tests walk a table of cases; others generate a large batch file and
// compare hashes, talk to a live child over pipes, or run the commands shown in the documentation.
// The exit statuses follow one scheme: 0 for success, 1 when a value was missing or part of the
// input failed, 2 when the request was refused.
extern char** environ;

namespace {

// Needs to be an absolute path: run() moves the child to the temporary folder before the program
// is started, and the documentation test changes folder in a shell, so a relative path would be
// looked up from the wrong place.
const std::string IVL = std::string(IVL_BIN_DIR) + "/ivl";
// Handed to the child as an argument, so it too has to hold from the child's folder and not just
// from the test's.
const std::string EXAMPLES = std::string(IVL_SOURCE_DIR) + "/examples";

// What one run of the command left behind, copied into strings so that a later run() in the same
// test can overwrite the files without touching an earlier result.
struct run_result {
  std::string out;
  std::string err;
  // Also stays -1 when the program could not be started, so no expected status of 0, 1 or 2 can
  // match by accident.
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

// Reads in binary mode so that carriage returns and byte order marks reach the comparison
// unchanged. A file that cannot be opened gives "", the same as an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream is flushed and closed when the function returns, so a
// child started next sees the whole text.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// GoogleTest makes a new fixture object for each test, so tests share no folder and may reuse
// names such as in.csv. Within one test the files persist from run to run, and several tests rely
// on that.
class IvlCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp puts the unique name in
    // place of the six X characters.
    char pattern[] = "/tmp/ivl_cli_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Removes whatever the test and its children wrote. The single quotes suffice because the name
  // is the fixed pattern with its X characters replaced by mkdtemp.
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // The name may contain a folder, as in "cal/periods.csv", but that folder must have been made
  // first.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs ivl with the arguments, feeding input on standard input, with the
  // temporary folder as the current folder.
  run_result run(const std::vector<std::string>& args, const std::string& input = "") {
    // Written even when the input is empty: the child then reads end of file at once and does not
    // wait on the terminal of whoever runs the tests.
    write_file(path("stdin"), input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions happen in the child, in the order they were added. The test process keeps its
    // own current folder, while the command finds WORK members such as fiscal.csv in the temporary
    // one.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, path("stdin").c_str(), O_RDONLY, 0);
    // O_TRUNC matters because the same file serves each run of a test: without it a short output
    // would be followed by the tail of a longer earlier one.
    posix_spawn_file_actions_addopen(&actions, 1, path("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A separate file from standard output, so a test can require that one stream is empty while
    // the other has text.
    posix_spawn_file_actions_addopen(&actions, 2, path("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers refer to the strings in IVL and args, which outlive the call. The list starts
    // with the program's own name and must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(IVL.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    run_result r;
    // posix_spawn returns the error number itself, with 0 for success. The child inherits the
    // environment of the test process.
    const int spawned = posix_spawn(&pid, IVL.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << IVL;
    // Leaves before waitpid, since pid is still 0 here and waitpid would take that as any child of
    // the process group.
    if (spawned != 0) return r;
    int wstatus = 0;
    // The output files are complete only once the child has ended, so the wait must come before
    // they are read.
    waitpid(pid, &wstatus, 0);
    // A child killed by a signal has no exit status; it is reported as -1, which makes a crash
    // fail any comparison with an expected status.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = read_file(path("stdout"));
    r.err = read_file(path("stderr"));
    return r;
  }

  std::string dir_;
};

// ---- single evaluations ---------------------------------------------------

struct single_case {
  // The arguments without the program name, which run() puts in front.
  std::vector<std::string> args;
  // The whole of standard output, its line break included.
  const char* out;
};

// Checks the answer's form as well as its value. A discrete count takes the month starts passed:
// 2015-01-31 to 2015-02-01 passes one and gives 1, while with C no full month has gone by and the
// answer is 0. With --raw a date is a day number counted from 1960-01-01, so 20089 and 20120 are
// 2015-01-01 and 2015-02-01, and a datetime is in seconds from that midnight, hence -0.5 for half
// a second before it.
TEST_F(IvlCli, SingleEvaluationsPrintTheResultInTheFormOfTheStart) {
  // The rows also fix the calendar's ends as day numbers, -138061 for 1582-01-01 and 6589335 for
  // 20000-12-26, and show that --raw is accepted before the arguments or after them.
  const single_case cases[] = {
      {{"count", "MONTH", "2015-01-31", "2015-02-01"}, "1\n"},
      {{"count", "MONTH", "2015-01-31", "2015-02-01", "C"}, "0\n"},
      {{"count", "MONTH", "2015-01-15", "2015-02-14", "discrete"}, "1\n"},
      {{"count", "MONTH", "2015-01-15", "2015-02-14", " cont "}, "0\n"},
      {{"count", "--raw", "MONTH", "20089", "20120"}, "1\n"},
      {{"count", "YEAR", "1582-01-01", "20000-12-26"}, "18418\n"},
      {{"advance", "MONTH", "2015-01-31", "1"}, "2015-02-01\n"},
      {{"advance", "MONTH", "2015-01-31", "1", "E"}, "2015-02-28\n"},
      {{"advance", "MONTH", "2015-01-31", "1", "SAMEDAY"}, "2015-02-28\n"},
      {{"advance", "MONTH", "2016-01-31", "1", "end"}, "2016-02-29\n"},
      {{"advance", "--raw", "MONTH", "2015-01-31", "1"}, "20120\n"},
      {{"advance", "DAY", "1960-01-01", "0", "--raw"}, "0\n"},
      {{"advance", "DAY", "1582-01-01", "0", "--raw"}, "-138061\n"},
      {{"advance", "DAY", "20000-12-26", "0", "--raw"}, "6589335\n"},
      // Saturday 3 January 2015 to the next workday; Friday back one.
      {{"advance", "WEEKDAY", "2015-01-03", "1"}, "2015-01-05\n"},
      {{"advance", "WEEKDAY", "2015-01-02", "-1"}, "2015-01-01\n"},
      {{"advance", "DTHOUR", "2024-05-03 10:30", "2", "S"}, "2024-05-03T12:30:00\n"},
      {{"advance", "DTDAY", "2015-01-31T10:00:00.25", "1", "S"}, "2015-02-01T10:00:00.25\n"},
      {{"advance", "--raw", "DTDAY", "1959-12-31T23:59:59.5", "0", "S"}, "-0.5\n"},
      {{"advance", "HOUR", "10:30", "2", "S"}, "12:30:00\n"},
  };
  for (const single_case& c : cases) {
    const run_result r = run(c.args);
    // Joins the arguments into the failure message, because all rows fail at the same source line
    // and would otherwise look alike.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.out, c.out) << shown << "\n" << r.err;
    EXPECT_EQ(r.status, 0) << shown;
  }
}

// One command that must not succeed. Each of err_parts has to occur somewhere in standard error,
// in no particular order, so a row can name the code, the argument and the value without fixing
// the whole message.
struct failure_case {
  std::vector<std::string> args;
  int status;
  const char* out;
  std::vector<const char*> err_parts;
};

// Separates two outcomes: a missing value prints "." and exits 1, a refused call or an unreadable
// value prints nothing and exits 2. The row with both a wrong alignment, BEGINS, and a wrong base,
// NOPE, requires that argument 5, the base, is named.
TEST_F(IvlCli, FailuresNameTheCodeTheFlaggedArgumentOrTheValue) {
  // clang-format off
  const failure_case cases[] = {
      {{"count", "MONTH", ".", "2015-02-01"}, 1, ".\n", {"120833", "argument 2 (start) is missing"}},
      // A call the module refuses: no answer, exit 2 (a missing value in gives "." and 1).
      {{"count", "NOSUCHTHING", "2015-01-01", "2015-02-01"}, 2, "",
       {"120836", "argument 1 (interval) 'NOSUCHTHING': not an interval"}},
      {{"count", "MONTH", "2015-01-01", "2015-02-01", "CON"}, 2, "", {"120836"}},
      {{"advance", "MONTH", ".A", "1"}, 1, ".\n", {"120833", "argument 2", "start", "(.A)"}},
      {{"advance", "MONTH", "2015-01-31", "._"}, 1, ".\n", {"120833", "argument 3"}},
      {{"advance", "MONTH", "2015-01-31", "1", "BEGINS"}, 2, "",
       {"120836", "argument 4", "alignment", "'BEGINS'"}},
      {{"advance", "MONTH", "2015-01-31", "1", "BEGINS", "NOPE"}, 2, "", {"argument 5", "base"}},
      {{"advance", "NOPE", "2015-01-31", "1"}, 2, "", {"argument 1", "interval"}},
      // Values the command cannot read.
      {{"count", "MONTH", "2015-02-30", "2015-03-01"}, 2, "", {"'2015-02-30'", "no such day"}},
      {{"count", "MONTH", "1581-12-31", "2015-03-01"}, 2, "", {"'1581-12-31'", "1582"}},
      {{"count", "MONTH", "20001-01-01", "2015-03-01"}, 2, "", {"'20001-01-01'", "20000"}},
      {{"count", "MONTH", "2015-01-01", "2015-1-1"}, 2, "", {"'2015-1-1'"}},
      {{"count", "MONTH", "2015-01-01T24:00", "2015-03-01"}, 2, "", {"'2015-01-01T24:00'"}},
      {{"count", "MONTH", "2015-01-01T10:00:00.1234567891", "0"}, 2, "", {"9 digits"}},
      {{"count", "HOUR", "7:30", "10:00"}, 2, "", {"'7:30'", "HH:MM"}},
      {{"count", "HOUR", "10:00:00.", "11:00"}, 2, "", {"'10:00:00.'"}},
      {{"count", "MONTH", "soon", "2015-03-01"}, 2, "", {"'soon'"}},
      {{"count", "MONTH", "1e999", "2015-03-01"}, 2, "", {"out of range"}},
      {{"count", "MONTH", "2015-01-01"}, 2, "", {"3 to 4 arguments"}},
      {{"advance", "MONTH", "2015-01-01", "1", "B", "MONTH", "extra"}, 2, "", {"3 to 5 arguments"}},
      {{"frobnicate"}, 2, "", {"unknown command"}},
      {{"count", "--bogus", "MONTH", "0", "1"}, 2, "", {"unknown option"}},
      {{"count", "--option", "NOEQUALS", "MONTH", "0", "1"}, 2, "", {"NAME=VALUE"}},
      {{"count", "--library", "bad name=/tmp", "MONTH", "0", "1"}, 2, "", {"library name"}},
      {{}, 2, "", {"Usage"}},
  };
  // clang-format on
  for (const failure_case& c : cases) {
    const run_result r = run(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // Standard error goes into the failure message, since an unexpected status is usually
    // explained there.
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    for (const char* part : c.err_parts)
      EXPECT_NE(r.err.find(part), std::string::npos) << shown << "\n" << r.err;
  }
}

// The help command and the --help option must print the same bytes, so the second is compared with
// the first and not with a copy of the text kept here.
TEST_F(IvlCli, HelpAndVersion) {
  const run_result help = run({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("ivl count INTERVAL START END"), std::string::npos);
  EXPECT_EQ(run({"--help"}).out, help.out);

  // What SEASON does, as the functions use it.
  const run_result calendars = run({"help", "calendars"});
  EXPECT_EQ(calendars.status, 0);
  // A pair of checks: this phrase must be absent and the next one present, so the help cannot
  // describe S in both ways at once.
  EXPECT_EQ(calendars.out.find("used by the same-position alignment"), std::string::npos);
  EXPECT_NE(calendars.out.find("the same-position alignment S gives the beginning"), std::string::npos)
      << calendars.out;

  const run_result version = run({"version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.out.find("release"), std::string::npos);
  EXPECT_NE(version.out.find("platform     linux"), std::string::npos) << version.out;
}

// ---- batch ------------------------------------------------------------------

TEST_F(IvlCli, BatchAnswersEveryLineAndReportsMalformedOnes) {
  // 2015-01-31 is day 20119, 2015-02-28 day 20147.
  const std::string input =
      "count,MONTH,2015-01-31,2015-02-01\n"
      "count,MONTH,2015-01-31,2015-02-01,C\n"
      "count,\" month \",20119,20120\n"
      "advance,MONTH,20119,1,\" E \"\n"
      "advance,MONTH,20119,1,\"\"\n"
      "count,MONTH,.,20120\n"
      "advance,MONTH,.A,1\n"
      "advance,MONTH, .Z ,1\n"
      "advance,MONTH,20119,._\n"
      "advance,DAY,nan,1\n"
      "advance,MONTH,20119,1,BEGINS\n"
      "advance,MONTH,20119,1,BEGINS,NOPE\n"
      "advance,DTDAY,\"2015-01-31 10:00:00.25\",1,S\r\n"
      "count,MONTH,20119\n"
      "frobnicate,1,2,3\n"
      "count,MONTH,2015-13-01,20120\n"
      "count,\"MONTH,20119,20120\n"
      "count,MO\"NTH,20119,20120\n"
      "count,\"MONTH\"x,20119,20120\n"
      "\n"
      " \t \n"
      "count,MONTH,20119,\n"
      "advance,MONTH,20119,1,E,MONTH,MONTH\n"
      "\" COUNT \",MONTH,20119,20148\n"  // function names read as interval names are
      "advance,DAY,20119,1";  // the last line has no line break
  // One answer for each input line, in the same order, as value, code and number of the argument
  // at fault. Code 120833 goes with a missing value and 120836 with a refused argument. For the
  // quoted datetime, 2015-02-01 is day 20120, and 20120 * 86400 + 36000 + 0.25 gives
  // 1738404000.25. The unclosed quote costs one line only: the lines after it are answered as
  // usual.
  const std::string expected =
      "1,0,0\n"
      "0,0,0\n"
      "1,0,0\n"
      "20147,0,0\n"
      ".,120836,4\n"
      ".,120833,2\n"
      ".,120833,2\n"
      ".,120833,2\n"
      ".,120833,3\n"
      ".,120833,2\n"
      ".,120836,4\n"
      ".,120836,5\n"
      "1738404000.25,0,0\n"
      "error,count takes 3 to 4 arguments; the line has 2\n"
      "error,unknown function 'frobnicate' (count or advance)\n"
      "error,argument 2 (start) '2015-13-01': no such day in the calendar\n"
      "error,a quoted field is not closed\n"
      "error,a double quote inside an unquoted field\n"
      "error,text after the closing quote of a field\n"
      "\n"  // a blank line: a blank answer, no error
      "\n"  // and so has a line of blanks
      "error,argument 3 (end) '': empty value\n"
      "error,advance takes 3 to 5 arguments; the line has 6\n"
      "2,0,0\n"
      "20120,0,0\n";
  // Host numbers: --raw, which answers as batch always did.
  const run_result r = run({"batch", "--raw"}, input);
  EXPECT_EQ(r.out, expected) << r.err;
  // The status is 1 because of the 8 "error," lines. Answers such as ".,120833,2" are well-formed
  // replies and blank lines are no errors, so neither adds to that count.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("8 lines answered with an error"), std::string::npos) << r.err;
}

// The second request has a missing start and is answered with a code, yet the exit status is 0:
// batch fails for lines it cannot answer, not for calls that return a code.
TEST_F(IvlCli, BatchReadsAndWritesFilesAndExitsZeroWhenEveryLineIsWellFormed) {
  write_file(path("in.csv"), "count,MONTH,2015-01-31,2015-02-01\nadvance,MONTH,.,1\n");
  const run_result r = run({"batch", "--in", path("in.csv"), "--out", path("out.csv")});
  EXPECT_EQ(r.status, 0) << r.err;
  // With --out the answers go to the file and standard output must stay empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(path("out.csv")), "1,0,0\n.,120833,2\n");

  // The output may not be the input: it would be truncated before it is read.
  const run_result same = run({"batch", "--in", path("in.csv"), "--out", path("in.csv")});
  EXPECT_EQ(same.status, 2);
  // Reads the input back after the refusal to show that the check comes before the file is opened
  // for writing.
  EXPECT_EQ(read_file(path("in.csv")), "count,MONTH,2015-01-31,2015-02-01\nadvance,MONTH,.,1\n");

  const run_result missing = run({"batch", "--in", path("nope.csv")});
  EXPECT_EQ(missing.status, 2);
  // The message has to name the file that could not be read.
  EXPECT_NE(missing.err.find("nope.csv"), std::string::npos);
}

// One line from fd, waiting at most ten seconds for each piece; "" on timeout.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  // Takes one byte at a time so that nothing after the line break is consumed; a larger read could
  // swallow the start of the next answer. c begins as 0 so that the loop is entered.
  while (c != '\n') {
    pollfd p{fd, POLLIN, 0};
    // A timeout, an error and a closed pipe all give "", and a partly read line is dropped, so the
    // caller's comparison with an expected answer fails and the test does not hang.
    if (poll(&p, 1, 10000) != 1 || read(fd, &c, 1) != 1) return "";
    line += c;
  }
  return line;
}

// Uses pipes in place of run(), because run() hands over the whole input as a file and so cannot
// show when an answer is written. Here the first answer must arrive while standard input is still
// open and the second request has not been sent.
TEST_F(IvlCli, BatchAnswersEachRequestBeforeTheNextOneArrives) {
  // A program that feeds requests one at a time must not wait for a full
  // output buffer.
  int to_ivl[2], from_ivl[2];
  // In each pair index 0 is the reading end and index 1 the writing end: the test writes to
  // to_ivl[1] and reads from from_ivl[0].
  ASSERT_EQ(pipe(to_ivl), 0);
  ASSERT_EQ(pipe(from_ivl), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends are copied to descriptors 0 and 1 before the originals are closed below; in the
  // other order there would be nothing left to copy.
  posix_spawn_file_actions_adddup2(&actions, to_ivl[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_ivl[1], 1);
  // The child must not keep its copy of to_ivl[1]: while it held a writing end of its own input,
  // closing the test's end would never give it end of file.
  for (int fd : {to_ivl[0], to_ivl[1], from_ivl[0], from_ivl[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  char* argv[] = {const_cast<char*>(IVL.c_str()), const_cast<char*>("batch"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, IVL.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the ends that belong to the child. If it kept from_ivl[1], the death of
  // the child would not show as a closed pipe and read_line would wait out its ten seconds.
  close(to_ivl[0]);
  close(from_ivl[1]);

  const std::string first = "count,MONTH,2015-01-31,2015-02-01\n";
  ASSERT_EQ(write(to_ivl[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // An answer held back in the child's buffer until exit would appear here as "" after the
  // timeout.
  EXPECT_EQ(read_line(from_ivl[0]), "1,0,0\n");
  const std::string second = "advance,MONTH,.,1\n";
  ASSERT_EQ(write(to_ivl[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
  EXPECT_EQ(read_line(from_ivl[0]), ".,120833,2\n");
  // Has to come before waitpid: end of input is what makes batch finish, and otherwise each
  // process would wait for the other.
  close(to_ivl[1]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(from_ivl[0]);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

// The long field has 1 << 21 = 2097152 digits, twice the limit of 1048576 bytes. The rest of such
// a line must be discarded up to its line break, so that it gets exactly one answer and the next
// request is read from its beginning.
TEST_F(IvlCli, BatchSkipsAnOverlongLineAndGoesOn) {
  const std::string input =
      "count,MONTH," + std::string(1 << 21, '1') + ",0\ncount,MONTH,2015-01-31,2015-02-01\n";
  const run_result r = run({"batch"}, input);
  EXPECT_EQ(r.out, "error,line longer than 1048576 bytes\n1,0,0\n");
  EXPECT_EQ(r.status, 1);
}

// ---- apply ----------------------------------------------------------------

TEST_F(IvlCli, ApplyAddsColumnsInTheFormOfTheStartAndCountsFailures) {
  // Definitions may use columns added by earlier ones: friday takes month_end as its start. The
  // rows also cover both kinds of quotes, a bare date as a literal and the alignment left out.
  const run_result r =
      run({"apply", EXAMPLES + "/orders.csv", "--add", "months=count(\"MONTH\", ordered, shipped)",
           "--add", "elapsed=count('MONTH', ordered, shipped, 'C')", "--add",
           "month_end=advance('MONTH', ordered, 1, 'E')", "--add",
           "ready=advance('DTHOUR', placed, 3)", "--add", "friday=advance('WEEKDAY', month_end, 0)",
           "--add", "raw_day=advance('DAY', 2015-01-31, 0)"});
  // In order 1004 month_end is Sunday 2016-01-31, and moving by 0 weekdays gives Friday
  // 2016-01-29. The ready column goes to the start of the hour three hours on, 09:15 to 12:00.
  // Order 1003 was placed with a blank between date and time, and its result is still written with
  // T. Order 1005 has no ship date, so its two counts are empty cells and not ".".
  const std::string expected =
      "order,ordered,shipped,placed,months,elapsed,month_end,ready,friday,raw_day\n"
      "1001,2015-01-31,2015-02-01,2015-01-31T09:15:00,1,0,2015-02-28,2015-01-31T12:00:00,2015-02-27,2015-01-31\n"
      "1002,2015-01-15,2015-02-15,2015-01-15T17:45:30,1,1,2015-02-28,2015-01-15T20:00:00,2015-02-27,2015-01-31\n"
      "1003,2015-01-15,2015-02-14,2015-01-15 23:59:59,1,0,2015-02-28,2015-01-16T02:00:00,2015-02-27,2015-01-31\n"
      "1004,2015-12-28,2016-01-04,2015-12-28T08:00:00,1,0,2016-01-31,2015-12-28T11:00:00,2016-01-29,2015-01-31\n"
      "1005,2016-02-29,,2016-02-29T12:00:00,,,2016-03-31,2016-02-29T15:00:00,2016-03-31,2015-01-31\n";
  EXPECT_EQ(r.out, expected) << r.err;
  // A missing input leaves the exit status at 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("5 rows"), std::string::npos) << r.err;
  // The order that has not shipped has a missing input, not a failed call.
  EXPECT_NE(r.err.find("months: 4 computed, 1 missing input, 0 failed\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("month_end: 5 computed, 0 missing input, 0 failed"), std::string::npos)
      << r.err;
}

// The input combines a byte order mark, CRLF line ends, a comma, doubled quotes and a line break
// inside quoted fields, and blanks around an interval name. The output keeps the cells' contents
// but has plain line breaks and no byte order mark.
TEST_F(IvlCli, ApplyQuotesCellsAndWritesRawNumbersOnRequest) {
  write_file(path("in.csv"),
             "\xEF\xBB\xBF"
             "name,start,interval\r\n"
             "\"Smith, J\",2015-01-31,\" MONTH \"\r\n"
             "\"say \"\"hi\"\"\",bad,MONTH\r\n"
             "\"two\nlines\",2015-01-31,WEEK\r\n");
  const run_result r = run({"apply", path("in.csv"), "-o", path("out.csv"), "--raw", "--add",
                            "next=advance(interval, start, 1)"});
  EXPECT_EQ(r.status, 1) << r.err;  // a row failed
  // The failed row is still written, with "." in the new column. The other two agree by
  // coincidence of the calendar: from Saturday 2015-01-31 the next month and the next week both
  // begin on 2015-02-01, day 20120.
  EXPECT_EQ(read_file(path("out.csv")),
            "name,start,interval,next\n"
            "\"Smith, J\",2015-01-31,\" MONTH \",20120\n"
            "\"say \"\"hi\"\"\",bad,MONTH,.\n"
            "\"two\nlines\",2015-01-31,WEEK,20120\n");
  EXPECT_NE(
      r.err.find(
          "next: 2 computed, 0 missing input, 1 failed\n    line 3: argument 2 (start) 'bad'"),
      std::string::npos)
      << r.err;
}

struct apply_error_case {
  std::vector<std::string> args;
  // A part of standard error that tells this refusal from the others, since each of them exits
  // with 2.
  const char* err_part;
};

// The refusals come from three places: the text of a definition, the shape of the file, and the
// choice of output. The files are written once, as no run may change them.
TEST_F(IvlCli, ApplyRefusesBadDefinitionsAndFiles) {
  write_file(path("in.csv"), "a,b\n2015-01-01,2015-02-01\n");
  // The data row has three fields under a header of two.
  write_file(path("ragged.csv"), "a,b\n2015-01-01,2015-02-01,extra\n");
  write_file(path("empty.csv"), "");
  const std::string in = path("in.csv");
  const apply_error_case cases[] = {
      {{"apply", in, "--add", "n=count(MONTH, a, b)"}, "write a text in quotes"},
      {{"apply", in, "--add", "n=count('MONTH', a, c)"}, "'c' is not a column"},
      {{"apply", in, "--add", "n=count('MONTH', a)"}, "3 to 4 arguments"},
      {{"apply", in, "--add", "n=count('MONTH', a, b, 'C', 'x')"}, "3 to 4 arguments"},
      {{"apply", in, "--add", "n=tally('MONTH', a, b)"}, "unknown function"},
      {{"apply", in, "--add", "n=count('MONTH, a, b)"}, "not closed"},
      {{"apply", in, "--add", "n=count('MONTH', a, b"}, "not closed"},
      {{"apply", in, "--add", "n=count('MONTH', a, b) x"}, "after ')'"},
      {{"apply", in, "--add", "a=count('MONTH', a, b)"}, "already has a column"},
      {{"apply", in, "--add", "count('MONTH', a, b)"}, "NAME="},
      {{"apply", in, "--add", "n=count(1, a, b)"}, "is a text"},
      {{"apply", in}, "nothing to add"},
      {{"apply", path("ragged.csv"), "--add", "n=count('MONTH', a, b)"},
       "3 fields, the header has 2"},
      {{"apply", path("empty.csv"), "--add", "n=count('MONTH', a, b)"}, "empty"},
      {{"apply", in, "-o", in, "--add", "n=count('MONTH', a, b)"}, "is the input file"},
  };
  for (const apply_error_case& c : cases) {
    const run_result r = run(c.args);
    // The last argument, in most rows the definition itself, labels a failing case.
    EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.args.back() << "\n" << r.err;
  }
  // Checked after the loop because its last row names the input as the output; a command that
  // opened the output first would have emptied this file.
  EXPECT_EQ(read_file(in), "a,b\n2015-01-01,2015-02-01\n");
}

// ---- custom intervals -------------------------------------------------------

TEST_F(IvlCli, CustomIntervalsFromOptionsAndLibraries) {
  // Three periods that follow each other without gaps. WORK.FISCAL must find this file under its
  // lower-case name.
  write_file(path("fiscal.csv"),
             "begin,end,season\n"
             "2024-02-04,2024-03-02,1\n"
             "2024-03-03,2024-04-06,2\n"
             "2024-04-07,2024-05-04,3\n");
  mkdir(path("cal").c_str(), 0755);
  // Has begin dates and no end column, so it also checks that a period can be closed by the
  // beginning of the next one.
  write_file(path("cal/periods.csv"), "begin\n2024-01-01\n2024-07-01\n");

  // WORK is the current folder.
  const run_result work =
      run({"--intervalds", "FISCAL=WORK.FISCAL", "count", "FISCAL", "2024-02-10", "2024-04-10"});
  // The start lies in the first period and the end in the third. The beginnings 2024-03-03 and
  // 2024-04-07 are passed on the way, which makes 2.
  EXPECT_EQ(work.out, "2\n") << work.err;
  EXPECT_EQ(work.status, 0);

  // The same definition given through --option. Its value contains an equals sign itself, so the
  // option has to be split at the first one. One period on from the first, aligned to the end, is
  // 2024-04-06.
  const run_result end = run(
      {"advance", "FISCAL", "2024-02-10", "1", "E", "--option", "intervalds=FISCAL=WORK.FISCAL"});
  EXPECT_EQ(end.out, "2024-04-06\n") << end.err;

  // The open ends .I and .M come back as results with code 0, written with
  // their letters; another missing start is flagged.
  const run_result batch = run({"batch", "--intervalds", "FISCAL=WORK.FISCAL HALF=CAL.PERIODS",
                                "--library", "CAL=" + path("cal")},
                               "advance,FISCAL,.I,0,E\n"
                               "advance,FISCAL,.A,0,E\n"
                               "advance,FISCAL,2024-01-01,0\n"
                               "count,HALF,2024-02-01,2024-08-01\n");
  // 2024-01-01 lies before the first row, 2024-02-04, which gives .M with code 0. In HALF the one
  // beginning between the two dates is 2024-07-01, so the count is 1.
  EXPECT_EQ(batch.out, ".I,0,0\n.,120833,2\n.M,0,0\n1,0,0\n") << batch.err;
  EXPECT_EQ(batch.status, 0);

  // Without the option the name is unknown.
  const run_result unknown = run({"count", "FISCAL", "2024-02-10", "2024-04-10"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  // Shows that the earlier runs left nothing behind: the data set is still in the folder, but the
  // name means nothing without the option.
  EXPECT_NE(unknown.err.find("120836"), std::string::npos);
}

TEST_F(IvlCli, TheExampleFiscalCalendarWorksInBatchAndApply) {
  // Months of 4, 4 and 5 weeks from 2014-12-28; 2015-03-28 is day 20175.
  const std::vector<std::string> calendar = {"--library", "EX=" + EXAMPLES, "--intervalds",
                                             "FISCAL=EX.FISCAL445"};
  // The calendar options are appended after the command word and its arguments, so they are also
  // checked in that position.
  std::vector<std::string> batch = {"batch"};
  batch.insert(batch.end(), calendar.begin(), calendar.end());
  const run_result b =
      run(batch, "count,FISCAL,2015-01-01,2015-12-31\nadvance,FISCAL,2015-02-10,1,E\n");
  // The period that holds 2015-02-10 runs from 2015-01-25 to 2015-02-21, and the next one has 5
  // weeks and ends on 2015-03-28. Twelve periods are 52 weeks, so the following year begins on
  // 2015-12-27, and the count up to 2015-12-31 includes that beginning.
  EXPECT_EQ(b.out, "12,0,0\n2015-03-28,0,0\n") << b.err;
  EXPECT_EQ(b.status, 0);

  std::vector<std::string> apply = {"apply", EXAMPLES + "/orders.csv", "--add",
                                    "fiscal_end=advance('FISCAL', ordered, 0, 'E')"};
  apply.insert(apply.end(), calendar.begin(), calendar.end());
  const run_result a = run(apply);
  // Moving by 0 with E gives the end of the period the date is in. Order 1004, 2015-12-28, already
  // belongs to the year that begins on 2015-12-27 and so ends its period on 2016-01-23.
  EXPECT_EQ(a.out,
            "order,ordered,shipped,placed,fiscal_end\n"
            "1001,2015-01-31,2015-02-01,2015-01-31T09:15:00,2015-02-21\n"
            "1002,2015-01-15,2015-02-15,2015-01-15T17:45:30,2015-01-24\n"
            "1003,2015-01-15,2015-02-14,2015-01-15 23:59:59,2015-01-24\n"
            "1004,2015-12-28,2016-01-04,2015-12-28T08:00:00,2016-01-23\n"
            "1005,2016-02-29,,2016-02-29T12:00:00,2016-03-26\n")
      << a.err;
  EXPECT_EQ(a.status, 0);
}

// ---- batch --raw keeps the answers of host-number requests ------------------

namespace generated {

// splitmix64: a small generator whose sequence is the same on every build.
struct random_source {
  // The whole state of the generator. It moves on with each draw, so adding, removing or
  // reordering a draw changes the values that follow it and with them the hashes below.
  uint64_t state;
  // Relies on unsigned 64-bit arithmetic, which wraps on overflow by the rules of the language.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // [0, n)
  uint64_t below(uint64_t n) { return next() % n; }
  // Both ends are included: between(1, 6) draws below(6), which is 0 to 5, and adds 1. hi must not
  // be less than lo, since an empty range would divide by zero or wrap.
  int64_t between(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo + 1)));
  }
  // below(100) gives 0 to 99, so with the strict comparison 0 percent is never true and 100
  // percent is true each time. A draw is used up either way.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
};

// std::to_chars writes the shortest text that reads back as the same double and ignores the
// locale. Large round numbers may therefore appear with an exponent, 1404000000 as 1.404e+09. It
// adds no terminating null, so the string is built from the returned end.
std::string number_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Decides the range make_value draws from: day numbers, datetimes in seconds, times of day in
// seconds, or plain numbers for OBS and the like.
enum class value_kind { days, seconds, time, plain };

// An interval specification and the kind of host numbers it takes.
struct spec {
  // The interval as it is put into the request line, in some cases already inside quotes.
  std::string text;
  value_kind kind;
};

// One draw chooses the shape: 55 percent date intervals, 25 time intervals, 8 plain ones, 8 the
// custom calendar and 4 names meant to be refused. The kind is set along with the name, so that
// most requests carry values that suit their interval.
spec make_interval(random_source& r) {
  static const char* const DATE_NAMES[] = {
      "YEAR",    "YR",      "YEARS",  "YEARLY", "ANNUAL",  "SEMIYEAR", "SEMIYR",  "SEMIANNUAL",
      "QTR",     "QUARTER", "QTRLY",  "MONTH",  "MON",     "MONTHS",   "MONTHLY", "SEMIMONTH",
      "SEMIMON", "TENDAY",  "WEEK",   "WEEKS",  "WEEKLY",  "WEEKV",    "WEEKDAY", "WEEKDAYS",
      "DAY",     "DAYS",    "DAILY",  "YEARV",  "R445MON", "R454MON",  "R544MON", "R445QTR",
      "R454QTR", "R544QTR", "R445YR", "R454YR", "R544YR"};
  static const char* const TIME_NAMES[] = {"HOUR", "HR",      "HOURS",  "HOURLY", "MINUTE",
                                           "MIN",  "MINUTES", "SECOND", "SEC",    "SECONDS"};
  static const char* const WEEKENDS[] = {"1W", "17W", "67W", "7W", "123456W", "26W"};
  // Refused names are wanted as well, because their codes and flags are part of the answers being
  // compared. The empty string gives an empty field.
  static const char* const ODD[] = {"MNTH", "WEEKDAY8W", "MONTH2W", "NONE2",
                                    "QTR0", "MONTH..",   "X445MON", ""};
  const uint64_t shape = r.below(100);
  spec s;
  if (shape < 55) {
    std::string name = r.pick(DATE_NAMES);
    s.kind = value_kind::days;
    // The prefix turns a date interval into one over datetimes, so the kind has to change with it.
    if (r.chance(30)) {
      name = "DT" + name;
      s.kind = value_kind::seconds;
    }
    // Searches for the word inside the name so that WEEKDAYS and the forms with DT get weekend
    // digits too. They are added before the multiplier, as in WEEKDAY17W2.
    if (name.find("WEEKDAY") != std::string::npos && r.chance(40)) name += r.pick(WEEKENDS);
    if (r.chance(35)) {
      const int64_t multiplier = r.between(1, 6);
      name += std::to_string(multiplier);
      if (r.chance(50))
        name += "." + std::to_string(r.between(1, 8));  // sometimes too large a shift
    } else if (r.chance(15)) {
      name += "." + std::to_string(r.between(1, 4));
    }
    s.text = name;
  } else if (shape < 80) {
    std::string name = r.pick(TIME_NAMES);
    s.kind = value_kind::time;
    if (r.chance(40)) {
      name = "DT" + name;
      s.kind = value_kind::seconds;
    }
    if (r.chance(40)) name += std::to_string(r.between(1, 30));
    s.text = name;
  } else if (shape < 88) {
    s.text = r.chance(50) ? "OBS" : std::to_string(r.between(1, 5));
    // This draw is made after the first choice and replaces it, so NONE takes a fifth of this
    // shape, whatever was chosen before.
    if (r.chance(20)) s.text = "NONE";
    s.kind = value_kind::plain;
  } else if (shape < 96) {
    // The name has a meaning only through the --intervalds option that the test passes to the
    // command.
    s.text = r.chance(70) ? "FISCAL" : "FISCAL2.2";
    s.kind = value_kind::days;
  } else {
    s.text = r.pick(ODD);
    s.kind = value_kind::days;
  }
  if (r.chance(10)) {
    // std::tolower is defined for values of unsigned char and EOF, hence the cast before the call.
    for (char& c : s.text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The quotes belong to the line and the blanks to the field, so the command has to remove first
  // the one and then the other. This comes after the change of case and is the last step.
  if (r.chance(5)) s.text = "\" " + s.text + " \"";
  return s;
}

// Gives a host number of the wanted kind. The ranges reach past what the calendar holds on
// purpose, so that refusals at its ends are compared too.
double make_value(random_source& r, value_kind kind) {
  switch (kind) {
    case value_kind::days: {
      // Mostly near today, sometimes anywhere in the calendar, sometimes past its ends.
      const uint64_t where = r.below(100);
      // 70 percent lie between days 16000 and 22000, 25 percent anywhere from -138061 (1582-01-01)
      // to 6589335 (20000-12-26), and 5 percent close to one of the ends, on either side of it.
      // Only the branch that is taken makes further draws.
      double day = where < 70   ? static_cast<double>(r.between(16000, 22000))
                   : where < 95 ? static_cast<double>(r.between(-138061, 6589335))
                                : static_cast<double>(r.chance(50) ? r.between(-138100, -138061)
                                                                   : r.between(6589300, 6589400));
      // Adds 0.25, 0.5 or 0.75, so a small part of the day numbers are not whole.
      if (r.chance(10)) day += 0.25 * static_cast<double>(r.between(1, 3));
      return day;
    }
    case value_kind::seconds: {
      const double day =
          static_cast<double>(r.chance(90) ? r.between(16000, 22000) : r.between(-138061, 6589335));
      // A day times 86400 plus a second of that day, 0 to 86399, so the value stays within the day
      // drawn.
      double v = day * 86400 + static_cast<double>(r.between(0, 86399));
      if (r.chance(10)) v += 0.5;
      return v;
    }
    case value_kind::time:
      if (r.chance(20))
        return static_cast<double>(r.between(16000, 22000)) * 86400 +
               static_cast<double>(r.between(0, 86399));
      // From an hour before midnight to an hour after the end of the day, that is -3600 to 90000,
      // so negative times and times past 24:00 occur.
      return static_cast<double>(r.between(-3600, 86400 + 3600));
    case value_kind::plain: return static_cast<double>(r.between(-50, 500));
  }
  return 0;
}

std::string value_text(random_source& r, value_kind kind) {
  // Includes .I and .M, which are open ends to a custom interval, beside ordinary missing values.
  static const char* const MISSING[] = {".", ".A", ".Z", "._", ".I", ".M"};
  if (r.chance(2)) return r.pick(MISSING);
  return number_text(make_value(r, kind));
}

// One request line of host numbers, without its line break.
std::string make_request(random_source& r) {
  // Holds words in both cases, one with blanks around it, and X, which is no method.
  static const char* const METHODS[] = {"C", "D", "CONT", "DISC", "continuous", " discrete ", "X"};
  static const char* const ALIGNMENTS[] = {"B",   "M",       "E",    "S",   "BEGIN", "MIDDLE",
                                           "END", "SAMEDAY", "same", "BEG", "Q"};
  static const char* const BASES[] = {"MONTH", "DAY", "WEEK", "QTR", "YEAR", "HOUR", "NOPE"};
  // The interval comes first because its kind decides how the start and the end are drawn.
  const spec interval = make_interval(r);
  const std::string start = value_text(r, interval.kind);
  if (r.chance(50)) {
    std::string line = "count," + interval.text + "," + start + ",";
    // The end is placed near the start when the start is a number of at least three characters. A
    // missing value begins with a point and a short number such as 42 fails the length test;
    // those, and 5 percent of the rest, get an independent end.
    if (r.chance(95) && start.size() > 2 && start[0] != '.') {
      // An end a few intervals on from the start.
      double s = 0;
      std::from_chars(start.data(), start.data() + start.size(), s);
      // The greatest distance between start and end: 400 days, 30 plain units, or three days in
      // seconds.
      const double span = interval.kind == value_kind::days    ? 400
                          : interval.kind == value_kind::plain ? 30
                                                               : 86400 * 3;
      line +=
          number_text(s + std::floor(span * (static_cast<double>(r.below(2001)) / 1000.0 - 1.0)));
    } else {
      line += value_text(r, interval.kind);
    }
    if (r.chance(40)) line += std::string(",") + r.pick(METHODS);
    return line;
  }
  std::string n = std::to_string(r.between(-40, 40));
  // Quarters from -20 to 20, for example 7 / 4 = 1.75, so that a number of intervals that is not
  // whole is asked for as well.
  if (r.chance(10)) n = number_text(static_cast<double>(r.between(-80, 80)) / 4);
  if (r.chance(1)) n = ".";
  std::string line = "advance," + interval.text + "," + start + "," + n;
  // The base is the fifth argument and can follow only an alignment, so its draw is nested in this
  // one.
  if (r.chance(60)) {
    line += std::string(",") + r.pick(ALIGNMENTS);
    if (r.chance(8)) line += std::string(",") + r.pick(BASES);
  }
  return line;
}

}  // namespace generated

// Condenses a text into one number, so that megabytes of expected answers need not be kept. The
// order of the bytes matters, and an empty text gives the starting value.
uint64_t fnv1a64(const std::string& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  // Taking each byte as unsigned char keeps values above 127 from being sign-extended before they
  // are mixed in.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// A seeded file of 100,000 requests given as host numbers (every catalogue
// name and alias, DT prefixes, multipliers, shifts, weekend digits, OBS,
// NONE, a custom interval, each method and alignment, missing values,
// values past the calendar's ends, bad intervals and words). The expected
// hash is that of the answers of the batch command as it was before it
// learnt to answer in the form of the start value, but for two changes
// since, checked line by line against the earlier answers: a failed count
// names its argument at fault (the module flags none), and a base interval
// that cannot measure positions in the interval (another kind of values, or
// coarser) is refused with argument 5 flagged; and a whole host number is
// written in its digits (1404000000, where the shortest form was 1.404e+09:
// 15 lines). --raw must keep them byte for byte.
TEST_F(IvlCli, BatchRawAnswersHostNumberRequestsExactlyAsBefore) {
  // The seed belongs to the two hashes at the end: with another one, both would have to be taken
  // anew.
  generated::random_source random{20150131};
  std::string input;
  for (int i = 0; i < 100000; ++i) input += generated::make_request(random) + "\n";
  write_file(path("requests.csv"), input);
  // IVL_KEEP_REQUESTS=FILE keeps the requests, to compare answers when the hash breaks.
  if (const char* keep = std::getenv("IVL_KEEP_REQUESTS")) write_file(keep, input);
  const run_result r = run({"batch", "--raw", "--in", path("requests.csv"), "--library",
                            "EX=" + EXAMPLES, "--intervalds", "FISCAL=EX.FISCAL445"});
  // Status 0 although many requests name bad intervals or words: these are answered with a code,
  // and no line is malformed. Standard error is cut to 2000 characters to keep a failure readable.
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  // Checks that there is one answer for each request before the hash, which could not tell a lost
  // line from a changed one.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 100000);
  // Hashing the requests themselves tells the two causes of a failure apart: if this fails, the
  // generator has changed and the hash of the answers below says nothing about the command.
  EXPECT_EQ(fnv1a64(input), 9750659607654477476ull)
      << "the generator changed: the fixture no longer matches its requests";
  EXPECT_EQ(fnv1a64(r.out), 16146974432308060904ull);
}

// ---- what a new user meets: one row per case ------------------------------------

struct user_case {
  // One command with everything it shows. A row with a null err demands silence on standard error,
  // so a new warning fails it even when the answer is right.
  std::vector<std::string> args;
  const char* input;  // standard input
  int status;
  const char* out;  // the whole of standard output; null: not looked at
  const char* err;  // a part of standard error; null: standard error is empty
};

// ---- the cases every front end answers alike ---------------------------------

struct front_end_case {
  // The row's place in the table file, counted from 1, for use in failure messages.
  size_t line;
  // Kept in the order of the table's columns, because the rows are filled in by position. expect
  // is the answer or the word "refused", and words is the part of the message looked for in a
  // refusal.
  std::string fronts, function, interval, start, third, word, base, expect, words;
};

// The rows of tests/cases/front_end_cases.tsv that apply to the command.
std::vector<front_end_case> front_end_cases() {
  // A file that cannot be opened gives no rows; the caller then stops on its minimum of 20 cases.
  std::ifstream in(std::string(IVL_SOURCE_DIR) + "/tests/cases/front_end_cases.tsv");
  std::vector<front_end_case> cases;
  std::string line;
  bool header = true;
  // n counts comments and blank lines too, so it is the number an editor shows.
  for (size_t n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    // Splits at each tab and keeps empty fields: a, tab, tab, b gives "a", "" and "b". That is
    // needed because an empty word or base is a valid column.
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    EXPECT_EQ(f.size(), 9u) << "line " << n << ": " << line;
    // The check above records the failure and goes on, so the row has to be skipped here before
    // its fields are indexed.
    if (f.size() != 9) continue;
    // The first line that is neither blank nor a comment is taken as the header and not as a case.
    if (header) {
      header = false;
      EXPECT_EQ(f[0], "fronts");
      continue;
    }
    const std::string& fronts = f[0];
    // The commas put around the list make the search match a whole name: "cli" is found at either
    // end of it, but not inside a longer word.
    if (fronts != "all" && ("," + fronts + ",").find(",cli,") == std::string::npos) continue;
    cases.push_back({n, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
  }
  return cases;
}

// Each case as command-line arguments and as a line of batch.
TEST_F(IvlCli, FrontEndCasesAnswerAsTheTableSays) {
  const std::vector<front_end_case> cases = front_end_cases();
  ASSERT_GE(cases.size(), 20u) << "the table of cases was not read";
  std::string batch;
  for (const front_end_case& c : cases) {
    std::vector<std::string> args = {c.function, c.interval, c.start, c.third};
    // The fields are joined as they stand, without quoting, so a field of the table must not
    // contain a comma or a quote.
    std::string request = c.function + "," + c.interval + "," + c.start + "," + c.third;
    // Arguments go by position and an empty one is left out, so a row that gives a base needs a
    // word as well; otherwise the base would take the word's place.
    if (!c.word.empty()) {
      args.push_back(c.word);
      request += "," + c.word;
    }
    if (!c.base.empty()) {
      args.push_back(c.base);
      request += "," + c.base;
    }
    batch += request + "\n";
    const run_result r = run(args);
    const std::string where = "tests/cases/front_end_cases.tsv line " + std::to_string(c.line);
    if (c.expect == "refused") {
      // Accepts any status other than 0, because a missing value exits with 1 and a refused call
      // with 2.
      EXPECT_NE(r.status, 0) << where << ": " << r.out;
      EXPECT_NE(r.err.find(c.words), std::string::npos) << where << ": " << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << where << ": " << r.err;
      EXPECT_EQ(r.out, c.expect + "\n") << where;
    }
  }
  const run_result r = run({"batch"}, batch);
  std::vector<std::string> answers;
  // Cuts the output at its line breaks and keeps a last line that has none.
  for (size_t at = 0; at < r.out.size();) {
    const size_t end = r.out.find('\n', at);
    answers.push_back(r.out.substr(at, end - at));
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  // Stops the test when the numbers differ, because the loop below pairs answer i with case i and
  // would index past the end or compare the wrong rows.
  ASSERT_EQ(answers.size(), cases.size()) << r.out << r.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    const front_end_case& c = cases[i];
    const std::string where = "batch, tests/cases/front_end_cases.tsv line " + std::to_string(c.line);
    if (c.expect == "refused") {
      // A call the module refuses answers ".,code,flag"; a value that cannot be one, the message.
      EXPECT_TRUE(answers[i].starts_with(".,") || answers[i].find(c.words) != std::string::npos)
          << where << ": " << answers[i];
      // Code 0 and flag 0 mark a successful call, so a refused case must not end in them, whatever
      // stands before.
      EXPECT_FALSE(answers[i].ends_with(",0,0")) << where << ": " << answers[i];
    } else {
      EXPECT_EQ(answers[i], c.expect + ",0,0") << where;
    }
  }
}

// Compares whole outputs where the wording matters to a user. For example, DTSECOND moved by -1
// from 1582-01-01T00:00 is -138061 * 86400 - 1 = -11928470401, which has no ISO form and is
// printed only with --raw. The row for 2021-01-03, a Sunday, gives 2020-W53 because the year of an
// ISO week can differ from the year of the date.
TEST_F(IvlCli, ValuesFitTheirIntervalAndErrorsPointAtTheFault) {
  const std::string ex = "EX=" + EXAMPLES;
  // clang-format off
  const user_case cases[] = {
      // A date given to a datetime interval means its midnight.
      {{"advance", "DTHOUR", "2015-01-31", "1"}, "", 0, "2015-01-31T01:00:00\n", nullptr},
      {{"count", "DTDAY", "2015-01-31", "2015-02-01"}, "", 0, "1\n", nullptr},
      {{"count", "DTDAY", "2015-01-31", "2015-03-01T00:00"}, "", 0, "29\n", nullptr},
      {{"advance", "HOUR", "2015-01-31T10:30", "2"}, "", 0, "2015-01-31T12:00:00\n", nullptr},
      // Misfits are refused with the form that fits.
      {{"count", "HOUR", "2015-01-31", "2015-02-01"}, "", 2, "",
       "argument 2 (start) '2015-01-31' is a date; HOUR counts times and datetimes"},
      {{"advance", "DAY", "10:30", "1", "S"}, "", 2, "", "argument 2 (start) '10:30' is a time; DAY counts dates"},
      {{"count", "MONTH", "2015-01-01", "2015-01-31T10:30"}, "", 2, "",
       "argument 3 (end) '2015-01-31T10:30' is a datetime with a time of day; MONTH counts dates: use DTMONTH, or give a date"},
      {{"advance", "DTMONTH", "10:30", "1"}, "", 2, "", "'10:30' is a time; DTMONTH counts datetimes"},
      {{"advance", "OBS", "2015-01-31", "1"}, "", 2, "", "'2015-01-31' is a date; OBS counts plain numbers"},
      // Plain numbers are host numbers only with --raw; N stays a number.
      {{"advance", "MONTH", "201501", "1"}, "", 2, "",
       "'201501' is not a date: write 2015-01-01, or pass it as a host number (add --raw)"},
      {{"advance", "--raw", "MONTH", "201501", "1"}, "", 0, "201522\n", nullptr},
      {{"count", "OBS", "3", "10"}, "", 0, "7\n", nullptr},
      {{"advance", "MONTH", "2015-01-31", "2015-01-01"}, "", 2, "", "n is a number of intervals"},
      // Refused calls name the argument, count too: no answer, exit 2.
      {{"count", "MNTH", "2015-01-01", "2015-02-01"}, "", 2, "",
       "argument 1 (interval) 'MNTH': not an interval; did you mean MONTH?"},
      {{"count", "dtmnth", "2015-01-01T00:00", "2015-02-01T00:00"}, "", 2, "", "did you mean DTMONTH?"},
      {{"count", "MONTH", "2015-01-01", "2015-02-01", "CON"}, "", 2, "",
       "argument 4 (method) 'CON': not a method: write C (continuous) or D (discrete); did you mean CONT?"},
      {{"count", "QTR0", "2015-01-01", "2015-02-01"}, "", 2, "",
       "argument 1 (interval) 'QTR0': its multiplier, shift or weekend is not valid"},
      {{"advance", "MONTH", "2015-01-31", "1", "BEGINS"}, "", 2, "",
       "argument 4 (alignment) 'BEGINS': not an alignment: write B, M, E or S (BEGIN, MIDDLE, END, SAMEDAY); "
       "did you mean BEGIN?"},
      {{"advance", "MONTH", "2015-01-31", "1", "B", "MNTH"}, "", 2, "",
       "argument 5 (base) 'MNTH': not an interval; did you mean MONTH?"},
      {{"count", "MONTH", ".", "2015-02-01"}, "", 1, ".\n", "argument 2 (start) is missing"},
      // Results outside the calendar read back: refused, or a host number with --raw.
      {{"advance", "MONTH", "20000-12-26", "1"}, "", 2, "", "the result lies outside 1582-01-01 to 20000-12-26"},
      {{"advance", "DTSECOND", "1582-01-01T00:00", "-1"}, "", 2, "",
       "the result (host number -11928470401) has no ISO form: it lies outside 1582-01-01 to 20000-12-31"},
      {{"advance", "--raw", "DTSECOND", "1582-01-01T00:00", "-1"}, "", 0, "-11928470401\n", nullptr},
      {{"advance", "HOUR", "23:00", "1"}, "", 0, "24:00:00\n", nullptr},
      {{"advance", "HOUR", "00:00", "-1"}, "", 0, "-01:00:00\n", nullptr},
      {{"count", "HOUR", "-01:00:00", "123:00:00"}, "", 0, "124\n", nullptr},
      // Options and their diagnostics.
      {{"--library", "TOOLONGNAME=lib", "count", "MONTH", "2015-01-01", "2015-02-01"}, "", 2, "",
       "'TOOLONGNAME' is not a library name: at most 8 letters"},
      {{"--intervalds", "X", "count", "MONTH", "2015-01-01", "2015-02-01"}, "", 0, "1\n",
       "warning: INTERVALDS 'X' names no custom interval"},
      {{"--library", ex, "--intervalds", "MONTH=EX.FISCAL445", "count", "MONTH", "2015-01-01", "2015-02-01"}, "", 0,
       "1\n", "'MONTH' is a catalogue interval"},
      {{"--library", ex, "--intervalds", "A=EX.FISCAL445", "--intervalds", "FISCAL=EX.FISCAL445", "count", "FISCAL",
        "2015-01-01", "2015-12-31"},
       "", 0, "12\n", nullptr},
      {{"--option", "X=1", "--option", "x=2", "count", "MONTH", "2015-01-01", "2015-02-01"}, "", 2, "",
       "the option X is given twice"},
      {{"--intervalds", "FISCAL=WORK.NOPE", "count", "FISCAL", "2015-01-01", "2015-02-01"}, "", 2, "",
       "argument 1 (interval) 'FISCAL': the custom interval's data set WORK.NOPE cannot be read"},
      // The reference.
      {{"help", "intervals"}, "", 0, nullptr, nullptr},
      {{"help", "nothing"}, "", 2, "", "no help on 'nothing'"},
      // seq and --format.
      {{"seq", "MONTH", "2024-01-01", "2024-03-31", "E"}, "", 0, "2024-01-31\n2024-02-29\n2024-03-31\n", nullptr},
      {{"seq", "WEEK.2", "2024-05-01", "2024-05-20"}, "", 0, "2024-05-06\n2024-05-13\n2024-05-20\n", nullptr},
      {{"seq", "DTHOUR6", "2024-05-01", "2024-05-01T23:59"}, "", 0,
       "2024-05-01T00:00:00\n2024-05-01T06:00:00\n2024-05-01T12:00:00\n2024-05-01T18:00:00\n", nullptr},
      {{"--library", ex, "--intervalds", "FISCAL=EX.FISCAL445", "seq", "FISCAL", "2017-10-01", "2020-01-01", "E"}, "", 0,
       "2017-10-21\n2017-11-18\n2017-12-23\n", nullptr},
      {{"--library", ex, "--intervalds", "FISCAL=EX.FISCAL445", "seq", "FISCAL", "2014-01-01", "2015-03-01"}, "", 2, "",
       "START lies before the first row of the custom interval's data set"},
      // Refused at the first step: nothing written, exit 2.
      {{"seq", "MNTH", "2024-01-01", "2024-03-31"}, "", 2, "", "step 0: argument 1 (interval) 'MNTH'"},
      {{"seq", "DAY", "2024-01-01", "2024-12-31", "--limit", "2"}, "", 1, "2024-01-01\n2024-01-02\n",
       "stopped after 2 lines; --limit N allows more"},
      {{"seq", "MONTH", "2024-01-01", "2024-03-31", "X"}, "", 2, "", "not an alignment"},
      {{"seq", "MONTH", "2024-01-01", "2024-03-31T00:00"}, "", 0, "2024-01-01\n2024-02-01\n2024-03-01\n", nullptr},
      {{"seq", "MONTH", "2024-01-01", "2024-03-31T10:00"}, "", 2, "", "argument 3 (end) '2024-03-31T10:00' is a datetime with a time of day"},
      {{"--format", "%Y%m", "advance", "MONTH", "2015-01-31", "1"}, "", 0, "201502\n", nullptr},
      {{"--format", "%G-W%V %a %j", "advance", "DAY", "2021-01-03", "0"}, "", 0, "2020-W53 Sun 003\n", nullptr},
      {{"--format", "%d.%m.%Y %H:%M:%S", "advance", "DTHOUR", "20000-12-26T10:30:15", "0", "S"}, "", 0,
       "26.12.20000 10:30:15\n", nullptr},
      {{"--format", "%Hh%M", "advance", "HOUR", "10:30", "1", "S"}, "", 0, "11h30\n", nullptr},
      {{"--format", "%Y", "count", "MONTH", "2015-01-31", "2015-02-01"}, "", 0, "1\n", nullptr},
      // Values here are in no time zone: a conversion that needs one is refused.
      {{"--format", "%s", "advance", "DTHOUR", "2024-05-03T10:00", "0"}, "", 2, "", "%s asks for a time zone"},
      {{"--format", "%H %Z", "advance", "DTHOUR", "2024-05-03T10:00", "0"}, "", 2, "", "%Z asks for a time zone"},
      {{"--format", "%-Ez", "advance", "DTHOUR", "2024-05-03T10:00", "0"}, "", 2, "", "%z asks for a time zone"},
      {{"--format", "%%s %H", "advance", "DTHOUR", "2024-05-03T10:00", "0"}, "", 0, "%s 10\n", nullptr},
      // batch answers in the start's form; --raw as it always did.
      {{"batch"}, "advance,MONTH,2015-01-31,1,E\ncount,MONTH,2015-01-31,2015-02-01\n", 0, "2015-02-28,0,0\n1,0,0\n",
       nullptr},
      {{"batch", "--raw"}, "advance,MONTH,2015-01-31,1,E\n", 0, "20147,0,0\n", nullptr},
      {{"batch"}, "advance,MONTH,20119,1\n", 1, "error,\"argument 2 (start) '20119' is not a date: write a date "
       "YYYY-MM-DD, or pass it as a host number (add --raw)\"\n", "1 line answered with an error"},
      {{"batch"}, "advance,DTSECOND,1582-01-01T00:00,-1\n", 1,
       "error,the result (host number -11928470401) has no ISO form: it lies outside 1582-01-01 to 20000-12-31; --raw writes it as a host "
       "number\n", "1 line answered with an error"},
      {{"batch"}, "\xEF\xBB\xBF" "count,MONTH,2015-01-31,2015-02-01\r\ncount,MONTH,2015-01-31,2015-03-01\r", 0,
       "1,0,0\n2,0,0\n", nullptr},
      // In a CRLF file a line of blanks is a blank line too.
      {{"batch"}, "count,MONTH,2015-01-31,2015-02-01\r\n \t\r\n\r\ncount,MONTH,2015-01-31,2015-03-01\r\n", 0,
       "1,0,0\n\n\n2,0,0\n", nullptr},
      {{"batch", "--format", "%Y/%m/%d"}, "advance,MONTH,2015-01-31,1,E\n", 0, "2015/02/28,0,0\n", nullptr},
  };
  // clang-format on
  for (const user_case& c : cases) {
    const run_result r = run(c.args, c.input);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    // A null out is for the long help texts, of which only the status and the silence on standard
    // error are checked here.
    if (c.out != nullptr) {
      EXPECT_EQ(r.out, c.out) << shown << "\n" << r.err;
    }
    // Rows that succeed with a warning carry both status 0 and a text in err, so the status alone
    // does not decide whether standard error is empty.
    if (c.err == nullptr) {
      EXPECT_EQ(r.err, "") << shown;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << "\n" << r.err;
    }
  }
}

// All three requests go to one child process, which must report the unreadable data set once and
// still answer each line with its code and flag 1.
TEST_F(IvlCli, OneFailureOfACustomIntervalIsOneErrorLine) {
  const run_result r =
      run({"batch", "--intervalds", "FISCAL=WORK.NOPE"},
          "count,FISCAL,2015-01-01,2015-02-01\ncount,FISCAL,2015-01-01,2015-03-01\n"
          "advance,FISCAL,2015-01-01,1\n");
  EXPECT_EQ(r.out, ".,120836,1\n.,120836,1\n.,120836,1\n");
  size_t errors = 0;
  // Counts occurrences by searching again from one character after the last hit, until none is
  // found.
  for (size_t at = r.err.find("ERROR"); at != std::string::npos; at = r.err.find("ERROR", at + 1))
    ++errors;
  EXPECT_EQ(errors, 1u) << r.err;
}

TEST_F(IvlCli, EveryValuePrintedAtTheEndsOfTheCalendarReadsBack) {
  // The value as printed, then read back: the host numbers agree.
  struct printed_value {
    const char* interval;
    const char* value;
    // B returns the start here because a single day begins on itself; S keeps the position inside
    // the interval, which the fractions of a second need.
    const char* alignment;  // one that gives the start back
  };
  // clang-format off
  const printed_value values[] = {
      {"DAY", "1582-01-01", "B"},         {"DAY", "20000-12-26", "B"},
      {"DTSECOND", "1582-01-01T00:00:00", "S"}, {"DTSECOND", "20000-12-26T23:59:59.5", "S"},
      {"HOUR", "-01:00:00", "S"},         {"HOUR", "24:00:00", "S"},
      {"HOUR", "123:00:00.25", "S"},      {"SECOND", "00:00:00", "S"},
      {"OBS", "-7.5", "S"},
  };
  // clang-format on
  for (const printed_value& v : values) {
    const run_result printed = run({"advance", v.interval, v.value, "0", v.alignment});
    ASSERT_EQ(printed.status, 0) << v.interval << " " << v.value << "\n" << printed.err;
    // Drops the line break so that the text can be used as an argument. The assertion before it
    // makes sure that there is an answer to cut.
    const std::string text = printed.out.substr(0, printed.out.size() - 1);
    EXPECT_EQ(text, v.value);
    // Reading the printed text and reading the original value must give the same host number,
    // which compares the values themselves and not just their texts.
    const run_result again = run({"advance", "--raw", v.interval, text, "0", v.alignment});
    const run_result first = run({"advance", "--raw", v.interval, v.value, "0", v.alignment});
    EXPECT_EQ(again.out, first.out) << v.interval << " " << v.value;
    EXPECT_EQ(again.status, 0);
  }
}

TEST_F(IvlCli, HelpTopicsCommandUsagesAndTheVersionRecord) {
  const run_result intervals = run({"help", "intervals"});
  for (const char* part :
       {"WEEK, WEEKS, WEEKLY", "weeks from Sunday; shift in days (WEEK.2 starts on Monday)",
        "R445MON", "WEEKDAY67W", "DT", "MULTIPLIER", ".SHIFT", "FISCAL2.2"})
    EXPECT_NE(intervals.out.find(part), std::string::npos) << part;
  EXPECT_NE(run({"help", "values"}).out.find("(start, end]"), std::string::npos);
  EXPECT_NE(run({"help", "calendars"}).out.find("BEGIN:DATE9.,END:DATE9.,SEASON"),
            std::string::npos);
  const std::pair<const char*, const char*> usages[] = {
      {"count", "ivl count INTERVAL START END [METHOD]"},
      {"advance", "ivl advance INTERVAL START N"},
      {"seq", "ivl seq INTERVAL START END"},
      {"batch", "ivl batch [--in FILE]"},
      {"apply", "ivl apply IN.csv [-o OUT.csv [--force]]"}};
  for (const auto& [command, usage] : usages) {
    const run_result r = run({command, "--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so the usage must be the first thing
    // printed.
    EXPECT_EQ(r.out.rfind(usage, 0), 0u) << command << "\n" << r.out;
  }
  // Holds the release and its date as text, so it has to be changed together with what the command
  // prints.
  EXPECT_EQ(run({"--version"}).out.rfind("ivl 1.0.0 Dec 22 2026 (linux", 0), 0u);
  // No slot of the version record is printed unfilled.
  // What SEASON does, as the functions use it.
  const run_result calendars = run({"help", "calendars"});
  EXPECT_EQ(calendars.status, 0);
  EXPECT_EQ(calendars.out.find("used by the same-position alignment"), std::string::npos);
  EXPECT_NE(calendars.out.find("the same-position alignment S gives the beginning"), std::string::npos)
      << calendars.out;

  const run_result version = run({"version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.find('='), std::string::npos) << version.out;
  EXPECT_EQ(version.out.find("hotfix"), std::string::npos) << version.out;
}

// ---- apply: failures shown, files never left half written -----------------------

TEST_F(IvlCli, ApplyTellsFailedCallsFromMissingInputsAndExitsOneWhenACallFailed) {
  write_file(path("in.csv"),
             "id,start,interval\n"
             "1,2015-01-31,MONTH\n"
             "2,,MONTH\n"
             "3,2015-01-31,MNTH\n"
             "4,2015-01-31T10:00,MONTH\n"
             "5,20000-12-26,MONTH\n"
             "6,2015-01-31,QTR\n");
  // --codes adds a second column for each definition, next_code here.
  const run_result r =
      run({"apply", path("in.csv"), "--codes", "--add", "next=advance(interval, start, 1)"});
  // The four kinds of outcome side by side: a result has code 0; a missing start leaves the cell
  // empty with code 120833; a refused call writes "." with 120836; and in row 4, where the value
  // does not fit the interval, there is "." and no code at all.
  EXPECT_EQ(r.out,
            "id,start,interval,next,next_code\n"
            "1,2015-01-31,MONTH,2015-02-01,0\n"
            "2,,MONTH,,120833\n"
            "3,2015-01-31,MNTH,.,120836\n"
            "4,2015-01-31T10:00,MONTH,.,\n"
            "5,20000-12-26,MONTH,.,120836\n"
            "6,2015-01-31,QTR,2015-04-01,0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("next: 2 computed, 1 missing input, 3 failed\n"
                       "    line 4: argument 1 (interval) 'MNTH'"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("did you mean MONTH?"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("    line 5: argument 2 (start) '2015-01-31T10:00' is a datetime"),
            std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find(
          "    line 6: the result lies outside 1582-01-01 to 20000-12-26 (result code 120836)"),
      std::string::npos)
      << r.err;
}

// One way for apply to fail when an output file already exists; name serves only as a label in
// failure messages.
struct untouched_case {
  const char* name;
  std::string input;
  std::string add;
  const char* err;
};

// Several cases fail late, after good rows have been read: the output must stay as it was even
// then, so the command cannot write to the target as it goes.
TEST_F(IvlCli, ApplyLeavesTheOutputAsItWasWhenItCannotFinish) {
  const std::string good = "a,b\n2015-01-01,2015-02-01\n";
  const untouched_case cases[] = {
      {"bad interval", good, "n=count('MNTH', a, b)",
       "argument 1 (interval) 'MNTH': not an interval; did you mean MONTH?"},
      {"bad method", good, "n=count('MONTH', a, b, 'X')", "argument 4 (method) 'X': not a method"},
      {"bad alignment", good, "n=advance('MONTH', a, 1, 'Q')",
       "argument 4 (alignment) 'Q': not an alignment"},
      {"literal misfit", good, "n=count('MONTH', a, 2015-01-01T10:00)",
       "argument 3 (end) '2015-01-01T10:00' is a datetime"},
      {"empty input", "", "n=count('MONTH', a, b)", "the file is empty"},
      {"unclosed quote", good + "\"2015-01-01,2015-02-01\n2015-01-01,2015-02-01\n",
       "n=count('MONTH', a, b)", "line 3: a quoted field is not closed"},
      {"too few fields", good + "2015-01-01\n", "n=count('MONTH', a, b)",
       "line 3: 1 field, the header has 2"},
      {"too many fields", good + good.substr(4) + "2015-01-01,2015-02-01,x\n",
       "n=count('MONTH', a, b)", "line 4: 3 fields, the header has 2"},
      {"record over 1 MiB", good + std::string(1 << 21, '1') + ",2\n", "n=count('MONTH', a, b)",
       "line 3: record longer than 1048576 bytes"},
  };
  for (const untouched_case& c : cases) {
    write_file(path("in.csv"), c.input);
    // Set afresh for each case, so that a case which damages the file cannot hide behind the one
    // before it.
    write_file(path("out.csv"), "what was there\n");
    const run_result r = run({"apply", path("in.csv"), "-o", path("out.csv"), "--add", c.add});
    EXPECT_EQ(r.status, 2) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("no output was written"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(read_file(path("out.csv")), "what was there\n") << c.name;
  }
  // Nothing is left behind beside the target.
  const run_result listing =
      run({"apply", path("in.csv"), "-o", path("out.csv"), "--add", "n=count('MONTH', a, b)"});
  size_t files = 0;
  // Counts names that begin with a point, adding 1 or 0 for each entry; the iterator itself leaves
  // out the entries "." and "..".
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    files += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(listing.status, 2);

  // A device that fills up: the message says the output is incomplete.
  write_file(path("in.csv"), good);
  // On Linux every write to /dev/full fails for lack of space. A device cannot be replaced whole
  // as a file can, so the message speaks of an incomplete output and not of one that was not
  // written.
  const run_result full =
      run({"apply", path("in.csv"), "-o", "/dev/full", "--add", "n=count('MONTH', a, b)"});
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("cannot write /dev/full"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("the output is incomplete"), std::string::npos) << full.err;

  // On success the file is replaced whole, keeping its mode.
  write_file(path("out.csv"), "old\n");
  // An unusual mode, so that a replacement file created with the common default of 0644 would be
  // noticed.
  chmod(path("out.csv").c_str(), 0640);
  const run_result ok =
      run({"apply", path("in.csv"), "-o", path("out.csv"), "--add", "n=count('MONTH', a, b)"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(read_file(path("out.csv")), "a,b,n\n2015-01-01,2015-02-01,1\n");
  struct stat st {};
  ASSERT_EQ(stat(path("out.csv").c_str(), &st), 0);
  // Masks off the bits for the file type, which st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IvlCli, ApplyReadsStandardInputOtherDelimitersAndAByteOrderMark) {
  // A byte order mark before a quoted header field, CR line ends, semicolons.
  const run_result semicolons =
      run({"apply", "-", "--delimiter", ";", "--add", "n=count('MONTH', a, b)", "--add",
           "e=advance('MONTH', a, 0, 'E')"},
          "\xEF\xBB\xBF\"a\";b\r2015-01-31;2015-02-01\r\"x;y\";2015-03-01\r");
  EXPECT_EQ(semicolons.status, 1) << semicolons.err;  // x;y is no date
  // The quotes around the header field a are gone because it does not need them, while "x;y" keeps
  // its quotes since it contains the delimiter. Both definitions fail on that row and leave ".",
  // and the CR line ends become plain line breaks.
  EXPECT_EQ(semicolons.out,
            "a;b;n;e\n2015-01-31;2015-02-01;1;2015-01-31\n\"x;y\";2015-03-01;.;.\n");
  // The delimiter arrives as two characters, a backslash and a t, as a shell would pass it; the
  // command has to turn them into a tab.
  const run_result tabs =
      run({"apply", "-", "--delimiter", "\\t", "--add", "n=count('MONTH', a, b)"},
          "a\tb\n2015-01-31\t2015-02-01\n");
  EXPECT_EQ(tabs.status, 0) << tabs.err;
  EXPECT_EQ(tabs.out, "a\tb\tn\n2015-01-31\t2015-02-01\t1\n");
  const run_result quote =
      run({"apply", "-", "--delimiter", "\"", "--add", "n=count('MONTH', a, b)"}, "a\n");
  EXPECT_EQ(quote.status, 2);
  EXPECT_NE(quote.err.find("--delimiter takes one character other than a quote"),
            std::string::npos);
}

TEST_F(IvlCli, ProblemsOfACalendarFileAreShownWithTheFailure) {
  // Three files with one property each: a day that does not exist, a name in upper case, and rows
  // out of order.
  write_file(path("bad.csv"), "BEGIN:DATE9.\n2015-01-01\n2015-02-31\n");
  write_file(path("UPPER.csv"), "BEGIN:DATE9.\n2015-01-01\n2015-02-01\n");
  write_file(path("unordered.csv"), "BEGIN:DATE9.\n2015-02-01\n2015-01-01\n2015-03-01\n");
  const run_result bad =
      run({"--intervalds", "B=WORK.BAD", "count", "B", "2015-01-01", "2015-03-01"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.csv: line 3, column 1 (BEGIN): '2015-02-31'"), std::string::npos)
      << bad.err;
  EXPECT_NE(bad.err.find("argument 1 (interval) 'B': its data set cannot be used"),
            std::string::npos)
      << bad.err;
  // A member is found in lower case or as written.
  const run_result upper =
      run({"--intervalds", "U=WORK.UPPER", "count", "U", "2015-01-01", "2015-03-01"});
  EXPECT_EQ(upper.out, "1\n") << upper.err;
  // Rows out of order: one warning for the calendar however many calls meet it.
  const run_result unordered =
      run({"batch", "--intervalds", "O=WORK.UNORDERED"},
          "count,O,2015-01-01,2015-03-01\ncount,O,2015-01-01,2015-04-01\n");
  EXPECT_EQ(unordered.status, 0);
  // Both requests use the same calendar in one process, and both must be answered although the
  // rows are out of order, which is a warning and no failure.
  size_t warnings = 0;
  for (size_t at = unordered.err.find("not in order"); at != std::string::npos;
       at = unordered.err.find("not in order", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << unordered.err;
}

// ---- the README shows what the command prints -----------------------------------

TEST_F(IvlCli, DocumentationExamplesPrintWhatTheyShow) {
  // Every "$ ... scripts/ivl ..." line of an indented example in README.md
  // and docs/*.md, joined with its continuation lines, is run from the
  // source folder with the built command; what it prints (both streams, as
  // a terminal shows them) must be the example's next lines.
  std::vector<std::string> documents = {std::string(IVL_SOURCE_DIR) + "/README.md"};
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(IVL_SOURCE_DIR) + "/docs"))
    if (entry.path().extension() == ".md") documents.push_back(entry.path().string());
  std::sort(documents.begin() + 1, documents.end());
  std::map<std::string, size_t> examples;
  for (const std::string& document : documents) {
    std::istringstream readme(read_file(document));
    std::vector<std::string> lines;
    for (std::string line; std::getline(readme, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
      // A command counts only if "$ " is the first thing on its line after blanks, so a mention in
      // running text is not taken for an example.
      const size_t dollar = lines[i].find("$ ");
      if (dollar == std::string::npos || lines[i].find("scripts/ivl") == std::string::npos ||
          lines[i].find_first_not_of(' ') != dollar)
        continue;
      const std::string indent = lines[i].substr(0, dollar);
      std::string command = lines[i].substr(dollar + 2);
      // Joins a command that goes on over several lines: the backslash gives way to one blank, and
      // the next line loses its indentation. i moves along, so these lines are not taken for
      // output.
      while (!command.empty() && command.back() == '\\' && i + 1 < lines.size()) {
        ++i;
        command = command.substr(0, command.size() - 1) + " " +
                  lines[i].substr(lines[i].find_first_not_of(' '));
      }
      // The output: the indented lines up to the next command or paragraph
      // (blank lines inside it included, blank lines after it not).
      std::string shown, blanks;
      // An empty line passes whatever the indentation. Any other line must have the command's
      // indentation and must not begin the next command after it.
      auto is_output = [&](const std::string& line) {
        return line.empty() ||
               (line.rfind(indent, 0) == 0 && line.compare(indent.size(), 2, "$ ") != 0);
      };
      // Without indentation each following line would count as output, up to the end of the
      // document, so such a command is expected to print nothing. Moving i here makes the outer
      // loop go on after the example.
      while (!indent.empty() && i + 1 < lines.size() && is_output(lines[i + 1])) {
        const std::string& next = lines[++i];
        if (next.empty()) {
          blanks += "\n";
          continue;
        }
        shown += blanks + next.substr(indent.size()) + "\n";
        blanks.clear();
      }
      // Replaces each occurrence, since an example may call the command more than once, as in a
      // pipeline. sizeof counts the terminating null of the literal, hence 12 - 1 = 11 characters.
      for (size_t at = command.find("scripts/ivl"); at != std::string::npos;
           at = command.find("scripts/ivl", at))
        command.replace(at, sizeof "scripts/ivl" - 1, IVL);
      // The braces group the example so that the redirection covers all of a pipeline or list and
      // not just its last command. 2>&1 comes after the file so that both streams end up in it.
      const std::string script = "cd '" + std::string(IVL_SOURCE_DIR) + "' && { " + command +
                                 " ; } > '" + path("example") + "' 2>&1";
      // The exit status is left aside because an example may well show a failure; what counts is
      // the text it prints.
      std::system(script.c_str());
      EXPECT_EQ(read_file(path("example")), shown) << document << ": " << command;
      ++examples[document.substr(document.rfind('/') + 1)];
    }
  }
  // The examples were found: the front page's quick start, and the command's
  // and the intervals' references, which are mostly examples.
  EXPECT_GE(examples["README.md"], 5u);
  // Guards against a test that passes because it found nothing: if the indentation or the
  // command's name in the documents changed, no example would be run. A document that was not seen
  // counts as 0 here.
  EXPECT_GE(examples["ivl.md"], 20u);
  EXPECT_GE(examples["intervals.md"], 10u);
}

}  // namespace

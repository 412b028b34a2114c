// Calendar files that change while the engine reads them: every answer comes
// from one whole version of the file (the same for every interval naming it
// within a call) or the call fails with a diagnostic naming the file; a file
// is checked once per request, and the next request sees a change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/datasets/data_set_services.h"
#include "host/embed/embed_session.h"
#include "host/ivl_host.h"
#include "tests/support/reference_dates.h"

namespace {

namespace fs = std::filesystem;

using session_ptr = std::unique_ptr<ivl_session, void (*)(ivl_session*)>;

// A calendar of rows periods of days days each from 1 January 1990, with END
// (every day number of five digits, so the size depends on rows only).
std::string calendar(int rows, int days) {
  std::string text = "BEGIN,END\n";
  const int64_t first = 10958;  // 1990-01-01
  for (int r = 0; r < rows; ++r) {
    const int64_t b = first + int64_t{r} * days;
    text += std::to_string(b) + "," + std::to_string(b + days - 1) + "\n";
  }
  return text;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class CalendarVersions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ivl_versions_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "live");
    fs::create_directories(dir_ / "quiet");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A session with library LIVE (the changing file) and QUIET (copies that
  // stay as they are); FA and FB name the same live file.
  session_ptr open_session() {
    char error[512] = "";
    session_ptr s(ivl_open(IVL_DEFAULT_MODULE_DIR, error, sizeof error), &ivl_close);
    EXPECT_NE(s, nullptr) << error;
    if (!s) return s;
    EXPECT_EQ(ivl_add_library(s.get(), "LIVE", (dir_ / "live").c_str(), error, sizeof error), 0)
        << error;
    EXPECT_EQ(ivl_add_library(s.get(), "QUIET", (dir_ / "quiet").c_str(), error, sizeof error), 0)
        << error;
    EXPECT_EQ(ivl_set_option(s.get(), "INTERVALDS",
                             "FA=LIVE.CAL FB=LIVE.CAL QA=QUIET.A QB=QUIET.B", error, sizeof error),
              0)
        << error;
    ivl_set_log_sink(
        s.get(),
        [](void* user, const char* line, size_t size) {
          static_cast<std::vector<std::string>*>(user)->emplace_back(line, size);
        },
        &log_);
    return s;
  }

  // Counts from before the first row to each end: the answers of a column
  // whose interval alternates between the names given.
  std::vector<double> counts(ivl_session* s, const std::vector<std::string>& names,
                             std::vector<int32_t>* codes = nullptr) {
    std::vector<ivl_text> intervals(ends_.size());
    for (size_t i = 0; i < ends_.size(); ++i) {
      const std::string& n = names[i % names.size()];
      intervals[i] = {n.data(), n.size()};
    }
    const std::vector<double> starts(ends_.size(), 10000.0);
    std::vector<double> out(ends_.size());
    std::vector<int32_t> own(ends_.size());
    ivl_count(s, ends_.size(), {intervals.data(), 1}, {starts.data(), 1}, {ends_.data(), 1},
              {nullptr, 0}, out.data(), codes ? (codes->resize(ends_.size()), codes->data())
                                              : own.data(),
              nullptr);
    return out;
  }

  fs::path dir_;
  std::vector<std::string> log_;
  // Ends spread over both calendars' rows and beyond them.
  std::vector<double> ends_ = [] {
    std::vector<double> e;
    for (int i = 0; i < 60; ++i) e.push_back(10958.0 + i * 190);
    return e;
  }();
};

// A writer truncates the file and writes another version in pieces, over and
// over: in 1 KB chunks (cut anywhere) and in pieces that end at a line end
// (every moment of it looks like a whole, shorter calendar). Every column the
// engine answers meanwhile is the quiet answer of one version, for FA and FB
// alike, or fails with a diagnostic naming the file.
TEST_F(CalendarVersions, AFileRewrittenInPlaceIsNeverReadHalfWritten) {
  const std::string a = calendar(500, 28), b = calendar(400, 21);
  write_file(dir_ / "quiet" / "a.csv", a);
  write_file(dir_ / "quiet" / "b.csv", b);
  const fs::path live = dir_ / "live" / "cal.csv";
  write_file(live, a);
  session_ptr s = open_session();
  ASSERT_TRUE(s);
  // Let the quiet files settle before they are read.
  ::usleep(30000);
  const std::vector<double> want_a = counts(s.get(), {"QA"});
  const std::vector<double> want_b = counts(s.get(), {"QB"});
  ASSERT_NE(want_a, want_b);

  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    for (int round = 0; std::chrono::steady_clock::now() < stop; ++round) {
      const std::string& text = round % 2 == 0 ? b : a;
      const int fd = ::open(live.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) ::_exit(1);
      size_t at = 0;
      while (at < text.size()) {
        size_t piece = 1024;
        if ((round / 2) % 2 == 1) {
          // Up to a line end some 40 lines on.
          size_t end = at;
          for (int lines = 0; lines < 40 && end < text.size(); ++lines)
            end = text.find('\n', end) + 1;
          piece = end - at;
        }
        if (piece > text.size() - at) piece = text.size() - at;
        if (::write(fd, text.data() + at, piece) != static_cast<ssize_t>(piece)) ::_exit(1);
        at += piece;
        ::usleep(200);
      }
      ::close(fd);
      ::usleep(40000);  // whole for a moment
    }
    ::_exit(0);
  }

  int whole_a = 0, whole_b = 0, failed = 0, wrong = 0;
  int status = 0;
  while (::waitpid(writer, &status, WNOHANG) == 0) {
    std::vector<int32_t> codes;
    const std::vector<double> got = counts(s.get(), {"FA", "FB"}, &codes);
    bool any_failed = false;
    for (int32_t c : codes) any_failed = any_failed || c != 0;
    if (got == want_a) {
      ++whole_a;
    } else if (got == want_b) {
      ++whole_b;
    } else if (any_failed) {
      // Failed rows, and the others of one version.
      ++failed;
      for (size_t i = 0; i < got.size(); ++i) {
        if (codes[i] != 0) continue;
        const bool one = got[i] == want_a[i] || got[i] == want_b[i];
        if (!one) ++wrong;
      }
    } else {
      ++wrong;
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(wrong, 0) << whole_a << " A, " << whole_b << " B, " << failed << " failed";
  EXPECT_GT(whole_a + whole_b, 0);
  if (failed > 0) {
    bool named = false;
    for (const std::string& line : log_)
      named = named || (line.find(live.string()) != std::string::npos &&
                        line.find("changed while it was read") != std::string::npos);
    EXPECT_TRUE(named) << "a failed call left no diagnostic naming " << live << "; first line: "
                       << (log_.empty() ? std::string("none") : log_.front());
  }
  // Quiet again: the last version written, whole.
  ::usleep(30000);
  const std::vector<double> last = counts(s.get(), {"FA", "FB"});
  EXPECT_TRUE(last == want_a || last == want_b);
}

// A column call is one request: the file is looked at once for all its rows,
// and the next call sees the file as it is then (also a change that keeps
// the size).
TEST_F(CalendarVersions, OneCheckPerRequestAndTheNextRequestSeesAChange) {
  const std::string a = calendar(300, 28), b = calendar(300, 21);
  ASSERT_EQ(a.size(), b.size());
  write_file(dir_ / "quiet" / "a.csv", a);
  write_file(dir_ / "quiet" / "b.csv", b);
  write_file(dir_ / "live" / "cal.csv", a);
  session_ptr s = open_session();
  ASSERT_TRUE(s);
  ::usleep(30000);
  const std::vector<double> want_a = counts(s.get(), {"QA"});
  const std::vector<double> want_b = counts(s.get(), {"QB"});
  ASSERT_NE(want_a, want_b);
  EXPECT_EQ(counts(s.get(), {"FA", "FB"}), want_a);

  refhost::DataSetFileCache& cache = s->host->data_sets().file_cache();
  const uint64_t checks = cache.stat_count();
  const uint64_t parses = cache.parse_count();
  EXPECT_EQ(counts(s.get(), {"FA", "FB"}), want_a);
  EXPECT_EQ(cache.stat_count() - checks, 1u);  // once for 60 rows of FA and FB
  EXPECT_EQ(cache.parse_count(), parses);

  write_file(dir_ / "live" / "cal.csv", b);
  EXPECT_EQ(counts(s.get(), {"FA", "FB"}), want_b);
  EXPECT_EQ(cache.parse_count(), parses + 1);

  // Calls held in one request share one check: a change in between is seen
  // only by the next request.
  ivl_begin_request(s.get());
  EXPECT_EQ(counts(s.get(), {"FA"}), want_b);
  write_file(dir_ / "live" / "cal.csv", a);
  EXPECT_EQ(counts(s.get(), {"FB"}), want_b);
  ivl_end_request(s.get());
  EXPECT_EQ(counts(s.get(), {"FB", "FA"}), want_a);
}

// ivl_request_versions: what one request read, the same for two sessions
// reading one version of the file, another once the file is replaced (by
// rename, as a writer should), none before the request reads anything, and
// the same again for the first version's bytes.
TEST_F(CalendarVersions, RequestVersionsTellWhichVersionARequestRead) {
  const std::string a = calendar(300, 28), b = calendar(300, 21);
  write_file(dir_ / "live" / "cal.csv", a);
  ::usleep(30000);
  session_ptr s1 = open_session(), s2 = open_session();
  ASSERT_TRUE(s1);
  ASSERT_TRUE(s2);
  auto read_in_request = [&](ivl_session* s, uint64_t* before) {
    ivl_begin_request(s);
    *before = ivl_request_versions(s);
    counts(s, {"FA", "FB"});
    const uint64_t v = ivl_request_versions(s);
    ivl_end_request(s);
    return v;
  };
  uint64_t before = 1;
  const uint64_t v1 = read_in_request(s1.get(), &before);
  EXPECT_EQ(before, 0u);
  EXPECT_NE(v1, 0u);
  EXPECT_EQ(read_in_request(s2.get(), &before), v1);
  EXPECT_EQ(read_in_request(s1.get(), &before), v1);  // kept parse, same version
  EXPECT_EQ(ivl_request_versions(s1.get()), 0u);      // outside a request

  write_file(dir_ / "next.csv", b);
  fs::rename(dir_ / "next.csv", dir_ / "live" / "cal.csv");
  ::usleep(30000);
  const uint64_t v2 = read_in_request(s1.get(), &before);
  EXPECT_NE(v2, 0u);
  EXPECT_NE(v2, v1);
  EXPECT_EQ(read_in_request(s2.get(), &before), v2);

  // The first version's bytes again (a new file): the first version's number.
  write_file(dir_ / "next.csv", a);
  fs::rename(dir_ / "next.csv", dir_ / "live" / "cal.csv");
  ::usleep(30000);
  EXPECT_EQ(read_in_request(s2.get(), &before), v1);

  // A request reading two calendars is told apart from one reading either.
  write_file(dir_ / "quiet" / "a.csv", a);
  ivl_begin_request(s1.get());
  counts(s1.get(), {"FA"});
  counts(s1.get(), {"QA"});
  const uint64_t both = ivl_request_versions(s1.get());
  ivl_end_request(s1.get());
  EXPECT_NE(both, v1);
  EXPECT_NE(both, 0u);
  EXPECT_EQ(ivl_request_versions(nullptr), 0u);
}

// ivl batch while the calendar is rewritten in place: every line answered
// with result code 0 is the quiet answer of one version of the file.
TEST_F(CalendarVersions, BatchAnswersComeFromWholeVersions) {
  const std::string ivl = std::string(IVL_BIN_DIR) + "/ivl";
  if (::access(ivl.c_str(), X_OK) != 0) GTEST_SKIP() << "no ivl command at " << ivl;
  const std::string a = calendar(500, 28), b = calendar(400, 21);
  write_file(dir_ / "quiet" / "a.csv", a);
  write_file(dir_ / "quiet" / "b.csv", b);
  const fs::path live = dir_ / "live" / "cal.csv";
  write_file(live, a);
  {
    std::ofstream in(dir_ / "lines.csv");
    for (int i = 0; i < 30000; ++i)
      in << "count," << (i % 2 ? "FA" : "FB") << ",10000," << 10958 + (i * 37) % 12000 << "\n";
  }
  ::usleep(30000);
  // The answers of one run: its output lines.
  auto run = [&](const std::string& intervalds, const std::string& out) {
    const std::string command = ivl + " batch --raw --library LIVE=" + (dir_ / "live").string() +
                                " --library QUIET=" + (dir_ / "quiet").string() +
                                " --intervalds '" + intervalds + "' " +
                                "--in " + (dir_ / "lines.csv").string() + " > " + (dir_ / out).string() +
                                " 2>/dev/null";
    (void)std::system(command.c_str());
    std::vector<std::string> lines;
    std::ifstream got(dir_ / out);
    for (std::string line; std::getline(got, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> want_a = run("FA=QUIET.A FB=QUIET.A", "a.out");
  const std::vector<std::string> want_b = run("FA=QUIET.B FB=QUIET.B", "b.out");
  ASSERT_EQ(want_a.size(), 30000u);
  ASSERT_EQ(want_b.size(), 30000u);
  ASSERT_NE(want_a, want_b);

  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    for (int round = 0; std::chrono::steady_clock::now() < stop; ++round) {
      const std::string& text = round % 2 == 0 ? b : a;
      const int fd = ::open(live.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) ::_exit(1);
      for (size_t at = 0; at < text.size(); at += 1024) {
        const size_t piece = std::min<size_t>(1024, text.size() - at);
        if (::write(fd, text.data() + at, piece) != static_cast<ssize_t>(piece)) ::_exit(1);
        ::usleep(300);
      }
      ::close(fd);
      ::usleep(30000);
    }
    ::_exit(0);
  }
  size_t answered = 0, wrong = 0;
  int status = 0;
  for (int k = 0; ::waitpid(writer, &status, WNOHANG) == 0; ++k) {
    const std::vector<std::string> got = run("FA=LIVE.CAL FB=LIVE.CAL", "live.out");
    ASSERT_EQ(got.size(), want_a.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // value,code,flagged: a failed line carries its code.
      if (got[i].find(",0,0") == std::string::npos) continue;
      ++answered;
      if (got[i] != want_a[i] && got[i] != want_b[i]) ++wrong;
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(wrong, 0u) << "of " << answered << " lines answered";
  EXPECT_GT(answered, 0u);
}

}  // namespace

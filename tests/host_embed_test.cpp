// The embedding interface: column calls against calls made one at a time
// with a host-built argument block, rows the block cannot carry, bad
// arguments, sessions side by side (each with its own module image) and on
// many threads, and opening and closing many sessions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/datasets/data_set_file.h"
#include "host/datasets/data_set_services.h"
#include "host/embed/embed_session.h"
#include "host/ivl_host.h"
#include "host/services/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/missing_value.h"
#include "module/frame/module_entry.h"
#include "tests/support/argument_builder.h"
#include "tests/support/reference_dates.h"

namespace {

using ivltest::datetime;
using ivltest::day;

using session_ptr = std::unique_ptr<ivl_session, decltype(&ivl_close)>;

session_ptr open_session(const char* dir = IVL_DEFAULT_MODULE_DIR) {
  char error[256] = "";
  session_ptr s(ivl_open(dir, error, sizeof error), &ivl_close);
  EXPECT_NE(s, nullptr) << error;
  return s;
}

// The example fiscal calendar as the custom interval FISCAL.
void add_fiscal(ivl_session* s) {
  char error[256] = "";
  ASSERT_EQ(ivl_add_library(s, "EX", IVL_SOURCE_DIR "/examples", error, sizeof error), 0) << error;
  ASSERT_EQ(ivl_set_option(s, "INTERVALDS", "FISCAL=EX.FISCAL445", error, sizeof error), 0)
      << error;
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

struct answer {
  double value;
  int32_t code;
  uint8_t flagged;
  bool operator==(const answer& o) const {
    return bits(value) == bits(o.value) && code == o.code && flagged == o.flagged;
  }
};

std::ostream& operator<<(std::ostream& os, const answer& a) {
  return os << "{" << a.value << " (0x" << std::hex << bits(a.value) << std::dec << "), code "
            << a.code << ", flag " << int{a.flagged} << "}";
}

// One request: texts 1, 4, 5 and numbers 2, 3 (unused texts are ignored).
struct request {
  std::string interval;
  double start;
  double third;      // end or n
  std::string word;  // method or alignment
  std::string base;
};

ivl_text text_of(const std::string& s) { return {s.data(), s.size()}; }

// The same requests one at a time, each in a fresh argument block built as
// the host builds it, through a module loaded by a host session of its own.
class one_by_one {
 public:
  one_by_one() {
    module_ = session_.load_module();
    EXPECT_NE(module_, nullptr) << session_.last_error();
    session_.data_sets().assign_library("EX", IVL_SOURCE_DIR "/examples");
    session_.set_option("INTERVALDS", "FISCAL=EX.FISCAL445");
  }

  answer call(bool advance, const request& r, int count) {
    refhost::CurrentSession current(&session_);
    ivltest::argument_builder b;
    b.text(r.interval, static_cast<int>(r.interval.size())).number(r.start).number(r.third);
    if (count >= 4) b.text(r.word, static_cast<int>(r.word.size()));
    if (count >= 5) b.text(r.base, static_cast<int>(r.base.size()));
    double result = 0;
    const int32_t code = advance ? module_->vector->advance(b.block(), &result)
                                 : module_->vector->count(b.block(), &result);
    uint8_t flagged = 0;
    for (int i = 1; i <= count && flagged == 0; ++i)
      if (b.flag_byte(i) & ivl::ARGUMENT_INVALID) flagged = static_cast<uint8_t>(i);
    return {result, code, flagged};
  }

 private:
  refhost::Session session_;
  const refhost::LoadedModule* module_ = nullptr;
};

// Columns over requests, each argument a column or (broadcast) the first
// row's value with stride 0.
struct columns {
  explicit columns(const std::vector<request>& rows) {
    for (const request& r : rows) {
      interval.push_back(text_of(r.interval));
      start.push_back(r.start);
      third.push_back(r.third);
      word.push_back(text_of(r.word));
      base.push_back(text_of(r.base));
    }
  }
  std::vector<ivl_text> interval, word, base;
  std::vector<double> start, third;
};

template <typename T>
auto column_of(const std::vector<T>& v, bool scalar) {
  using column = std::conditional_t<std::is_same_v<T, double>, ivl_numbers, ivl_texts>;
  return column{v.data(), scalar ? 0 : 1};
}

// Which arguments a call sequence passes, and which are one value for all.
struct shape {
  const char* name;
  bool advance;
  int count;           // 3, 4 or 5 arguments
  unsigned broadcast;  // bit i: argument i is a scalar
};

std::vector<answer> run_columns(ivl_session* s, const shape& sh, const std::vector<request>& rows) {
  const columns c(rows);
  std::vector<double> out(rows.size());
  std::vector<int32_t> codes(rows.size());
  std::vector<uint8_t> flags(rows.size());
  auto scalar = [&](int i) { return (sh.broadcast >> i & 1) != 0; };
  const ivl_texts absent{nullptr, 0};
  const ivl_texts w = sh.count >= 4 ? column_of(c.word, scalar(4)) : absent;
  const ivl_texts b = sh.count >= 5 ? column_of(c.base, scalar(5)) : absent;
  size_t failed;
  if (sh.advance) {
    failed =
        ivl_advance(s, rows.size(), column_of(c.interval, scalar(1)), column_of(c.start, scalar(2)),
                    column_of(c.third, scalar(3)), w, b, out.data(), codes.data(), flags.data());
  } else {
    failed =
        ivl_count(s, rows.size(), column_of(c.interval, scalar(1)), column_of(c.start, scalar(2)),
                  column_of(c.third, scalar(3)), w, out.data(), codes.data(), flags.data());
  }
  std::vector<answer> answers;
  size_t nonzero = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    answers.push_back({out[i], codes[i], flags[i]});
    nonzero += codes[i] != 0;
  }
  EXPECT_EQ(failed, nonzero) << sh.name << ": the answer counts the rows whose code is not 0";
  return answers;
}

const double MISSING = ivl::missing_value();
const double MISSING_A = std::bit_cast<double>(uint64_t{0xFFFFBE0000000000ull});

std::vector<request> count_requests() {
  // clang-format off
  return {
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "C", ""},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "D", ""},
      {"YEAR", day(2000, 6, 1), day(2024, 5, 31), "CONTINUOUS", ""},
      {"DTHOUR", datetime(2024, 5, 3, 8, 15), datetime(2024, 5, 3, 17, 5), "discrete", ""},
      {"WEEKDAY", day(2024, 5, 3), day(2024, 6, 3), "D", ""},
      {"R445QTR", day(2020, 1, 1), day(2023, 7, 9), "C", ""},
      {"FISCAL", day(2015, 1, 1), day(2015, 12, 31), "D", ""},
      {"MONTHS", day(2015, 1, 1), day(2015, 3, 1), "D", ""},   // not an interval
      {"MONTH", MISSING, day(2015, 3, 1), "D", ""},            // missing start
      {"MONTH", day(2015, 1, 1), MISSING_A, "C", ""},          // special missing end
      {"MONTH", day(2015, 1, 1), day(2015, 3, 1), "X", ""},    // bad method
      {"", day(2015, 1, 1), day(2015, 3, 1), "", ""},          // empty texts
      {" week ", day(2015, 1, 1), day(2015, 3, 1), " c ", ""},
  };
  // clang-format on
}

std::vector<request> advance_requests() {
  return {
      {"MONTH", day(2015, 1, 31), 1, "M", ""},
      {"MONTH", day(2015, 1, 31), 1, "E", ""},
      {"QTR", day(2015, 2, 10), 2, "SAMEDAY", ""},
      {"DTDAY", datetime(2024, 5, 3, 10, 30), 1, "S", ""},
      {"WEEKDAY67W", day(2024, 5, 2), 1, "B", ""},
      {"R445MON", day(2024, 1, 15), 1, "E", ""},
      {"FISCAL", day(2015, 2, 10), 1, "E", ""},
      {"YEAR", day(2015, 2, 10), -3, "S", "MONTH"},
      {"MONTH2", day(2015, 2, 10), 1.5, "B", "YEAR"},
      {"MONTH", day(2015, 1, 31), 1, "BEGINS", ""},  // bad alignment
      {"MONTH", day(2015, 1, 31), MISSING, "E", "QTR"},
      {"MONTH", MISSING_A, 1, "E", "NOPE"},
      {"NOPE", day(2015, 1, 31), 1, "E", "MONTH"},
  };
}

// Column calls give what the same requests give one at a time, for every
// number of arguments and with each argument broadcast from one value.
TEST(EmbedCalls, ColumnsAnswerAsOneCallAtATime) {
  session_ptr s = open_session();
  add_fiscal(s.get());
  one_by_one reference;
  const shape shapes[] = {
      {"count, 3 arguments", false, 3, 0},
      {"count, 4 arguments", false, 4, 0},
      {"count, interval broadcast", false, 4, 1u << 1},
      {"count, start and method broadcast", false, 4, 1u << 2 | 1u << 4},
      {"count, every argument broadcast", false, 4, 0x1E},
      {"advance, 3 arguments", true, 3, 0},
      {"advance, 4 arguments", true, 4, 0},
      {"advance, 5 arguments", true, 5, 0},
      {"advance, n and alignment broadcast", true, 5, 1u << 3 | 1u << 4},
      {"advance, base broadcast", true, 5, 1u << 5},
  };
  for (const shape& sh : shapes) {
    SCOPED_TRACE(sh.name);
    const std::vector<request> rows = sh.advance ? advance_requests() : count_requests();
    const std::vector<answer> got = run_columns(s.get(), sh, rows);
    if (sh.broadcast == 0 && sh.count == 4) {
      // The custom calendar is served in both (a failure in both would agree).
      EXPECT_EQ(got[6], (answer{sh.advance ? day(2015, 3, 28) : 12.0, 0, 0}));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      request r = rows[i];
      // A broadcast argument is the first row's value in every row.
      if (sh.broadcast >> 1 & 1) r.interval = rows[0].interval;
      if (sh.broadcast >> 2 & 1) r.start = rows[0].start;
      if (sh.broadcast >> 3 & 1) r.third = rows[0].third;
      if (sh.broadcast >> 4 & 1) r.word = rows[0].word;
      if (sh.broadcast >> 5 & 1) r.base = rows[0].base;
      answer expected = reference.call(sh.advance, r, sh.count);
      if (!sh.advance && expected.code != 0 && expected.flagged == 0) {
        // The count flags nothing; the host names the argument at fault.
        expected.flagged = r.interval.empty()                               ? 1
                           : std::isnan(r.start)                            ? 2
                           : std::isnan(r.third)                            ? 3
                           : sh.count == 4 && (r.word == "X" || r.word.empty()) ? 4
                                                                            : 0;
      }
      if (sh.advance && sh.count == 5 && expected.flagged == 0 &&
          ((r.interval == "MONTH2" && r.base == "YEAR") ||
           (r.interval == "MONTH" && r.base == "QTR"))) {
        // A base coarser than the interval is refused by the host.
        expected = {MISSING, IVL_STATUS_INVALID_ARGUMENT, 5};
      }
      EXPECT_EQ(got[i], expected)
          << "row " << i << ": " << r.interval << " " << r.start << " " << r.third << " '" << r.word
          << "' '" << r.base << "'";
    }
  }
}

// Rows laid out with a stride of more than one value (every other element
// of an interleaved array) and a negative stride (a column read backwards).
TEST(EmbedCalls, StridesPickTheRowsValues) {
  session_ptr s = open_session();
  const std::string month = "MONTH";
  const ivl_text interval = text_of(month);
  // start, end pairs interleaved.
  const double pairs[] = {day(2015, 1, 31), day(2015, 2, 1),  day(2015, 1, 1),
                          day(2016, 1, 1),  day(2015, 6, 30), day(2015, 3, 1)};
  double out[3];
  EXPECT_EQ(ivl_count(s.get(), 3, {&interval, 0}, {pairs, 2}, {pairs + 1, 2}, {nullptr, 0}, out,
                      nullptr, nullptr),
            0u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 12);
  EXPECT_EQ(out[2], -3);
  double reversed[3];
  EXPECT_EQ(ivl_count(s.get(), 3, {&interval, 0}, {pairs + 4, -2}, {pairs + 5, -2}, {nullptr, 0},
                      reversed, nullptr, nullptr),
            0u);
  EXPECT_EQ(reversed[0], -3);
  EXPECT_EQ(reversed[2], 1);
}

// A text the descriptor's 16-bit length cannot hold answers missing, invalid
// and its argument's number without a call; the rows around it are
// computed. A text without bytes is refused the same way.
TEST(EmbedCalls, TextsTheBlockCannotCarry) {
  session_ptr s = open_session();
  const std::string month = "MONTH", end = "E";
  const std::string longest(65535, ' ');
  const std::string too_long(65536, 'M');
  struct row_case {
    const char* name;
    ivl_text interval;
    ivl_text alignment;
    uint8_t flagged;  // 0: computed
  };
  const row_case cases[] = {
      {"ordinary", text_of(month), text_of(end), 0},
      {"interval of 65536 bytes", text_of(too_long), text_of(end), 1},
      {"alignment of 65536 bytes", text_of(month), text_of(too_long), 4},
      {"interval without bytes", {nullptr, 5}, text_of(end), 1},
      {"alignment of 65535 blanks reaches the module", text_of(month), text_of(longest), 4},
      {"ordinary again", text_of(month), text_of(end), 0},
  };
  const size_t n = std::size(cases);
  std::vector<ivl_text> intervals, alignments;
  for (const row_case& c : cases) {
    intervals.push_back(c.interval);
    alignments.push_back(c.alignment);
  }
  const double start = day(2015, 1, 31), one = 1;
  std::vector<double> out(n);
  std::vector<int32_t> codes(n);
  std::vector<uint8_t> flags(n);
  EXPECT_EQ(
      ivl_advance(s.get(), n, {intervals.data(), 1}, {&start, 0}, {&one, 0}, {alignments.data(), 1},
                  {nullptr, 0}, out.data(), codes.data(), flags.data()),
      4u);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].flagged == 0) {
      EXPECT_EQ(out[i], day(2015, 2, 28));
      EXPECT_EQ(codes[i], 0);
      EXPECT_EQ(flags[i], 0);
    } else {
      EXPECT_EQ(bits(out[i]), ivl::MISSING_BITS);
      EXPECT_EQ(codes[i], ivl::STATUS_INVALID_ARGUMENT);
      EXPECT_EQ(flags[i], cases[i].flagged);
    }
  }
}

// Bad arguments to the interface get an error (or every row refused), never
// a crash.
TEST(EmbedErrors, BadArgumentsAreAnswered) {
  char error[256];
  const std::string month = "MONTH", end = "E";
  const ivl_text interval = text_of(month), alignment = text_of(end);
  const double start = day(2015, 1, 31), one = 1;
  double out[2];
  int32_t codes[2];
  uint8_t flags[2];

  // No session.
  EXPECT_EQ(ivl_count(nullptr, 2, {&interval, 0}, {&start, 0}, {&start, 0}, {nullptr, 0}, out,
                      codes, flags),
            2u);
  EXPECT_EQ(bits(out[1]), ivl::MISSING_BITS);
  EXPECT_EQ(codes[1], ivl::STATUS_INVALID_ARGUMENT);
  EXPECT_NE(ivl_set_option(nullptr, "INTERVALDS", "X=A.B", error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("null"), std::string::npos) << error;
  EXPECT_NE(ivl_add_library(nullptr, "EX", ".", error, sizeof error), 0);
  uintptr_t words[ivl::VERSION_WORDS];
  EXPECT_NE(ivl_version(nullptr, words, ivl::VERSION_WORDS), 0);
  ivl_set_log_sink(nullptr, nullptr, nullptr);
  ivl_close(nullptr);

  // A module folder without the module.
  EXPECT_EQ(ivl_open("/nonexistent/folder", error, sizeof error), nullptr);
  EXPECT_NE(std::string(error).find("/nonexistent/folder"), std::string::npos) << error;

  session_ptr s = open_session();
  // Null and empty names, bad library names, a path with nothing there.
  EXPECT_NE(ivl_set_option(s.get(), nullptr, "x", error, sizeof error), 0);
  EXPECT_NE(ivl_set_option(s.get(), "", "x", error, sizeof error), 0);
  EXPECT_NE(ivl_add_library(s.get(), nullptr, ".", error, sizeof error), 0);
  EXPECT_NE(ivl_add_library(s.get(), "EX", nullptr, error, sizeof error), 0);
  EXPECT_NE(ivl_add_library(s.get(), "NINECHARS", ".", error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("NINECHARS"), std::string::npos) << error;
  EXPECT_NE(ivl_add_library(s.get(), "1X", ".", error, sizeof error), 0);
  EXPECT_NE(ivl_add_library(s.get(), "EX", "/nonexistent/folder", error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("/nonexistent/folder"), std::string::npos) << error;
  const std::string file = IVL_SOURCE_DIR "/examples/fiscal445.csv";
  EXPECT_NE(ivl_add_library(s.get(), "EX", file.c_str(), error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("not a folder"), std::string::npos) << error;
  // Messages are cut to fit, NUL included; a size of 0 writes nothing.
  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_NE(ivl_set_option(s.get(), "", "x", small, 5), 0);
  EXPECT_EQ(std::strlen(small), 4u);
  EXPECT_EQ(small[5], 'x');
  small[0] = 'x';
  EXPECT_NE(ivl_set_option(s.get(), "", "x", small, 0), 0);
  EXPECT_EQ(small[0], 'x');

  // A required column without data, a base without an alignment: every row
  // refused with the argument flagged.
  struct column_case {
    const char* name;
    ivl_texts interval;
    ivl_numbers start, n;
    ivl_texts alignment, base;
    uint8_t flagged;
  };
  // clang-format off
  const column_case cases[] = {
      {"no interval", {nullptr, 0}, {&start, 0}, {&one, 0}, {nullptr, 0}, {nullptr, 0}, 1},
      {"no start", {&interval, 0}, {nullptr, 0}, {&one, 0}, {nullptr, 0}, {nullptr, 0}, 2},
      {"no n", {&interval, 0}, {&start, 0}, {nullptr, 0}, {&alignment, 0}, {nullptr, 0}, 3},
      {"base without alignment", {&interval, 0}, {&start, 0}, {&one, 0}, {nullptr, 0},
       {&interval, 0}, 5},
  };
  // clang-format on
  for (const column_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        ivl_advance(s.get(), 2, c.interval, c.start, c.n, c.alignment, c.base, out, codes, flags),
        2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(bits(out[i]), ivl::MISSING_BITS);
      EXPECT_EQ(codes[i], ivl::STATUS_INVALID_ARGUMENT);
      EXPECT_EQ(flags[i], c.flagged);
    }
  }
  // No place for results: nothing is written, every row counts as failed.
  EXPECT_EQ(ivl_advance(s.get(), 2, {&interval, 0}, {&start, 0}, {&one, 0}, {nullptr, 0},
                        {nullptr, 0}, nullptr, nullptr, nullptr),
            2u);
  // Results without codes or flags.
  EXPECT_EQ(ivl_advance(s.get(), 1, {&interval, 0}, {&start, 0}, {&one, 0}, {&alignment, 0},
                        {nullptr, 0}, out, nullptr, nullptr),
            0u);
  EXPECT_EQ(out[0], day(2015, 2, 28));
  // Words beyond the record are left alone.
  uintptr_t more[ivl::VERSION_WORDS + 1];
  more[ivl::VERSION_WORDS] = 0x5A5A;
  EXPECT_EQ(ivl_version(s.get(), more, ivl::VERSION_WORDS + 1), 0);
  EXPECT_EQ(more[ivl::VERSION_WORDS], 0x5A5Au);
  EXPECT_STREQ(reinterpret_cast<const char*>(more[4]), "base");
}

// ---------------------------------------------------------------------------
// Sessions side by side.
// ---------------------------------------------------------------------------

// A folder of its own under the test temporary folder.
std::string fresh_folder(const std::string& name) {
  const std::string dir =
      ::testing::TempDir() + "host_embed_" + name + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

double count_one(ivl_session* s, const std::string& interval_text, double a, double b) {
  const ivl_text interval = text_of(interval_text);
  double out = 0;
  int32_t code = -1;
  ivl_count(s, 1, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, &out, &code, nullptr);
  EXPECT_EQ(code, 0) << interval_text;
  return out;
}

// Two live sessions: the second runs a private copy of the module, and each
// keeps its own custom calendar under the same name while calls alternate.
// (Were the image shared, the module would reach the host through the
// context of the session that started it last.)
TEST(EmbedSessions, EachLiveSessionHasItsOwnModule) {
  const std::string dir = fresh_folder("halves");
  std::ofstream(dir + "/halves.csv") << "BEGIN:DATE9.\n2015-01-01\n2015-07-01\n2016-01-01\n";
  session_ptr a = open_session();
  session_ptr b = open_session();
  add_fiscal(a.get());
  char error[256] = "";
  ASSERT_EQ(ivl_add_library(b.get(), "HALF", dir.c_str(), error, sizeof error), 0) << error;
  ASSERT_EQ(ivl_set_option(b.get(), "INTERVALDS", "FISCAL=HALF.HALVES", error, sizeof error), 0);

  EXPECT_FALSE(a->host->module_is_private_copy());
  EXPECT_TRUE(b->host->module_is_private_copy());
  EXPECT_NE(a->module->vector->count, b->module->vector->count);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(count_one(a.get(), "FISCAL", day(2015, 1, 1), day(2015, 12, 31)), 12);
    EXPECT_EQ(count_one(b.get(), "FISCAL", day(2015, 1, 1), day(2015, 12, 31)), 1);
  }
  // The first image is free again once its session has gone.
  a.reset();
  session_ptr c = open_session();
  EXPECT_FALSE(c->host->module_is_private_copy());
  EXPECT_EQ(count_one(b.get(), "FISCAL", day(2015, 1, 1), day(2015, 12, 31)), 1);
  EXPECT_EQ(count_one(c.get(), "MONTH", day(2015, 1, 31), day(2015, 2, 1)), 1);
  std::filesystem::remove_all(dir);
}

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Opening and closing many sessions, two alive at a time, leaves nothing
// behind: no descriptor of a private copy, no memory (the sanitizer build
// checks that at exit), no current session.
TEST(EmbedSessions, OpenAndCloseManySessions) {
  const size_t descriptors = open_descriptors();
  const refhost::Session* current = refhost::Session::current();
  session_ptr kept = open_session();
  for (int i = 0; i < 40; ++i) {
    session_ptr s = open_session();
    add_fiscal(s.get());
    EXPECT_EQ(count_one(s.get(), "FISCAL", day(2015, 1, 1), day(2015, 12, 31)), 12);
    if (i % 2 == 0) kept = std::move(s);  // the older one goes first now and then
  }
  kept.reset();
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(refhost::Session::current(), current);
}

// Sessions hold no descriptor for their module copies: a process whose
// descriptor limit is far below the number of its sessions opens them all,
// and each still runs a copy of its own (a new counter variable per copy).
// In a child process, so that the lowered limit and the many images end
// with it.
TEST(EmbedSessions, ManySessionsNeedNoDescriptorEach) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit low{48, 48};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(10);
    std::vector<ivl_session*> sessions;
    for (int i = 0; i < 150; ++i) {
      char error[256] = "";
      ivl_session* s = ivl_open(IVL_DEFAULT_MODULE_DIR, error, sizeof error);
      if (s == nullptr) {
        std::fprintf(stderr, "session %d: %s\n", i + 1, error);
        _exit(11);
      }
      sessions.push_back(s);
    }
    for (size_t i = 1; i < sessions.size(); ++i) {
      if (!sessions[i]->host->module_is_private_copy()) _exit(12);
      if (sessions[i]->module->vector->count == sessions[i - 1]->module->vector->count) _exit(13);
    }
    for (ivl_session* s : sessions) {
      if (count_one(s, "MONTH", day(2015, 1, 31), day(2015, 2, 1)) != 1) _exit(14);
    }
    // Closed and opened again, the descriptor numbers and copies come back.
    for (size_t i = 1; i < sessions.size(); i += 2) ivl_close(sessions[i]);
    for (size_t i = 1; i < sessions.size(); i += 2) {
      sessions[i] = ivl_open(IVL_DEFAULT_MODULE_DIR, nullptr, 0);
      if (sessions[i] == nullptr) _exit(15);
      if (count_one(sessions[i], "MONTH", day(2015, 1, 31), day(2015, 2, 1)) != 1) _exit(16);
    }
    for (ivl_session* s : sessions) ivl_close(s);
    _exit(::testing::Test::HasFailure() ? 17 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The shared host library finds the module beside itself when no folder is
// given.
TEST(EmbedSessions, SharedLibraryFindsTheModuleBesideIt) {
  void* library = dlopen(IVL_DEFAULT_MODULE_DIR "/libivlhost.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto open = reinterpret_cast<decltype(&ivl_open)>(dlsym(library, "ivl_open"));
  auto count = reinterpret_cast<decltype(&ivl_count)>(dlsym(library, "ivl_count"));
  auto close = reinterpret_cast<decltype(&ivl_close)>(dlsym(library, "ivl_close"));
  ASSERT_TRUE(open != nullptr && count != nullptr && close != nullptr);
  EXPECT_EQ(dlsym(library, "_ZN7refhost7SessionC1Ev"), nullptr) << "only ivl_* is visible";
  char error[256] = "";
  ivl_session* s = open(nullptr, error, sizeof error);
  ASSERT_NE(s, nullptr) << error;
  const std::string month = "MONTH";
  const ivl_text interval = text_of(month);
  const double a = day(2015, 1, 31), b = day(2015, 3, 1);
  double out = 0;
  EXPECT_EQ(count(s, 1, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, &out, nullptr, nullptr),
            0u);
  EXPECT_EQ(out, 2);
  close(s);
}

// The log sink receives the module's log lines and the data set store's
// diagnostics, and nothing once it is taken away.
TEST(EmbedSessions, LogSinkHearsWhyADataSetCannotBeHad) {
  session_ptr s = open_session();
  char error[256] = "";
  ASSERT_EQ(ivl_add_library(s.get(), "EX", IVL_SOURCE_DIR "/examples", error, sizeof error), 0);
  ASSERT_EQ(ivl_set_option(s.get(), "INTERVALDS", "GONE=EX.NOSUCH", error, sizeof error), 0);
  std::vector<std::string> lines;
  ivl_set_log_sink(
      s.get(),
      [](void* user, const char* line, size_t size) {
        static_cast<std::vector<std::string>*>(user)->emplace_back(line, size);
      },
      &lines);
  const std::string gone = "GONE";
  const ivl_text interval = text_of(gone);
  const double a = day(2015, 1, 1), b = day(2015, 6, 1);
  double out = 0;
  EXPECT_EQ(
      ivl_count(s.get(), 1, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, &out, nullptr, nullptr),
      1u);
  bool named = false;
  for (const std::string& line : lines)
    named = named || line.find("EX.NOSUCH") != std::string::npos;
  EXPECT_TRUE(named) << "lines heard: " << lines.size();
  // Each call that meets the missing data set says so again.
  const size_t first = lines.size();
  ivl_count(s.get(), 1, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, &out, nullptr, nullptr);
  EXPECT_GT(lines.size(), first);
  ivl_set_log_sink(s.get(), nullptr, nullptr);
  const size_t heard = lines.size();
  ivl_count(s.get(), 1, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, &out, nullptr, nullptr);
  EXPECT_EQ(lines.size(), heard);
}

// Every entry point called on a session after ivl_close refuses it (the
// sanitizer build sees no use of freed memory, the Release build does not
// hang), also after other sessions have been opened and closed; new
// sessions work beside the stale pointer.
TEST(EmbedSessions, ACallOnAClosedSessionIsRefused) {
  ivl_session* stale = ivl_open(IVL_DEFAULT_MODULE_DIR, nullptr, 0);
  ASSERT_NE(stale, nullptr);
  add_fiscal(stale);
  EXPECT_EQ(count_one(stale, "FISCAL", day(2015, 1, 1), day(2015, 12, 31)), 12);
  ivl_close(stale);
  const std::string month = "MONTH";
  const ivl_text interval = text_of(month);
  const double a = day(2015, 1, 31), b = day(2015, 3, 1);
  const char* names[] = {"BEGIN"};
  const double begins[] = {day(2015, 1, 1)};
  const double* columns[] = {begins};
  struct entry_point {
    const char* name;
    std::function<int(char*, size_t)> call;
  };
  const entry_point calls[] = {
      {"ivl_set_option", [&](char* e, size_t n) { return ivl_set_option(stale, "A", "B", e, n); }},
      {"ivl_add_library",
       [&](char* e, size_t n) { return ivl_add_library(stale, "EX", IVL_SOURCE_DIR, e, n); }},
      {"ivl_add_table",
       [&](char* e, size_t n) {
         return ivl_add_table(stale, "T", "M", 1, names, nullptr, 1, columns, e, n);
       }},
      {"ivl_interval_kind",
       [&](char* e, size_t n) {
         ivl_kind kind{};
         return ivl_interval_kind(stale, interval, &kind, e, n);
       }},
  };
  auto expect_refused = [&] {
    for (const entry_point& c : calls) {
      char error[256] = "";
      EXPECT_NE(c.call(error, sizeof error), 0) << c.name;
      EXPECT_NE(std::string(error).find("the session is closed"), std::string::npos)
          << c.name << ": " << error;
    }
    uintptr_t words[ivl::VERSION_WORDS] = {};
    EXPECT_NE(ivl_version(stale, words, ivl::VERSION_WORDS), 0);
    double out[3] = {0, 0, 0};
    int32_t codes[3] = {0, 0, 0};
    EXPECT_EQ(
        ivl_count(stale, 3, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, out, codes, nullptr),
        3u);
    EXPECT_EQ(ivl_advance(stale, 3, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, {nullptr, 0},
                          out, codes, nullptr),
              3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(codes[i], ivl::STATUS_INVALID_ARGUMENT);
      EXPECT_EQ(bits(out[i]), bits(MISSING));
    }
    ivl_set_log_sink(
        stale, [](void*, const char*, size_t) {}, nullptr);
    ivl_close(stale);
  };
  expect_refused();
  for (int i = 0; i < 20; ++i) {
    session_ptr other = open_session();
    EXPECT_NE(other.get(), stale);
    EXPECT_EQ(count_one(other.get(), "MONTH", a, b), 2);
  }
  expect_refused();
}

// A session closed on one thread while another one calls it: the calls
// before the close are answered, those after it refused, and nothing waits
// for ever.
TEST(EmbedSessions, ClosingASessionThatAnotherThreadCalls) {
  ivl_session* s = ivl_open(IVL_DEFAULT_MODULE_DIR, nullptr, 0);
  ASSERT_NE(s, nullptr);
  std::atomic<int> answered{0};
  std::atomic<bool> refused{false};
  std::thread caller([&] {
    const std::string month = "MONTH";
    const ivl_text interval = text_of(month);
    const double a = day(2015, 1, 31), b = day(2015, 3, 1);
    while (!refused) {
      double out[64];
      int32_t codes[64];
      const size_t failed =
          ivl_count(s, 64, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, out, codes, nullptr);
      if (failed == 0 && out[63] == 2) {
        ++answered;
      } else {
        refused = failed == 64 && codes[0] == ivl::STATUS_INVALID_ARGUMENT;
        if (!refused) ADD_FAILURE() << failed << " rows failed before the close";
        break;
      }
    }
  });
  while (answered < 10) std::this_thread::yield();
  ivl_close(s);
  caller.join();
  EXPECT_TRUE(refused);
}

// A log sink that calls back into its own session is refused instead of
// waiting for itself, and the call that logged goes on.
TEST(EmbedSessions, LogSinkCannotCallItsOwnSession) {
  session_ptr s = open_session();
  char error[256] = "";
  ASSERT_EQ(ivl_add_library(s.get(), "EX", IVL_SOURCE_DIR "/examples", error, sizeof error), 0);
  ASSERT_EQ(ivl_set_option(s.get(), "INTERVALDS", "GONE=EX.NOSUCH", error, sizeof error), 0);
  struct heard {
    ivl_session* session;
    int lines = 0;
    int refused = 0;
  } h{s.get()};
  ivl_set_log_sink(
      s.get(),
      [](void* user, const char*, size_t) {
        auto* seen = static_cast<heard*>(user);
        ++seen->lines;
        char message[128] = "";
        const std::string month = "MONTH";
        const ivl_text interval = text_of(month);
        const double a = 0, b = 40;
        double out = 0;
        int32_t code = 0;
        seen->refused += ivl_count(seen->session, 1, {&interval, 0}, {&a, 0}, {&b, 0}, {nullptr, 0},
                                   &out, &code, nullptr) == 1 &&
                         code == ivl::STATUS_INVALID_ARGUMENT;
        seen->refused += ivl_set_option(seen->session, "X", "Y", message, sizeof message) != 0 &&
                         std::string(message).find("log sink") != std::string::npos;
        ivl_set_log_sink(seen->session, nullptr, nullptr);  // ignored
        ivl_close(seen->session);                           // ignored
      },
      &h);
  const std::string gone = "GONE", month = "MONTH";
  const ivl_text intervals[2] = {text_of(gone), text_of(month)};
  const double a = day(2015, 1, 31), b = day(2015, 2, 1);
  double out[2];
  int32_t codes[2];
  EXPECT_EQ(
      ivl_count(s.get(), 2, {intervals, 1}, {&a, 0}, {&b, 0}, {nullptr, 0}, out, codes, nullptr),
      1u);
  ASSERT_GT(h.lines, 0);
  EXPECT_EQ(h.refused, 2 * h.lines);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(out[1], 1);  // the session is still there and still listens
  const int lines = h.lines;
  ivl_count(s.get(), 1, {intervals, 0}, {&a, 0}, {&b, 0}, {nullptr, 0}, out, codes, nullptr);
  EXPECT_GT(h.lines, lines);
}

// ---------------------------------------------------------------------------
// Tables in memory.
// ---------------------------------------------------------------------------

// Every count and advance of a custom interval over a sweep of days: counts
// to a fixed day and aligned advances of -2..2 intervals.
std::vector<answer> sweep(ivl_session* s, const char* name) {
  const std::string interval_text = name, end = "E", same = "S";
  const ivl_text interval = text_of(interval_text);
  std::vector<double> days, ns;
  for (double d = day(2014, 12, 1); d <= day(2018, 2, 1); d += 5) {
    for (int n = -2; n <= 2; ++n) {
      days.push_back(d);
      ns.push_back(n);
    }
  }
  const double target = day(2016, 6, 15);
  const size_t rows = days.size();
  std::vector<answer> all;
  std::vector<double> out(rows);
  std::vector<int32_t> codes(rows);
  std::vector<uint8_t> flags(rows);
  auto keep = [&] {
    for (size_t i = 0; i < rows; ++i) all.push_back({out[i], codes[i], flags[i]});
  };
  ivl_count(s, rows, {&interval, 0}, {days.data(), 1}, {&target, 0}, {nullptr, 0}, out.data(),
            codes.data(), flags.data());
  keep();
  const ivl_text alignments[2] = {text_of(end), text_of(same)};
  for (const ivl_text& a : alignments) {
    ivl_advance(s, rows, {&interval, 0}, {days.data(), 1}, {ns.data(), 1}, {&a, 0}, {nullptr, 0},
                out.data(), codes.data(), flags.data());
    keep();
  }
  return all;
}

// The example calendar's columns as a CSV parse gives them.
refhost::DataSetFile example_calendar() {
  std::ifstream in(IVL_SOURCE_DIR "/examples/fiscal445.csv");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  refhost::DataSetFile file;
  EXPECT_EQ(refhost::parse_data_set(text, &file), refhost::FileProblem::none);
  return file;
}

std::vector<double> column(const refhost::DataSetFile& file, size_t v) {
  std::vector<double> values;
  for (int64_t r = 1; r <= file.row_count(); ++r) {
    const double* row = nullptr;
    EXPECT_EQ(file.row(r, &row), refhost::RowProblem::none);
    values.push_back(row[v]);
  }
  return values;
}

// A calendar given as columns serves a custom interval exactly as the same
// rows in a CSV file do.
TEST(EmbedTables, TableAnswersAsTheSameRowsInAFile) {
  const refhost::DataSetFile file = example_calendar();
  ASSERT_EQ(file.variables.size(), 3u);
  const std::vector<double> begin = column(file, 0), end = column(file, 1),
                            season = column(file, 2);
  const char* names[] = {"BEGIN", "END", "SEASON"};
  const char* formats[] = {"DATE9.", "DATE9.", nullptr};
  const double* columns[] = {begin.data(), end.data(), season.data()};

  session_ptr from_file = open_session();
  add_fiscal(from_file.get());
  session_ptr from_memory = open_session();
  char error[256] = "";
  ASSERT_EQ(ivl_add_table(from_memory.get(), "CAL", "FISCAL", 3, names, formats, begin.size(),
                          columns, error, sizeof error),
            0)
      << error;
  ASSERT_EQ(ivl_set_option(from_memory.get(), "INTERVALDS", "FY=CAL.FISCAL", error, sizeof error),
            0);
  const std::vector<answer> expected = sweep(from_file.get(), "FISCAL");
  const std::vector<answer> got = sweep(from_memory.get(), "FY");
  ASSERT_EQ(got.size(), expected.size());
  size_t computed = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], expected[i]) << "request " << i;
    computed += expected[i].code == 0;
  }
  EXPECT_GT(computed, got.size() / 2) << "the sweep lies mostly inside the calendar";
}

// A NaN that is not one of the host's missing values is stored as the
// ordinary missing value; infinities and malformed tables are refused with
// a message naming what is wrong.
TEST(EmbedTables, ValuesAndTablesThatAreRefusedOrMended) {
  session_ptr s = open_session();
  const double begin[] = {day(2015, 1, 1), day(2015, 7, 1), day(2016, 1, 1)};
  const double plain_nan[] = {1, std::nan(""), 3};
  const double ordinary[] = {1, ivl::missing_value(), 3};
  const double infinite[] = {1, HUGE_VAL, 3};
  const char* date[] = {"DATE9.", nullptr};
  char error[256] = "";

  const char* two[] = {"BEGIN", "SEASON"};
  const double* with_nan[] = {begin, plain_nan};
  const double* with_missing[] = {begin, ordinary};
  ASSERT_EQ(ivl_add_table(s.get(), "M", "A", 2, two, date, 3, with_nan, error, sizeof error), 0)
      << error;
  ASSERT_EQ(ivl_add_table(s.get(), "M", "B", 2, two, date, 3, with_missing, error, sizeof error),
            0);
  std::shared_ptr<const refhost::DataSetFile> a, b;
  std::string why;
  ASSERT_TRUE(s->host->data_sets().find_member("M", "A", &a, &why)) << why;
  ASSERT_TRUE(s->host->data_sets().find_member("M", "B", &b, &why)) << why;
  EXPECT_EQ(a->values.size(), b->values.size());
  for (size_t i = 0; i < a->values.size(); ++i) EXPECT_EQ(bits(a->values[i]), bits(b->values[i]));

  struct bad_case {
    const char* name;
    const char* library;
    const char* member;
    size_t variables;
    const char* const* names;
    const char* const* formats;
    const double* const* columns;
    const char* said;  // a part of the message
  };
  const double* infinite_season[] = {begin, infinite};
  const char* unnamed[] = {"BEGIN", nullptr};
  const char* twice[] = {"BEGIN", "begin"};
  const char* bad_format[] = {"DATE9.", "NOT A FORMAT"};
  const double* no_values[] = {begin, nullptr};
  const bad_case cases[] = {
      {"infinite value", "M", "C", 2, two, date, infinite_season, "SEASON"},
      {"column without a name", "M", "C", 2, unnamed, date, with_missing, "column 2"},
      {"column named twice", "M", "C", 2, twice, date, with_missing, "begin"},
      {"bad format", "M", "C", 2, two, bad_format, with_missing, "NOT A FORMAT"},
      {"column without values", "M", "C", 2, two, date, no_values, "SEASON"},
      {"no columns", "M", "C", 0, two, date, with_missing, "no columns"},
      {"library name too long", "NINECHARS", "C", 2, two, date, with_missing, "NINECHARS"},
      {"member not a name", "M", "C;DROP", 2, two, date, with_missing, "C;DROP"},
      {"null member", "M", nullptr, 2, two, date, with_missing, "null"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    error[0] = '\0';
    EXPECT_NE(ivl_add_table(s.get(), c.library, c.member, c.variables, c.names, c.formats, 3,
                            c.columns, error, sizeof error),
              0);
    EXPECT_NE(std::string(error).find(c.said), std::string::npos) << error;
  }
  EXPECT_NE(ivl_add_table(nullptr, "M", "C", 2, two, date, 3, with_missing, error, sizeof error),
            0);
  // A folder library takes no tables.
  ASSERT_EQ(ivl_add_library(s.get(), "EX", IVL_SOURCE_DIR "/examples", error, sizeof error), 0);
  EXPECT_NE(ivl_add_table(s.get(), "EX", "C", 2, two, date, 3, with_missing, error, sizeof error),
            0);
}

// ---------------------------------------------------------------------------
// Threads.
// ---------------------------------------------------------------------------

// A mixed workload: standard intervals of each kind, the custom calendar,
// failing rows; evaluated in chunks so that threads sharing a session take
// turns many times.
struct workload {
  std::vector<std::string> interval_texts;
  std::vector<ivl_text> intervals, alignments;
  std::vector<double> starts, ends, seconds;  // seconds: the n of advances
  std::string end = "E";

  workload() {
    const char* names[] = {"MONTH", "WEEKDAY", "DTHOUR", "R445QTR", "FISCAL", "QTR2.2", "NOPE"};
    interval_texts.assign(std::begin(names), std::end(names));
    uint64_t x = 12345;
    for (int i = 0; i < 6000; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      const std::string& name = interval_texts[(x >> 33) % interval_texts.size()];
      intervals.push_back(text_of(name));
      const double d = day(2014, 12, 1) + static_cast<double>((x >> 20) % 1100);
      const bool seconds_kind = name == "DTHOUR";
      starts.push_back(seconds_kind ? d * 86400 + static_cast<double>(x % 86400) : d);
      ends.push_back(starts.back() + (seconds_kind ? 3600 * 40 : 40));
      seconds.push_back(static_cast<double>(static_cast<int>((x >> 45) % 9) - 4));
    }
    alignments.assign(1, text_of(end));
  }

  // Counts from each start to 40 days (hours for DTHOUR) later, and
  // advances by n with E.
  std::vector<answer> run(ivl_session* s) const {
    const size_t rows = starts.size();
    constexpr size_t chunk = 250;
    std::vector<double> out(rows);
    std::vector<int32_t> codes(rows);
    std::vector<uint8_t> flags(rows);
    std::vector<answer> all;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t first = 0; first < rows; first += chunk) {
        const size_t n = std::min(chunk, rows - first);
        if (pass == 0) {
          ivl_count(s, n, {&intervals[first], 1}, {&starts[first], 1}, {&ends[first], 1},
                    {nullptr, 0}, &out[first], &codes[first], &flags[first]);
        } else {
          ivl_advance(s, n, {&intervals[first], 1}, {&starts[first], 1}, {&seconds[first], 1},
                      {alignments.data(), 0}, {nullptr, 0}, &out[first], &codes[first],
                      &flags[first]);
        }
      }
      for (size_t i = 0; i < rows; ++i) all.push_back({out[i], codes[i], flags[i]});
    }
    return all;
  }
};

size_t computed(const std::vector<answer>& answers) {
  size_t n = 0;
  for (const answer& a : answers) n += a.code == 0;
  return n;
}

constexpr int kThreads = 8;

// Every thread's answers equal the expected ones.
void expect_every_thread_answered(const std::vector<std::vector<answer>>& got,
                                  const std::vector<answer>& expected) {
  for (size_t t = 0; t < got.size(); ++t) {
    ASSERT_EQ(got[t].size(), expected.size()) << "thread " << t;
    size_t differ = 0;
    for (size_t i = 0; i < expected.size(); ++i) differ += !(got[t][i] == expected[i]);
    EXPECT_EQ(differ, 0u) << "thread " << t;
  }
}

// Eight threads, each with a session of its own, give the answers one
// session gives alone.
TEST(EmbedThreads, EachThreadWithItsOwnSession) {
  const workload work;
  session_ptr alone = open_session();
  add_fiscal(alone.get());
  const std::vector<answer> expected = work.run(alone.get());
  alone.reset();
  ASSERT_GT(computed(expected), expected.size() / 2);

  std::vector<std::vector<answer>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      char error[256] = "";
      ivl_session* s = ivl_open(IVL_DEFAULT_MODULE_DIR, error, sizeof error);
      if (s == nullptr) return;
      ivl_add_library(s, "EX", IVL_SOURCE_DIR "/examples", error, sizeof error);
      ivl_set_option(s, "INTERVALDS", "FISCAL=EX.FISCAL445", error, sizeof error);
      for (int round = 0; round < 2; ++round) got[t] = work.run(s);
      ivl_close(s);
    });
  }
  for (std::thread& th : threads) th.join();
  expect_every_thread_answered(got, expected);
}

// Eight threads sharing one session take turns and give the same answers.
TEST(EmbedThreads, ThreadsSharingOneSession) {
  const workload work;
  const refhost::Session* current = refhost::Session::current();
  session_ptr shared = open_session();
  add_fiscal(shared.get());
  const std::vector<answer> expected = work.run(shared.get());
  ASSERT_GT(computed(expected), expected.size() / 2);

  std::vector<std::vector<answer>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) got[t] = work.run(shared.get());
    });
  }
  for (std::thread& th : threads) th.join();
  expect_every_thread_answered(got, expected);
  // The calling thread's own current session is untouched by the calls.
  EXPECT_EQ(refhost::Session::current(), current);
}

}  // namespace

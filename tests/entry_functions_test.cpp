// The two interval functions as the host calls them: real argument blocks
// through words 1 to 3 of the function vector that the loader hands back.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/datasets/data_set_services.h"
#include "host/services/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/missing_value.h"
#include "module/frame/module_entry.h"
#include "tests/support/argument_builder.h"
#include "tests/support/custom_data.h"
#include "tests/support/misaligned_call.h"
#include "tests/support/reference_dates.h"
#include "tests/support/shown_values.h"

namespace {

using ivltest::argument_builder;
using ivltest::bits;
using ivltest::datetime;
using ivltest::day;

constexpr int32_t OK = ivl::STATUS_OK;
constexpr int32_t MISSING = ivl::STATUS_MISSING_ARGUMENT;
constexpr int32_t INVALID = ivl::STATUS_INVALID_ARGUMENT;

const double DOT = ivl::missing_value();
double letter_value(char letter) {  // .A .. .Z
  return std::bit_cast<double>(0xFFFF000000000000ull |
                               (uint64_t{static_cast<uint8_t>(~letter)} << 40));
}
const double QUIET_NAN = std::bit_cast<double>(0x7FF8000000000000ull);

class EntryFunctions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new refhost::Session();
    module_ = session_->load_module();
    ASSERT_NE(module_, nullptr) << session_->last_error();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(module_, nullptr); }

  static int32_t count(argument_builder& args, double* result) {
    return module_->vector->count(args.block(), result);
  }
  static int32_t advance(argument_builder& args, double* result, int word = 2) {
    ivl::entry_function f = word == 2 ? module_->vector->advance : module_->vector->advance2;
    return f(args.block(), result);
  }

  // Count with three or four arguments; the result slot starts as garbage.
  static std::pair<int32_t, double> count_of(const char* interval, double start, double end,
                                             const char* method = nullptr) {
    argument_builder args;
    args.text(interval).number(start).number(end);
    if (method != nullptr) args.text(method);
    double result = 12345.5;
    const int32_t code = count(args, &result);
    EXPECT_EQ(args.flagged(), 0u) << "the count function sets no flag";
    return {code, result};
  }

  static refhost::Session* session_;
  static const refhost::LoadedModule* module_;
};
refhost::Session* EntryFunctions::session_ = nullptr;
const refhost::LoadedModule* EntryFunctions::module_ = nullptr;

// The expected result: a number, or "." (checked bit for bit).
struct expected {
  double value;
  int32_t code;
};
void expect_result(double result, const expected& want, const std::string& what) {
  if (ivl::is_nan(want.value)) {
    EXPECT_EQ(bits(result), bits(want.value)) << what << ": " << result;
  } else {
    EXPECT_EQ(result, want.value) << what;
  }
}

// ---------------------------------------------------------------------------
// The count function
// ---------------------------------------------------------------------------

struct count_case {
  const char* interval;
  double start;
  double end;
  const char* method;  // null: three arguments
  double value;
  int32_t code;
};

TEST_F(EntryFunctions, CountTable) {
  const count_case cases[] = {
      // 1 January to 1 February 2015, no method.
      {"MONTH", day(2015, 1, 1), day(2015, 2, 1), nullptr, 1, OK},
      // 31 January to 1 February: a boundary crossed, no whole month elapsed.
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), nullptr, 1, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "D", 1, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "C", 0, OK},
      {"MONTH", day(2015, 1, 15), day(2015, 2, 15), "D", 1, OK},
      {"MONTH", day(2015, 1, 15), day(2015, 2, 15), "C", 1, OK},
      {"MONTH", day(2015, 1, 15), day(2015, 2, 14), "D", 1, OK},
      {"MONTH", day(2015, 1, 15), day(2015, 2, 14), "C", 0, OK},
      // Backwards: the continuous count looks only forward.
      {"MONTH", day(2015, 3, 1), day(2015, 1, 1), "C", -2, OK},
      {"YEAR", day(2016, 2, 29), day(2017, 2, 28), "C", 1, OK},
      {"YEAR", day(2016, 2, 29), day(2017, 2, 27), "C", 0, OK},
      {"DTDAY", datetime(2015, 1, 1, 10), datetime(2015, 1, 2, 9), "C", 0, OK},
      {"DTDAY", datetime(2015, 1, 1, 10), datetime(2015, 1, 2, 10), "C", 1, OK},
      // Method words in every case and with blanks.
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "c", 0, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "cont", 0, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "Continuous", 0, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "  CONTINUOUS  ", 0, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "  c", 0, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "d", 1, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), " Disc ", 1, OK},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "discrete", 1, OK},
      // Words that are not methods.
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "CON", DOT, INVALID},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "CONTIN", DOT, INVALID},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "   ", DOT, INVALID},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "", DOT, INVALID},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "X", DOT, INVALID},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "CONTINUOUSS", DOT, INVALID},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "DISCRETELY", DOT, INVALID},
      {"MONTH", day(2015, 1, 31), day(2015, 2, 1), "C.", DOT, INVALID},
      // Missing start or end, whatever the interval text and the NaN pattern.
      {"MONTH", DOT, day(2015, 2, 1), nullptr, DOT, MISSING},
      {"NOSUCHNAME", DOT, day(2015, 2, 1), nullptr, DOT, MISSING},
      {"MONTH", day(2015, 1, 1), DOT, "NOTAMETHOD", DOT, MISSING},
      {"MONTH", letter_value('A'), day(2015, 2, 1), nullptr, DOT, MISSING},
      {"MONTH", day(2015, 1, 1), QUIET_NAN, nullptr, DOT, MISSING},
      // Interval texts.
      {"   .", 3, 10, nullptr, DOT, INVALID},
      {".", 3, 10, nullptr, 7, OK},
      {".   ", 3, 10, nullptr, 7, OK},
      {"  month  ", day(2015, 1, 31), day(2015, 2, 1), nullptr, 1, OK},
      {"NOSUCHNAME", 1, 2, nullptr, DOT, INVALID},
      {"   ", 1, 2, nullptr, DOT, INVALID},
      {"MONTH0", 1, 2, nullptr, DOT, INVALID},
      // The core cannot count: a date outside the range.
      {"DAY", -138062, 0, nullptr, DOT, INVALID},
      {"DAY", 0, 6589336, "C", DOT, INVALID},
  };
  for (const count_case& c : cases) {
    const std::string what = std::string(c.interval) + " " + std::to_string(c.start) + " " +
                             std::to_string(c.end) + " " + (c.method ? c.method : "(none)");
    const auto [code, result] = count_of(c.interval, c.start, c.end, c.method);
    EXPECT_EQ(code, c.code) << what;
    expect_result(result, {c.value, c.code}, what);
  }
}

// Three arguments always count discretely, even where the continuous count
// differs.
TEST_F(EntryFunctions, ThreeArgumentsCountDiscretely) {
  const auto three = count_of("MONTH", day(2015, 1, 31), day(2015, 2, 1));
  const auto discrete = count_of("MONTH", day(2015, 1, 31), day(2015, 2, 1), "D");
  const auto continuous = count_of("MONTH", day(2015, 1, 31), day(2015, 2, 1), "C");
  EXPECT_EQ(three, discrete);
  EXPECT_NE(three.second, continuous.second);
}

// ---------------------------------------------------------------------------
// The advance function
// ---------------------------------------------------------------------------

struct advance_case {
  const char* interval;
  double start;
  double n;
  const char* alignment;  // null: three arguments
  const char* base;       // null: no fifth argument
  double value;
  int32_t code;
  int flagged;  // the argument whose flag is set, 0 for none
};

void run_advance_table(const std::vector<advance_case>& cases,
                       int32_t (*call)(argument_builder&, double*, int)) {
  for (const advance_case& c : cases) {
    const std::string what = std::string(c.interval) + " " + std::to_string(c.start) + " " +
                             std::to_string(c.n) + " " + (c.alignment ? c.alignment : "(none)") +
                             " " + (c.base ? c.base : "(none)");
    for (int word = 2; word <= 3; ++word) {
      argument_builder args;
      args.text(c.interval).number(c.start).number(c.n);
      if (c.alignment != nullptr) args.text(c.alignment);
      if (c.base != nullptr) args.text(c.base);
      double result = 12345.5;
      EXPECT_EQ(call(args, &result, word), c.code) << what;
      expect_result(result, {c.value, c.code}, what);
      EXPECT_EQ(args.flagged(), c.flagged == 0 ? 0u : 1u << c.flagged) << what;
    }
  }
}

TEST_F(EntryFunctions, AdvanceTable) {
  const double jan31 = day(2015, 1, 31);
  run_advance_table(
      {
          // 31 January 2015 by one month, every alignment.
          {"MONTH", jan31, 1, nullptr, nullptr, day(2015, 2, 1), OK, 0},
          {"MONTH", jan31, 1, "B", nullptr, day(2015, 2, 1), OK, 0},
          {"MONTH", jan31, 1, "E", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "S", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "M", nullptr, day(2015, 2, 14), OK, 0},
          {"MONTH", day(2016, 1, 31), 1, "E", nullptr, day(2016, 2, 29), OK, 0},
          {"MONTH", day(2016, 1, 31), 1, "S", nullptr, day(2016, 2, 29), OK, 0},
          {"MONTH", day(2015, 1, 15), 1, "S", nullptr, day(2015, 2, 15), OK, 0},
          {"MONTH", day(2015, 1, 1), 0, "M", nullptr, day(2015, 1, 16), OK, 0},
          // Alignment words in every case and with blanks.
          {"MONTH", jan31, 1, "beginning", nullptr, day(2015, 2, 1), OK, 0},
          {"MONTH", jan31, 1, "Begin", nullptr, day(2015, 2, 1), OK, 0},
          {"MONTH", jan31, 1, "beg", nullptr, day(2015, 2, 1), OK, 0},
          {"MONTH", jan31, 1, "  E  ", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "ending", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "End", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "Sameday", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, " same", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "s", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "Middle", nullptr, day(2015, 2, 14), OK, 0},
          {"MONTH", jan31, 1, "mid ", nullptr, day(2015, 2, 14), OK, 0},
          {"MONTH", jan31, 1, "m", nullptr, day(2015, 2, 14), OK, 0},
          // Words that are not alignments.
          {"MONTH", jan31, 1, "BEGINS", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "SAMEDAYS", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "   ", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "X", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "BEGINNINGXY", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "BEGINNINGXYZ", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "BEGINNINGXYZW", nullptr, DOT, INVALID, 4},
          // Twelve characters still reach the search, which finds the blank-
          // framed text in the list; longer texts are refused before it.
          {"MONTH", jan31, 1, " SAMEDAY SAME ", nullptr, day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "END SAMEDAY SAME", nullptr, DOT, INVALID, 4},
          {"MONTH", jan31, 1, "MIDD", nullptr, DOT, INVALID, 4},
          // Missing arguments, each with its flag, in the order of the checks.
          {"MONTH", DOT, 1, nullptr, nullptr, DOT, MISSING, 2},
          {"MONTH", letter_value('I'), 1, nullptr, nullptr, DOT, MISSING, 2},
          {"MONTH", QUIET_NAN, 1, "E", nullptr, DOT, MISSING, 2},
          {"MONTH", jan31, DOT, nullptr, nullptr, DOT, MISSING, 3},
          {"MONTH", jan31, QUIET_NAN, "S", nullptr, DOT, MISSING, 3},
          {"MONTH", DOT, DOT, "NOWORD", "NOBASE", DOT, MISSING, 2},
          {"NOSUCHNAME", DOT, DOT, nullptr, nullptr, DOT, INVALID, 1},
          {"MONTH", jan31, DOT, "NOWORD", "NOBASE", DOT, MISSING, 3},
          // A bad base interval is flagged before a bad alignment.
          {"MONTH", jan31, 1, "NOWORD", "NOBASE", DOT, INVALID, 5},
          {"MONTH", jan31, 1, "S", "NOBASE", DOT, INVALID, 5},
          {"MONTH", jan31, 1, "S", "   ", DOT, INVALID, 5},
          {"MONTH", jan31, 1, "NOWORD", "DAY", DOT, INVALID, 4},
          // A base interval given: a "." is parsed like any text (OBS).
          {"MONTH", jan31, 1, "S", "DAY", day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "S", "  day  ", day(2015, 2, 28), OK, 0},
          {"MONTH", jan31, 1, "B", "  .", day(2015, 2, 1), OK, 0},
          {"DTMONTH", datetime(2015, 1, 31, 10, 30), 1, "S", "dthour",
           datetime(2015, 2, 28, 23, 59, 59), OK, 0},
          {"DTMONTH", datetime(2015, 1, 31, 10, 30), 1, "S", nullptr, datetime(2015, 2, 28, 10, 30),
           OK, 0},
          // Interval texts.
          {"   .", 5, 2, nullptr, nullptr, DOT, INVALID, 1},
          {".", 5, 2, nullptr, nullptr, 7, OK, 0},
          {"NOSUCHNAME", jan31, 1, nullptr, nullptr, DOT, INVALID, 1},
          {"   ", jan31, 1, nullptr, nullptr, DOT, INVALID, 1},
          {"MONTH2W", jan31, 1, "E", nullptr, DOT, INVALID, 1},
          {"  month  ", jan31, 1, nullptr, nullptr, day(2015, 2, 1), OK, 0},
          // A core that cannot compute: "." with no flag.
          {"DAY", 6589335, 1, nullptr, nullptr, DOT, INVALID, 0},
          {"DAY", 6589335, 1, "B", nullptr, DOT, INVALID, 0},
          {"DAY", 6589335, 0, "E", nullptr, DOT, INVALID, 0},
          {"DAY", 6589334, 1, nullptr, nullptr, 6589335, OK, 0},
          {"DAY", -138062, 0, "S", nullptr, DOT, INVALID, 0},
          {"DAY2", 0, 2140894312, nullptr, nullptr, DOT, INVALID, 0},
          {"MONTH", jan31, 3e9, "M", nullptr, DOT, INVALID, 0},
      },
      &EntryFunctions::advance);
}

// Three arguments give what the alignment B gives.
TEST_F(EntryFunctions, ThreeArgumentsEqualAlignmentB) {
  const char* intervals[] = {"MONTH", "QTR2.2", "WEEK", "WEEKDAY", "YEARV", "DTMONTH", "HOUR2"};
  for (const char* interval : intervals) {
    const bool seconds =
        std::strcmp(interval, "DTMONTH") == 0 || std::strcmp(interval, "HOUR2") == 0;
    for (double start = day(2015, 12, 20); start < day(2016, 1, 20); start += 3) {
      for (double n : {-2.0, 0.0, 1.0, 5.0}) {
        const double v = seconds ? start * 86400 + 4000 : start;
        argument_builder three;
        three.text(interval).number(v).number(n);
        argument_builder aligned;
        aligned.text(interval).number(v).number(n).text("B");
        double r3 = 0, rb = 1;
        ASSERT_EQ(advance(three, &r3), OK) << interval << " " << v << " " << n;
        ASSERT_EQ(advance(aligned, &rb), OK) << interval << " " << v << " " << n;
        EXPECT_EQ(r3, rb) << interval << " " << v << " " << n;
      }
    }
  }
}

// Words are upper-cased through the host when the session asks for it.
TEST_F(EntryFunctions, WordsUpperCasedThroughTheHost) {
  session_->set_upcase_through_host(true);
  const auto counted = count_of("month", day(2015, 1, 31), day(2015, 2, 1), "cont");
  argument_builder args;
  args.text("month").number(day(2015, 1, 31)).number(1).text("sameday").text("day");
  double result = 0;
  const int32_t code = advance(args, &result);
  session_->set_upcase_through_host(false);
  EXPECT_EQ(counted, std::make_pair(OK, 0.0));
  EXPECT_EQ(code, OK);
  EXPECT_EQ(result, day(2015, 2, 28));
}

// A failure sets bit 0 of one flag byte and leaves every other bit and byte
// of the slots alone.
TEST_F(EntryFunctions, FlagLeavesOtherBitsAlone) {
  argument_builder args;
  args.text("MONTH").number(day(2015, 1, 1)).number(DOT).text("E");
  for (int i = 1; i <= 4; ++i) args.preset_slot(i, {0xA5, 0xF0, 0x5A, 0xFF});
  double result = 0;
  EXPECT_EQ(advance(args, &result), MISSING);
  for (int i = 1; i <= 4; ++i) {
    const std::array<uint8_t, 4> want = {0xA5, static_cast<uint8_t>(i == 3 ? 0xF1 : 0xF0), 0x5A,
                                         0xFF};
    EXPECT_EQ(args.slot(i), want) << "argument " << i;
  }
}

// A count above five reads no argument beyond the fifth (the block is its own
// allocation, so the sanitizer sees a read past it).
TEST_F(EntryFunctions, CountAboveFiveReadsFiveArguments) {
  argument_builder args;
  args.text("MONTH").number(day(2015, 1, 31)).number(1).text("S").text("DAY").claim_count(9);
  double result = 0;
  EXPECT_EQ(advance(args, &result), OK);
  EXPECT_EQ(result, day(2015, 2, 28));

  argument_builder counted;
  counted.text("MONTH").number(day(2015, 1, 31)).number(day(2015, 2, 1)).text("C").claim_count(7);
  EXPECT_EQ(count(counted, &result), OK);
  EXPECT_EQ(result, 0);
}

// The argument block as the host lays it out on i386: the count at 0x10, the
// slot of argument i at 0x0C + 8 i with its flag byte at 0x0D + 8 i, the value
// pointer at 0x10 + 8 i; the module's flag lands on that byte.
TEST_F(EntryFunctions, ArgumentBlockOffsets) {
  argument_builder args;
  args.text("MONTH").number(DOT).number(1).text("E").text("DAY");
  auto* raw = reinterpret_cast<uint8_t*>(args.block());
  if (sizeof(void*) == 4) {
    int32_t count_word;
    std::memcpy(&count_word, raw + 0x10, 4);
    EXPECT_EQ(count_word, 5);
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(raw + 0x0D + 8 * i, &args.block()->arg[i].slot[1]) << i;
      const void* pointer;
      std::memcpy(&pointer, raw + 0x10 + 8 * i, 4);
      EXPECT_EQ(pointer, args.block()->arg[i].value) << i;
    }
    const auto* descriptor = static_cast<const uint8_t*>(args.block()->arg[1].value);
    uint16_t length;
    std::memcpy(&length, descriptor + 2, 2);
    EXPECT_EQ(length, 8);  // "MONTH" and three blanks
    const char* bytes;
    std::memcpy(&bytes, descriptor + 4, 4);
    EXPECT_EQ(std::string(bytes, length), "MONTH   ");
  }
  double result = 0;
  EXPECT_EQ(advance(args, &result), MISSING);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(raw[0x0D + 8 * 2], ivl::ARGUMENT_INVALID);
  }
  EXPECT_EQ(args.flagged(), 1u << 2);
}

// ---------------------------------------------------------------------------
// Properties over the catalogue
// ---------------------------------------------------------------------------

enum value_kind { DAYS, SECONDS, OBSERVATIONS };

struct swept_interval {
  const char* name;
  value_kind values;
  // OBS with a shift advances from the block of start plus the shift, which
  // can lie after start; the same position then falls before the target.
  bool same_position_inside = true;
};

// clang-format off
const swept_interval SWEPT[] = {
    {"NONE", OBSERVATIONS},  {"OBS", OBSERVATIONS},
    {"OBS3.2", OBSERVATIONS, false}, {"SECOND", SECONDS},
    {"MINUTE", SECONDS},     {"HOUR", SECONDS},
    {"HOUR3.2", SECONDS},    {"MINUTE15", SECONDS},
    {"DAY", DAYS},           {"DAY3.2", DAYS},
    {"WEEKDAY", DAYS},       {"WEEKDAY67W", DAYS},
    {"WEEKDAY2", DAYS},      {"WEEK", DAYS},
    {"WEEK2.3", DAYS},       {"WEEKV", DAYS},
    {"TENDAY", DAYS},        {"SEMIMONTH", DAYS},
    {"MONTH", DAYS},         {"MONTH2.2", DAYS},
    {"R445MON", DAYS},       {"R454MON", DAYS},
    {"R544MON", DAYS},       {"QTR", DAYS},
    {"R445QTR", DAYS},       {"R454QTR", DAYS},
    {"R544QTR", DAYS},       {"SEMIYEAR", DAYS},
    {"YEAR", DAYS},          {"YEAR2.5", DAYS},
    {"R445YR", DAYS},        {"R454YR", DAYS},
    {"R544YR", DAYS},        {"YEARV", DAYS},
    {"YEARV2.10", DAYS},     {"DTDAY", SECONDS},
    {"DTWEEKDAY", SECONDS},  {"DTWEEK", SECONDS},
    {"DTMONTH", SECONDS},    {"DTQTR", SECONDS},
    {"DTYEARV", SECONDS},    {"DTR445MON", SECONDS},
};
// clang-format on

// Start values of a sweep: days across two years around a leap day and an
// ISO year with 53 weeks; for datetimes those days at varying clock times.
std::vector<double> sweep_starts(value_kind values) {
  std::vector<double> starts;
  const double first = day(2015, 11, 20);
  for (int i = 0; i < 130; ++i) {
    const double d = first + i * 5 + (i % 3);  // 20 Nov 2015 .. Jan 2017, every weekday
    switch (values) {
      case DAYS: starts.push_back(d); break;
      case SECONDS: starts.push_back(d * 86400 + (i * 7919) % 86400); break;
      case OBSERVATIONS: starts.push_back(i - 20); break;
    }
  }
  return starts;
}

TEST_F(EntryFunctions, AlignmentsAreOrderedInsideTheTarget) {
  auto aligned = [](const char* interval, double start, double n, const char* alignment) {
    argument_builder args;
    args.text(interval).number(start).number(n).text(alignment);
    double result = 0;
    const int32_t code = advance(args, &result);
    EXPECT_EQ(code, OK) << interval << " " << start << " " << n << " " << alignment;
    return result;
  };
  for (const swept_interval& interval : SWEPT) {
    for (double start : sweep_starts(interval.values)) {
      for (double n : {-2.0, 0.0, 1.0, 7.0}) {
        const double b = aligned(interval.name, start, n, "B");
        const double m = aligned(interval.name, start, n, "M");
        const double e = aligned(interval.name, start, n, "E");
        const double s = aligned(interval.name, start, n, "S");
        const double next = aligned(interval.name, start, n + 1, "B");
        EXPECT_LE(b, m) << interval.name << " " << start << " " << n;
        EXPECT_LE(m, e) << interval.name << " " << start << " " << n;
        EXPECT_LT(e, next) << interval.name << " " << start << " " << n;
        if (interval.same_position_inside) {
          EXPECT_LE(b, s) << interval.name << " " << start << " " << n;
          EXPECT_LT(s, next) << interval.name << " " << start << " " << n;
        }
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(EntryFunctions, ContinuousCountNeverExceedsDiscrete) {
  for (const swept_interval& interval : SWEPT) {
    const std::vector<double> starts = sweep_starts(interval.values);
    for (size_t i = 0; i < starts.size(); i += 3) {
      for (size_t j = 0; j < starts.size(); j += 7) {
        const auto discrete = count_of(interval.name, starts[i], starts[j], "D");
        const auto continuous = count_of(interval.name, starts[i], starts[j], "C");
        ASSERT_EQ(discrete.first, OK) << interval.name << " " << starts[i] << " " << starts[j];
        ASSERT_EQ(continuous.first, OK) << interval.name << " " << starts[i] << " " << starts[j];
        EXPECT_LE(continuous.second, discrete.second)
            << interval.name << " " << starts[i] << " " << starts[j];
        EXPECT_GE(continuous.second, discrete.second - 1)
            << interval.name << " " << starts[i] << " " << starts[j];
        if (HasFailure()) return;
      }
    }
  }
}

// A host may call with the stack only 4-byte aligned (i386): every answer is
// the one of a call on an aligned stack, bit for bit. (Code laid on the
// promised 16-byte alignment stores to the stack with aligned SSE moves,
// which fault on such a stack.)
TEST_F(EntryFunctions, AnswersAlikeOnAStackAlignedTo4Only) {
  auto same_both_ways = [](ivl::entry_function f, argument_builder& args, const std::string& what) {
    double plain = 0;
    double off = 1;
    const int32_t plain_code = f(args.block(), &plain);
    const int32_t off_code = ivltest::call_with_stack_off_by_4(f, args.block(), &off);
    EXPECT_EQ(off_code, plain_code) << what;
    EXPECT_EQ(bits(off), bits(plain)) << what;
  };
  for (const swept_interval& interval : SWEPT) {
    const std::vector<double> starts = sweep_starts(interval.values);
    for (size_t i = 0; i < starts.size(); i += 11) {
      const std::string at = std::string(interval.name) + " " + std::to_string(starts[i]);
      for (const char* method : {"D", "C"}) {
        argument_builder args;
        args.text(interval.name).number(starts[i]).number(starts[(i * 7 + 5) % starts.size()]);
        args.text(method);
        same_both_ways(module_->vector->count, args, at + " count " + method);
      }
      for (const char* alignment : {"B", "M", "E", "S"}) {
        argument_builder args;
        args.text(interval.name).number(starts[i]).number(3).text(alignment);
        same_both_ways(module_->vector->advance, args, at + " advance " + alignment);
      }
      if (HasFailure()) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Custom intervals: .M and .I, the open ends of the table, pass as starts and
// results
// ---------------------------------------------------------------------------

// Rows 100-199, 200-299, 300-399: interval 0 ends at 99 and has the open
// begin .M; interval 4 begins at 400 and has the open end .I.
class CustomEntryFunctions : public EntryFunctions {
 protected:
  static void SetUpTestSuite() {
    session_ = new refhost::Session();
    folder_ = new ivltest::CustomDataFolder(*session_, "CAL");
    folder_->write("MYCAL", "BEGIN,END\n100,199\n200,299\n300,399\n");
    session_->set_option("INTERVALDS", "MYCAL=CAL.MYCAL");
    module_ = session_->load_module();
    ASSERT_NE(module_, nullptr) << session_->last_error();
  }
  static void TearDownTestSuite() {
    EntryFunctions::TearDownTestSuite();
    delete folder_;
    folder_ = nullptr;
  }
  static ivltest::CustomDataFolder* folder_;
};
ivltest::CustomDataFolder* CustomEntryFunctions::folder_ = nullptr;

TEST_F(CustomEntryFunctions, OpenEndsPassThrough) {
  const double M = letter_value('M');
  const double I = letter_value('I');
  run_advance_table(
      {
          {"MYCAL", 250, 0, nullptr, nullptr, 200, OK, 0},
          {"MYCAL", 250, 1, nullptr, nullptr, 300, OK, 0},
          {"MYCAL", 250, 0, "B", nullptr, 200, OK, 0},
          {"MYCAL", 250, 0, "E", nullptr, 299, OK, 0},
          {"MYCAL", 250, 0, "M", nullptr, 249, OK, 0},
          {"MYCAL", 250, 0, "S", nullptr, 200, OK, 0},
          // Interval 0: its begin is .M, a valid result; it has no middle.
          {"MYCAL", 250, -2, nullptr, nullptr, M, OK, 0},
          {"MYCAL", 250, -2, "B", nullptr, M, OK, 0},
          {"MYCAL", 250, -2, "S", nullptr, M, OK, 0},
          {"MYCAL", 250, -2, "E", nullptr, 99, OK, 0},
          {"MYCAL", 250, -2, "M", nullptr, DOT, INVALID, 0},
          // The interval after the last row: its end is .I.
          {"MYCAL", 250, 2, "B", nullptr, 400, OK, 0},
          {"MYCAL", 250, 2, "E", nullptr, I, OK, 0},
          // .I and .M as starts.
          {"MYCAL", I, 0, "E", nullptr, I, OK, 0},
          {"MYCAL", I, 0, "B", nullptr, 400, OK, 0},
          {"MYCAL", I, -1, "E", nullptr, 399, OK, 0},
          {"MYCAL", M, 1, "B", nullptr, 100, OK, 0},
          {"MYCAL", M, 1, "E", nullptr, 199, OK, 0},
          // Beyond the table: no interval.
          {"MYCAL", 250, 3, "E", nullptr, DOT, INVALID, 0},
          {"MYCAL", 250, -3, "B", nullptr, DOT, INVALID, 0},
          // A count the advancing core refuses is refused for E and M too.
          {"MYCAL", 250, 1e300, "E", nullptr, DOT, INVALID, 0},
          {"MYCAL", 250, -1e300, "M", nullptr, DOT, INVALID, 0},
          {"MYCAL", 250, std::numeric_limits<double>::infinity(), "E", nullptr, DOT, INVALID, 0},
          // Other missing values, and NaNs of other patterns, are missing starts.
          {"MYCAL", letter_value('A'), 0, "E", nullptr, DOT, MISSING, 2},
          {"MYCAL", DOT, 0, nullptr, nullptr, DOT, MISSING, 2},
          {"MYCAL", QUIET_NAN, 0, "B", nullptr, DOT, MISSING, 2},
          {"MYCAL", std::bit_cast<double>(0xFFFF000000000000ull), 0, "B", nullptr, DOT, MISSING, 2},
          {"MYCAL", 250, DOT, "E", nullptr, DOT, MISSING, 3},
          {"MYCAL", 250, I, "E", nullptr, DOT, MISSING, 3},
          // .I and .M are not starts of a standard interval.
          {"MONTH", I, 0, "E", nullptr, DOT, MISSING, 2},
          {"MONTH", M, 0, nullptr, nullptr, DOT, MISSING, 2},
      },
      &CustomEntryFunctions::advance);
}

TEST_F(CustomEntryFunctions, CountsCustomIntervals) {
  // clang-format off
  const count_case cases[] = {
      {"MYCAL", 250, 350, "D", 1, OK},
      {"MYCAL", 250, 350, "C", 1, OK},
      {"MYCAL", 50, 250, nullptr, 2, OK},
      {"MYCAL", 250, 250, "C", 0, OK},
      {"MYCAL", 350, 150, "C", -2, OK},
  };
  // clang-format on
  for (const count_case& c : cases) {
    const auto [code, result] = count_of(c.interval, c.start, c.end, c.method);
    EXPECT_EQ(code, c.code) << c.start << " " << c.end;
    expect_result(result, {c.value, c.code}, std::to_string(c.start));
  }
}

}  // namespace

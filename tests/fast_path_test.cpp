// The quick routes of the per-call path against the general ones they stand
// in for: the host's 32-bit date conversions against the era arithmetic of
// civil_days.h, the cores' floor against std::floor, the short-text search
// against a plain reference, the read-only trim of the entry functions
// against trim_text, one-letter alignments and methods against the word
// search, the retail-name shortcut of the parser against the grammar, the
// prebuilt base intervals against the parser, and the located routes of
// period intervals (aligned advances, the continuous count) against the
// general route through the cores, answer for answer and host call for host
// call.
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/values/civil_days.h"
#include "module/arith/advance.h"
#include "module/arith/align.h"
#include "module/arith/calendar.h"
#include "module/arith/count.h"
#include "module/frame/day_numbers.h"
#include "module/frame/host_context.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"
#include "module/functions/entry_functions.h"
#include "module/interval/catalogue.h"
#include "module/interval/parser.h"
#include "tests/support/argument_builder.h"
#include "tests/support/module_fixture.h"
#include "tests/support/reference_dates.h"

namespace {

using ivltest::ModuleTest;

// Wider than the host's quick window on both sides, so that both of its
// edges and the general route beyond them are swept.
constexpr int64_t SWEEP_FIRST_DAY = -4100000;
constexpr int64_t SWEEP_LAST_DAY = 8100000;
constexpr int32_t SWEEP_FIRST_YEAR = -9100;
constexpr int32_t SWEEP_LAST_YEAR = 23100;

class FastPath : public ModuleTest {};

TEST_F(FastPath, HostSplitAndWeekdayAgreeWithTheGeneralConversion) {
  for (int64_t day = SWEEP_FIRST_DAY; day <= SWEEP_LAST_DAY; ++day) {
    const refhost::civil_date expected = refhost::from_days(day);
    int32_t month = -1, dom = -1, year = -1;
    const int32_t status = ivl::host_split_date(&month, &dom, &year, static_cast<double>(day));
    const double weekday = ivl::host_get_weekday(static_cast<double>(day));
    if (status != 0 || month != expected.month || dom != expected.day || year != expected.year ||
        weekday != refhost::weekday_of(day)) {
      FAIL() << "day " << day << ": expected " << expected.year << "-" << expected.month << "-"
             << expected.day << " weekday " << refhost::weekday_of(day) << ", host gave " << year
             << "-" << month << "-" << dom << " (status " << status << ") weekday " << weekday;
    }
  }
}

// Fractions are floored: a negative fraction belongs to the day before.
TEST_F(FastPath, HostSplitFloorsFractionsAcrossTheWindow) {
  const double fractions[] = {0.25, 0.5, 0.999999, -0.25, -0.5, -0.999999};
  for (int64_t day = SWEEP_FIRST_DAY; day <= SWEEP_LAST_DAY; day += 9973) {
    for (double fraction : fractions) {
      const double value = static_cast<double>(day) + fraction;
      const int64_t whole = static_cast<int64_t>(std::floor(value));
      const refhost::civil_date expected = refhost::from_days(whole);
      int32_t month = -1, dom = -1, year = -1;
      ASSERT_EQ(ivl::host_split_date(&month, &dom, &year, value), 0) << value;
      ASSERT_EQ(year, expected.year) << value;
      ASSERT_EQ(month * 100 + dom, expected.month * 100 + expected.day) << value;
      ASSERT_EQ(ivl::host_get_weekday(value), refhost::weekday_of(whole)) << value;
    }
  }
}

// Every month and every day number 1 to 31 (past the month's end included,
// which carries into the next month) of every year around the window.
TEST_F(FastPath, HostMakeDateAgreesWithTheGeneralConversion) {
  for (int32_t year = SWEEP_FIRST_YEAR; year <= SWEEP_LAST_YEAR; ++year) {
    for (int32_t month = 1; month <= 12; ++month) {
      for (int32_t day = 1; day <= 31; ++day) {
        const double made = ivl::host_make_date(month, day, year);
        const auto expected = static_cast<double>(refhost::to_days(year, month, day));
        if (made != expected) {
          FAIL() << year << "-" << month << "-" << day << ": expected " << expected
                 << ", host gave " << made;
        }
      }
    }
  }
}

bool same_double(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y || (std::isnan(a) && std::isnan(b));
}

TEST(FloorExact, AnswersWhatStdFloorAnswersBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1e-300,
                          -1e-300,
                          0.9999999999999999,
                          -0.9999999999999999,
                          1.0,
                          -1.0,
                          -1.5,
                          6589335.999,
                          -138061.25,
                          // Both sides of 2^31, where the 32-bit truncation ends.
                          2147483647.5,
                          -2147483647.5,
                          2147483648.0,
                          -2147483648.0,
                          2147483648.5,
                          -2147483648.5,
                          -2147483649.75,
                          4294967296.5,
                          -4294967296.5,
                          4503599627370495.5,
                          -4503599627370495.5,
                          4503599627370496.0,
                          -4503599627370497.0,
                          9007199254740993.0,
                          1.3407807929942597e+152,
                          -1.3407807929942597e+152,
                          inf,
                          -inf,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min(),
                          -std::numeric_limits<double>::denorm_min()};
  for (double x : cases) {
    EXPECT_TRUE(same_double(ivl::floor_exact(x), std::floor(x))) << x;
  }
  // Random bit patterns, and random values of the size dates and datetimes have.
  std::mt19937_64 random(20150131);
  std::uniform_real_distribution<double> ordinary(-2e11, 2e11);
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    ASSERT_TRUE(same_double(ivl::floor_exact(x), std::floor(x))) << x;
    const double y = ordinary(random);
    ASSERT_TRUE(same_double(ivl::floor_exact(y), std::floor(y))) << y;
  }
}

// The overflow guard by multiplication against its definition by division,
// on both sides of every boundary floor(G / |n|) it can meet.
TEST(OverflowGuard, AgreesWithTheDivision) {
  constexpr int64_t guard = ivl::OVERFLOW_GUARD;
  auto by_division = [](int32_t n, int64_t factor) {
    if (n == 0) return false;
    const int64_t magnitude = n < 0 ? -int64_t{n} : int64_t{n};
    return guard / magnitude < factor;
  };
  std::mt19937_64 random(2140894312);
  const int32_t fixed[] = {1, -1, 2, -2, 3, 7, 2140894312, -2140894312, 2147483647, -2147483647, 0};
  for (int round = 0; round < 200000; ++round) {
    const int32_t n = round < 11 ? fixed[round]
                                 : static_cast<int32_t>(random() >> 33) * (round % 2 == 0 ? 1 : -1);
    const int64_t magnitude = n < 0 ? -int64_t{n} : int64_t{n};
    const int64_t boundary = magnitude == 0 ? 0 : guard / magnitude;
    const int64_t factors[] = {
        boundary - 1, boundary,        boundary + 1, 1,         0,
        -5,           31 * 12 * 32767, guard,        guard + 1, int64_t{52} * 2147483647 * 31};
    for (int64_t factor : factors) {
      ASSERT_EQ(ivl::overflow_guard_fails(n, factor), by_division(n, factor))
          << "n " << n << " factor " << factor;
    }
  }
}

// find_text on every haystack length up to past the short-text limit,
// against std::string_view::find.
TEST(FindTextShort, AgreesWithAPlainSearch) {
  std::mt19937 random(445);
  const char alphabet[] = "ab4 5";
  for (int round = 0; round < 200000; ++round) {
    const int haystack_length = static_cast<int>(random() % 72);
    const int needle_length = 1 + static_cast<int>(random() % 4);
    std::string haystack, needle;
    for (int i = 0; i < haystack_length; ++i) haystack.push_back(alphabet[random() % 5]);
    for (int i = 0; i < needle_length; ++i) needle.push_back(alphabet[random() % 5]);
    const size_t found = std::string_view(haystack).find(needle);
    const int32_t expected = found == std::string_view::npos ? -1 : static_cast<int32_t>(found);
    ASSERT_EQ(ivl::find_text(haystack.data(), haystack_length, needle.data(), needle_length),
              expected)
        << "'" << needle << "' in '" << haystack << "'";
  }
}

// trim_bounds against trim_text's read-only mode: every text of length 0 to 5
// over blank, a letter, a dot, a tab and NUL (so blanks at either end, inside,
// and bytes that only look blank), every negative length and a null text.
TEST(TrimBounds, AgreesWithReadOnlyTrim) {
  const char alphabet[] = {' ', 'M', '.', '\t', '\0'};
  char text[5];
  for (int length = 0; length <= 5; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 5;
    for (int n = 0; n < combinations; ++n) {
      for (int i = 0, rest = n; i < length; ++i, rest /= 5) text[i] = alphabet[rest % 5];
      int32_t expected_length = -7, expected_offset = -7, length_out = -9, offset_out = -9;
      ivl::trim_text(text, length, 'n', &expected_length, &expected_offset);
      ivl::trim_bounds(text, length, &length_out, &offset_out);
      ASSERT_EQ(length_out, expected_length) << "case " << n << " of length " << length;
      ASSERT_EQ(offset_out, expected_offset) << "case " << n << " of length " << length;
    }
  }
  for (const int32_t length : {-1, -5, INT32_MIN}) {
    int32_t length_out = -9, offset_out = -9;
    ivl::trim_bounds("MONTH", length, &length_out, &offset_out);
    EXPECT_EQ(length_out, 0) << length;
    EXPECT_EQ(offset_out, 0) << length;
  }
  int32_t length_out = -9, offset_out = -9;
  ivl::trim_bounds(nullptr, 5, &length_out, &offset_out);
  EXPECT_EQ(length_out, 0);
  EXPECT_EQ(offset_out, 0);
}

// One-letter alignments and methods skip the word search: every byte as a
// one-letter fourth argument, with the session upper-casing by table and
// through the host, must be accepted exactly when the search over the word
// list finds it between blanks, and then give what the whole word gives.
TEST_F(FastPath, OneLetterWordsAreWhatTheWordSearchFinds) {
  constexpr char ALIGNMENTS[] = " B M E S BEGINNING BEGIN BEG MIDDLE MID ENDING END SAMEDAY SAME ";
  constexpr char METHODS[] = " C D CONT DISC CONTINUOUS DISCRETE ";
  const auto whole_word = [](char letter) -> const char* {
    switch (letter) {
      case 'B': return "BEGIN";
      case 'M': return "MIDDLE";
      case 'E': return "END";
      case 'S': return "SAME";
      case 'C': return "CONT";
      default: return "DISC";
    }
  };
  const double start = ivltest::day(2015, 1, 31);
  const double end = ivltest::day(2016, 3, 30);
  for (const bool through_host : {false, true}) {
    session().set_upcase_through_host(through_host);
    for (int b = 0; b < 256; ++b) {
      if (b == ' ') continue;  // trimmed away: no longer one letter
      const char byte = static_cast<char>(b);
      char framed[3] = {' ', byte, ' '};
      ivl::upcase_text(framed + 1, 1);
      const std::string_view text(&byte, 1);

      const bool is_alignment = ivl::find_text(ALIGNMENTS, sizeof ALIGNMENTS - 1, framed, 3) >= 0;
      ivltest::argument_builder aligned;
      aligned.text("MONTH").number(start).number(1).text(text);
      double result = 0;
      const int32_t status = ivl::advance_interval(aligned.block(), &result);
      ASSERT_EQ(status == ivl::STATUS_OK, is_alignment) << "alignment byte " << b;
      if (is_alignment) {
        ivltest::argument_builder spelt;
        spelt.text("MONTH").number(start).number(1).text(whole_word(framed[1]));
        double expected = 0;
        ASSERT_EQ(ivl::advance_interval(spelt.block(), &expected), ivl::STATUS_OK) << b;
        EXPECT_EQ(result, expected) << "alignment byte " << b;
      }

      const bool is_method = ivl::find_text(METHODS, sizeof METHODS - 1, framed, 3) >= 0;
      ivltest::argument_builder counted;
      counted.text("MONTH").number(start).number(end).text(text);
      const int32_t count_status = ivl::count_intervals(counted.block(), &result);
      ASSERT_EQ(count_status == ivl::STATUS_OK, is_method) << "method byte " << b;
      if (is_method) {
        ivltest::argument_builder spelt;
        spelt.text("MONTH").number(start).number(end).text(whole_word(framed[1]));
        double expected = 0;
        ASSERT_EQ(ivl::count_intervals(spelt.block(), &expected), ivl::STATUS_OK) << b;
        EXPECT_EQ(result, expected) << "method byte " << b;
      }
    }
  }
  session().set_upcase_through_host(false);
}

// Retail names: the three digits count as letters only after an R and before
// YR, QTR or MON. Every combination of a letter before, three digits of 4
// and 5, and a suffix, with and without the DT prefix and a multiplier.
TEST_F(FastPath, RetailNamesFollowTheGrammar) {
  const char* befores[] = {"R", "r", "X", ""};
  const char* suffixes[] = {"MON", "QTR", "YR", "mon", "WK", ""};
  const char* prefixes[] = {"", "DT"};
  const char* tails[] = {"", "2"};
  for (const char* prefix : prefixes) {
    for (const char* before : befores) {
      for (int digits = 0; digits < 8; ++digits) {
        std::string group;
        for (int bit = 2; bit >= 0; --bit) group.push_back((digits >> bit) & 1 ? '5' : '4');
        for (const char* suffix : suffixes) {
          for (const char* tail : tails) {
            const std::string text = std::string(prefix) + before + group + suffix + tail;
            std::string name = std::string("R") + group + suffix;
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const bool is_r = before[0] == 'R' || before[0] == 'r';
            const int32_t code =
                is_r ? ivl::recognise_interval_name(name.data(), static_cast<int32_t>(name.size()))
                     : -1;
            ivl::parsed_interval record;
            const int32_t result =
                ivl::parse_interval(text.data(), static_cast<int32_t>(text.size()), &record);
            if (text.find_first_not_of("0123456789") == std::string::npos) {
              EXPECT_EQ(result, ivl::PARSE_OK) << text;  // a bare number
              EXPECT_EQ(record.code, ivl::CODE_OBS) << text;
              continue;
            }
            if (code < 0) {
              EXPECT_NE(result, ivl::PARSE_OK) << text;
              continue;
            }
            ASSERT_EQ(result, ivl::PARSE_OK) << text;
            EXPECT_EQ(record.code, code) << text;
            EXPECT_EQ(record.kind, prefix[0] != '\0' ? 's' : 'd') << text;
            EXPECT_EQ(record.multiplier, tail[0] != '\0' ? 2 : 1) << text;
          }
        }
      }
    }
  }
}

// base_interval hands back exactly the record the parser fills for the base
// name, byte for byte (name and padding included), for every code that has
// one, both kinds, and the weekends that keep the plain WEEKDAY name.
TEST_F(FastPath, BaseIntervalsAreWhatTheParserFills) {
  struct Case {
    const char* interval;
    const char* base;
  } cases[] = {
      // clang-format off
      {"NONE", "NONE"},          {"OBS", "OBS"},
      {"SECOND", "DTSECOND"},    {"DTSECOND", "DTSECOND"},  // time intervals have kind 's'
      {"MINUTE2", "DTMINUTE"},   {"HOUR", "DTHOUR"},
      {"DTHOUR", "DTHOUR"},      {"DAY", "DAY"},
      {"DTDAY", "DTDAY"},        {"WEEK2.3", "DAY"},
      {"DTWEEKV", "DTDAY"},      {"WEEKDAY", "WEEKDAY"},
      {"DTWEEKDAY", "DTWEEKDAY"}, {"WEEKDAY17W", "WEEKDAY"},
      {"WEEKDAY71W3", "WEEKDAY"}, {"WEEKDAY67W", "WEEKDAY67W"},
      {"DTWEEKDAY1W", "DTWEEKDAY1W"}, {"TENDAY", "TENDAY"},
      {"DTTENDAY", "DTTENDAY"},  {"SEMIMONTH", "SEMIMONTH"},
      {"MONTH", "MONTH"},        {"DTMONTH", "DTMONTH"},
      {"QTR.2", "MONTH"},        {"SEMIYEAR", "MONTH"},
      {"YEAR", "MONTH"},         {"DTYEAR", "DTMONTH"},
      {"R445MON", "R445MON"},    {"R454QTR", "R454MON"},
      {"DTR544YR", "DTR544MON"}, {"R445YR", "R445MON"},
      {"YEARV", "WEEKV"},        {"DTYEARV", "DTWEEKV"},
      // clang-format on
  };
  for (const Case& c : cases) {
    ivl::parsed_interval record;
    ASSERT_EQ(ivl::parse_interval(c.interval, -1, &record), ivl::PARSE_OK) << c.interval;
    ivl::parsed_interval expected;
    std::memset(&expected, 0xA5, sizeof expected);
    ASSERT_EQ(ivl::parse_interval(c.base, -1, &expected), ivl::PARSE_OK) << c.base;
    ivl::parsed_interval base;
    std::memset(&base, 0x5A, sizeof base);
    ASSERT_EQ(ivl::base_interval(&record, &base), 0) << c.interval;
    EXPECT_EQ(std::memcmp(&base, &expected, sizeof base), 0) << c.interval << " -> " << c.base;
  }
}

// An aligned advance and the continuous count place each day once through
// a memo; placed afresh every time, every result must be the same, bit for
// bit. One memo is also carried across many unrelated requests, so that
// stale and evicted entries would show.
TEST_F(FastPath, MemoisedPlacingChangesNoResult) {
  // clang-format off
  const char* intervals[] = {"MONTH",   "QTR.2",   "YEAR2",   "SEMIYEAR", "R445QTR",
                             "R454MON", "R544YR",  "YEARV",   "YEARV2.3", "TENDAY",
                             "SEMIMONTH", "WEEK",  "WEEKV",   "WEEKDAY",  "WEEKDAY17W2",
                             "DAY",     "DTMONTH", "DTR445MON", "DTDAY",  "HOUR"};
  // clang-format on
  const char alignments[] = {'B', 'M', 'E', 'S'};
  ivl::day_memo shared;
  for (const char* interval : intervals) {
    ivl::parsed_interval record;
    ASSERT_EQ(ivl::parse_interval(interval, -1, &record), ivl::PARSE_OK) << interval;
    const double scale = record.kind == 's' ? 86400.0 : 1.0;
    for (int64_t day = 20000; day < 20800; day += 3) {  // 2014 to 2016
      const double start = static_cast<double>(day) * scale + (scale > 1 ? 37800.0 : 0.0);
      for (int n = -2; n <= 3; ++n) {
        for (char alignment : alignments) {
          ivl::day_memo memo;
          const double memoised = ivl::align_advance(&record, start, n, alignment, nullptr, &memo);
          const double afresh = ivl::align_advance(&record, start, n, alignment, nullptr, nullptr);
          const double carried = ivl::align_advance(&record, start, n, alignment, nullptr, &shared);
          ASSERT_TRUE(same_double(memoised, afresh) && same_double(carried, afresh))
              << interval << " from " << start << " n " << n << " " << alignment;
        }
        const double end = start + n * 40 * scale;
        ASSERT_TRUE(same_double(ivl::count_boundaries(&record, start, end, &shared),
                                ivl::zintck2(&record, start, end)))
            << interval << " " << start << " to " << end;
      }
    }
  }
}

// The date services the module asks of the host, in order with their
// arguments, while a recorder is alive; the reference host still answers.
// The module reaches the host through the context's directory, so the
// recorder points it at a copy whose date entries record and pass on.
struct date_call {
  int op;  // 0 split, 1 make, 2 compose, 3 weekday, 4 time of day
  double a, b, c;
  bool operator==(const date_call& o) const {
    return op == o.op && same_double(a, o.a) && same_double(b, o.b) && same_double(c, o.c);
  }
};

class DateCallRecorder {
 public:
  explicit DateCallRecorder(ivl::host_context* context) : context_(context) {
    original_ = context->directory;
    for (unsigned v = 0; v < ivl::HOST_VECTOR_COUNT; ++v) directory_[v] = original_[v];
    for (unsigned v : {DATE_VECTOR, CLOCK_VECTOR}) {
      auto& copy = v == DATE_VECTOR ? date_entries_ : clock_entries_;
      for (unsigned f = 0; f < ivl::HOST_VECTOR_ENTRIES; ++f) copy[f] = original_[v][f];
      directory_[v] = copy.data();
    }
    date_entries_[0x12F] = reinterpret_cast<ivl::host_entry>(&split);
    date_entries_[0x12E] = reinterpret_cast<ivl::host_entry>(&make);
    clock_entries_[0xB] = reinterpret_cast<ivl::host_entry>(&compose);
    clock_entries_[0x12] = reinterpret_cast<ivl::host_entry>(&weekday);
    clock_entries_[0x11] = reinterpret_cast<ivl::host_entry>(&time_of_day);
    active_ = this;
    context->directory = directory_.data();
  }
  ~DateCallRecorder() {
    context_->directory = original_;
    active_ = nullptr;
  }

  // The calls with every repeat of an earlier one (same operation, same
  // arguments) left out: what a route must ask, in the order it first asks.
  std::vector<date_call> take_first_calls() {
    std::vector<date_call> first;
    for (const date_call& call : calls_) {
      bool seen = false;
      for (const date_call& kept : first) seen = seen || kept == call;
      if (!seen) first.push_back(call);
    }
    calls_.clear();
    return first;
  }

 private:
  static constexpr unsigned DATE_VECTOR = 0x1F;
  static constexpr unsigned CLOCK_VECTOR = 0x9B;

  template <typename Fn>
  static Fn original(unsigned v, unsigned f) {
    return reinterpret_cast<Fn>(active_->original_[v][f]);
  }
  static int32_t split(int32_t* m, int32_t* d, int32_t* y, double day) {
    active_->calls_.push_back({0, day, 0, 0});
    return original<ivl::host_split_date_fn>(DATE_VECTOR, 0x12F)(m, d, y, day);
  }
  static double make(int32_t m, int32_t d, int32_t y) {
    active_->calls_.push_back({1, double(m), double(d), double(y)});
    return original<ivl::host_make_date_fn>(DATE_VECTOR, 0x12E)(m, d, y);
  }
  static double compose(double m, double d, double y) {
    active_->calls_.push_back({2, m, d, y});
    return original<ivl::host_compose_date_fn>(CLOCK_VECTOR, 0xB)(m, d, y);
  }
  static double weekday(double day) {
    active_->calls_.push_back({3, day, 0, 0});
    return original<ivl::host_get_weekday_fn>(CLOCK_VECTOR, 0x12)(day);
  }
  static double time_of_day(double t) {
    active_->calls_.push_back({4, t, 0, 0});
    return original<ivl::host_get_time_of_day_fn>(CLOCK_VECTOR, 0x11)(t);
  }

  static inline DateCallRecorder* active_ = nullptr;
  ivl::host_context* context_;
  ivl::host_entry const* const* original_;
  std::array<const ivl::host_entry*, ivl::HOST_VECTOR_COUNT> directory_{};
  std::array<ivl::host_entry, ivl::HOST_VECTOR_ENTRIES> date_entries_{};
  std::array<ivl::host_entry, ivl::HOST_VECTOR_ENTRIES> clock_entries_{};
  std::vector<date_call> calls_;
};

std::string shown(const std::vector<date_call>& calls) {
  std::string text;
  static const char* const NAMES[] = {"split", "make", "compose", "weekday", "time"};
  for (const date_call& c : calls) {
    char line[96];
    std::snprintf(line, sizeof line, " %s(%.17g,%.17g,%.17g)", NAMES[c.op], c.a, c.b, c.c);
    text += line;
  }
  return text;
}

// Starts around 2015 (day, half day, a hair below a whole day, Sunday to
// Saturday across month, quarter and ISO year ends) and at both ends of the
// date range, where targets and the periods after them fall outside it.
std::vector<double> period_sweep_days() {
  std::vector<double> days;
  for (int64_t day = 20060; day <= 20480; day += 13) days.push_back(static_cast<double>(day));
  for (double day : {20088.0, 20089.0, 20119.0, 20147.0, 20148.0, 20453.0, 20454.0, 20458.0}) {
    days.push_back(day);
    days.push_back(day + 0.5);
    days.push_back(day - 1e-13);
  }
  for (int64_t day :
       {int64_t{ivl::FIRST_DAY}, int64_t{ivl::FIRST_DAY} + 3, int64_t{ivl::FIRST_DAY} + 40,
        int64_t{ivl::LAST_DAY} - 400, int64_t{ivl::LAST_DAY} - 20, int64_t{ivl::LAST_DAY}}) {
    days.push_back(static_cast<double>(day));
  }
  days.push_back(ivl::FIRST_DAY - 1.0);
  days.push_back(ivl::LAST_DAY + 1.0);
  return days;
}

// clang-format off
const char* const PERIOD_INTERVALS[] = {
    "MONTH",   "MONTH2.2", "QTR",     "QTR.2",    "SEMIYEAR", "YEAR",      "YEAR2.5",
    "R445MON", "R454QTR",  "R544YR",  "R445YR2.13", "TENDAY", "TENDAY3.2", "SEMIMONTH",
    "SEMIMONTH2.2", "DTMONTH", "DTR445QTR", "DTTENDAY", "DTYEAR"};
// clang-format on

// Every alignment of the period intervals, with derived and given base
// intervals (those of other periods, calendars or kinds take the general
// route), against the general route: the same answer bit for bit, the same
// date services asked in the same order, the same base slot.
TEST_F(FastPath, PeriodAlignmentsAreWhatTheGeneralRouteAnswers) {
  const char* const bases[] = {nullptr, "MONTH", "MONTH2.2", "DTMONTH", "TENDAY", "R445MON", "DAY"};
  // clang-format off
  const double counts[] = {-13, -1, 0, 1, 2, 12, 2147483647.0, -2147483647.0,
                           2147483646.9999998, 0.5, 3e9};
  // clang-format on
  const std::vector<double> days = period_sweep_days();
  DateCallRecorder recorder(context());
  for (const char* interval : PERIOD_INTERVALS) {
    ivl::parsed_interval record;
    ASSERT_EQ(ivl::parse_interval(interval, -1, &record), ivl::PARSE_OK) << interval;
    const double scale = record.kind == 's' ? 86400.0 : 1.0;
    for (const char* base_name : bases) {
      ivl::parsed_interval given{};
      if (base_name != nullptr) {
        ASSERT_EQ(ivl::parse_interval(base_name, -1, &given), ivl::PARSE_OK) << base_name;
      }
      for (double day : days) {
        const double start = day * scale + (scale > 1 ? 37800.0 : 0.0);
        for (double n : counts) {
          for (char alignment : {'B', 'M', 'E', 'S'}) {
            if (alignment != 'S' && base_name != nullptr) continue;
            ivl::parsed_interval quick_slot = given;
            ivl::parsed_interval general_slot = given;
            ivl::day_memo quick_memo;
            ivl::day_memo general_memo;
            recorder.take_first_calls();
            const double quick =
                ivl::align_advance(&record, start, n, alignment, &quick_slot, &quick_memo);
            const std::vector<date_call> quick_calls = recorder.take_first_calls();
            const double general = ivl::align_advance_general(&record, start, n, alignment,
                                                              &general_slot, &general_memo);
            const std::vector<date_call> general_calls = recorder.take_first_calls();
            ASSERT_TRUE(same_double(quick, general) && quick_calls == general_calls &&
                        std::memcmp(&quick_slot, &general_slot, sizeof quick_slot) == 0)
                << interval << " base " << (base_name ? base_name : "derived") << " from " << start
                << " n " << n << " " << alignment << ": " << quick << " against " << general
                << "\n quick:" << shown(quick_calls) << "\n general:" << shown(general_calls);
          }
        }
      }
    }
  }
}

// The continuous count through the entry function against its definition on
// the general route: the discrete count, lowered by one while advancing start
// by it (same position) overshoots end, once at most.
TEST_F(FastPath, ContinuousCountsAreWhatTheGeneralRouteAnswers) {
  const std::vector<double> days = period_sweep_days();
  const double spans[] = {0, 1, 27, 31, 59, 92, 365, 366, 800, -1, -31, -400};
  DateCallRecorder recorder(context());
  for (const char* interval : PERIOD_INTERVALS) {
    ivl::parsed_interval record;
    ASSERT_EQ(ivl::parse_interval(interval, -1, &record), ivl::PARSE_OK) << interval;
    const double scale = record.kind == 's' ? 86400.0 : 1.0;
    for (double day : days) {
      for (double span : spans) {
        const double start = day * scale + (scale > 1 ? 37800.0 : 0.0);
        const double end = (day + span) * scale + (scale > 1 ? 30000.0 : 0.0);
        ivltest::argument_builder args;
        args.text(interval).number(start).number(end).text("C");
        double result = 0;
        recorder.take_first_calls();
        const int32_t code = ivl::count_intervals(args.block(), &result);
        const std::vector<date_call> quick_calls = recorder.take_first_calls();

        // The definition, step by step, through the cores alone.
        ivl::parsed_interval again;
        ASSERT_EQ(ivl::parse_interval(interval, -1, &again), ivl::PARSE_OK);
        ivl::day_memo memo;
        double expected = ivl::count_boundaries(&again, start, end, &memo);
        int32_t expected_code = std::isnan(expected) ? ivl::STATUS_INVALID_ARGUMENT : 0;
        if (expected_code == 0) {
          double reached = ivl::align_advance_general(&again, start, expected, 'S', nullptr, &memo);
          if (reached > end) {
            expected -= 1;
            reached = ivl::align_advance_general(&again, start, expected, 'S', nullptr, &memo);
            if (reached > end) expected_code = ivl::STATUS_INVALID_ARGUMENT;
          }
        }
        if (expected_code != 0) expected = ivl::missing_value();
        const std::vector<date_call> general_calls = recorder.take_first_calls();
        ASSERT_TRUE(code == expected_code && same_double(result, expected) &&
                    quick_calls == general_calls)
            << interval << " from " << start << " to " << end << ": " << result << " (" << code
            << ") against " << expected << " (" << expected_code
            << ")\n quick:" << shown(quick_calls) << "\n general:" << shown(general_calls);
      }
    }
  }
}

}  // namespace

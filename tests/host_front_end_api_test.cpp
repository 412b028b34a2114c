// The facts, judgments and conversions the embedding interface gives every
// front end: missing values, words and whole numbers, ticks and Julian day
// numbers that keep a value in its second, ISO texts with the start's
// fraction digits, the midnight rule, the base a same-position advance may
// take, the argument at fault of a count, and the decoded version record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/ivl_host.h"
#include "tests/support/reference_dates.h"

namespace {

using ivltest::datetime;
using ivltest::day;

using session_ptr = std::unique_ptr<ivl_session, decltype(&ivl_close)>;

// Opens a session on the default module directory and hands ownership to the pointer, which calls
// ivl_close when the test ends. A failure is an EXPECT, since a function that returns a value
// can't use ASSERT, so the test runs on with a null session and the library's reason is in the
// log.
session_ptr open_session() {
  char error[256] = "";
  session_ptr s(ivl_open(IVL_DEFAULT_MODULE_DIR, error, sizeof error), &ivl_close);
  EXPECT_NE(s, nullptr) << error;
  return s;
}

// A view, not a copy: the characters must outlive every use of the result. The size leaves out the
// terminating zero.
ivl_text text(const char* t) { return {t, std::strlen(t)}; }
// Passes one value as an argument column. The 0 is the stride, so each row of the call reads the
// same value. The address of the parameter is kept, so callers hand in named variables or use the
// result within the same expression.
ivl_texts one(const ivl_text& t) { return {&t, 0}; }
ivl_numbers one(const double& v) { return {&v, 0}; }
// A null pointer stands for an argument that was left out, which differs from an empty text.
constexpr ivl_texts NONE = {nullptr, 0};

// Missing values are NaNs, and a NaN doesn't compare equal even to itself, so tests compare their
// bit patterns instead.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Reads a text that is expected to be valid and drops its kind. A refusal fails the test with the
// parser's reason but doesn't stop it.
double parsed(const char* t) {
  double v = 0;
  const char* why = nullptr;
  EXPECT_EQ(ivl_parse_value(t, std::strlen(t), &v, nullptr, &why), 0) << t << ": " << why;
  return v;
}

// Here digits is the least number of fraction digits to write, not a cut: 0 still writes the
// digits a value needs, and 3 turns .25 into .250.
std::string formatted(double v, ivl_kind kind, int digits) {
  char buf[96];
  ivl_format_value_digits(v, kind, digits, buf, sizeof buf);
  return buf;
}

TEST(FrontEndFacts, MissingValuesWordsAndWholeNumbers) {
  // The top 16 bits are all set, which makes each pattern a NaN. The next byte is the complement
  // of the letter's ASCII code: 'A' is 0x41 and gives 0xBE, '.' is 0x2E and gives 0xD1. A small
  // 'z' gives 0xA5, the complement of the capital 'Z'. The underscore doesn't follow this pattern
  // and has 0xD2.
  EXPECT_EQ(bits(ivl_missing('.')), 0xFFFFD10000000000ull);
  EXPECT_EQ(bits(ivl_missing('A')), 0xFFFFBE0000000000ull);
  EXPECT_EQ(bits(ivl_missing('z')), 0xFFFFA50000000000ull);
  EXPECT_EQ(bits(ivl_missing('_')), 0xFFFFD20000000000ull);
  // Capitals only, because a small letter is folded when the value is made and would come back as
  // its capital.
  for (char c : std::string(".ABMIZ_")) EXPECT_EQ(ivl_missing_letter(ivl_missing(c)), c);
  EXPECT_EQ(ivl_missing_letter(1.5), 0);
  // An ordinary NaN from the C library carries no letter, so it must not be taken for one of the
  // missing values.
  EXPECT_EQ(ivl_missing_letter(std::nan("")), 0);

  // Blanks around the word and its case don't matter, and abbreviations and full words come down
  // to one letter. Zero means the word is not known.
  EXPECT_EQ(ivl_method_letter(text(" cont ")), 'C');
  EXPECT_EQ(ivl_method_letter(text("Discrete")), 'D');
  EXPECT_EQ(ivl_method_letter(text("X")), 0);
  EXPECT_EQ(ivl_method_letter(text("")), 0);
  EXPECT_EQ(ivl_alignment_letter(text("sameday")), 'S');
  EXPECT_EQ(ivl_alignment_letter(text(" E ")), 'E');
  // An unknown word is refused as a whole. Going by its first letter alone would wrongly take
  // BEGINS for an alignment.
  EXPECT_EQ(ivl_alignment_letter(text("BEGINS")), 0);

  double v = 0;
  // Up to 2^53 every whole number has its own double. Above it the doubles are 2 apart, so 2^53 +
  // 2 is exact while 2^53 + 1 falls halfway between two neighbours and has to be refused.
  const int64_t limit = int64_t{1} << 53;
  EXPECT_EQ(ivl_number_from_integer(limit, &v), 0);
  EXPECT_EQ(v, 9007199254740992.0);
  EXPECT_EQ(ivl_number_from_integer(limit + 2, &v), 0);  // a multiple of the step there
  EXPECT_NE(ivl_number_from_integer(limit + 1, &v), 0);
  EXPECT_NE(ivl_number_from_integer(-limit - 1, &v), 0);
  // 2^63 - 1 is not a double: just below 2^63 the step is 1024, so a plain cast would round it up
  // to 2^63. INT64_MIN is a power of two and passes.
  EXPECT_NE(ivl_number_from_integer(INT64_MAX, &v), 0);
  EXPECT_EQ(ivl_number_from_integer(INT64_MIN, &v), 0);  // -2^63 is exact

  // Text: a whole number a host number cannot hold is refused, not rounded.
  const char* why = nullptr;
  EXPECT_NE(ivl_parse_value("9007199254740993", 16, &v, nullptr, &why), 0);
  EXPECT_NE(std::string(why).find("2^53"), std::string::npos);
  EXPECT_EQ(ivl_parse_value("9007199254740992", 16, &v, nullptr, &why), 0);
  // Size alone is no reason to refuse. 10^20 is 5^20 times 2^20, and 5^20 needs 47 bits, which fit
  // in a double's 53.
  EXPECT_EQ(ivl_parse_value("100000000000000000000", 21, &v, nullptr, &why), 0);  // 10^20 is exact
  EXPECT_NE(ivl_parse_value("-9007199254740993", 17, &v, nullptr, &why), 0);
  // Written with a point or an exponent too; a text is taken beyond 2^53 only
  // when it is the double exactly or the shortest text that reads back as it.
  const struct {
    const char* text;
    // The refused 90071992547409930e-1 is 2^53 + 1 in another spelling. The accepted 1e+23 is no
    // exact double, as 5^23 is larger than 2^53, but it is the shortest text that reads back as
    // its double. Infinities are refused, while nan is taken.
    bool taken;
  } numbers[] = {
      {"9007199254740993.0", false}, {"9.007199254740993e15", false},
      {"90071992547409930e-1", false}, {"9007199254740992.5", false},
      {"10000000000000000000001", false}, {"9.007199254740992e15", true},
      {"9007199254740992.000", true}, {"1e300", true}, {"1e+23", true},
      {"-9.007199254740994E15", true}, {"inf", false}, {"-infinity", false}, {"nan", true},
  };
  for (const auto& c : numbers) {
    // Cleared for each case, so that a reason left by an earlier refusal can't pass the check for
    // this one.
    why = nullptr;
    const int failed = ivl_parse_value(c.text, std::strlen(c.text), &v, nullptr, &why);
    EXPECT_EQ(failed == 0, c.taken) << c.text;
    if (failed != 0) {
      EXPECT_NE(why, nullptr) << c.text;
    }
  }
  EXPECT_NE(ivl_parse_value("9007199254740992.5", 18, &v, nullptr, &why), 0);
  EXPECT_NE(std::string(why).find("with a fraction"), std::string::npos);

  // Whole numbers are written in their digits, not in the shorter exponent form.
  char buf[64];
  // The whole numbers up to 2^53 come out in plain digits, while 1e300 keeps its exponent rather
  // than being spelled out in 301 digits.
  for (const auto& [number, written] :
       {std::pair{100000.0, "100000"}, std::pair{-2000000.0, "-2000000"},
        std::pair{9007199254740992.0, "9007199254740992"}, std::pair{1e300, "1e+300"},
        std::pair{0.5, "0.5"}}) {
    ivl_format_value(number, IVL_KIND_NUMBER, buf, sizeof buf);
    EXPECT_STREQ(buf, written);
  }
}

// Ticks of every unit: the second is kept, the fraction never carried into
// the next second, and whole seconds round-trip exactly.
TEST(FrontEndTexts, CsvRecordsNamesAndQuotedTexts) {
  struct Case {
    const char* record;
    char delimiter;
    std::vector<std::string> fields;  // the kept fields
    // May be larger than the number of kept fields: five fields against a limit of four give 5
    // here and four texts above, so a caller can tell that some were dropped.
    size_t count;                     // fields counted
    bool malformed;
  };
  // A malformed record still yields its fields along with the problem, as the a"b row shows. An
  // empty record has no fields, not one empty field. Within quotes, a doubled quote stands for one
  // quote, and delimiters and line breaks are plain text.
  const Case cases[] = {
      {"a,b,,c", ',', {"a", "b", "", "c"}, 4, false},
      {"\"x,y\",\"say \"\"hi\"\"\"", ',', {"x,y", "say \"hi\""}, 2, false},
      {"\"two\nlines\";z", ';', {"two\nlines", "z"}, 2, false},
      {"a\"b,c", ',', {"a\"b", "c"}, 2, true},       // a quote inside a plain field
      {"\"open,c", ',', {"open,c"}, 1, true},        // a quote never closed
      {"1,2,3,4,5", ',', {"1", "2", "3", "4"}, 5, false},  // beyond the limit: counted, not kept
      {"", ',', {}, 0, false},                       // no record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // The second argument limits the fields that are kept. No row of the table expects more than
    // four texts, and the ASSERT below stops a new row that would read past that limit.
    ivl_csv* csv = ivl_csv_open(c.delimiter, 4);
    ASSERT_NE(csv, nullptr);
    // Twice on the same splitter: the storage kept from a record is not read again.
    for (int round = 0; round < 2; ++round) {
      // Both pointers start out null in each round, so a field list or a problem from the round
      // before can't be mistaken for this one's answer.
      const ivl_text* fields = nullptr;
      const char* problem = nullptr;
      EXPECT_EQ(ivl_csv_split(csv, c.record, std::strlen(c.record), &fields, &problem), c.count);
      EXPECT_EQ(problem != nullptr, c.malformed);
      ASSERT_LE(c.fields.size(), size_t{4});
      for (size_t i = 0; i < c.fields.size(); ++i)
        EXPECT_EQ(std::string(fields[i].data, fields[i].size), c.fields[i]) << "field " << i;
    }
    ivl_csv_close(csv);
  }
  // A quote or a line break already has a meaning in a record, so neither can serve as the
  // delimiter and no splitter is made.
  EXPECT_EQ(ivl_csv_open('"', 8), nullptr);
  EXPECT_EQ(ivl_csv_open('\n', 8), nullptr);

  const auto text = [](const char* t) { return ivl_text{t, std::strlen(t)}; };
  EXPECT_TRUE(ivl_same_name(text("IntervalDS"), text("INTERVALDS")));
  EXPECT_FALSE(ivl_same_name(text("INTERVALD"), text("INTERVALDS")));
  EXPECT_FALSE(ivl_same_name(text("\xe4"), text("\xc4")));  // only ASCII letters fold

  char buf[80];
  // The tab is shown as a question mark, which keeps a message on one line. The returned length
  // counts both quotes but not the terminating zero: 'a?b' is 5.
  EXPECT_EQ(ivl_quote_text(text("a\tb"), buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "'a?b'");
  const std::string long_text(70, 'x');
  // Long texts are cut to 60 characters followed by three dots. With the two quotes that makes 60
  // + 3 + 2 = 65, whatever the length of the original.
  const size_t need = ivl_quote_text(ivl_text{long_text.data(), long_text.size()}, buf, sizeof buf);
  std::string want = "'";  // appends: GCC 12 warns falsely on a sum of strings at -O3
  want.append(60, 'x').append("...'");
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(need, 65u);
  // Room for 3 bytes holds two characters and the terminating zero. The return value is still the
  // full 5, so a caller can see the cut and knows what size to provide.
  EXPECT_EQ(ivl_quote_text(text("abc"), buf, 3), 5u);  // cut to fit, the length it needs
  EXPECT_STREQ(buf, "'a");
}

TEST(FrontEndConversions, TicksKeepTheSecond) {
  const double t = datetime(2024, 5, 3, 23, 59, 59);
  // Host datetimes count seconds from 1960 and ticks count from 1970. The 3653 days between them
  // are ten years with three leap days (1960, 1964 and 1968).
  const int64_t s1970 = (static_cast<int64_t>(t) - 3653 * 86400);
  double v = 0;
  // The last nanosecond of the day stays on the 3rd, in its last second.
  ASSERT_EQ(ivl_from_ticks(s1970 * 1000000000 + 999999999, IVL_UNIT_NANOSECOND,
                           IVL_KIND_DATETIME, &v),
            IVL_CONVERTED);
  // Near this value doubles are 2^-22 seconds, about 238 ns, apart. Rounding 23:59:59.999999999 to
  // the nearest one would give t + 1, which is midnight of the next day, so the conversion has to
  // stay below it.
  EXPECT_LT(v, t + 1);
  EXPECT_GE(v, t);
  // Before 1970 the floor is the earlier second.
  ASSERT_EQ(ivl_from_ticks(-1, IVL_UNIT_NANOSECOND, IVL_KIND_DATETIME, &v), IVL_CONVERTED);
  // 3653 * 86400 is the start of 1970. Dropping the fraction toward zero, or rounding to the
  // nearest double, would move the tick of -1 ns up to that second and into the wrong year.
  EXPECT_LT(v, 3653.0 * 86400);
  EXPECT_GE(v, 3653.0 * 86400 - 1);

  // Round trips: whole seconds in every unit, and a tenth of a second to
  // the millisecond and the microsecond.
  struct unit_case {
    ivl_unit unit;
    int64_t per_second;
  };
  const unit_case units[] = {{IVL_UNIT_SECOND, 1},
                             {IVL_UNIT_MILLISECOND, 1000},
                             {IVL_UNIT_MICROSECOND, 1000000},
                             {IVL_UNIT_NANOSECOND, 1000000000}};
  for (const unit_case& u : units) {
    SCOPED_TRACE(u.per_second);
    int64_t back = 0;
    ASSERT_EQ(ivl_from_ticks(s1970 * u.per_second, u.unit, IVL_KIND_DATETIME, &v), IVL_CONVERTED);
    EXPECT_EQ(v, t);
    // The way back is taken one day later than the way in, so the expected tick has to come from
    // the value itself and can't be an echo of the input.
    ASSERT_EQ(ivl_to_ticks(v + 86400, IVL_KIND_DATETIME, u.unit, &back), IVL_CONVERTED);
    EXPECT_EQ(back, (s1970 + 86400) * u.per_second);
    // A tenth can't be tried in these two units: a whole-second tick has no tenth, and a
    // nanosecond tick is finer than the 238 ns between doubles here, so it need not come back
    // unchanged.
    if (u.per_second == 1 || u.per_second == 1000000000) continue;
    // The double for this tick is t + 419430 / 2^22, about 95 ns short of the tenth. Cutting it to
    // microseconds would give 99999 instead of 100000, so the way back has to find the nearest
    // tick.
    const int64_t tenth = s1970 * u.per_second + u.per_second / 10;
    ASSERT_EQ(ivl_from_ticks(tenth, u.unit, IVL_KIND_DATETIME, &v), IVL_CONVERTED);
    ASSERT_EQ(ivl_to_ticks(v, IVL_KIND_DATETIME, u.unit, &back), IVL_CONVERTED);
    EXPECT_EQ(back, tenth);
  }
  // A host number just below a whole second is not rounded up into it.
  int64_t ns = 0;
  ASSERT_EQ(ivl_to_ticks(std::nextafter(t + 1, t), IVL_KIND_DATETIME, IVL_UNIT_NANOSECOND, &ns),
            IVL_CONVERTED);
  EXPECT_LT(ns, (s1970 + 1) * 1000000000);
  // The input is one step below t + 1, so about 999999762 ns into its second. The lower bound
  // leaves room for that one step and little more.
  EXPECT_GT(ns, s1970 * 1000000000 + 999999000);  // a host number's step there is 238 ns
  // In whole seconds the same value belongs to second t, although t + 1 is far nearer. Within a
  // second the nearest tick is right, but not across its end.
  ASSERT_EQ(ivl_to_ticks(std::nextafter(t + 1, t), IVL_KIND_DATETIME, IVL_UNIT_SECOND, &ns),
            IVL_CONVERTED);
  EXPECT_EQ(ns, s1970);

  // Dates: days from 1970, and only a midnight is a date.
  ASSERT_EQ(ivl_from_ticks(0, IVL_UNIT_DAY, IVL_KIND_DATE, &v), IVL_CONVERTED);
  EXPECT_EQ(v, 3653);
  // 86400000 ms is exactly one day after 1970-01-01, hence 3653 + 1. One millisecond more is
  // reported as not whole rather than cut to the date.
  ASSERT_EQ(ivl_from_ticks(86400000, IVL_UNIT_MILLISECOND, IVL_KIND_DATE, &v), IVL_CONVERTED);
  EXPECT_EQ(v, 3654);
  EXPECT_EQ(ivl_from_ticks(86400001, IVL_UNIT_MILLISECOND, IVL_KIND_DATE, &v),
            IVL_CONVERT_NOT_WHOLE);
  ASSERT_EQ(ivl_to_ticks(day(2024, 5, 3), IVL_KIND_DATE, IVL_UNIT_SECOND, &ns), IVL_CONVERTED);
  EXPECT_EQ(ns, (static_cast<int64_t>(day(2024, 5, 3)) - 3653) * 86400);

  // A missing value gets an answer of its own, so a front end can write its own null instead of
  // reporting a range error.
  EXPECT_EQ(ivl_to_ticks(ivl_missing('.'), IVL_KIND_DATE, IVL_UNIT_DAY, &ns), IVL_CONVERT_MISSING);
  // Nanoseconds reach 2262; 20000-12-26 does not fit.
  EXPECT_EQ(ivl_to_ticks(day(20000, 12, 26), IVL_KIND_DATE, IVL_UNIT_NANOSECOND, &ns),
            IVL_CONVERT_OUT_OF_RANGE);
  EXPECT_EQ(ivl_to_ticks(INFINITY, IVL_KIND_DATETIME, IVL_UNIT_SECOND, &ns),
            IVL_CONVERT_OUT_OF_RANGE);
}

TEST(FrontEndConversions, AColumnOfTicksConvertsAsEachTickDoes) {
  // The tick that stands for a missing time. It is passed to the column conversion as an argument,
  // and its neighbour INT64_MIN + 1 in the rows below must still be treated as an ordinary tick.
  constexpr int64_t NAT = INT64_MIN;
  struct unit_case {
    ivl_unit unit;
    int64_t per_day;
  };
  const unit_case units[] = {{IVL_UNIT_DAY, 1},
                             {IVL_UNIT_SECOND, 86400},
                             {IVL_UNIT_MILLISECOND, 86400000},
                             {IVL_UNIT_MICROSECOND, 86400000000},
                             {IVL_UNIT_NANOSECOND, 86400000000000}};
  for (const unit_case& u : units) {
    // Every other row: whole days (the date rows), and ticks of a time of
    // day, near the ends of a second, missing and beyond a double.
    const int64_t ticks[] = {0,         -u.per_day, 19000 * u.per_day,    NAT,
                             INT64_MAX, 3,          u.per_day * 20 - 1,   -7,
                             1,         INT64_MIN + 1};
    constexpr size_t ROWS = sizeof ticks / sizeof ticks[0];
    for (const ivl_kind kind : {IVL_KIND_DATETIME, IVL_KIND_TIME, IVL_KIND_DATE}) {
      double column[ROWS];
      // Returns the number of rows converted. The single-tick conversion is the yardstick for each
      // of them, so the two paths can't drift apart unnoticed.
      const size_t done = ivl_from_ticks_column(ticks, 1, ROWS, NAT, u.unit, kind, column);
      // Rows from done on are not looked at: a date column may stop early, and the array was never
      // given starting values.
      for (size_t i = 0; i < done; ++i) {
        double each = 0;
        const int answer = ivl_from_ticks(ticks[i], u.unit, kind, &each);
        if (ticks[i] == NAT) {
          EXPECT_EQ(bits(column[i]), bits(ivl_missing('.'))) << i;
        } else if (answer == IVL_CONVERT_OUT_OF_RANGE) {
          // The single conversion answers out of range, but a column has no answer per row. It
          // marks such a row with an infinity that has the tick's sign and goes on.
          EXPECT_TRUE(std::isinf(column[i]) && (column[i] < 0) == (ticks[i] < 0)) << i;
        } else {
          // Compared bit by bit, so that even a difference in the last place between the column
          // and the single conversion shows up.
          EXPECT_EQ(bits(column[i]), bits(each))
              << "unit " << u.unit << " kind " << kind << " row " << i;
        }
      }
      // A date column stops at its first row that is no midnight.
      size_t want = ROWS;
      // Finds the expected stop from the single conversion. In units finer than a day that is row
      // 5 at the latest, since a tick of 3 is no midnight. Missing ticks are passed over because
      // they don't stop a column.
      for (size_t i = 0; i < ROWS && want == ROWS; ++i) {
        double each = 0;
        if (ticks[i] != NAT &&
            ivl_from_ticks(ticks[i], u.unit, kind, &each) == IVL_CONVERT_NOT_WHOLE)
          want = i;
      }
      EXPECT_EQ(done, want) << "unit " << u.unit << " kind " << kind;
      if (kind != IVL_KIND_DATE) {
        EXPECT_EQ(done, ROWS);
      }
    }
  }
  // A stride of 0 repeats the first tick; a bad argument converts nothing.
  const int64_t one = 86400;
  double out[3];
  // Three rows all read the one tick of 86400 seconds, which is 1970-01-02 or day 3654.
  EXPECT_EQ(ivl_from_ticks_column(&one, 0, 3, INT64_MIN, IVL_UNIT_SECOND, IVL_KIND_DATE, out), 3u);
  EXPECT_EQ(out[2], 3654);
  // A plain number is not a kind that ticks can be turned into, so the count of converted rows is
  // 0.
  EXPECT_EQ(ivl_from_ticks_column(&one, 1, 1, INT64_MIN, IVL_UNIT_SECOND, IVL_KIND_NUMBER, out), 0u);
}

TEST(FrontEndConversions, JulianDaysAsTheSqliteDateFunctionsReadThem) {
  // Julian days begin at noon, so a midnight ends in .5 and .75 is six in the morning. This is why
  // 2460324.5 is a whole date and 2460324.75 is not.
  double v = 0, jd = 0;
  // julianday('2024-01-15') is 2460324.5.
  ASSERT_EQ(ivl_from_julian_day(2460324.5, IVL_KIND_DATE, &v), IVL_CONVERTED);
  EXPECT_EQ(v, day(2024, 1, 15));
  EXPECT_EQ(ivl_from_julian_day(2460324.75, IVL_KIND_DATE, &v), IVL_CONVERT_NOT_WHOLE);
  ASSERT_EQ(ivl_from_julian_day(2460324.75, IVL_KIND_DATETIME, &v), IVL_CONVERTED);
  EXPECT_EQ(v, datetime(2024, 1, 15, 6));
  ASSERT_EQ(ivl_to_julian_day(day(2024, 2, 29), IVL_KIND_DATE, &jd), IVL_CONVERTED);
  // 29 February is 45 days after 15 January: 2460324.5 + 45.
  EXPECT_EQ(jd, 2460369.5);
  ASSERT_EQ(ivl_to_julian_day(datetime(2024, 1, 15, 6), IVL_KIND_DATETIME, &jd), IVL_CONVERTED);
  EXPECT_EQ(jd, 2460324.75);
  // Here an ordinary NaN does count as missing, although ivl_missing_letter finds no letter in it.
  EXPECT_EQ(ivl_from_julian_day(std::nan(""), IVL_KIND_DATE, &v), IVL_CONVERT_MISSING);
  EXPECT_EQ(ivl_from_julian_day(-1, IVL_KIND_DATE, &v), IVL_CONVERT_OUT_OF_RANGE);
}

// Text: a fraction just below a whole second keeps the value in its second,
// and a result is written with the start's fraction digits.
TEST(FrontEndConversions, TextsKeepTheSecondAndTheStartsDigits) {
  ivl_civil c{};
  // The text lies 100 ns below midnight and doubles are 238 ns apart here, so the nearest double
  // is midnight of the 4th. Both the day and the second would be wrong if the parser simply
  // rounded.
  ASSERT_EQ(ivl_split_value(parsed("2024-05-03 23:59:59.9999999"), IVL_KIND_DATETIME, &c), 0);
  EXPECT_EQ(c.day, 3);
  EXPECT_EQ(c.second, 59);
  // This far before 1960 the step between doubles has grown to about 1.9 microseconds, so the last
  // nanosecond would round up to second 36.
  ASSERT_EQ(ivl_split_value(parsed("1600-06-06T11:01:35.999999999"), IVL_KIND_DATETIME, &c), 0);
  EXPECT_EQ(c.second, 35);

  const double quarter = parsed("2024-05-03T10:30:15.250");
  EXPECT_EQ(formatted(quarter + 3600, IVL_KIND_DATETIME, 3), "2024-05-03T11:30:15.250");
  // The value stored for .999 is inexact by up to a microsecond at this distance. Writing three
  // digits has to bring back the original text, neither .998 nor the next second.
  EXPECT_EQ(formatted(parsed("1600-06-06T11:01:35.999"), IVL_KIND_DATETIME, 3),
            "1600-06-06T11:01:35.999");
  EXPECT_EQ(formatted(quarter, IVL_KIND_DATETIME, 0), "2024-05-03T10:30:15.25");  // digits it needs
  EXPECT_EQ(formatted(parsed("2024-05-03T10:30:15"), IVL_KIND_DATETIME, 2),
            "2024-05-03T10:30:15.00");
  // The sign belongs to the whole time, so a negative time is written as a minus and the digits of
  // its size.
  EXPECT_EQ(formatted(parsed("-00:00:01.5"), IVL_KIND_TIME, 1), "-00:00:01.5");
  EXPECT_EQ(formatted(parsed("12:00:00.5"), IVL_KIND_TIME, 3), "12:00:00.500");

  ASSERT_EQ(ivl_split_value(day(2024, 5, 3), IVL_KIND_DATE, &c), 0);
  EXPECT_EQ(c.weekday, 5);  // a Friday
  EXPECT_EQ(c.day_of_year, 123);
  EXPECT_NE(ivl_split_value(day(20001, 1, 1), IVL_KIND_DATE, &c), 0);

  double v = 0;
  // Seconds become a day number, and only a midnight converts. An hour past it is refused, because
  // the time of day would be lost without notice.
  EXPECT_EQ(ivl_convert_kind(datetime(2024, 5, 3), IVL_KIND_DATETIME, IVL_KIND_DATE, &v),
            IVL_CONVERTED);
  EXPECT_EQ(v, day(2024, 5, 3));
  EXPECT_EQ(ivl_convert_kind(datetime(2024, 5, 3, 1), IVL_KIND_DATETIME, IVL_KIND_DATE, &v),
            IVL_CONVERT_NOT_WHOLE);
}

// A typed value (a datetime64 element, an SQL number) outside the days that
// are read and written, or an infinite one, fits no interval: judged the same
// with and without a session, for time intervals too; times are not dates.
TEST(FrontEndJudgments, ValuesOutsideTheWrittenDaysAndInfinitiesAreRefused) {
  session_ptr s = open_session();
  // One value offered to one argument of a call, with the message it must produce. Each case is
  // judged twice, through the session and from the interval's facts alone.
  struct fit_case {
    ivl_function function;
    // Counted from 1 for the interval. The name in the message depends on the function as well: 3
    // is the end of a count but the n of an advance.
    int argument;
    const char* interval;
    double value;
    ivl_kind kind;
    // The text that messages quote as the value. It comes from the caller and is not formatted
    // from the number.
    const char* shown;
    const char* message;  // null: it fits
  };
  // The last second before the first written day. The other bound below is the first second after
  // the last one, 20001-01-01T00:00, so taking one second from it gives a value that fits.
  const double before = datetime(1581, 12, 31, 23, 59, 59);
  const double after = datetime(20000, 12, 31) + 86400;
  const fit_case cases[] = {
      {IVL_FUNCTION_COUNT, 2, "HOUR", datetime(1500, 1, 1, 0, 30), IVL_KIND_DATETIME, "1500-01-01T00:30",
       "argument 2 (start) '1500-01-01T00:30': dates run from 1582-01-01 to 20000-12-31"},
      {IVL_FUNCTION_ADVANCE, 2, "DTSECOND", before, IVL_KIND_DATETIME, "1581-12-31T23:59:59",
       "argument 2 (start) '1581-12-31T23:59:59': dates run from 1582-01-01 to 20000-12-31"},
      {IVL_FUNCTION_COUNT, 3, "DTMONTH", after, IVL_KIND_DATETIME, "20001-01-01T00:00",
       "argument 3 (end) '20001-01-01T00:00': dates run from 1582-01-01 to 20000-12-31"},
      {IVL_FUNCTION_COUNT, 3, "MONTH", static_cast<double>(IVL_FIRST_DAY - 1), IVL_KIND_DATE,
       "1581-12-31", "argument 3 (end) '1581-12-31': dates run from 1582-01-01 to 20000-12-31"},
      {IVL_FUNCTION_COUNT, 2, "MONTH", INFINITY, IVL_KIND_DATE, "inf",
       "argument 2 (start) 'inf' is infinite: give a finite value"},
      {IVL_FUNCTION_ADVANCE, 2, "OBS", INFINITY, IVL_KIND_NUMBER, "inf",
       "argument 2 (start) 'inf' is infinite: give a finite value"},
      {IVL_FUNCTION_COUNT, 3, "OBS", -INFINITY, IVL_KIND_NUMBER, "-inf",
       "argument 3 (end) '-inf' is infinite: give a finite value"},
      {IVL_FUNCTION_ADVANCE, 3, "MONTH", INFINITY, IVL_KIND_NUMBER, "inf",
       "argument 3 (n) 'inf' is infinite: give a finite value"},
      {IVL_FUNCTION_ADVANCE, 2, "HOUR", INFINITY, IVL_KIND_TIME, "inf",
       "argument 2 (start) 'inf' is infinite: give a finite value"},
      // The first and the last written second fit; so do times of any size,
      // large host numbers and missing values.
      {IVL_FUNCTION_ADVANCE, 2, "DTSECOND", datetime(1582, 1, 1), IVL_KIND_DATETIME, "", nullptr},
      {IVL_FUNCTION_ADVANCE, 2, "HOUR", after - 1, IVL_KIND_DATETIME, "", nullptr},
      {IVL_FUNCTION_ADVANCE, 2, "HOUR", -36000, IVL_KIND_TIME, "", nullptr},
      {IVL_FUNCTION_ADVANCE, 2, "HOUR", 1e11, IVL_KIND_TIME, "", nullptr},
      {IVL_FUNCTION_ADVANCE, 2, "OBS", 1e300, IVL_KIND_NUMBER, "", nullptr},
      {IVL_FUNCTION_ADVANCE, 3, "MONTH", -1e15, IVL_KIND_NUMBER, "", nullptr},
      {IVL_FUNCTION_COUNT, 2, "MONTH", ivl_missing('.'), IVL_KIND_DATE, "", nullptr},
      {IVL_FUNCTION_COUNT, 2, "MONTH", ivl_missing('.'), IVL_KIND_MISSING, "", nullptr},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " " + std::to_string(c.argument) + " " + c.shown);
    char error[512] = "", alone[512] = "";
    // Two copies, because a value that fits may be changed in place: a midnight datetime for a
    // date interval becomes a day number. Sharing one variable would let the first judgment alter
    // the input of the second.
    double v = c.value, w = c.value;
    const int with = ivl_fit_argument(s.get(), c.function, c.argument, text(c.interval), &v,
                                      c.kind, text(c.shown), error, sizeof error);
    ivl_interval_info info{};
    ASSERT_EQ(ivl_interval_info_of(s.get(), text(c.interval), &info, alone, sizeof alone), 0);
    const int without = ivl_fit_to(c.function, c.argument, text(c.interval), &info, &w, c.kind, 1,
                                   text(c.shown), alone, sizeof alone);
    if (c.message == nullptr) {
      EXPECT_EQ(with, 0) << error;
      EXPECT_EQ(without, 0) << alone;
    } else {
      EXPECT_NE(with, 0);
      EXPECT_STREQ(error, c.message);
      EXPECT_NE(without, 0);
      // The same words are required with and without a session, so a user can't tell which path a
      // front end took.
      EXPECT_STREQ(alone, c.message);
    }
  }
  // The same test over a column: the first value without a written day.
  const double column[] = {datetime(2024, 1, 1), 0, ivl_missing('.'), 0, datetime(1582, 1, 1), 0,
                           before, 0, after, 0};
  // With a stride of 2 the zeros between the values are skipped. The answer is a row and not an
  // array index: the value before 1582 sits at index 6, which is row 3. The missing value in row 1
  // is passed over.
  EXPECT_EQ(ivl_first_unwritten(column, 2, 5, IVL_KIND_DATETIME), 3u);
  // When every value can be written, the answer is the number of rows given, here 3.
  EXPECT_EQ(ivl_first_unwritten(column, 2, 3, IVL_KIND_DATETIME), 3u);
  EXPECT_EQ(ivl_first_unwritten(column + 8, 1, 1, IVL_KIND_DATETIME), 0u);
  const double days[] = {static_cast<double>(IVL_FIRST_DAY), static_cast<double>(IVL_FIRST_DAY - 1)};
  EXPECT_EQ(ivl_first_unwritten(days, 1, 2, IVL_KIND_DATE), 1u);
  EXPECT_EQ(ivl_first_unwritten(days, 1, 2, IVL_KIND_TIME), 2u);  // times have no days

  // No interval facts (an interval that is not one): an infinity is refused still.
  char error[512] = "";
  double v = INFINITY;
  EXPECT_NE(ivl_fit_to(IVL_FUNCTION_COUNT, 2, text("NOPE"), nullptr, &v, IVL_KIND_NUMBER, 1,
                       text("inf"), error, sizeof error),
            0);
  EXPECT_STREQ(error, "argument 2 (start) 'inf' is infinite: give a finite value");
}

TEST(FrontEndJudgments, MidnightBaseAndTheArgumentAtFault) {
  session_ptr s = open_session();
  char error[512] = "";
  double v = 0;
  ivl_kind kind = IVL_KIND_NUMBER;
  // A datetime at midnight given to a date interval is that date.
  ASSERT_EQ(ivl_value_argument(s.get(), IVL_FUNCTION_ADVANCE, 2, text("MONTH"),
                               text("2015-01-31T00:00"), 0, &v, &kind, error, sizeof error),
            0)
      << error;
  // The value is already the day number the interval needs, not seconds. The kind still says
  // datetime, as the text was written, so that a front end can give its result in the same form.
  EXPECT_EQ(v, day(2015, 1, 31));
  EXPECT_EQ(kind, IVL_KIND_DATETIME);
  EXPECT_NE(ivl_value_argument(s.get(), IVL_FUNCTION_ADVANCE, 2, text("MONTH"),
                               text("2015-01-31T10:00"), 0, &v, &kind, error, sizeof error),
            0);
  EXPECT_STREQ(error,
               "argument 2 (start) '2015-01-31T10:00' is a datetime with a time of day; MONTH "
               "counts dates: use DTMONTH, or give a date");
  EXPECT_NE(ivl_value_argument(s.get(), IVL_FUNCTION_COUNT, 3, text("MONTH"), text("2015-02-30"),
                               0, &v, &kind, error, sizeof error),
            0);
  EXPECT_STREQ(error, "argument 3 (end) '2015-02-30': no such day in the calendar");
  // The third argument of an advance is a number of steps, so a date is refused there, although
  // the same position in a count takes one.
  EXPECT_NE(ivl_value_argument(s.get(), IVL_FUNCTION_ADVANCE, 3, text("MONTH"), text("2015-02-01"),
                               0, &v, &kind, error, sizeof error),
            0);
  EXPECT_NE(std::string(error).find("argument 3 (n)"), std::string::npos) << error;

  // Without a session, from the facts a front end holds: the same answers.
  ivl_interval_info month{};
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("MONTH"), &month, error, sizeof error), 0);
  char alone[512] = "";
  EXPECT_NE(ivl_read_argument(IVL_FUNCTION_ADVANCE, 2, text("MONTH"), &month,
                              text("2015-01-31T10:00"), 0, &v, &kind, alone, sizeof alone),
            0);
  EXPECT_STREQ(alone,
               "argument 2 (start) '2015-01-31T10:00' is a datetime with a time of day; MONTH "
               "counts dates: use DTMONTH, or give a date");
  ASSERT_EQ(ivl_read_argument(IVL_FUNCTION_ADVANCE, 2, text("MONTH"), &month,
                              text("2015-01-31T00:00"), 0, &v, &kind, alone, sizeof alone),
            0);
  EXPECT_EQ(v, day(2015, 1, 31));
  // Already typed values follow the midnight rule too: the seconds go in through the pointer and
  // the day number comes back through it.
  v = datetime(2015, 1, 31);
  ASSERT_EQ(ivl_fit_to(IVL_FUNCTION_COUNT, 3, text("MONTH"), &month, &v, IVL_KIND_DATETIME, 1,
                       text("x"), alone, sizeof alone),
            0);
  EXPECT_EQ(v, day(2015, 1, 31));
  // No facts: read, not fitted (the call names the interval).
  ASSERT_EQ(ivl_read_argument(IVL_FUNCTION_COUNT, 2, text("NOPE"), nullptr, text("10:30"), 0, &v,
                              &kind, alone, sizeof alone),
            0);
  // Without facts the text's own form decides the kind, and whether a time suits the interval is
  // left open. The n of an advance must be a number for any interval, so the next call is refused
  // even so.
  EXPECT_EQ(kind, IVL_KIND_TIME);
  EXPECT_NE(ivl_read_argument(IVL_FUNCTION_ADVANCE, 3, text("NOPE"), nullptr, text("10:30"), 0,
                              &v, &kind, alone, sizeof alone),
            0);

  // The base of a same-position advance: of the interval's kind, no coarser.
  struct base_case {
    const char* interval;
    const char* start;
    const char* base;
    // MONTH takes itself or the finer DAY. YEAR, QTR and MONTH2 are coarser, and HOUR, DTDAY and
    // DTMONTH count datetimes rather than dates. For DTMONTH it is the other way round: DTDAY fits
    // and DAY does not.
    bool fits;
  };
  const base_case bases[] = {
      {"MONTH", "2024-01-15", "HOUR", false},     {"MONTH", "2024-01-15", "YEAR", false},
      {"MONTH", "2024-01-15", "QTR", false},      {"MONTH", "2024-01-15", "DTDAY", false},
      {"MONTH", "2024-01-15", "DTMONTH", false},  {"MONTH", "2024-01-15", "MONTH", true},
      {"MONTH", "2024-01-15", "DAY", true},       {"YEAR", "2024-01-15", "MONTH", true},
      {"DTMONTH", "2024-01-15T10:00", "DAY", false}, {"DTMONTH", "2024-01-15T10:00", "DTDAY", true},
      {"QTR", "2024-01-15", "R445MON", true},     {"MONTH", "2024-01-15", "MONTH2", false},
  };
  for (const base_case& b : bases) {
    SCOPED_TRACE(std::string(b.interval) + " with base " + b.base);
    // Named variables, because the call and the failure row below both refer to them by address or
    // as views.
    const ivl_text interval = text(b.interval), align = text("S"), base = text(b.base);
    const double start = parsed(b.start), n = 1;
    double out = 0;
    int32_t code = 0;
    uint8_t flag = 0;
    ivl_advance(s.get(), 1, one(interval), one(start), one(n), one(align), one(base), &out, &code,
                &flag);
    EXPECT_EQ(code == 0, b.fits);
    // The check made before a call has to agree with the call itself, or a front end would refuse
    // a base that works or let a wrong one through.
    EXPECT_EQ(ivl_text_argument(s.get(), IVL_FUNCTION_ADVANCE, 5, interval, base, error,
                                sizeof error) == 0,
              b.fits)
        << error;
    if (b.fits) continue;
    // For an argument at fault the flag is its position, and 5 is the base. The message is then
    // built from the code, the flag and the values of that row.
    EXPECT_EQ(flag, 5);
    const ivl_call_row row{interval, start, n, align, base};
    ivl_failure_message(s.get(), IVL_FUNCTION_ADVANCE, &row, code, flag, error, sizeof error);
    const std::string m = error;
    EXPECT_EQ(m.rfind(std::string("argument 5 (base) '") + b.base + "': ", 0), 0u) << m;
    // The advice names the base of the right kind. The first letter is enough to choose it,
    // because the refused rows have just the intervals MONTH and DTMONTH.
    EXPECT_NE(m.find(std::string("give ") + (b.interval[0] == 'D' ? "DTMONTH" : "MONTH") +
                     ", the base " + b.interval + " takes by itself"),
              std::string::npos)
        << m;
  }

  // A count names its argument at fault, in the words of every front end.
  struct count_case {
    const char* interval;
    double start, end;
    const char* method;  // null: left out
    int32_t code;
    uint8_t flag;
    const char* message;
  };
  const double missing = ivl_missing('.');
  // The last written day, 20000-12-31, passes the check on a single argument, yet the count
  // refuses it because its own range ends on 20000-12-26. Such range failures have flag 0 and
  // speak of the start or the end without an argument number.
  const count_case counts[] = {
      {"MONTH", day(2024, 1, 1), day(2024, 3, 1), "X", IVL_STATUS_INVALID_ARGUMENT, 4,
       "argument 4 (method) 'X': not a method: write C (continuous) or D (discrete) (result code "
       "120836)"},
      {"MONTHH", day(2024, 1, 1), day(2024, 3, 1), nullptr, IVL_STATUS_INVALID_ARGUMENT, 1,
       "argument 1 (interval) 'MONTHH': not an interval; did you mean MONTH"},
      {"MONTH", missing, day(2024, 3, 1), nullptr, IVL_STATUS_MISSING_ARGUMENT, 2,
       "argument 2 (start) is missing (result code 120833)"},
      {"MONTH", day(2020, 6, 1), day(20000, 12, 31), nullptr, IVL_STATUS_INVALID_ARGUMENT, 0,
       "the end lies outside 1582-01-01 to 20000-12-26 (result code 120836)"},
      // Values in seconds by their day, for the time intervals too; an infinity is outside.
      {"HOUR", 1e300, 0, nullptr, IVL_STATUS_INVALID_ARGUMENT, 0,
       "the start lies outside 1582-01-01 to 20000-12-26"},
      {"MONTH", INFINITY, day(2015, 1, 1), nullptr, IVL_STATUS_INVALID_ARGUMENT, 0,
       "the start lies outside 1582-01-01 to 20000-12-26"},
  };
  for (const count_case& c : counts) {
    SCOPED_TRACE(c.message);
    const ivl_text interval = text(c.interval);
    const ivl_text method = c.method ? text(c.method) : ivl_text{nullptr, 0};
    double out = 0;
    int32_t code = 0;
    // Set to a value that no case expects, so an expected 0 proves that the call wrote it.
    uint8_t flag = 9;
    ivl_count(s.get(), 1, one(interval), one(c.start), one(c.end), c.method ? one(method) : NONE,
              &out, &code, &flag);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(flag, c.flag);
    const ivl_call_row row{interval, c.start, c.end, method, {nullptr, 0}};
    ivl_failure_message(s.get(), IVL_FUNCTION_COUNT, &row, code, flag, error, sizeof error);
    // The table may hold just a part of the message, as some rows leave out the result code at its
    // end.
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
  }
}

// The rows of the table of front-end cases that every front end answers
// (fronts "all"), through the C interface: values read and fitted by the
// host, the call, and the failure's words or the result in the start's form.
TEST(FrontEndJudgments, TheSharedCasesThroughTheCInterface) {
  session_ptr s = open_session();
  std::ifstream in(IVL_SOURCE_DIR "/tests/cases/front_end_cases.tsv");
  size_t rows = 0;
  // The first row that is neither empty nor a remark holds the column names and is skipped,
  // whatever its first field says.
  bool header = true;
  std::string line;
  // Counts every line, the skipped ones too, so that the trace gives the line as an editor shows
  // it.
  for (size_t n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      // At the last field no tab is found and the length becomes huge; substr cuts it to the end
      // of the line. An empty last field is kept, so the count of nine holds.
      f.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    ASSERT_EQ(f.size(), 9u) << "line " << n;
    if (header || f[0] != "all") {
      header = false;
      continue;
    }
    ++rows;
    SCOPED_TRACE("tests/cases/front_end_cases.tsv line " + std::to_string(n));
    const ivl_function fn = f[1] == "advance" ? IVL_FUNCTION_ADVANCE : IVL_FUNCTION_COUNT;
    const ivl_text interval{f[2].data(), f[2].size()};
    // The method of a count or the alignment of an advance. An empty field becomes a null pointer,
    // which means left out, and the call below then gets NONE. The views point into f and are good
    // for this row alone.
    const ivl_text word{f[5].empty() ? nullptr : f[5].data(), f[5].size()};
    const ivl_text base{f[6].empty() ? nullptr : f[6].data(), f[6].size()};
    const std::string& expect = f[7];
    const std::string& words = f[8];
    char message[1024] = "";
    double start = 0, third = 0;
    ivl_kind start_kind = IVL_KIND_NUMBER;
    // A case may be refused while its values are read, before any call is made. If the start fails
    // the third value is not read, so the message belongs to the first argument at fault.
    if (ivl_value_argument(s.get(), fn, 2, interval, ivl_text{f[3].data(), f[3].size()}, 0, &start,
                           &start_kind, message, sizeof message) != 0 ||
        ivl_value_argument(s.get(), fn, 3, interval, ivl_text{f[4].data(), f[4].size()}, 0, &third,
                           nullptr, message, sizeof message) != 0) {
      EXPECT_EQ(expect, "refused") << message;
      EXPECT_NE(std::string(message).find(words), std::string::npos) << message;
      continue;
    }
    double out = 0;
    int32_t code = 0;
    uint8_t flag = 0;
    if (fn == IVL_FUNCTION_COUNT)
      ivl_count(s.get(), 1, one(interval), one(start), one(third), word.data ? one(word) : NONE,
                &out, &code, &flag);
    else
      ivl_advance(s.get(), 1, one(interval), one(start), one(third), word.data ? one(word) : NONE,
                  base.data ? one(base) : NONE, &out, &code, &flag);
    if (expect == "refused") {
      // Stops here if the call succeeded, because the message below would otherwise be built from
      // a code that reports no failure.
      ASSERT_NE(code, 0);
      const ivl_call_row row{interval, start, third, word, base};
      ivl_failure_message(s.get(), fn, &row, code, flag, message, sizeof message);
      EXPECT_NE(std::string(message).find(words), std::string::npos) << message;
      continue;
    }
    ASSERT_EQ(code, 0);
    // A count is a plain number for any interval, and so is the advance of a numeric start.
    // Neither needs the start's form.
    if (fn == IVL_FUNCTION_COUNT || start_kind == IVL_KIND_NUMBER) {
      char number[64];
      ivl_format_value(out, IVL_KIND_NUMBER, number, sizeof number);
      EXPECT_EQ(number, expect);
      continue;
    }
    // The result in the start's form, with the start's fraction digits.
    ivl_interval_info info{};
    ASSERT_EQ(ivl_interval_info_of(s.get(), interval, &info, message, sizeof message), 0);
    ivl_kind form = start_kind;
    // A date given to a datetime interval can land on a time of day, so the result is shown as a
    // datetime instead of being forced back into a date.
    if (form == IVL_KIND_DATE && info.kind == IVL_KIND_DATETIME) form = IVL_KIND_DATETIME;
    double shown = out;
    ASSERT_EQ(ivl_convert_kind(out, info.kind, form, &shown), IVL_CONVERTED);
    // A point counts as a fraction of a second only if the text has a colon too. For
    // 2024-05-03T10:30:15.250 the point is at index 19 of 23 characters, which gives 23 - 19 - 1 =
    // 3 digits. Without a fraction, -1 is passed.
    const size_t dot = f[3].rfind('.');
    const int digits =
        dot != std::string::npos && f[3].find(':') != std::string::npos
            ? static_cast<int>(f[3].size() - dot - 1)
            : -1;
    char text[96];
    ivl_format_value_digits(shown, form, digits, text, sizeof text);
    EXPECT_EQ(text, expect);
  }
  // A file that can't be opened gives no lines and so no failures. This lower bound keeps the test
  // from passing on an empty table.
  EXPECT_GE(rows, 20u) << "the table of cases was not read";
}

TEST(FrontEndFacts, IntervalsTheVersionAndIntervalds) {
  session_ptr s = open_session();
  char error[256] = "";
  ivl_interval_info info{};
  ASSERT_EQ(ivl_interval_info_of(s.get(), text(" qtr "), &info, error, sizeof error), 0) << error;
  EXPECT_EQ(info.kind, IVL_KIND_DATE);
  EXPECT_EQ(info.custom, 0);
  // The datetime form keeps the letters as the caller wrote them, without the blanks, while the
  // base comes back in capitals.
  EXPECT_STREQ(info.datetime_form, "DTqtr");
  EXPECT_STREQ(info.base, "MONTH");
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("DTWEEK2"), &info, error, sizeof error), 0);
  EXPECT_STREQ(info.base, "DTDAY");
  // Empty because DTWEEK2 already counts datetimes and has no further form to offer.
  EXPECT_STREQ(info.datetime_form, "");
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("R544YR"), &info, error, sizeof error), 0);
  EXPECT_STREQ(info.base, "R544MON");
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("weekday67w2"), &info, error, sizeof error), 0);
  // The base drops the multiplier 2 but keeps the weekend days 67, since they decide which days
  // are counted. WEEKDAY17W further down comes back under the plain name WEEKDAY.
  EXPECT_STREQ(info.base, "WEEKDAY67W");
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("WEEKDAY17W"), &info, error, sizeof error), 0);
  EXPECT_STREQ(info.base, "WEEKDAY");
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("THOUR"), &info, error, sizeof error), 0);
  EXPECT_STREQ(info.base, "DTHOUR");
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("TENDAY"), &info, error, sizeof error), 0);
  EXPECT_STREQ(info.base, "TENDAY");
  ASSERT_EQ(ivl_interval_info_of(s.get(), text("OBS2"), &info, error, sizeof error), 0);
  // OBS counts plain numbers, so there is no finer calendar interval to align by and the base is
  // empty.
  EXPECT_STREQ(info.base, "");
  EXPECT_NE(ivl_interval_info_of(s.get(), text("NOPE"), &info, error, sizeof error), 0);

  ivl_version_info version{};
  ASSERT_EQ(ivl_version_info_of(s.get(), &version), 0);
  EXPECT_GT(std::strlen(version.release), 0u);
  EXPECT_GT(std::strlen(version.platform), 0u);
  EXPECT_STREQ(version.base_label, "base");
  EXPECT_STREQ(version.fnc_label, "fnc");
  EXPECT_STREQ(version.version_label, "version");
  EXPECT_EQ(ivl_version_info_of(nullptr, &version), 1);

  char problems[512] = "";
  // A definition without an equals sign is reported as a problem, and the problems come as lines
  // of text. The well-formed F=LIB.CAL gives none.
  EXPECT_GE(ivl_check_intervalds("F", 1, problems, sizeof problems), 1u);
  EXPECT_NE(std::string(problems).find('\n'), std::string::npos);
  EXPECT_EQ(ivl_check_intervalds("F=LIB.CAL", 9, problems, sizeof problems), 0u);
  EXPECT_STREQ(ivl_argument_name(IVL_FUNCTION_COUNT, 3), "end");
  EXPECT_STREQ(ivl_argument_name(IVL_FUNCTION_ADVANCE, 5), "base");
  // A count has four arguments. A position beyond them gives an empty name rather than a null
  // pointer, so it can be printed or measured as it is.
  EXPECT_STREQ(ivl_argument_name(IVL_FUNCTION_COUNT, 5), "");
}

}  // namespace

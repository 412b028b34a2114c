// The interval specification parser: catalogue specifications with prefixes,
// multipliers, shifts and weekends; bare numbers; NONE; the argument limits
// that leave the record untouched; and the custom-name route against
// custom intervals registered through INTERVALDS.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/datasets/data_set_services.h"
#include "module/interval/parser.h"
#include "tests/support/module_fixture.h"

namespace {

using ivl::parse_interval;
using ivl::parsed_interval;

// Expected record fields; weekend as seven '0'/'1' characters, Sunday first
// (null when the case does not look at it).
struct parse_case {
  const char* text;
  // Rows that expect a failure stop after this field; the defaults that follow are not looked at,
  // because check returns early for them.
  int32_t result;
  char kind = 0;
  int code = 0;
  int32_t multiplier = 0;
  int32_t shift = 0;
  int workdays = 0;
  const char* weekend = nullptr;
};

std::string weekend_of(const parsed_interval& r) {
  std::string s;
  for (uint8_t d : r.weekend) s += d ? '1' : '0';
  return s;
}

// Parses one text and compares the whole outcome. The ASSERT on the result leaves only this
// function, so a caller's loop goes on with its next case.
void check(const parse_case& c) {
  parsed_interval r;
  // A fill that is neither zero nor a plausible value, so a field the parser forgets to write
  // shows up in the comparisons.
  std::memset(&r, 0x5A, sizeof r);
  const int32_t result = parse_interval(c.text, static_cast<int32_t>(std::strlen(c.text)), &r);
  ASSERT_EQ(result, c.result) << c.text;
  if (c.result != ivl::PARSE_OK) return;  // the record must not be used then
  EXPECT_EQ(r.kind, c.kind) << c.text;
  EXPECT_EQ(r.code, c.code) << c.text;
  EXPECT_EQ(r.multiplier, c.multiplier) << c.text;
  EXPECT_EQ(r.shift, c.shift) << c.text;
  EXPECT_EQ(r.workdays, c.workdays) << c.text;
  // A null weekend is compared as seven zeros, so an interval without weekend days must have all
  // seven cleared.
  EXPECT_EQ(weekend_of(r), c.weekend ? c.weekend : "0000000") << c.text;
  // The name is the text exactly as passed, followed by zero bytes.
  const size_t n = std::strlen(c.text);
  EXPECT_EQ(r.name_length, static_cast<int16_t>(n)) << c.text;
  EXPECT_EQ(std::string(r.name, n), c.text);
  for (size_t i = n; i < sizeof r.name; ++i) EXPECT_EQ(r.name[i], 0) << c.text << " at " << i;
}

class ParserTest : public ivltest::ModuleTest {};

TEST_F(ParserTest, CatalogueSpecifications) {
  // The columns are text, result, kind, code, multiplier and shift. The number after the dot
  // counts from 1 and is stored from 0: month2.2 gives multiplier 2, shift 1. Its upper bound
  // grows with the multiplier: YEAR2 allows 2 x 12 = 24, so .24 is stored as 23 and .25 gives
  // result 2. A multiplier outside 1 to 32767 gives 1, a malformed tail 102 and an unknown name
  // 103. The DT prefix changes the kind from d to s and keeps the code.
  const parse_case cases[] = {
      {"MONTH", 0, 'd', 45, 1, 0},
      {"month2.2", 0, 'd', 45, 2, 1},
      {"Month12", 0, 'd', 45, 12, 0},
      {"MON", 0, 'd', 45, 1, 0},
      {"DTMONTH", 0, 's', 45, 1, 0},
      {"dtmonth3", 0, 's', 45, 3, 0},
      {"THOUR", 0, 's', 20, 1, 0},
      {"HOUR", 0, 's', 20, 1, 0},
      {"TENDAY", 0, 'd', 35, 1, 0},
      {"DTTENDAY", 0, 's', 35, 1, 0},
      {"TDAY", 0, 's', 25, 1, 0},
      {"DTDAY", 0, 's', 25, 1, 0},
      {"SECOND", 0, 's', 10, 1, 0},
      {"SEC60", 0, 's', 10, 60, 0},
      {"DTWEEKV", 0, 's', 31, 1, 0},
      {"SEMIMONTH2.2", 0, 'd', 40, 2, 1},
      {"YEAR2.24", 0, 'd', 60, 2, 23},
      {"YEAR2.25", 2},
      {"WEEK.7", 0, 'd', 30, 1, 6},
      {"WEEK.8", 2},
      {"WEEK2.14", 0, 'd', 30, 2, 13},
      {"YEARV1.52", 0, 'd', 64, 1, 51},
      {"YEARV1.53", 2},
      {"HOUR2.3", 2},
      {"HOUR2.2", 0, 's', 20, 2, 1},
      {"QTR32767", 0, 'd', 50, 32767, 0},
      {"QTR32768", 1},
      {"QTR99999999999999", 1},  // capped while read: no overflow
      {"QTR0", 1},
      {"QTR00", 1},
      {"QTR.0", 2},
      {"QTR.32768", 2},
      {"QTR.99999999999", 2},
      {"QTR007", 0, 'd', 50, 7, 0},
      {"MONTH.", 0, 'd', 45, 1, 0},
      {"MONTH.1", 0, 'd', 45, 1, 0},
      {"MONTH.2", 2},
      {"MONTH..", 102},
      {"MONTH.2.", 102},
      {"MONTH.X", 102},
      {"MONTH2W", 102},
      {"YEAR.1W", 102},
      {"MONTHX", 103},
      {"TENDAYS", 103},
      {"MO", 103},
      {"M", 103},
      {"DT", 103},
      {"DTX", 103},
  };
  for (const parse_case& c : cases) check(c);
}

TEST_F(ParserTest, QtrLargestShift) {
  // The shift bound is multiplier x factor: 32767 x 3 = 98301 is beyond the
  // shift limit of 32767, so the limit decides.
  check({"QTR32767.32767", 0, 'd', 50, 32767, 32766});
  // Here the product decides: 2 x 3 = 6, so .6 is the last shift accepted, stored as 5.
  check({"QTR2.6", 0, 'd', 50, 2, 5});
  check({"QTR2.7", 2});
}

TEST_F(ParserTest, WeekdayWeekends) {
  // Digits closed by a W name the weekend days, with Sunday as 1. WEEKDAY17W3.3 thus has days 1
  // and 7 off, five workdays, multiplier 3 and shift 2. Without the W the digits are the
  // multiplier, as in WEEKDAY2, and the weekend stays Saturday and Sunday. At least one workday
  // must remain, so naming all seven days gives 102. The shift is bounded by the multiplier alone:
  // WEEKDAY17W2.3 gives 2.
  const parse_case cases[] = {
      {"WEEKDAY", 0, 'd', 27, 1, 0, 5, "1000001"},
      {"WEEKDAYS", 0, 'd', 27, 1, 0, 5, "1000001"},
      {"WEEKDAY1W", 0, 'd', 27, 1, 0, 6, "1000000"},
      {"weekday67w", 0, 'd', 27, 1, 0, 5, "0000011"},
      {"WEEKDAY123456W", 0, 'd', 27, 1, 0, 1, "1111110"},
      {"WEEKDAY11W", 0, 'd', 27, 1, 0, 6, "1000000"},  // a digit may repeat
      {"WEEKDAY17W2.1", 0, 'd', 27, 2, 0, 5, "1000001"},
      {"WEEKDAY17W3.3", 0, 'd', 27, 3, 2, 5, "1000001"},
      {"WEEKDAY17W2.3", 2},
      {"DTWEEKDAY7W", 0, 's', 27, 1, 0, 6, "0000001"},
      {"WEEKDAY2", 0, 'd', 27, 2, 0, 5, "1000001"},
      {"WEEKDAY1234567W", 102},
      {"WEEKDAY8W", 102},
      {"WEEKDAY0W", 102},
      {"WEEKDAY19W", 102},
      {"WEEKDAYW", 103},  // the W belongs to the name
      {"WEEKDAY1W1W", 103},
      {"WEEKDAY.1W", 102},  // a W after the dot: no digits-only shift
      {"WEEKDAY17W0", 1},
  };
  for (const parse_case& c : cases) check(c);
}

TEST_F(ParserTest, RetailNames) {
  // The week pattern and the period together select the code: 445, 454 and 544 give 46 to 48 for
  // MON, 51 to 53 for QTR and 61 to 63 for YR. Quarters count three shifts per multiple, so
  // R454QTR.3 is accepted and .4 is not, while DTR445QTR2.6 reaches 2 x 3 = 6.
  const parse_case cases[] = {
      {"R445MON", 0, 'd', 46, 1, 0},
      {"r454mon", 0, 'd', 47, 1, 0},
      {"R544MON2", 0, 'd', 48, 2, 0},
      {"R445QTR", 0, 'd', 51, 1, 0},
      {"DTR445QTR2.6", 0, 's', 51, 2, 5},
      {"R454QTR.3", 0, 'd', 52, 1, 2},
      {"R454QTR.4", 2},
      {"R544QTR", 0, 'd', 53, 1, 0},
      {"R445YR.12", 0, 'd', 61, 1, 11},
      {"R454YR", 0, 'd', 62, 1, 0},
      {"R544YR3", 0, 'd', 63, 3, 0},
      {"R445", 103},
      {"X445MON", 103},
      {"R446MON", 103},
      {"R445WK", 103},
      {"445MON", 103},
  };
  for (const parse_case& c : cases) check(c);
}

TEST_F(ParserTest, BareNumbersAndNone) {
  // A bare number is the multiplier of an OBS interval, and a lone dot means multiplier 1. Unlike
  // MONTH.1, even a shift of 1 is refused here, so 5.1 gives 2. NONE takes neither multiplier nor
  // shift: anything after it makes the name unknown.
  const parse_case cases[] = {
      {"5", 0, 'o', 1, 5, 0},
      {"5.", 0, 'o', 1, 5, 0},
      {"32767", 0, 'o', 1, 32767, 0},
      {".", 0, 'o', 1, 1, 0},
      {"5.1", 2},
      {".1", 2},
      {"0", 1},
      {"32768", 1},
      {"999999999999999999999", 1},
      {"2W", 102},
      {"W", 103},
      {"5..", 102},
      {"OBS", 0, 'o', 1, 1, 0},
      {"OBS3", 0, 'o', 1, 3, 0},
      {"NONE", 0, 'u', 0, 1, 0},
      {"none", 0, 'u', 0, 1, 0},
      {"NONE2", 103},
      {"NONE.", 103},
      {"NONE.1", 103},
  };
  for (const parse_case& c : cases) check(c);
}

// Results 1001 and 101 leave every byte of the record alone.
TEST_F(ParserTest, ArgumentLimitsLeaveTheRecordUntouched) {
  // One character over the limit: a text of 21 still reaches the parser proper, as
  // NulTerminatedText shows.
  const std::string long_text(22, 'M');
  // A length of -1 means the text ends at its NUL; a length of 0 is refused whatever the pointer
  // holds. A null text gives 1001 even with length -1, so it is tested before the length.
  const struct {
    const char* text;
    int32_t length;
    int32_t result;
  } cases[] = {
      // clang-format off
      {long_text.c_str(), 22, 101},
      {long_text.c_str(), -1, 101},
      {"MONTH", 0, 101},
      {"", -1, 101},
      {nullptr, 5, 1001},
      {nullptr, -1, 1001},
      // clang-format on
  };
  for (const auto& c : cases) {
    parsed_interval r;
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(parse_interval(c.text, c.length, &r), c.result) << c.length;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    // ASSERT stops at the first changed byte instead of reporting every one of them.
    for (size_t i = 0; i < sizeof r; ++i) ASSERT_EQ(bytes[i], 0x5A) << c.length << " at " << i;
  }
  // A null record is refused with the same result as a null text.
  EXPECT_EQ(parse_interval("MONTH", 5, nullptr), 1001);
}

TEST_F(ParserTest, NulTerminatedText) {
  parsed_interval r;
  ASSERT_EQ(parse_interval("DTMONTH2.2", -1, &r), 0);
  EXPECT_EQ(r.code, 45);
  EXPECT_EQ(r.name_length, 10);
  EXPECT_EQ(parse_interval("MONTH2.2XXXXXXXXXXXXX", -1, &r), 102);  // 21 characters
  // Only the length given is read: the rest may be anything.
  ASSERT_EQ(parse_interval("MONTH2.2 and more", 5, &r), 0);
  // The five characters end before "2.2", so the multiplier keeps its default.
  EXPECT_EQ(r.multiplier, 1);
  EXPECT_EQ(r.name_length, 5);
}

TEST_F(ParserTest, UpperCasesThroughTheHostServiceWhenAsked) {
  session().set_upcase_through_host(true);
  // The byte is set when the host service runs. It is cleared before each parse, so that it tells
  // about that parse alone.
  context()->use_bytes[0] = 0;
  check({"dtmonth2.2", 0, 's', 45, 2, 1});
  EXPECT_EQ(context()->use_bytes[0], 1) << "host_upcase_text was not called";
  session().set_upcase_through_host(false);
  context()->use_bytes[0] = 0;
  check({"weekday1w", 0, 'd', 27, 1, 0, 6, "1000000"});
  EXPECT_EQ(context()->use_bytes[0], 0) << "the table should have been used";
}

// ---------------------------------------------------------------------------
// The custom-name route.
// ---------------------------------------------------------------------------
class CustomParserTest : public ivltest::ModuleTest {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("ivl_parser_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The format of BEGIN decides the kind of the custom interval: DATE gives d, DATETIME gives s
    // and BEST gives o. Without a format, as in counts.csv, it is d.
    write("mycal.csv", "BEGIN:DATE9.,END:DATE9.\n2015-01-01,2015-01-31\n2015-02-01,2015-02-28\n");
    write("stamps.csv", "BEGIN:DATETIME20.\n2015-01-01T00:00\n2015-01-01T12:00\n");
    write("counts.csv", "BEGIN\n1\n5\n9\n");
    write("numbers.csv", "BEGIN:BEST12.\n1\n5\n9\n");
    ASSERT_TRUE(session().data_sets().assign_library("CAL", dir_.string()));
    // Each entry maps a name to library.member, and CAL is the folder assigned just above. Four
    // names share MYCAL, so differences between them come from the name alone. The file behind
    // BROKEN is never written.
    session().set_option("INTERVALDS",
                         "MYCAL=CAL.MYCAL MY_CAL=CAL.MYCAL CAL2015=CAL.MYCAL "
                         "DTCAL=CAL.MYCAL STAMPS=CAL.STAMPS COUNTS=CAL.COUNTS NUMS=CAL.NUMBERS "
                         "BROKEN=CAL.NOSUCHFILE");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const char* name, const char* content) {
    std::ofstream out(dir_ / name);
    out << content;
  }

  std::filesystem::path dir_;
};

TEST_F(CustomParserTest, RegisteredNames) {
  // Custom names share code 65, and the multiplier alone bounds the shift: MYCAL2.2 is stored as
  // 1, MYCAL2.3 gives 2. DTMYCAL is unknown because no prefix is taken off a custom name, whereas
  // DTCAL is registered under that very name.
  const parse_case cases[] = {
      {"MYCAL", 0, 'd', 65, 1, 0},
      {"mycal", 0, 'd', 65, 1, 0},
      {"MYCAL2.1", 0, 'd', 65, 2, 0},
      {"MYCAL2.2", 0, 'd', 65, 2, 1},
      {"MYCAL2.3", 2},
      {"MYCAL0", 1},
      {"MY_CAL2.1", 0, 'd', 65, 2, 0},
      {"MY_CAL", 0, 'd', 65, 1, 0},
      {"MY_CAL.X", 102},
      {"CAL2015", 0, 'd', 65, 1, 0},  // found whole: CAL is not registered
      {"DTMYCAL", 103},
      {"TMYCAL", 103},
      {"MYCAL17W", 102},
      {"STAMPS", 0, 's', 65, 1, 0},
      {"COUNTS3", 0, 'd', 65, 3, 0},  // BEGIN without a format
      {"NUMS", 0, 'o', 65, 1, 0},
      // A prefix does not decide the kind of a custom interval.
      {"DTCAL", 0, 'd', 65, 1, 0},
      {"UNKNOWN", 103},
      {"UNKNOWN2.1", 103},
  };
  for (const parse_case& c : cases) check(c);
}

TEST_F(CustomParserTest, DefinitionThatCannotBeLoaded) {
  parsed_interval r;
  // Make sure the session cache exists, so the count below is the parser's.
  ASSERT_EQ(parse_interval("MYCAL", 5, &r), 0);
  session().clear_log();
  // The name is registered but its data set is missing, which is a different result from the 103
  // of an unregistered name.
  EXPECT_EQ(parse_interval("BROKEN", 6, &r), ivl::PARSE_LOAD_FAILED);
  // The failure must be reported in the log exactly once.
  EXPECT_EQ(session().log().size(), 1u);
}

}  // namespace

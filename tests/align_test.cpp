// The alignment layer on its own: base intervals, the base slot, and where B,
// M, E and S land inside the target interval.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/datasets/data_set_services.h"
#include "module/arith/align.h"
#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/frame/missing_value.h"
#include "store/ivlcache_debug.h"
#include "tests/support/custom_data.h"
#include "tests/support/module_fixture.h"
#include "tests/support/records.h"
#include "tests/support/reference_dates.h"
#include "tests/support/shown_values.h"

namespace {

using ivltest::bits;
using ivltest::datetime;
using ivltest::day;
using ivltest::parse;

const double DOT = ivl::missing_value();

class Alignment : public ivltest::ModuleTest {
 protected:
  double align(const char* interval, double start, double n, char alignment,
               const char* base = nullptr) {
    const ivl::parsed_interval record = parse(interval);
    if (base == nullptr) return ivl::zintal2(&record, start, n, alignment, nullptr);
    ivl::parsed_interval slot = parse(base);
    return ivl::zintal2(&record, start, n, alignment, &slot);
  }
};

// ---------------------------------------------------------------------------
// Base intervals
// ---------------------------------------------------------------------------

struct base_case {
  const char* interval;
  const char* base_name;  // the text the base record was parsed from
  uint8_t code;
  char kind;
};

TEST_F(Alignment, BaseIntervalTable) {
  const base_case cases[] = {
      {"NONE", "NONE", 0, 'u'},
      {"OBS", "OBS", 1, 'o'},
      {"3", "OBS", 1, 'o'},
      {"SECOND", "DTSECOND", 10, 's'},
      {"MINUTE15", "DTMINUTE", 15, 's'},
      {"HOUR", "DTHOUR", 20, 's'},
      {"DAY", "DAY", 25, 'd'},
      {"DTDAY", "DTDAY", 25, 's'},
      {"WEEK2.3", "DAY", 25, 'd'},
      {"WEEKV", "DAY", 25, 'd'},
      {"DTWEEK", "DTDAY", 25, 's'},
      {"WEEKDAY", "WEEKDAY", 27, 'd'},
      {"WEEKDAY17W", "WEEKDAY", 27, 'd'},
      {"WEEKDAY71W", "WEEKDAY", 27, 'd'},
      {"WEEKDAY67W", "WEEKDAY67W", 27, 'd'},
      {"WEEKDAY1W2", "WEEKDAY1W", 27, 'd'},
      {"WEEKDAY7W", "WEEKDAY7W", 27, 'd'},
      {"DTWEEKDAY246W", "DTWEEKDAY246W", 27, 's'},
      {"WEEKDAY123456W", "WEEKDAY123456W", 27, 'd'},
      {"TENDAY", "TENDAY", 35, 'd'},
      {"SEMIMONTH2", "SEMIMONTH", 40, 'd'},
      {"MONTH3.2", "MONTH", 45, 'd'},
      {"QTR", "MONTH", 45, 'd'},
      {"SEMIYEAR", "MONTH", 45, 'd'},
      {"DTYEAR", "DTMONTH", 45, 's'},
      {"R445MON", "R445MON", 46, 'd'},
      {"R445QTR", "R445MON", 46, 'd'},
      {"R445YR", "R445MON", 46, 'd'},
      {"R454QTR", "R454MON", 47, 'd'},
      {"DTR454YR", "DTR454MON", 47, 's'},
      {"R544YR", "R544MON", 48, 'd'},
      {"R544MON", "R544MON", 48, 'd'},
      {"YEARV", "WEEKV", 31, 'd'},
      {"DTYEARV", "DTWEEKV", 31, 's'},
  };
  for (const base_case& c : cases) {
    const ivl::parsed_interval record = parse(c.interval);
    ivl::parsed_interval out;
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_EQ(ivl::base_interval(&record, &out), 0) << c.interval;
    EXPECT_EQ(std::string(out.name, out.name_length), c.base_name) << c.interval;
    EXPECT_EQ(out.code, c.code) << c.interval;
    EXPECT_EQ(out.kind, c.kind) << c.interval;
    EXPECT_EQ(out.multiplier, 1) << c.interval;
    EXPECT_EQ(out.shift, 0) << c.interval;
  }
}

TEST_F(Alignment, BaseIntervalOfAWeekendKeepsItsDays) {
  const ivl::parsed_interval record = parse("WEEKDAY67W3.2");
  ivl::parsed_interval out;
  ASSERT_EQ(ivl::base_interval(&record, &out), 0);
  EXPECT_EQ(out.workdays, 5);
  const uint8_t want[7] = {0, 0, 0, 0, 0, 1, 1};  // Friday and Saturday off
  EXPECT_EQ(std::memcmp(out.weekend, want, 7), 0);
}

TEST_F(Alignment, CodesWithoutBaseClearTheRecord) {
  for (uint8_t code : {2, 9, 26, 33, 49, 65, 66, 200}) {
    ivl::parsed_interval record = parse("MONTH");
    record.code = code;
    ivl::parsed_interval out;
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_EQ(ivl::base_interval(&record, &out), 2) << int(code);
    const ivl::parsed_interval zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << int(code);
  }
}

// ---------------------------------------------------------------------------
// The base slot
// ---------------------------------------------------------------------------

TEST_F(Alignment, EmptySlotReceivesTheDerivedBase) {
  const ivl::parsed_interval record = parse("DTQTR");
  ivl::parsed_interval slot{};
  const double v = ivl::zintal2(&record, datetime(2015, 1, 31, 10, 30), 1, 'S', &slot);
  EXPECT_EQ(v, datetime(2015, 4, 30, 10, 30));
  EXPECT_EQ(std::string(slot.name, slot.name_length), "DTMONTH");
  EXPECT_EQ(slot.code, 45);
  EXPECT_EQ(slot.kind, 's');

  // Reused as it stands on the next call: same answer.
  EXPECT_EQ(ivl::zintal2(&record, datetime(2015, 1, 31, 10, 30), 1, 'S', &slot), v);
}

TEST_F(Alignment, GivenSlotIsUsedAndLeftAlone) {
  const ivl::parsed_interval record = parse("DTMONTH");
  ivl::parsed_interval slot = parse("DTHOUR");
  const ivl::parsed_interval before = slot;
  // Counted in hours, 31 January 10:30 lies 730.5 hours into January; the
  // target has no such hour, so the result is the last second of February.
  EXPECT_EQ(ivl::zintal2(&record, datetime(2015, 1, 31, 10, 30), 1, 'S', &slot),
            datetime(2015, 2, 28, 23, 59, 59));
  EXPECT_EQ(std::memcmp(&slot, &before, sizeof slot), 0);
  // B, M and E do not look at the slot.
  EXPECT_EQ(ivl::zintal2(&record, datetime(2015, 1, 31, 10, 30), 1, 'E', &slot),
            datetime(2015, 2, 28, 23, 59, 59));
  EXPECT_EQ(std::memcmp(&slot, &before, sizeof slot), 0);
}

// ---------------------------------------------------------------------------
// Where each alignment lands
// ---------------------------------------------------------------------------

struct align_case {
  const char* interval;
  double start;
  double n;
  char alignment;
  const char* base;  // null: derived
  double expected;
};

TEST_F(Alignment, Table) {
  const align_case cases[] = {
      // Same position across month ends and leap days.
      {"MONTH", day(2015, 1, 31), 1, 'S', nullptr, day(2015, 2, 28)},
      {"MONTH", day(2015, 1, 31), 2, 'S', nullptr, day(2015, 3, 31)},
      {"MONTH", day(2016, 1, 31), 1, 'S', nullptr, day(2016, 2, 29)},
      {"MONTH", day(2015, 3, 31), -1, 'S', nullptr, day(2015, 2, 28)},
      {"MONTH", day(2015, 1, 15), -1, 'S', nullptr, day(2014, 12, 15)},
      {"QTR", day(2015, 1, 31), 1, 'S', nullptr, day(2015, 4, 30)},
      {"QTR", day(2015, 2, 15), 1, 'S', nullptr, day(2015, 5, 15)},
      {"YEAR", day(2016, 2, 29), 1, 'S', nullptr, day(2017, 2, 28)},
      {"YEAR", day(2016, 2, 29), 4, 'S', nullptr, day(2020, 2, 29)},
      {"YEAR", day(2016, 2, 29), 0, 'S', nullptr, day(2016, 2, 29)},
      // ISO year 2015 has 53 weeks, 2016 only 52.
      {"YEARV", day(2015, 12, 28), 1, 'S', nullptr, day(2017, 1, 1)},
      {"YEARV", day(2015, 12, 21), 1, 'S', nullptr, day(2016, 12, 26)},
      // Retail months: 3 May 2015 is day 7 of retail month 5 (27 April).
      {"R445MON", day(2015, 5, 3), 1, 'S', nullptr, day(2015, 5, 31)},
      // Retail month 3 (23 February) has 5 weeks, month 4 (30 March) only 4.
      {"R445MON", day(2015, 3, 29), 1, 'S', nullptr, day(2015, 4, 26)},
      // Ten-day periods and half months cut back to their last day.
      {"TENDAY", day(2015, 1, 20), 1, 'S', nullptr, day(2015, 1, 30)},
      {"TENDAY", day(2015, 1, 31), 1, 'S', nullptr, day(2015, 2, 10)},
      {"SEMIMONTH", day(2015, 1, 31), 1, 'S', nullptr, day(2015, 2, 15)},
      {"SEMIMONTH", day(2015, 1, 31), 2, 'S', nullptr, day(2015, 2, 28)},
      // Weeks.
      {"WEEK", day(2015, 1, 7), 0, 'M', nullptr, day(2015, 1, 7)},
      {"WEEK", day(2015, 1, 7), 0, 'E', nullptr, day(2015, 1, 10)},
      {"WEEK", day(2015, 1, 7), 1, 'S', nullptr, day(2015, 1, 14)},
      // Workdays: a Saturday lies one day past Friday; Monday + 1 day is the
      // next interval, so the cut-back gives the last workday before it.
      {"WEEKDAY", day(2015, 1, 3), 1, 'S', nullptr, day(2015, 1, 5)},
      {"WEEKDAY", day(2015, 1, 3), 0, 'S', nullptr, day(2015, 1, 3)},
      // Friday and Saturday off: the last workday before Monday is Sunday.
      {"WEEKDAY67W", day(2015, 1, 2), 1, 'S', nullptr, day(2015, 1, 4)},
      {"DTWEEKDAY", datetime(2015, 1, 3, 10, 30), 1, 'S', nullptr, datetime(2015, 1, 5, 10, 30)},
      // Months, middle and end.
      {"MONTH", day(2015, 1, 1), 0, 'M', nullptr, day(2015, 1, 16)},
      {"MONTH", day(2015, 1, 1), 1, 'M', nullptr, day(2015, 2, 14)},
      {"MONTH", day(2015, 1, 1), 0, 'E', nullptr, day(2015, 1, 31)},
      {"MONTH", day(2015, 1, 1), 1, 'E', nullptr, day(2015, 2, 28)},
      {"MONTH", day(2015, 1, 1), 1, 'B', nullptr, day(2015, 2, 1)},
      // Datetimes carry their clock time after a day cut-back.
      {"DTMONTH", datetime(2015, 1, 31, 10, 30), 1, 'S', nullptr, datetime(2015, 2, 28, 10, 30)},
      {"DTMONTH", datetime(2015, 1, 15, 10, 30), 1, 'S', nullptr, datetime(2015, 2, 15, 10, 30)},
      {"DTMONTH", datetime(2015, 1, 31, 10, 30), 1, 'S', "DTDAY", datetime(2015, 2, 28, 10, 30)},
      // With an hour base the cut-back is already in seconds: no clock time
      // is added, the result stays inside February.
      {"DTMONTH", datetime(2015, 1, 31, 10, 30), 1, 'S', "DTHOUR",
       datetime(2015, 2, 28, 23, 59, 59)},
      {"DTMONTH", datetime(2015, 1, 15, 10, 30), 1, 'S', "DTHOUR", datetime(2015, 2, 15, 10, 30)},
      {"DTDAY", datetime(2015, 1, 1, 10, 30), 0, 'M', nullptr, datetime(2015, 1, 1, 11, 59, 59)},
      {"DTDAY", datetime(2015, 1, 1, 10, 30), 0, 'E', nullptr, datetime(2015, 1, 1, 23, 59, 59)},
      {"DTDAY", datetime(2015, 1, 1, 10, 30), 2, 'S', nullptr, datetime(2015, 1, 3, 10, 30)},
      // Time intervals: seconds throughout.
      {"HOUR", 3700, 0, 'M', nullptr, 5399},
      {"HOUR", 3700, 0, 'E', nullptr, 7199},
      {"HOUR", 3700, 1, 'S', nullptr, 7300},
      {"HOUR", 3700, 0, 'B', nullptr, 3600},
      {"MINUTE", 3700, 2, 'S', nullptr, 3820},
      // Observations.
      {"OBS3", 7, 1, 'S', nullptr, 10},
      {"OBS3", 7, 1, 'E', nullptr, 11},
      {"OBS3", 7, 1, 'M', nullptr, 10},
      // An unknown letter gives the beginning.
      {"MONTH", day(2015, 1, 31), 1, 'X', nullptr, day(2015, 2, 1)},
  };
  for (const align_case& c : cases) {
    EXPECT_EQ(align(c.interval, c.start, c.n, c.alignment, c.base), c.expected)
        << c.interval << " " << c.start << " " << c.n << " " << c.alignment << " "
        << (c.base ? c.base : "");
  }
}

// A target that zintnx2 cannot give: B, M and S pass its missing value on; E
// advances one interval further and steps back, and gives that end only when
// it lies in the date range (1582-01-01, day -138061, is a Friday: the week
// holding it begins in 1581 and ends on 2 January 1582).
TEST_F(Alignment, MissingTargetAndMissingCount) {
  EXPECT_EQ(bits(align("DAY", -138061, -1, 'B')), bits(DOT));
  EXPECT_EQ(bits(align("DAY", -138061, -1, 'M')), bits(DOT));
  EXPECT_EQ(bits(align("DAY", -138061, -1, 'S')), bits(DOT));
  EXPECT_EQ(bits(align("DAY", -138061, -1, 'E')), bits(DOT));
  EXPECT_EQ(bits(align("MONTH", day(1582, 2, 27), -2, 'E')), bits(DOT));
  EXPECT_EQ(bits(align("QTR", day(1582, 5, 1), -2, 'E')), bits(DOT));
  EXPECT_EQ(bits(align("YEAR", day(1582, 5, 1), -1, 'E')), bits(DOT));
  EXPECT_EQ(bits(align("DTMONTH", datetime(1582, 2, 27, 0, 0), -2, 'E')), bits(DOT));
  EXPECT_EQ(bits(align("WEEK", -138061, 0, 'B')), bits(DOT));
  EXPECT_EQ(align("WEEK", -138061, 0, 'E'), -138060);
  EXPECT_EQ(align("WEEK", day(1582, 1, 5), -1, 'E'), -138060);
  EXPECT_EQ(align("DTWEEK", datetime(1582, 1, 5, 10, 0), -1, 'E'), -138060 * 86400.0 + 86399);
  EXPECT_EQ(align("MONTH", day(1582, 2, 27), -1, 'E'), day(1582, 1, 31));
  EXPECT_EQ(bits(align("DAY", 6589335, 0, 'E')), bits(DOT));  // the next day is out of range
  EXPECT_EQ(bits(align("DAY", 6589335, 0, 'M')), bits(DOT));  // so is the middle's end
  EXPECT_EQ(align("DAY", 6589334, 0, 'M'), 6589334);
  for (char alignment : {'B', 'M', 'E', 'S'}) {
    const double letter_m = std::bit_cast<double>(0xFFFFB20000000000ull);
    EXPECT_EQ(bits(align("MONTH", day(2015, 1, 1), DOT, alignment)), bits(DOT)) << alignment;
    EXPECT_EQ(bits(align("MONTH", day(2015, 1, 1), letter_m, alignment)), bits(DOT)) << alignment;
  }
}

// ---------------------------------------------------------------------------
// Custom intervals: the end comes from the custom entry points, and every
// hold the call takes on the definition is given back
// ---------------------------------------------------------------------------

class CustomAlignment : public Alignment {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ivltest::CustomDataFolder>(session(), "CAL");
    folder_->write("MYCAL", "BEGIN,END\n100,199\n200,299\n300,399\n");
    session().set_module_dir(std::string(IVL_BIN_DIR) + "/../lib");
    session().set_option("INTERVALDS", "MYCAL=CAL.MYCAL");
  }
  std::unique_ptr<ivltest::CustomDataFolder> folder_;
};

TEST_F(CustomAlignment, EndsAndHolds) {
  const ivl::parsed_interval record = parse("MYCAL");
  ASSERT_EQ(record.code, 65);
  ivl::custom_definition* definition = nullptr;
  ASSERT_EQ(ivl::get_custom_definition(&record, &definition), 0);
  ASSERT_NE(definition, nullptr);
  const int32_t holds = ivlcache::hold_count(definition);

  struct {
    double start, n;
    char alignment;
    uint64_t expected;
  } const cases[] = {
      {250, 0, 'E', bits(299)},
      {250, 0, 'M', bits(249)},
      {250, 1, 'M', bits(349)},
      {250, 0, 'S', bits(200)},
      {250, 0, 'B', bits(200)},
      {250, -2, 'E', bits(99)},
      {250, -2, 'M', bits(DOT)},
      {250, -2, 'B', 0xFFFFB20000000000ull},  // .M
      {250, 2, 'E', 0xFFFFB60000000000ull},   // .I
      {250, 5, 'E', bits(DOT)},
      {250, 1e300, 'E', bits(DOT)},
      {250, -1e300, 'M', bits(DOT)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(ivl::zintal2(&record, c.start, c.n, c.alignment, nullptr)), c.expected)
        << c.start << " " << c.n << " " << c.alignment;
    EXPECT_EQ(ivlcache::hold_count(definition), holds)
        << c.start << " " << c.n << " " << c.alignment;
  }
  ivl::release_definition(definition);
}

}  // namespace

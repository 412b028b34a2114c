// The custom interval table lookups on definitions built here: rows,
// positions 0 and n + 1, interval numbers with multiplier and shift, the
// missing-value edges at both ends, tables with and without END, and inputs
// of any size. The definition slot is filled beforehand, so nothing is
// loaded and no host is needed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "module/custom/custom_entry.h"
#include "module/custom/table_lookup.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "tests/support/custom_tables.h"
#include "tests/support/shown_values.h"

namespace {

using ivl::make_missing;
using ivltest::show;
using Table = ivltest::CustomTable;

const double DOT = ivl::missing_value();
const double MM = make_missing('M');
const double II = make_missing('I');
const double FF = make_missing('F');
const double LL = make_missing('L');

// The tables the cases refer to by name.
struct Tables {
  // Three rows with END, no gaps: the worked example.
  Table three{{100, 200, 300}, {199, 299, 399}, {}};
  // The same with seasons.
  Table seasons{{100, 200, 300}, {199, 299, 399}, {11, 12, 13}};
  // A gap between 149 and 200.
  Table gap{{100, 200, 300}, {149, 299, 399}, {}};
  // No END: each row runs to the next BEGIN - 1, the last one to .I.
  Table open{{100, 200, 300}, {}, {11, 12, 13}};
  // One row without END.
  Table single{{100}, {}, {}};
  Table single_missing{{DOT}, {}, {}};
  // Missing BEGIN in the first row, missing END in the last.
  Table lead_missing{{DOT, 200, 300}, {199, 299, 399}, {11, 12, 13}};
  Table tail_missing{{100, 200, 300}, {199, 299, DOT}, {}};
  // Rows out of order, the second and third overlapping.
  Table unordered{{300, 100, 150}, {399, 199, 249}, {}};
  // Five rows with END, for multipliers above 2.
  Table five{{10, 20, 30, 40, 50}, {19, 29, 39, 49, 59}, {}};
  // One row with END; an empty table.
  Table one_end{{100}, {199}, {}};
  Table empty{{}, {}, {}};

  Table& by_name(const std::string& name) {
    if (name == "three") return three;
    if (name == "seasons") return seasons;
    if (name == "gap") return gap;
    if (name == "open") return open;
    if (name == "single") return single;
    if (name == "single_missing") return single_missing;
    if (name == "lead_missing") return lead_missing;
    if (name == "tail_missing") return tail_missing;
    if (name == "unordered") return unordered;
    if (name == "five") return five;
    if (name == "one_end") return one_end;
    return empty;
  }
  int releases() const {
    return three.releases + seasons.releases + gap.releases + open.releases + single.releases +
           single_missing.releases + lead_missing.releases + tail_missing.releases +
           unordered.releases + five.releases + one_end.releases + empty.releases;
  }
};

struct ByNumberCase {
  const char* table;
  int32_t m, s;
  double k;
  int32_t status;
  const char* begin;
  const char* end;
  const char* season;
};

TEST(CustomIntervalByNumber, Table) {
  const ByNumberCase cases[] = {
      // The worked example: three rows with END, multiplier 2, shift 2.
      {"three", 2, 1, 0, 0, ".M", "199", "."},
      {"three", 2, 1, 1, 0, "200", "399", "."},
      {"three", 2, 1, 2, 0, "400", ".I", "."},
      {"three", 2, 1, 3, -1, ".", ".", "."},
      {"three", 2, 1, -1, -1, ".", ".", "."},
      {"three", 2, 1, 1.9, 0, "200", "399", "."},  // integer part toward zero
      {"three", 2, 1, -0.5, 0, ".M", "199", "."},  // -0.5 is interval 0
      // m = 1: the number is the position; position n + 1 with END.
      {"three", 1, 0, 0, 0, ".M", "99", "."},
      {"three", 1, 0, 1, 0, "100", "199", "."},
      {"three", 1, 0, 3, 0, "300", "399", "."},
      {"three", 1, 0, 4, 0, "400", ".I", "."},
      {"three", 1, 0, 5, -1, ".", ".", "."},
      // Seasons only for m = 1.
      {"seasons", 1, 0, 2, 0, "200", "299", "12"},
      {"seasons", 1, 0, 3, 0, "300", "399", "13"},
      {"seasons", 1, 0, 4, 0, "400", ".I", "."},
      {"seasons", 2, 0, 1, 0, "100", "299", "."},
      {"seasons", 2, 0, 2, 0, "300", ".I", "."},
      // Without END: row n is open-ended and there is no position n + 1.
      {"open", 1, 0, 1, 0, "100", "199", "11"},
      {"open", 1, 0, 3, 0, "300", ".I", "13"},
      {"open", 1, 0, 4, -1, ".", ".", "."},
      {"open", 2, 0, 1, 0, "100", "299", "."},
      {"open", 2, 0, 2, 0, "300", ".I", "."},
      {"open", 2, 0, 3, -1, ".", ".", "."},
      {"open", 2, 1, 0, 0, ".M", "199", "."},
      {"open", 3, 2, 0, 0, ".M", "299", "."},
      {"open", 3, 2, 1, 0, "300", ".I", "."},
      // Interval 0 with a shift: position 0 and rows 1..s.
      {"five", 3, 2, 0, 0, ".M", "29", "."},
      {"five", 3, 2, 1, 0, "30", "59", "."},
      {"five", 3, 2, 2, 0, "60", ".I", "."},
      {"five", 3, 2, 3, -1, ".", ".", "."},
      {"five", 3, 0, 2, 0, "40", ".I", "."},  // rows 4, 5 and position 6
      {"five", 3, 0, 3, -1, ".", ".", "."},
      // .L: the interval holding row n, not position n + 1.
      {"three", 1, 0, LL, 0, "300", "399", "."},
      {"seasons", 1, 0, LL, 0, "300", "399", "13"},
      {"open", 1, 0, LL, 0, "300", ".I", "13"},
      {"three", 2, 0, LL, 0, "300", ".I", "."},
      {"five", 3, 2, LL, 0, "30", "59", "."},
      {"three", 1, 0, FF, -1, ".", ".", "."},
      {"three", 1, 0, DOT, -1, ".", ".", "."},
      {"three", 1, 0, II, -1, ".", ".", "."},
      // Missing values at the ends.
      {"lead_missing", 1, 0, 0, 0, ".M", ".", "."},
      {"lead_missing", 1, 0, 1, 0, ".", "199", "11"},
      {"tail_missing", 1, 0, 4, 0, ".", ".I", "."},
      // One row without END.
      {"single", 1, 0, 0, 0, ".M", "99", "."},
      {"single", 1, 0, 1, 0, "100", ".I", "."},
      {"single", 1, 0, 2, -1, ".", ".", "."},
      // Every position within interval 0 (P <= s): no interval 1 exists, and
      // END is never read from a table without it.
      {"single", 2, 1, 0, 0, ".M", ".I", "."},
      {"single", 2, 1, 1, -1, ".", ".", "."},
      {"single", 2, 1, LL, 0, ".M", ".I", "."},
      {"one_end", 3, 2, 1, -1, ".", ".", "."},
      {"one_end", 3, 2, 0, -1, ".", ".", "."},
      {"one_end", 2, 1, 0, 0, ".M", "199", "."},
      {"one_end", 2, 1, 1, 0, "200", ".I", "."},
      // An empty table.
      {"empty", 1, 0, 0, -1, ".", ".", "."},
      {"empty", 1, 0, 1, -1, ".", ".", "."},
      {"empty", 2, 1, 0, -1, ".", ".", "."},
      {"empty", 1, 0, LL, -1, ".", ".", "."},
      // A shift not below the multiplier fails.
      {"three", 2, 2, 1, -1, ".", ".", "."},
      {"three", 1, 1, 1, -1, ".", ".", "."},
      // Numbers of any size, and NaNs of other patterns.
      {"three", 1, 0, 1e300, -1, ".", ".", "."},
      {"three", 1, 0, -1e300, -1, ".", ".", "."},
      {"three", 1, 0, std::numeric_limits<double>::infinity(), -1, ".", ".", "."},
      {"three", 1, 0, -std::numeric_limits<double>::infinity(), -1, ".", ".", "."},
      {"three", 1, 0, 9.3e18, -1, ".", ".", "."},
      {"three", 32767, 0, 4294967296.0, -1, ".", ".", "."},
      {"three", 32767, 0, -4294967296.0, -1, ".", ".", "."},
      {"three", 1, 0, std::bit_cast<double>(0x7FF8000000000000ull), -1, ".", ".", "."},
      {"three", 1, 0, std::bit_cast<double>(0xFFFF000000000001ull), -1, ".", ".", "."},
  };
  int row = 0;
  for (const auto& c : cases) {
    ++row;
    Tables tables;
    ivl::extended_interval record = tables.by_name(c.table).record(c.m, c.s);
    double begin = 1, end = 1, season = 1;
    const int32_t status = ivl::custom_interval_by_number(&record, c.k, &begin, &end, &season);
    SCOPED_TRACE("row " + std::to_string(row) + ": " + c.table + " m=" + std::to_string(c.m) +
                 " s=" + std::to_string(c.s) + " k=" + show(c.k));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(show(begin), c.begin);
    EXPECT_EQ(show(end), c.end);
    EXPECT_EQ(show(season), c.season);
    EXPECT_EQ(record.definition, &tables.by_name(c.table).definition);
    EXPECT_EQ(tables.releases(), 0);  // lookups never release
  }
}

struct LocateCase {
  const char* table;
  int32_t m, s;
  double x;
  int32_t status;
  const char* number;
  const char* begin;
  const char* end;
  const char* season;
};

TEST(LocateCustomInterval, Table) {
  const LocateCase cases[] = {
      // The worked example.
      {"three", 2, 1, 250, 0, "1", "200", "399", "."},
      {"three", 2, 1, 50, 0, "0", ".M", "199", "."},
      {"three", 2, 1, 500, 0, "2", "400", ".I", "."},
      {"three", 2, 1, FF, 0, "1", "200", "399", "."},
      {"three", 2, 1, MM, 0, "0", ".M", "199", "."},
      {"three", 2, 1, LL, 0, "1", "200", "399", "."},
      // m = 1: bounds inclusive, position 0 and n + 1.
      {"three", 1, 0, 100, 0, "1", "100", "199", "."},
      {"three", 1, 0, 199, 0, "1", "100", "199", "."},
      {"three", 1, 0, 199.5, -1, ".", ".", ".", "."},  // between END and the next BEGIN
      {"three", 1, 0, 99, 0, "0", ".M", "99", "."},
      {"three", 1, 0, -1e9, 0, "0", ".M", "99", "."},
      {"three", 1, 0, 399, 0, "3", "300", "399", "."},
      {"three", 1, 0, 400, 0, "4", "400", ".I", "."},
      {"three", 1, 0, 1e12, 0, "4", "400", ".I", "."},
      {"three", 1, 0, LL, 0, "3", "300", "399", "."},
      {"three", 1, 0, FF, 0, "1", "100", "199", "."},
      {"seasons", 1, 0, 250, 0, "2", "200", "299", "12"},
      {"seasons", 1, 0, 1000, 0, "4", "400", ".I", "."},
      {"seasons", 2, 0, 250, 0, "1", "100", "299", "."},  // no season for m > 1
      // A gap fails.
      {"gap", 1, 0, 150, -1, ".", ".", ".", "."},
      {"gap", 1, 0, 199, -1, ".", ".", ".", "."},
      {"gap", 1, 0, 149, 0, "1", "100", "149", "."},
      {"gap", 1, 0, 200, 0, "2", "200", "299", "."},
      // Without END: row n is open-ended.
      {"open", 1, 0, 250, 0, "2", "200", "299", "12"},
      {"open", 1, 0, 299, 0, "2", "200", "299", "12"},
      {"open", 1, 0, 300, 0, "3", "300", ".I", "13"},
      {"open", 1, 0, 1e12, 0, "3", "300", ".I", "13"},
      {"open", 1, 0, 50, 0, "0", ".M", "99", "."},
      {"open", 2, 1, 150, 0, "0", ".M", "199", "."},
      {"open", 2, 1, 350, 0, "1", "200", ".I", "."},
      // One row without END.
      {"single", 1, 0, 100, 0, "1", "100", ".I", "."},
      {"single", 1, 0, 5000, 0, "1", "100", ".I", "."},
      {"single", 1, 0, 99, 0, "0", ".M", "99", "."},
      {"single_missing", 1, 0, 99, -1, ".", ".", ".", "."},
      {"single", 2, 1, 150, 0, "0", ".M", ".I", "."},
      // Missing BEGIN at the start, END at the end.
      {"lead_missing", 1, 0, 150, 0, "1", ".M", "199", "11"},
      {"lead_missing", 1, 0, 250, 0, "2", "200", "299", "12"},
      {"tail_missing", 1, 0, 350, 0, "3", "300", ".I", "."},
      {"tail_missing", 1, 0, 1e6, 0, "3", "300", ".I", "."},
      // Unordered rows: the first row in stored order holding the value
      // wins; position 0 lies below the first row's BEGIN and position n + 1
      // above the last row's END, whatever the other rows hold.
      {"unordered", 1, 0, 160, 0, "2", "100", "199", "."},
      {"unordered", 1, 0, 220, 0, "3", "150", "249", "."},
      {"unordered", 1, 0, 350, 0, "1", "300", "399", "."},
      {"unordered", 1, 0, 50, 0, "0", ".M", "299", "."},
      {"unordered", 1, 0, 250, 0, "4", "250", ".I", "."},
      // Values that are not located.
      {"three", 1, 0, II, -1, ".", ".", ".", "."},
      {"three", 1, 0, DOT, -1, ".", ".", ".", "."},
      {"three", 1, 0, make_missing('_'), -1, ".", ".", ".", "."},
      {"three", 1, 0, make_missing('A'), -1, ".", ".", ".", "."},
      {"three", 1, 0, std::bit_cast<double>(0x7FF8000000000000ull), -1, ".", ".", ".", "."},
      {"three", 1, 0, std::bit_cast<double>(0xFFF8000000000000ull), -1, ".", ".", ".", "."},
      {"three", 1, 0, std::bit_cast<double>(0xFFFF000000000001ull), -1, ".", ".", ".", "."},
      {"open", 1, 0, std::bit_cast<double>(0x7FF8000000000000ull), -1, ".", ".", ".", "."},
      {"single", 1, 0, std::bit_cast<double>(0x7FF8000000000000ull), -1, ".", ".", ".", "."},
      {"empty", 1, 0, 100, -1, ".", ".", ".", "."},
      {"empty", 1, 0, LL, -1, ".", ".", ".", "."},
      {"three", 2, 2, 250, -1, ".", ".", ".", "."},
      // With m > 1 the computed number stays when the interval fails:
      // position 2 is interval 0, and interval 0 needs row 2.
      {"one_end", 3, 2, 500, -1, "0", ".", ".", "."},
      // .L whose scan fails keeps the last row's extent.
      {"three", 2, 2, LL, -1, ".", "300", "399", "."},
  };
  int row = 0;
  for (const auto& c : cases) {
    ++row;
    Tables tables;
    ivl::extended_interval record = tables.by_name(c.table).record(c.m, c.s);
    double number = 1, begin = 1, end = 1, season = 1;
    const int32_t status =
        ivl::locate_custom_interval(&record, c.x, &number, &begin, &end, &season);
    SCOPED_TRACE("row " + std::to_string(row) + ": " + c.table + " m=" + std::to_string(c.m) +
                 " s=" + std::to_string(c.s) + " x=" + show(c.x));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(show(number), c.number);
    EXPECT_EQ(show(begin), c.begin);
    EXPECT_EQ(show(end), c.end);
    EXPECT_EQ(show(season), c.season);
    EXPECT_EQ(tables.releases(), 0);
  }
}

TEST(CustomRow, LastRowAndBounds) {
  Tables t;
  double begin, end, season;
  struct Case {
    Table* table;
    int64_t r;
    int32_t status;
    const char *begin, *end, *season;
  } cases[] = {
      {&t.seasons, 3, 0, "300", "399", "13"},   {&t.open, 3, 0, "300", ".I", "13"},
      {&t.open, 2, 0, "200", "299", "12"},      {&t.lead_missing, 1, 0, ".", "199", "11"},
      {&t.tail_missing, 3, 0, "300", ".", "."}, {&t.three, 0, -1, ".", ".", "."},
      {&t.three, 4, -1, ".", ".", "."},         {&t.empty, 0, -1, ".", ".", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("r=" + std::to_string(c.r));
    EXPECT_EQ(ivl::custom_row(&c.table->definition, c.r, &begin, &end, &season), c.status);
    EXPECT_EQ(show(begin), c.begin);
    EXPECT_EQ(show(end), c.end);
    EXPECT_EQ(show(season), c.season);
  }
  // Without END, a missing next BEGIN gives a missing end, not a NaN of
  // another pattern.
  Table holes{{100, DOT, 300}, {}, {}};
  EXPECT_EQ(ivl::custom_row(&holes.definition, 1, &begin, &end, &season), 0);
  EXPECT_EQ(std::bit_cast<uint64_t>(end), ivl::MISSING_BITS);
}

// A row count below 0 from the store indexes nothing.
TEST(CustomLookups, NegativeRowCountFails) {
  Table broken{{100}, {199}, {1}};
  broken.definition.row_count = -1;
  ivl::extended_interval record = broken.record(1, 0);
  double number, begin, end, season;
  for (double k : {0.0, 1.0, LL}) {
    EXPECT_EQ(ivl::custom_interval_by_number(&record, k, &begin, &end, &season), -1) << show(k);
  }
  for (double x : {50.0, 150.0, 500.0, LL, FF, MM}) {
    EXPECT_EQ(ivl::locate_custom_interval(&record, x, &number, &begin, &end, &season), -1)
        << show(x);
  }
}

// Every value that lies in some interval is found again from its own
// interval's number: locate and by-number agree, for several groupings.
TEST(CustomLookups, LocateAndNumberAgree) {
  Tables tables;
  const struct {
    const char* table;
    int32_t m, s;
  } groupings[] = {{"three", 1, 0}, {"three", 2, 0},  {"three", 2, 1}, {"five", 3, 0},
                   {"five", 3, 1},  {"five", 3, 2},   {"five", 4, 3},  {"open", 1, 0},
                   {"open", 2, 1},  {"seasons", 1, 0}};
  for (const auto& g : groupings) {
    ivl::extended_interval record = tables.by_name(g.table).record(g.m, g.s);
    for (double x = 0; x <= 700; x += 1) {
      double number, begin, end, season;
      if (ivl::locate_custom_interval(&record, x, &number, &begin, &end, &season) != 0) continue;
      double b2, e2, s2;
      ASSERT_EQ(ivl::custom_interval_by_number(&record, number, &b2, &e2, &s2), 0);
      SCOPED_TRACE(std::string(g.table) + " m=" + std::to_string(g.m) + " x=" + show(x));
      EXPECT_EQ(show(b2), show(begin));
      EXPECT_EQ(show(e2), show(end));
      EXPECT_EQ(show(s2), show(season));
      // x lies within what was found.
      if (!ivl::is_nan(begin)) {
        EXPECT_LE(begin, x);
      }
      if (!ivl::is_nan(end)) {
        EXPECT_LE(x, end);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Bisection on strictly ordered tables against the scan
// ---------------------------------------------------------------------------

// Every table below is looked up twice: as loaded (rows_ordered as the
// loader sets it, so ordered tables are bisected) and with the scan forced.
// Locating, and advancing from, values on and around every boundary, below
// the first row and beyond the last, with several multipliers and shifts,
// must give the same status, number, begin, end and season.
struct OrderCase {
  const char* name;
  bool ordered;  // what the loader must find
  std::vector<double> begin, end, season;
};

std::vector<OrderCase> order_cases() {
  std::vector<OrderCase> cases = {
      {"ordered with END", true, {100, 200, 300}, {199, 299, 399}, {}},
      {"ordered with seasons", true, {100, 200, 300}, {199, 299, 399}, {1, 2, 3}},
      {"gapped", true, {100, 200, 300, 500}, {149, 250, 399, 500}, {5, DOT, 7, 8}},
      {"ordered without END", true, {100, 200, 300, 400}, {}, {1, 2, 3, 4}},
      {"fractions without END", true, {100, 100.5, 101, 250.25}, {}, {}},
      {"two rows", true, {100, 200}, {150, 250}, {}},
      {"two rows without END", true, {100, 200}, {}, {9, 8}},
      {"unordered", false, {300, 100, 150}, {399, 199, 249}, {}},
      {"unordered without END", false, {300, 100, 200}, {}, {1, 2, 3}},
      {"touching", false, {100, 200, 300}, {200, 299, 399}, {}},
      {"overlapping", false, {100, 150, 300}, {199, 299, 399}, {1, 2, 3}},
      {"duplicated", false, {100, 200, 200, 300}, {199, 299, 299, 399}, {1, 2, 3, 4}},
      {"duplicated without END", false, {100, 200, 200, 300}, {}, {}},
      {"reversed row", false, {100, 250, 300}, {199, 240, 399}, {}},
      {"missing BEGIN first", false, {DOT, 200, 300}, {199, 299, 399}, {1, 2, 3}},
      {"missing BEGIN inside", false, {100, DOT, 300}, {199, 299, 399}, {1, 2, 3}},
      {"missing BEGIN inside without END", false, {100, DOT, 300}, {}, {1, 2, 3}},
      {"missing BEGIN last", false, {100, 200, DOT}, {199, 299, 399}, {}},
      {"missing END last", false, {100, 200, 300}, {199, 299, DOT}, {}},
      {"one row", false, {100}, {199}, {}},
      {"one row without END", false, {100}, {}, {}},
      {"empty", false, {}, {}, {}},
  };
  // A longer ordered table with gaps and seasons, so that the bisection
  // takes many steps.
  OrderCase longer{"long ordered", true, {}, {}, {}};
  double at = -5000;
  for (int r = 0; r < 257; ++r) {
    longer.begin.push_back(at);
    longer.end.push_back(at + 6 + r % 5);
    longer.season.push_back(r % 4 == 0 ? DOT : r % 12);
    at += 11 + (r % 3) * 4;  // the next row begins after this one ends
  }
  cases.push_back(longer);
  return cases;
}

TEST(CustomTableBisection, AnswersAsTheScanOutputForOutput) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const OrderCase& c : order_cases()) {
    SCOPED_TRACE(c.name);
    Table table(c.begin, c.end, c.season);
    EXPECT_EQ(ivl::rows_strictly_ordered(&table.definition), c.ordered);

    std::vector<double> xs = {-inf, inf, -1e300, 1e300, 0, FF, MM, LL, II};
    for (const std::vector<double>* column : {&c.begin, &c.end}) {
      for (double v : *column) {
        if (ivl::is_nan(v)) continue;
        for (double d : {-1.0, -0.5, 0.0, 0.25, 0.5, 1.0, 2.0}) xs.push_back(v + d);
      }
    }
    for (int32_t m = 1; m <= 3; ++m) {
      for (int32_t s = 0; s < m; ++s) {
        for (double x : xs) {
          SCOPED_TRACE("m=" + std::to_string(m) + " s=" + std::to_string(s) + " x=" + show(x));
          struct answer {
            int32_t status;
            std::string number, begin, end, season;
            std::string advanced[5];
          };
          auto look_up = [&](int32_t rows_ordered) {
            table.definition.rows_ordered = rows_ordered;
            ivl::extended_interval record = table.record(m, s);
            answer a;
            double number, begin, end, season;
            a.status = ivl::locate_custom_interval(&record, x, &number, &begin, &end, &season);
            a.number = show(number);
            a.begin = show(begin);
            a.end = show(end);
            a.season = show(season);
            for (int n = -2; n <= 2; ++n) {
              ivl::custom_advance(&record, x, n, &begin, &end, &season);
              a.advanced[n + 2] = show(begin) + " " + show(end) + " " + show(season);
            }
            return a;
          };
          const answer loaded = look_up(c.ordered ? 1 : 0);
          const answer scanned = look_up(0);
          EXPECT_EQ(loaded.status, scanned.status);
          EXPECT_EQ(loaded.number, scanned.number);
          EXPECT_EQ(loaded.begin, scanned.begin);
          EXPECT_EQ(loaded.end, scanned.end);
          EXPECT_EQ(loaded.season, scanned.season);
          for (int i = 0; i < 5; ++i)
            EXPECT_EQ(loaded.advanced[i], scanned.advanced[i]) << "n=" << i - 2;
        }
      }
    }
  }
}

}  // namespace

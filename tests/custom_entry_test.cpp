// Counting and advancing over custom intervals: first on tables built here
// (the definition slot filled beforehand, no host), then end to end through
// the module's function vector over CSV data sets, with the store's holds
// counted after every call.
#include "module/custom/custom_entry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/datasets/data_set_services.h"
#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/frame/argument_block.h"
#include "module/frame/host_services.h"
#include "module/frame/missing_value.h"
#include "store/ivlcache_debug.h"
#include "tests/support/argument_builder.h"
#include "tests/support/custom_data.h"
#include "tests/support/custom_tables.h"
#include "tests/support/module_fixture.h"
#include "tests/support/records.h"
#include "tests/support/reference_dates.h"
#include "tests/support/shown_values.h"

namespace {

using ivl::make_missing;
using ivltest::custom_extended;
using ivltest::day;
using ivltest::show;
using Table = ivltest::CustomTable;

// These are NaNs that differ only in their bits, so == cannot compare them. The tests turn results
// into text with show, which prints DOT as ., MM as .M and II as .I, and compare the texts.
const double DOT = ivl::missing_value();
const double MM = make_missing('M');
const double II = make_missing('I');
const double FF = make_missing('F');
const double LL = make_missing('L');
const double INF = std::numeric_limits<double>::infinity();
const double QUIET_NAN = std::bit_cast<double>(0x7FF8000000000000ull);
const double ZERO_LETTER = std::bit_cast<double>(0xFFFF000000000001ull);

// One row of the advance table. m is the multiplier and s the shift counted from 0, so the
// interval text 2.2 is m = 2, s = 1. The last three fields are the expected results as show prints
// them.
struct AdvanceCase {
  const char* table;
  int32_t m, s;
  double start, n;
  const char* begin;
  const char* end;
  const char* season;
};

// Positions number the rows: 0 is what lies before the first BEGIN, 1 to n are the rows, n + 1
// follows the last END. Interval k covers positions (k - 1) * m + s + 1 to k * m + s, cut at the
// open ends. For three with m = 2, s = 1 these are 0-1, 2-3 and 4, so 250 at position 2 is in
// interval 1 and one step on gives 400 to .I.
TEST(CustomAdvance, Table) {
  Table three{{100, 200, 300}, {199, 299, 399}, {}};
  Table seasons{{100, 200, 300}, {199, 299, 399}, {11, 12, 13}};
  Table gap{{100, 200, 300}, {149, 299, 399}, {}};
  // Without END a row ends one below the next BEGIN, so row 2 is 200 to 299, and the last row runs
  // on to .I. No position follows it, which is why 250 moved by 2 finds nothing.
  Table open{{100, 200, 300}, {}, {11, 12, 13}};
  Table one_end{{100}, {199}, {}};
  auto pick = [&](const std::string& name) -> Table& {
    if (name == "seasons") return seasons;
    if (name == "gap") return gap;
    if (name == "open") return open;
    if (name == "one_end") return one_end;
    return three;
  };
  // .M starts from interval 0, .I from the last interval, .F from the first row and .L from the
  // last row, and n is added to that. On three with m = 1, .L and n = 1 give position 4, 400 to
  // .I. A missing n counts as 0 for .L and .I but makes the result missing for .M and .F.
  const AdvanceCase cases[] = {
      // The worked example: multiplier 2, shift 2.
      {"three", 2, 1, 250, 1, "400", ".I", "."},
      {"three", 2, 1, 250, -1, ".M", "199", "."},
      {"three", 2, 1, 250, -2, ".", ".", "."},
      {"three", 2, 1, 250, 2, ".", ".", "."},
      {"three", 2, 1, 250, 0, "200", "399", "."},
      {"three", 2, 1, MM, 1, "200", "399", "."},
      {"three", 2, 1, II, 0, "400", ".I", "."},
      {"three", 2, 1, II, -1, "200", "399", "."},
      {"three", 2, 1, II, 1, ".", ".", "."},
      // m = 1: the start's own interval, moves, the open ends.
      {"three", 1, 0, 150, 0, "100", "199", "."},
      {"three", 1, 0, 150, 2, "300", "399", "."},
      {"three", 1, 0, 150, 3, "400", ".I", "."},
      {"three", 1, 0, 150, 4, ".", ".", "."},
      {"three", 1, 0, 150, -1, ".M", "99", "."},
      {"three", 1, 0, 150, -2, ".", ".", "."},
      {"three", 1, 0, 50, 1, "100", "199", "."},
      {"three", 1, 0, 5000, -4, ".M", "99", "."},
      {"three", 1, 0, MM, 0, ".M", "99", "."},
      {"three", 1, 0, MM, 3, "300", "399", "."},
      {"three", 1, 0, FF, 0, "100", "199", "."},
      {"three", 1, 0, FF, 2, "300", "399", "."},
      {"three", 1, 0, FF, DOT, ".", ".", "."},
      {"three", 1, 0, MM, DOT, ".", ".", "."},
      {"three", 1, 0, LL, 0, "300", "399", "."},
      {"three", 1, 0, LL, DOT, "300", "399", "."},
      {"three", 1, 0, LL, 1, "400", ".I", "."},
      {"three", 1, 0, LL, -3, ".M", "99", "."},
      {"three", 1, 0, II, 0, "400", ".I", "."},  // END[n] + 1
      {"three", 1, 0, II, DOT, "400", ".I", "."},
      {"three", 1, 0, II, -1, "300", "399", "."},
      {"three", 1, 0, II, 1, ".", ".", "."},
      {"open", 1, 0, II, 0, "300", ".I", "13"},  // BEGIN[n] without END
      {"open", 1, 0, II, -1, "200", "299", "12"},
      {"open", 1, 0, 250, 1, "300", ".I", "13"},
      {"open", 1, 0, 250, 2, ".", ".", "."},
      // A value in a gap is missing whatever n is.
      {"gap", 1, 0, 175, 0, ".", ".", "."},
      {"gap", 1, 0, 175, 1, ".", ".", "."},
      {"gap", 1, 0, 175, -1, ".", ".", "."},
      // Seasons only for m = 1.
      {"seasons", 1, 0, 150, 1, "200", "299", "12"},
      {"seasons", 2, 0, 150, 1, "300", ".I", "."},
      {"seasons", 1, 0, MM, 2, "200", "299", "12"},
      // Letters without meaning, NaNs of other patterns, increments of any
      // size.
      {"three", 1, 0, DOT, 0, ".", ".", "."},
      {"three", 1, 0, make_missing('A'), 0, ".", ".", "."},
      {"three", 1, 0, make_missing('_'), 0, ".", ".", "."},
      {"three", 1, 0, QUIET_NAN, 0, ".", ".", "."},
      {"three", 1, 0, ZERO_LETTER, 0, ".", ".", "."},
      {"three", 1, 0, 250, 1e300, ".", ".", "."},
      {"three", 1, 0, 250, -1e300, ".", ".", "."},
      {"three", 1, 0, 250, INF, ".", ".", "."},
      {"three", 1, 0, 250, -INF, ".", ".", "."},
      {"three", 1, 0, 250, 2147483648.0, ".", ".", "."},
      {"three", 1, 0, MM, 2147483647.0, ".", ".", "."},
      {"three", 1, 0, FF, 2147483647.0, ".", ".", "."},
      {"three", 1, 0, FF, -INF, ".", ".", "."},
      {"three", 1, 0, II, -INF, ".", ".", "."},
      // .I whose located interval fails while m > 1 leaves its number set
      // (position 2 is interval 0, which needs a second row).
      {"one_end", 3, 2, II, 0, ".", ".", "."},
      {"one_end", 3, 2, II, -1, ".", ".", "."},
  };
  int row = 0;
  for (const auto& c : cases) {
    ++row;
    Table& table = pick(c.table);
    ivl::extended_interval record = table.record(c.m, c.s);
    // Starts at 1, a value no row expects, so an output that is left unwritten fails the
    // comparison.
    double begin = 1, end = 1, season = 1;
    ivl::custom_advance(&record, c.start, c.n, &begin, &end, &season);
    SCOPED_TRACE("row " + std::to_string(row) + ": " + c.table + " m=" + std::to_string(c.m) +
                 " start=" + show(c.start) + " n=" + show(c.n));
    EXPECT_EQ(show(begin), c.begin);
    EXPECT_EQ(show(end), c.end);
    EXPECT_EQ(show(season), c.season);
    // The wrappers give the same begin and end.
    ivl::extended_interval again = table.record(c.m, c.s);
    EXPECT_EQ(show(ivl::custom_advance_begin(&again, c.start, c.n)), c.begin);
    EXPECT_EQ(show(ivl::custom_advance_end(&again, c.start, c.n)), c.end);
    EXPECT_EQ(table.releases, 0);  // nothing here releases
  }
}

// The count is the interval of to minus the interval of from, so it has a sign and is 0 within one
// interval. On three with m = 2, s = 1, 500 is in interval 2 and 50 in interval 0, which gives -2
// from 500 to 50. .M counts as position 0, while .I makes the count missing, and so does a shift
// as large as the multiplier.
TEST(CustomCount, Table) {
  Table three{{100, 200, 300}, {199, 299, 399}, {}};
  Table gap{{100, 200, 300}, {149, 299, 399}, {}};
  const struct {
    Table* table;
    int32_t m, s;
    double from, to;
    const char* count;
  } cases[] = {
      // The worked example.
      {&three, 2, 1, 50, 250, "1"},
      {&three, 2, 1, 250, 500, "1"},
      {&three, 2, 1, 250, 250, "0"},
      {&three, 2, 1, 500, 50, "-2"},
      // m = 1: rows count from position 0; after the last END is n + 1.
      {&three, 1, 0, 50, 250, "2"},
      {&three, 1, 0, 50, 399, "3"},
      {&three, 1, 0, 50, 400, "4"},
      {&three, 1, 0, 399, 100, "-2"},
      {&three, 1, 0, 150, 150, "0"},
      {&three, 1, 0, MM, 250, "2"},
      {&three, 1, 0, MM, 1e9, "4"},
      {&three, 1, 0, 250, MM, "-2"},
      {&three, 1, 0, II, 250, "."},
      {&three, 1, 0, 250, II, "."},
      {&three, 1, 0, DOT, 250, "."},
      {&three, 1, 0, QUIET_NAN, 250, "."},
      {&three, 1, 0, 250, ZERO_LETTER, "."},
      {&three, 2, 2, 150, 250, "."},
      // A gap on either side is missing; so is a gap to itself.
      {&gap, 1, 0, 175, 175, "."},
      {&gap, 1, 0, 100, 175, "."},
      {&gap, 1, 0, 175, 300, "."},
      {&gap, 1, 0, 149, 200, "1"},
  };
  for (const auto& c : cases) {
    ivl::extended_interval record = c.table->record(c.m, c.s);
    SCOPED_TRACE("from=" + show(c.from) + " to=" + show(c.to) + " m=" + std::to_string(c.m));
    EXPECT_EQ(show(ivl::custom_count(&record, c.from, c.to)), c.count);
  }
}

// Advancing by the count between two values lands in the interval of the
// second: count and advance agree.
TEST(CustomCountAndAdvance, Agree) {
  // Neither table has a gap between its rows, so a count exists for each pair of values below; a
  // value in a gap would make it missing.
  Table five{{10, 20, 30, 40, 50}, {19, 29, 39, 49, 59}, {}};
  Table open{{10, 20, 30, 40, 50}, {}, {}};
  for (Table* t : {&five, &open}) {
    for (auto [m, s] : {std::pair{1, 0}, {2, 0}, {2, 1}, {3, 2}}) {
      ivl::extended_interval record = t->record(m, s);
      // 0 to 70 reaches below the first BEGIN at 10 and past 59, the last END of five, so the open
      // ends are crossed in both directions.
      for (double from = 0; from <= 70; from += 3) {
        for (double to = 0; to <= 70; to += 4) {
          // For example from 24 to 48 with m = 1: positions 2 and 4 give k = 2, and 24 advanced by
          // 2 begins at 40, as does 48 advanced by 0.
          const double k = ivl::custom_count(&record, from, to);
          ASSERT_FALSE(ivl::is_nan(k));
          const double begin = ivl::custom_advance_begin(&record, from, k);
          const double begin_of_to = ivl::custom_advance_begin(&record, to, 0);
          EXPECT_EQ(show(begin), show(begin_of_to)) << "from " << from << " to " << to;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Through the function vector.
// ---------------------------------------------------------------------------

class CustomThroughVector : public ivltest::ModuleTest {
 protected:
  // The data sets, the libraries and the option must be in place before the definitions are
  // fetched at the end, since that fetch finds each name through the option and reads its file.
  void SetUp() override {
    folder_ = std::make_unique<ivltest::CustomDataFolder>(session(), "CAL");
    folder_->write("EX", "BEGIN,END\n100,199\n200,299\n300,399\n");
    folder_->write("OPEN", "BEGIN,SEASON\n100,1\n200,2\n300,3\n");
    folder_->write("GAPS", "BEGIN,END\n100,149\n200,299\n300,399\n");
    folder_->write("UNORDERED", "BEGIN,END\n300,399\n100,199\n150,249\n");
    folder_->write("HOLES", "BEGIN,END,SEASON\n.,199,1\n200,299,2\n300,.,3\n");
    session().set_module_dir(std::string(IVL_BIN_DIR) + "/../lib");
    ASSERT_TRUE(session().data_sets().assign_library("EXAMPLES",
                                                     std::string(IVL_SOURCE_DIR) + "/examples"));
    session().set_option("INTERVALDS",
                         "MYCAL=CAL.EX OPEN=CAL.OPEN GAPS=CAL.GAPS UNORD=CAL.UNORDERED "
                         "HOLES=CAL.HOLES FISCAL=EXAMPLES.FISCAL445");
    module_ = session().load_module();
    ASSERT_NE(module_, nullptr) << session().last_error();
    // The definitions the store hands out, seen from the test; the store
    // keeps them, so their holds can be read after every call.
    for (const char* name : {"MYCAL", "OPEN", "GAPS", "UNORD", "HOLES", "FISCAL"}) {
      ivl::extended_interval r = custom_extended(name);
      ivl::custom_definition* d = nullptr;
      ASSERT_EQ(ivl::get_custom_definition(&r.record, &d), 0) << name;
      ASSERT_NE(d, nullptr) << name;
      // The hold just taken is given back at once, so the count that later checks start from is 0.
      // The pointer stays good because the store keeps the definition itself.
      ivl::release_definition(d);
      definitions_.push_back(d);
    }
  }

  // Runs after each count and advance, successful or not, so a hold that was not given back shows
  // up at the call that kept it rather than at the end of the test.
  void expect_no_holds() {
    for (const ivl::custom_definition* d : definitions_) EXPECT_EQ(ivlcache::hold_count(d), 0);
    EXPECT_EQ(session().data_sets().open_now(), 0u);
  }

  // Calls the module's count through an argument block, as a host would, and returns the status
  // with the result as text, so a table row can expect both at once. The method is added as a
  // fourth argument only if given: leaving it out makes the list shorter, not the text empty.
  std::pair<int32_t, std::string> count(const char* interval, double from, double to,
                                        const char* method = nullptr) {
    ivltest::argument_builder args;
    args.text(interval).number(from).number(to);
    if (method != nullptr) args.text(method);
    // No row expects this value, so a call that returns without writing its result is noticed, on
    // failure as well as on success.
    double result = 12345;
    const int32_t rc = module_->vector->count(args.block(), &result);
    expect_no_holds();
    return {rc, show(result)};
  }
  std::pair<int32_t, std::string> advance(const char* interval, double start, double n,
                                          const char* alignment = nullptr) {
    ivltest::argument_builder args;
    args.text(interval).number(start).number(n);
    // Without an alignment the result is the interval's begin; E asks for its end and M for its
    // middle.
    if (alignment != nullptr) args.text(alignment);
    double result = 12345;
    const int32_t rc = module_->vector->advance(args.block(), &result);
    expect_no_holds();
    return {rc, show(result)};
  }

  const refhost::LoadedModule* module_ = nullptr;
  std::unique_ptr<ivltest::CustomDataFolder> folder_;
  std::vector<const ivl::custom_definition*> definitions_;
};

constexpr int32_t OK = ivl::STATUS_OK;
constexpr int32_t BAD = ivl::STATUS_INVALID_ARGUMENT;
constexpr int32_t MISSING = ivl::STATUS_MISSING_ARGUMENT;

// MYCAL2.2 has the intervals .M to 199, 200 to 399 and 400 to .I, numbered 0 to 2. Moving 250 by 2
// or -2 leaves that range and is an invalid argument, while an open end is a good result. A middle
// needs two numbers: n = 0 gives (200 + 399) / 2 = 299.5, cut to 299, but n = -1 begins at .M and
// is refused.
TEST_F(CustomThroughVector, WorkedExample) {
  using R = std::pair<int32_t, std::string>;
  const struct {
    // got is computed while the array is being built, so the calls and the hold checks inside them
    // run before the loop. A hold check that fails therefore carries no row number.
    R got, want;
  } cases[] = {
      // Locating 250, 50 and 500: intervals 1, 0 and 2.
      {count("MYCAL2.2", 50, 250), R{OK, "1"}},
      {count("MYCAL2.2", 50, 500), R{OK, "2"}},
      {count("MYCAL2.2", 250, 500), R{OK, "1"}},
      {count("MYCAL2.2", 250, 250), R{OK, "0"}},
      {count("MYCAL2.2", 50, 50), R{OK, "0"}},
      {advance("MYCAL2.2", 50, 0), R{OK, ".M"}},
      {advance("MYCAL2.2", 50, 0, "E"), R{OK, "199"}},
      {advance("MYCAL2.2", 500, 0), R{OK, "400"}},
      {count("MYCAL2.2", II, 250), R{MISSING, "."}},  // the count takes no missing value
      // Advancing 250.
      {advance("MYCAL2.2", 250, 1), R{OK, "400"}},
      {advance("MYCAL2.2", 250, 1, "E"), R{OK, ".I"}},
      {advance("MYCAL2.2", 250, -1), R{OK, ".M"}},
      {advance("MYCAL2.2", 250, -1, "E"), R{OK, "199"}},
      {advance("MYCAL2.2", 250, -1, "M"), R{BAD, "."}},
      {advance("MYCAL2.2", 250, -2), R{BAD, "."}},
      {advance("MYCAL2.2", 250, 2), R{BAD, "."}},
      {advance("MYCAL2.2", 250, 2, "E"), R{BAD, "."}},
      {advance("MYCAL2.2", 250, 0, "M"), R{OK, "299"}},
      // Advancing .M and .I.
      {advance("MYCAL2.2", MM, 1), R{OK, "200"}},
      {advance("MYCAL2.2", MM, 1, "E"), R{OK, "399"}},
      {advance("MYCAL2.2", II, 0), R{OK, "400"}},
      {advance("MYCAL2.2", II, 0, "E"), R{OK, ".I"}},
      {advance("MYCAL2.2", II, -1), R{OK, "200"}},
      {advance("MYCAL2.2", II, -1, "E"), R{OK, "399"}},
      {advance("MYCAL2.2", II, 1), R{BAD, "."}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(++row));
    EXPECT_EQ(c.got, c.want);
  }
}

// The count from 50 to 1e6 is 4 on MYCAL, since what follows 399 is a position of its own, but 3
// on OPEN, whose last row has no limit. In UNORDERED 160 fits rows 2 and 3 and takes row 2, while
// 220 fits only row 3, so the count between them is 1.
TEST_F(CustomThroughVector, EdgeCases) {
  using R = std::pair<int32_t, std::string>;
  // In MYCAL3.3 interval 0 takes what lies before the first row together with rows 1 and 2, so it
  // ends at 299 and 350 is in interval 1. In HOLES the missing BEGIN of the first row and the
  // missing END of the last act as open ends and come back as .M and .I.
  const struct {
    R got, want;
  } cases[] = {
      // Bounds inclusive, a gap, values after the last END.
      {count("MYCAL", 100, 199), R{OK, "0"}},
      {count("MYCAL", 199, 200), R{OK, "1"}},
      {count("MYCAL", 50, 1e6), R{OK, "4"}},
      {advance("MYCAL", 1e6, 0), R{OK, "400"}},
      {advance("MYCAL", 1e6, 0, "E"), R{OK, ".I"}},
      {count("GAPS", 175, 250), R{BAD, "."}},
      {advance("GAPS", 175, 0), R{BAD, "."}},
      {advance("GAPS", 149, 1), R{OK, "200"}},
      // Without END: the last row is open-ended.
      {count("OPEN", 50, 1e6), R{OK, "3"}},
      {advance("OPEN", 250, 1), R{OK, "300"}},
      {advance("OPEN", 250, 1, "E"), R{OK, ".I"}},
      {advance("OPEN", 250, 2), R{BAD, "."}},
      {advance("OPEN", II, 0), R{OK, "300"}},
      {advance("OPEN", II, -1, "E"), R{OK, "299"}},
      // Interval 0 with and without a shift.
      {advance("MYCAL", 150, -1, "E"), R{OK, "99"}},
      {advance("MYCAL3.3", 350, -1, "E"), R{OK, "299"}},
      {advance("MYCAL3.3", 350, 0), R{OK, "300"}},
      // Unordered rows: the first match wins.
      {count("UNORD", 160, 220), R{OK, "1"}},
      {advance("UNORD", 160, 0, "E"), R{OK, "199"}},
      {advance("UNORD", 220, 0), R{OK, "150"}},
      // Missing BEGIN and END at the ends.
      {count("HOLES", 150, 250), R{OK, "1"}},
      {advance("HOLES", 150, 0), R{OK, ".M"}},
      {advance("HOLES", 350, 0), R{OK, "300"}},
      {advance("HOLES", 350, 0, "E"), R{OK, ".I"}},
      {count("HOLES", 250, 350), R{OK, "1"}},
      // Increments of any size for the end and middle alignments.
      {advance("MYCAL", 250, 1e300, "E"), R{BAD, "."}},
      {advance("MYCAL", 250, 1e300, "M"), R{BAD, "."}},
      {advance("MYCAL", 250, INF, "E"), R{BAD, "."}},
      {advance("MYCAL", 250, -INF, "E"), R{BAD, "."}},
      {advance("MYCAL", MM, 1e300, "E"), R{BAD, "."}},
      {advance("MYCAL", II, -1e300, "E"), R{BAD, "."}},
      {advance("MYCAL", make_missing('A'), 0), R{MISSING, "."}},
      {count("MYCAL", QUIET_NAN, 250), R{MISSING, "."}},
      // The continuous count: the same position in a custom interval is
      // its begin.
      {count("MYCAL", 150, 250, "C"), R{OK, "1"}},
      {count("MYCAL", 150, 240, "C"), R{OK, "1"}},
      {count("MYCAL", 250, 150, "C"), R{OK, "-1"}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(++row));
    EXPECT_EQ(c.got, c.want);
  }
  // A NaN that is no letter is never a value: whichever check refuses it,
  // the call fails with the missing value.
  for (const char* alignment : {static_cast<const char*>(nullptr), "E", "M"}) {
    const auto [rc, result] = advance("MYCAL", QUIET_NAN, 0, alignment);
    EXPECT_NE(rc, OK);
    EXPECT_EQ(result, ".");
  }
}

// The example calendar: fiscal years of 4-4-5 week months from 28 December
// 2014, one row per month with its number as the season.
TEST_F(CustomThroughVector, FiscalExample) {
  // Holds the end of month k - 1 on entry to each round of the loop, beginning with interval 0,
  // which ends the day before the first BEGIN. Each month has to begin one day later, so the 36
  // rows can have neither gap nor overlap.
  double previous_end = day(2014, 12, 27);
  EXPECT_EQ(advance("FISCAL", MM, 0, "E"), std::make_pair(OK, show(previous_end)));
  for (int k = 1; k <= 36; ++k) {
    SCOPED_TRACE("month " + std::to_string(k));
    const auto [rc_begin, begin] = advance("FISCAL", MM, k);
    const auto [rc_end, end] = advance("FISCAL", MM, k, "E");
    ASSERT_EQ(rc_begin, OK);
    ASSERT_EQ(rc_end, OK);
    EXPECT_EQ(begin, show(previous_end + 1));
    // Both bounds belong to the month, hence the + 1: 28 December to 24 January is 28 days.
    const double length = std::stod(end) - std::stod(begin) + 1;
    EXPECT_EQ(length, k % 3 == 0 ? 35 : 28);
    previous_end = std::stod(end);
  }
  // 36 months are 12 quarters of 91 days, 1092 days in all, so the last one ends on 23 December
  // 2017. Month 37 is the open part after it, with a begin but .I for its end.
  EXPECT_EQ(advance("FISCAL", MM, 37), std::make_pair(OK, show(day(2017, 12, 24))));
  EXPECT_EQ(advance("FISCAL", MM, 37, "E"), std::make_pair(OK, std::string(".I")));
  // 1 January is in month 1 and 31 December in month 13, which begins on 27 December 2015.
  EXPECT_EQ(count("FISCAL", day(2015, 1, 1), day(2015, 12, 31)),
            std::make_pair(OK, std::string("12")));
  // Quarters and years of fiscal months.
  EXPECT_EQ(advance("FISCAL3", day(2015, 5, 1), 0), std::make_pair(OK, show(day(2015, 3, 29))));
  EXPECT_EQ(advance("FISCAL3", day(2015, 5, 1), 0, "E"),
            std::make_pair(OK, show(day(2015, 6, 27))));
  // A fiscal year is 364 days, so the second begins on 27 December 2015 and the third on 25
  // December 2016. 1 January 2017 is therefore two years on from 1 June 2015.
  EXPECT_EQ(advance("FISCAL12", day(2015, 6, 1), 1), std::make_pair(OK, show(day(2015, 12, 27))));
  EXPECT_EQ(count("FISCAL12", day(2015, 6, 1), day(2017, 1, 1)),
            std::make_pair(OK, std::string("2")));
}

// Inside one call the definition is obtained once, whatever the number of
// lookups, and the hold is the caller's to give back.
TEST_F(CustomThroughVector, OneHoldPerCall) {
  // The definition slot is empty here, unlike in the tables above, so each call has to obtain the
  // definition from the store itself.
  ivl::extended_interval r = custom_extended("MYCAL");
  double begin, end, season;
  for (double start : {250.0, II, MM, LL, FF}) {
    ivl::custom_advance(&r, start, -1, &begin, &end, &season);
    ASSERT_NE(r.definition, nullptr);
    EXPECT_EQ(ivlcache::hold_count(r.definition), 1) << show(start);
    ivl::release_definition(r.definition);
    // With the slot emptied the next call obtains the definition again, so the count of 1 checked
    // after it is that call's own hold.
    r.definition = nullptr;
    EXPECT_EQ(ivl::custom_count(&r, 150, 350), 2);
    ASSERT_NE(r.definition, nullptr);
    EXPECT_EQ(ivlcache::hold_count(r.definition), 1);
    ivl::release_definition(r.definition);
    r.definition = nullptr;
  }
  expect_no_holds();
}

}  // namespace

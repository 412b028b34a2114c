// The direct readers over CSV data sets of the reference host: on
// well-formed data they answer as the table lookups do, they differ where
// the data is incomplete in the documented ways, read errors fail the
// lookup, and every data set they open is closed again.
//
// Table names (T...) are registered with the store when the session cache
// is made; the direct names (D...) are added to "INTERVALDS" afterwards, so
// the store never knows them and their definitions cannot be had.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "host/datasets/data_set_services.h"
#include "module/custom/direct_reading.h"
#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/custom/table_lookup.h"
#include "module/frame/missing_value.h"
#include "store/ivlcache_debug.h"
#include "tests/support/custom_data.h"
#include "tests/support/module_fixture.h"
#include "tests/support/records.h"
#include "tests/support/shown_values.h"

namespace {

using ivl::make_missing;
using ivltest::custom_extended;
using ivltest::show;

struct Answer {
  int32_t status;
  std::string number, begin, end, season;
  bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << "{" << a.status << " n=" << a.number << " " << a.begin << ".." << a.end << " season "
            << a.season << "}";
}

const char* const DATA_SETS[][2] = {
    {"well", "BEGIN,END,SEASON\n100,199,1\n200,299,2\n300,399,3\n400,499,4\n500,599,5\n"},
    {"open", "BEGIN,SEASON\n100,1\n200,2\n300,3\n"},
    {"single", "BEGIN\n100\n"},
    {"lead", "BEGIN,END,SEASON\n.,199,1\n200,299,2\n300,399,3\n"},
    {"tail", "BEGIN,END\n100,199\n200,299\n300,.\n"},
    {"bad", "BEGIN,END\n100,199\n200,299\n300,oops\n400,499\n"},
    {"badopen", "BEGIN\n100\n200\noops\n400\n"},
};

class CustomDirect : public ivltest::ModuleTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ivltest::CustomDataFolder>(session(), "CAL");
    for (const auto& ds : DATA_SETS) folder_->write(ds[0], ds[1]);
    session().set_module_dir(std::string(IVL_BIN_DIR) + "/../lib");
    // The store learns the T names when the cache is made ...
    session().set_option("INTERVALDS",
                         "TWELL=CAL.WELL TOPEN=CAL.OPEN TSINGLE=CAL.SINGLE TLEAD=CAL.LEAD "
                         "TTAIL=CAL.TAIL");
    ivl::custom_cache* cache = nullptr;
    ASSERT_EQ(ivl::get_custom_cache(&cache), 0);
    // ... and never the D names, which only the option knows from now on.
    session().set_option("INTERVALDS",
                         "TWELL=CAL.WELL TOPEN=CAL.OPEN TSINGLE=CAL.SINGLE TLEAD=CAL.LEAD "
                         "TTAIL=CAL.TAIL DWELL=CAL.WELL DOPEN=CAL.OPEN DSINGLE=CAL.SINGLE "
                         "DLEAD=CAL.LEAD DTAIL=CAL.TAIL DBAD=CAL.BAD DBADOPEN=CAL.BADOPEN");
  }

  // The lookups of one call, the definition released afterwards as the
  // cores do.
  Answer locate(const std::string& name, int32_t m, int32_t s, double x) {
    ivl::extended_interval r = custom_extended(name, m, s);
    Answer a;
    double number, begin, end, season;
    a.status = ivl::locate_custom_interval(&r, x, &number, &begin, &end, &season);
    a = {a.status, show(number), show(begin), show(end), show(season)};
    finish(&r);
    return a;
  }
  Answer by_number(const std::string& name, int32_t m, int32_t s, double k) {
    ivl::extended_interval r = custom_extended(name, m, s);
    double begin, end, season;
    const int32_t status = ivl::custom_interval_by_number(&r, k, &begin, &end, &season);
    finish(&r);
    return {status, "", show(begin), show(end), show(season)};
  }
  Answer scan(const std::string& name, int32_t m, int32_t s, double x) {
    ivl::extended_interval r = custom_extended(name, m, s);
    double number, begin, end, season;
    const int32_t status = ivl::scan_custom_data_set(&r, x, &number, &begin, &end, &season);
    EXPECT_EQ(r.definition, nullptr);
    EXPECT_EQ(session().data_sets().open_now(), 0u);
    return {status, show(number), show(begin), show(end), show(season)};
  }
  Answer read_number(const std::string& name, int32_t m, int32_t s, double k) {
    ivl::extended_interval r = custom_extended(name, m, s);
    double begin, end, season;
    const int32_t status = ivl::read_custom_interval_by_number(&r, k, &begin, &end, &season);
    EXPECT_EQ(session().data_sets().open_now(), 0u);
    return {status, "", show(begin), show(end), show(season)};
  }
  Answer read_row(const std::string& name, double x) {
    ivl::extended_interval r = custom_extended(name, 1, 0);
    double begin, end, season;
    const int32_t status = ivl::read_custom_row(&r, x, &begin, &end, &season);
    EXPECT_EQ(session().data_sets().open_now(), 0u);
    return {status, "", show(begin), show(end), show(season)};
  }

  void finish(ivl::extended_interval* r) {
    if (r->definition != nullptr) {
      EXPECT_EQ(ivlcache::hold_count(r->definition), 1);
      ivl::release_definition(r->definition);
      r->definition = nullptr;
    }
    EXPECT_EQ(session().data_sets().open_now(), 0u);
  }

  std::unique_ptr<ivltest::CustomDataFolder> folder_;
};

// A name with its multiplier and shift written out, as the parser keeps it.
std::string spelled(const std::string& base, int32_t m, int32_t s) {
  if (m == 1) return base;
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false
  // positive) on "." + std::to_string(...).
  std::string name = base + std::to_string(m);
  if (s > 0) name.append(".").append(std::to_string(s + 1));
  return name;
}

TEST_F(CustomDirect, WellFormedDataAnswersAsTheTable) {
  const struct { int32_t m, s; } groupings[] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 2}, {4, 3}};
  for (const char* base : {"WELL", "OPEN", "SINGLE"}) {
    for (const auto& g : groupings) {
      const std::string table = spelled(std::string("T") + base, g.m, g.s);
      const std::string direct = spelled(std::string("D") + base, g.m, g.s);
      SCOPED_TRACE(table + " / " + direct);
      // A shift beyond the rows (s > n) is a difference as well (below).
      const bool shift_beyond = std::string(base) == "SINGLE" && g.s > 1;
      for (double x = 0; x <= 700 && !shift_beyond; x += 25) {
        for (double v : {x, x - 1}) {
          SCOPED_TRACE("x=" + show(v));
          EXPECT_EQ(scan(direct, g.m, g.s, v), locate(table, g.m, g.s, v));
        }
      }
      // Interval 0 without END and with s equal to the row count is a
      // documented difference (tested below).
      const bool zero_differs =
          (std::string(base) == "OPEN" && g.s == 3) || (std::string(base) == "SINGLE" && g.s == 1);
      for (double k = -2; k <= 8; ++k) {
        SCOPED_TRACE("k=" + show(k));
        if (k == 0 && zero_differs) continue;
        EXPECT_EQ(read_number(direct, g.m, g.s, k), by_number(table, g.m, g.s, k));
      }
      for (double special : {make_missing('F'), make_missing('M'), make_missing('L')}) {
        SCOPED_TRACE("x=" + show(special));
        if (ivl::missing_letter(special) == 'M' && zero_differs) continue;
        if (shift_beyond) continue;
        EXPECT_EQ(scan(direct, g.m, g.s, special), locate(table, g.m, g.s, special));
      }
      if (g.m == 1) {
        EXPECT_EQ(read_number(direct, 1, 0, make_missing('L')),
                  by_number(table, 1, 0, make_missing('L')));
      }
    }
  }
}

// The store's definition made unavailable by a failing load: every lookup
// is answered from the data set, with a log line, and the answers are the
// ones the table gives once loading works again.
TEST_F(CustomDirect, FailedLoadsAnswerAsTheTable) {
  struct Query {
    std::string name;
    int32_t m, s;
    bool by_number;
    double value;
  };
  std::vector<Query> queries;
  const struct { int32_t m, s; } groupings[] = {{1, 0}, {2, 1}, {3, 2}};
  for (const char* base : {"TWELL", "TOPEN"}) {
    for (const auto& g : groupings) {
      const std::string name = spelled(base, g.m, g.s);
      for (double x : {50.0, 100.0, 150.0, 199.0, 250.0, 450.0, 599.0, 600.0, 1000.0,
                       make_missing('F'), make_missing('M')})
        queries.push_back({name, g.m, g.s, false, x});
      for (double k : {-1.0, 0.0, 1.0, 2.0, 3.0, 6.0, 7.0})
        queries.push_back({name, g.m, g.s, true, k});
    }
  }
  std::vector<Answer> direct;
  for (const Query& q : queries) {
    session().faults().arm("host_get_variable_info", static_cast<int32_t>(0x80001234), 1);
    const size_t lines = session().log().size();
    direct.push_back(q.by_number ? by_number(q.name, q.m, q.s, q.value)
                                 : locate(q.name, q.m, q.s, q.value));
    EXPECT_GT(session().log().size(), lines) << q.name << " " << show(q.value);
  }
  session().faults().clear();
  for (size_t i = 0; i < queries.size(); ++i) {
    const Query& q = queries[i];
    SCOPED_TRACE(q.name + (q.by_number ? " k=" : " x=") + show(q.value));
    EXPECT_EQ(direct[i], q.by_number ? by_number(q.name, q.m, q.s, q.value)
                                     : locate(q.name, q.m, q.s, q.value));
  }
}

TEST_F(CustomDirect, WorkedNumbersAndRows) {
  const struct {
    Answer got, want;
  } cases[] = {
      // Multiplier 2, shift 2 over five rows with END.
      {read_number("DWELL2.2", 2, 1, 0), {0, "", ".M", "199", "."}},
      {read_number("DWELL2.2", 2, 1, 1), {0, "", "200", "399", "."}},
      {read_number("DWELL2.2", 2, 1, 2), {0, "", "400", "599", "."}},
      {read_number("DWELL2.2", 2, 1, 3), {0, "", "600", ".I", "."}},
      {read_number("DWELL2.2", 2, 1, 4), {-1, "", ".", ".", "."}},
      {scan("DWELL2.2", 2, 1, 250), {0, "1", "200", "399", "."}},
      {scan("DWELL2.2", 2, 1, 50), {0, "0", ".M", "199", "."}},
      {scan("DWELL2.2", 2, 1, 650), {0, "3", "600", ".I", "."}},
      {scan("DWELL", 1, 0, 299), {0, "2", "200", "299", "2"}},
      {scan("DWELL", 1, 0, 600), {0, "6", "600", ".I", "."}},
      {scan("DOPEN", 1, 0, 5000), {0, "3", "300", ".I", "3"}},
      {scan("DOPEN", 1, 0, 150), {0, "1", "100", "199", "1"}},
      // Rows: by number and the last one.
      {read_row("DWELL", 2), {0, "", "200", "299", "2"}},
      {read_row("DWELL", make_missing('L')), {0, "", "500", "599", "5"}},
      {read_row("DOPEN", 2), {0, "", "200", "299", "2"}},
      {read_row("DOPEN", make_missing('L')), {0, "", "300", ".I", "3"}},
      {read_row("DSINGLE", make_missing('L')), {0, "", "100", ".I", "."}},
      {read_row("DWELL", 6), {-1, "", ".", ".", "."}},
      {read_row("DWELL", 0), {-1, "", ".", ".", "."}},  // the host refuses row 0
      {read_row("DWELL", make_missing('I')), {-1, "", ".", ".", "."}},
      {read_row("DWELL", 1e300), {-1, "", ".", ".", "."}},
      // Numbers of any size, and values that are no numbers.
      {read_number("DWELL", 1, 0, 1e300), {-1, "", ".", ".", "."}},
      {read_number("DWELL", 1, 0, -std::numeric_limits<double>::infinity()),
       {-1, "", ".", ".", "."}},
      {read_number("DWELL2", 2, 0, 9.3e18), {-1, "", ".", ".", "."}},
      {read_number("DWELL", 1, 0, std::bit_cast<double>(0x7FF8000000000000ull)),
       {-1, "", ".", ".", "."}},
      {scan("DWELL", 1, 0, std::bit_cast<double>(0x7FF8000000000000ull)), {-1, ".", ".", ".", "."}},
      {scan("DWELL", 1, 0, make_missing('I')), {-1, ".", ".", ".", "."}},
      // A name the option does not hold.
      {scan("DNONE", 1, 0, 150), {-1, ".", ".", ".", "."}},
      {read_number("DNONE", 1, 0, 1), {-1, "", ".", ".", "."}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(++row));
    EXPECT_EQ(c.got, c.want);
  }
}

TEST_F(CustomDirect, DocumentedDifferencesFromTheTable) {
  // .L as a number with m > 1: the table gives the interval holding row n,
  // the data set its last row's BEGIN and .I.
  EXPECT_EQ(by_number("TWELL2", 2, 0, make_missing('L')), (Answer{0, "", "500", ".I", "."}));
  EXPECT_EQ(read_number("DWELL2", 2, 0, make_missing('L')), (Answer{0, "", "500", ".I", "."}));
  EXPECT_EQ(by_number("TWELL3", 3, 0, make_missing('L')), (Answer{0, "", "400", ".I", "."}));
  EXPECT_EQ(read_number("DWELL3", 3, 0, make_missing('L')), (Answer{0, "", "500", ".I", "."}));
  // A missing first BEGIN: the table puts the value in the row before the
  // first present BEGIN, with its season; the data set in position 0.
  EXPECT_EQ(locate("TLEAD", 1, 0, 150), (Answer{0, "1", ".M", "199", "1"}));
  EXPECT_EQ(scan("DLEAD", 1, 0, 150), (Answer{0, "0", ".M", "199", "."}));
  // A missing last END: the table uses the last present END, the data set
  // only the last row's.
  EXPECT_EQ(locate("TTAIL", 1, 0, 350), (Answer{0, "3", "300", ".I", "."}));
  EXPECT_EQ(scan("DTAIL", 1, 0, 350), (Answer{-1, ".", ".", ".", "."}));
  // Interval 0 without END and with s equal to the row count.
  EXPECT_EQ(by_number("TOPEN4.4", 4, 3, 0), (Answer{0, "", ".M", ".I", "."}));
  EXPECT_EQ(read_number("DOPEN4.4", 4, 3, 0), (Answer{-1, "", ".", ".", "."}));
  // A shift beyond the rows: the table has no interval 0, the data set's
  // scan puts every value into an interval 0 open at both ends.
  EXPECT_EQ(locate("TSINGLE3.3", 3, 2, 150), (Answer{-1, "0", ".", ".", "."}));
  EXPECT_EQ(scan("DSINGLE3.3", 3, 2, 150), (Answer{0, "0", ".M", ".I", "."}));
  EXPECT_EQ(read_number("DSINGLE3.3", 3, 2, 0), (Answer{-1, "", ".", ".", "."}));
}

TEST_F(CustomDirect, ReadErrorsFailTheLookup) {
  // Row 3 has a cell that is no value: reading it is an error, never the
  // end of the rows.
  EXPECT_EQ(scan("DBAD", 1, 0, 150), (Answer{0, "1", "100", "199", "."}));  // before the bad row
  EXPECT_EQ(scan("DBAD", 1, 0, 450), (Answer{-1, ".", ".", ".", "."}));
  EXPECT_EQ(scan("DBAD", 1, 0, 5000), (Answer{-1, ".", ".", ".", "."}));
  EXPECT_EQ(read_number("DBAD", 1, 0, 3), (Answer{-1, "", ".", ".", "."}));
  EXPECT_EQ(read_number("DBAD2", 2, 0, 2), (Answer{-1, "", ".", ".", "."}));    // rows 3, 4
  EXPECT_EQ(read_number("DBAD2.2", 2, 1, 1), (Answer{-1, "", ".", ".", "."}));  // rows 2, 3
  EXPECT_EQ(scan("DBAD2.2", 2, 1, 250), (Answer{-1, ".", ".", ".", "."}));      // ends in row 3
  EXPECT_EQ(read_row("DBADOPEN", 2), (Answer{-1, "", ".", ".", "."}));          // needs row 3
  EXPECT_EQ(read_row("DBADOPEN", 1), (Answer{0, "", "100", "199", "."}));
  EXPECT_EQ(read_number("DBADOPEN", 1, 0, 2), (Answer{-1, "", ".", ".", "."}));
  EXPECT_EQ(scan("DBADOPEN", 1, 0, 250), (Answer{-1, ".", ".", ".", "."}));

  // Faults of the host's reading services.
  const struct {
    const char* operation;
    int k;
  } faults[] = {{"host_read_next_row", 2}, {"host_read_status", 1}, {"host_copy_row_values", 2}};
  for (const auto& f : faults) {
    SCOPED_TRACE(f.operation);
    session().faults().arm(f.operation, static_cast<int32_t>(0x80001234), f.k);
    EXPECT_EQ(scan("DWELL", 1, 0, 5000), (Answer{-1, ".", ".", ".", "."}));
    session().faults().clear();
    session().faults().arm(f.operation, static_cast<int32_t>(0x80001234), f.k);
    EXPECT_EQ(read_row("DOPEN", 1).status, f.k == 1 ? 0 : -1);
    session().faults().clear();
  }
}

TEST_F(CustomDirect, LookupsHandOverWhenNoDefinitionCanBeHad) {
  // The store knows no D name: the table lookups answer from the data set,
  // without a log line, and leave the slot empty.
  session().clear_log();
  ivl::extended_interval r = custom_extended("DWELL2.2", 2, 1);
  double number, begin, end, season;
  EXPECT_EQ(ivl::locate_custom_interval(&r, 250, &number, &begin, &end, &season), 0);
  EXPECT_EQ((Answer{0, show(number), show(begin), show(end), show(season)}),
            (Answer{0, "1", "200", "399", "."}));
  EXPECT_EQ(ivl::custom_interval_by_number(&r, 3, &begin, &end, &season), 0);
  EXPECT_EQ(show(begin) + " " + show(end), "600 .I");
  EXPECT_EQ(r.definition, nullptr);
  EXPECT_TRUE(session().log().empty());

  // Loading fails: reported once per attempt, then answered directly.
  session().faults().arm("host_get_variable_info", static_cast<int32_t>(0x80001234), 1);
  ivl::extended_interval t = custom_extended("TWELL", 1, 0);
  EXPECT_EQ(ivl::locate_custom_interval(&t, 250, &number, &begin, &end, &season), 0);
  EXPECT_EQ((Answer{0, show(number), show(begin), show(end), show(season)}),
            (Answer{0, "2", "200", "299", "2"}));
  EXPECT_EQ(t.definition, nullptr);
  EXPECT_GE(session().log().size(), 1u);
  EXPECT_EQ(session().data_sets().open_now(), 0u);
  // The next lookup of the same call loads the definition.
  EXPECT_EQ(ivl::custom_interval_by_number(&t, 6, &begin, &end, &season), 0);
  EXPECT_EQ(show(begin) + " " + show(end), "600 .I");
  ASSERT_NE(t.definition, nullptr);
  finish(&t);
}

}  // namespace

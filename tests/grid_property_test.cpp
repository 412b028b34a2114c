// Counting and advancing agree, for every catalogue interval with a few
// multipliers and shifts, over a sweep of values:
//   zintnx2(v, 0) <= v < zintnx2(v, 1)
//   zintck2(zintnx2(v, 0), zintnx2(v, k)) == k
//   zintck2(v, w) == the boundaries zintnx2 lays down between v and w.
// A grid or calendar fault shows up as a disagreement somewhere in the sweep.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "module/arith/advance.h"
#include "module/arith/calendar.h"
#include "module/arith/count.h"
#include "module/frame/missing_value.h"
#include "tests/support/module_fixture.h"
#include "tests/support/records.h"

namespace {

using ivltest::parse;

bool missing(double v) { return v != v; }

class GridProperty : public ivltest::ModuleTest {
 protected:
  // Checks all three properties at v. With near_edge, a missing advance
  // (the target left the date range) ends the check instead of failing it.
  static void check_at(const char* name, const ivl::parsed_interval& record, double v,
                       bool near_edge) {
    const double b0 = ivl::zintnx2(&record, v, 0);
    const double b1 = ivl::zintnx2(&record, v, 1);
    if (near_edge && (missing(b0) || missing(b1))) return;
    ASSERT_FALSE(missing(b0) || missing(b1)) << name << " at " << v;
    ASSERT_LE(b0, v) << name << " at " << v;
    ASSERT_LT(v, b1) << name << " at " << v;

    for (const int k : {-3, -1, 1, 2, 5}) {
      const double bk = ivl::zintnx2(&record, v, k);
      if (near_edge && missing(bk)) continue;
      ASSERT_FALSE(missing(bk)) << name << " at " << v << " k " << k;
      ASSERT_EQ(ivl::zintck2(&record, b0, bk), k) << name << " at " << v << " k " << k;
      // The same boundary is reached from anywhere inside the interval.
      ASSERT_EQ(ivl::zintnx2(&record, b1 - 1, k), bk) << name << " at " << v << " k " << k;
    }

    const double length = b1 - b0;
    // clang-format off
    const double offsets[] = {1, std::floor(length / 2), length, 2 * length + 3,
                              -1, -std::floor(length / 2), -length, -2 * length - 3};
    // clang-format on
    for (const double offset : offsets) {
      const double w = v + offset;
      double boundaries = 0;
      if (w > v) {
        for (int k = 1;; ++k) {
          const double b = ivl::zintnx2(&record, v, k);
          if (missing(b)) {
            boundaries = -1e300;  // off the range: no comparison
            break;
          }
          if (b > w) break;
          ++boundaries;
        }
      } else {
        for (int k = 0;; --k) {
          const double b = ivl::zintnx2(&record, v, k);
          if (missing(b)) {
            boundaries = -1e300;
            break;
          }
          if (b <= w) break;
          --boundaries;
        }
      }
      const double count = ivl::zintck2(&record, v, w);
      if (boundaries == -1e300 || missing(count)) {
        ASSERT_TRUE(near_edge) << name << " from " << v << " to " << w;
        continue;
      }
      ASSERT_EQ(count, boundaries) << name << " from " << v << " to " << w;
    }
  }

  static void sweep(const char* const* names, size_t count, const std::vector<double>& interior,
                    const std::vector<double>& edges) {
    for (size_t i = 0; i < count; ++i) {
      const ivl::parsed_interval record = parse(names[i]);
      for (const double v : interior) {
        check_at(names[i], record, v, false);
        if (::testing::Test::HasFatalFailure()) return;
      }
      for (const double v : edges) {
        check_at(names[i], record, v, true);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
};

// Days: every day around the origin of the grid and around the end of a
// 53-week ISO year, a stride across the range
// (kept clear of its ends by a few long intervals), and the ends themselves.
void day_samples(std::vector<double>* interior, std::vector<double>* edges, double scale,
                 double within_day) {
  for (int32_t d = -400; d <= 400; ++d) interior->push_back(d * scale + within_day);
  // Around a 53-week ISO year: 1 November 2015 to 29 February 2016.
  for (int32_t d = 20393; d <= 20513; ++d) interior->push_back(d * scale + within_day);
  for (int32_t d = ivl::FIRST_DAY + 6000; d <= ivl::LAST_DAY - 6000; d += 7919) {
    interior->push_back(d * scale + within_day);
  }
  for (int32_t d = 0; d < 40; ++d) {
    edges->push_back((ivl::FIRST_DAY + d) * scale + within_day);
    edges->push_back((ivl::LAST_DAY - d) * scale + within_day);
  }
}

// clang-format off
const char* const DATE_INTERVALS[] = {
    "DAY",         "DAY3",        "DAY3.2",      "WEEK",         "WEEK2.9",
    "WEEK.7",      "WEEKV",       "WEEKV3.15",   "WEEKDAY",      "WEEKDAY2.2",
    "WEEKDAY3",    "WEEKDAY1W",   "WEEKDAY67W3.2", "WEEKDAY123456W2", "WEEKDAY135W4.3",
    "TENDAY",      "TENDAY4.3",   "SEMIMONTH",   "SEMIMONTH3.2", "MONTH",
    "MONTH5.4",    "R445MON",     "R454MON2.2",  "R544MON",      "R544MON7.7",
    "QTR",         "QTR2.5",      "R445QTR",     "R454QTR.3",    "R544QTR3.7",
    "SEMIYEAR",    "SEMIYEAR.4",  "YEAR",        "YEAR3.30",     "R445YR",
    "R454YR2.13",  "R544YR",      "YEARV",       "YEARV.2",      "YEARV3.100",
    "YEARV1.52",
};
// clang-format on

TEST_F(GridProperty, DateIntervalsOnDays) {
  std::vector<double> interior;
  std::vector<double> edges;
  day_samples(&interior, &edges, 1, 0);
  sweep(DATE_INTERVALS, std::size(DATE_INTERVALS), interior, edges);
}

TEST_F(GridProperty, DateIntervalsOnDatetimes) {
  // clang-format off
  const char* const names[] = {"DTDAY",     "DTWEEK2.9",  "DTWEEKV",   "DTWEEKDAY2.2",
                               "DTTENDAY",  "DTSEMIMONTH", "DTMONTH5.4", "DTR454QTR.3",
                               "DTYEAR",    "DTYEARV.2"};
  // clang-format on
  std::vector<double> interior;
  std::vector<double> edges;
  day_samples(&interior, &edges, 86400, 45296);  // 12:34:56
  sweep(names, std::size(names), interior, edges);
}

TEST_F(GridProperty, TimeIntervalsObservationsAndNone) {
  // clang-format off
  const char* const names[] = {"SECOND", "SECOND7.3", "MINUTE", "MINUTE15.7", "HOUR",
                               "HOUR5.3", "DTHOUR2.2", "OBS",   "5",          "OBS3",
                               "NONE"};
  // clang-format on
  std::vector<double> values;
  for (int32_t s = -20000; s <= 20000; s += 37) values.push_back(s);
  for (double s = -3e9; s <= 3e9; s += 7.1e7) values.push_back(std::floor(s));
  sweep(names, std::size(names), values, {});
}

// Every input has an answer: the missing value ".", or an ordinary number,
// never another NaN, and (under the sanitizers) no undefined behaviour. The
// records include ones the parser never makes: codes off the catalogue,
// other kinds, multipliers and shifts at the ends of their fields.
TEST_F(GridProperty, EveryInputHasAnAnswer) {
  const double inf = std::numeric_limits<double>::infinity();
  // clang-format off
  const double values[] = {0, 1, -1, 0.5, 1e-13, ivl::FIRST_DAY, ivl::LAST_DAY, ivl::FIRST_DAY - 1,
                           ivl::LAST_DAY + 1, 6589324, -138058, 2147483647.0, -2147483648.0,
                           4294967296.0, 1e15, -1e15, 6589335.0 * 86400, 1.3407807929942597e+152,
                           -1.3407807929942597e+152, 1e300, -1e300, inf, -inf,
                           ivl::missing_value(), ivl::make_missing('M'), ivl::make_missing('I'),
                           std::bit_cast<double>(0x7FF8000000000000ull),
                           std::bit_cast<double>(0xFFFFFF0000000000ull),
                           std::bit_cast<double>(0xFFFF000000000000ull)};
  // clang-format on
  // clang-format off
  const double counts[] = {0, 1, -1, 0.9999999999999, 2147483647.0, -2147483647.0, 2147483648.0,
                           2140894312, -2140894312, 305842044, 65539, 69000000, 2e9, -2e9, 3e9,
                           inf, ivl::missing_value(), std::bit_cast<double>(0x7FF8000000000000ull)};
  // clang-format on
  const int32_t multipliers[] = {0, 1, 2, 7, 32767, 2147483647, -5};
  const int32_t shifts[] = {0, 1, 51, 32766, 2147483647, -2147483647 - 1, -3};
  const char kinds[] = {'d', 's', 'o', 'u', 'x'};

  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  auto acceptable = [](double r, bool custom) {
    if (r == r) return true;
    if (std::bit_cast<uint64_t>(r) == ivl::MISSING_BITS) return true;
    return custom && ivl::missing_letter(r) != 0;
  };
  for (int32_t code = 0; code <= 70; ++code) {
    if (code == 65) continue;  // custom intervals need a registered name
    for (int trial = 0; trial < 600; ++trial) {
      ivl::parsed_interval record = parse(trial % 3 == 0 ? "WEEKDAY" : "DAY");
      record.code = static_cast<uint8_t>(code);
      record.kind = kinds[next(std::size(kinds))];
      record.multiplier = multipliers[next(std::size(multipliers))];
      record.shift = shifts[next(std::size(shifts))];
      const double start = values[next(std::size(values))];
      const double end = values[next(std::size(values))];
      const double n = counts[next(std::size(counts))];
      const bool custom = code >= 65;
      ASSERT_TRUE(acceptable(ivl::zintck2(&record, start, end), custom))
          << code << " " << record.kind << " " << record.multiplier << " " << record.shift << " "
          << start << " " << end;
      ASSERT_TRUE(acceptable(ivl::zintnx2(&record, start, n), custom))
          << code << " " << record.kind << " " << record.multiplier << " " << record.shift << " "
          << start << " " << n;
    }
  }
}

}  // namespace

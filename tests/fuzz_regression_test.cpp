// Cases found by fuzzing the engine, each kept where it broke.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "module/frame/argument_block.h"
#include "module/functions/entry_functions.h"
#include "tests/support/argument_builder.h"
#include "tests/support/module_fixture.h"

namespace {

using ivltest::argument_builder;

class FuzzRegression : public ivltest::ModuleTest {
 protected:
  double advance(const std::string& interval, double start, double n, const char* alignment) {
    argument_builder args;
    args.text(interval).number(start).number(n);
    if (alignment != nullptr) args.text(alignment);
    double result = 0;
    EXPECT_EQ(ivl::advance_interval(args.block(), &result), ivl::STATUS_OK)
        << interval << " " << start << " " << n;
    return result;
  }
  double count(const std::string& interval, double start, double end) {
    argument_builder args;
    args.text(interval).number(start).number(end);
    double result = 0;
    EXPECT_EQ(ivl::count_intervals(args.block(), &result), ivl::STATUS_OK);
    return result;
  }
};

// An increment just below a whole number w is taken as w - 1 intervals; the
// end of that target interval must not come from n + 1 rounded up to w + 1
// (32768 - 2^-38 + 1 rounds to 32769 in doubles).
TEST_F(FuzzRegression, EndAndSamePositionOfAnIncrementJustBelowAWholeNumber) {
  struct Case {
    const char* interval;
    double start;
  } cases[] = {{"MONTH", 0}, {"DAY", 0}, {"WEEKDAY32W", 20089}, {"DTHOUR", 0}, {"QTR", 20089}};
  const double n = std::nextafter(32768.0, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    const double begin = advance(c.interval, c.start, n, "B");
    const double end = advance(c.interval, c.start, n, "E");
    EXPECT_EQ(begin, advance(c.interval, c.start, 32767, "B"));
    EXPECT_EQ(end, advance(c.interval, c.start, 32767, "E"));
    EXPECT_EQ(advance(c.interval, c.start, n, "S"), advance(c.interval, c.start, 32767, "S"));
    EXPECT_GE(end, begin);
    EXPECT_EQ(count(c.interval, c.start, end), 32767);
  }
}

// OBS with a shift: observation blocks of m start at shift (mod m), and the
// count and the advance agree on them. OBS5.4 groups 20083..20087,
// 20088..20092, ...
TEST_F(FuzzRegression, ObservationBlocksWithAShift) {
  EXPECT_EQ(advance("OBS5.4", 20086, 0, nullptr), 20083);  // the block holding 20086
  EXPECT_EQ(advance("OBS5.4", 20088, 0, nullptr), 20088);
  EXPECT_EQ(advance("OBS5.4", 20086, 2, nullptr), 20093);
  EXPECT_EQ(advance("OBS5.4", 20088, 0, "E"), 20092);
  EXPECT_EQ(advance("OBS5.4", -1, 0, nullptr), -2);
  EXPECT_EQ(count("OBS5.4", 20088, 20092), 0);   // one block
  EXPECT_EQ(count("OBS5.4", 20087, 20088), 1);   // a block boundary
  EXPECT_EQ(count("OBS5.4", 20092, 20083), -1);  // back over one boundary
  EXPECT_EQ(advance("OBS5", 7, 0, nullptr), 5);  // without a shift, as before
  EXPECT_EQ(count("OBS5", 4, 5), 1);
}

// Host numbers are IEEE doubles: start + 1e-12 and n + 1e-12 are rounded to
// doubles before they are floored, on i386 as on x86-64. 11776 - 2^-39 plus
// 1e-12 rounds to 11776.
TEST_F(FuzzRegression, WholeValueToleranceIsTheSameOnEveryTarget) {
  const double just_below = 11775.999999999998;  // 11776 - 2^-39
  EXPECT_EQ(advance("DAY", 0, just_below, nullptr), 11776);
  EXPECT_EQ(advance("DAY", just_below, 0, nullptr), 11776);
  EXPECT_EQ(advance("MONTH", 0, just_below, nullptr), advance("MONTH", 0, 11776, nullptr));
}

}  // namespace

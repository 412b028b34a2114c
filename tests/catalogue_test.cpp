// The interval catalogue: every accepted name, names that must stay unknown,
// and the shift factors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/interval/catalogue.h"

namespace ivl {
namespace {

struct name_case {
  const char* name;
  int32_t code;
};

int32_t recognise(const char* name) {
  return recognise_interval_name(name, static_cast<int32_t>(std::strlen(name)));
}

// Every accepted name, by first letter.
// clang-format off
constexpr name_case ACCEPTED[] = {
    {"ANNUAL", 60},     {"ANNUALS", 60},    {"ANNUALLY", 60},    {"DAY", 25},
    {"DAYS", 25},       {"DAILY", 25},      {"HR", 20},          {"HOUR", 20},
    {"HOURS", 20},      {"HOURLY", 20},     {"MIN", 15},         {"MINUTE", 15},
    {"MINUTES", 15},    {"MON", 45},        {"MONTH", 45},       {"MONTHS", 45},
    {"MONTHLY", 45},    {"NONE", 0},        {"OBS", 1},          {"QTR", 50},
    {"QTRS", 50},       {"QTRLY", 50},      {"QUARTER", 50},     {"QUARTERS", 50},
    {"QUARTERLY", 50},  {"R445MON", 46},    {"R454MON", 47},     {"R544MON", 48},
    {"R445QTR", 51},    {"R454QTR", 52},    {"R544QTR", 53},     {"R445YR", 61},
    {"R454YR", 62},     {"R544YR", 63},     {"SEC", 10},         {"SECOND", 10},
    {"SECONDS", 10},    {"SEMIMON", 40},    {"SEMIMONTH", 40},   {"SEMIMONTHS", 40},
    {"SEMIMONTHLY", 40}, {"SEMIYR", 55},    {"SEMIANN", 55},     {"SEMIYEAR", 55},
    {"SEMIYEARS", 55},  {"SEMIYEARLY", 55}, {"SEMIANNUAL", 55},  {"TENDAY", 35},
    {"WEEK", 30},       {"WEEKS", 30},      {"WEEKLY", 30},      {"WEEKV", 31},
    {"WEEKDAY", 27},    {"WEEKDAYS", 27},   {"YR", 60},          {"YEAR", 60},
    {"YEARS", 60},      {"YEARLY", 60},     {"YEARV", 64},
};
// clang-format on

TEST(Catalogue, EveryAcceptedNameGivesItsCode) {
  for (const name_case& c : ACCEPTED) {
    EXPECT_EQ(recognise(c.name), c.code) << c.name;
  }
}

// A name is matched on its whole length: neither a longer nor a shorter text
// that shares its letters is taken for it, and the text is never read past
// the length given.
TEST(Catalogue, NamesMatchOnTheirWholeLengthOnly) {
  for (const name_case& c : ACCEPTED) {
    const std::string name = c.name;
    const std::string longer = name + "S";
    bool longer_is_a_name = false;
    for (const name_case& other : ACCEPTED) longer_is_a_name |= longer == other.name;
    if (!longer_is_a_name) {
      EXPECT_EQ(recognise(longer.c_str()), -1) << longer;
    }

    // The same name followed by more bytes, passed with the name's length.
    EXPECT_EQ(recognise_interval_name(longer.c_str(), static_cast<int32_t>(name.size())), c.code)
        << name;
  }
}

TEST(Catalogue, UnknownNamesGiveMinusOne) {
  // clang-format off
  const char* const unknown[] = {
      "TENDAYS", "TEN",     "QTRLYS", "R445",   "RMON",    "R446MON", "WEEKDAYV", "HOURLYS",
      "month",   "Month",   "MONT",   "MO",     "YEARVS",  "DTMONTH", "TMONTH",   "SEMI",
      "ANNUALY", "R445MO",  "R445YRS", "BEGIN", "CAL",     "XYZ",     "ZZ",       "OBSS",
  };
  // clang-format on
  for (const char* name : unknown) EXPECT_EQ(recognise(name), -1) << name;
}

TEST(Catalogue, EmptyAndOneByteNamesAreUnknown) {
  EXPECT_EQ(recognise_interval_name(nullptr, 4), -1);
  EXPECT_EQ(recognise_interval_name("MONTH", 0), -1);
  for (int b = 0; b < 256; ++b) {
    const char one = static_cast<char>(b);
    EXPECT_EQ(recognise_interval_name(&one, 1), -1) << b;
  }
}

TEST(Catalogue, ShiftFactors) {
  const struct {
    int32_t code;
    int32_t factor;
  } cases[] = {
      // clang-format off
      {CODE_NONE, 1},     {CODE_OBS, 1},      {CODE_SECOND, 1},   {CODE_MINUTE, 1},
      {CODE_HOUR, 1},     {CODE_DAY, 1},      {CODE_WEEKDAY, 1},  {CODE_WEEK, 7},
      {CODE_WEEKV, 7},    {CODE_TENDAY, 1},   {CODE_SEMIMONTH, 1}, {CODE_MONTH, 1},
      {CODE_R445MON, 1},  {CODE_R454MON, 1},  {CODE_R544MON, 1},  {CODE_QTR, 3},
      {CODE_R445QTR, 3},  {CODE_R454QTR, 3},  {CODE_R544QTR, 3},  {CODE_SEMIYEAR, 6},
      {CODE_YEAR, 12},    {CODE_R445YR, 12},  {CODE_R454YR, 12},  {CODE_R544YR, 12},
      {CODE_YEARV, 52},   {CODE_CUSTOM, 1},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(shift_factor(c.code), c.factor) << c.code;
}

}  // namespace
}  // namespace ivl

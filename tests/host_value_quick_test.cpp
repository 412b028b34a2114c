// The fixed-form reader and writer of host values (quick_value, the common
// date, datetime and time forms) against the general reader: over a seeded
// sweep of valid texts, texts one byte away from them, impossible days,
// the ends of the written years, blanks around values and fractions, every
// answer of parse_value (success, value bits, kind, reason) is the general
// reader's.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/values/civil_days.h"
#include "host/values/value_forms.h"

namespace {

struct answer {
  bool ok = false;
  uint64_t bits = 0;
  ivl_kind kind = IVL_KIND_NUMBER;
  std::string reason;
};

// What a reader says of text.
template <typename Reader>
answer read_with(Reader read, const std::string& text) {
  refhost::parsed_value v;
  const char* reason = nullptr;
  answer a;
  a.ok = read(text, v, &reason);
  if (a.ok) {
    a.bits = std::bit_cast<uint64_t>(v.value);
    a.kind = v.kind;
  } else {
    a.reason = reason != nullptr ? reason : "(none)";
  }
  return a;
}

answer general(const std::string& text) {
  return read_with([](const std::string& t, refhost::parsed_value& v,
                      const char** r) { return refhost::parse_value_general(t, v, r); },
                   text);
}

answer combined(const std::string& text) {
  return read_with([](const std::string& t, refhost::parsed_value& v,
                      const char** r) { return refhost::parse_value(t, v, r); },
                   text);
}

// parse_value and the general reader agree on text; a quick answer is the
// general one.
void expect_same(const std::string& text) {
  const answer g = general(text), c = combined(text);
  EXPECT_EQ(g.ok, c.ok) << "'" << text << "'";
  EXPECT_EQ(g.bits, c.bits) << "'" << text << "'";
  EXPECT_EQ(g.kind, c.kind) << "'" << text << "'";
  EXPECT_EQ(g.reason, c.reason) << "'" << text << "'";
  refhost::parsed_value q;
  if (refhost::quick_value(text, q)) {
    EXPECT_TRUE(g.ok) << "quick reader took '" << text << "', the general one refuses it";
    EXPECT_EQ(std::bit_cast<uint64_t>(q.value), g.bits) << "'" << text << "'";
    EXPECT_EQ(q.kind, g.kind) << "'" << text << "'";
  }
}

std::string date_text(int64_t year, int64_t month, int64_t day) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buf;
}

std::string clock_text(int64_t h, int64_t m, int64_t s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(h),
                static_cast<long long>(m), static_cast<long long>(s));
  return buf;
}

// ---- the fixed forms are read by the quick reader, with the general answer --

TEST(QuickValues, CommonFormsAreTakenQuicklyWithTheGeneralAnswer) {
  std::mt19937_64 rng(20261224);
  const int64_t first = refhost::FIRST_DAY, last = refhost::to_days(9999, 12, 31);
  std::uniform_int_distribution<int64_t> day(first, last), second(0, 86399), hour(0, 99),
      minute(0, 59);
  std::vector<std::string> texts;
  // The ends of the four-digit years and the days around leap days.
  for (const int64_t d :
       {first, first + 1, int64_t{-1}, int64_t{0}, last - 1, last, refhost::to_days(2000, 2, 29),
        refhost::to_days(1900, 2, 28), refhost::to_days(2024, 3, 1)})
    texts.push_back(date_text(refhost::from_days(d).year, refhost::from_days(d).month,
                              refhost::from_days(d).day));
  for (int i = 0; i < 4000; ++i) {
    const refhost::civil_date c = refhost::from_days(day(rng));
    const std::string date = date_text(c.year, c.month, c.day);
    const int64_t s = second(rng);
    const std::string clock = clock_text(s / 3600, s / 60 % 60, s % 60);
    texts.push_back(date);
    texts.push_back(date + " " + clock);
    texts.push_back(date + "T" + clock);
    texts.push_back(clock_text(hour(rng), minute(rng), minute(rng)));
  }
  texts.push_back("00:00:00");
  texts.push_back("99:59:59");
  texts.push_back("9999-12-31T23:59:59");
  texts.push_back("1582-01-01 00:00:00");
  for (const std::string& text : texts) {
    refhost::parsed_value q;
    EXPECT_TRUE(refhost::quick_value(text, q)) << "'" << text << "' is not read quickly";
    const answer g = general(text);
    ASSERT_TRUE(g.ok) << "'" << text << "': " << g.reason;
    EXPECT_EQ(std::bit_cast<uint64_t>(q.value), g.bits) << "'" << text << "'";
    EXPECT_EQ(q.kind, g.kind) << "'" << text << "'";
    expect_same(text);
  }
}

// ---- everything near the fixed forms answers as the general reader does -----

TEST(QuickValues, TextsNearTheFixedFormsAnswerAsTheGeneralReader) {
  // clang-format off
  const std::vector<std::string> edges = {
      // impossible days and months, years outside the range, five-digit years
      "2023-02-29", "2024-02-30", "2023-04-31", "2023-00-10", "2023-13-01", "2023-01-00",
      "2023-01-32", "1581-12-31", "0000-01-01", "1582-01-01", "9999-12-31", "10000-01-01",
      "20000-12-31", "20001-01-01",
      // clocks out of range
      "2023-01-01 24:00:00", "2023-01-01T23:60:00", "2023-01-01T23:59:60", "24:00:00",
      "99:60:00", "00:00:60", "100:00:00", "-01:00:00",
      // other separators and widths
      "2023/01/01", "2023-1-01", "2023-01-1", "2023-01-01x", "2023-01-01 1:00:00",
      "2023-01-01t00:00:00", "2023-01-01_00:00:00", "2023-01-01  00:00:00", "1:00:00",
      "12:34", "12:3:45", "12-34-56", "2023-01-01T12:34", "20230101", "12345678",
      "1234567890", "-1234567.0", "1.5e+300", "--------", "::::::::",
      // fractions, blanks and missing values
      "2023-01-01T00:00:00.5", "12:34:56.000000001", "12:34:56.", " 2023-01-01",
      "2023-01-01 ", "  12:34:56  ", " 2023-01-01 10:11:12 ", "", " ", ".", ".A", "._",
      "\t2023-01-01", "2023-01-01\n"};
  // clang-format on
  for (const std::string& text : edges) expect_same(text);

  // Every valid form with one byte changed, and with blanks or a fraction
  // around it.
  std::mt19937_64 rng(1582);
  const char bytes[] = "0123456789-: T.x/+\xff";
  std::uniform_int_distribution<int64_t> day(refhost::FIRST_DAY, refhost::to_days(20000, 12, 31)),
      second(0, 86399);
  std::uniform_int_distribution<size_t> pick(0, sizeof bytes - 2);
  for (int i = 0; i < 4000; ++i) {
    const refhost::civil_date c = refhost::from_days(day(rng));
    char date[64];
    std::snprintf(date, sizeof date, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month,
                  c.day);
    const int64_t s = second(rng);
    const std::string clock = clock_text(s / 3600, s / 60 % 60, s % 60);
    for (std::string text : {std::string(date), std::string(date) + " " + clock,
                             std::string(date) + "T" + clock, clock}) {
      expect_same(" " + text);
      expect_same(text + "  ");
      expect_same(text + ".25");
      std::uniform_int_distribution<size_t> at(0, text.size() - 1);
      text[at(rng)] = bytes[pick(rng)];
      expect_same(text);
    }
  }
}

// ---- dates are written at fixed positions as the calendar says --------------

TEST(QuickValues, DatesAreWrittenAsTheCalendarSays) {
  std::mt19937_64 rng(1960);
  std::uniform_int_distribution<int64_t> day(refhost::FIRST_DAY, refhost::LAST_DAY);
  std::vector<int64_t> days = {
      refhost::FIRST_DAY,           refhost::LAST_DAY, -1, 0, refhost::to_days(9999, 12, 31),
      refhost::to_days(10000, 1, 1)};
  for (int i = 0; i < 4000; ++i) days.push_back(day(rng));
  // The first days of every year and of every March, and the days before
  // them, where the count by years beginning on 1 March turns.
  for (int64_t y = 1583; y <= 20000; ++y)
    for (const int64_t first : {refhost::to_days(y, 1, 1), refhost::to_days(y, 3, 1)}) {
      days.push_back(first);
      days.push_back(first - 1);
    }
  for (const int64_t d : days) {
    const refhost::civil_date c = refhost::from_days(d);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04lld-%02d-%02d", static_cast<long long>(c.year),
                  c.month, c.day);
    char buf[refhost::FORMAT_BUFFER];
    const std::string written(buf,
                              refhost::format_value(static_cast<double>(d), IVL_KIND_DATE, buf));
    EXPECT_EQ(written, expected) << d;
    const std::string datetime(
        buf, refhost::format_value(static_cast<double>(d * refhost::SECONDS_PER_DAY + 3661),
                                   IVL_KIND_DATETIME, buf));
    EXPECT_EQ(datetime, std::string(expected) + "T01:01:01") << d;
  }
}

}  // namespace

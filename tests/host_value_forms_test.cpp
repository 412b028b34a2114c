// The value forms every front end reads and writes (host/values/value_forms.h,
// the value part of host/ivl_host.h) and the kind of values an interval
// takes (host/values/interval_kinds.h), checked against the module's own parser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/datasets/data_set_services.h"
#include "host/ivl_host.h"
#include "host/values/interval_kinds.h"
#include "host/values/value_forms.h"
#include "module/interval/catalogue.h"
#include "module/interval/parser.h"
#include "tests/support/module_fixture.h"

namespace {

// The text is built from the returned length, so it does not depend on a terminator. The formatter
// has filled buf by the time the string constructor reads it.
std::string shown(double value, ivl_kind kind) {
  char buf[refhost::FORMAT_BUFFER];
  return std::string(buf, refhost::format_value(value, kind, buf));
}

// ---- printed values read back ------------------------------------------------

struct round_trip_case {
  double value;
  ivl_kind kind;
  const char* text;  // what is printed
};

TEST(ValueForms, EveryPrintedValueReadsBackAtTheEndsOfEachKind) {
  // Dates count days from 1960-01-01, datetimes seconds from its midnight, so a day number times
  // 86400 is that day's midnight: -138061 becomes -11928470400. The table holds both ends of the
  // range, fractions and negative values; -0.5 has to come out as the last half second of 1959,
  // not as a negative time of day.
  const double first_day = -138061;  // 1582-01-01
  const double last_day = 6589340;   // 20000-12-31
  const round_trip_case cases[] = {
      {first_day, IVL_KIND_DATE, "1582-01-01"},
      {last_day, IVL_KIND_DATE, "20000-12-31"},
      {0, IVL_KIND_DATE, "1960-01-01"},
      {first_day * 86400, IVL_KIND_DATETIME, "1582-01-01T00:00:00"},
      {first_day * 86400 + 0.5, IVL_KIND_DATETIME, "1582-01-01T00:00:00.5"},
      {last_day * 86400 + 86399, IVL_KIND_DATETIME, "20000-12-31T23:59:59"},
      {last_day * 86400 + 86399.25, IVL_KIND_DATETIME, "20000-12-31T23:59:59.25"},
      {-0.5, IVL_KIND_DATETIME, "1959-12-31T23:59:59.5"},
      {0, IVL_KIND_TIME, "00:00:00"},
      {86400, IVL_KIND_TIME, "24:00:00"},
      {123 * 3600, IVL_KIND_TIME, "123:00:00"},
      {-3600, IVL_KIND_TIME, "-01:00:00"},
      {-0.25, IVL_KIND_TIME, "-00:00:00.25"},
      {999999999999, IVL_KIND_TIME, "277777777:46:39"},
      {1e12, IVL_KIND_TIME, "1000000000000"},  // too many hours: a plain number
      {0.1, IVL_KIND_NUMBER, "0.1"},
      {-11928470401, IVL_KIND_NUMBER, "-11928470401"},
      {1e300, IVL_KIND_NUMBER, "1e+300"},
      {refhost::missing('.'), IVL_KIND_DATE, "."},
      {refhost::missing('_'), IVL_KIND_DATETIME, "._"},
      {refhost::missing('I'), IVL_KIND_TIME, ".I"},
  };
  for (const round_trip_case& c : cases) {
    const std::string text = shown(c.value, c.kind);
    EXPECT_EQ(text, c.text);
    refhost::parsed_value back;
    const char* why = nullptr;
    ASSERT_TRUE(refhost::parse_value(text, back, &why)) << text << ": " << why;
    // The bits are compared because == fails for missing values: they are NaNs, which are unequal
    // even to themselves, and the letter that tells them apart is in their bits. For ordinary
    // numbers this also asks for an exact round trip, without a tolerance.
    EXPECT_EQ(std::memcmp(&back.value, &c.value, sizeof c.value), 0)
        << text << " read back as " << back.value;
  }
  // Outside the years 1582 to 20000 a date or datetime has no written form:
  // it is written as a plain number and said to have none.
  for (const auto& [value, kind] :
       {std::pair{first_day - 1, IVL_KIND_DATE}, std::pair{last_day + 1, IVL_KIND_DATE},
        std::pair{first_day * 86400 - 1, IVL_KIND_DATETIME},
        std::pair{(last_day + 1) * 86400, IVL_KIND_DATETIME}}) {
    // These values lie one day or one second past an end. Printing them still loses nothing: the
    // text reads back to the same number, but as IVL_KIND_NUMBER, so the kind has to be known from
    // elsewhere.
    EXPECT_FALSE(refhost::has_written_form(value, kind)) << value;
    refhost::parsed_value back;
    ASSERT_TRUE(refhost::parse_value(shown(value, kind), back, nullptr));
    EXPECT_EQ(back.kind, IVL_KIND_NUMBER);
    EXPECT_EQ(back.value, value);
  }
  EXPECT_TRUE(refhost::has_written_form(first_day * 86400, IVL_KIND_DATETIME));
  EXPECT_TRUE(refhost::has_written_form(last_day, IVL_KIND_DATE));
}

struct parse_case {
  const char* text;
  bool ok;
  ivl_kind kind;
  double value;
};

// Hours of a time may pass 24, so 100:00 is 360000 seconds, and the sign covers the whole time:
// -01:30:15 is -(3600 + 1800 + 15) = -5415. The refused rows mark the limits of the form: hours of
// one or of ten digits, a minute of 60, a doubled sign, and a decimal point without digits.
TEST(ValueForms, ReadsTimesPastADayAndRefusesMalformedOnes) {
  const parse_case cases[] = {
      {"24:00", true, IVL_KIND_TIME, 86400},
      {"-01:30:15", true, IVL_KIND_TIME, -5415},
      {"10:00:00.5", true, IVL_KIND_TIME, 36000.5},
      {"100:00", true, IVL_KIND_TIME, 360000},
      {"2015-01-31 23:59", true, IVL_KIND_DATETIME, 20119.0 * 86400 + 86340},
      {"2015-01-31T24:00", false, IVL_KIND_NUMBER, 0},  // a datetime's hours stop at 23
      {"7:30", false, IVL_KIND_NUMBER, 0},
      {"10:60", false, IVL_KIND_NUMBER, 0},
      {"1234567890:00", false, IVL_KIND_NUMBER, 0},
      {"--01:00", false, IVL_KIND_NUMBER, 0},
      {"10:00:00.", false, IVL_KIND_NUMBER, 0},
  };
  for (const parse_case& c : cases) {
    double value = 0;
    ivl_kind kind = IVL_KIND_MISSING;
    const char* why = nullptr;
    const int failed = ivl_parse_value(c.text, std::strlen(c.text), &value, &kind, &why);
    EXPECT_EQ(failed == 0, c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(why, nullptr) << c.text;
      continue;
    }
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ValueForms, WhateverIsPrintedReadsBackToTheSameText) {
  // Seeded values across every kind's range and past it, fractions near
  // whole seconds and days included: the printed text reads back, and the
  // value read prints as the same text.
  uint64_t state = 42;
  // A linear congruential generator on wrapping 64-bit arithmetic, with a fixed seed so that a
  // failure comes back in the next run. The low bits of such a generator repeat after short
  // periods, so 11 are shifted out; the 53 left fit a double exactly.
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
  };
  const ivl_kind kinds[] = {IVL_KIND_NUMBER, IVL_KIND_DATE, IVL_KIND_DATETIME, IVL_KIND_TIME};
  for (int i = 0; i < 200000; ++i) {
    const ivl_kind kind = kinds[next() % 4];
    const double unit = kind == IVL_KIND_DATE ? 1 : 86400;
    // This gives days from -200000 to 6799999, while the written form covers -138061 to 6589340.
    // Some dates and datetimes therefore take the plain number path, which has to survive the
    // round trip as well.
    double v = (static_cast<double>(next() % 7000000) - 200000) * unit;  // past both ends
    switch (next() % 4) {
      case 0: break;
      case 1: v += static_cast<double>(next() % 86400); break;
      case 2: v += static_cast<double>(next() % 1000000) / 1e6; break;
      default: v -= 1e-7 * static_cast<double>(next() % 10); break;  // just below a whole second
    }
    // Brings times below 1e12 in size, where they are written with hours; larger ones would be
    // printed as plain numbers.
    if (kind == IVL_KIND_TIME) v = std::fmod(v, 1e12);
    if (next() % 3 == 0) v = -v;
    const std::string text = shown(v, kind);
    refhost::parsed_value back;
    const char* why = nullptr;
    ASSERT_TRUE(refhost::parse_value(text, back, &why))
        << v << " printed as " << text << ": " << why;
    // The texts are compared, not the doubles. A text may hold fewer digits than the value it came
    // from, as with the tiny steps below a whole second, but reading and printing it once more
    // must not move it any further.
    EXPECT_EQ(shown(back.value, kind), text) << v;
  }
}

TEST(ValueForms, FormatValueCutsToTheBufferAndSaysWhatItNeeds) {
  char buf[8];
  // The result is the full length, 10 characters, whatever the buffer holds. Eight bytes take
  // seven characters and the terminator, so 2015-01 remains. A null buffer of size 0 asks for the
  // length alone; a caller then needs one byte more than the answer.
  EXPECT_EQ(ivl_format_value(20119, IVL_KIND_DATE, buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "2015-01");
  EXPECT_EQ(ivl_format_value(20119, IVL_KIND_DATE, nullptr, 0), 10u);
}

// ---- values fit the interval --------------------------------------------------

struct fit_case {
  const char* text;
  ivl_kind interval;
  // With raw set, a plain number is taken as it stands in the interval's own unit: 201501 passes
  // for a date interval with raw and is refused without it.
  bool raw;
  bool ok;
  double value;         // when ok
  const char* message;  // a part of the message when refused
};

// Fitting may change the value's unit. A date given to a datetime interval is multiplied by 86400,
// and a datetime at midnight given to a date interval becomes its day number, 20119. A datetime
// with a time of day is refused there, since the conversion would drop the time without a word.
TEST(ValueForms, ValuesFitTheirIntervalOrAreRefusedWithTheFittingForm) {
  const fit_case cases[] = {
      {"2015-01-31", IVL_KIND_DATE, false, true, 20119, nullptr},
      {"2015-01-31", IVL_KIND_DATETIME, false, true, 20119.0 * 86400, nullptr},  // its midnight
      {"2015-01-31T10:30", IVL_KIND_TIME, false, true, 20119.0 * 86400 + 37800, nullptr},
      {"10:30", IVL_KIND_TIME, false, true, 37800, nullptr},
      {"201501", IVL_KIND_NUMBER, false, true, 201501, nullptr},
      {"201501", IVL_KIND_DATE, true, true, 201501, nullptr},
      {".A", IVL_KIND_DATE, false, true, refhost::missing('A'), nullptr},
      {"2015-01-31T10:30", IVL_KIND_DATE, false, false, 0,
       "'2015-01-31T10:30' is a datetime with a time of day; MONTH counts dates: use DTMONTH, or "
       "give a date"},
      {"2015-01-31T00:00", IVL_KIND_DATE, false, true, 20119.0, nullptr},  // midnight: that date
      {"10:30", IVL_KIND_DATE, false, false, 0, "'10:30' is a time; MONTH counts dates"},
      {"10:30", IVL_KIND_DATETIME, false, false, 0, "'10:30' is a time"},
      {"2015-01-31", IVL_KIND_TIME, false, false, 0, "'2015-01-31' is a date"},
      {"201501", IVL_KIND_DATE, false, false, 0,
       "'201501' is not a date: write 2015-01-01, or add --raw"},
      {"20150131", IVL_KIND_DATETIME, false, false, 0, "write 2015-01-31T00:00"},
      {"5", IVL_KIND_TIME, false, false, 0, "'5' is not a time"},
      {"2015-01-31", IVL_KIND_NUMBER, false, false, 0, "counts plain numbers"},
  };
  // These are the parts the messages are built from: the interval's name, the form to suggest for
  // a datetime, and the hint for plain numbers. The expected texts above repeat them, so the two
  // must be changed together.
  const refhost::fit_context context{"MONTH", "DTMONTH", "add --raw to give host numbers"};
  for (const fit_case& c : cases) {
    refhost::parsed_value v;
    ASSERT_TRUE(refhost::parse_value(c.text, v, nullptr)) << c.text;
    std::string error;
    // The value is passed by reference and converted in place, which is why v.value is compared
    // afterwards. The text goes along for the message.
    const bool ok = refhost::fit_value(v.value, v.kind, c.interval, c.raw, c.text, error, context);
    EXPECT_EQ(ok, c.ok) << c.text << " " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    } else if (std::isnan(c.value)) {
      // A missing value is a NaN and cannot be compared with ==, so its letter is checked instead.
      // The table has one such row, .A, hence the fixed letter.
      EXPECT_EQ(refhost::missing_letter(v.value), 'A');
    } else {
      EXPECT_EQ(v.value, c.value) << c.text;
    }
  }
  // Through the C interface, without the interval's name.
  double value = 37800;
  char error[200];
  EXPECT_NE(ivl_fit_value(&value, IVL_KIND_TIME, IVL_KIND_DATE, 0, "10:30", 5, error, sizeof error),
            0);
  EXPECT_NE(std::strstr(error, "'10:30' is a time; the interval counts dates"), nullptr) << error;
  EXPECT_STREQ(ivl_result_name(120833), "STATUS_MISSING_ARGUMENT: a value argument is missing");
}

// ---- interval kinds agree with the module's parser -----------------------------

class IntervalKinds : public ivltest::ModuleTest {
 protected:
  // The module's answer: false when the parser refuses the text.
  bool module_kind(const std::string& text, ivl_kind& kind) {
    ivl::parsed_interval record{};
    if (ivl::parse_interval(text.data(), static_cast<int32_t>(text.size()), &record) !=
        ivl::PARSE_OK)
      return false;
    switch (record.kind) {
      case 'd': kind = IVL_KIND_DATE; break;
      case 's':
        kind = IVL_KIND_DATETIME;  // times and datetimes are both seconds to the module
        break;
      default: kind = IVL_KIND_NUMBER;
    }
    return true;
  }
  // The check runs one way: what the parser accepts, the host must know and give the same kind. A
  // text the parser refuses is let through whatever the host says. An ASSERT in here leaves this
  // helper alone, so a sweep goes on to its next text.
  void expect_agreement(const std::string& text) {
    ivl_kind module = IVL_KIND_MISSING;
    const bool parsed = module_kind(text, module);
    refhost::interval_facts facts;
    std::string error;
    const bool known = refhost::interval_kind(session(), text, facts, error);
    if (!parsed) return;  // a bad multiplier or shift is the module's to refuse
    ASSERT_TRUE(known) << text << ": " << error;
    // The module has a single kind for seconds, so the host's finer split into times and datetimes
    // is folded back before the comparison.
    const ivl_kind host = facts.kind == IVL_KIND_TIME ? IVL_KIND_DATETIME : facts.kind;
    EXPECT_EQ(host, module) << text;
    ++compared_;
  }
  // Counts the texts that were really compared. Without it, a parser that refused everything would
  // make the sweep pass without a single check.
  size_t compared_ = 0;
};

// Each name is tried with 4 prefixes and 7 tails, as written and in lower case, which makes 56
// texts. Many are not intervals at all; they are left in because expect_agreement sorts them out
// by the parser's answer.
TEST_F(IntervalKinds, EveryCatalogueNameWithPrefixesMultipliersAndShiftsAgreesWithTheParser) {
  for (int32_t i = 0; i < ivl::catalogue_names(); ++i) {
    const std::string name = ivl::catalogue_name_at(i, nullptr);
    for (const char* prefix : {"", "DT", "T", "dt"}) {
      for (const char* tail : {"", "2", "3.2", ".1", ".", "17W", "1W3"}) {
        expect_agreement(prefix + name + tail);
        std::string lower = prefix + name + tail;
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // above 0x7F can have.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        expect_agreement(lower);
      }
    }
  }
  for (const char* bare : {"5", "5.", ".", "12"}) expect_agreement(bare);
  EXPECT_GT(compared_, 1000u);  // the sweep reached the parser's successes

  // Times: HOUR, MINUTE and SECOND without a prefix; with DT or T datetimes.
  refhost::interval_facts facts;
  std::string error;
  for (const char* text : {"HOUR", "hr2", "MIN.3", "SECONDS"}) {
    ASSERT_TRUE(refhost::interval_kind(session(), text, facts, error)) << text;
    EXPECT_EQ(facts.kind, IVL_KIND_TIME) << text;
  }
  for (const char* text : {"DTHOUR", "THOUR", "DTMONTH", "TDAY"}) {
    ASSERT_TRUE(refhost::interval_kind(session(), text, facts, error)) << text;
    EXPECT_EQ(facts.kind, IVL_KIND_DATETIME) << text;
  }
  // Blanks around the text are dropped, and the suggested datetime form keeps the caller's own
  // spelling behind the prefix: month2 gives DTmonth2.
  ASSERT_TRUE(refhost::interval_kind(session(), " month2 ", facts, error));
  EXPECT_EQ(facts.datetime_form, "DTmonth2");
  for (const char* text : {"OBS", "NONE", "3"}) {
    ASSERT_TRUE(refhost::interval_kind(session(), text, facts, error)) << text;
    EXPECT_EQ(facts.kind, IVL_KIND_NUMBER) << text;
  }
}

// A suggestion keeps the prefix that was typed. WEEKDY is one changed letter from WEEKLY and one
// added letter from WEEKDAY, so both are offered, with DT in front. FROBNICATE is near to nothing
// and gets the general message instead of a far-fetched guess.
TEST_F(IntervalKinds, UnknownNamesAreRefusedWithTheNearestCatalogueNames) {
  refhost::interval_facts facts;
  std::string error;
  EXPECT_FALSE(refhost::interval_kind(session(), "MNTH", facts, error));
  EXPECT_EQ(error, "'MNTH': not an interval; did you mean MONTH?");
  EXPECT_FALSE(refhost::interval_kind(session(), "dtweekdy", facts, error));
  EXPECT_EQ(error, "'dtweekdy': not an interval; did you mean DTWEEKLY or DTWEEKDAY?");
  EXPECT_FALSE(refhost::interval_kind(session(), "FROBNICATE", facts, error));
  EXPECT_NE(error.find("not an interval (neither a catalogue interval nor a custom one named in "
                       "INTERVALDS"),
            std::string::npos)
      << error;
  // This text has 22 characters, one more than an interval may have, so the length is reported and
  // not the unknown name.
  EXPECT_FALSE(refhost::interval_kind(session(), "MONTHLYMONTHLYMONTHLY1", facts, error));
  EXPECT_NE(error.find("1 to 21 characters"), std::string::npos) << error;
}

TEST_F(IntervalKinds, CustomIntervalsTakeTheKindOfTheirBeginVariable) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array, not a
  // pointer to a literal.
  char pattern[] = "/tmp/ivl_kinds_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // The stream is a temporary that closes at the end of the statement, so a file is complete on
  // disk before the session opens it.
  auto write = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
  write("dates.csv", "BEGIN:DATE9.\n2015-01-01\n2015-02-01\n");
  write("stamps.csv", "BEGIN:DATETIME19.\n2015-01-01T00:00\n2015-01-01T08:00\n");
  write("shifts.csv", "BEGIN:TIME8.,END:TIME8.\n06:00,13:59:59\n14:00,21:59:59\n");
  write("counts.csv", "BEGIN:BEST12.\n1\n10\n");
  // The same numbers as in counts.csv, but DOLLAR8. leads to dates where BEST12. leads to plain
  // numbers. The column's format decides here, not the values.
  write("money.csv", "BEGIN:DOLLAR8.\n1\n10\n");
  // Without a format the size of the values decides. 20089 is taken as a day, and 1735689600 in
  // the next file, which is 20089 times 86400 and so the same midnight, as seconds.
  write("days.csv", "BEGIN\n20089\n20120\n");
  write("seconds.csv", "BEGIN\n1735689600\n1735776000\n");
  ASSERT_TRUE(session().data_sets().assign_library("CAL", dir.string()));
  session().set_option("INTERVALDS",
                       "D=CAL.DATES S=CAL.STAMPS SH=CAL.SHIFTS C=CAL.COUNTS M=CAL.MONEY U=CAL.DAYS "
                       "V=CAL.SECONDS MY_CAL=CAL.DATES GONE=CAL.NOPE");
  // clang-format off
  const std::pair<const char*, ivl_kind> cases[] = {
      {"D", IVL_KIND_DATE},     {"d2.2", IVL_KIND_DATE},   {"S", IVL_KIND_DATETIME},
      {"SH", IVL_KIND_TIME},    {"C", IVL_KIND_NUMBER},    {"M", IVL_KIND_DATE},
      {"U", IVL_KIND_DATE},     {"V", IVL_KIND_DATETIME},  {"MY_CAL2.1", IVL_KIND_DATE},
  };
  // clang-format on
  for (const auto& [text, kind] : cases) {
    refhost::interval_facts facts;
    std::string error;
    ASSERT_TRUE(refhost::interval_kind(session(), text, facts, error)) << text << ": " << error;
    EXPECT_EQ(facts.kind, kind) << text;
    EXPECT_TRUE(facts.custom);
    expect_agreement(text);
  }
  refhost::interval_facts facts;
  std::string error;
  // GONE is registered, so the name itself is known; what fails is its data set. The message has
  // to name CAL.NOPE, as that is what the user must correct.
  EXPECT_FALSE(refhost::interval_kind(session(), "GONE", facts, error));
  EXPECT_NE(error.find("CAL.NOPE"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

// Whether a text names a custom interval is decided as the parser decides
// it (the registered name of its name part, else of the whole text), and its
// values are those of the data set the module's data set access picks: that
// of the whole name first, so CAL2015 takes CAL2015's datetimes although the
// parser reads it as CAL with multiplier 2015.
TEST_F(IntervalKinds, CustomNamesAreResolvedAsTheModuleResolvesThem) {
  char pattern[] = "/tmp/ivl_kinds_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "dates.csv") << "BEGIN:DATE9.\n2015-01-01\n2015-02-01\n";
  std::ofstream(dir / "stamps.csv") << "BEGIN:DATETIME19.\n2015-01-01T00:00\n2015-01-01T08:00\n";
  ASSERT_TRUE(session().data_sets().assign_library("CAL", dir.string()));
  // The names overlap on purpose. cal2015.7 is not registered as a whole, so it is CAL with
  // multiplier 2015 and shift 7 and takes the dates of CAL. FY2015 works only as a whole name,
  // because FY is not registered. 2cal3.1 has 2CAL as its name part, although that starts with a
  // digit.
  session().set_option("INTERVALDS",
                       "CAL=CAL.DATES CAL2015=CAL.STAMPS FY2015=CAL.STAMPS 2CAL=CAL.STAMPS "
                       "MY=CAL.DATES F\xC9TE=CAL.STAMPS");
  // clang-format off
  const std::pair<const char*, ivl_kind> cases[] = {
      {"CAL2015", IVL_KIND_DATETIME}, {"cal2015.7", IVL_KIND_DATE}, {"CAL02", IVL_KIND_DATE},
      {"FY2015", IVL_KIND_DATETIME},  {"2CAL", IVL_KIND_DATETIME},  {"2cal3.1", IVL_KIND_DATETIME},
      {"f\xE9te2", IVL_KIND_DATETIME},  // Latin-1 letters are letters, upper-cased as the session does
  };
  // clang-format on
  for (const auto& [text, kind] : cases) {
    refhost::interval_facts facts;
    std::string error;
    ASSERT_TRUE(refhost::interval_kind(session(), text, facts, error)) << text << ": " << error;
    EXPECT_EQ(facts.kind, kind) << text;
    EXPECT_TRUE(facts.custom) << text;
    expect_agreement(text);
  }
  // A data set name longer than the host opens is refused, never cut to one
  // that might name another data set.
  session().set_option("INTERVALDS", "LONG=CAL." + std::string(33, 'M'));
  {
    refhost::interval_facts facts;
    std::string error;
    EXPECT_FALSE(refhost::interval_kind(session(), "LONG", facts, error));
    EXPECT_NE(error.find("a member name 32"), std::string::npos) << error;
  }
  // Setting the option replaces its whole text, so the names dropped for the LONG case have to be
  // registered again before the refusals mean anything.
  session().set_option("INTERVALDS",
                       "CAL=CAL.DATES CAL2015=CAL.STAMPS FY2015=CAL.STAMPS 2CAL=CAL.STAMPS "
                       "MY=CAL.DATES F\xC9TE=CAL.STAMPS");
  // Refused by the parser, so refused here: FY2 (neither FY nor FY2 is
  // registered), MY_CAL (a name with other characters is the whole name
  // before its multiplier, not MY), CAL.X (a dot takes only a shift index).
  const std::pair<const char*, int32_t> refused[] = {
      {"FY2", ivl::PARSE_UNKNOWN_NAME},
      {"MY_CAL", ivl::PARSE_UNKNOWN_NAME},
      {"CAL.X", ivl::PARSE_BAD_SYNTAX},
  };
  for (const auto& [text, result] : refused) {
    refhost::interval_facts facts;
    std::string error;
    EXPECT_FALSE(refhost::interval_kind(session(), text, facts, error)) << text;
    EXPECT_NE(error.find("not an interval"), std::string::npos) << text << ": " << error;
    ivl::parsed_interval record{};
    // The parser's exact result is checked too, so that a text refused for some other reason does
    // not pass as agreement.
    EXPECT_EQ(ivl::parse_interval(text, static_cast<int32_t>(std::strlen(text)), &record), result)
        << text;
  }
  std::filesystem::remove_all(dir);
}

TEST(Intervalds, ProblemsOfTheOptionTextNameWhatTheyAreAbout) {
  const std::pair<const char*, const char*> cases[] = {
      {"X", "names no custom interval"},
      {"", "names no custom interval"},
      {"A=WORK.A B", "the last name has no data set"},
      {"MONTH=WORK.CAL", "'MONTH' is a catalogue interval"},
      {"DTFISCAL=WORK.CAL DTDAY=WORK.CAL", "'DTDAY' is a catalogue interval"},
      {"2=WORK.CAL", "starts with a digit"},
      {"MONTH2=WORK.CAL", "'MONTH2' is a catalogue interval"},
      {"MY.CAL=WORK.CAL", "'MY.CAL' is not written as an interval can be"},
      {"NONE2=WORK.CAL", "no call can name it"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ=WORK.CAL", "longer than 21 characters"},
      {"CAL=TOOLONGNAME.CAL", "the library 'TOOLONGNAME' is not a library name (at most 8"},
      {"CAL=WORK.MY-CAL", "the member 'MY-CAL' is not a data set name"},
      {"CAL=WORK.M234567890123456789012345678901234", "is not a data set name (at most 32"},
  };
  for (const auto& [text, part] : cases) {
    // One option text can have several problems, so they are joined and the expected part may
    // stand in any of them. The limits show in the lengths: the alphabet has 26 characters against
    // 21, TOOLONGNAME 11 against 8, and the last member name 34 against 32.
    const std::vector<std::string> problems = refhost::check_intervalds(text);
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_NE(all.find(part), std::string::npos) << text << "\n" << all;
  }
  // A name that starts with a digit but has letters is a custom name to the
  // parser (2CAL, 2CAL3.1), as is one with other characters (MY_CAL).
  for (const char* text : {"FISCAL=EX.FISCAL445 HALF=WORK.HALVES", "2CAL=WORK.CAL MY_CAL=WORK.CAL"})
    EXPECT_TRUE(refhost::check_intervalds(text).empty()) << text;
}

}  // namespace

namespace {

TEST(EmbeddedKinds, IvlIntervalKindAnswersThroughASession) {
  char error[256] = "";
  ivl_session* session = ivl_open(nullptr, error, sizeof error);
  ASSERT_NE(session, nullptr) << error;
  // A custom interval served from memory: BEGIN with a datetime format.
  const double begins[] = {20089.0 * 86400, 20120.0 * 86400};
  // The table is passed by column: one pointer per column, here a single one, with the row count
  // of 2 given separately. The names and formats run parallel to it, so index 0 describes BEGIN in
  // all three arrays.
  const double* columns[] = {begins};
  const char* names[] = {"BEGIN"};
  const char* formats[] = {"DATETIME19."};
  ASSERT_EQ(
      ivl_add_table(session, "MEM", "STAMPS", 1, names, formats, 2, columns, error, sizeof error),
      0)
      << error;
  ASSERT_EQ(ivl_set_option(session, "INTERVALDS", "STAMP=MEM.STAMPS", error, sizeof error), 0)
      << error;
  const std::pair<const char*, ivl_kind> cases[] = {
      {"MONTH", IVL_KIND_DATE}, {"DTMONTH", IVL_KIND_DATETIME}, {"HOUR", IVL_KIND_TIME},
      {"OBS", IVL_KIND_NUMBER}, {"STAMP", IVL_KIND_DATETIME},
  };
  for (const auto& [text, expected] : cases) {
    // Starts as a kind that no row expects, so a call that reported success without writing an
    // answer would fail the comparison.
    ivl_kind kind = IVL_KIND_MISSING;
    EXPECT_EQ(ivl_interval_kind(session, {text, std::strlen(text)}, &kind, error, sizeof error), 0)
        << text << error;
    EXPECT_EQ(kind, expected) << text;
  }
  ivl_kind kind = IVL_KIND_MISSING;
  // Failures come back as a nonzero result with the same sentence the C++ function gives. The null
  // session further down must also end in a nonzero result, not in a crash.
  EXPECT_NE(ivl_interval_kind(session, {"MNTH", 4}, &kind, error, sizeof error), 0);
  EXPECT_STREQ(error, "'MNTH': not an interval; did you mean MONTH?");
  EXPECT_NE(ivl_interval_kind(nullptr, {"MONTH", 5}, &kind, error, sizeof error), 0);
  ivl_close(session);
}

}  // namespace

// Format categories, default formats of custom intervals, the data set
// access they rest on, and the parser's custom-name route that uses them:
// the real host with CSV data sets and the real store library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/services/host_status.h"
#include "module/custom/data_set_access.h"
#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"
#include "module/interval/catalogue.h"
#include "module/interval/format_category.h"
#include "module/interval/format_table.h"
#include "module/interval/parser.h"
#include "store/ivlcache_debug.h"
#include "tests/support/custom_data.h"
#include "tests/support/module_fixture.h"

namespace {

using ivltest::custom_record;

class FormatCategory : public ivltest::ModuleTest {
 protected:
  // The size is passed beside the pointer, so blanks at either end belong to the name under test
  // and "" arrives as length 0.
  int32_t category(const std::string& name) {
    return ivl::format_category(name.data(), static_cast<int32_t>(name.size()));
  }
};

// The expected kinds are 'd', 's' and 'o', with 0 for a name the table does not answer. Trailing
// blanks do not matter ("DATE    " is still 'd'), but a leading blank, lower case, width digits,
// an extra letter or a missing letter each give 0, so callers must strip a width such as the 9 of
// DATE9 first.
TEST_F(FormatCategory, ClassifiesNamesByTheTable) {
  struct row {
    const char* name;
    int32_t kind;
  };
  // clang-format off
  const row rows[] = {
      {"DATE", 'd'},     {"DATETIME", 's'}, {"TIME", 's'},      {"BEST", 'o'},
      {"DATE    ", 'd'}, {"YYMMDD", 'd'},   {"E8601DT", 's'},   {"TOD", 's'},
      {"Z", 'o'},        {"YYWEEKW", 'd'},  {"NLDATMWZ", 's'},  {"DOLLAR", 0},
      {"$CHAR", 0},      {"NOSUCHFMT", 0},  {"", 0},            {"date", 0},
      {"DATE9", 0},      {" DATE", 0},      {"DATETIMEX", 0},   {"DAT", 0},
  };
  // clang-format on
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(category(r.name), r.kind);
  }
}

TEST_F(FormatCategory, TheTableHoldsEachNameOnceInItsCategory) {
  std::set<std::string> names;
  // The slots follow the order of the categories array below, so per_category[1] counts the date
  // rows. Reordering one without the other breaks the totals at the end.
  int per_category[4] = {0, 0, 0, 0};
  const std::string categories[4] = {"num", "date", "time", "datetime"};
  for (int32_t r = 0; r < ivl::FORMAT_TABLE_ROWS; ++r) {
    const std::string name = ivl::FORMAT_TABLE[r].name;
    // insert reports false in second when the name is already there, which is how a duplicate row
    // is caught.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_GE(name.size(), 1u);
    EXPECT_LE(name.size(), 9u);
    for (char c : name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << name;
    int found = -1;
    // found stays -1 when the row's category is none of the four. The ASSERT after it must then
    // stop the test, or the increment would write in front of per_category.
    for (int c = 0; c < 4; ++c) found = categories[c] == ivl::FORMAT_TABLE[r].category ? c : found;
    ASSERT_GE(found, 0) << name;
    ++per_category[found];
  }
  // The four totals add up to 441 rows. Adding, dropping or recategorising a row means changing
  // them here as well.
  EXPECT_EQ(per_category[0], 38);
  EXPECT_EQ(per_category[1], 299);
  EXPECT_EQ(per_category[2], 27);
  EXPECT_EQ(per_category[3], 77);
}

TEST_F(FormatCategory, ARowThatCannotBeConvertedIsNotCompared) {
  // The fault hits one conversion only: the first call gets 0 and the second gets 'o'. The 0 that
  // came from a failed conversion must therefore not be remembered as the answer for BEST.
  session().faults().arm("host_convert_text", refhost::HOST_CONVERSION_FAILED);  // BEST's row
  EXPECT_EQ(category("BEST"), 0);
  EXPECT_EQ(category("BEST"), 'o');
}

// The kept converted names and their index against the plain scan in table
// order (every row converted on every call), for every table name and its
// near misses, in one module context so that later calls use what earlier
// ones kept. The kept route never asks the host to convert a row the plain
// scan would not convert in the same call, and asks nothing for a name it
// has answered before. Besides the host's own converter, one that keeps only
// the first three characters, so that rows of different categories convert
// to the same name and only the first of them may decide.
int g_conversions = 0;
size_t g_keep = 0;  // characters a conversion keeps; 0 for all
// The host's own converter, saved by SetUp. It is a global like the two above because the host
// table holds a plain function pointer, which can carry no fixture state.
ivl::host_convert_text_fn g_convert = nullptr;
// Stands in the host table in place of the real converter, counts the call and passes it on. The
// plain scan calls it too, so a count means something only when it was reset just before the calls
// being measured.
int32_t test_convert(const char* text, int32_t length, char* buffer, int32_t* io_length) {
  ++g_conversions;
  const int32_t status = g_convert(text, length, buffer, io_length);
  // A successful conversion is shortened by lowering the reported length; the buffer is left as it
  // is. With 3 kept, DATE and DATETIME both become DAT, while Z keeps its length of 1. A failed
  // call passes its status and length through untouched.
  if (status >= 0 && g_keep > 0 && *io_length > static_cast<int32_t>(g_keep))
    *io_length = static_cast<int32_t>(g_keep);
  return status;
}

// Runs each test once per converter; the parameter is the number of characters kept, copied to
// g_keep.
class KeptFormatNames : public ivltest::ModuleTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    g_keep = GetParam();
    // The entry is replaced in the directory of this session's context, which is const to ordinary
    // users, hence the cast. The old entry has to be saved before the overwrite, or test_convert
    // would end up calling itself without end.
    slot_ = &const_cast<ivl::host_entry&>(session().context()->directory[0x00][0x183]);
    g_convert = reinterpret_cast<ivl::host_convert_text_fn>(*slot_);
    *slot_ = reinterpret_cast<ivl::host_entry>(&test_convert);
  }
  // Puts the host's converter back, so that nothing that runs after the test body goes through
  // test_convert.
  void TearDown() override { *slot_ = reinterpret_cast<ivl::host_entry>(g_convert); }

  int32_t category(const std::string& name) {
    return ivl::format_category(name.data(), static_cast<int32_t>(name.size()));
  }
  // What the unoptimised route would answer and what it would cost; the kept route must equal the
  // first and not exceed the second.
  struct plain_answer {
    int32_t kind;
    int rows_converted;  // the calls the plain scan makes
  };
  // The plain scan; skip names a row whose conversion fails.
  static plain_answer plain_scan(const std::string& name, int32_t skip = -1) {
    // Rows are tried in table order and the first match returns, so when two rows convert to the
    // same name the earlier one decides.
    for (int32_t r = 0; r < ivl::FORMAT_TABLE_ROWS; ++r) {
      char converted[32];
      // Goes in as the buffer's capacity and comes out as the converted length, so it has to be
      // set again for each row.
      int32_t length = sizeof converted;
      const ivl::format_row& row = ivl::FORMAT_TABLE[r];
      // The skip test comes first, so a skipped row makes no call and uses up no armed fault. A
      // negative status moves on to the next row, just as a mismatch does.
      if (r == skip || test_convert(row.name, static_cast<int32_t>(std::strlen(row.name)),
                                    converted, &length) < 0)
        continue;
      // Keeps the length inside the 32-byte buffer before the comparison reads from it.
      length = std::clamp(length, 0, 32);
      if (ivl::wzstcom(name.data(), static_cast<int32_t>(name.size()), converted, length) != 0)
        continue;
      const std::string category = row.category;
      const int32_t kind = category == "num"                              ? 'o'
                           : category == "date"                           ? 'd'
                           : category == "time" || category == "datetime" ? 's'
                                                                          : 0;
      // Rows 0 to r were converted once each, so a match in row 0 costs 1 call. A skipped row is
      // still included in this number; the test that skips one uses only the kind.
      return {kind, r + 1};
    }
    return {0, ivl::FORMAT_TABLE_ROWS};
  }
  // Looks for the exact, unconverted table name and gives -1 when there is none. The tests need
  // the row number to aim a fault at that row's conversion.
  static int32_t row_of(const std::string& name) {
    for (int32_t r = 0; r < ivl::FORMAT_TABLE_ROWS; ++r)
      if (name == ivl::FORMAT_TABLE[r].name) return r;
    return -1;
  }
  ivl::host_entry* slot_ = nullptr;
};

TEST_P(KeptFormatNames, AnswerAsThePlainScan) {
  // From the end of the table first; names found nowhere (which convert
  // every row) last.
  std::vector<std::string> names;
  for (int32_t r = ivl::FORMAT_TABLE_ROWS - 1; r >= 0; --r) {
    const std::string n = ivl::FORMAT_TABLE[r].name;
    std::string lower = n;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name itself, then with trailing blanks, in lower case, with a leading blank, with a
    // letter added and with its last letter removed. For a one-letter name such as Z the last
    // variant is the empty string.
    for (const std::string& v : {n, n + "   ", lower, " " + n, n + "X", n.substr(0, n.size() - 1)})
      names.push_back(v);
  }
  // The run of 40 D's and the 34-character padded DATE are both longer than the 32-byte conversion
  // buffer, so they check that long input is compared by its own length, with and without
  // significant characters past the buffer.
  for (const std::string& v : std::vector<std::string>{"", " ", "NOSUCHFMT", std::string(40, 'D'),
                                                       "DATE" + std::string(30, ' ')})
    names.push_back(v);
  for (const std::string& name : names) {
    // The second round asks for a name that was just answered. It must cost no conversion at all,
    // and that includes names that were found nowhere.
    for (int again = 0; again < 2; ++again) {
      SCOPED_TRACE("'" + name + "'" + (again ? " again" : ""));
      g_conversions = 0;
      const plain_answer expected = plain_scan(name);
      // The plain scan above also went through test_convert, so its calls are dropped before the
      // kept route is measured.
      g_conversions = 0;
      EXPECT_EQ(category(name), expected.kind);
      // An upper bound and not an equality, because rows kept from earlier names in this loop need
      // no new conversion.
      EXPECT_LE(g_conversions, expected.rows_converted);
      if (again) {
        EXPECT_EQ(g_conversions, 0);
      }
    }
  }
}

// A row the host failed to convert is not compared, and is converted again
// by the next call that reaches it, before a later row of the same name can
// decide.
TEST_P(KeptFormatNames, ARowThatFailedIsConvertedAgainBeforeLaterRowsDecide) {
  const std::string name = g_keep == 3 ? "DAT" : "DATE";  // DATE, and with 3 kept DATEAMPM too
  const int32_t date_row = row_of("DATE");
  ASSERT_GE(date_row, 0);
  // Has to run before the fault is armed: the plain scan reaches the same host converter and would
  // use the fault up itself.
  const plain_answer without_date = plain_scan(name, date_row);
  // The last argument picks which call fails, counted from 1. Nothing has been kept yet in this
  // test, so rows are converted from row 0 on and DATE's row is call date_row + 1.
  session().faults().arm("host_convert_text", refhost::HOST_CONVERSION_FAILED, date_row + 1);
  EXPECT_EQ(category(name), without_date.kind);
  // With 3 characters kept, a later row also reads DAT and answers 's' while DATE is out. With
  // whole names no other row is called DATE, so the answer is 0.
  EXPECT_EQ(without_date.kind, g_keep == 3 ? 's' : 0);
  g_conversions = 0;
  EXPECT_EQ(category(name), 'd');
  EXPECT_EQ(g_conversions, 1);  // DATE's row alone
}

INSTANTIATE_TEST_SUITE_P(Converters, KeptFormatNames, ::testing::Values(size_t{0}, size_t{3}));

// Gives each test a folder for CSV data sets and an INTERVALDS option that ties the name MYCAL to
// TLIB.MYCAL. The data set itself does not exist until a test writes it, and TearDown makes each
// derived test check that no data set was left open.
class CustomFormats : public ivltest::ModuleTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ivltest::CustomDataFolder>(session());
    session().set_option("INTERVALDS", "MYCAL=TLIB.MYCAL");
  }
  void TearDown() override { EXPECT_EQ(session().data_sets().open_now(), 0u); }

  struct answer {
    int32_t result;
    std::string name;
    int16_t length, width, second_width;
  };
  // Removes the session cache, and with it the store and what it loaded.
  void reset_store() {
    uint32_t handle = 0;
    // A nonzero status means there is no cache object, as before the first load, and then there is
    // nothing to remove.
    if (ivl::host_find_session_object(session().registry(), ivl::CACHE_KEY, ivl::CACHE_KEY_LENGTH,
                                      2, &handle) == 0) {
      ASSERT_EQ(ivl::host_remove_session_object(session().registry(), handle), 0);
    }
  }
  // The data set is written anew and read by a fresh store.
  answer custom_default(const std::string& csv, const std::string& name = "MYCAL") {
    // Without this the store could answer from the definition it loaded for an earlier CSV text
    // under the same name.
    reset_store();
    folder_->write("MYCAL", csv);
    // Zeroed so that definition starts as null; the release below relies on that when the call
    // failed before setting it.
    ivl::extended_interval record{};
    record.record = custom_record(name);
    char field[32];
    std::memset(field, ' ', sizeof field);
    answer a{};
    a.result = ivl::custom_default_format(&record, field, &a.length, &a.width, &a.second_width);
    // The name in the field has no terminator, so its length decides. A length of zero or less is
    // turned into an empty string instead of a huge size.
    a.name = std::string(field, a.length > 0 ? a.length : 0);
    // The call leaves a definition in the record with a hold that belongs to the caller, so it is
    // given back here.
    if (record.definition != nullptr) ivl::release_definition(record.definition);
    return a;
  }

  std::unique_ptr<ivltest::CustomDataFolder> folder_;
};

// A format on BEGIN decides by itself. Without one the values do: a first or last value of
// magnitude 86400 or more is taken as seconds and gives DATETIME with width 16, while -86399 to
// 86399 gives DATE with width 9. So 10 followed by 100000 is DATETIME because of its last value. A
// missing BEGIN can be replaced by END, and with no usable value the result is -1 and the name
// stays empty.
TEST_F(CustomFormats, TheDefaultFormatComesFromBeginOrFromItsValues) {
  struct row {
    const char* what;
    const char* csv;
    int32_t result;
    const char* name;
    int16_t length, width, second_width;
  };
  // clang-format off
  const row rows[] = {
      {"formatted BEGIN", "BEGIN:DATE9.\n2015-01-01\n", 0, "DATE", 4, 9, 9},
      {"format without width", "BEGIN:YYMMDD\n1\n", 0, "YYMMDD", 6, 8, 2},
      {"format unknown to the host", "BEGIN:MYFMT\n1\n", 0, "MYFMT", 5, 0, 0},
      {"dates from the host's reading", "BEGIN\n2015-01-01\n", 0, "DATE", 4, 9, 9},
      {"unformatted dates", "BEGIN\n0\n10000\n20000\n", 0, "DATE", 4, 9, 7},
      {"datetimes", "BEGIN,END\n1900000000,1900086399\n1900086400,1900172799\n", 0, "DATETIME",
       8, 16, 16},
      {"86400", "BEGIN\n86400\n", 0, "DATETIME", 8, 16, 16},
      {"-86400", "BEGIN\n-86400\n", 0, "DATETIME", 8, 16, 16},
      {"86399", "BEGIN\n-86399\n86399\n", 0, "DATE", 4, 9, 7},
      {"only the last is large", "BEGIN\n10\n100000\n", 0, "DATETIME", 8, 16, 16},
      {"first from END", "BEGIN,END\n.,100000\n5,6\n", 0, "DATETIME", 8, 16, 16},
      {"last from the next BEGIN", "BEGIN\n1\n90000\n.\n", 0, "DATETIME", 8, 16, 16},
      {"all missing", "BEGIN,END\n.,.\n.A,.\n", -1, "", 0, 0, 0},
      {"BEGIN all missing, no END", "BEGIN\n.\n.\n", -1, "", 0, 0, 0},
      {"no BEGIN", "START\n1\n", -1, "", 0, 0, 0},
  };
  // clang-format on
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const answer a = custom_default(r.csv);
    EXPECT_EQ(a.result, r.result);
    EXPECT_EQ(a.name, r.name);
    EXPECT_EQ(a.length, r.length);
    EXPECT_EQ(a.width, r.width);
    EXPECT_EQ(a.second_width, r.second_width);
    // Checked per row as well as in TearDown, so that a data set left open is reported with the
    // row that caused it.
    EXPECT_EQ(session().data_sets().open_now(), 0u);
  }
}

TEST_F(CustomFormats, AFormatNameLongerThanTheFieldIsCutToIt) {
  const std::string long_format(40, 'F');
  folder_->write("MYCAL", "BEGIN:" + long_format + "\n1\n");
  ivl::extended_interval record{};
  record.record = custom_record("MYCAL");
  // The guard sits directly behind the field. Copying the 40-character name uncut would run 8
  // characters over and change some of the '#' bytes. The cut is not an error: the call still
  // returns 0.
  struct {
    char field[32];
    char guard[16];
  } out;
  std::memset(out.field, ' ', sizeof out.field);
  std::memset(out.guard, '#', sizeof out.guard);
  int16_t length = 0, width = -1, second = -1;
  ASSERT_EQ(ivl::custom_default_format(&record, out.field, &length, &width, &second), 0);
  EXPECT_EQ(length, 32);
  EXPECT_EQ(std::string(out.field, 32), std::string(32, 'F'));
  EXPECT_EQ(std::string(out.guard, 16), std::string(16, '#'));
}

TEST_F(CustomFormats, TheFormatInformationAnswerStartsAsZeros) {
  folder_->write("MYCAL", "BEGIN:YYMMDD\n1\n");
  session().faults().arm("host_get_format_info", refhost::HOST_FORMAT_UNKNOWN);  // writes nothing
  ivl::extended_interval record{};
  record.record = custom_record("MYCAL");
  char field[32];
  std::memset(field, ' ', sizeof field);
  // Both widths start at -1, so the zeros expected below must have been written by the call and
  // cannot be leftovers.
  int16_t length = 0, width = -1, second = -1;
  ASSERT_EQ(ivl::custom_default_format(&record, field, &length, &width, &second), 0);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(second, 0);
}

TEST_F(CustomFormats, TheDefinitionStaysInTheSlotForTheCaller) {
  folder_->write("MYCAL", "BEGIN\n1\n2\n");
  ivl::extended_interval record{};
  record.record = custom_record("MYCAL");
  char field[32];
  int16_t length = 0, width = 0, second = 0;
  ASSERT_EQ(ivl::custom_default_format(&record, field, &length, &width, &second), 0);
  ASSERT_NE(record.definition, nullptr);
  // The single hold is the caller's own, and release_definition must be called once for it.
  EXPECT_EQ(ivlcache::hold_count(record.definition), 1);
  // default_format gives its own hold back.
  ivl::release_definition(record.definition);
  char field2[32];
  std::memset(field2, ' ', sizeof field2);
  const ivl::parsed_interval plain = custom_record("MYCAL");
  ivl::default_format(&plain, field2, &length, &width, &second);
  EXPECT_EQ(std::string(field2, length), "DATE");
  ivl::custom_definition* d = nullptr;
  // This call takes one hold for the test. Had default_format kept its own, the count below would
  // be 2.
  ASSERT_EQ(ivl::get_custom_definition(&plain, &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ivlcache::hold_count(d), 1);  // only ours
  ivl::release_definition(d);
}

TEST_F(CustomFormats, ADefinitionThatCannotBeHadIsLoggedAndGivesNoFormat) {
  session().clear_log();
  // The first row is good and the second cannot be read as a number, so one bad row is enough to
  // lose the whole definition.
  const answer a = custom_default("BEGIN\n1\nabc\n");
  EXPECT_EQ(a.result, -1);
  // Logged by the loading and once more by the default format.
  EXPECT_EQ(logged(refhost::DATA_SET_READ_FAILED), 2u);
}

// The name is shortened before it is looked up: MYCAL02, MYCAL2. and mycal3.2 all lead to MYCAL.
// OTHER2 leads to OTHER, which the option does not list, and 2.3 has nothing left, so both give no
// format. MYCAL2.5 still gets one although its shift of 4 is too large for a multiplier of 2; only
// the name counts here.
TEST_F(CustomFormats, DefaultFormatTriesTheNameWithoutItsTrailingDigitsAndDots) {
  folder_->write("MYCAL", "BEGIN:DATETIME19.\n1900000000\n");
  struct row {
    const char* name;
    int32_t multiplier, shift;
    const char* format;
  };
  // clang-format off
  const row rows[] = {
      {"MYCAL", 1, 0, "DATETIME"},   {"MYCAL02", 2, 0, "DATETIME"},
      {"MYCAL2.", 2, 0, "DATETIME"}, {"mycal3.2", 3, 1, "DATETIME"},
      {"MYCAL2.5", 2, 4, "DATETIME"}, {"OTHER2", 2, 0, ""},
      {"2.3", 2, 2, ""},
  };
  // clang-format on
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const ivl::parsed_interval record = custom_record(r.name, r.multiplier, r.shift);
    char field[32];
    std::memset(field, ' ', sizeof field);
    int16_t length = -1, width = -1, second = -1;
    ivl::default_format(&record, field, &length, &width, &second);
    EXPECT_EQ(std::string(field, length > 0 ? length : 0), r.format);
    EXPECT_EQ(std::string(record.name, record.name_length), r.name);  // the caller's record stays
    // length started at -1, so a 0 shows that the call sets it even when it finds no format.
    if (*r.format == '\0') {
      EXPECT_EQ(length, 0);
    }
  }
}

class DataSetAccess : public CustomFormats {
 protected:
  // The data set of name's entry is not opened: STORE_FAILED, with one log
  // line.
  void expect_open_refused(const char* name) {
    SCOPED_TRACE(name);
    session().clear_log();
    ivl::parsed_interval record = custom_record(name);
    int32_t m = 0, s = 0;
    const ivl::intervalds_entry entry = ivl::find_intervalds_entry(&record, &m, &s);
    // The entry must have been found, otherwise the refusal below would say nothing about opening.
    ASSERT_GT(entry.member_length, 0);
    double begin = 0, end = 0, season = 0;
    ivl::opened_custom_data_set opened;
    EXPECT_EQ(ivl::open_custom_data_set(&entry, &begin, &end, &season, &opened), ivl::STORE_FAILED);
    EXPECT_EQ(logged(ivl::STORE_FAILED), 1u);
  }
};

TEST_F(DataSetAccess, FindsTheEntryWithTheMultiplierAndShiftItsNameImplies) {
  std::string option = "MYINT=WORK.MYDS, CAL=LIB.CALS";
  // Adds P3 to P20, which makes 20 entries with the two before them. TWENTYONE is then the 21st,
  // and the table below expects it not to be found while P20 still is.
  for (int i = 3; i <= 20; ++i) option += " P" + std::to_string(i) + "=L.M" + std::to_string(i);
  option += " TWENTYONE=L.LATE";
  session().set_option("INTERVALDS", option);
  // multiplier and shift are what the record carries, and digits in the name must agree with them.
  // The shift in a name counts from 1 and the one in the record from 0, so MYINT3.2 fits 3 and 1,
  // but MYINT2.2 does not fit 2 and 0. MYINT02 is refused because of its leading zero. A name that
  // does not fit gives the empty entry and -1 for both outputs.
  struct row {
    const char* name;
    int32_t multiplier, shift;
    const char* member;  // "" for the empty entry
    int32_t out_multiplier, out_shift;
  };
  // clang-format off
  const row rows[] = {
      {"MYINT", 1, 0, "MYDS", 1, 0},     {"myint", 1, 0, "MYDS", 1, 0},
      {"MYINT3", 3, 0, "MYDS", 3, 0},    {"MYINT3.2", 3, 1, "MYDS", 3, 1},
      {"MYINT.1", 1, 0, "MYDS", 1, 0},   {"MYINT2", 2, 0, "MYDS", 2, 0},
      {"MYINT2.2", 2, 1, "MYDS", 2, 1},  {"MYINT2.2", 2, 0, "", -1, -1},
      {"MYINT.1", 2, 0, "", -1, -1},     {"MYINT02", 2, 0, "", -1, -1},
      {"MYINT2", 0, 0, "", -1, -1},      {"P20", 1, 0, "M20", 1, 0},
      {"TWENTYONE", 1, 0, "", -1, -1},   {"CAL", 1, 0, "CALS", 1, 0},
      {"NOPE", 1, 0, "", -1, -1},
  };
  // clang-format on
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.multiplier) + "." +
                 std::to_string(r.shift));
    ivl::parsed_interval record = custom_record(r.name, r.multiplier, r.shift);
    int32_t multiplier = 0, shift = 0;
    const ivl::intervalds_entry entry = ivl::find_intervalds_entry(&record, &multiplier, &shift);
    EXPECT_EQ(std::string(entry.member, entry.member_length), r.member);
    EXPECT_EQ(multiplier, r.out_multiplier);
    EXPECT_EQ(shift, r.out_shift);
    if (*r.member == '\0') {
      EXPECT_EQ(entry.name_length, 0);
      EXPECT_EQ(entry.library_length, 0);
      // The empty entry's member is filled with blanks over its 32 characters, not with zero
      // bytes.
      EXPECT_EQ(std::string(entry.member, 32), std::string(32, ' '));
    }
    // The record's name is upper-cased in place.
    std::string upper = r.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(record.name, record.name_length), upper);
  }
}

TEST_F(DataSetAccess, ReadsTheOptionAfreshOnEveryCall) {
  ivl::parsed_interval record = custom_record("LATER");
  int32_t m = 0, s = 0;
  // The same record is used for the three lookups, so only the option can change the answer: not
  // listed, then LATE with its 4 characters, then gone again.
  EXPECT_EQ(ivl::find_intervalds_entry(&record, &m, &s).member_length, 0);
  session().set_option("INTERVALDS", "LATER=WORK.LATE");
  EXPECT_EQ(ivl::find_intervalds_entry(&record, &m, &s).member_length, 4);
  session().clear_option("INTERVALDS");
  EXPECT_EQ(ivl::find_intervalds_entry(&record, &m, &s).member_length, 0);
}

TEST_F(DataSetAccess, OpensWithBeginEndAndSeasonBound) {
  folder_->write("MYCAL", "BEGIN,SEASON\n7,1\n");
  ivl::parsed_interval record = custom_record("MYCAL");
  int32_t m = 0, s = 0;
  const ivl::intervalds_entry entry = ivl::find_intervalds_entry(&record, &m, &s);
  // Opening ties these three variables to the row buffer, and copying a row writes into them, so
  // they have to outlive the buffer. They start as missing so that the 7 and the 1 can only come
  // from the row.
  double begin = ivl::missing_value(), end = ivl::missing_value(), season = ivl::missing_value();
  ivl::opened_custom_data_set opened;
  ASSERT_EQ(ivl::open_custom_data_set(&entry, &begin, &end, &season, &opened), 0);
  EXPECT_FALSE(opened.has_end);
  EXPECT_TRUE(opened.has_season);
  ivl::row_context context{};
  context.set = opened.set;
  context.mode = ivl::MODE_READ;
  context.flags = ivl::READ_FLAG;
  // Reading moves to the next row; the values reach the variables only with the copy after it.
  ASSERT_EQ(ivl::host_read_next_row(&context), 0);
  ASSERT_EQ(ivl::host_copy_row_values(opened.buffer, &context), 0);
  EXPECT_EQ(begin, 7);
  EXPECT_EQ(season, 1);
  // After a successful open the caller owns both the buffer and the data set and has to give back
  // each of them.
  ivl::host_free_row_buffer(opened.buffer);
  ivl::host_close_data_set(opened.set, 0);
}

TEST_F(DataSetAccess, FailuresLeaveNothingOpen) {
  struct row {
    const char* what;
    const char* csv;
    const char* fault;
  };
  const row rows[] = {
      {"no BEGIN", "START\n1\n", nullptr},
      {"open", "BEGIN\n1\n", "host_open_data_set"},
      {"row buffer", "BEGIN\n1\n", "host_new_row_buffer"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    folder_->write("MYCAL", r.csv);
    if (r.fault != nullptr) session().faults().arm(r.fault, refhost::HOST_BAD_ARGUMENT);
    ivl::parsed_interval record = custom_record("MYCAL");
    int32_t m = 0, s = 0;
    const ivl::intervalds_entry entry = ivl::find_intervalds_entry(&record, &m, &s);
    double begin = 0, end = 0, season = 0;
    // On failure the set must be null and nothing may stay open, because the caller does no
    // cleanup of its own in that case.
    ivl::opened_custom_data_set opened;
    EXPECT_NE(ivl::open_custom_data_set(&entry, &begin, &end, &season, &opened), 0);
    EXPECT_EQ(opened.set, nullptr);
    EXPECT_EQ(session().data_sets().open_now(), 0u);
    // Drops a fault that was not used, so that it cannot fail the next row for the wrong reason.
    session().faults().clear();
  }
}

// MYLIBRARY.DS must not open MYLIBRAR.DS, nor a 33-character member its
// first 32.
TEST_F(DataSetAccess, NamesLongerThanTheOpenRequestAreRefusedWithALogLine) {
  // The data sets with the shortened names really exist, so a request that was silently cut to 8
  // or 32 characters would succeed and the test would see it.
  ivltest::CustomDataFolder short_library(session(), "MYLIBRAR");
  short_library.write("DS", "BEGIN\n1\n");
  folder_->write(std::string(32, 'M'), "BEGIN\n1\n");
  session().set_option("INTERVALDS", "LONGLIB=MYLIBRARY.DS LONGMEM=TLIB." + std::string(33, 'M'));
  for (const char* name : {"LONGLIB", "LONGMEM"}) {
    // An ASSERT inside the helper only leaves the helper, so this wrapper is needed to end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(expect_open_refused(name));
  }
  EXPECT_EQ(session().data_sets().open_count(), 0u);
}

TEST_F(DataSetAccess, TextsThatAreNotNamesAreRefusedBeforeTheHostSeesThem) {
  const std::filesystem::path outer = folder_->path();
  std::filesystem::create_directory(outer / "inner");
  ASSERT_TRUE(session().data_sets().assign_library("INNER", (outer / "inner").string()));
  folder_->write("SECRET", "BEGIN\n1\n");  // one level above INNER's folder
  // The helper requires an entry with a member for each of these names, so reading the option lets
  // such texts through and it is open_custom_data_set that has to refuse them.
  session().set_option("INTERVALDS", "UP=INNER./../SECRET DOTS=../SECRET BAD=IN-NER.X");
  for (const char* name : {"UP", "DOTS", "BAD"}) {
    ASSERT_NO_FATAL_FAILURE(expect_open_refused(name));
  }
  EXPECT_EQ(session().data_sets().open_count(), 0u);
}

// The parser's custom-name route, with the kind from the default format.
class CustomParse : public CustomFormats {
 protected:
  int32_t parse(const std::string& text, ivl::parsed_interval* record) {
    return ivl::parse_interval(text.data(), static_cast<int32_t>(text.size()), record);
  }
};

TEST_F(CustomParse, CustomNamesWithMultiplierShiftAndTheirKind) {
  // Four names share one data set, so the rows below differ only in how the name is taken apart.
  // CAL2015 is matched whole, not as CAL with a multiplier of 2015. DTCAL is found because it is
  // listed, while DTMYCAL is unknown: the DT in front is not removed to reach MYCAL. The shift is
  // written from 1 and stored from 0, so 2.2 gives 1, and 2.3 lies outside a multiplier of 2.
  session().set_option("INTERVALDS",
                       "MYCAL=TLIB.MYCAL MY_CAL=TLIB.MYCAL CAL2015=TLIB.MYCAL DTCAL=TLIB.MYCAL");
  folder_->write("MYCAL", "BEGIN:YYMMDD10.,END\n1,5\n6,10\n11,15\n");
  struct row {
    const char* text;
    int32_t result;
    int32_t multiplier, shift;
  };
  // clang-format off
  const row rows[] = {
      {"MYCAL", 0, 1, 0},      {"MYCAL2.1", 0, 2, 0},       {"mycal2.2", 0, 2, 1},
      {"MYCAL2.3", ivl::PARSE_BAD_SHIFT, 0, 0},             {"MY_CAL2.1", 0, 2, 0},
      {"CAL2015", 0, 1, 0},    {"DTMYCAL", ivl::PARSE_UNKNOWN_NAME, 0, 0},
      {"DTCAL", 0, 1, 0},      {"MYCAL17W", ivl::PARSE_BAD_SYNTAX, 0, 0},
      {"MYCALX", ivl::PARSE_UNKNOWN_NAME, 0, 0},
  };
  // clang-format on
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    ivl::parsed_interval record{};
    EXPECT_EQ(parse(r.text, &record), r.result);
    if (r.result != 0) continue;
    EXPECT_EQ(record.code, ivl::CODE_CUSTOM);
    EXPECT_EQ(record.kind, 'd');
    EXPECT_EQ(record.multiplier, r.multiplier);
    EXPECT_EQ(record.shift, r.shift);
  }
  // The refused texts count too: a bad shift, bad syntax or an unknown name is reported by the
  // result alone and not in the log.
  EXPECT_TRUE(session().log().empty());
}

// The format found for BEGIN is classified, and that gives the kind: BEST is 'o', TIME and
// DATETIME are 's'. DOLLAR has no category, and the kind is then 'd'. Without a format the values
// choose first, so 1900000000 becomes DATETIME and from there 's'.
TEST_F(CustomParse, TheKindFollowsTheDefaultFormat) {
  struct row {
    const char* csv;
    char kind;
  };
  // clang-format off
  const row rows[] = {
      {"BEGIN:YYMMDD\n1\n", 'd'},          {"BEGIN:DATETIME\n1\n", 's'},
      {"BEGIN:BEST12.\n1\n", 'o'},         {"BEGIN:DOLLAR8.\n1\n", 'd'},
      {"BEGIN:TIME\n1\n", 's'},            {"BEGIN\n1\n2\n", 'd'},
      {"BEGIN\n1900000000\n", 's'},        {"BEGIN\n2015-01-01T10:00\n", 's'},
  };
  // clang-format on
  for (const row& r : rows) {
    SCOPED_TRACE(r.csv);
    folder_->write("MYCAL", r.csv);
    reset_store();  // nothing loaded from an earlier file
    ivl::parsed_interval record{};
    ASSERT_EQ(parse("MYCAL", &record), 0);
    EXPECT_EQ(record.kind, r.kind);
  }
}

TEST_F(CustomParse, ADefinitionThatCannotBeLoadedGivesMinusOneAfterOneLogLine) {
  // No data set file at all.
  session().clear_log();
  ivl::parsed_interval record{};
  // MYCAL is listed in the option, so the name is known and the failure is one of loading, not
  // PARSE_UNKNOWN_NAME.
  EXPECT_EQ(parse("MYCAL", &record), ivl::PARSE_LOAD_FAILED);
  ASSERT_EQ(session().log().size(), 1u);
  EXPECT_EQ(session().log()[0], refhost::status_message(refhost::DATA_SET_NOT_FOUND));
}

TEST_F(CustomParse, TheParserKeepsNoHold) {
  folder_->write("MYCAL", "BEGIN\n1\n2\n");
  ivl::parsed_interval record{};
  ASSERT_EQ(parse("MYCAL", &record), 0);
  ASSERT_EQ(parse("MYCAL", &record), 0);
  ivl::custom_definition* d = nullptr;
  ASSERT_EQ(ivl::get_custom_definition(&record, &d), 0);
  ASSERT_NE(d, nullptr);
  // The one hold comes from the get_custom_definition call above. If each of the two parses had
  // kept one, the count would be 3.
  EXPECT_EQ(ivlcache::hold_count(d), 1);
  ivl::release_definition(d);
}

}  // namespace

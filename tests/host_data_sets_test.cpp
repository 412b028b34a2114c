// The reference host's data sets: the CSV reader, cell values and header
// formats, parsed files, and the data set services reached through a real
// session's service vectors.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/datasets/csv_reader.h"
#include "host/datasets/csv_values.h"
#include "host/datasets/data_set_file.h"
#include "host/datasets/data_set_library.h"
#include "host/datasets/data_set_services.h"
#include "host/services/host_status.h"
#include "host/services/session.h"
#include "module/frame/host_services.h"

namespace {

using refhost::CellKind;
using refhost::FileProblem;
using refhost::RowProblem;

// Missing values are NaNs, and a NaN is unequal even to itself, so EXPECT_EQ on two doubles cannot
// check them. Comparing the raw bits does, and it also tells one missing value from another and -0
// from 0.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// ---------------------------------------------------------------------------
// CSV records
// ---------------------------------------------------------------------------

struct RecordCase {
  const char* name;
  std::string text;
  // The expected fields, record by record. The malformed flags run parallel to this vector, so a
  // case with two records needs two flags, or the comparison at the end of the loop fails on
  // length alone.
  std::vector<std::vector<std::string>> records;
  std::vector<bool> malformed;
};

// A malformed record is flagged but does not stop the reader. For text after a closing quote,
// "a"b,c gives the fields ab and c with the flag set, and the record d that follows comes out
// unflagged. A quote inside a plain field stays in the field as an ordinary character.
TEST(CsvReader, SplitsRecordsAndFields) {
  const std::vector<RecordCase> cases = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {false, false}},
      {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {false, false}},
      {"crlf", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {false, false}},
      {"lone cr", "a\r1\r", {{"a"}, {"1"}}, {false, false}},
      {"empty fields", ",x,,\n", {{"", "x", "", ""}}, {false}},
      {"blank lines skipped", "\n\na\r\n\r\n\nb\n\n", {{"a"}, {"b"}}, {false, false}},
      {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, {false}},
      {"doubled quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {false}},
      {"quoted line ends", "\"1\r\n2\n3\",x\ny\n", {{"1\r\n2\n3", "x"}, {"y"}}, {false, false}},
      {"empty quoted", "\"\",\"\"\n", {{"", ""}}, {false}},
      {"quote inside plain field", "a\"b,c\nd\n", {{"a\"b", "c"}, {"d"}}, {true, false}},
      {"text after closing quote", "\"a\"b,c\nd\n", {{"ab", "c"}, {"d"}}, {true, false}},
      {"unclosed quote", "x\n\"abc,\ndef", {{"x"}, {"abc,\ndef"}}, {false, true}},
      {"empty text", "", {}, {}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    refhost::CsvReader reader(c.text);
    std::vector<std::vector<std::string>> got;
    std::vector<bool> malformed;
    while (reader.next_record()) {
      std::vector<std::string> fields;
      // The fields are copied into strings while the record is current, because the next call to
      // next_record moves the reader on to another one.
      for (size_t i = 0; i < reader.field_count(); ++i) fields.emplace_back(reader.field(i));
      got.push_back(fields);
      malformed.push_back(reader.malformed());
    }
    // Comparing the whole vectors also checks the number of records, so an extra empty record
    // after a final line end, or one made from a blank line, would fail here.
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(malformed, c.malformed);
  }
}

// With a limit of 2, the first record still reports 5 fields, although only fields 0 and 1 are
// looked at. The quoted field past the limit has to be split properly as well, or the count would
// be off. The second record shows that the count starts again from zero.
TEST(CsvReader, CountsFieldsBeyondTheLimitWithoutKeepingThem) {
  refhost::CsvReader reader("a,\"b\",c,\"d\",e\nx\n");
  reader.set_field_limit(2);
  ASSERT_TRUE(reader.next_record());
  EXPECT_EQ(reader.field_count(), 5u);
  EXPECT_EQ(reader.field(0), "a");
  EXPECT_EQ(reader.field(1), "b");
  EXPECT_TRUE(reader.field_quoted(1));
  EXPECT_FALSE(reader.field_quoted(0));
  ASSERT_TRUE(reader.next_record());
  EXPECT_EQ(reader.field_count(), 1u);
  EXPECT_EQ(reader.field(0), "x");
}

TEST(CsvReader, CountsLinesAcrossQuotedLineEnds) {
  refhost::CsvReader reader("a\n\"x\ny\"\n\nb\n");
  std::vector<size_t> lines;
  while (reader.next_record()) lines.push_back(reader.line());
  EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 5}));
}

// ---------------------------------------------------------------------------
// Cell values
// ---------------------------------------------------------------------------

TEST(CsvValues, MissingValuePatterns) {
  // For the dot and the letters, the third byte is the bitwise complement of the ASCII character:
  // '.' is 0x2E and gives 0xD1, 'A' is 0x41 and gives 0xBE.
  EXPECT_EQ(bits(refhost::missing_of('.')), 0xFFFFD10000000000ull);
  EXPECT_EQ(bits(refhost::missing_of('A')), 0xFFFFBE0000000000ull);
  EXPECT_EQ(bits(refhost::missing_of('M')), 0xFFFFB20000000000ull);
  EXPECT_EQ(bits(refhost::missing_of('Z')), 0xFFFFA50000000000ull);
  // The underscore does not follow the complement rule of the others: 0x5F would give 0xA0, but
  // the pattern expected is 0xD2, right after that of the dot. An implementation needs a separate
  // branch for it.
  EXPECT_EQ(bits(refhost::missing_of('_')), 0xFFFFD20000000000ull);
}

// The kind decides which of the two expected results is compared: bits for a missing value, value
// for numbers, dates, datetimes and times, and neither for a bad cell.
struct CellCase {
  const char* cell;
  CellKind kind;
  double value;   // for numbers, dates, datetimes and times
  uint64_t bits;  // for missing values
};

// Dates are days from 1960-01-01 and datetimes are seconds from its midnight, so both go negative
// before it: 1959-12-31T12:00 is -86400 + 43200 = -43200. Times are seconds since midnight. The
// bad cells pin the limits of each form, such as two digits for months and hours, no hour 24, no
// second 60, and years from 1582 to 20000.
TEST(CsvValues, ParsesCells) {
  const CellCase cases[] = {
      {"", CellKind::missing, 0, 0xFFFFD10000000000ull},
      {".", CellKind::missing, 0, 0xFFFFD10000000000ull},
      {"  .\t", CellKind::missing, 0, 0xFFFFD10000000000ull},
      {".A", CellKind::missing, 0, 0xFFFFBE0000000000ull},
      {".z", CellKind::missing, 0, 0xFFFFA50000000000ull},
      {"._", CellKind::missing, 0, 0xFFFFD20000000000ull},
      {"12", CellKind::number, 12, 0},
      {" -3.5 ", CellKind::number, -3.5, 0},
      {"+7", CellKind::number, 7, 0},
      {"1e3", CellKind::number, 1000, 0},
      {".5", CellKind::number, 0.5, 0},
      {"-2.5E-1", CellKind::number, -0.25, 0},
      {"1960-01-01", CellKind::date, 0, 0},
      {"1959-12-31", CellKind::date, -1, 0},
      {"2015-01-01", CellKind::date, 20089, 0},
      {"2016-02-29", CellKind::date, 20513, 0},
      {"1582-01-01", CellKind::date, -138061, 0},
      {"20000-12-26", CellKind::date, 6589335, 0},
      {"1960-01-01T00:00", CellKind::datetime, 0, 0},
      {"1960-01-02T01:02:03", CellKind::datetime, 86400 + 3723, 0},
      {"2015-01-01T23:59:59", CellKind::datetime, 20089.0 * 86400 + 86399, 0},
      {"1959-12-31T12:00", CellKind::datetime, -43200, 0},
      {"13:45", CellKind::time, 49500, 0},
      {"00:00:01", CellKind::time, 1, 0},
      {"23:59:59", CellKind::time, 86399, 0},
      // Bad cells.
      {"abc", CellKind::bad, 0, 0},
      {"inf", CellKind::bad, 0, 0},
      {"-nan", CellKind::bad, 0, 0},
      {"0x10", CellKind::bad, 0, 0},
      {"1e400", CellKind::bad, 0, 0},
      {"1e", CellKind::bad, 0, 0},
      {"--1", CellKind::bad, 0, 0},
      {"1.2.3", CellKind::bad, 0, 0},
      {"1 2", CellKind::bad, 0, 0},
      {".AA", CellKind::bad, 0, 0},
      {". A", CellKind::bad, 0, 0},
      {".1A", CellKind::bad, 0, 0},
      {"2015-02-29", CellKind::bad, 0, 0},
      {"2015-13-01", CellKind::bad, 0, 0},
      {"2015-00-10", CellKind::bad, 0, 0},
      {"2015-04-31", CellKind::bad, 0, 0},
      {"2015-01-00", CellKind::bad, 0, 0},
      {"1900-02-29", CellKind::bad, 0, 0},
      {"1581-12-31", CellKind::bad, 0, 0},
      {"20001-01-01", CellKind::bad, 0, 0},
      {"99999999-01-01", CellKind::bad, 0, 0},
      {"2015-1-01", CellKind::bad, 0, 0},
      {"2015-01-01T24:00", CellKind::bad, 0, 0},
      {"2015-01-01T12:00:60", CellKind::bad, 0, 0},
      {"2015-01-01T", CellKind::bad, 0, 0},
      {"2015-01-01 12:00", CellKind::bad, 0, 0},
      {"24:00", CellKind::bad, 0, 0},
      {"12:60", CellKind::bad, 0, 0},
      {"1:30", CellKind::bad, 0, 0},
      {"12:30:5", CellKind::bad, 0, 0},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.cell);
    refhost::CellValue v = refhost::parse_cell(c.cell);
    EXPECT_EQ(v.kind, c.kind);
    // A missing value has to be compared by its bits, since NaN == NaN is false. For a bad cell
    // the value is left unchecked, so callers should look at the kind before they use it.
    if (c.kind == CellKind::missing) {
      EXPECT_EQ(bits(v.value), c.bits);
    } else if (c.kind != CellKind::bad) {
      EXPECT_EQ(v.value, c.value);
    }
  }
  // A cell with a NUL inside is bad, not cut short at the NUL.
  EXPECT_EQ(refhost::parse_cell(std::string_view("12\0"
                                                 "3",
                                                 4))
                .kind,
            CellKind::bad);
}

// Whole numbers are read without the general conversion: the value must be
// the one std::from_chars gives, bit for bit, signs and leading zeros
// included, up to the 15 digits the quick route takes and beyond (where a
// number the double does not hold exactly is no number).
TEST(CsvValues, WholeNumbersAsTheGeneralConversionReadsThem) {
  // The fixed seed makes the 20000 random cells the same on every run, so a cell named in a
  // failure can be reproduced.
  std::mt19937_64 random(11);
  // clang-format off
  std::vector<std::string> cells = {"0", "-0", "+0", "007", "-007", "999999999999999",
                                    "-999999999999999", "1000000000000000", "9007199254740993",
                                    "12345678901234567890"};
  // clang-format on
  for (int i = 0; i < 20000; ++i) {
    // Between 1 and 18 digits, which straddles the 15 of the quick route and still fits an
    // int64_t. The exactness check below depends on that fit.
    const int digits = 1 + static_cast<int>(random() % 18);
    std::string cell = (random() % 3 == 0) ? "-" : (random() % 5 == 0 ? "+" : "");
    for (int d = 0; d < digits; ++d) cell.push_back(static_cast<char>('0' + random() % 10));
    cells.push_back(cell);
  }
  for (const std::string& cell : cells) {
    SCOPED_TRACE(cell);
    // std::from_chars accepts no leading plus sign, so the sign is cut off here and a minus is put
    // back afterwards. The bool converts to the 0 or 1 characters to skip. Negating after the
    // conversion also turns the expected value of -0 into negative zero, which the comparison by
    // bits then demands of parse_cell.
    const std::string_view digits = std::string_view(cell).substr(cell[0] == '-' || cell[0] == '+');
    double expected = 0;
    ASSERT_EQ(std::from_chars(digits.data(), digits.data() + digits.size(), expected).ec,
              std::errc{});
    if (cell[0] == '-') expected = -expected;
    // Beyond 2^53 only the numbers the double holds exactly are read; the
    // others (9007199254740993, and the 20 digits one) cannot be read.
    bool exact = false;
    // The number is exact when the double converted back to an integer is the integer read
    // directly. 9007199254740993 becomes the double 9007199254740992, which differs, so the cell
    // must be bad. With more than 18 digits, exact stays false, so a longer cell added to the list
    // is expected to be bad.
    if (int64_t whole = 0; digits.size() <= 18) {
      ASSERT_EQ(std::from_chars(digits.data(), digits.data() + digits.size(), whole).ec,
                std::errc{});
      exact = static_cast<int64_t>(std::fabs(expected)) == whole;
    }
    const refhost::CellValue v = refhost::parse_cell(cell);
    if (!exact) {
      EXPECT_EQ(v.kind, CellKind::bad);
      continue;
    }
    ASSERT_EQ(v.kind, CellKind::number);
    EXPECT_EQ(bits(v.value), bits(expected));
  }
}

// The running counter catches faults of both kinds. If a valid day were refused, the next one
// would be a day ahead of the counter. If 30 February were accepted and numbered like 1 March, the
// counter would move on and the real 1 March would no longer match.
TEST(CsvValues, DayNumbersRiseByOneAcrossTheRange) {
  // Walk every day from 1582 to 20000 and check that consecutive valid dates
  // have consecutive day numbers and that invalid days are refused.
  int64_t expected = -138061;
  for (int32_t y = 1582; y <= 20000; ++y) {
    for (int32_t m = 1; m <= 12; ++m) {
      for (int32_t d = 1; d <= 31; ++d) {
        int64_t day = 0;
        if (!refhost::day_number_of(y, m, d, &day)) continue;
        ASSERT_EQ(day, expected) << y << "-" << m << "-" << d;
        ++expected;
      }
    }
  }
  // 20000-12-26 is day 6589335, so 20000-12-31 is 6589340, and the counter stands one past the
  // last day it accepted, at 6589341.
  EXPECT_EQ(expected, 6589335 + 6);  // the last day is 20000-12-31
  int64_t day = 0;
  // The century rule of the Gregorian calendar: 2000 is divisible by 400 and has a 29 February,
  // while 2100 is divisible by 100 only and has none.
  EXPECT_FALSE(refhost::day_number_of(2000, 2, 30, &day));
  EXPECT_TRUE(refhost::day_number_of(2000, 2, 29, &day));
  EXPECT_FALSE(refhost::day_number_of(2100, 2, 29, &day));
}

// When ok is false the remaining members are placeholders, because the loop goes on to the next
// case without comparing them.
struct HeaderCase {
  const char* cell;
  bool ok;
  const char* name;
  const char* format;
  int32_t width;
  int32_t decimals;
};

// The name keeps the case it was written in, while the format name is put in upper case:
// END:yymmdd10. gives YYMMDD with width 10. A width of 0 stands for no width given, as in x:DATE
// and x:DATE., which fits with an explicit DATE0. being refused.
TEST(CsvValues, ParsesHeaderCells) {
  const HeaderCase cases[] = {
      {"BEGIN", true, "BEGIN", "", 0, 0},
      {" begin ", true, "begin", "", 0, 0},
      {"BEGIN:DATE9.", true, "BEGIN", "DATE", 9, 0},
      {"END:yymmdd10.", true, "END", "YYMMDD", 10, 0},
      {"BEGIN:DATETIME19.", true, "BEGIN", "DATETIME", 19, 0},
      {"x:BEST12.3", true, "x", "BEST", 12, 3},
      {"x:DATETIME", true, "x", "DATETIME", 0, 0},
      {"x:DATE.", true, "x", "DATE", 0, 0},
      {"x : E8601DA10.", true, "x", "E8601DA", 10, 0},
      {"_v1:TIME8.", true, "_v1", "TIME", 8, 0},
      {"", false, "", "", 0, 0},
      {"1x", false, "", "", 0, 0},
      {"a b", false, "", "", 0, 0},
      {"a-b", false, "", "", 0, 0},
      {"x:", false, "", "", 0, 0},
      {"x:9.", false, "", "", 0, 0},
      {"x:DATE0.", false, "", "", 0, 0},
      {"x:DATE99999.", false, "", "", 0, 0},
      {"x:DATE9.123", false, "", "", 0, 0},
      {"x:DATE9.x", false, "", "", 0, 0},
      {"x:$CHAR8.", false, "", "", 0, 0},
      {"x:DATE:9", false, "", "", 0, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.cell);
    refhost::HeaderCell h;
    ASSERT_EQ(refhost::parse_header_cell(c.cell, &h), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.format, c.format);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.decimals, c.decimals);
  }
}

// ---------------------------------------------------------------------------
// Parsed files
// ---------------------------------------------------------------------------

TEST(DataSetFile, FormatsFromTheHeaderAndFromTheValues) {
  // A column with no format in its header takes one from its cells when they agree: d holds only
  // dates and missing values and becomes DATE9., while mix holds a date and a 7 and gets none. An
  // explicit format wins, so f stays BEST12. The three bytes in front are a UTF-8 byte order mark,
  // which must not become part of the name d.
  const std::string text =
      "\xEF\xBB\xBF"
      "d,dt,t,n,mix,f:BEST12.,allmiss,fd:DATE9.\r\n"
      "2015-01-01,2015-01-01T10:00,10:00,1,2015-01-01,2015-01-01,.,5\r\n"
      ".,.A,,2.5,7,3,,2015-01-02\r\n"
      "x,1,1,1,1,1,1,1\r\n"  // a bad cell: not counted for the formats
      "2015-01-03,2015-01-03T00:00:00,00:00:30,-4,.,.,._,.\r\n";
  refhost::DataSetFile file;
  ASSERT_EQ(refhost::parse_data_set(text, &file), FileProblem::none);
  struct Expected {
    const char* name;
    const char* format;
    int32_t width;
    int32_t decimals;
  };
  // clang-format off
  const Expected expected[] = {
      {"d", "DATE", 9, 0},        {"dt", "DATETIME", 19, 0}, {"t", "TIME", 8, 0},
      {"n", "", 0, 0},            {"mix", "", 0, 0},         {"f", "BEST", 12, 0},
      {"allmiss", "", 0, 0},      {"fd", "DATE", 9, 0},
  };
  // clang-format on
  ASSERT_EQ(file.variables.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(file.variables[i].name, expected[i].name);
    EXPECT_EQ(file.variables[i].format, expected[i].format);
    EXPECT_EQ(file.variables[i].width, expected[i].width);
    EXPECT_EQ(file.variables[i].decimals, expected[i].decimals);
  }
  // The row with the bad cell is counted too. Rows are numbered from 1, and the row after the bad
  // one keeps the number 4 that its place in the text gives it.
  ASSERT_EQ(file.row_count(), 4);
  const double* v = nullptr;
  // row answers whether the row can be read and hands back its values through the pointer, indexed
  // from 0 in header order, while the row number itself counts from 1.
  ASSERT_EQ(file.row(1, &v), RowProblem::none);
  EXPECT_EQ(v[0], 20089);
  EXPECT_EQ(v[1], 20089.0 * 86400 + 36000);
  EXPECT_EQ(v[2], 36000);
  EXPECT_EQ(v[5], 20089);  // a date under an explicit format is still a day number
  EXPECT_EQ(v[7], 5);
  ASSERT_EQ(file.row(2, &v), RowProblem::none);
  EXPECT_EQ(bits(v[0]), 0xFFFFD10000000000ull);
  EXPECT_EQ(bits(v[1]), 0xFFFFBE0000000000ull);
  EXPECT_EQ(bits(v[2]), 0xFFFFD10000000000ull);
  EXPECT_EQ(v[7], 20090);
  // Only the first cell of this row is bad, but the whole row is refused. Had its other cells been
  // counted for the formats, the 1 under dt would have mixed with the datetimes and cost that
  // column its DATETIME format.
  EXPECT_EQ(file.row(3, &v), RowProblem::bad_cell);
  ASSERT_EQ(file.row(4, &v), RowProblem::none);
  EXPECT_EQ(v[3], -4);
  EXPECT_EQ(bits(v[6]), 0xFFFFD20000000000ull);
}

// The kind of problem depends on what is wrong: a wrong number of fields is ragged, text after a
// closing quote is bad_quoting, and a cell that does not parse is bad_cell. In the last row the
// quotes are no obstacle, and " 11 " is read as 11 because blanks around a number are dropped.
TEST(DataSetFile, RowsThatCannotBeReadKeepTheirPlace) {
  const std::string text =
      "BEGIN,END\n"
      "1,2\n"
      "3\n"         // ragged: too few
      "4,5,6\n"     // ragged: too many
      "\"7\"x,8\n"  // broken quoting
      "9,abc\n"     // bad cell
      "\"10\",\" 11 \"\n";
  refhost::DataSetFile file;
  ASSERT_EQ(refhost::parse_data_set(text, &file), FileProblem::none);
  ASSERT_EQ(file.row_count(), 6);
  const RowProblem expected[] = {RowProblem::none,        RowProblem::ragged,   RowProblem::ragged,
                                 RowProblem::bad_quoting, RowProblem::bad_cell, RowProblem::none};
  const double* v = nullptr;
  for (int64_t r = 1; r <= 6; ++r) EXPECT_EQ(file.row(r, &v), expected[r - 1]) << "row " << r;
  ASSERT_EQ(file.row(6, &v), RowProblem::none);
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[1], 11);
}

// Beyond 2^53 a double holds only some whole numbers: a cell the nearest
// double would change is a cell that cannot be read (never a rounded value);
// a number a double holds, or its shortest text, is read.
TEST(DataSetFile, NumbersADoubleCannotHoldAreCellsThatCannotBeRead) {
  // 9007199254740992 is 2^53, and from there up to 2^54 doubles lie 2 apart. So ...994 is held
  // exactly, whereas ...993 and -...995 fall between two doubles and are refused. 1e300 passes
  // although the double nearest to it is not exactly that power of ten.
  const std::string text =
      "BEGIN:BEST12.,END\n"
      "9007199254740992,1\n"
      "9007199254740993,2\n"     // between two doubles
      "-9007199254740995,3\n"
      "9007199254740994,4\n"
      "1e300,5\n"                // the shortest text of a double
      "9007199254740992.5,6\n";  // a fraction beyond 2^53
  refhost::DataSetFile file;
  ASSERT_EQ(refhost::parse_data_set(text, &file), FileProblem::none);
  ASSERT_EQ(file.row_count(), 6);
  const RowProblem expected[] = {RowProblem::none, RowProblem::bad_cell, RowProblem::bad_cell,
                                 RowProblem::none, RowProblem::none,     RowProblem::bad_cell};
  const double* v = nullptr;
  for (int64_t r = 1; r <= 6; ++r) EXPECT_EQ(file.row(r, &v), expected[r - 1]) << "row " << r;
  ASSERT_EQ(file.row(4, &v), RowProblem::none);
  EXPECT_EQ(v[0], 9007199254740994.0);
  ASSERT_FALSE(file.notes.empty());
  EXPECT_NE(file.notes[0].find("line 3"), std::string::npos) << file.notes[0];
  EXPECT_NE(file.notes[0].find("BEGIN"), std::string::npos) << file.notes[0];
}

TEST(DataSetFile, RefusesBadHeaders) {
  // clang-format off
  const char* texts[] = {
      "",                  // no header at all
      "\n\n",              // blank lines only
      "BEGIN,begin\n1,2\n",  // the same name twice, by case
      "BEGIN,,END\n",      // an empty name
      "\"BEG\"IN\n1\n",    // broken quoting in the header
      "BEGIN:DATE0.\n1\n",
      "BE GIN\n1\n",
  };
  // clang-format on
  for (const char* text : texts) {
    // A new object for each text, so that nothing left by an earlier parse can influence the
    // answer.
    refhost::DataSetFile file;
    EXPECT_EQ(refhost::parse_data_set(text, &file), FileProblem::bad_header) << text;
  }
  refhost::DataSetFile file;
  // A header with no rows under it is a valid data set with zero rows, unlike a text with no
  // header at all.
  ASSERT_EQ(refhost::parse_data_set("BEGIN\n", &file), FileProblem::none);
  EXPECT_EQ(file.row_count(), 0);
}

TEST(DataSetFile, WideHeadersAndRows) {
  // Builds the header v0,v1,... with n names, which are distinct because the same name twice would
  // be refused for another reason than the width.
  auto header = [](size_t n) {
    std::string h;
    for (size_t i = 0; i < n; ++i) h += (i ? ",v" : "v") + std::to_string(i);
    return h + "\n";
  };
  refhost::DataSetFile file;
  // A line of MAX_VARIABLES - 1 commas has MAX_VARIABLES empty fields, exactly as many as the
  // header, so the row is not ragged and its last value is an ordinary missing value.
  const std::string widest =
      header(refhost::MAX_VARIABLES) + std::string(refhost::MAX_VARIABLES - 1, ',') + "\n";
  ASSERT_EQ(refhost::parse_data_set(widest, &file), FileProblem::none);
  ASSERT_EQ(file.variables.size(), refhost::MAX_VARIABLES);
  const double* v = nullptr;
  ASSERT_EQ(file.row(1, &v), RowProblem::none);
  EXPECT_EQ(bits(v[refhost::MAX_VARIABLES - 1]), 0xFFFFD10000000000ull);
  EXPECT_EQ(refhost::parse_data_set(header(refhost::MAX_VARIABLES + 1), &file),
            FileProblem::bad_header);
  // A row of a million fields under a narrow header is ragged.
  ASSERT_EQ(refhost::parse_data_set("A,B\n" + std::string(1000000, ',') + "\n1,2\n", &file),
            FileProblem::none);
  ASSERT_EQ(file.row_count(), 2);
  EXPECT_EQ(file.row(1, &v), RowProblem::ragged);
  EXPECT_EQ(file.row(2, &v), RowProblem::none);
  // Only the row 1,2 adds values; the ragged one adds none. The same object was parsed into
  // before, so the size of 2 also shows that a new parse starts afresh and does not append to the
  // values of the wide table.
  EXPECT_EQ(file.values.size(), 2u);
}

TEST(DataSetFile, ArbitraryBytesGiveConsistentRows) {
  // Pseudo-random texts made from characters that matter to the reader:
  // whatever the parse answers, every readable row has all its values.
  const char alphabet[] = {',', '"', '\n', '\r', '.', '-',  ':',
                           'T', '1', '9',  'A',  ' ', '\0', '\xff'};
  // A small linear congruential generator with a fixed seed gives the same texts on every run. The
  // unsigned arithmetic wraps by definition, and the draws below use the bits from 16 up, because
  // the low bits of such a generator repeat after a short period.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text = "A,B,C\n";
    seed = seed * 1103515245u + 12345u;
    const size_t length = (seed >> 16) % 200;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(alphabet[(seed >> 16) % sizeof alphabet]);
    }
    refhost::DataSetFile file;
    // The header A,B,C is complete before the random part begins, so whatever follows can spoil
    // rows but not the file.
    ASSERT_EQ(refhost::parse_data_set(text, &file), FileProblem::none);
    size_t readable = 0;
    for (int64_t r = 1; r <= file.row_count(); ++r) {
      const double* v = nullptr;
      if (file.row(r, &v) != RowProblem::none) continue;
      ++readable;
      // first_value is where the row starts in the shared values vector. With three columns, a
      // readable row needs the three places from there on to exist.
      ASSERT_LE(file.rows[static_cast<size_t>(r - 1)].first_value + 3, file.values.size());
    }
    // Equality, not just a lower bound: rows that cannot be read must leave no values behind, not
    // even those of the cells parsed before the problem was met.
    ASSERT_EQ(file.values.size(), readable * 3);
  }
}

// Rows without any quote are split without the general reader: the same
// texts followed by one more record in quotes (which takes the general
// reader for the whole text) give the same rows, lines, values, formats and
// notes, apart from that last record.
TEST(DataSetFile, RowsWithoutQuotesReadAsTheGeneralReaderReadsThem) {
  // The pieces contain no quote, so the texts stay on the route for unquoted rows. Adding a piece
  // with a quote would send both parses through the general reader, and the comparison would no
  // longer show anything.
  const char* const alphabet[] = {",", "\n", "\r", "\r\n", "\n\n", " ", ".", ".A", "-",
                                  "1",  "42", "2015-01-31", "12:30:00", "x", "2015-01-31T10:00:00"};
  uint32_t seed = 777;
  for (int round = 0; round < 3000; ++round) {
    seed = seed * 1103515245u + 12345u;
    const int width = 1 + static_cast<int>((seed >> 16) % 3);
    std::string text = width == 1 ? "A\n" : width == 2 ? "A,B\n" : "A,B,C\n";
    seed = seed * 1103515245u + 12345u;
    const size_t pieces = (seed >> 16) % 40;
    for (size_t i = 0; i < pieces; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % (sizeof alphabet / sizeof alphabet[0])];
    }
    // The added record starts with a line end because the random text may stop in the middle of a
    // line. If the text already ended its line, this makes a blank line, which is skipped. The
    // record holds only quoted dots, one for each column, so it brings missing values and does not
    // alter the formats taken from the other rows.
    std::string general = text;
    general.append("\n\".\"");
    for (int k = 1; k < width; ++k) general.append(",\".\"");
    general.append("\n");
    refhost::DataSetFile fast, slow;
    ASSERT_EQ(refhost::parse_data_set(text, &fast), FileProblem::none) << text;
    ASSERT_EQ(refhost::parse_data_set(general, &slow), FileProblem::none) << general;
    // The only difference allowed between the two results is the added record: one more row here,
    // and width more values below.
    ASSERT_EQ(slow.row_count(), fast.row_count() + 1) << text;
    for (size_t r = 0; r < fast.rows.size(); ++r) {
      EXPECT_EQ(fast.rows[r].problem, slow.rows[r].problem) << text << " row " << r + 1;
      EXPECT_EQ(fast.rows[r].line, slow.rows[r].line) << text << " row " << r + 1;
      // Equal start positions mean that both routes store values for the same rows and skip them
      // for the same unreadable ones.
      EXPECT_EQ(fast.rows[r].first_value, slow.rows[r].first_value) << text;
    }
    ASSERT_EQ(slow.values.size(), fast.values.size() + static_cast<size_t>(width)) << text;
    for (size_t v = 0; v < fast.values.size(); ++v)
      EXPECT_EQ(std::bit_cast<uint64_t>(fast.values[v]), std::bit_cast<uint64_t>(slow.values[v]))
          << text;
    // A format is taken from the kinds of the cells in a column, so a difference here would mean
    // that the two routes classified some cell differently even where its value is the same.
    for (size_t k = 0; k < fast.variables.size(); ++k)
      EXPECT_EQ(fast.variables[k].format, slow.variables[k].format) << text;
    EXPECT_EQ(fast.notes, slow.notes) << text;
  }
}

// ---------------------------------------------------------------------------
// The services through a session
// ---------------------------------------------------------------------------

#define SLOT(name, v, f) [[maybe_unused]] constexpr unsigned name##_at[2] = {v, f};
// For each operation of the table this defines a constant pair such as host_seek_row_at: element 0
// chooses the service vector in the session's directory and element 1 the slot in that vector.
// HOST looks the function up with the pair at each use and casts it to the matching type, so the
// tests call the entries that a session really publishes.
IVL_HOST_OPERATIONS(SLOT)
#undef SLOT

// The operation as the module finds it in the session's directory.
#define HOST(name)                  \
  reinterpret_cast<ivl::name##_fn>( \
      refhost::Session::current()->context()->directory[name##_at[0]][name##_at[1]])

constexpr uint64_t MISSING = 0xFFFFD10000000000ull;

// HOST goes through Session::current(), so session_ has to be alive whenever an operation is
// called. It is a member, constructed before SetUp runs and destroyed after TearDown, so the
// folder is removed while the session still exists.
class DataSetServices : public ::testing::Test {
 protected:
  // mkdtemp writes the generated name over the X characters, which is why the pattern is a
  // writable array and not a pointer to a literal. The library is assigned in mixed case, while
  // the tests ask for LIB and lib.
  void SetUp() override {
    char pattern[] = "/tmp/ivl_data_sets_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_TRUE(session_.data_sets().assign_library("Lib", folder_));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  refhost::DataSetStore& store() { return session_.data_sets(); }

  // Binary mode writes line ends and NUL bytes exactly as given. An existing file is replaced, and
  // the stream closes on return, so the content is complete before the next open. A name such as
  // sub/inner.csv needs its folder to be there already.
  void write(const std::string& file, const std::string& content) {
    std::ofstream out(folder_ + "/" + file, std::ios::binary | std::ios::trunc);
    out << content;
  }

  // Names go into fixed fields padded with blanks, and the copy is cut to the size of the field.
  // member_length takes the full length of the string, even when the field holds less; tests that
  // need another length overwrite it afterwards.
  static ivl::open_request request(const std::string& library, const std::string& member) {
    ivl::open_request r{};
    std::memset(r.library, ' ', sizeof r.library);
    std::memcpy(r.library, library.data(), std::min(library.size(), sizeof r.library));
    r.member_length = static_cast<int16_t>(member.size());
    std::memset(r.member, ' ', sizeof r.member);
    std::memcpy(r.member, member.data(), std::min(member.size(), sizeof r.member));
    r.open_flags = 0x4000001;
    r.minus_one_a = -1;
    r.minus_one_b = -1;
    r.one = 1;
    return r;
  }

  // The request lives only for the duration of this call. The tests go on using the data set after
  // open has returned, so nothing may depend on the request by then.
  int32_t open(const std::string& library, const std::string& member, ivl::data_set** out) {
    ivl::open_request r = request(library, member);
    return HOST(host_open_data_set)(&r, out);
  }

  // An open data set with BEGIN bound to begin_ through a row buffer.
  struct Reader {
    ivl::data_set* set = nullptr;
    ivl::row_buffer* buffer = nullptr;
    ivl::row_context context{};
    // Binding hands the host the address of this member, and later copies write straight to it. A
    // Reader therefore has to stay where it is between open_reader and close_reader; a copy or a
    // move would leave the host writing to the old place.
    double begin = 0;
  };
  // Opens the set, makes a buffer, finds and binds BEGIN, then finishes the lookup and the
  // binding. A failed ASSERT returns only from this helper, not from the test that called it. The
  // context is reset last and given the set, so the first read yields row 1.
  void open_reader(const std::string& member, Reader* r) {
    ASSERT_EQ(open("LIB", member, &r->set), 0);
    ASSERT_EQ(HOST(host_new_row_buffer)(r->set, 3, &r->buffer), 0);
    int32_t variable = 0;
    ASSERT_EQ(HOST(host_find_variable)(r->set, "BEGIN", 5, &variable), 0);
    ASSERT_EQ(HOST(host_bind_variable)(r->buffer, variable, 0, &r->begin, 8, 8, 0, 0), 0);
    ASSERT_EQ(HOST(host_finish_lookup)(r->set), 0);
    ASSERT_EQ(HOST(host_finish_binding)(r->buffer), 0);
    r->context = ivl::row_context{};
    r->context.set = r->set;
  }
  // The buffer goes first: closing the data set also frees its row buffers, and freeing one after
  // that answers DATA_SET_NOT_OPEN.
  void close_reader(Reader* r) {
    EXPECT_EQ(HOST(host_free_row_buffer)(r->buffer), 0);
    EXPECT_EQ(HOST(host_close_data_set)(r->set, 0), 0);
  }
  // Reads the next row as the module does: the status of the read, and
  // BEGIN copied when a row was read.
  static int32_t read(Reader* r) {
    // The mode is set back to reading because a seek leaves its own mode in the context. The seek
    // has already taken effect by then, so the position it chose is kept.
    r->context.mode = ivl::MODE_READ;
    r->context.flags |= ivl::READ_FLAG;
    const int32_t answer = ivl::host_read_next_row(&r->context);
    // The raw answer is positive at the end of the rows and negative for an error.
    // host_read_status turns the first into READ_NO_MORE_ROWS and leaves an error distinct from
    // it, so callers compare with named statuses.
    if (answer != 0) return HOST(host_read_status)(&r->context, answer, 1);
    // BEGIN is set to missing before the copy, so a copy that reported success without writing
    // would show up as a wrong value and not pass with that of the row before.
    r->begin = std::bit_cast<double>(MISSING);
    EXPECT_EQ(HOST(host_copy_row_values)(r->buffer, &r->context), 0);
    return 0;
  }
  // Returns the status of the seek alone. Where the seek landed shows only in the read that
  // follows, so the tests pair the two.
  static int32_t seek(Reader* r, int32_t mode, int64_t row = 0) {
    r->context.mode = mode;
    r->context.row_number = row;
    return HOST(host_seek_row)(&r->context);
  }

  refhost::Session session_;
  std::string folder_;
};

// Follows one data set through its whole life, and the order matters: open, ask for counts and
// variables, make a buffer, bind, finish lookup and binding, then read and copy row by row until
// the end, and free the buffer before the close.
TEST_F(DataSetServices, OpensFindsBindsAndReadsEveryRow) {
  write("myds.csv",
        "Begin:DATE9.,END,Season,Note:BEST12.2\n"
        "2015-01-01,2015-01-31,1,.B\n"
        "2015-02-01,2015-02-28,2,\n"
        "2015-03-01,2015-03-31,3,4.5\n");
  ivl::data_set* set = nullptr;
  ASSERT_EQ(open("lib", "MyDs", &set), 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(store().open_count(), 1u);
  EXPECT_EQ(store().open_now(), 1u);

  // Starting from -1 means that a call which succeeds without storing a count is noticed. Kinds 3
  // and 2 are answered with the same count here, and kind 1 is refused.
  int64_t count = -1;
  EXPECT_EQ(HOST(host_get_row_count)(set, 3, &count), 0);
  EXPECT_EQ(count, 3);
  count = -1;
  EXPECT_EQ(HOST(host_get_row_count)(set, 2, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_NE(HOST(host_get_row_count)(set, 1, &count), 0);

  // Variables by name, without regard to case and to blank padding.
  int32_t b = 0, e = 0, s = 0, note = 0, none = 99;
  EXPECT_EQ(HOST(host_find_variable)(set, "BEGIN", 5, &b), 0);
  EXPECT_EQ(HOST(host_find_variable)(set, "end   ", 6, &e), 0);
  EXPECT_EQ(HOST(host_find_variable)(set, "SEASON", 6, &s), 0);
  EXPECT_EQ(HOST(host_find_variable)(set, "NOTE", 4, &note), 0);
  // A name that is not there gives a negative status. The two cases are near misses in both
  // directions: BEGINX is longer than the real name, and a length of 4 cuts it to BEGI, so neither
  // may match by its common prefix.
  EXPECT_LT(HOST(host_find_variable)(set, "BEGINX", 6, &none), 0);
  EXPECT_LT(HOST(host_find_variable)(set, "BEGIN", 4, &none), 0);  // "BEGI"
  // Variable numbers count from 1 in header order; 0 and 5 are refused further down for this file
  // of four columns.
  EXPECT_EQ((std::vector<int32_t>{b, e, s, note}), (std::vector<int32_t>{1, 2, 3, 4}));

  ivl::variable_info info{};
  ASSERT_EQ(HOST(host_get_variable_info)(set, b, &info), 0);
  EXPECT_EQ(std::string(info.format_name, static_cast<size_t>(info.format_name_length)), "DATE");
  EXPECT_EQ(info.format_width, 9);
  EXPECT_EQ(info.format_decimals, 0);
  EXPECT_EQ(info.length, 8);
  ASSERT_EQ(HOST(host_get_variable_info)(set, e, &info), 0);  // inferred from the dates
  EXPECT_EQ(std::string(info.format_name, static_cast<size_t>(info.format_name_length)), "DATE");
  EXPECT_EQ(info.format_width, 9);
  ASSERT_EQ(HOST(host_get_variable_info)(set, s, &info), 0);
  // Season holds plain numbers and has no format in its header. That is reported as an empty
  // format name with width 0, not as a default format.
  EXPECT_EQ(info.format_name_length, 0);
  EXPECT_EQ(info.format_width, 0);
  ASSERT_EQ(HOST(host_get_variable_info)(set, note, &info), 0);
  EXPECT_EQ(std::string(info.format_name, static_cast<size_t>(info.format_name_length)), "BEST");
  EXPECT_EQ(info.format_width, 12);
  EXPECT_EQ(info.format_decimals, 2);
  EXPECT_NE(HOST(host_get_variable_info)(set, 5, &info), 0);
  EXPECT_NE(HOST(host_get_variable_info)(set, 0, &info), 0);

  ivl::row_buffer* buffer = nullptr;
  ASSERT_EQ(HOST(host_new_row_buffer)(set, 3, &buffer), 0);
  double vb = 0, ve = 0, vs = 0, vn = 0;
  ASSERT_EQ(HOST(host_bind_variable)(buffer, b, 0, &vb, 8, 8, 0, 0), 0);
  ASSERT_EQ(HOST(host_bind_variable)(buffer, e, 0, &ve, 8, 8, 0, 0), 0);
  ASSERT_EQ(HOST(host_bind_variable)(buffer, s, 0, &vs, 8, 8, 0, 0), 0);
  ASSERT_EQ(HOST(host_bind_variable)(buffer, note, 0, &vn, 8, 8, 0, 0), 0);
  // There is no variable 9, and a null target has nowhere to receive the value; both have to be
  // refused at binding, not when the first row is copied.
  EXPECT_NE(HOST(host_bind_variable)(buffer, 9, 0, &vn, 8, 8, 0, 0), 0);
  EXPECT_NE(HOST(host_bind_variable)(buffer, b, 0, nullptr, 8, 8, 0, 0), 0);
  ASSERT_EQ(HOST(host_finish_lookup)(set), 0);
  ASSERT_EQ(HOST(host_finish_binding)(buffer), 0);

  ivl::row_context context{};
  context.set = set;
  struct Row {
    double begin, end, season;
    // Kept as bits because two of the three notes are missing values, and .B in the first row must
    // stay distinct from the ordinary missing value in the second.
    uint64_t note_bits;
  };
  const Row rows[] = {{20089, 20119, 1, 0xFFFFBD0000000000ull},
                      {20120, 20147, 2, MISSING},
                      {20148, 20178, 3, bits(4.5)}};
  for (int64_t r = 1; r <= 3; ++r) {
    SCOPED_TRACE(r);
    context.mode = ivl::MODE_READ;
    context.flags |= ivl::READ_FLAG;
    ASSERT_EQ(ivl::host_read_next_row(&context), 0);
    // The read itself moves row_number on, so the context tells which row the following copy will
    // deliver.
    EXPECT_EQ(context.row_number, r);
    ASSERT_EQ(HOST(host_copy_row_values)(buffer, &context), 0);
    EXPECT_EQ(vb, rows[r - 1].begin);
    EXPECT_EQ(ve, rows[r - 1].end);
    EXPECT_EQ(vs, rows[r - 1].season);
    EXPECT_EQ(bits(vn), rows[r - 1].note_bits);
  }
  // Reading past row 3 gives a positive answer, which host_read_status turns into the end status.
  // Asking again must not wrap around to row 1 or become an error.
  const int32_t answer = ivl::host_read_next_row(&context);
  EXPECT_GT(answer, 0);
  EXPECT_EQ(HOST(host_read_status)(&context, answer, 1), ivl::READ_NO_MORE_ROWS);
  EXPECT_GT(ivl::host_read_next_row(&context), 0);  // and it stays so

  EXPECT_EQ(HOST(host_free_row_buffer)(buffer), 0);
  EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);
  // open_now falls when a set is closed, whereas open_count counts the opens made so far and does
  // not go down.
  EXPECT_EQ(store().open_now(), 0u);
  EXPECT_EQ(store().open_count(), 1u);
}

// A seek only chooses where the next read lands. With five rows, a mode 4 seek to row 6 or to
// INT64_MAX succeeds, and the read after it finds no more rows. The steps of a case share one
// Reader, so each starts from the position the step before left.
TEST_F(DataSetServices, Seeks) {
  write("five.csv", "BEGIN\n10\n20\n30\n40\n50\n");
  struct Step {
    int32_t mode;  // a seek mode, or 0 for a plain read
    int64_t row;   // the row number of a mode 4 seek
    bool seek_ok;
    // Besides a status, -1 means that no read follows, which lets two seeks stand directly one
    // after the other, as in mode 5 after mode 3.
    int32_t read;  // the status of the read that follows
    double begin;  // BEGIN of the row read (when read is 0)
    // The row number expected in the context after the read, with 0 for not checked. At the end it
    // stays at the last row, so reading past row 5 still shows 5.
    int64_t row_number;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"fresh context reads row 1", {{0, 0, true, 0, 10, 1}, {0, 0, true, 0, 20, 2}}},
      {"to row 3", {{4, 3, true, 0, 30, 3}, {0, 0, true, 0, 40, 4}}},
      {"to the last row", {{4, 5, true, 0, 50, 5}, {0, 0, true, ivl::READ_NO_MORE_ROWS, 0, 5}}},
      {"beyond the last row", {{4, 6, true, ivl::READ_NO_MORE_ROWS, 0, 0}}},
      {"far beyond", {{4, INT64_MAX, true, ivl::READ_NO_MORE_ROWS, 0, 0}}},
      {"backwards after reading", {{4, 4, true, 0, 40, 4}, {4, 2, true, 0, 20, 2}}},
      {"mode 3 reads the last row",
       {{3, 0, true, 0, 50, 5}, {0, 0, true, ivl::READ_NO_MORE_ROWS, 0, 5}}},
      {"mode 3 after reading to the end",
       {{4, 5, true, 0, 50, 5},
        {0, 0, true, ivl::READ_NO_MORE_ROWS, 0, 5},
        {3, 0, true, 0, 50, 5}}},
      {"mode 5 after mode 3 still gives the last row",
       {{3, 0, true, -1, 0, 0}, {5, 0, true, 0, 50, 5}}},
      {"mode 5 after mode 3 and a read", {{3, 0, true, 0, 50, 5}, {5, 0, true, 0, 50, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r;
    open_reader("five", &r);
    for (const Step& step : c.steps) {
      if (step.mode != 0) {
        // Only success or failure is compared, so a case does not depend on which status a refused
        // seek gives.
        EXPECT_EQ(seek(&r, step.mode, step.row) == 0, step.seek_ok);
      }
      if (step.read == -1) continue;  // no read after this seek
      r.begin = -1;
      EXPECT_EQ(read(&r), step.read);
      if (step.read == 0) {
        EXPECT_EQ(r.begin, step.begin);
      }
      if (step.row_number != 0) {
        EXPECT_EQ(r.context.row_number, step.row_number);
      }
    }
    close_reader(&r);
  }
}

// Rows count from 1, so 0 and anything negative are refused, down to INT64_MIN, where careless
// arithmetic on the number would overflow. The plain read mode and the mode 7 are no seeks either.
TEST_F(DataSetServices, SeeksThatFail) {
  write("two.csv", "BEGIN\n10\n20\n");
  write("empty.csv", "BEGIN\n");
  Reader r;
  open_reader("two", &r);
  ASSERT_EQ(read(&r), 0);
  for (int64_t row : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(row);
    EXPECT_NE(seek(&r, ivl::SEEK_TO_ROW, row), 0);
  }
  EXPECT_NE(seek(&r, ivl::MODE_READ), 0);
  EXPECT_NE(seek(&r, 7), 0);
  // A failed seek leaves the position where it was.
  EXPECT_EQ(read(&r), 0);
  // Row 1 was read before the failed seeks, so the next read must give row 2, whose value is 20.
  EXPECT_EQ(r.begin, 20);
  close_reader(&r);

  // Without rows, mode 3 succeeds and the read finds no more rows.
  Reader e;
  open_reader("empty", &e);
  int64_t count = -1;
  EXPECT_EQ(HOST(host_get_row_count)(e.set, 3, &count), 0);
  EXPECT_EQ(count, 0);
  // There is no last row to go to, yet the seek succeeds. The emptiness shows only in the read, in
  // the same way as for a seek beyond the end.
  EXPECT_EQ(seek(&e, ivl::SEEK_LAST_ROW), 0);
  EXPECT_EQ(read(&e), ivl::READ_NO_MORE_ROWS);
  close_reader(&e);
}

TEST_F(DataSetServices, RowsThatFailToReadAreErrorsNotTheEnd) {
  write("bad.csv", "BEGIN,END\n1,2\n3,oops\n5\n7,8\n");
  Reader r;
  open_reader("bad", &r);
  ASSERT_EQ(read(&r), 0);
  EXPECT_EQ(r.begin, 1);
  // Row 2 has a cell that is no number and row 3 has a single field. Both answer below zero and
  // still move row_number to the bad row, so a caller can name it, or go on to the next row.
  for (int64_t bad_row : {2, 3}) {
    SCOPED_TRACE(bad_row);
    const int32_t answer = ivl::host_read_next_row(&r.context);
    EXPECT_LT(answer, 0);
    EXPECT_EQ(r.context.row_number, bad_row);
    const int32_t status = HOST(host_read_status)(&r.context, answer, 1);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, ivl::READ_NO_MORE_ROWS);
    // Nothing was read, so nothing is copied and the target keeps its value.
    r.begin = 99;
    // The failed read leaves no current row, so the copy is refused. The 99 shows that the target
    // was not touched, not even to set it to missing.
    EXPECT_NE(HOST(host_copy_row_values)(r.buffer, &r.context), 0);
    EXPECT_EQ(r.begin, 99);
  }
  ASSERT_EQ(read(&r), 0);  // reading goes on after a bad row
  EXPECT_EQ(r.begin, 7);
  EXPECT_EQ(r.context.row_number, 4);
  // A seek to a bad row finds the same error.
  EXPECT_EQ(seek(&r, ivl::SEEK_TO_ROW, 2), 0);
  // The seek to the bad row succeeded, since it does not examine the row. The error comes with the
  // read, just as when the row is reached in order.
  EXPECT_LT(ivl::host_read_next_row(&r.context), 0);
  close_reader(&r);
}

TEST_F(DataSetServices, ReadStatusAndNullDataSet) {
  write("one.csv", "BEGIN\n10\n");
  ivl::data_set* set = nullptr;
  ASSERT_EQ(open("LIB", "one", &set), 0);
  // The data set's own read, given a context without a data set.
  ivl::row_context context{};
  // The function is called through the set's own table because the context names no set. It
  // answers as at the end of the rows, with a positive value and not an error.
  EXPECT_GT(set->table->read_next_row(&context), 0);
  EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);
  // host_read_status works from the answer passed to it, so it needs no open set: 1 becomes
  // READ_NO_MORE_ROWS, 0 stays 0, and an error status is passed through unchanged. A seek does
  // need a set and is refused.
  EXPECT_EQ(HOST(host_read_status)(&context, 1, 1), ivl::READ_NO_MORE_ROWS);
  EXPECT_EQ(HOST(host_read_status)(&context, 0, 1), 0);
  EXPECT_EQ(HOST(host_read_status)(&context, refhost::DATA_SET_READ_FAILED, 1),
            refhost::DATA_SET_READ_FAILED);
  EXPECT_NE(HOST(host_seek_row)(&context), 0);
}

// A copy is valid only between a successful read and the next seek. It is refused before the first
// read, after a seek even to the row just read, and with a context that does not belong to the
// buffer's data set.
TEST_F(DataSetServices, CopyNeedsARowJustRead) {
  write("one.csv", "BEGIN\n10\n");
  Reader r;
  open_reader("one", &r);
  r.begin = 5;
  EXPECT_NE(HOST(host_copy_row_values)(r.buffer, &r.context), 0);  // nothing read yet
  EXPECT_EQ(r.begin, 5);
  ASSERT_EQ(read(&r), 0);
  ASSERT_EQ(seek(&r, ivl::SEEK_TO_ROW, 1), 0);
  EXPECT_NE(HOST(host_copy_row_values)(r.buffer, &r.context), 0);  // a seek since
  ivl::row_context other{};                                        // a context of another data set
  EXPECT_NE(HOST(host_copy_row_values)(r.buffer, &other), 0);
  close_reader(&r);
}

// One request and the status that opening it must give. The text of the member and its length are
// separate, so lengths that disagree with the text can be tried too.
struct NameCase {
  const char* library;
  const char* member;
  int16_t member_length;  // -1: the member's own length
  int32_t status;
};

// Names are judged before the file system is asked: sub/inner.csv really exists, and LIB.sub/inner
// is still a bad request and not a file found or missing. The unknown library and the absent
// member are well-formed names and get statuses of their own.
TEST_F(DataSetServices, RefusesNamesThatAreNotNames) {
  write("ok.csv", "BEGIN\n1\n");
  std::filesystem::create_directory(folder_ + "/sub");
  write("sub/inner.csv", "BEGIN\n1\n");
  const NameCase cases[] = {
      {"LIB", "ok", -1, 0},
      {"lib", "OK", -1, 0},
      {"LIB", "ok      ", -1, 0},
      {"LIB", "ok", 32, 0},
      {"LIB", "sub/inner", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "../ok", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "..", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "ok.csv", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "1ok", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "o k", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", " ok", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "", 0, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "ok", 33, refhost::DATA_SET_BAD_REQUEST},
      {"LIB", "ok", -3, refhost::DATA_SET_BAD_REQUEST},
      {"L/B", "ok", -1, refhost::DATA_SET_BAD_REQUEST},
      {"..", "ok", -1, refhost::DATA_SET_BAD_REQUEST},
      {"1LIB", "ok", -1, refhost::DATA_SET_BAD_REQUEST},
      {"LI B", "ok", -1, refhost::DATA_SET_BAD_REQUEST},
      {"OTHER", "ok", -1, refhost::DATA_SET_LIBRARY_UNKNOWN},
      {"LIB", "absent", -1, refhost::DATA_SET_NOT_FOUND},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.library) + "." + c.member);
    ivl::open_request r = request(c.library, c.member);
    // A length of 32 over the text ok takes in the padding blanks, which are dropped, so the name
    // is still ok. 33 is more than a member name may have, and -3 is no length at all.
    if (c.member_length != -1) r.member_length = c.member_length;
    ivl::data_set* set = reinterpret_cast<ivl::data_set*>(&r);  // must be overwritten
    EXPECT_EQ(HOST(host_open_data_set)(&r, &set), c.status);
    if (c.status == 0) {
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);
    } else {
      // A refused open has to set the handle to null, so a caller that tests the pointer instead
      // of the status does not go on with an old value.
      EXPECT_EQ(set, nullptr);
    }
  }
  EXPECT_EQ(store().open_now(), 0u);
}

// Library names have at most 8 characters, letters, digits and underscores, and do not start with
// a digit. EIGHTCHR is just within the length and NINECHARS one over. An empty folder is refused
// even under a good name.
TEST_F(DataSetServices, AssignsOnlyLibraryNames) {
  EXPECT_TRUE(store().assign_library("A_1", folder_));
  EXPECT_TRUE(store().assign_library("EIGHTCHR", folder_));
  EXPECT_FALSE(store().assign_library("NINECHARS", folder_));  // no request could name it
  EXPECT_FALSE(store().assign_library("1A", folder_));
  EXPECT_FALSE(store().assign_library("A-B", folder_));
  EXPECT_FALSE(store().assign_library("../X", folder_));
  EXPECT_FALSE(store().assign_library("", folder_));
  EXPECT_FALSE(store().assign_library("X", ""));
  // Reassigning a name (in another case) replaces its folder.
  std::filesystem::create_directory(folder_ + "/other");
  write("other/m.csv", "BEGIN\n1\n");
  ivl::data_set* set = nullptr;
  // The file lies only in the folder other, so this miss and the success after the reassignment
  // show that the new folder is the one searched.
  EXPECT_EQ(open("LIB", "m", &set), refhost::DATA_SET_NOT_FOUND);
  ASSERT_TRUE(store().assign_library("lib", folder_ + "/other"));
  ASSERT_EQ(open("LIB", "m", &set), 0);
  EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);
}

TEST_F(DataSetServices, WorkIsTheCurrentFolderAndTheBlankLibrary) {
  write("inwork.csv", "BEGIN\n1\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  ivl::data_set* a = nullptr;
  ivl::data_set* b = nullptr;
  const int32_t by_name = open("WORK", "inwork", &a);
  const int32_t by_blank = open("", "inwork", &b);
  // The old working folder is restored before anything is checked, because it belongs to the whole
  // process. Otherwise later tests would run inside a folder that TearDown deletes.
  std::filesystem::current_path(before);
  EXPECT_EQ(by_name, 0);
  EXPECT_EQ(by_blank, 0);
  if (a) {
    EXPECT_EQ(HOST(host_close_data_set)(a, 0), 0);
  }
  if (b) {
    EXPECT_EQ(HOST(host_close_data_set)(b, 0), 0);
  }
  // An assigned WORK takes the place of the current folder.
  ASSERT_TRUE(store().assign_library("work", folder_));
  // The working folder is back to what it was, so the member has to come from the folder assigned
  // to WORK. The blank library name follows that assignment as well.
  ASSERT_EQ(open("", "inwork", &a), 0);
  EXPECT_EQ(HOST(host_close_data_set)(a, 0), 0);
}

TEST_F(DataSetServices, FilesThatAreNotDataSets) {
  std::filesystem::create_directory(folder_ + "/dir.csv");
  // Opening a FIFO for reading normally blocks until a writer appears. The store has to recognise
  // that this is no regular file, or the test would hang here instead of failing.
  ASSERT_EQ(mkfifo((folder_ + "/fifo.csv").c_str(), 0600), 0);
  write("noheader.csv", "");
  write("badheader.csv", "BEGIN,BEGIN\n1,2\n");
  // 6 bytes of header, 100 digits and a line end make 107 bytes, just over the limit of 100 set
  // below.
  write("big.csv", "BEGIN\n" + std::string(100, '1') + "\n");
  std::string binary = "BEGIN\n";
  // 7919 is odd, so its multiples run through all 256 byte values in every 256 steps. The content
  // therefore includes quotes, commas, line ends and NULs.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
  write("binary.csv", binary);
  store().set_max_file_bytes(100);
  struct Case {
    const char* member;
    int32_t status;
  };
  // clang-format off
  const Case cases[] = {
      {"dir", refhost::DATA_SET_NOT_FOUND},       {"fifo", refhost::DATA_SET_NOT_FOUND},
      {"noheader", refhost::DATA_SET_BAD_FILE},   {"badheader", refhost::DATA_SET_BAD_FILE},
      {"big", refhost::DATA_SET_BAD_FILE},        {"binary", refhost::DATA_SET_BAD_FILE},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ivl::data_set* set = nullptr;
    EXPECT_EQ(open("LIB", c.member, &set), c.status);
    EXPECT_EQ(set, nullptr);
  }
  // Binary content within the size limit opens; its rows are errors or
  // values, and reading them all ends.
  store().set_max_file_bytes(1 << 20);
  Reader r;
  open_reader("binary", &r);
  int64_t count = 0;
  ASSERT_EQ(HOST(host_get_row_count)(r.set, 3, &count), 0);
  int64_t reads = 0;
  for (;;) {
    const int32_t answer = ivl::host_read_next_row(&r.context);
    // Only a positive answer is the end. Negative ones are rows that cannot be read, and they
    // count as reads, so the total has to come to the row count.
    if (answer > 0) break;
    ++reads;
    // Bounds the loop: if the end were not reported, the test would fail here and not run on for
    // ever.
    ASSERT_LE(reads, count);
  }
  EXPECT_EQ(reads, count);
  close_reader(&r);
}

// Opening the same unchanged file three times parses it once. Whether it changed is judged by its
// size and its modification time, and the steps below vary one after the other.
TEST_F(DataSetServices, KeepsParsedFilesUntilTheyChange) {
  write("c.csv", "BEGIN\n1\n");
  ivl::data_set* set = nullptr;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(open("LIB", "c", &set), 0);
    EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);
  }
  EXPECT_EQ(store().file_parses(), 1u);
  EXPECT_EQ(store().open_count(), 3u);

  // Keep one open while the file changes: it goes on reading what it opened.
  Reader before;
  open_reader("c", &before);
  // The new text is 10 bytes and the old one 8, so the change is seen by its size even when both
  // writes fall within one tick of the file system's clock.
  write("c.csv", "BEGIN\n2\n3\n");
  Reader after;
  open_reader("c", &after);
  EXPECT_EQ(store().file_parses(), 2u);
  ASSERT_EQ(read(&before), 0);
  // The set opened earlier still yields the 1 of the old content and then ends after one row. A
  // parsed file must stay alive and unchanged for as long as a set opened on it is in use.
  EXPECT_EQ(before.begin, 1);
  EXPECT_EQ(read(&before), ivl::READ_NO_MORE_ROWS);
  ASSERT_EQ(read(&after), 0);
  EXPECT_EQ(after.begin, 2);
  close_reader(&before);
  close_reader(&after);

  // The same size with another modification time is a change too.
  write("c.csv", "BEGIN\n4\n5\n");
  const std::string path = folder_ + "/c.csv";
  // The access time and the modification time, in that order. The text above has 10 bytes like the
  // one before it, so only this fixed time can tell the store that the file is a new version.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  Reader again;
  open_reader("c", &again);
  EXPECT_EQ(store().file_parses(), 3u);
  ASSERT_EQ(read(&again), 0);
  EXPECT_EQ(again.begin, 4);
  close_reader(&again);
}

TEST_F(DataSetServices, StaleHandlesGetStatuses) {
  write("s.csv", "BEGIN\n1\n");
  Reader r;
  open_reader("s", &r);
  // Fetched before the close, because the table is reached through the set and the set must not be
  // dereferenced afterwards. The calls below only pass the old pointers as handles.
  const auto read_next_row = r.set->table->read_next_row;
  // Closing the data set frees its row buffers as well.
  ASSERT_EQ(HOST(host_close_data_set)(r.set, 0), 0);
  EXPECT_EQ(store().open_now(), 0u);
  // A stale handle has to be recognised without reading the memory behind it. The operations tried
  // here each answer DATA_SET_NOT_OPEN, for the set, for its buffer and for a context that still
  // names the set.
  EXPECT_EQ(HOST(host_free_row_buffer)(r.buffer), refhost::DATA_SET_NOT_OPEN);
  EXPECT_EQ(HOST(host_close_data_set)(r.set, 0), refhost::DATA_SET_NOT_OPEN);
  EXPECT_EQ(read_next_row(&r.context), refhost::DATA_SET_NOT_OPEN);
  EXPECT_EQ(HOST(host_seek_row)(&r.context), refhost::DATA_SET_NOT_OPEN);
  int32_t variable = 0;
  EXPECT_EQ(HOST(host_find_variable)(r.set, "BEGIN", 5, &variable), refhost::DATA_SET_NOT_OPEN);
  ivl::row_buffer* buffer = nullptr;
  EXPECT_EQ(HOST(host_new_row_buffer)(r.set, 3, &buffer), refhost::DATA_SET_NOT_OPEN);
  EXPECT_EQ(HOST(host_copy_row_values)(r.buffer, &r.context), refhost::DATA_SET_NOT_OPEN);
  // Left open: the session frees it when it ends (ASan watches).
  ivl::data_set* left = nullptr;
  ASSERT_EQ(open("LIB", "s", &left), 0);
  ASSERT_EQ(HOST(host_new_row_buffer)(left, 3, &buffer), 0);
  // The kind of buffer is checked as well: 3 was accepted for this set just before, and 2 is
  // refused.
  EXPECT_NE(HOST(host_new_row_buffer)(left, 2, &buffer), 0);
}

TEST_F(DataSetServices, EveryOperationAsksTheFaultSwitch) {
  write("f.csv", "BEGIN\n1\n2\n");
  constexpr int32_t ARMED = static_cast<int32_t>(0x8000FFF1);
  Reader r;
  open_reader("f", &r);
  ivl::open_request req = request("LIB", "f");
  ivl::data_set* set = nullptr;
  ivl::row_buffer* buffer = nullptr;
  int32_t variable = 0;
  int64_t count = 0;
  ivl::variable_info info{};
  struct Case {
    const char* operation;
    // Each call would succeed if no fault were armed, so the armed status can only come from the
    // switch. Captures are by reference, so the calls act on the same reader and see its current
    // position.
    std::function<int32_t()> call;
  };
  const std::vector<Case> cases = {
      {"host_open_data_set", [&] { return HOST(host_open_data_set)(&req, &set); }},
      {"host_close_data_set", [&] { return HOST(host_close_data_set)(r.set, 0); }},
      {"host_new_row_buffer", [&] { return HOST(host_new_row_buffer)(r.set, 3, &buffer); }},
      {"host_free_row_buffer", [&] { return HOST(host_free_row_buffer)(r.buffer); }},
      {"host_find_variable",
       [&] { return HOST(host_find_variable)(r.set, "BEGIN", 5, &variable); }},
      {"host_bind_variable",
       [&] { return HOST(host_bind_variable)(r.buffer, 1, 0, &r.begin, 8, 8, 0, 0); }},
      {"host_finish_lookup", [&] { return HOST(host_finish_lookup)(r.set); }},
      {"host_finish_binding", [&] { return HOST(host_finish_binding)(r.buffer); }},
      {"host_copy_row_values", [&] { return HOST(host_copy_row_values)(r.buffer, &r.context); }},
      {"host_seek_row", [&] { return seek(&r, ivl::SEEK_TO_ROW, 1); }},
      {"host_get_row_count", [&] { return HOST(host_get_row_count)(r.set, 3, &count); }},
      {"host_read_status", [&] { return HOST(host_read_status)(&r.context, 0, 1); }},
      {"host_get_variable_info", [&] { return HOST(host_get_variable_info)(r.set, 1, &info); }},
      {"host_read_next_row", [&] { return ivl::host_read_next_row(&r.context); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ASSERT_EQ(read(&r), 0);  // a row just read, so that the copy would succeed
    session_.faults().arm(c.operation, ARMED);
    // The armed status must come back without the operation being carried out: the armed close,
    // for example, leaves the set open for the cases that follow.
    EXPECT_EQ(c.call(), ARMED);
    // Puts the position back before row 1, so the read at the start of the next case finds a row.
    // That it succeeds right after the case of host_seek_row also shows that an armed fault is
    // spent after one call.
    ASSERT_EQ(seek(&r, ivl::SEEK_TO_ROW, 1), 0);
  }
  // Nothing failed for real: the data set and its buffer are still open, and
  // the failed open opened nothing.
  EXPECT_EQ(store().open_now(), 1u);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(read(&r), 0);
  EXPECT_EQ(r.begin, 1);

  // The k-th call: the second read fails, the first and third do not.
  session_.faults().arm("host_read_next_row", ARMED, 2);
  // Row 1 was read just above, so this first counted call reads row 2. The second call gets the
  // armed status, and the third finds the end, since the file has only two rows.
  EXPECT_EQ(ivl::host_read_next_row(&r.context), 0);
  EXPECT_EQ(ivl::host_read_next_row(&r.context), ARMED);
  EXPECT_GT(ivl::host_read_next_row(&r.context), 0);
  close_reader(&r);
}

// ---------------------------------------------------------------------------
// Libraries of other kinds, file names in any case, diagnostics
// ---------------------------------------------------------------------------

class DataSetLibraries : public DataSetServices {
 protected:
  // The base has to run first, as it makes the folder and assigns LIB. The sink then collects each
  // diagnostic line in told_, in the order the store sends them.
  void SetUp() override {
    DataSetServices::SetUp();
    store().set_diagnostic_sink([this](const std::string& line) { told_.push_back(line); });
  }
  // Opens, reads BEGIN of every row and closes: the values, or the status.
  int32_t begins(const std::string& library, const std::string& member, std::vector<double>* out) {
    out->clear();
    ivl::data_set* set = nullptr;
    if (int32_t status = open(library, member, &set); status != 0) return status;
    ivl::row_buffer* buffer = nullptr;
    int32_t variable = 0;
    double begin = 0;
    EXPECT_EQ(HOST(host_new_row_buffer)(set, 3, &buffer), 0);
    // A data set without BEGIN is no error here: nothing is bound or read, and the caller gets
    // status 0 with an empty list.
    const bool has_begin = HOST(host_find_variable)(set, "BEGIN", 5, &variable) == 0;
    if (has_begin) {
      EXPECT_EQ(HOST(host_bind_variable)(buffer, variable, 0, &begin, 8, 8, 0, 0), 0);
    }
    ivl::row_context context{};
    context.set = set;
    // The loop stops at the first answer that is not 0, be it the end or a row that cannot be
    // read. A list shorter than the file therefore does not by itself mean that the rows ran out.
    while (has_begin && ivl::host_read_next_row(&context) == 0) {
      EXPECT_EQ(HOST(host_copy_row_values)(buffer, &context), 0);
      out->push_back(begin);
    }
    EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);
    return 0;
  }
  std::vector<std::string> told_;
};

TEST_F(DataSetLibraries, TablesInMemoryReadLikeFiles) {
  const double begin[] = {20089, 20120, 20148};
  const double end[] = {20119, 20147, 20178};
  // The columns point at the arrays of values, and the row count is passed separately to
  // add_table. The format is written as in a CSV header, with the final dot, and an empty one
  // means none.
  const refhost::TableColumn columns[] = {{"Begin", "DATE9.", begin}, {"END", "", end}};
  std::string error;
  ASSERT_TRUE(store().add_table("mem", "Fiscal", columns, 3, &error)) << error;

  ivl::data_set* set = nullptr;
  ASSERT_EQ(open("MEM", "FISCAL", &set), 0);
  int64_t count = 0;
  EXPECT_EQ(HOST(host_get_row_count)(set, 3, &count), 0);
  EXPECT_EQ(count, 3);
  int32_t b = 0, e = 0;
  ASSERT_EQ(HOST(host_find_variable)(set, "BEGIN", 5, &b), 0);
  ASSERT_EQ(HOST(host_find_variable)(set, "END", 3, &e), 0);
  ivl::variable_info info{};
  ASSERT_EQ(HOST(host_get_variable_info)(set, b, &info), 0);
  EXPECT_EQ(std::string(info.format_name, static_cast<size_t>(info.format_name_length)), "DATE");
  EXPECT_EQ(info.format_width, 9);
  ASSERT_EQ(HOST(host_get_variable_info)(set, e, &info), 0);
  EXPECT_EQ(info.format_name_length, 0);  // no format given, none taken from host numbers
  EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);

  std::vector<double> read;
  ASSERT_EQ(begins("mem", "fiscal", &read), 0);
  EXPECT_EQ(read, (std::vector<double>{20089, 20120, 20148}));

  // Registering the member again replaces it; a data set open meanwhile
  // keeps reading the table it opened.
  ASSERT_EQ(open("MEM", "FISCAL", &set), 0);
  const double other[] = {1, 2};
  const refhost::TableColumn replaced[] = {{"BEGIN", "", other}};
  ASSERT_TRUE(store().add_table("MEM", "FISCAL", replaced, 2, &error)) << error;
  ASSERT_EQ(HOST(host_get_row_count)(set, 3, &count), 0);
  // The open set still has the 3 rows of the table it was opened on, although the name now belongs
  // to a table of 2. Only opens made after the replacement see the new one.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(HOST(host_close_data_set)(set, 0), 0);
  ASSERT_EQ(begins("MEM", "FISCAL", &read), 0);
  EXPECT_EQ(read, (std::vector<double>{1, 2}));

  // A table that is not there is not found, and says where it was looked for.
  EXPECT_EQ(begins("MEM", "OTHER", &read), refhost::DATA_SET_NOT_FOUND);
  // The member is reported in the words of the request, OTHER, and the reason in brackets comes
  // from the library, which knows where it looked.
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(),
            "data set MEM.OTHER: not found (no table of that name among the tables in memory)");
  EXPECT_EQ(store().open_now(), 0u);
}

// The tables are wrong in one way each, so the message can be tied to its cause. LIB already
// belongs to a folder, and registering a table does not take it over.
TEST_F(DataSetLibraries, RefusesBadTables) {
  const double v[] = {1};
  const refhost::TableColumn good[] = {{"BEGIN", "", v}};
  const refhost::TableColumn twice[] = {{"BEGIN", "", v}, {"begin", "", v}};
  const refhost::TableColumn bad_name[] = {{"1X", "", v}};
  const refhost::TableColumn bad_format[] = {{"BEGIN", "DATE9.99x", v}};
  const refhost::TableColumn no_values[] = {{"BEGIN", "", nullptr}};
  struct Case {
    const char* library;
    const char* member;
    std::span<const refhost::TableColumn> columns;
    const char* reason;  // a part of the message
  };
  const Case cases[] = {
      {"NINECHARS", "M", good, "not a library name"},
      {"LIB", "M", good, "assigned to folder"},  // the fixture's folder library
      {"MEM", "a-b", good, "not a member name"},
      {"MEM", "M", {}, "at least one column"},
      {"MEM", "M", twice, "stands twice"},
      {"MEM", "M", bad_name, "not a column name"},
      {"MEM", "M", bad_format, "not a format"},
      {"MEM", "M", no_values, "no values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string error;
    EXPECT_FALSE(store().add_table(c.library, c.member, c.columns, 1, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // The library MEM would have come into being with its first table. A refused table must not
  // leave an empty library behind that answers to the name.
  EXPECT_EQ(store().library("MEM"), nullptr);  // no failed table made the library
  // A memory library cannot be a folder's at the same time, but can be
  // assigned a folder in its place.
  ASSERT_TRUE(store().add_table("MEM", "M", good, 1));
  ASSERT_NE(store().library("mem"), nullptr);
  EXPECT_NE(store().library("mem")->as_memory(), nullptr);
  ASSERT_TRUE(store().assign_library("MEM", folder_));
  // Assigning a folder replaces the memory library, its tables included. The reverse way is
  // closed: add_table refuses a library that is assigned to a folder.
  EXPECT_EQ(store().library("mem")->as_memory(), nullptr);
}

// A source of another kind, as a database library would be: it counts the
// requests it gets and serves one member.
class CountingSource : public refhost::LibrarySource {
 public:
  // The table is built once and kept as a shared pointer to const, so each open of the member
  // hands out the same rows. The counter belongs to the caller and has to outlive the last
  // request.
  explicit CountingSource(int* requests) : requests_(requests) {
    const double begin[] = {5, 6};
    const refhost::TableColumn columns[] = {{"BEGIN", "", begin}};
    auto file = std::make_shared<refhost::DataSetFile>();
    EXPECT_TRUE(refhost::make_data_set(columns, 2, file.get(), nullptr));
    file_ = file;
  }
  FileProblem open_member(std::string_view member, std::shared_ptr<const refhost::DataSetFile>* out,
                          std::string* tried) override {
    // Counted before the name is looked at, so a request for a member that is not there counts
    // too.
    ++*requests_;
    if (member != "ONLY") {
      // The text is optional for the caller. When it is taken, it becomes the part in brackets of
      // the not found message.
      if (tried) *tried = "no " + std::string(member) + " in the test source";
      return FileProblem::not_found;
    }
    *out = file_;
    return FileProblem::none;
  }
  // This text completes the refusal when someone tries to add a table to a library that is already
  // served by this source.
  std::string describe() const override { return "the test source"; }

 private:
  int* requests_;
  std::shared_ptr<const refhost::DataSetFile> file_;
};

// The store treats any LibrarySource alike: it checks the library name, passes the member on and
// turns the answer into a status and a message. A null source and a name of more than 8 characters
// are refused.
TEST_F(DataSetLibraries, AnySourceServesALibrary) {
  int requests = 0;
  std::string error;
  EXPECT_FALSE(store().add_library("SRC", nullptr, &error));
  EXPECT_FALSE(
      store().add_library("TOOLONGNAME", std::make_unique<CountingSource>(&requests), &error));
  EXPECT_NE(error.find("longer than 8"), std::string::npos) << error;
  ASSERT_TRUE(store().add_library("src", std::make_unique<CountingSource>(&requests), &error));
  std::vector<double> read;
  ASSERT_EQ(begins("SRC", "ONLY", &read), 0);
  EXPECT_EQ(read, (std::vector<double>{5, 6}));
  EXPECT_EQ(begins("SRC", "MISSING", &read), refhost::DATA_SET_NOT_FOUND);
  // One request for ONLY and one for MISSING. The source refused for its long name was not asked
  // for anything.
  EXPECT_EQ(requests, 2);
  ASSERT_FALSE(told_.empty());
  EXPECT_EQ(told_.back(), "data set SRC.MISSING: not found (no MISSING in the test source)");
  std::string refused;
  EXPECT_FALSE(store().add_table("SRC", "T", {}, 0, &refused));
  EXPECT_NE(refused.find("assigned to the test source"), std::string::npos) << refused;
}

// The lower-case file is taken first, then the name as written, then a file in some other case if
// there is just one. TWIN finds twin.csv although TWIN.csv exists, and PAIR finds nothing because
// Pair.csv and pAIR.csv fit equally well. The file system has to tell the two cases apart for
// these files to exist side by side.
TEST_F(DataSetLibraries, FileNamesInLowerCaseAsWrittenOrAnyCase) {
  write("lower.csv", "BEGIN\n1\n");
  write("UPPER.csv", "BEGIN\n2\n");
  write("Mixed.CSV", "BEGIN\n3\n");
  write("twin.csv", "BEGIN\n4\n");
  write("TWIN.csv", "BEGIN\n5\n");
  write("Pair.csv", "BEGIN\n6\n");
  write("pAIR.csv", "BEGIN\n7\n");
  struct Case {
    const char* member;
    int32_t status;
    double begin;
  };
  // clang-format off
  const Case cases[] = {
      {"LOWER", 0, 1}, {"lower", 0, 1}, {"UPPER", 0, 2}, {"upper", 0, 2},
      {"MIXED", 0, 3}, {"TWIN", 0, 4},  // the lower-case file first
      {"PAIR", 0, 0},                   // two files in other cases: neither is taken
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    std::vector<double> read;
    const int32_t status = begins("LIB", c.member, &read);
    // A begin of 0 marks a member that must not be found, so no file of this table may hold 0 as
    // its value.
    if (c.begin == 0) {
      EXPECT_EQ(status, refhost::DATA_SET_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(status, c.status);
    EXPECT_EQ(read, std::vector<double>{c.begin});
  }
  // What the message names for a file that is not there.
  std::vector<double> read;
  // The miss of PAIR above has already left a line, and the count below is for this one open
  // alone.
  told_.clear();
  ASSERT_EQ(begins("LIB", "Absent", &read), refhost::DATA_SET_NOT_FOUND);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], "data set LIB.Absent: not found (tried " + folder_ + "/absent.csv and " +
                          folder_ + "/Absent.csv)");
  // A file found once is found again at the same place, and again after it
  // was renamed.
  ASSERT_EQ(begins("LIB", "UPPER", &read), 0);
  // The place remembered from the open before no longer exists. The store has to look again and
  // find the same content under upper.csv, not answer from the old path.
  std::filesystem::rename(folder_ + "/UPPER.csv", folder_ + "/upper.csv");
  ASSERT_EQ(begins("LIB", "UPPER", &read), 0);
  EXPECT_EQ(read, std::vector<double>{2});
}

// Three failures with three different causes: an empty file, one of 207 bytes against a limit of
// 100, and a library without an assignment. The first two messages name the path, the last has
// none to name.
TEST_F(DataSetLibraries, SaysWhyAFileCannotBeOpened) {
  write("noheader.csv", "");
  write("big.csv", "BEGIN\n" + std::string(200, '1') + "\n");
  store().set_max_file_bytes(100);
  std::vector<double> read;
  EXPECT_EQ(begins("LIB", "noheader", &read), refhost::DATA_SET_BAD_FILE);
  EXPECT_EQ(begins("LIB", "big", &read), refhost::DATA_SET_BAD_FILE);
  EXPECT_EQ(begins("NOLIB", "x", &read), refhost::DATA_SET_LIBRARY_UNKNOWN);
  // One line for each failed open, in the order of the opens; the indexes used below rely on this.
  ASSERT_EQ(told_.size(), 3u);
  EXPECT_EQ(told_[0], "data set LIB.noheader: no valid header: " + folder_ + "/noheader.csv");
  EXPECT_EQ(told_[1],
            "data set LIB.big: larger than the largest file read: " + folder_ + "/big.csv");
  EXPECT_EQ(told_[2], "data set NOLIB.x: library NOLIB is not assigned");
}

TEST_F(DataSetLibraries, AFileTheUserMayNotReadIsDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write("secret.csv", "BEGIN\n1\n");
  // With no permission bits the file can still be found but not opened, which is why it gets a
  // status of its own and not that of an absent file. TearDown can delete it all the same, since
  // that depends on the folder's permissions.
  ASSERT_EQ(::chmod((folder_ + "/secret.csv").c_str(), 0), 0);
  std::vector<double> read;
  EXPECT_EQ(begins("LIB", "secret", &read), refhost::DATA_SET_ACCESS_DENIED);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], "data set LIB.secret: permission denied: " + folder_ + "/secret.csv");
}

TEST_F(DataSetLibraries, NotesAboutRowsOnceForEachVersionOfAFile) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> notes;  // after "<path>: "
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"ordered", "BEGIN,END\n1,9\n10,19\n20,29\n", {}},
      {"gapped", "BEGIN,END\n1,5\n10,19\n", {}},
      {"missing values are no disorder", "BEGIN,END\n1,9\n.,.\n10,19\n", {}},
      {"overlap", "BEGIN,END\n1,9\n9,19\n20,29\n5,6\n",
       {"rows are not in order: row 2 (line 3) overlaps row 1 (line 2); the rows are used in the "
        "order stored"}},
      {"out of order", "BEGIN\n10\n20\n15\n",
       {"rows are not in order: row 3 (line 4) begins before row 2 (line 3); the rows are used in "
        "the order stored"}},
      {"duplicate", "BEGIN\n10\n10\n", {"rows are not in order: row 2 (line 3) overlaps row 1 "
                                         "(line 2); the rows are used in the order stored"}},
      {"reversed", "BEGIN,END\n\n1,9\n19,10\n", {"row 2 (line 4) ends before it begins"}},
      {"bad cells", "BEGIN,END\n1,9\n10,2015-13-01\nx,y,z\n30,39\n",
       {"line 3, column 2 (END): '2015-13-01' is not a number, date, datetime, time or missing "
        "value (2 rows cannot be read)"}},
      {"broken quoting", "BEGIN\n1\n\"2\n", {"line 3 has broken quoting"}},
      {"no BEGIN", "START\n3\n1\n", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    told_.clear();
    write("cal.csv", c.text);
    const std::string path = folder_ + "/cal.csv";
    // The index of the case is added to the time, so each text has a modification time of its own
    // and two texts of equal size are not taken for the same version. c has to be a reference into
    // the vector for this subtraction to give the index.
    struct timeval times[2] = {{1000000000 + static_cast<time_t>(&c - cases.data()), 0},
                               {1000000000 + static_cast<time_t>(&c - cases.data()), 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);  // a new version for the cache every time
    std::vector<double> read;
    ASSERT_EQ(begins("LIB", "CAL", &read), 0);
    ASSERT_EQ(begins("LIB", "CAL", &read), 0);  // told once, not on every open
    std::vector<std::string> expected;
    for (const std::string& note : c.notes)
      expected.push_back("data set LIB.CAL: " + path + ": " + note);
    // Each case opens the file twice, so a note repeated on the second open would make told_
    // longer than expected. Comparing the whole list also shows that tidy files produce no line at
    // all.
    EXPECT_EQ(told_, expected);
  }
  // Tables in memory are checked as they are registered and told when first opened.
  told_.clear();
  // Row 2 begins at 2, before row 1 at 3. A table in memory has no lines of text, so the note
  // gives row numbers only and names the table where a file's note has its path.
  const double begin[] = {3, 2};
  const refhost::TableColumn columns[] = {{"BEGIN", "", begin}};
  ASSERT_TRUE(store().add_table("MEM", "T", columns, 2));
  std::vector<double> read;
  ASSERT_EQ(begins("MEM", "T", &read), 0);
  ASSERT_EQ(begins("MEM", "T", &read), 0);
  EXPECT_EQ(told_,
            std::vector<std::string>{"data set MEM.T: table MEM.T in memory: rows are not in "
                                     "order: row 2 begins before row 1; the rows are used "
                                     "in the order stored"});
}

}  // namespace

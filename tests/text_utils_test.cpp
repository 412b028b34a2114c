// The blank-padded text routines and missing values.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"
#include "tests/support/module_fixture.h"

namespace ivl {
namespace {

// Takes the length from size(), not from a terminator, so a text with a NUL inside keeps its full
// length.
int32_t len(const std::string& s) { return static_cast<int32_t>(s.size()); }

// ---------------------------------------------------------------------------
// wzstcom
// ---------------------------------------------------------------------------
struct compare_case {
  std::string a;
  std::string b;
  // The sign tells which text is smaller (negative: a), the magnitude is the position, counted
  // from 1, of the first byte that differs; 0 means equal.
  int32_t expected;
};

// The shorter text is taken to go on in blanks, so the deciding position may lie past its end:
// "AB" against "ABC" sets a blank against 'C' at position 3 and gives -3.
TEST(Wzstcom, ComparesAsIfBlankPadded) {
  // clang-format off
  const compare_case cases[] = {
      {"AB", "AB ", 0},
      {"ABC", "ABD", -3},
      {"ABC", "AB", 3},
      {"AB", "ABC", -3},
      {"", "", 0},
      {"", "   ", 0},
      {"   ", "", 0},
      {"A", std::string("A\0", 2), 2},      // NUL is below the implied blank
      {std::string("A\0", 2), "A", -2},
      {"ABCDEFGH", "ABCDEFGH", 0},           // whole words equal
      {"ABCDEFGH", "ABCDEFGX", -8},          // difference in the last byte of a word
      {"ABCDXFGH", "ABCDEFGH", 5},           // first byte of the second word
      {"ABCDEFGHIJ", "ABCDEFGHIJ        ", 0},
      {"ABCDEFGHIJ", "ABCDEFGHIJ       !", -18},  // '!' above blank, deep in the tail
      {"ABCDEFGHIJ       \x1f", "ABCDEFGHIJ", -18},  // below blank: a is the smaller
      {"\xE9", "e", 1},                      // bytes compare unsigned
      {"e", "\xE9", -1},
      {"\x80", " ", 1},                      // tail byte 0x80 is above the blank
      {" ", "\x80", -1},
      {"", "\x80", -1},
      {"ABCD", "abcd", -1},                  // no case folding
  };
  // clang-format on
  for (const compare_case& c : cases) {
    EXPECT_EQ(wzstcom(c.a.data(), len(c.a), c.b.data(), len(c.b)), c.expected)
        << "'" << c.a << "' vs '" << c.b << "'";
  }
}

// A null pointer overrides the length passed with it: null with length 5 equals three blanks. In "
// X" the two blanks match the implied ones, so the difference is at position 3.
TEST(Wzstcom, NullTextCountsAsEmpty) {
  EXPECT_EQ(wzstcom(nullptr, 5, "   ", 3), 0);
  EXPECT_EQ(wzstcom("  X", 3, nullptr, 0), 3);
  EXPECT_EQ(wzstcom(nullptr, 0, "A", 1), -1);
  EXPECT_EQ(wzstcom(nullptr, 0, nullptr, 0), 0);
}

// The word-at-a-time paths must agree with the byte-by-byte rule at every
// position and for every length pairing.
TEST(Wzstcom, AgreesWithByteRuleAtEveryPosition) {
  // All letters from 'A' to 'T', so none of the replacement bytes below occurs in it and each
  // replacement makes a real difference. Its 20 bytes let the differences fall in several words
  // and in what is left over after them.
  const std::string base = "ABCDEFGHIJKLMNOPQRST";
  for (int n = 0; n <= len(base); ++n) {
    for (int i = 0; i < n; ++i) {
      for (const char replacement : {'\x01', 'Z', ' '}) {
        std::string b = base.substr(0, n);
        b[i] = replacement;
        // The rule written out for one byte, compared unsigned: with i = 2 and 'Z', 'C' is below
        // 'Z' and the result is -3; with a blank in the same place it is 3.
        const int32_t expected =
            static_cast<unsigned char>(base[i]) < static_cast<unsigned char>(replacement) ? -(i + 1)
                                                                                          : i + 1;
        EXPECT_EQ(wzstcom(base.data(), n, b.data(), n), expected) << n << " " << i;
      }
    }
    // Tail of blanks with one non-blank byte at every place.
    for (int k = n; k < 24; ++k) {
      // The text is 24 bytes long whatever n is, and k starts at n, so the 'x' lands among the
      // blanks that the shorter text only implies. For n = 3 and k = 10 the results are -11 and,
      // with the texts swapped, 11.
      std::string longer = base.substr(0, n) + std::string(24 - n, ' ');
      longer[k] = 'x';
      EXPECT_EQ(wzstcom(base.data(), n, longer.data(), 24), -(k + 1)) << n << " " << k;
      EXPECT_EQ(wzstcom(longer.data(), 24, base.data(), n), k + 1) << n << " " << k;
    }
  }
}

// ---------------------------------------------------------------------------
// wzstrip
// ---------------------------------------------------------------------------
TEST(Wzstrip, LengthWithoutTrailingBlanks) {
  // The result is the position of the last byte that is not a blank, counted from 1, or 0 if there
  // is none. Tabs and NULs count as content, and so do blanks in front of or between other bytes.
  const struct {
    std::string text;
    int32_t expected;
  } cases[] = {
      // clang-format off
      {"AB  ", 2},       {"    ", 0},           {"", 0},          {"A", 1},
      {" A ", 2},        {"A       B", 9},      {"ABCDEFGH        ", 8},
      {"ABCDEFG         ", 7}, {"A\t", 2},      {std::string("A\0 ", 3), 2},
      {"        A    ", 9},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(wzstrip(c.text.data(), len(c.text)), c.expected) << c.text;
  // With a null text the length is ignored; with length 0 the text is.
  EXPECT_EQ(wzstrip(nullptr, 4), 0);
  EXPECT_EQ(wzstrip("AB", 0), 0);
}

// ---------------------------------------------------------------------------
// trim_text
// ---------------------------------------------------------------------------
struct trim_case {
  std::string text;
  char mode;
  std::string after;
  // Bytes from the first non-blank to the last, both included.
  int32_t content;
  // Where the content starts after the move, counted from 0; an all-blank or empty text gives 0.
  int32_t offset;
};

// The text keeps its length and only the blanks around the content change sides. With 6 bytes and
// a content of 2, 'R' puts it at 6 - 2 = 4, 'L' at 0 and 'C' at 4 / 2 = 2; a mode that moves
// nothing still reports both numbers.
TEST(TrimText, ModesMoveTheContent) {
  // clang-format off
  const trim_case cases[] = {
      {"  AB  ", 'n', "  AB  ", 2, 2},
      {"  AB  ", 'R', "    AB", 2, 4},
      {"  AB  ", 'L', "AB    ", 2, 0},
      {"  AB  ", 'C', "  AB  ", 2, 2},
      {"AB    ", 'C', "  AB  ", 2, 2},
      {"AB   ", 'C', " AB  ", 2, 1},    // floor((5 - 2) / 2)
      {"   A B", 'L', "A B   ", 3, 0},   // inner blanks are content
      {"ABC", 'R', "ABC", 3, 0},
      {"ABC", 'C', "ABC", 3, 0},
      {"  AB  ", 'l', "  AB  ", 2, 2},  // only the upper-case letters move
      {"      ", 'R', "      ", 0, 0},
      {"      ", 'n', "      ", 0, 0},
      {"", 'L', "", 0, 0},
      {"X", 'R', "X", 1, 0},
      {" \tX ", 'L', "\tX  ", 2, 0},    // a tab is not a blank
  };
  // clang-format on
  for (const trim_case& c : cases) {
    // A copy, because trim_text works in place and the cases are const.
    std::string text = c.text;
    // A value that no case expects, so an output left unwritten fails the test.
    int32_t content = -7;
    int32_t offset = -7;
    trim_text(text.data(), len(text), c.mode, &content, &offset);
    EXPECT_EQ(text, c.after) << "'" << c.text << "' " << c.mode;
    EXPECT_EQ(content, c.content) << "'" << c.text << "' " << c.mode;
    EXPECT_EQ(offset, c.offset) << "'" << c.text << "' " << c.mode;
  }
}

// Either output can be left out without affecting the move or the other output.
TEST(TrimText, OutputsMayBeNull) {
  std::string text = "  AB  ";
  int32_t content = 0;
  trim_text(text.data(), len(text), 'R', &content, nullptr);
  EXPECT_EQ(text, "    AB");
  EXPECT_EQ(content, 2);
  int32_t offset = 0;
  // Works on the text as the first call left it, "    AB", so the order of the two calls matters.
  trim_text(text.data(), len(text), 'L', nullptr, &offset);
  EXPECT_EQ(text, "AB    ");
  EXPECT_EQ(offset, 0);
  // content still holds 2 from the first call, so its 0 shows that a null text writes the outputs
  // too.
  trim_text(nullptr, 5, 'L', &content, &offset);
  EXPECT_EQ(content, 0);
  EXPECT_EQ(offset, 0);
}

// ---------------------------------------------------------------------------
// find_text and find_byte
// ---------------------------------------------------------------------------
TEST(FindText, Positions) {
  // Blanks at both ends let a search for a word with its blanks find whole words only: " C "
  // cannot match inside "CONT". Neighbouring words share a blank, which is why " DISC " is found
  // at 9, right after "CONT".
  const std::string words = " C D CONT DISC ";
  const struct {
    const char* haystack;
    int32_t haystack_length;
    const char* needle;
    // A negative length means that the needle ends at its NUL; the haystack has its length given
    // in every case.
    int32_t needle_length;
    // Position counted from 0, or -1 if not found. An empty or null needle is found at 0.
    int32_t expected;
  } cases[] = {
      // clang-format off
      {"R445MON", 7, "445", 3, 1},
      {words.c_str(), len(words), " C ", 3, 0},
      {words.c_str(), len(words), " DISC ", 6, 9},
      {words.c_str(), len(words), " X ", 3, -1},
      {"R445MON", 7, "mon", 3, -1},         // exact bytes, no case folding
      {"R445MON", 7, "MON", -1, 4},         // NUL-terminated needle
      {"R445MON", 7, "", -1, 0},
      {"R445MON", 7, nullptr, -1, 0},
      {"R445MON", 7, "X", 0, 0},            // empty needle
      {"", 0, "A", 1, -1},                  // empty haystack
      {nullptr, 3, "A", 1, -1},
      {"AB", 2, "ABC", 3, -1},              // needle longer than haystack
      {"AAAB", 4, "AAB", 3, 1},             // restart after a partial match
      {"ABAB", 4, "AB", 2, 0},
      {"XYZAB", 5, "AB", 2, 3},             // at the very end
      {"ABCDE", 3, "DE", 2, -1},            // not beyond the length given
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_text(c.haystack, c.haystack_length, c.needle, c.needle_length), c.expected)
        << (c.haystack ? c.haystack : "(null)") << " / " << (c.needle ? c.needle : "(null)");
  }
}

TEST(FindByte, Positions) {
  EXPECT_EQ(find_byte("MONTH.2", 7, '.'), 5);
  EXPECT_EQ(find_byte("MONTH", 5, '.'), -1);
  // The point lies just past the length given, so it must not be found.
  EXPECT_EQ(find_byte("M.", 1, '.'), -1);
  EXPECT_EQ(find_byte(nullptr, 5, '.'), -1);
  EXPECT_EQ(find_byte("..", 0, '.'), -1);
  EXPECT_EQ(find_byte("..", -1, '.'), -1);
  // Bytes above 0x7F must match even where char is signed.
  EXPECT_EQ(find_byte("A\xE9", 2, '\xE9'), 1);
}

// ---------------------------------------------------------------------------
// copy_to_field and copy_padded
// ---------------------------------------------------------------------------
TEST(CopyToField, BlankPaddedField) {
  // Larger than any width passed, and filled with '#', so that a byte written beyond the width
  // shows up in the comparison.
  char field[8];
  std::memset(field, '#', sizeof field);
  // The return value counts the bytes taken from the source, not the blanks added: 3 for a width
  // of 6.
  EXPECT_EQ(copy_to_field("ABC", 3, field, 6), 3);
  EXPECT_EQ(std::string(field, 8), "ABC   ##");

  std::memset(field, '#', sizeof field);
  EXPECT_EQ(copy_to_field("ABCDEFGHIJ", 10, field, 4), 4);
  EXPECT_EQ(std::string(field, 8), "ABCD####");

  std::memset(field, '#', sizeof field);
  // A null source gives a field of blanks and the count 0, whatever its length says.
  EXPECT_EQ(copy_to_field(nullptr, 5, field, 5), 0);
  EXPECT_EQ(std::string(field, 8), "     ###");

  std::memset(field, '#', sizeof field);
  // A width of 0 leaves the field untouched.
  EXPECT_EQ(copy_to_field("ABC", 3, field, 0), 0);
  EXPECT_EQ(std::string(field, 8), "########");
}

// A negative width gives the buffer's size with the NUL included: -4 leaves room for 3 bytes and
// the terminator. Nothing is padded, so the bytes after the NUL keep their '#'.
TEST(CopyToField, NulTerminatedBuffer) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(copy_to_field("ABCDEF", 6, buffer, -4), 3);
  // The explicit length keeps the NUL and the bytes after it in the expected string.
  EXPECT_EQ(std::string(buffer, 8), std::string("ABC\0####", 8));

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(copy_to_field("AB", 2, buffer, -8), 2);
  EXPECT_EQ(std::string(buffer, 8), std::string("AB\0#####", 8));

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(copy_to_field("AB", 2, buffer, -1), 0);  // room for the NUL only
  EXPECT_EQ(std::string(buffer, 2), std::string("\0#", 2));

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(copy_to_field(nullptr, 4, buffer, -8), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#');
}

// Source and destination share bytes, so the copy must act as if the source had been read in full
// first. In the first move a plain front-to-back loop would read bytes it had already replaced and
// give "ABABABA " instead.
TEST(CopyToField, OverlappingSourceAndDestination) {
  char text[] = "ABCDEFGH";
  // Move right over itself.
  EXPECT_EQ(copy_to_field(text, 5, text + 2, 6), 5);
  EXPECT_EQ(std::string(text, 8), "ABABCDE ");

  char text2[] = "ABCDEFGH";
  // Move left over itself, NUL-terminated.
  EXPECT_EQ(copy_to_field(text2 + 2, 6, text2, -6), 5);
  EXPECT_EQ(std::string(text2, 8), std::string("CDEFG\0GH", 8));

  char text3[] = "ABCDEFGH";
  copy_padded(text3 + 1, 5, text3, 8);
  EXPECT_EQ(std::string(text3, 8), "BCDEF   ");

  char text4[] = "ABCDEFGH";
  // Index 3 is both the last source byte and the first one written; copied front to back, the 'D'
  // would be lost and the text would end as "ABCABCA ".
  copy_padded(text4, 4, text4 + 3, 5);
  EXPECT_EQ(std::string(text4, 8), "ABCABCD ");
}

TEST(CopyPadded, WidthAndPadding) {
  char field[6];
  std::memset(field, '#', sizeof field);
  copy_padded("ABCDEFGH", 8, field, 4);
  EXPECT_EQ(std::string(field, 6), "ABCD##");

  std::memset(field, '#', sizeof field);
  // The length decides, not the pointer: with 0 bytes to copy the field is all blanks.
  copy_padded("AB", 0, field, 5);
  EXPECT_EQ(std::string(field, 6), "     #");

  std::memset(field, '#', sizeof field);
  copy_padded("AB", 2, field, 5);
  EXPECT_EQ(std::string(field, 6), "AB   #");
}

// ---------------------------------------------------------------------------
// format_integer
// ---------------------------------------------------------------------------
TEST(FormatInteger, DecimalDigits) {
  // INT32_MIN is among the cases because its magnitude does not fit an int32_t, so negating it
  // before taking digits would overflow; its neighbour is the lowest value for which that works.
  const struct {
    int32_t value;
    const char* expected;
  } cases[] = {
      // clang-format off
      {0, "0"},           {7, "7"},          {-7, "-7"},          {10, "10"},
      {32767, "32767"},   {-100, "-100"},    {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},            {INT32_MIN + 1, "-2147483647"},
      // clang-format on
  };
  for (const auto& c : cases) {
    // The longest result, "-2147483648", takes 11 bytes, so out[n] below stays inside the array.
    char out[16];
    std::memset(out, '#', sizeof out);
    const int32_t n = format_integer(c.value, out);
    // Built from the returned count, as there is no NUL to stop at.
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.expected)));
    EXPECT_EQ(out[n], '#') << "no terminator is written";
  }
}

// ---------------------------------------------------------------------------
// upcase_text
// ---------------------------------------------------------------------------
class UpcaseText : public ivltest::ModuleTest {
 protected:
  // Upper-cases the first length bytes of text; reports whether the host
  // service was called (the vector-use byte of vector 0 is set by every call
  // through that vector).
  std::string upcase(std::string text, int32_t length, bool* through_host) {
    // Cleared before the call, so that a 1 afterwards can only come from this call.
    context()->use_bytes[0] = 0;
    ivl::upcase_text(text.data(), length);
    *through_host = context()->use_bytes[0] == 1;
    return text;
  }
};

TEST_F(UpcaseText, ThroughTheTableAndThroughTheHost) {
  const struct {
    std::string text;
    int32_t length;
    std::string expected;
  } cases[] = {
      // clang-format off
      {"month2.2", 8, "MONTH2.2"},
      {"dtWeekDay17w", 12, "DTWEEKDAY17W"},
      {"abc def", 3, "ABC def"},  // never beyond the length
      {"_x-y.z", 6, "_X-Y.Z"},
      {"already UP", 0, "already UP"},
      // clang-format on
  };
  // The second false checks that the table is used again after the host service has been switched
  // on and off.
  for (const bool via_host : {false, true, false}) {
    session().set_upcase_through_host(via_host);
    for (const auto& c : cases) {
      bool through_host = false;
      EXPECT_EQ(upcase(c.text, c.length, &through_host), c.expected) << c.text;
      // With length 0 only the unchanged text is checked, not which way was taken.
      if (c.length > 0) {
        EXPECT_EQ(through_host, via_host) << c.text;
      }
    }
  }
}

// The upper-case table is the session's: whatever it maps a byte to is what
// the routine writes.
TEST_F(UpcaseText, UsesTheSessionTable) {
  session().set_upcase_through_host(false);
  // Holds every byte value once, in order. The NUL comes first, so a routine that stopped at a
  // terminator would leave the rest unchanged and fail.
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<char>(b);
  std::string expected = all;
  // The expected text is read from the session's table rather than from a rule about letters; the
  // index is made unsigned because a char above 0x7F may be negative.
  for (char& c : expected)
    c = static_cast<char>(context()->upcase_table[static_cast<unsigned char>(c)]);
  ivl::upcase_text(all.data(), 256);
  EXPECT_EQ(all, expected);
  // Guards against a table that maps each byte to itself, with which the comparison above would
  // prove nothing.
  EXPECT_EQ(expected['q'], 'Q');
}

// ---------------------------------------------------------------------------
// Missing values
// ---------------------------------------------------------------------------
uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

// The third byte from the top holds the complement of the letter: 'A' is 0x41 and gives 0xBE, '.'
// is 0x2E and gives 0xD1. Lower case is raised first, '_' shares the pattern of '-', and anything
// else becomes the ordinary missing value. 0x0141 does too, so all 16 bits count, not just the low
// byte that reads 'A'.
TEST(MakeMissing, BitPatterns) {
  const struct {
    uint16_t letter;
    uint64_t expected;
  } cases[] = {
      // clang-format off
      {'.', 0xFFFFD10000000000ull}, {'A', 0xFFFFBE0000000000ull}, {'Z', 0xFFFFA50000000000ull},
      {'a', 0xFFFFBE0000000000ull}, {'z', 0xFFFFA50000000000ull}, {'M', 0xFFFFB20000000000ull},
      {'m', 0xFFFFB20000000000ull}, {'I', 0xFFFFB60000000000ull}, {'F', 0xFFFFB90000000000ull},
      {'L', 0xFFFFB30000000000ull}, {'-', 0xFFFFD20000000000ull}, {'_', 0xFFFFD20000000000ull},
      {' ', 0xFFFFD10000000000ull}, {'0', 0xFFFFD10000000000ull}, {'@', 0xFFFFD10000000000ull},
      {'[', 0xFFFFD10000000000ull}, {0, 0xFFFFD10000000000ull},   {0x7F, 0xFFFFD10000000000ull},
      {0xC1, 0xFFFFD10000000000ull}, {0x0141, 0xFFFFD10000000000ull},
      {0xFFFF, 0xFFFFD10000000000ull},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(make_missing(c.letter)), c.expected) << std::hex << c.letter;
  }
}

// The way back gives one form per value: lower case returns as upper case, and '-' returns as '_',
// since the two have the same pattern.
TEST(MakeMissing, EveryLetterRoundTripsThroughItsLetter) {
  EXPECT_EQ(missing_letter(make_missing('.')), '.');
  EXPECT_EQ(missing_letter(make_missing('_')), '_');
  EXPECT_EQ(missing_letter(make_missing('-')), '_');
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(missing_letter(make_missing(static_cast<uint16_t>(c))), c);
    EXPECT_EQ(missing_letter(make_missing(static_cast<uint16_t>(c - 'A' + 'a'))), c);
  }
}

// Being a NaN is not enough for a letter. The pattern that reads '.' with its sign bit set gives 0
// with the bit clear, and a byte that is the complement of a digit gives 0 as well.
TEST(MissingLetter, OtherValuesHaveNoLetter) {
  const uint64_t patterns[] = {
      0x0000000000000000ull,  // 0.0
      0x3FF0000000000000ull,  // 1.0
      0x7FF8000000000000ull,  // a quiet NaN of another pattern
      0xFFF8000000000000ull,
      0xFFFF000000000000ull,  // zero letter byte: an ordinary number
      0xFFFFFF0000000000ull,  // letter byte 0xFF
      0xFFFFCF0000000000ull,  // the complement of '0'
      0x7FFFD10000000000ull,  // sign bit clear
  };
  for (const uint64_t p : patterns) {
    // bit_cast keeps the exact bits, where a conversion from the integer would give its numeric
    // value.
    EXPECT_EQ(missing_letter(std::bit_cast<double>(p)), 0) << std::hex << p;
  }
}

}  // namespace
}  // namespace ivl

// Records of a CSV text (RFC 4180).
//
// A record is a line of fields separated by commas. A field is either plain
// text without quotes, or enclosed in double quotes, inside which a doubled
// quote stands for one quote and commas and line ends are ordinary text.
// Records end at CR LF, LF or a lone CR; the last record needs no line end.
// A line with no characters at all is no record: blank lines are skipped.
//
// The reader never fails: a record whose quoting is broken (a quote inside a
// plain field, text after a closing quote, a quote never closed) is still
// returned, split as well as it goes, with `malformed` set (and `problem`
// saying which), and reading goes on with the next line (after an unclosed
// quote there is none).
//
// The separator is a comma unless set_delimiter says otherwise (a
// semicolon, a tab); it may not be a quote or a line end.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace refhost {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text);

  // Starts again on another text, keeping the field storage (and the
  // delimiter and field limit).
  void reset(std::string_view text);
  void set_delimiter(char delimiter);

  // The next record into fields (fields[0 .. count)); false at the end of
  // the text. The strings are reused from call to call.
  bool next_record();

  // Fields beyond the limit are counted but not kept, so that a record of
  // millions of fields costs no memory (the limit is 65536 unless set).
  void set_field_limit(size_t limit) { limit_ = limit; }

  // The number of fields of the record; field(i) and field_quoted(i) are
  // there for i < min(field_count(), limit).
  size_t field_count() const { return count_; }
  // A plain field is a view of the text; a quoted one of the reader's own
  // copy without its quotes. Valid until the next record is read.
  std::string_view field(size_t i) const { return views_[i]; }
  // Whether field i was enclosed in quotes.
  bool field_quoted(size_t i) const { return quoted_[i] != 0; }
  bool malformed() const { return malformed_; }
  // What is wrong with a malformed record (the first problem found), or null.
  const char* problem() const { return problem_; }
  // 1-based line on which the last record began.
  size_t line() const { return record_line_; }
  // Where reading goes on: the text's offset and the line there.
  size_t position() const { return pos_; }
  size_t next_line() const { return line_; }

 private:
  // The next field's index, or NO_FIELD beyond the limit.
  static constexpr size_t NO_FIELD = static_cast<size_t>(-1);
  size_t new_field();

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t record_line_ = 0;
  std::deque<std::string> fields_;  // quoted fields' text (a deque: it stays put)
  std::vector<std::string_view> views_;
  std::vector<char> quoted_;
  size_t count_ = 0;
  size_t limit_ = 65536;
  std::string discard_;
  bool malformed_ = false;
  const char* problem_ = nullptr;
  char delimiter_ = ',';
  bool stops_[256] = {};  // the bytes that end a plain field
  void mark(const char* problem) {
    if (!malformed_) problem_ = problem;
    malformed_ = true;
  }
};

}  // namespace refhost

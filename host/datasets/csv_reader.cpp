// Records of a CSV text: see csv_reader.h for the grammar.
#include "host/datasets/csv_reader.h"

namespace refhost {

CsvReader::CsvReader(std::string_view text) : text_(text) { set_delimiter(','); }

void CsvReader::set_delimiter(char delimiter) {
  stops_[static_cast<unsigned char>(delimiter_)] = false;
  delimiter_ = delimiter;
  for (char c : {'\n', '\r', '"', delimiter}) stops_[static_cast<unsigned char>(c)] = true;
}

void CsvReader::reset(std::string_view text) {
  text_ = text;
  pos_ = 0;
  line_ = 1;
  record_line_ = 0;
  count_ = 0;
  malformed_ = false;
  problem_ = nullptr;
}

size_t CsvReader::new_field() {
  if (count_ >= limit_) {
    ++count_;
    return NO_FIELD;
  }
  if (count_ == views_.size()) {
    fields_.emplace_back();
    views_.emplace_back();
    quoted_.push_back(0);
  }
  quoted_[count_] = 0;
  views_[count_] = std::string_view();
  return count_++;
}

bool CsvReader::next_record() {
  count_ = 0;
  malformed_ = false;
  problem_ = nullptr;
  const char sep = delimiter_;
  const size_t n = text_.size();

  // Skip blank lines.
  while (pos_ < n && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
    if (text_[pos_] == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }
  if (pos_ >= n) return false;
  record_line_ = line_;

  for (;;) {
    const size_t index = new_field();
    if (pos_ < n && text_[pos_] == '"') {
      std::string& field = index != NO_FIELD ? fields_[index] : discard_;
      field.clear();
      if (index != NO_FIELD) quoted_[index] = 1;
      ++pos_;
      bool closed = false;
      while (pos_ < n) {
        char c = text_[pos_++];
        if (c == '"') {
          if (pos_ < n && text_[pos_] == '"') {
            field.push_back('"');
            ++pos_;
          } else {
            closed = true;
            break;
          }
        } else {
          if (c == '\n' || (c == '\r' && !(pos_ < n && text_[pos_] == '\n'))) ++line_;
          field.push_back(c);
        }
      }
      if (!closed) {
        mark("a quoted field is not closed");
        if (index != NO_FIELD) views_[index] = field;
        return true;  // the quote ran to the end of the text
      }
      // After the closing quote only a separator or a line end may follow;
      // anything else is kept in the field and marks the record.
      while (pos_ < n && text_[pos_] != sep && text_[pos_] != '\n' && text_[pos_] != '\r') {
        mark("text after the closing quote of a field");
        field.push_back(text_[pos_++]);
      }
      if (index != NO_FIELD) views_[index] = field;
    } else {
      // A plain field is the text up to the separator, a line end or a
      // quote (which marks the record and is kept).
      const size_t from = pos_;
      for (;;) {
        while (pos_ < n && !stops_[static_cast<unsigned char>(text_[pos_])]) ++pos_;
        if (pos_ >= n || text_[pos_] != '"') break;
        mark("a double quote inside an unquoted field");
        ++pos_;
      }
      if (index != NO_FIELD) views_[index] = text_.substr(from, pos_ - from);
    }
    if (pos_ >= n) return true;
    char c = text_[pos_++];
    if (c == sep) continue;
    if (c == '\r' && pos_ < n && text_[pos_] == '\n') ++pos_;
    ++line_;
    return true;
  }
}

}  // namespace refhost

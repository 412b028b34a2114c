// Streaming CSV reading and buffered writing.
#include "cli/csv.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

constexpr size_t CHUNK = 1 << 18;

// Scanner states for records whose quoted fields may hold line breaks.
enum : int { FIELD_START, UNQUOTED, QUOTED, QUOTE_IN_QUOTED };

// Finds the LF that ends the record, from `from` to `to`, carrying the
// scanner state across calls; null when the record does not end before `to`.
char* scan(char* from, char* to, bool lines, int& state) {
  if (lines) return static_cast<char*>(std::memchr(from, '\n', static_cast<size_t>(to - from)));
  for (char* p = from; p < to; ++p) {
    const char c = *p;
    switch (state) {
      case FIELD_START:
      case UNQUOTED:
      case QUOTE_IN_QUOTED:
        if (c == '\n') {
          state = FIELD_START;
          return p;
        }
        if (c == ',') {
          state = FIELD_START;
        } else if (c == '"') {
          state = state == FIELD_START ? QUOTED : state == QUOTE_IN_QUOTED ? QUOTED : UNQUOTED;
        } else {
          state = UNQUOTED;
        }
        break;
      case QUOTED:
        if (c == '"') state = QUOTE_IN_QUOTED;
        break;
    }
  }
  return nullptr;
}

// Splits [p, e) into fields, unquoting in place. Returns null or the reason
// the record is malformed.
const char* split(char* p, char* e, std::vector<std::string_view>& fields) {
  if (e > p && e[-1] == '\r') --e;
  for (;;) {
    if (p < e && *p == '"') {
      char* w = p;
      char* r = p + 1;
      const char* start = w;
      bool closed = false;
      while (r < e) {
        if (*r == '"') {
          if (r + 1 < e && r[1] == '"') {
            *w++ = '"';
            r += 2;
            continue;
          }
          ++r;
          closed = true;
          break;
        }
        *w++ = *r++;
      }
      if (!closed) return "a quoted field is not closed";
      fields.emplace_back(start, static_cast<size_t>(w - start));
      if (r == e) return nullptr;
      if (*r != ',') return "text after the closing quote of a field";
      p = r + 1;
      continue;
    }
    // Fields are short: a plain loop beats a library search per field.
    char* stop = p;
    while (stop < e && *stop != ',' && *stop != '"') ++stop;
    if (stop < e && *stop == '"') return "a double quote inside an unquoted field";
    fields.emplace_back(p, static_cast<size_t>(stop - p));
    if (stop == e) return nullptr;
    p = stop + 1;
  }
}

size_t count_line_breaks(const char* p, const char* e) {
  size_t n = 0;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)))) != nullptr) {
    ++n;
    ++p;
  }
  return n;
}

}  // namespace

csv_reader::csv_reader(int fd, bool lines) : fd_(fd), lines_(lines), buffer_(MAX_RECORD + CHUNK) {
  begin_ = end_ = buffer_.data();
}

bool csv_reader::fill() {
  if (eof_ || error_) return false;
  char* const base = buffer_.data();
  if (begin_ != base) {
    const size_t kept = static_cast<size_t>(end_ - begin_);
    std::memmove(base, begin_, kept);
    begin_ = base;
    end_ = base + kept;
  }
  const size_t room = buffer_.size() - static_cast<size_t>(end_ - base);
  if (flush_) flush_->flush();
  for (;;) {
    const ssize_t n = ::read(fd_, end_, room);
    if (n > 0) {
      end_ += n;
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      error_ = true;
      return false;
    }
  }
}

csv_reader::status csv_reader::next(std::vector<std::string_view>& fields) {
  fields.clear();
  int state = FIELD_START;
  char* scanned = begin_;  // bytes before this are known not to end the record
  char* record_end = nullptr;
  bool at_input_end = false;
  for (;;) {
    record_end = scan(scanned, end_, lines_, state);
    if (record_end) break;
    if (static_cast<size_t>(end_ - begin_) >= MAX_RECORD) {
      // Too long: drop it up to its end without keeping it.
      record_line_ = next_line_;
      for (;;) {
        consumed_ += static_cast<size_t>(end_ - begin_);
        next_line_ += count_line_breaks(begin_, end_);
        begin_ = end_ = buffer_.data();
        if (!fill()) return error_ ? status::read_error : status::too_long;
        char* stop = scan(begin_, end_, lines_, state);
        if (stop) {
          consumed_ += static_cast<size_t>(stop + 1 - begin_);
          next_line_ += count_line_breaks(begin_, stop) + 1;
          begin_ = stop + 1;
          return status::too_long;
        }
      }
    }
    const size_t offset = static_cast<size_t>(end_ - begin_);
    if (!fill()) {
      if (error_) return status::read_error;
      if (begin_ == end_) return status::end;
      at_input_end = true;
      record_end = end_;
      break;
    }
    scanned = begin_ + offset;
  }
  char* const start = begin_;
  record_line_ = next_line_;
  next_line_ += (lines_ ? 0 : count_line_breaks(start, record_end)) + (at_input_end ? 0 : 1);
  consumed_ += static_cast<size_t>(record_end - start) + (at_input_end ? 0 : 1);
  begin_ = at_input_end ? end_ : record_end + 1;
  reason_ = split(start, record_end, fields);
  return reason_ ? status::malformed : status::record;
}

void out_buffer::write_all(const char* data, size_t size) {
  while (size > 0 && !failed_) {
    const ssize_t n = ::write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failed_ = true;
    }
  }
}

void out_buffer::flush() {
  if (used_ > 0) write_all(buf_, used_);
  used_ = 0;
}

void out_buffer::put_field(std::string_view text) {
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  if (!quote) {
    for (char c : text) {
      if (c == ',' || c == '"' || c == '\n' || c == '\r') {
        quote = true;
        break;
      }
    }
  }
  if (!quote) {
    put(text);
    return;
  }
  put('"');
  for (char c : text) {
    if (c == '"') put('"');
    put(c);
  }
  put('"');
}

}  // namespace cli

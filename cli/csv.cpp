// Streaming CSV reading and buffered writing.
#include "cli/csv.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace cli {

namespace {

constexpr size_t CHUNK = 1 << 18;
constexpr size_t FIELD_LIMIT = 65536;
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// Scanner states for records whose quoted fields may hold line breaks.
enum : int { FIELD_START, UNQUOTED, QUOTED, QUOTE_IN_QUOTED };

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Finds the LF or CR that ends the record, from `from` to `to`, carrying the
// scanner state across calls; null when the record does not end before `to`.
char* scan(char* from, char* to, bool lines, char delimiter, int& state) {
  if (lines) {
    // The first LF, unless a lone CR comes before it.
    char* lf = static_cast<char*>(std::memchr(from, '\n', static_cast<size_t>(to - from)));
    char* cr =
        static_cast<char*>(std::memchr(from, '\r', static_cast<size_t>((lf ? lf : to) - from)));
    return cr ? cr : lf;
  }
  for (char* p = from; p < to; ++p) {
    const char c = *p;
    switch (state) {
      case FIELD_START:
      case UNQUOTED:
      case QUOTE_IN_QUOTED:
        if (is_line_end(c)) {
          state = FIELD_START;
          return p;
        }
        if (c == delimiter) {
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

// Line ends in [p, e): LF, CR LF and a lone CR each count once.
size_t count_line_breaks(const char* p, const char* e) {
  size_t n = 0;
  for (; p < e; ++p) {
    if (*p == '\n') ++n;
    if (*p == '\r' && (p + 1 == e || p[1] != '\n')) ++n;
  }
  return n;
}

}  // namespace

csv_reader::csv_reader(int fd, bool lines, char delimiter)
    : fd_(fd),
      lines_(lines),
      delimiter_(delimiter),
      splitter_(ivl_csv_open(delimiter, FIELD_LIMIT)),
      buffer_(MAX_RECORD + CHUNK) {
  if (splitter_ == nullptr) throw std::bad_alloc();
  begin_ = end_ = buffer_.data();
}

csv_reader::~csv_reader() { ivl_csv_close(splitter_); }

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
      ++blocks_;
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

void csv_reader::skip_byte_order_mark() {
  started_ = true;
  while (static_cast<size_t>(end_ - begin_) < 3 && fill()) {
  }
  const size_t n = static_cast<size_t>(end_ - begin_);
  if (n >= 3 && std::memcmp(begin_, BYTE_ORDER_MARK, 3) == 0) {
    begin_ += 3;
    consumed_ += 3;
  }
}

csv_reader::status csv_reader::next(std::vector<std::string_view>& fields) {
  fields.clear();
  if (!started_) skip_byte_order_mark();
  if (after_cr_) {
    // A CR ended the last record; an LF right after it is part of that end.
    if (begin_ == end_) fill();
    if (begin_ < end_ && *begin_ == '\n') {
      ++begin_;
      ++consumed_;
    }
    after_cr_ = false;
  }
  const char delimiter = delimiter_;
  int state = FIELD_START;
  char* scanned = begin_;  // bytes before this are known not to end the record
  char* record_end = nullptr;
  bool at_input_end = false;
  for (;;) {
    record_end = scan(scanned, end_, lines_, delimiter, state);
    if (record_end) break;
    if (static_cast<size_t>(end_ - begin_) >= MAX_RECORD) {
      // Too long: drop it up to its end without keeping it.
      record_line_ = next_line_;
      for (;;) {
        consumed_ += static_cast<size_t>(end_ - begin_);
        next_line_ += count_line_breaks(begin_, end_);
        begin_ = end_ = buffer_.data();
        if (!fill()) return error_ ? status::read_error : status::too_long;
        char* stop = scan(begin_, end_, lines_, delimiter, state);
        if (stop) {
          consumed_ += static_cast<size_t>(stop + 1 - begin_);
          next_line_ += count_line_breaks(begin_, stop) + 1;
          after_cr_ = *stop == '\r';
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
  after_cr_ = !at_input_end && *record_end == '\r';
  begin_ = at_input_end ? end_ : record_end + 1;
  if (record_end == start) {
    reason_ = "";
    return status::empty;
  }
  const ivl_text* split = nullptr;
  const char* problem = nullptr;
  const size_t count = ivl_csv_split(splitter_, start, static_cast<size_t>(record_end - start),
                                     &split, &problem);
  if (count == 0) return status::empty;
  // Fields past the reader's limit are counted, not kept.
  const size_t kept = std::min<size_t>(count, FIELD_LIMIT);
  for (size_t i = 0; i < kept; ++i) fields.emplace_back(split[i].data, split[i].size);
  reason_ = problem;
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
      failure_ = errno;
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
      if (c == delimiter_ || c == '"' || c == '\n' || c == '\r') {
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

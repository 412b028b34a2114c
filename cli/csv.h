// Streaming CSV: records read from a file descriptor through one fixed
// buffer, and buffered output.
//
// Fields are separated by commas; a field that starts with a double quote is
// quoted, runs to the next lone double quote, and holds a double quote as two.
// Records end at LF or CRLF. Memory stays fixed: a record longer than
// MAX_RECORD bytes is skipped and reported, never grown into.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace cli {

class out_buffer;

class csv_reader {
 public:
  static constexpr size_t MAX_RECORD = 1 << 20;

  // lines: every record is one line, and a quote left open at the end of a
  // line makes that record malformed (the batch form). Otherwise a quoted
  // field may hold line breaks.
  csv_reader(int fd, bool lines);
  csv_reader(const csv_reader&) = delete;
  csv_reader& operator=(const csv_reader&) = delete;

  enum class status { record, malformed, too_long, read_error, end };

  // The next record. On record the fields point into the reader's buffer and
  // stay valid until the next call. On malformed, reason() says why; the
  // record has been consumed and reading goes on with the next one.
  status next(std::vector<std::string_view>& fields);
  const char* reason() const { return reason_; }

  // Output to flush before every read that may wait for input, so that a
  // program feeding requests one at a time sees each answer before it sends
  // the next one.
  void flush_before_read(out_buffer* out) { flush_ = out; }

  // The input line the last record started on, counting from 1.
  size_t line() const { return record_line_; }
  // Bytes consumed so far (for progress).
  size_t consumed() const { return consumed_; }

 private:
  bool fill();  // reads more input behind what is buffered; false at end or error
  char* find_record_end(char* from, bool& in_quotes);

  int fd_;
  bool lines_;
  out_buffer* flush_ = nullptr;
  std::vector<char> buffer_;
  char* begin_ = nullptr;  // unconsumed bytes [begin_, end_)
  char* end_ = nullptr;
  bool eof_ = false;
  bool error_ = false;
  const char* reason_ = "";
  size_t next_line_ = 1;
  size_t record_line_ = 0;
  size_t consumed_ = 0;
};

// Buffered output to a file descriptor.
class out_buffer {
 public:
  explicit out_buffer(int fd) : fd_(fd) {}
  out_buffer(const out_buffer&) = delete;
  out_buffer& operator=(const out_buffer&) = delete;
  ~out_buffer() { flush(); }

  void put(std::string_view text) {
    if (text.size() > sizeof buf_ - used_) {
      flush();
      if (text.size() > sizeof buf_) {
        write_all(text.data(), text.size());
        return;
      }
    }
    __builtin_memcpy(buf_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == sizeof buf_) flush();
    buf_[used_++] = c;
  }
  // Room for n bytes written directly (n at most 256); commit with wrote().
  char* reserve(size_t n) {
    if (sizeof buf_ - used_ < n) flush();
    return buf_ + used_;
  }
  void wrote(size_t n) { used_ += n; }

  // A CSV field, quoted when it holds a comma, a quote, a line break or
  // blanks at either end.
  void put_field(std::string_view text);

  void flush();
  bool failed() const { return failed_; }

 private:
  void write_all(const char* data, size_t size);

  int fd_;
  size_t used_ = 0;
  bool failed_ = false;
  char buf_[1 << 16];
};

}  // namespace cli

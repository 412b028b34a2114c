// Streaming CSV: records read from a file descriptor through one fixed
// buffer, split into fields by the host's CSV splitter (ivl_csv_split of
// host/ivl_host.h), so that the command and the data sets follow one rule;
// and buffered output.
//
// Records end at LF, CR LF or a lone CR; a quoted field may hold line ends
// (not in the line form of batch, where every line is one record). A UTF-8
// byte order mark at the start of the input is skipped. Memory stays fixed:
// a record longer than MAX_RECORD bytes is skipped and reported, never grown
// into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/ivl_host.h"

namespace cli {

class out_buffer;

class csv_reader {
 public:
  static constexpr size_t MAX_RECORD = 1 << 20;

  // lines: every record is one line, and a quote left open at the end of a
  // line makes that record malformed (the batch form). Otherwise a quoted
  // field may hold line breaks.
  csv_reader(int fd, bool lines, char delimiter = ',');
  ~csv_reader();
  csv_reader(const csv_reader&) = delete;
  csv_reader& operator=(const csv_reader&) = delete;

  // empty: a record with no characters at all (a blank line).
  enum class status { record, empty, malformed, too_long, read_error, end };

  // The next record. On record the fields stay valid until the next call.
  // On malformed, reason() says why (the fields hold what could be split);
  // the record has been consumed and reading goes on with the next one.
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
  // Blocks of input read so far: it grows whenever a read brought more.
  size_t blocks() const { return blocks_; }

 private:
  bool fill();  // reads more input behind what is buffered; false at end or error
  void skip_byte_order_mark();

  int fd_;
  bool lines_;
  char delimiter_;
  out_buffer* flush_ = nullptr;
  ivl_csv* splitter_;
  std::vector<char> buffer_;
  char* begin_ = nullptr;  // unconsumed bytes [begin_, end_)
  char* end_ = nullptr;
  bool eof_ = false;
  bool error_ = false;
  bool started_ = false;
  bool after_cr_ = false;  // the last record ended at a CR: an LF next belongs to it
  const char* reason_ = "";
  size_t next_line_ = 1;
  size_t record_line_ = 0;
  size_t blocks_ = 0;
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

  // A CSV field, quoted when it holds the delimiter, a quote, a line break
  // or blanks at either end.
  void put_field(std::string_view text);
  void set_delimiter(char delimiter) { delimiter_ = delimiter; }

  void flush();
  bool failed() const { return failed_; }
  // Why the first failed write failed (an errno value).
  int failure() const { return failure_; }

 private:
  void write_all(const char* data, size_t size);

  int fd_;
  char delimiter_ = ',';
  size_t used_ = 0;
  bool failed_ = false;
  int failure_ = 0;
  char buf_[1 << 16];
};

}  // namespace cli

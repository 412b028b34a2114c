// ivl batch: one request per input line, one answer per output line.
//
//   count,<interval>,<start>,<end>[,<method>]
//   advance,<interval>,<start>,<n>[,<alignment>[,<base>]]
//
// A line with k fields after the function name passes exactly k arguments.
// The answer is <result>,<code>,<flagged>, or error,<reason> for a line that
// cannot be turned into a call; a blank line gets a blank answer. Function
// names are read as interval names are: case and blanks around them aside. Values are read and fitted to the interval as
// on the command line and results written in the form of the start; with
// --raw plain numbers are host numbers and results are host numbers, the
// answers of the batch command before it wrote dates. The input is read
// through one fixed buffer and every answer is written as soon as it is
// known, so memory does not grow with the length of the input. The lines of
// one block of input read are one request: each calendar file is checked
// once for a change per block, and every line of the block answers from the
// same version of it.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/output_file.h"

namespace cli {

namespace {

void put_error(out_buffer& out, const std::string& reason) {
  out.put("error,");
  out.put_field(reason);
  out.put('\n');
}

// The answer to one well-formed record; false (with the reason) when it
// cannot be a call.
bool answer(evaluator& ev, const command_line& cmd, const std::vector<std::string_view>& fields,
            out_buffer& out, std::string& reason) {
  const function_info* f = find_function(fields[0]);
  if (f == nullptr) {
    reason = "unknown function " + quoted(fields[0]) + " (count or advance)";
    return false;
  }
  const int count = static_cast<int>(fields.size()) - 1;
  if (count < f->min_args || count > f->max_args) {
    reason = std::string(f->name) + " takes " + std::to_string(f->min_args) + " to " +
             std::to_string(f->max_args) + " arguments; the line has " + std::to_string(count);
    return false;
  }
  prepared_call call;
  if (!prepare_call(ev, *f, fields.data(), count, cmd.raw, call, reason)) return false;
  const call_result r = make_call(ev, call);
  const ivl_kind kind = r.code == 0 ? result_kind(call, cmd.raw) : IVL_KIND_NUMBER;
  const double value = r.code == 0 ? result_value(call, r.value, cmd.raw) : r.value;
  if (kind != IVL_KIND_NUMBER && !result_fits(value, kind, reason)) return false;
  char* start = nullptr;
  char* p = nullptr;
  if (kind == IVL_KIND_NUMBER || (cmd.format.empty() && call.fraction_digits < 0)) {
    constexpr size_t VALUE_TEXT = 64;
    start = p = out.reserve(VALUE_TEXT + 32);
    const size_t n = ivl_format_value(value, kind, p, VALUE_TEXT);
    p += n < VALUE_TEXT ? n : VALUE_TEXT - 1;
  } else {
    out.put_field(written(value, kind, cmd.format, call.fraction_digits));
    start = p = out.reserve(32);
  }
  *p++ = ',';
  p = std::to_chars(p, p + 12, r.code).ptr;
  *p++ = ',';
  p = std::to_chars(p, p + 12, r.flagged).ptr;
  *p++ = '\n';
  out.wrote(static_cast<size_t>(p - start));
  return true;
}

}  // namespace

int run_batch(evaluator& ev, const command_line& cmd) {
  int in_fd = 0;
  std::string error;
  if (!open_input_file(cmd.in_path, in_fd, error)) {
    std::fprintf(stderr, "ivl batch: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  output_file target;
  if (!target.open(cmd.out_path, in_fd, cmd.force, error)) {
    std::fprintf(stderr, "ivl batch: %s\n", error.c_str());
    if (in_fd != STDIN_FILENO) ::close(in_fd);
    return EXIT_USAGE;
  }
  csv_reader reader(in_fd, true, cmd.delimiter);
  std::vector<std::string_view> fields;
  fields.reserve(8);
  std::string reason;
  size_t errors = 0;
  bool read_failed = false, write_failed = false;
  int write_failure = 0;
  {
    out_buffer out(target.fd());
    out.set_delimiter(cmd.delimiter);
    reader.flush_before_read(&out);
    size_t block = 0;
    ev.begin_request();
    for (bool more = true; more;) {
      const csv_reader::status got = reader.next(fields);
      if (reader.blocks() != block) {
        // A new block of input: a new request.
        block = reader.blocks();
        ev.end_request();
        ev.begin_request();
      }
      switch (got) {
        case csv_reader::status::end: more = false; break;
        case csv_reader::status::read_error:
          read_failed = true;
          more = false;
          break;
        case csv_reader::status::too_long:
          ++errors;
          put_error(out, "line longer than " + std::to_string(csv_reader::MAX_RECORD) + " bytes");
          break;
        case csv_reader::status::malformed:
          ++errors;
          put_error(out, reader.reason());
          break;
        case csv_reader::status::empty:
          // A blank line (a trailing newline too many): a blank answer, so
          // that answers keep pairing with requests.
          out.put('\n');
          break;
        case csv_reader::status::record:
          if (fields.size() == 1 && fields[0].find_first_not_of(" \t") == std::string_view::npos) {
            out.put('\n');  // a line of blanks only is a blank line too
            break;
          }
          if (!answer(ev, cmd, fields, out, reason)) {
            ++errors;
            put_error(out, reason);
          }
          break;
      }
    }
    ev.end_request();
    out.flush();
    write_failed = out.failed();
    write_failure = out.failure();
  }
  if (in_fd != STDIN_FILENO) ::close(in_fd);
  const char* nothing = target.replaces() ? "; no output was written" : "";
  if (read_failed) {
    std::fprintf(stderr, "ivl batch: cannot read the input%s\n", nothing);
    return EXIT_USAGE;
  }
  if (write_failed) {
    std::fprintf(stderr, "ivl batch: cannot write %s: %s%s\n", target.name().c_str(),
                 std::strerror(write_failure), nothing);
    return EXIT_USAGE;
  }
  if (!target.commit(error)) {
    std::fprintf(stderr, "ivl batch: %s; no output was written\n", error.c_str());
    return EXIT_USAGE;
  }
  for (const std::string& notice : target.notices())
    std::fprintf(stderr, "ivl batch: note: %s\n", notice.c_str());
  if (errors > 0) {
    std::fprintf(stderr, "ivl batch: %zu line%s answered with an error\n", errors,
                 errors == 1 ? "" : "s");
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace cli

// ivl batch: one request per input line, one answer per output line.
//
//   count,<interval>,<start>,<end>[,<method>]
//   advance,<interval>,<start>,<n>[,<alignment>[,<base>]]
//
// A line with k fields after the function name passes exactly k arguments.
// The answer is <result>,<code>,<flagged>, or error,<reason> for a line that
// cannot be turned into a call. The input is read through one fixed buffer
// and every answer is written as soon as it is known, so memory does not
// grow with the length of the input.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/csv.h"
#include "host/value_forms.h"

namespace cli {

using refhost::format_number;
using refhost::format_value;
using refhost::FORMAT_BUFFER;
using refhost::missing;
using refhost::parse_value;
using refhost::parsed_value;
using refhost::quoted;

namespace {

void put_error(out_buffer& out, const std::string& reason) {
  out.put("error,");
  out.put_field(reason);
  out.put('\n');
}

// "argument 2 (start)". Appended piece by piece: GCC 12 at -O3 on i386 warns
// (-Wrestrict, a false positive) on "argument " + std::to_string(i).
std::string argument_label(const function_info& f, int i) {
  std::string label = "argument ";
  label += std::to_string(i);
  label += " (";
  label += f.argument_names[i - 1];
  label += ')';
  return label;
}

// Sets the arguments of one request; returns false with the reason when a
// field cannot be an argument.
bool set_arguments(evaluator& ev, const function_info& f,
                   const std::vector<std::string_view>& fields, std::string& reason) {
  const int count = static_cast<int>(fields.size()) - 1;
  if (count < f.min_args || count > f.max_args) {
    reason = std::string(f.name) + " takes " + std::to_string(f.min_args) + " to " +
             std::to_string(f.max_args) + " arguments; the line has " + std::to_string(count);
    return false;
  }
  for (int i = 1; i <= count; ++i) {
    const std::string_view field = fields[static_cast<size_t>(i)];
    if (f.types[i - 1] == argument_type::text) {
      if (!ev.text(i, field)) {
        reason = argument_label(f, i) + " is longer than 65535 bytes";
        return false;
      }
      continue;
    }
    parsed_value v;
    const char* why = nullptr;
    if (!parse_value(field, v, &why)) {
      reason = argument_label(f, i) + " " + quoted(field) + ": " + why;
      return false;
    }
    ev.number(i, v.value);
  }
  return true;
}

}  // namespace

int run_batch(evaluator& ev, const command_line& cmd) {
  int in_fd = 0, out_fd = 1;
  if (!open_streams(cmd.in_path, cmd.out_path, in_fd, out_fd)) return EXIT_USAGE;
  csv_reader reader(in_fd, true);
  std::vector<std::string_view> fields;
  fields.reserve(8);
  std::string reason;
  size_t errors = 0;
  bool read_failed = false, write_failed = false;
  {
    out_buffer out(out_fd);
    reader.flush_before_read(&out);
    for (bool more = true; more;) {
      switch (reader.next(fields)) {
        case csv_reader::status::end:
          more = false;
          break;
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
        case csv_reader::status::record: {
          if (fields.size() == 1 && fields[0].empty()) {
            ++errors;
            put_error(out, "empty line");
            break;
          }
          const function_info* f = find_function(fields[0]);
          if (f == nullptr) {
            ++errors;
            put_error(out, "unknown function " + quoted(fields[0]) + " (count or advance)");
            break;
          }
          if (!set_arguments(ev, *f, fields, reason)) {
            ++errors;
            put_error(out, reason);
            break;
          }
          const call_result r = ev.call(f->id, static_cast<int>(fields.size()) - 1);
          char* p = out.reserve(FORMAT_BUFFER + 32);
          char* const start = p;
          p += format_number(r.value, p);
          *p++ = ',';
          p = std::to_chars(p, p + 12, r.code).ptr;
          *p++ = ',';
          p = std::to_chars(p, p + 12, r.flagged).ptr;
          *p++ = '\n';
          out.wrote(static_cast<size_t>(p - start));
          break;
        }
      }
    }
    out.flush();
    write_failed = out.failed();
  }
  if (in_fd != STDIN_FILENO) ::close(in_fd);
  if (out_fd != STDOUT_FILENO && ::close(out_fd) != 0) write_failed = true;
  if (write_failed) {
    std::fprintf(stderr, "ivl batch: cannot write the output\n");
    return EXIT_USAGE;
  }
  if (read_failed) {
    std::fprintf(stderr, "ivl batch: cannot read the input\n");
    return EXIT_USAGE;
  }
  if (errors > 0) {
    std::fprintf(stderr, "ivl batch: %zu malformed line%s\n", errors, errors == 1 ? "" : "s");
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace cli

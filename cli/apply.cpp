// ivl apply: adds computed columns to a CSV file.
//
//   ivl apply IN.csv [-o OUT.csv] --add 'NAME=count(INTERVAL, START, END[, METHOD])'
//                                 --add 'NAME=advance(INTERVAL, START, N[, ALIGNMENT[, BASE]])'
//
// The first record is the header. Each argument is a column of the file (or a
// column added by an earlier --add; the exact name, else the only one that
// matches ignoring case) or a literal: a quoted text, a number, a missing
// token, a date, a datetime or a time. An empty cell in a value
// column is the missing value ".". A count is written as a number; an advance
// in the form of its start (date, datetime, time or number), or as a plain
// number with --raw. A failed call writes an empty cell and is counted in the
// summary on standard error.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

struct operand {
  enum class kind { column, text, value } what = kind::value;
  size_t column = 0;   // kind::column: header columns first, then added ones
  std::string text;    // kind::text
  parsed_value value;  // kind::value
};

struct added_column {
  std::string name;
  const function_info* function = nullptr;
  std::vector<operand> args;  // argument i is args[i - 1]
  std::string cell;           // this row's result
  size_t computed = 0;
  size_t failed = 0;
  std::string first_failure;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The column of that name: an exact match, else the only match ignoring case.
bool find_column(const std::vector<std::string>& names, std::string_view name, size_t& index) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      index = i;
      return true;
    }
  }
  size_t found = 0, matches = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (same_ignoring_case(names[i], name)) {
      found = i;
      ++matches;
    }
  }
  if (matches != 1) return false;
  index = found;
  return true;
}

// Reads NAME=FUNCTION(ARG, ...) against the columns known so far.
bool parse_add(std::string_view spec, const std::vector<std::string>& columns, added_column& out,
               std::string& error) {
  const std::string usage = "--add " + quoted(spec) + ": ";
  const size_t eq = spec.find('=');
  if (eq == std::string_view::npos || trim(spec.substr(0, eq)).empty()) {
    error = usage + "write NAME=count(...) or NAME=advance(...)";
    return false;
  }
  out.name = std::string(trim(spec.substr(0, eq)));
  for (const std::string& c : columns) {
    if (c == out.name) {
      error = usage + "the file already has a column " + quoted(out.name);
      return false;
    }
  }
  std::string_view rest = trim(spec.substr(eq + 1));
  const size_t open = rest.find('(');
  if (open == std::string_view::npos) {
    error = usage + "write NAME=count(...) or NAME=advance(...)";
    return false;
  }
  const std::string_view fname = trim(rest.substr(0, open));
  out.function = find_function(fname);
  if (out.function == nullptr) {
    error = usage + "unknown function " + quoted(fname) + " (count or advance)";
    return false;
  }
  const function_info& f = *out.function;
  size_t p = open + 1;
  bool closed = false;
  while (!closed) {
    while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
    if (p >= rest.size()) {
      error = usage + "the argument list is not closed with ')'";
      return false;
    }
    operand o;
    const int index = static_cast<int>(out.args.size()) + 1;
    const std::string which = "argument " + std::to_string(index);
    if (rest[p] == '\'' || rest[p] == '"') {
      const char q = rest[p++];
      bool ended = false;
      while (p < rest.size()) {
        if (rest[p] == q) {
          if (p + 1 < rest.size() && rest[p + 1] == q) {
            o.text += q;
            p += 2;
            continue;
          }
          ++p;
          ended = true;
          break;
        }
        o.text += rest[p++];
      }
      if (!ended) {
        error = usage + "a quoted text is not closed";
        return false;
      }
      o.what = operand::kind::text;
      while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
    } else {
      const size_t stop = rest.find_first_of(",)", p);
      if (stop == std::string_view::npos) {
        error = usage + "the argument list is not closed with ')'";
        return false;
      }
      const std::string_view token = trim(rest.substr(p, stop - p));
      p = stop;
      if (token.empty()) {
        error = usage + which + " is empty";
        return false;
      }
      const char* why = nullptr;
      if (find_column(columns, token, o.column)) {
        o.what = operand::kind::column;
      } else if (parse_value(token, o.value, &why)) {
        o.what = operand::kind::value;
      } else {
        error = usage + quoted(token) + " is not a column of the file" +
                (index <= f.max_args && f.types[index - 1] == argument_type::text
                     ? "; write a text in quotes, " + quoted(token)
                     : std::string(" nor a value (") + why + ")");
        return false;
      }
    }
    if (p >= rest.size() || (rest[p] != ',' && rest[p] != ')')) {
      error = usage + "expected ',' or ')' after " + which;
      return false;
    }
    closed = rest[p] == ')';
    ++p;
    if (index > f.max_args) {
      error = usage + f.name + " takes " + std::to_string(f.min_args) + " to " +
              std::to_string(f.max_args) + " arguments";
      return false;
    }
    if (f.types[index - 1] == argument_type::text && o.what == operand::kind::value) {
      error = usage + which + " (" + f.argument_names[index - 1] +
              ") is a text: write it in quotes";
      return false;
    }
    if (f.types[index - 1] == argument_type::number && o.what == operand::kind::text) {
      // A quoted value literal is read like an unquoted one.
      const char* why = nullptr;
      if (!parse_value(o.text, o.value, &why)) {
        error = usage + which + " (" + f.argument_names[index - 1] + ") " + quoted(o.text) + ": " + why;
        return false;
      }
      o.what = operand::kind::value;
    }
    out.args.push_back(std::move(o));
  }
  if (!trim(rest.substr(p)).empty()) {
    error = usage + "unexpected text after ')'";
    return false;
  }
  if (static_cast<int>(out.args.size()) < f.min_args) {
    error = usage + f.name + " takes " + std::to_string(f.min_args) + " to " +
            std::to_string(f.max_args) + " arguments";
    return false;
  }
  return true;
}

double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A progress bar on standard error, drawn only when it is a terminal, the
// input size is known and the run lasts longer than half a second.
class progress_bar {
 public:
  explicit progress_bar(int in_fd) : start_(seconds_now()) {
    struct stat st {};
    if (::isatty(STDERR_FILENO) && ::fstat(in_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      total_ = static_cast<double>(st.st_size);
  }
  void update(size_t rows, size_t bytes) {
    if (total_ == 0 || rows % 4096 != 0) return;
    const double now = seconds_now();
    if (now - start_ < 0.5 || now - drawn_ < 0.1) return;
    drawn_ = now;
    const int width = 30;
    const double share = static_cast<double>(bytes) / total_;
    const int filled = static_cast<int>(share * width);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %zu rows", filled, "##############################",
                 width - filled, "", static_cast<int>(share * 100), rows);
    shown_ = true;
  }
  void finish() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  double total_ = 0;
  double start_;
  double drawn_ = 0;
  bool shown_ = false;
};

void evaluate_row(evaluator& ev, added_column& a, const std::vector<std::string_view>& fields,
                  size_t header_size, const std::vector<added_column>& added, bool raw, size_t line) {
  const function_info& f = *a.function;
  ivl_kind start_form = IVL_KIND_NUMBER;
  std::string failure;
  const int count = static_cast<int>(a.args.size());
  for (int i = 1; i <= count && failure.empty(); ++i) {
    const operand& o = a.args[static_cast<size_t>(i - 1)];
    std::string_view text = o.text;
    if (o.what == operand::kind::column)
      text = o.column < header_size ? (o.column < fields.size() ? fields[o.column] : std::string_view())
                                    : std::string_view(added[o.column - header_size].cell);
    if (f.types[i - 1] == argument_type::text) {
      if (!ev.text(i, text))
        failure = std::string("argument ") + std::to_string(i) + " is longer than 65535 bytes";
      continue;
    }
    parsed_value v = o.value;
    if (o.what == operand::kind::column) {
      const char* why = nullptr;
      if (trim(text).empty()) {
        v.value = missing('.');
        v.kind = IVL_KIND_MISSING;
      } else if (!parse_value(text, v, &why)) {
        failure = std::string("argument ") + std::to_string(i) + " (" + f.argument_names[i - 1] +
                  ") " + quoted(text) + ": " + why;
        continue;
      }
    }
    ev.number(i, v.value);
    if (i == 2) start_form = v.kind;
  }
  if (failure.empty()) {
    const call_result r = ev.call(f.id, count);
    if (r.code == 0) {
      char buf[FORMAT_BUFFER];
      const ivl_kind form = raw || f.id == function_id::count ? IVL_KIND_NUMBER : start_form;
      a.cell.assign(buf, format_value(r.value, form, buf));
      ++a.computed;
      return;
    }
    failure = "result code " + std::to_string(r.code) + " (" + result_code_name(r.code) + ")";
    if (r.flagged > 0)
      failure += ", argument " + std::to_string(r.flagged) + " (" + f.argument_names[r.flagged - 1] + ")";
  }
  a.cell.clear();
  if (a.failed++ == 0) a.first_failure = "line " + std::to_string(line) + ": " + failure;
}

}  // namespace

int run_apply(evaluator& ev, const command_line& cmd) {
  if (cmd.positional.size() != 2) {
    std::fprintf(stderr, "ivl apply: give one input file: ivl apply IN.csv [-o OUT.csv] --add 'NAME=...'\n");
    return EXIT_USAGE;
  }
  if (cmd.adds.empty()) {
    std::fprintf(stderr, "ivl apply: nothing to add: give at least one --add 'NAME=count(...)'\n");
    return EXIT_USAGE;
  }
  const std::string& in_path = cmd.positional[1];
  int in_fd = 0, out_fd = 1;
  if (!open_streams(in_path, cmd.out_path, in_fd, out_fd)) return EXIT_USAGE;

  int status = EXIT_OK;
  csv_reader reader(in_fd, false);
  std::vector<std::string_view> fields;
  std::vector<std::string> columns;
  std::vector<added_column> added;
  size_t rows = 0;
  {
    out_buffer out(out_fd);
    const csv_reader::status header = reader.next(fields);
    if (header != csv_reader::status::record) {
      std::fprintf(stderr, "ivl apply: %s: %s\n", in_path.c_str(),
                   header == csv_reader::status::end         ? "the file is empty, it needs a header line"
                   : header == csv_reader::status::malformed ? reader.reason()
                   : header == csv_reader::status::too_long  ? "the header line is too long"
                                                             : "cannot read the file");
      status = EXIT_USAGE;
    } else {
      for (std::string_view name : fields) columns.emplace_back(name);
      // A byte order mark is not part of the first column's name.
      if (columns[0].rfind("\xEF\xBB\xBF", 0) == 0) columns[0].erase(0, 3);
    }
    const size_t header_size = columns.size();
    for (size_t i = 0; status == EXIT_OK && i < cmd.adds.size(); ++i) {
      added_column a;
      std::string error;
      if (!parse_add(cmd.adds[i], columns, a, error)) {
        std::fprintf(stderr, "ivl apply: %s\n", error.c_str());
        status = EXIT_USAGE;
        break;
      }
      columns.push_back(a.name);
      added.push_back(std::move(a));
    }
    if (status == EXIT_OK) {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out.put(',');
        out.put_field(columns[i]);
      }
      out.put('\n');
      progress_bar progress(in_fd);
      for (bool more = true; more && status == EXIT_OK;) {
        switch (reader.next(fields)) {
          case csv_reader::status::end:
            more = false;
            break;
          case csv_reader::status::read_error:
            std::fprintf(stderr, "ivl apply: cannot read %s\n", in_path.c_str());
            status = EXIT_USAGE;
            break;
          case csv_reader::status::too_long:
            std::fprintf(stderr, "ivl apply: %s line %zu: record longer than %zu bytes\n",
                         in_path.c_str(), reader.line(), csv_reader::MAX_RECORD);
            status = EXIT_USAGE;
            break;
          case csv_reader::status::malformed:
            std::fprintf(stderr, "ivl apply: %s line %zu: %s\n", in_path.c_str(), reader.line(),
                         reader.reason());
            status = EXIT_USAGE;
            break;
          case csv_reader::status::record: {
            if (fields.size() == 1 && fields[0].empty() && header_size > 1) break;  // blank line
            if (fields.size() > header_size) {
              std::fprintf(stderr, "ivl apply: %s line %zu: %zu fields, the header has %zu\n",
                           in_path.c_str(), reader.line(), fields.size(), header_size);
              status = EXIT_USAGE;
              break;
            }
            ++rows;
            for (added_column& a : added)
              evaluate_row(ev, a, fields, header_size, added, cmd.raw, reader.line());
            for (size_t i = 0; i < header_size; ++i) {
              if (i > 0) out.put(',');
              if (i < fields.size()) out.put_field(fields[i]);
            }
            for (const added_column& a : added) {
              out.put(',');
              out.put_field(a.cell);
            }
            out.put('\n');
            progress.update(rows, reader.consumed());
            break;
          }
        }
      }
      progress.finish();
    }
    out.flush();
    if (out.failed()) {
      std::fprintf(stderr, "ivl apply: cannot write the output\n");
      status = EXIT_USAGE;
    }
  }
  if (in_fd != STDIN_FILENO) ::close(in_fd);
  if (out_fd != STDOUT_FILENO && ::close(out_fd) != 0 && status == EXIT_OK) {
    std::fprintf(stderr, "ivl apply: cannot write the output\n");
    status = EXIT_USAGE;
  }
  if (!added.empty() && (status == EXIT_OK || rows > 0)) {
    std::fprintf(stderr, "ivl apply: %zu row%s\n", rows, rows == 1 ? "" : "s");
    for (const added_column& a : added) {
      std::fprintf(stderr, "  %s: %zu computed, %zu failed", a.name.c_str(), a.computed, a.failed);
      if (a.failed > 0) std::fprintf(stderr, " (first on %s)", a.first_failure.c_str());
      std::fputc('\n', stderr);
    }
  }
  return status;
}

}  // namespace cli

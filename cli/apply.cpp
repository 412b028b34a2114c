// ivl apply: adds computed columns to a CSV file.
//
//   ivl apply IN.csv [-o OUT.csv] --add 'NAME=count(INTERVAL, START, END[, METHOD])'
//                                 --add 'NAME=advance(INTERVAL, START, N[, ALIGNMENT[, BASE]])'
//
// The first record is the header. Definitions are read (cli/expression.h)
// and their literal intervals, methods, alignments and values checked before
// any row is read. An empty cell in a value column is the missing value. A
// count is written as a number; an advance in the form of its start, or as
// a host number with --raw.
//
// Result cells: empty when an input was missing (the call answers that a
// value argument is missing), "." when the call failed or a cell could not
// be read; --codes adds NAME_code with each row's result code (empty when no
// call was made). The summary on standard error counts each and names the
// first failing lines; the exit status is 1 when any call failed.
//
// Output to a file appears only when the whole input was read and written
// (cli/output_file.h); a malformed record stops the run with its line number.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/expression.h"
#include "cli/output_file.h"

namespace cli {

namespace {

constexpr size_t FAILURES_SHOWN = 3;

struct added_column {
  column_definition definition;
  std::string cell;  // this row's result
  std::string code;  // this row's result code, for --codes
  size_t computed = 0;
  size_t missing_input = 0;
  size_t failed = 0;
  std::vector<std::string> first_failures;
};

struct apply_run {
  std::string in_path;
  std::vector<std::string> columns;  // the header's, then the added ones
  size_t header_size = 0;
  std::vector<added_column> added;
  size_t rows = 0;
};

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
    if (::isatty(STDERR_FILENO) && ::fstat(in_fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > 0)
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

bool is_blank_text(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// The arguments of one row: cells of the row (an empty one in a value
// column is the missing value), cells added before, and literals.
void row_arguments(const apply_run& run, const added_column& a,
                   const std::vector<std::string_view>& fields, std::string_view* args) {
  const function_info& f = *a.definition.function;
  for (size_t i = 0; i < a.definition.args.size(); ++i) {
    const operand& o = a.definition.args[i];
    std::string_view text = o.text;
    if (o.what == operand::kind::column)
      text = o.column < run.header_size
                 ? fields[o.column]
                 : std::string_view(run.added[o.column - run.header_size].cell);
    if (f.types[i] == argument_type::number && is_blank_text(text)) text = ".";
    args[i + 1] = text;
  }
}

// Checks the literals of a definition once, before any row: an interval,
// method, alignment or base the module would refuse on every row, and
// literal values that cannot be read or do not fit a literal interval.
bool check_literals(evaluator& ev, const column_definition& d, bool raw, std::string& error) {
  const function_info& f = *d.function;
  const std::string usage = "--add " + quoted(d.name) + ": ";
  const ivl_function fn = f.id == function_id::advance ? IVL_FUNCTION_ADVANCE : IVL_FUNCTION_COUNT;
  const operand& interval = d.args[0];
  const bool literal_interval = interval.what == operand::kind::literal;
  const ivl_text interval_text =
      literal_interval ? ivl_text{interval.text.data(), interval.text.size()} : ivl_text{nullptr, 0};
  char message[1024] = "";
  auto refused = [&](int argument, const std::string& text) {
    if (ivl_text_argument(ev.session(), fn, argument, interval_text,
                          ivl_text{text.data(), text.size()}, message, sizeof message) == 0)
      return false;
    error = usage + message;
    return true;
  };
  if (literal_interval && refused(1, interval.text)) return false;
  if (d.args.size() >= 4 && d.args[3].what == operand::kind::literal &&
      refused(4, d.args[3].text))
    return false;
  if (d.args.size() >= 5 && d.args[4].what == operand::kind::literal) {
    // With a column for the interval only the base's own text can be judged.
    if (literal_interval ? refused(5, d.args[4].text) : refused(1, d.args[4].text)) {
      if (!literal_interval) {
        const std::string shown = "argument 1 (interval)";
        const size_t at = error.find(shown);
        if (at != std::string::npos) error.replace(at, shown.size(), "argument 5 (base)");
      }
      return false;
    }
  }
  for (size_t i = 1; i < d.args.size(); ++i) {
    if (f.types[i] != argument_type::number || d.args[i].what != operand::kind::literal) continue;
    double value = 0;
    const char* why = nullptr;
    const std::string& text = d.args[i].text;
    if (ivl_parse_value(text.data(), text.size(), &value, nullptr, &why) != 0) {
      error = usage + "argument " + std::to_string(i + 1) + " (" + f.argument_names[i] + ") " +
              quoted(text) + ": " + why;
      return false;
    }
    if (interval.what != operand::kind::literal) continue;
    // With a literal interval, a literal value is fitted as every row would fit it.
    std::string_view args[6] = {{}, interval.text};
    for (size_t k = 1; k < d.args.size(); ++k)
      args[k + 1] = f.types[k] == argument_type::number && k != i
                        ? std::string_view(".")
                        : std::string_view(d.args[k].text);
    prepared_call call;
    std::string why_not;
    if (!prepare_call(ev, f, args, static_cast<int>(d.args.size()), raw, call, why_not)) {
      error = usage + why_not;
      return false;
    }
  }
  return true;
}

void note_failure(added_column& a, size_t line, const std::string& why) {
  a.cell.assign(1, '.');
  ++a.failed;
  if (a.first_failures.size() < FAILURES_SHOWN) {
    std::string entry = "line ";
    entry += std::to_string(line);
    entry += ": ";
    entry += why;
    a.first_failures.push_back(std::move(entry));
  }
}

void evaluate_row(evaluator& ev, const command_line& cmd, apply_run& run, added_column& a,
                  const std::vector<std::string_view>& fields, size_t line) {
  const function_info& f = *a.definition.function;
  std::string_view args[6];
  row_arguments(run, a, fields, args);
  prepared_call call;
  std::string why;
  a.code.clear();
  if (!prepare_call(ev, f, args, static_cast<int>(a.definition.args.size()), cmd.raw, call, why)) {
    note_failure(a, line, why);
    return;
  }
  const call_result r = make_call(ev, call);
  a.code = std::to_string(r.code);
  if (r.code == CODE_MISSING_ARGUMENT) {
    a.cell.clear();
    ++a.missing_input;
    return;
  }
  if (r.code != 0) {
    note_failure(a, line, explain_failure(ev, call, r));
    return;
  }
  const ivl_kind kind = result_kind(call, cmd.raw);
  const double value = result_value(call, r.value, cmd.raw);
  if (!result_fits(value, kind, why)) {
    note_failure(a, line, why);
    return;
  }
  a.cell = written(value, kind, cmd.format, call.fraction_digits);
  ++a.computed;
}

// The header: the names of the file's columns.
bool read_header(csv_reader& reader, apply_run& run) {
  std::vector<std::string_view> fields;
  csv_reader::status header = reader.next(fields);
  while (header == csv_reader::status::empty) header = reader.next(fields);
  if (header == csv_reader::status::record) {
    for (std::string_view name : fields) run.columns.emplace_back(name);
    run.header_size = run.columns.size();
    return true;
  }
  std::fprintf(stderr, "ivl apply: %s: %s\n", run.in_path.c_str(),
               header == csv_reader::status::end ? "the file is empty, it needs a header line"
               : header == csv_reader::status::malformed ? reader.reason()
               : header == csv_reader::status::too_long  ? "the header line is too long"
                                                         : "cannot read the file");
  return false;
}

bool define_columns(evaluator& ev, const command_line& cmd, apply_run& run) {
  for (const std::string& spec : cmd.adds) {
    added_column a;
    std::string error;
    if (!parse_add(spec, run.columns, a.definition, error) ||
        !check_literals(ev, a.definition, cmd.raw, error)) {
      std::fprintf(stderr, "ivl apply: %s\n", error.c_str());
      return false;
    }
    run.columns.push_back(a.definition.name);
    run.added.push_back(std::move(a));
  }
  return true;
}

void write_header(out_buffer& out, const command_line& cmd, const apply_run& run) {
  for (size_t i = 0; i < run.columns.size(); ++i) {
    if (i > 0) out.put(cmd.delimiter);
    out.put_field(run.columns[i]);
  }
  if (cmd.codes) {
    for (const added_column& a : run.added) {
      out.put(cmd.delimiter);
      out.put_field(a.definition.name + "_code");
    }
  }
  out.put('\n');
}

void write_row(out_buffer& out, const command_line& cmd, const apply_run& run,
               const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < run.header_size; ++i) {
    if (i > 0) out.put(cmd.delimiter);
    out.put_field(fields[i]);
  }
  for (const added_column& a : run.added) {
    out.put(cmd.delimiter);
    out.put_field(a.cell);
  }
  if (cmd.codes) {
    for (const added_column& a : run.added) {
      out.put(cmd.delimiter);
      out.put_field(a.code);
    }
  }
  out.put('\n');
}

// Reads and writes every row; false (with a message) when the input cannot
// be read to its end.
bool process_rows(evaluator& ev, const command_line& cmd, apply_run& run, csv_reader& reader,
                  out_buffer& out, int in_fd) {
  std::vector<std::string_view> fields;
  progress_bar progress(in_fd);
  const char* in = run.in_path.c_str();
  // The added columns are one request: every row answers from one version
  // of each calendar.
  request_scope request(ev);
  for (;;) {
    switch (reader.next(fields)) {
      case csv_reader::status::end: progress.finish(); return true;
      case csv_reader::status::empty: break;  // a blank line is no row
      case csv_reader::status::read_error:
        progress.finish();
        std::fprintf(stderr, "ivl apply: cannot read %s\n", in);
        return false;
      case csv_reader::status::too_long:
        progress.finish();
        std::fprintf(stderr, "ivl apply: %s line %zu: record longer than %zu bytes\n", in,
                     reader.line(), csv_reader::MAX_RECORD);
        return false;
      case csv_reader::status::malformed:
        progress.finish();
        std::fprintf(stderr, "ivl apply: %s line %zu: %s\n", in, reader.line(), reader.reason());
        return false;
      case csv_reader::status::record:
        if (fields.size() != run.header_size) {
          progress.finish();
          std::fprintf(stderr, "ivl apply: %s line %zu: %zu field%s, the header has %zu\n", in,
                       reader.line(), fields.size(), fields.size() == 1 ? "" : "s",
                       run.header_size);
          return false;
        }
        ++run.rows;
        for (added_column& a : run.added) evaluate_row(ev, cmd, run, a, fields, reader.line());
        write_row(out, cmd, run, fields);
        progress.update(run.rows, reader.consumed());
        break;
    }
  }
}

bool print_summary(const apply_run& run) {
  bool failed = false;
  std::fprintf(stderr, "ivl apply: %zu row%s\n", run.rows, run.rows == 1 ? "" : "s");
  for (const added_column& a : run.added) {
    std::fprintf(stderr, "  %s: %zu computed, %zu missing input, %zu failed\n",
                 a.definition.name.c_str(), a.computed, a.missing_input, a.failed);
    for (const std::string& f : a.first_failures) std::fprintf(stderr, "    %s\n", f.c_str());
    if (a.failed > a.first_failures.size())
      std::fprintf(stderr, "    and %zu more\n", a.failed - a.first_failures.size());
    failed = failed || a.failed > 0;
  }
  return failed;
}

}  // namespace

int run_apply(evaluator& ev, const command_line& cmd) {
  if (cmd.positional.size() != 2) {
    std::fprintf(
        stderr,
        "ivl apply: give one input file (- for standard input): ivl apply IN.csv [-o OUT.csv] --add 'NAME=...'\n");
    return EXIT_USAGE;
  }
  if (cmd.adds.empty()) {
    std::fprintf(stderr, "ivl apply: nothing to add: give at least one --add 'NAME=count(...)'\n");
    return EXIT_USAGE;
  }
  apply_run run;
  run.in_path = cmd.positional[1] == "-" ? std::string("standard input") : cmd.positional[1];
  int in_fd = 0;
  std::string error;
  if (!open_input_file(cmd.positional[1], in_fd, error)) {
    std::fprintf(stderr, "ivl apply: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  csv_reader reader(in_fd, false, cmd.delimiter);
  output_file target;
  const char* nothing =
      cmd.out_path.empty() || cmd.out_path == "-" ? "" : "; no output was written";
  bool ok = read_header(reader, run) && define_columns(ev, cmd, run);
  if (ok && !target.open(cmd.out_path, in_fd, cmd.force, error)) {
    std::fprintf(stderr, "ivl apply: %s\n", error.c_str());
    ok = false;
  }
  if (ok) {
    out_buffer out(target.fd());
    out.set_delimiter(cmd.delimiter);
    write_header(out, cmd, run);
    ok = process_rows(ev, cmd, run, reader, out, in_fd);
    out.flush();
    if (ok && out.failed()) {
      std::fprintf(stderr, "ivl apply: cannot write %s: %s\n", target.name().c_str(),
                   std::strerror(out.failure()));
      ok = false;
    }
    if (!ok && !target.replaces()) nothing = "; the output is incomplete";
    if (!ok) target.discard();
  }
  if (ok && !target.commit(error)) {
    std::fprintf(stderr, "ivl apply: %s\n", error.c_str());
    ok = false;
  }
  for (const std::string& notice : target.notices())
    std::fprintf(stderr, "ivl apply: note: %s\n", notice.c_str());
  if (in_fd != STDIN_FILENO) ::close(in_fd);
  if (!ok) {
    if (*nothing != '\0') std::fprintf(stderr, "ivl apply: stopped%s\n", nothing);
    return EXIT_USAGE;
  }
  return print_summary(run) ? EXIT_FAILED : EXIT_OK;
}

}  // namespace cli

// ivl seq INTERVAL START END [ALIGNMENT]: the values advance(START, k,
// ALIGNMENT) for k = 0, 1, 2, ... that lie in [START, END], one per line.
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"

namespace cli {

int run_seq(evaluator& ev, const command_line& cmd) {
  const size_t operands = cmd.positional.size() - 1;
  if (operands < 3 || operands > 4) {
    std::fprintf(
        stderr,
        "ivl seq: takes 3 or 4 arguments, got %zu: ivl seq INTERVAL START END [ALIGNMENT] (see ivl seq --help)\n",
        operands);
    return EXIT_USAGE;
  }
  const std::string& interval = cmd.positional[1];
  const std::string& start_text = cmd.positional[2];
  const std::string& end_text = cmd.positional[3];
  const std::string alignment = operands == 4 ? cmd.positional[4] : std::string("B");
  if (!is_alignment_word(alignment)) {
    std::fprintf(stderr, "ivl seq: %s\n", word_problem(ev, alignment, true).c_str());
    return EXIT_USAGE;
  }
  // START and END are read like the start of an advance, so that they fit
  // the interval the same way.
  const function_info& advance = *find_function("advance");
  std::string error;
  prepared_call first, last;
  const std::string_view start_args[] = {{}, interval, start_text, "0", alignment};
  const std::string_view end_args[] = {{}, interval, end_text, "0", alignment};
  if (!prepare_call(ev, advance, start_args, 4, cmd.raw, first, error)) {
    std::fprintf(stderr, "ivl seq: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (!prepare_call(ev, advance, end_args, 4, cmd.raw, last, error)) {
    // Read as an advance's start, END's message names argument 2.
    const std::string as_start = "argument 2 (start)";
    if (error.rfind(as_start, 0) == 0) error = "argument 3 (end)" + error.substr(as_start.size());
    std::fprintf(stderr, "ivl seq: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  const double start = first.numbers[2], end = last.numbers[2];
  if (ivl_missing_letter(start) != 0 || ivl_missing_letter(end) != 0) {
    std::fprintf(stderr, "ivl seq: START and END must be given, not missing\n");
    return EXIT_USAGE;
  }
  const ivl_kind kind = result_kind(first, cmd.raw);
  size_t lines = 0;
  for (double k = 0;; ++k) {
    prepared_call step = first;
    step.numbers[3] = k;
    const call_result r = make_call(ev, step);
    if (r.code != 0) {
      std::fprintf(stderr, "ivl seq: step %.0f: %s\n", k, explain_failure(ev, step, r).c_str());
      // Refused at the first step (nothing written): the call is refused.
      return k == 0 ? EXIT_USAGE : EXIT_FAILED;
    }
    // A custom interval answers .M before its first row and .I after its last.
    const char letter = ivl_missing_letter(r.value);
    if (letter == 'M' && k == 0) {
      std::fprintf(stderr,
                   "ivl seq: START lies before the first row of the custom interval's data set\n");
      return EXIT_USAGE;
    }
    if (letter != 0 || r.value > end) break;
    if (r.value < start) continue;
    if (lines == cmd.limit) {
      std::fprintf(stderr, "ivl seq: stopped after %zu lines; --limit N allows more\n", cmd.limit);
      return EXIT_FAILED;
    }
    const double value = result_value(first, r.value, cmd.raw);
    if (!result_fits(value, kind, error)) {
      std::fprintf(stderr, "ivl seq: %s\n", error.c_str());
      return EXIT_FAILED;
    }
    std::puts(written(value, kind, cmd.format, first.fraction_digits).c_str());
    ++lines;
  }
  return EXIT_OK;
}

}  // namespace cli

// The commands of ivl. Each returns the process exit status:
// 0 success, 1 an evaluation failed (a batch line was malformed, an apply
// row's call failed), 2 the command could not run (bad command line, bad
// value, file errors, the module could not be loaded).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/evaluate.h"

namespace cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Settings of the whole command line.
struct command_line {
  host_settings host;
  bool raw = false;
  bool codes = false;                   // apply --codes
  bool force = false;                   // apply and batch --force: replace a read-only output
  char delimiter = ',';                 // apply and batch --delimiter
  size_t limit = 100000;                // seq --limit
  std::string format;                   // --format, a strftime pattern
  std::vector<std::string> positional;  // the command and its operands
  std::string in_path;                  // batch --in
  std::string out_path;                 // batch --out, apply -o
  std::vector<std::string> adds;        // apply --add
};

int run_batch(evaluator& ev, const command_line& cmd);
int run_apply(evaluator& ev, const command_line& cmd);
int run_seq(evaluator& ev, const command_line& cmd);

// ivl help [TOPIC]: the overview, a topic (intervals, values, calendars) or a
// command's usage; as_error: the overview on standard error, for a command
// line without a command.
int run_help(const std::string& topic, bool as_error = false);

}  // namespace cli

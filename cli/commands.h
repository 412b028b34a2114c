// The commands of ivl. Each returns the process exit status:
// 0 success, 1 an evaluation failed (or a batch line was malformed),
// 2 the command could not run (bad command line, bad value, file errors,
// the module could not be loaded).
#pragma once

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
  std::vector<std::string> positional;  // the command and its operands
  std::string in_path;                  // batch --in
  std::string out_path;                 // batch --out, apply -o
  std::vector<std::string> adds;        // apply --add
};

int run_batch(evaluator& ev, const command_line& cmd);
int run_apply(evaluator& ev, const command_line& cmd);

// Opens the input and output of a streaming command: "" or "-" is standard
// input or output. Refuses an output that is the input file, which would be
// truncated before it is read. On failure prints a message and returns false.
bool open_streams(const std::string& in_path, const std::string& out_path, int& in_fd,
                  int& out_fd);

}  // namespace cli

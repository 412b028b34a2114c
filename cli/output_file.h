// Where a streaming command writes: standard output, or a file that appears
// only when the command succeeds. A regular file (or a name that does not
// exist yet) is written as a temporary file in the same folder and renamed
// over the target at the end, so that a failure part way (a malformed
// record, a full disk, a bad definition found late) leaves the target as it
// was. Other targets (a terminal, a pipe, /dev/null) are written directly.
#pragma once

#include <string>

namespace cli {

class output_file {
 public:
  output_file() = default;
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // path "" or "-" is standard output. The output may not be the input
  // file in_fd reads (it would be overwritten while it is read). On failure
  // returns false with a message.
  bool open(const std::string& path, int in_fd, std::string& error);
  int fd() const { return fd_; }
  // The name to use in messages.
  const std::string& name() const { return shown_; }
  // Whether a failure leaves the target untouched (a temporary file is written).
  bool replaces() const { return !temporary_.empty(); }

  // Closes the output and, for a temporary file, renames it over the target.
  bool commit(std::string& error);
  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  int fd_ = 1;
  bool owned_ = false;
  std::string target_;
  std::string temporary_;
  std::string shown_ = "standard output";
};

// Opens the input of a streaming command: "" or "-" is standard input. On
// failure returns false with a message.
bool open_input_file(const std::string& path, int& fd, std::string& error);

}  // namespace cli

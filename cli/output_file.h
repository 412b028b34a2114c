// Where a streaming command writes: standard output, or a file that appears
// only when the command succeeds. A regular file (or a name that does not
// exist yet) is written as a temporary file .NAME.ivl-XXXXXX in the same
// folder, flushed to the disk and renamed over the target at the end, so that
// a failure part way (a malformed record, a full disk, a bad definition found
// late) leaves the target as it was. Other targets (a terminal, a pipe,
// /dev/null) are written directly.
//
// The temporary file is removed on failure and when a signal that ends the
// program arrives (an interrupt, a hang-up, a broken pipe, a termination
// request); only a kill that cannot be caught (SIGKILL, a power loss) leaves
// one behind.
//
// Replacing a file keeps its owner, group and mode where the caller may set
// them; what could not be kept is told in notices(). The new file has one
// name: other hard links of the old one keep the old contents. A read-only
// target (no write permission for the caller) is replaced only when forced.
//
// Symbolic links on the way to the target are followed, except one in a
// folder that every user may write to and that has the sticky bit (such as
// /tmp), when the link belongs neither to the caller nor to the folder's
// owner: another user may have planted it to make the caller overwrite a
// file of the caller's.
#pragma once

#include <string>
#include <vector>

namespace cli {

class output_file {
 public:
  output_file() = default;
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // path "" or "-" is standard output. The output may not be the input
  // file in_fd reads (it would be overwritten while it is read). force:
  // replace a read-only file. On failure returns false with a message.
  bool open(const std::string& path, int in_fd, bool force, std::string& error);
  int fd() const { return fd_; }
  // The name to use in messages.
  const std::string& name() const { return shown_; }
  // Whether a failure leaves the target untouched (a temporary file is written).
  bool replaces() const { return !temporary_.empty(); }

  // Closes the output and, for a temporary file, flushes it to the disk,
  // renames it over the target and flushes the folder.
  bool commit(std::string& error);
  // Removes the temporary file; the target stays as it was.
  void discard();

  // What the replaced file lost that its user may want to know (an owner
  // that could not be kept, hard links split), one sentence each.
  const std::vector<std::string>& notices() const { return notices_; }

 private:
  int fd_ = 1;
  bool owned_ = false;
  int folder_ = -1;        // the target's folder, for the *at calls
  std::string base_;       // the target's name in folder_
  std::string temporary_;  // the temporary file's name in folder_
  std::string shown_ = "standard output";
  std::vector<std::string> notices_;
};

// Opens the input of a streaming command: "" or "-" is standard input. On
// failure returns false with a message.
bool open_input_file(const std::string& path, int& fd, std::string& error);

}  // namespace cli

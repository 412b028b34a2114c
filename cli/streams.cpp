// Opening the input and output files of the streaming commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace cli {

namespace {

bool is_stdio(const std::string& path) { return path.empty() || path == "-"; }

}  // namespace

// On success the caller gets two open descriptors, with standard input or output standing in for
// an empty path or "-". On failure the message is already printed, a file opened here is closed
// again, and neither descriptor may be used.
bool open_streams(const std::string& in_path, const std::string& out_path, int& in_fd,
                  int& out_fd) {
  in_fd = STDIN_FILENO;
  out_fd = STDOUT_FILENO;
  if (!is_stdio(in_path)) {
    in_fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) {
      std::fprintf(stderr, "ivl: cannot read %s: %s\n", in_path.c_str(), std::strerror(errno));
      return false;
    }
    struct stat st {};
    // Opening a folder read-only succeeds and the first read would fail, so it is caught here.
    if (::fstat(in_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "ivl: cannot read %s: it is a folder\n", in_path.c_str());
      ::close(in_fd);
      return false;
    }
  }
  if (!is_stdio(out_path)) {
    // Writing over the input would truncate it before it is read.
    struct stat in_st {}, out_st {};
    // Device and inode are compared, not names, so a link or redirected standard input is
    // recognised too. An output that does not exist yet fails stat and passes.
    if (::fstat(in_fd, &in_st) == 0 && ::stat(out_path.c_str(), &out_st) == 0 &&
        S_ISREG(in_st.st_mode) && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
      std::fprintf(stderr, "ivl: the output %s is the input file; write to another file\n",
                   out_path.c_str());
      if (in_fd != STDIN_FILENO) ::close(in_fd);
      return false;
    }
    out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) {
      std::fprintf(stderr, "ivl: cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
      if (in_fd != STDIN_FILENO) ::close(in_fd);
      return false;
    }
  }
  return true;
}

}  // namespace cli

// Output files written beside their target and renamed into place.
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

bool is_stdio(const std::string& path) { return path.empty() || path == "-"; }

std::string reason() { return std::strerror(errno); }

}  // namespace

bool open_input_file(const std::string& path, int& fd, std::string& error) {
  fd = STDIN_FILENO;
  if (is_stdio(path)) return true;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + reason();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot read " + path + ": it is a folder";
    ::close(fd);
    fd = -1;
    return false;
  }
  return true;
}

output_file::~output_file() { discard(); }

bool output_file::open(const std::string& path, int in_fd, std::string& error) {
  if (is_stdio(path)) return true;
  shown_ = path;
  struct stat in_st {
  }, out_st{};
  const bool exists = ::stat(path.c_str(), &out_st) == 0;
  if (exists && ::fstat(in_fd, &in_st) == 0 && S_ISREG(in_st.st_mode) &&
      in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
    error = "the output " + path + " is the input file; write to another file";
    return false;
  }
  if (exists && S_ISDIR(out_st.st_mode)) {
    error = "cannot write " + path + ": it is a folder";
    return false;
  }
  if (exists && !S_ISREG(out_st.st_mode)) {
    // A device or a pipe: there is nothing to replace.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot write " + path + ": " + reason();
      fd_ = 1;
      return false;
    }
    owned_ = true;
    return true;
  }
  // The file that will be replaced: through a link, the file it names.
  target_ = path;
  if (exists) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target_ = resolved;
  } else if (::access(path.c_str(), F_OK) != 0 && errno != ENOENT) {
    error = "cannot write " + path + ": " + reason();
    return false;
  }
  const size_t slash = target_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern =
      (folder == "." && slash == std::string::npos ? std::string() : folder + "/") + "." + base +
      ".ivl-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) {
    error =
        "cannot write " + path + ": cannot make a temporary file in " + folder + ": " + reason();
    fd_ = 1;
    return false;
  }
  temporary_ = pattern;
  owned_ = true;
  // The new file keeps the mode of the one it replaces, else the usual one.
  mode_t mode = 0666;
  if (exists) {
    mode = out_st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd_, mode);
  return true;
}

bool output_file::commit(std::string& error) {
  if (!owned_) return true;
  owned_ = false;
  const int fd = fd_;
  fd_ = 1;
  if (::close(fd) != 0) {
    error = "cannot write " + shown_ + ": " + reason();
    discard();
    return false;
  }
  if (temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = "cannot write " + shown_ + ": " + reason();
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void output_file::discard() {
  if (owned_) {
    ::close(fd_);
    owned_ = false;
    fd_ = 1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace cli

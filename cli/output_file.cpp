// Output files written beside their target and renamed into place.
#include "cli/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace cli {

namespace {

bool is_stdio(const std::string& path) { return path.empty() || path == "-"; }

std::string reason() { return std::strerror(errno); }

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// ---------------------------------------------------------------------------
// Removal of the temporary file when a signal ends the program.
//
// The handler does only what is safe in a signal handler: it unlinks a name
// prepared before the file was made, relative to a folder opened before,
// then lets the signal take its default action. A signal that was ignored
// when the program started (nohup, a parent that ignores SIGPIPE) stays
// ignored. Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are left to
// their default action and to the tools that catch them.
// ---------------------------------------------------------------------------
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

struct pending_removal {
  volatile sig_atomic_t armed = 0;
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
pending_removal g_pending;

extern "C" void remove_and_end(int signal_number) {
  const int saved = errno;
  if (g_pending.armed != 0) {
    ::unlinkat(g_pending.folder, g_pending.name, 0);
    g_pending.armed = 0;
  }
  errno = saved;
  // SA_RESETHAND has put back the default action; the signal, blocked while
  // the handler runs, takes it as soon as the handler returns.
  ::raise(signal_number);
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : ENDING_SIGNALS) sigaddset(&set, s);
  return set;
}

void install_removal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = remove_and_end;
  action.sa_mask = ending_signals();
  action.sa_flags = SA_RESETHAND;
  for (int s : ENDING_SIGNALS) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) != 0) continue;
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL)
      ::sigaction(s, &action, nullptr);
  }
}

// Holds back the ending signals while the temporary file and its record for
// the handler change together.
class signals_held {
 public:
  signals_held() {
    const sigset_t set = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~signals_held() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t before_;
};

// Makes .BASE.ivl-XXXXXX in folder (mode 0600, never through a link) and
// records it for the handler. The caller holds the signals.
int make_temporary(int folder, const std::string& base, std::string& name) {
  // The name must fit a folder entry: a long base is cut.
  std::string stem(".");
  stem.append(base, 0, NAME_MAX - 12).append(".ivl-");
  static constexpr char LETTERS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    }
    name = stem;
    for (unsigned char r : random) name += LETTERS[r % (sizeof LETTERS - 1)];
    const int fd = ::openat(folder, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      std::memcpy(g_pending.name, name.c_str(), name.size() + 1);
      g_pending.folder = folder;
      g_pending.armed = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void forget_temporary() {
  g_pending.armed = 0;
  g_pending.folder = -1;
}

// ---------------------------------------------------------------------------
// The target: the folder it is in and its name there.
// ---------------------------------------------------------------------------
struct target {
  int folder = -1;   // opened without following a link at its last step
  std::string base;  // the name in folder
  std::string folder_shown;
  bool exists = false;
  struct stat st {};  // when exists: the file (never a link)
};

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string user_name(uid_t uid) {
  const passwd* p = ::getpwuid(uid);
  return (p != nullptr ? std::string(p->pw_name) + " " : std::string()) + "(uid " +
         std::to_string(uid) + ")";
}

std::string group_name(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return (g != nullptr ? std::string(g->gr_name) + " " : std::string()) + "(gid " +
         std::to_string(gid) + ")";
}

// Walks path one name at a time, following symbolic links by hand so that
// each one is checked against the folder it lies in: a link in a sticky
// folder that everyone may write to is followed only when it belongs to the
// caller or to the folder's owner (the rule the kernel applies when
// fs.protected_symlinks is set). On failure returns false with the reason.
bool find_target(const std::string& path, target& out, std::string& problem) {
  std::vector<std::string> left;  // names still to walk, the next one last
  auto push_names = [&left](const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t slash = text.find('/', start);
      const size_t end = slash == std::string::npos ? text.size() : slash;
      names.push_back(text.substr(start, end - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    left.insert(left.end(), names.rbegin(), names.rend());
  };
  const bool absolute = path[0] == '/';
  int folder = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    problem = reason();
    return false;
  }
  std::string shown = absolute ? "/" : "";
  push_names(path);
  int links = 0;
  auto fail = [&](std::string why) {
    ::close(folder);
    problem = std::move(why);
    return false;
  };
  while (!left.empty()) {
    const std::string name = std::move(left.back());
    left.pop_back();
    if (name.empty() || name == ".") continue;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && left.empty()) {
        out.folder = folder;
        out.base = name;
        out.folder_shown = shown.empty() ? "." : shown;
        out.exists = false;
        return true;
      }
      return fail(reason());
    }
    if (S_ISLNK(st.st_mode)) {
      const std::string link_shown = joined(shown, name);
      if (++links > 40) return fail("too many levels of symbolic links");
      struct stat in {};
      if (::fstat(folder, &in) != 0) return fail(reason());
      if ((in.st_mode & S_ISVTX) != 0 && (in.st_mode & S_IWOTH) != 0 && st.st_uid != ::geteuid() &&
          st.st_uid != in.st_uid) {
        return fail(link_shown + " is a symbolic link of another user, " + user_name(st.st_uid) +
                    ", in " + (shown.empty() ? "." : shown) +
                    ", a sticky folder that every user may write to: such a link is followed "
                    "only when it belongs to you or to the folder's owner; remove it or name "
                    "the file it should lead to");
      }
      std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
      const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
      if (n < 0) return fail(reason());
      if (n == 0) return fail(link_shown + " is an empty symbolic link");
      text.resize(static_cast<size_t>(n));
      if (text[0] == '/') {
        ::close(folder);
        folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
          problem = reason();
          return false;
        }
        shown.assign(1, '/');
      }
      push_names(text);
      continue;
    }
    if (left.empty()) {
      out.folder = folder;
      out.base = name;
      out.folder_shown = shown.empty() ? "." : shown;
      out.exists = true;
      out.st = st;
      if (S_ISDIR(st.st_mode)) return fail("it is a folder");
      return true;
    }
    if (!S_ISDIR(st.st_mode)) return fail(joined(shown, name) + " is not a folder");
    const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(reason());
    ::close(folder);
    folder = next;
    shown = joined(shown, name);
  }
  // The path ends in a folder ("out/", ".", "..", "/").
  return fail("it is a folder");
}

// A file the caller could not write in place: no write permission for the
// caller, or none for anyone (a file root may write but that is marked as
// not to be changed).
bool is_read_only(int folder, const std::string& base, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return ::faccessat(folder, base.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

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

bool output_file::open(const std::string& path, int in_fd, bool force, std::string& error) {
  if (is_stdio(path)) return true;
  shown_ = path;
  target t;
  std::string problem;
  if (!find_target(path, t, problem)) {
    error = "cannot write " + path + ": " + problem;
    return false;
  }
  struct stat in_st {};
  if (t.exists && ::fstat(in_fd, &in_st) == 0 && S_ISREG(in_st.st_mode) &&
      in_st.st_dev == t.st.st_dev && in_st.st_ino == t.st.st_ino) {
    ::close(t.folder);
    error = "the output " + path + " is the input file; write to another file";
    return false;
  }
  if (t.exists && !S_ISREG(t.st.st_mode)) {
    // A device or a pipe: there is nothing to replace.
    fd_ = ::openat(t.folder, t.base.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    const int saved = errno;
    ::close(t.folder);
    if (fd_ < 0) {
      errno = saved;
      error = "cannot write " + path + ": " + reason();
      fd_ = 1;
      return false;
    }
    owned_ = true;
    return true;
  }
  if (t.exists && !force && is_read_only(t.folder, t.base, t.st)) {
    ::close(t.folder);
    error = "cannot write " + path + ": the file is read-only (mode " + octal_mode(t.st.st_mode) +
            "); --force replaces it (the new file keeps that mode)";
    return false;
  }
  // A real descriptor of the folder, so that it can be flushed after the
  // rename (a folder the caller may not read keeps the path-only one).
  const int readable = ::openat(t.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable >= 0) {
    ::close(t.folder);
    t.folder = readable;
  }
  install_removal_handlers();
  {
    signals_held held;
    fd_ = make_temporary(t.folder, t.base, temporary_);
  }
  if (fd_ < 0) {
    error = "cannot write " + path + ": cannot make a temporary file in " + t.folder_shown + ": " +
            reason();
    ::close(t.folder);
    fd_ = 1;
    temporary_.clear();
    return false;
  }
  folder_ = t.folder;
  base_ = t.base;
  owned_ = true;
  if (!t.exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
  }
  // The new file takes the owner, group and mode of the one it replaces.
  struct stat made {};
  ::fstat(fd_, &made);
  if (made.st_uid != t.st.st_uid || made.st_gid != t.st.st_gid) {
    if (::fchown(fd_, t.st.st_uid, t.st.st_gid) != 0 && made.st_gid != t.st.st_gid)
      ::fchown(fd_, static_cast<uid_t>(-1), t.st.st_gid);
    ::fstat(fd_, &made);
  }
  mode_t mode = t.st.st_mode & 07777;
  if (made.st_uid != t.st.st_uid) {
    mode &= ~static_cast<mode_t>(S_ISUID);
    notices_.push_back(path + " now belongs to " + user_name(made.st_uid) + " instead of " +
                       user_name(t.st.st_uid) + ": only root may give a file to another user");
  }
  if (made.st_gid != t.st.st_gid) {
    mode &= ~static_cast<mode_t>(S_ISGID);
    notices_.push_back(path + " now has the group " + group_name(made.st_gid) + " instead of " +
                       group_name(t.st.st_gid) + ": you are not a member of that group");
  }
  ::fchmod(fd_, mode);
  if (t.st.st_nlink > 1) {
    notices_.push_back(path + " had " + std::to_string(t.st.st_nlink) +
                       " names (hard links): it is replaced by a new file under this name only, "
                       "and the other names keep the old contents");
  }
  return true;
}

bool output_file::commit(std::string& error) {
  if (!owned_) return true;
  const int fd = fd_;
  if (!temporary_.empty() && ::fsync(fd) != 0) {
    error = "cannot write " + shown_ + ": " + reason();
    discard();
    return false;
  }
  owned_ = false;
  fd_ = 1;
  if (::close(fd) != 0) {
    error = "cannot write " + shown_ + ": " + reason();
    discard();
    return false;
  }
  if (temporary_.empty()) return true;
  {
    signals_held held;
    if (::renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) {
      error = "cannot write " + shown_ + ": " + reason();
      discard();
      return false;
    }
    forget_temporary();
    temporary_.clear();
  }
  // The rename itself reaches the disk with the folder.
  if (::fsync(folder_) != 0 && errno != EBADF && errno != EINVAL)
    notices_.push_back("the folder of " + shown_ +
                       " could not be flushed to the disk: " + reason());
  ::close(folder_);
  folder_ = -1;
  return true;
}

void output_file::discard() {
  if (owned_) {
    ::close(fd_);
    owned_ = false;
    fd_ = 1;
  }
  if (!temporary_.empty()) {
    signals_held held;
    ::unlinkat(folder_, temporary_.c_str(), 0);
    forget_temporary();
    temporary_.clear();
  }
  if (folder_ >= 0) {
    ::close(folder_);
    folder_ = -1;
  }
}

}  // namespace cli

// The output files of ivl apply and ivl batch when the file or its folder is
// not quite the caller's: links planted by another user, files of other
// owners, read-only files and hard links, signals while the temporary file
// is being written, and a disk that fills up. Each runs the built ivl binary
// against the fault itself; what needs a second user id runs only as root.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string IVL = std::string(IVL_BIN_DIR) + "/ivl";
constexpr uid_t NOBODY = 65534;
const std::string ADD = "n=count('MONTH', a, b)";
const std::string INPUT = "a,b\n2015-01-01,2015-02-01\n";
const std::string OUTPUT = "a,b,n\n2015-01-01,2015-02-01,1\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct run_result {
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it
};

// How a child is started.
struct launch_options {
  uid_t user = static_cast<uid_t>(-1);  // run as this user and its group (root only)
  int input = -1;                       // standard input (else /dev/null)
  bool ignore_hangups = false;          // start with SIGHUP ignored, as nohup does
};

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ivl_out_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Other users must reach the folders inside.
    chmod(dir_.c_str(), 0755);
    write_file(path("in.csv"), INPUT);
    chmod(path("in.csv").c_str(), 0644);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A folder with the given mode (umask aside) and owner.
  void make_folder(const std::string& name, mode_t mode, uid_t owner = 0) {
    ASSERT_EQ(mkdir(path(name).c_str(), 0700), 0) << name;
    ASSERT_EQ(chown(path(name).c_str(), owner, owner), 0) << name;
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0) << name;
  }

  // Starts ivl with the arguments in the test's folder; standard error goes
  // to a file that finish() reads.
  pid_t launch(const std::vector<std::string>& args, const launch_options& how = {}) {
    std::vector<std::string> all = {IVL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err = path("stderr");
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = how.input >= 0 ? how.input : open("/dev/null", O_RDONLY);
    const int out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || error < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(error, 2) < 0 || chdir(dir_.c_str()) != 0)
      _exit(120);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (how.ignore_hangups) signal(SIGHUP, SIG_IGN);
    if (how.user != static_cast<uid_t>(-1) &&
        (setgroups(0, nullptr) != 0 || setgid(how.user) != 0 || setuid(how.user) != 0))
      _exit(121);
    execv(IVL.c_str(), argv.data());
    _exit(122);
  }

  run_result finish(pid_t pid) {
    run_result r;
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.err = read_file(path("stderr"));
    return r;
  }

  run_result run(const std::vector<std::string>& args, const launch_options& how = {}) {
    return finish(launch(args, how));
  }

  // The temporary files left in a folder of the test.
  std::vector<std::string> leftovers(const std::string& folder = "") const {
    std::vector<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? dir_ : path(folder)))
      if (entry.path().filename().string().find(".ivl-") != std::string::npos)
        found.push_back(entry.path().filename().string());
    return found;
  }

  std::string dir_;
};

bool is_root() { return geteuid() == 0; }

// Makes a symbolic link as the given user, from a child that takes that
// user's id (the link then belongs to it).
bool plant_link(const std::string& text, const std::string& link, uid_t user) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(1);
    _exit(symlink(text.c_str(), link.c_str()) == 0 ? 0 : 2);
  }
  int wstatus = 0;
  return waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

bool is_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---- links ------------------------------------------------------------------

struct link_case {
  const char* name;
  const char* link;  // made in the test's folder
  const char* text;  // what it points to
  uid_t planter;
  const char* out;  // the -o argument
  bool refused;
};

TEST_F(OutputFile, ALinkOfAnotherUserInAStickySharedFolderIsNotFollowed) {
  if (!is_root()) GTEST_SKIP() << "planting a link as another user needs root";
  make_folder("sticky", 01777);           // like /tmp
  make_folder("nobodys", 01777, NOBODY);  // sticky and shared, owned by the link's maker
  make_folder("shared", 0777);            // shared without the sticky bit
  make_folder("private", 0700);
  const link_case cases[] = {
      {"another user's link", "sticky/report.csv", "../private/f.csv", NOBODY, "sticky/report.csv",
       true},
      {"another user's link to a folder on the way", "sticky/d", "../private", NOBODY,
       "sticky/d/f.csv", true},
      {"an absolute link", "sticky/abs.csv", "/PRIVATE/f.csv", NOBODY, "sticky/abs.csv", true},
      {"the caller's own link", "sticky/mine.csv", "../private/f.csv", 0, "sticky/mine.csv", false},
      {"a link of the folder's owner", "nobodys/report.csv", "../private/f.csv", NOBODY,
       "nobodys/report.csv", false},
      {"a shared folder without the sticky bit", "shared/report.csv", "../private/f.csv", NOBODY,
       "shared/report.csv", false},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string secret = path("private/f.csv");
    write_file(secret, "secret\n");
    chmod(secret.c_str(), 0600);
    std::string text = c.text;
    if (text.rfind("/PRIVATE", 0) == 0) text = path("private") + text.substr(8);
    ASSERT_TRUE(plant_link(text, path(c.link), c.planter));
    const run_result r = run({"apply", "in.csv", "-o", c.out, "--add", ADD});
    EXPECT_TRUE(is_link(path(c.link)));
    if (c.refused) {
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("is a symbolic link of another user, nobody (uid 65534)"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("no output was written"), std::string::npos) << r.err;
      EXPECT_EQ(read_file(secret), "secret\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(secret), OUTPUT);
      struct stat st {};
      ASSERT_EQ(stat(secret.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_TRUE(leftovers("private").empty());
  }
}

// ---- owners, modes, read-only files and hard links --------------------------

TEST_F(OutputFile, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (!is_root()) GTEST_SKIP() << "a file of another user needs root";
  // Root writes over another user's private file: it stays that user's.
  write_file(path("out.csv"), "old\n");
  ASSERT_EQ(chown(path("out.csv").c_str(), NOBODY, NOBODY), 0);
  ASSERT_EQ(chmod(path("out.csv").c_str(), 02640), 0);
  const run_result r = run({"apply", "in.csv", "-o", "out.csv", "--add", ADD});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(path("out.csv")), OUTPUT);
  struct stat st {};
  ASSERT_EQ(stat(path("out.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NOBODY);
  EXPECT_EQ(st.st_gid, NOBODY);
  EXPECT_EQ(st.st_mode & 07777, 02640u);

  // A user who may not give the file back to its owner is told what changed.
  make_folder("shared", 0777);
  const std::string roots = path("shared/out.csv");
  write_file(roots, "old\n");
  chmod(roots.c_str(), 0644);
  const launch_options as_nobody{NOBODY};
  const run_result refused =
      run({"apply", "in.csv", "-o", "shared/out.csv", "--add", ADD}, as_nobody);
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("the file is read-only (mode 0644); --force replaces it"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(read_file(roots), "old\n");
  const run_result forced =
      run({"apply", "in.csv", "-o", "shared/out.csv", "--force", "--add", ADD}, as_nobody);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.err.find("note: shared/out.csv now belongs to nobody (uid 65534) instead of "
                            "root (uid 0)"),
            std::string::npos)
      << forced.err;
  EXPECT_NE(forced.err.find("now has the group"), std::string::npos) << forced.err;
  ASSERT_EQ(stat(roots.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NOBODY);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(roots), OUTPUT);
}

TEST_F(OutputFile, AReadOnlyFileIsReplacedOnlyWithForceAndHardLinksAreSplit) {
  struct command {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string output;
  };
  const command commands[] = {
      {"apply", {"apply", "in.csv", "-o", "out.csv", "--add", ADD}, "", OUTPUT},
      {"batch",
       {"batch", "--in", "in.csv", "--out", "out.csv"},
       "count,MONTH,2015-01-31,2015-02-01\n",
       "1,0,0\n"},
  };
  for (const command& c : commands) {
    SCOPED_TRACE(c.name);
    if (!c.input.empty()) write_file(path("in.csv"), c.input);
    for (mode_t mode : {0444, 0400, 0000}) {
      write_file(path("out.csv"), "old\n");
      chmod(path("out.csv").c_str(), mode);
      const run_result refused = run(c.args);
      EXPECT_EQ(refused.status, 2) << refused.err;
      EXPECT_NE(refused.err.find("cannot write out.csv: the file is read-only"), std::string::npos)
          << refused.err;
      EXPECT_EQ(read_file(path("out.csv")), "old\n");
      std::vector<std::string> forced_args = c.args;
      forced_args.push_back("--force");
      const run_result forced = run(forced_args);
      EXPECT_EQ(forced.status, 0) << forced.err;
      EXPECT_EQ(read_file(path("out.csv")), c.output);
      struct stat st {};
      ASSERT_EQ(stat(path("out.csv").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      unlink(path("out.csv").c_str());
    }
    // A file with a second name: the new file has only the name written to.
    write_file(path("out.csv"), "old\n");
    ASSERT_EQ(link(path("out.csv").c_str(), path("other.csv").c_str()), 0);
    const run_result linked = run(c.args);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.err.find("out.csv had 2 names (hard links)"), std::string::npos) << linked.err;
    EXPECT_EQ(read_file(path("out.csv")), c.output);
    EXPECT_EQ(read_file(path("other.csv")), "old\n");
    unlink(path("other.csv").c_str());
    EXPECT_TRUE(leftovers().empty());
  }
}

// ---- signals ------------------------------------------------------------------

TEST_F(OutputFile, ASignalDuringApplyRemovesTheTemporaryFile) {
  // Starts apply reading from a pipe and waits until its temporary file is
  // there; the write end of the pipe is left in *feed.
  auto start = [&](launch_options how, int* feed, std::string* temporary) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    how.input = fds[0];
    const pid_t pid = launch({"apply", "-", "-o", "out.csv", "--add", ADD}, how);
    close(fds[0]);
    *feed = fds[1];
    // The header and a row, then the input stays open: apply waits for more.
    EXPECT_EQ(write(*feed, INPUT.data(), INPUT.size()), static_cast<ssize_t>(INPUT.size()));
    for (int waited = 0; waited < 2000 && temporary->empty(); ++waited) {
      const std::vector<std::string> now = leftovers();
      if (!now.empty())
        *temporary = now[0];
      else
        poll(nullptr, 0, 10);
    }
    return pid;
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(sig));
    write_file(path("out.csv"), "old\n");
    int feed = -1;
    std::string temporary;
    const pid_t pid = start({}, &feed, &temporary);
    EXPECT_EQ(temporary.rfind(".out.csv.ivl-", 0), 0u) << temporary;
    EXPECT_EQ(temporary.size(), sizeof ".out.csv.ivl-XXXXXX" - 1) << temporary;
    kill(pid, sig);
    const run_result r = finish(pid);
    close(feed);
    EXPECT_EQ(r.signal, sig);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(read_file(path("out.csv")), "old\n");
  }

  // A hang-up ignored from the start (nohup) stays ignored: the run goes on.
  int feed = -1;
  std::string temporary;
  launch_options nohup;
  nohup.ignore_hangups = true;
  const pid_t pid = start(nohup, &feed, &temporary);
  EXPECT_FALSE(temporary.empty());
  kill(pid, SIGHUP);
  poll(nullptr, 0, 50);
  close(feed);
  const run_result r = finish(pid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(path("out.csv")), OUTPUT);
  EXPECT_TRUE(leftovers().empty());

  // A kill that cannot be caught leaves the file, under the name the help
  // gives for cleaning up by hand.
  temporary.clear();
  const pid_t killed = start({}, &feed, &temporary);
  kill(killed, SIGKILL);
  EXPECT_EQ(finish(killed).signal, SIGKILL);
  close(feed);
  EXPECT_EQ(leftovers(), std::vector<std::string>{temporary});
  EXPECT_EQ(temporary.rfind(".out.csv.ivl-", 0), 0u) << temporary;
}

// ---- a full disk -----------------------------------------------------------

TEST_F(OutputFile, AFullDiskNamesTheReasonAndLeavesTheFileAsItWas) {
  const run_result apply = run({"apply", "in.csv", "-o", "/dev/full", "--add", ADD});
  EXPECT_EQ(apply.status, 2);
  EXPECT_NE(apply.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
      << apply.err;
  write_file(path("requests"), "count,MONTH,2015-01-31,2015-02-01\n");
  const run_result batch = run({"batch", "--in", "requests", "--out", "/dev/full"});
  EXPECT_EQ(batch.status, 2);
  EXPECT_NE(batch.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
      << batch.err;

  // A real file system that fills up: a small tmpfs in a mount namespace of
  // its own (needs root and a kernel that allows it).
  if (!is_root()) GTEST_SKIP() << "mounting a small file system needs root";
  std::string rows = "a,b\n";
  for (int i = 0; i < 4000; ++i) rows += "2015-01-01,2015-02-01\n";
  write_file(path("big.csv"), rows);
  make_folder("small", 0755);
  write_file(path("fill.sh"),
             "mount -t tmpfs -o size=64k tmpfs small || exit 99\n"
             "echo old > small/out.csv\n"
             "'" +
                 IVL + "' apply big.csv -o small/out.csv --add \"" + ADD +
                 "\" 2> err\n"
                 "echo $? > status\n"
                 "cat small/out.csv > after\n"
                 "ls -a small > listing\n");
  const std::string script =
      "cd '" + dir_ + "' && unshare -m --propagation private sh fill.sh >/dev/null 2>&1";
  const int ran = std::system(script.c_str());
  if (!WIFEXITED(ran) || WEXITSTATUS(ran) == 99 || read_file(path("status")).empty())
    GTEST_SKIP() << "no tmpfs could be mounted here";
  EXPECT_EQ(read_file(path("status")), "2\n");
  EXPECT_NE(read_file(path("err")).find("cannot write small/out.csv: No space left on device"),
            std::string::npos)
      << read_file(path("err"));
  EXPECT_EQ(read_file(path("after")), "old\n");
  EXPECT_EQ(read_file(path("listing")), ".\n..\nout.csv\n");
}

}  // namespace

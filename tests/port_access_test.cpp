// Text from outside made printable, and why a terminal cannot be used: lock files anybody may
// put in place, process ids and names, groups, terminals people use, links left behind.
#include "system/port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "system/port_list.h"
#include "system/printable.h"
#include "system/qt_comm.h"

using namespace platform;

namespace {

TEST(PrintableTest, ControlsBytesThatAreNotUtf8AndLongTextsAreMadePrintable) {
  const std::string a64(64, 'a'), e100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  const std::pair<std::string, std::string> cases[] = {
      {"ttyUSB0", "ttyUSB0"},
      {"", ""},
      {"\x1b[31mred", "\\x1b[31mred"},               // a terminal's escape sequence
      {"a\nb\tc\x07\r", "a\\x0ab\\x09c\\x07\\x0d"},  // line breaks, tab, bell
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x7f", "\\x7f"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},  // é, 日本
      {"sim\xFF\xFE", "sim\\xff\\xfe"},  // not UTF-8
      {"\xC2\x9B"
       "2J",
       "\\xc2\\x9b2J"},                              // CSI of the C1 controls
      {"a\xE2\x80\xAEtxt", "a\\xe2\\x80\\xaetxt"},   // right-to-left override
      {"\xE2\x80\xA8", "\\xe2\\x80\\xa8"},           // line separator
      {"\xC0\xAF", "\\xc0\\xaf"},                    // an overlong "/"
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"ok\xE2\x82", "ok\\xe2\\x82"},                // cut short
      {"a\\x1b", "a\\\\x1b"},                        // never taken for an escape
      {a64, a64},
      {a64 + "b", std::string(61, 'a') + "..."},
      {e100, e100.substr(0, 2 * 61) + "..."},  // cut at a character
      {std::string(16, '\x01'),
       [] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "\\x01";
         return s;
       }()},
      {std::string(17, '\x01'),
       [] {
         std::string s;
         for (int i = 0; i < 15; ++i) s += "\\x01";  // no escape cut in half
         return s + "...";
       }()},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(Printable(text), shown) << shown;
    EXPECT_EQ(IsPrintable(text), text == shown) << shown;
  }
  EXPECT_EQ(Printable("/run/user/1000/tovra2/ports/sim0", 12), "/run/user...");
}

TEST(PortAccessTest, OnlyNumbersFromOneToPidMaxAreProcessIds) {
  const std::pair<const char*, int64_t> cases[] = {
      {"4242\ntovra2\nhost\n", 4242},
      {"      4242\n", 4242},
      {"4194304\n", 4194304},
      {"4194305\n", 0},
      {"4294967295\n", 0},  // (pid_t)-1: kill(-1, 0) would ask about every process
      {"2147483648\n", 0},
      {"-1\n", 0},
      {"0\n", 0},
      {"-4242\n", 0},
      {"99999999999999999999999999\n", 0},
      {"12 34\n", 0},
      {"0x10\n", 0},
      {"\x1b[2J42\n", 0},
      {"42\x1b[2J\n", 0},
      {"", 0},
  };
  for (const auto& [text, pid] : cases) EXPECT_EQ(LockFilePid(text, 4194304), pid) << text;
  EXPECT_EQ(LockFilePid("300\n", 299), 0);
  EXPECT_EQ(LockFilePid("299\n", 299), 299);
  EXPECT_GE(PidMax(), 301);
  EXPECT_LE(PidMax(), 4194304);
  for (const std::string& lock : LockFilePaths("/dev/ttyUSB0"))
    EXPECT_NE(lock.rfind("/tmp/", 0), 0u) << lock;
}

// Runs `f` in a child process and returns what it returned; nothing when it did not return within
// a generous while (a hang-catcher, not a figure).
std::optional<std::string> Guarded(const std::function<std::string()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::string text = f();
    const ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  bool ended = false;
  for (int waited = 0; waited < 30000 && !ended; waited += 100) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0)
      ended = true;
    else
      text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (!ended) ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!ended) return std::nullopt;
  return text;
}

std::string Told(const PortProblem& p) {
  return p.reason + (p.fix.empty() ? "" : "; " + p.fix);
}

// A process of this test's that sleeps until it is ended, under the name `name`, as the leader
// of a session of its own whose controlling terminal is `terminal` (if given).
class Sleeper {
 public:
  explicit Sleeper(const std::string& name, const std::string& terminal = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
      if (!terminal.empty()) {
        ::setsid();
        // Opened by a session leader without one: its controlling terminal now.
        if (::open(terminal.c_str(), O_RDWR) < 0) ::_exit(1);
      }
      const ssize_t n = ::write(ready[1], "r", 1);
      (void)n;
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) pid_ = -1;
    ::close(ready[0]);
  }
  ~Sleeper() { End(); }
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

pid_t GonePid() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return gone;
}

// A pseudo-terminal of this test's whose opening failed (the open itself is not made: what it
// failed with is given), and its lock file in the first lock folder this user may write to,
// where anybody may put anything.
class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    int slave = -1;
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    // Not held here: only a lock file can name a holder.
    ::close(slave);
    device_ = name;
    for (const std::string& path : LockFilePaths(device_)) {
      const std::string folder = path.substr(0, path.rfind('/'));
      if (::access(folder.c_str(), W_OK) == 0) {
        lock_ = path;
        break;
      }
    }
    if (lock_.empty()) GTEST_SKIP() << "no lock folder this user may write to";
    char real[PATH_MAX];
    ASSERT_NE(::realpath(lock_.substr(0, lock_.rfind('/')).c_str(), real), nullptr);
    shown_ = std::string(real) + lock_.substr(lock_.rfind('/'));
    char folder[] = "/tmp/tovra2-locks-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    scratch_ = folder;
  }
  void TearDown() override {
    if (!lock_.empty()) std::system(("rm -rf '" + lock_ + "'").c_str());
    if (!scratch_.empty()) std::system(("rm -rf '" + scratch_ + "'").c_str());
    ::close(master_);
  }
  void Write(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  std::string Failure() {
    const std::string device = device_;
    const std::optional<std::string> told =
        Guarded([device] { return Told(OpenFailure(device, "Device or resource busy")); });
    return told.value_or("(no answer within 30 s)");
  }
  int master_ = -1;
  std::string device_, lock_, shown_, scratch_;
};

TEST_F(LockFileTest, WhatIsNoLockFileIsPassedOverAtOnce) {
  const std::string none = "could not be opened (Device or resource busy)";
  const std::string dead = std::to_string(GonePid());
  const std::string target = scratch_ + "/named";
  Write(target, dead + "\n");
  const std::string huge = std::string(200, '7');
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO nobody writes to", [&] { ASSERT_EQ(::mkfifo(lock_.c_str(), 0666), 0); }},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", lock_.c_str()), 0); }},
      // Never "remove <what the link leads to> as root".
      {"a link to a file naming a process gone",
       [&] { ASSERT_EQ(::symlink(target.c_str(), lock_.c_str()), 0); }},
      {"a folder", [&] { ASSERT_EQ(::mkdir(lock_.c_str(), 0755), 0); }},
      {"a number longer than a lock file", [&] { Write(lock_, huge + "\n"); }},
      {"a gigabyte without a line",
       [&] {
         Write(lock_, huge);
         ASSERT_EQ(::truncate(lock_.c_str(), 1 << 30), 0);
       }},
      {"4294967295", [&] { Write(lock_, "4294967295\n"); }},
      {"-1", [&] { Write(lock_, "-1\n"); }},
      {"0", [&] { Write(lock_, "0\n"); }},
      {"beyond pid_max", [&] { Write(lock_, std::to_string(PidMax() + 1) + "\n"); }},
      {"garbage", [&] { Write(lock_, "\x1b[2J\x1b]0;owned\x07\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_EQ(Failure(), none);
    std::system(("rm -rf '" + lock_ + "'").c_str());
  }
}

TEST_F(LockFileTest, ALockOfAProcessGoneIsToBeRemovedByItsOwnName) {
  // A gigabyte that starts as a lock file does: only its start is read.
  Write(lock_, std::to_string(GonePid()) + "\ntovra2\nhost\n");
  ASSERT_EQ(::truncate(lock_.c_str(), 1 << 30), 0);
  EXPECT_EQ(Failure(), "locked by a process that no longer runs; remove " + shown_ + " as root");
}

TEST_F(LockFileTest, AHoldersNameIsShownPrintable) {
  Sleeper holder("\x1b]0;owned\x07\n");
  ASSERT_GT(holder.pid(), 0);
  Write(lock_, std::to_string(holder.pid()) + "\n");
  EXPECT_EQ(Failure(), "in use by process " + std::to_string(holder.pid()) +
                           " (\\x1b]0;owned\\x07\\x0a); close that program");
  EXPECT_EQ(ProcessText(holder.pid()),
            "process " + std::to_string(holder.pid()) + " (\\x1b]0;owned\\x07\\x0a)");
}

// The serial library reads its own lock file before it opens a port: what is not a regular file
// there is never opened by it, and the port is said to be unusable at once.
TEST_F(LockFileTest, TheSerialLibraryNeverMeetsALockFileThatIsNoFile) {
  const std::string lock = LibraryLockPath(device_);
  ASSERT_FALSE(lock.empty());
  char real[PATH_MAX];
  ASSERT_NE(::realpath(lock.substr(0, lock.rfind('/')).c_str(), real), nullptr);
  const std::string told = "its lock file is not a file; remove " + std::string(real) +
                           lock.substr(lock.rfind('/')) + " as root";
  const std::pair<const char*, std::function<int()>> cases[] = {
      {"a FIFO nobody writes to", [&] { return ::mkfifo(lock.c_str(), 0666); }},
      {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", lock.c_str()); }},
      {"a folder", [&] { return ::mkdir(lock.c_str(), 0755); }},
  };
  const std::string device = device_;
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    ASSERT_EQ(make(), 0);
    const std::optional<std::string> opened = Guarded([device] {
      QtCommBackend backend;
      return backend.Open(device) == INVALID_HANDLE_VALUE ? Told(backend.LastOpenProblem())
                                                          : std::string("opened");
    });
    EXPECT_EQ(opened.value_or("(no answer within 30 s)"), told);
    std::system(("rm -rf '" + lock + "'").c_str());
  }
}

TEST(PermissionTest, OnlyGroupsForSerialPortsAreNamed) {
  const std::pair<const char*, std::string> cases[] = {
      {"dialout",
       "permission denied; add yourself to the dialout group: sudo adduser $USER dialout, then "
       "log in again"},
      {"uucp",
       "permission denied; add yourself to the uucp group: sudo adduser $USER uucp, then log in "
       "again"},
      // Every user's terminal would be open to a member.
      {"tty", "permission denied: a terminal of logins"},
      {"", "permission denied; ask the administrator for access to /dev/ttyS4"},
      {"disk", "permission denied; ask the administrator for access to /dev/ttyS4"},
      {"wheel", "permission denied; ask the administrator for access to /dev/ttyS4"},
  };
  for (const auto& [group, told] : cases)
    EXPECT_EQ(Told(PermissionProblem("/dev/ttyS4", group)), told) << group;
}

// As an ordinary user (nobody), on terminals of root's given to various groups.
TEST(PermissionTest, AnOrdinaryUserIsToldWhomToAsk) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to hand terminals to groups";
  // (Each look-up overwrites the one before.)
  const auto gid = [](const char* name) -> std::optional<gid_t> {
    const group* g = ::getgrnam(name);
    return g ? std::optional<gid_t>(g->gr_gid) : std::nullopt;
  };
  const std::optional<gid_t> dialout = gid("dialout"), tty = gid("tty"), disk = gid("disk");
  if (!dialout || !tty || !disk) GTEST_SKIP() << "needs the groups dialout, tty and disk";
  const std::pair<gid_t, std::string> cases[] = {
      {*dialout, "add yourself to the dialout group"},
      {*tty, "permission denied: a terminal of logins"},
      {*disk, "ask the administrator for access to "},
      {0, "ask the administrator for access to "},
  };
  for (const auto& [group, told] : cases) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    ASSERT_EQ(::chown(name, 0, group), 0);
    ASSERT_EQ(::chmod(name, 0660), 0);
    const std::string device = name;
    const std::optional<std::string> said = Guarded([device] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        return std::string("(still root)");
      return Told(OpenFailure(device, "Permission denied"));
    });
    ::close(master);
    ASSERT_TRUE(said);
    EXPECT_NE(said->find(told), std::string::npos) << *said;
    if (group != *dialout) {
      EXPECT_EQ(said->find("adduser"), std::string::npos) << *said;
    }
  }
}

// A pseudo-terminal, its links, and their times.
class TerminalInUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-inuse-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    pty_ = name;
    struct stat st {};
    ASSERT_EQ(::stat(name, &st), 0);
    made_ = st.st_ctim;
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // A link at `at` (below the test's folder) to `to`, made at `when`.
  std::string Link(const std::string& to, const std::string& at, const struct timespec& when) {
    const std::string link = root_ + "/" + at;
    EXPECT_EQ(::symlink(to.c_str(), link.c_str()), 0) << link;
    const struct timespec times[2] = {when, when};
    EXPECT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << link;
    return link;
  }
  struct timespec Plus(long seconds, long nanoseconds = -1) const {
    struct timespec t = made_;
    t.tv_sec += seconds;
    if (nanoseconds >= 0) t.tv_nsec = nanoseconds;
    return t;
  }
  std::string root_, pty_;
  int master_ = -1, slave_ = -1;
  struct timespec made_ {};
};

// The number of a pseudo-terminal whose simulator was killed goes to the next one opened: a
// link made before the terminal it leads to is never followed to it. The link that names the
// terminal counts, wherever it is on the way.
TEST_F(TerminalInUseTest, ALinkMadeBeforeItsPseudoTerminalIsLeftBehind) {
  const std::string before = root_ + "/before", after = root_ + "/after";
  const struct timespec earlier = Plus(-60), later = Plus(60);
  ASSERT_EQ(::mkdir(before.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(after.c_str(), 0700), 0);
  const std::string stale = Link(pty_, "before/dead", earlier);
  const std::string fresh = Link(pty_, "after/live", later);
  struct Case {
    std::string link;
    std::string namer;  // the link named in the reason; empty: usable
  };
  const Case cases[] = {
      {stale, stale},
      {fresh, ""},
      {Link(fresh, "old-to-new", earlier), ""},   // a lasting name for a new link
      {Link(stale, "new-to-old", later), stale},  // a new name for a link left behind
      {Link(after + "/../before/dead", "dots", later), stale},
      {Link(pty_, "same-second-coarse", Plus(0, 0)), ""},  // a file system of whole seconds
      {Link(pty_, "second-before-coarse", Plus(-1, 0)), root_ + "/second-before-coarse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    PortProblem why;
    const std::optional<TerminalNode> node = OpenableTerminal(c.link, &why);
    if (c.namer.empty()) {
      EXPECT_TRUE(node) << Told(why);
    } else {
      EXPECT_FALSE(node);
      EXPECT_EQ(Told(why),
                "a link left behind, to " + pty_ + ", another terminal now; remove " + c.namer);
    }
  }
  // The program's own open says the same, and opens nothing.
  QtCommBackend backend;
  EXPECT_EQ(backend.Open(stale), INVALID_HANDLE_VALUE);
  EXPECT_EQ(backend.LastOpenProblem().fix, "remove " + stale);
  // The path itself names no link: nothing left behind.
  EXPECT_TRUE(OpenableTerminal(pty_));

  EXPECT_TRUE(LeftBehind(stale));
  EXPECT_FALSE(LeftBehind(fresh));
  EXPECT_TRUE(LeftBehind(Link(root_ + "/missing", "nowhere", later)));
  EXPECT_FALSE(LeftBehind(Link("/etc/hostname", "file", earlier)));  // no terminal
  EXPECT_FALSE(LeftBehind(before));                                  // no link
}

// Another session's controlling terminal (a login's, a shell's) is never opened, whoever's it
// is and however it is reached; once the session is over it is a terminal like another.
TEST_F(TerminalInUseTest, ASessionsTerminalIsLeftAlone) {
  Sleeper shell("\x1b[2Jshell", pty_);
  ASSERT_GT(shell.pid(), 0);
  const std::string link = Link(pty_, "link", Plus(1));
  const std::string told =
      "the terminal of process " + std::to_string(shell.pid()) + " (\\x1b[2Jshell), left alone";
  struct stat st {};
  ASSERT_EQ(::stat(pty_.c_str(), &st), 0);
  EXPECT_EQ(SessionOf(st.st_rdev), shell.pid());
  for (const std::string& path : {pty_, link}) {
    PortProblem why;
    EXPECT_FALSE(OpenableTerminal(path, &why)) << path;
    EXPECT_EQ(Told(why), told);
  }
  QtCommBackend backend;
  EXPECT_EQ(backend.Open(link), INVALID_HANDLE_VALUE);
  EXPECT_EQ(backend.LastOpenProblem().reason, told);
  // Still listed as a virtual port: the search says why it leaves it alone.
  const std::string ports = root_ + "/ports";
  ASSERT_EQ(::mkdir(ports.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(pty_.c_str(), (ports + "/term0").c_str()), 0);
  ASSERT_EQ(VirtualPorts(ports).size(), 1u);

  shell.End();
  EXPECT_TRUE(OpenableTerminal(link));
  const THandle h = backend.Open(link);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  backend.Close(h);
}

}  // namespace

// Which devices count as terminals, and where virtual ports are looked for.
#include "system/port_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "system/port_access.h"
#include "system/printable.h"
#include "system/qt_comm.h"

using namespace platform;

namespace {

const char* kDrivers =
    "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
    "/dev/console         /dev/console    5       1 system:console\n"
    "/dev/ptmx            /dev/ptmx       5       2 system\n"
    "usbserial            /dev/ttyUSB   188 0-511 serial\n"
    "acm                  /dev/ttyACM   166 0-255 serial\n"
    "serial               /dev/ttyS       4 64-111 serial\n"
    "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
    "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
    "unknown              /dev/tty        4 1-63 console\n";

TEST(PortListTest, OnlySerialAndPseudoTerminalSlavesAreTerminalsToOpen) {
  struct Row {
    unsigned major, minor;
    bool terminal;
  };
  const Row rows[] = {
      {188, 0, true}, {166, 3, true},  {4, 64, true}, {4, 111, true},
      {136, 7, true}, {4, 112, false}, {4, 1, false}, {5, 0, false},
      {5, 2, false},  {128, 7, false}, {1, 3, false}, {10, 130, false},  // /dev/null, /dev/watchdog
  };
  for (const Row& r : rows)
    EXPECT_EQ(TtyDriversCover(kDrivers, r.major, r.minor), r.terminal) << r.major << ":" << r.minor;
  EXPECT_FALSE(IsTerminalDevice("/dev/null"));
  EXPECT_FALSE(IsTerminalDevice("/etc/hostname"));
}

TEST(PortListTest, ActiveConsoles) {
  EXPECT_TRUE(IsActiveConsole("tty0 ttyS0\n", "/dev/ttyS0"));
  EXPECT_TRUE(IsActiveConsole("ttyAMA0\n", "/dev/ttyAMA0"));
  EXPECT_FALSE(IsActiveConsole("tty0 ttyS0\n", "/dev/ttyS1"));
  EXPECT_FALSE(IsActiveConsole("tty0 ttyS10\n", "/dev/ttyS1"));
  EXPECT_FALSE(IsActiveConsole("", "/dev/ttyS0"));
  EXPECT_TRUE(IsActiveConsole("pts/3", "/dev/pts/3"));
  EXPECT_FALSE(IsActiveConsole("ttyS0", "/tmp/ttyS0"));
}

TEST(PortListTest, VirtualPortsFolder) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(VirtualPortsDir(), "/run/user/1000/tovra2/ports");

  ::unsetenv("XDG_RUNTIME_DIR");
  // As a user of its own (whose folder in /tmp a simulator run here cannot have made), this
  // test's files shown as that user's.
  const uid_t user = 54321, me = ::getuid();
  const std::string base = "/tmp/tovra2-" + std::to_string(user);
  SetPathView(PathView{user, [&base, me](const char* path, struct stat* st) {
                         if (::lstat(path, st) != 0) return -1;
                         if (path == base && st->st_uid == me) st->st_uid = user;
                         return 0;
                       }});
  const struct Reset {
    ~Reset() { SetPathView(std::nullopt); }
  } reset;
  struct stat st {};
  if (::lstat(base.c_str(), &st) == 0) GTEST_SKIP() << base << " is in use";
  // In /tmp only a folder of the user's that nobody else may enter is used.
  ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
  ::chmod(base.c_str(), 0755);
  PortProblem why;
  EXPECT_EQ(VirtualPortsDir(&why), "");
  EXPECT_EQ(why.reason, base + " is not a folder of yours closed to others");
  ::chmod(base.c_str(), 0700);
  EXPECT_EQ(VirtualPortsDir(), base + "/ports");
  ::rmdir(base.c_str());
  ASSERT_EQ(::symlink("/tmp", base.c_str()), 0);
  EXPECT_EQ(VirtualPortsDir(), "");
  ::unlink(base.c_str());
  // Nobody's: nothing to tell.
  why = {};
  EXPECT_EQ(VirtualPortsDir(&why), "");
  EXPECT_EQ(why.reason, "");
}

TEST(PortAccessTest, LockFiles) {
  EXPECT_EQ(LockFilePid("4242\ntovra2\nhost\n"), 4242);  // Qt's form
  EXPECT_EQ(LockFilePid("      4242\n"), 4242);          // UUCP's, in ten columns
  EXPECT_EQ(LockFilePid(""), 0);
  EXPECT_EQ(LockFilePid("x42\n"), 0);
  EXPECT_EQ(LockFilePid("42 x\n"), 0);
  EXPECT_EQ(LockFilePid("-7\n"), 0);
  const std::vector<std::string> paths = LockFilePaths("/dev/pts/3");
  EXPECT_EQ(paths.front(), "/var/lock/LCK..pts_3");
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/run/lock/LCK..pts_3"), paths.end());
  EXPECT_EQ(LockFilePaths("/dev/ttyUSB0").front(), "/var/lock/LCK..ttyUSB0");
}

// Who the checks are made for: this process's user (as root, other users' files are made for
// real), or an ordinary user (uid 1000) the checks are told they are, this test's files shown as
// that user's. Either way the same links are listed and opened, and the same ones are not.
enum class As { kThisUser, kOrdinaryUser };

// Registered links to what is no port, or to a port by a way another user could change:
// neither listed nor ever opened.
class HostileLinksTest : public ::testing::TestWithParam<As> {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-links-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root = folder;
    ports = root + "/ports";
    ASSERT_EQ(::mkdir(ports.c_str(), 0700), 0);
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const bool ordinary = GetParam() == As::kOrdinaryUser;
    if (ordinary || !RealOwners()) {
      const uid_t me = ::getuid();
      SetPathView(PathView{ordinary ? kOrdinary : me,
                           [this, me, ordinary](const char* path, struct stat* st) {
                             if (::lstat(path, st) != 0) return -1;
                             const std::string p = path;
                             const bool ours = p.rfind(root, 0) == 0 || p == name;
                             if (others.count(p))
                               st->st_uid = kOther;
                             else if (ordinary && ours && st->st_uid == me)
                               st->st_uid = kOrdinary;
                             return 0;
                           }});
    }
  }
  void TearDown() override {
    SetPathView(std::nullopt);
    ::close(slave);
    ::close(master);
    std::system(("rm -rf '" + root + "'").c_str());
  }
  // Whether other users' files are made for real (as root), not shown so by the view.
  bool RealOwners() const { return GetParam() == As::kThisUser && ::getuid() == 0; }
  void Link(const std::string& target, const std::string& as) {
    ASSERT_EQ(::symlink(target.c_str(), as.c_str()), 0) << as;
  }
  // `path` becomes another user's, or this user's again.
  void GiveToOther(const std::string& path, bool other = true) {
    if (RealOwners()) {
      const uid_t owner = other ? kOther : 0;
      ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    }
    if (other)
      others.insert(path);
    else
      others.erase(path);
  }
  static constexpr uid_t kOrdinary = 1000, kOther = 12345;
  std::string root, ports;
  std::set<std::string> others;
  int master = -1, slave = -1;
  char name[256] = {};
};

TEST_P(HostileLinksTest, OnlyTerminalsReachedThroughSafeFoldersAreListedAndOpened) {
  const std::string file = root + "/file", folder = root + "/folder", fifo = root + "/fifo";
  ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A folder anybody may write to, and one of another user's: a link in either could be
  // swapped for something else between the check and the open.
  const std::string open = root + "/open", others = root + "/others";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  Link(name, open + "/tty");
  ASSERT_EQ(::mkdir(others.c_str(), 0700), 0);
  Link(name, others + "/tty");
  GiveToOther(others);
  // A second hop through a safe folder is fine.
  Link(name, folder + "/tty");
  // A link of another user's in the middle of the way, even in a safe folder: a folder link
  // to /dev/pts, followed by the terminal's number.
  const std::string pts = root + "/pts";
  Link("/dev/pts", pts);
  GiveToOther(pts);
  const std::string number = std::string(name).substr(std::string(name).rfind('/') + 1);
  Link(pts + "/" + number, ports + "/viapts");

  Link(file, ports + "/file");
  Link(folder, ports + "/folder");
  Link(root + "/missing", ports + "/missing");
  Link(fifo, ports + "/fifo");
  Link("/dev/null", ports + "/null");
  Link(open + "/tty", ports + "/viaopen");
  Link(others + "/tty", ports + "/viaothers");
  Link(folder + "/tty", ports + "/twohops");
  Link(name, ports + "/sim0");

  std::vector<std::string> listed;
  for (const PortInfo& port : VirtualPorts(ports)) listed.push_back(port.designation);
  EXPECT_EQ(listed, (std::vector<std::string>{"sim0", "twohops"}));

  // Why each is not opened, as the search tells the user (a missing path: nothing to tell).
  QtCommBackend backend;
  const std::pair<const char*, std::string> why[] = {
      {"file", file + " is not a device"},
      {"folder", folder + " is not a device"},
      {"missing", ""},
      {"fifo", fifo + " is not a device"},
      {"null", "/dev/null is not a serial port or pseudo-terminal"},
      {"viaopen", "the way to it passes through " + open + ", a folder other users can change"},
      {"viaothers", "the way to it passes through " + others + ", a folder other users can change"},
      {"viapts", "the way to it passes through " + pts + ", a link of another user"},
  };
  for (const auto& [entry, reason] : why) {
    EXPECT_EQ(backend.Open(ports + "/" + entry), INVALID_HANDLE_VALUE) << entry;
    EXPECT_EQ(backend.LastOpenProblem().reason, reason) << entry;
  }
  const THandle h = backend.Open(ports + "/twohops");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  backend.Close(h);

  // Another user's terminal is never written to, however it is reached.
  GiveToOther(name);
  EXPECT_TRUE(VirtualPorts(ports).empty());
  EXPECT_EQ(backend.Open(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(backend.LastOpenProblem().reason, std::string(name) + " is a terminal of another user");
  GiveToOther(name, false);

  // A ports folder others may write to is not looked into: every link in it is said to be not
  // searched, in the words a link through such a folder gets.
  ASSERT_EQ(::chmod(ports.c_str(), 0777), 0);
  EXPECT_TRUE(VirtualPorts(ports).empty());
  PortProblem folderWhy;
  EXPECT_FALSE(SafeFolder(ports, &folderWhy));
  EXPECT_EQ(folderWhy.reason,
            "the way to it passes through " + ports + ", a folder other users can change");
  for (const RegisteredPort& registered : RegisteredPorts(ports))
    EXPECT_EQ(registered.problem, folderWhy) << registered.port.designation;
  // So is one of another user's.
  ASSERT_EQ(::chmod(ports.c_str(), 0700), 0);
  GiveToOther(ports);
  EXPECT_TRUE(VirtualPorts(ports).empty());
  EXPECT_FALSE(SafeFolder(ports, &folderWhy));
  EXPECT_EQ(folderWhy.reason,
            "the way to it passes through " + ports + ", a folder other users can change");
}

// Names in the ports folder are the user's, but they reach a terminal, the window and notices:
// they are searched under their names made printable, and so are the links' targets shown; a
// name too long to be shown whole is not searched, and said so.
TEST_P(HostileLinksTest, NamesAreShownPrintableAndTooLongOnesAreNotSearched) {
  const std::string target = root + "/\x1b]2;title\x07";
  Link(name, target);
  Link(target, ports + "/sim0");
  const std::string escape = "\x1b[2J", latin = "caf\xE9",
                    c1 = "x\xC2\x9B"
                         "2J",
                    blanks = "a b";
  const std::string longName(65, 'n');
  for (const std::string& n : {escape, latin, c1, blanks, longName}) Link(name, ports + "/" + n);

  std::vector<std::string> listed;
  for (const PortInfo& port : VirtualPorts(ports)) {
    listed.push_back(port.designation);
    if (port.designation == "sim0") {
      EXPECT_EQ(port.description, "\\x1b]2;title\\x07");
    }
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"\\x1b[2J", "caf\\xe9", "sim0", "x\\xc2\\x9b2J"}));

  struct Told {
    std::string name, designation, told;
  };
  const Told told[] = {
      {escape, "\\x1b[2J", ""},
      {latin, "caf\\xe9", ""},
      {longName, std::string(61, 'n') + "...",
       "a name longer than 64 characters; give the link a shorter name"},
      {"sim0", "sim0", ""},
      {c1, "x\\xc2\\x9b2J", ""},
  };
  const std::vector<RegisteredPort> registered = RegisteredPorts(ports);
  ASSERT_EQ(registered.size(), std::size(told));  // (a name with a blank is never one)
  for (size_t i = 0; i < registered.size(); ++i) {
    const RegisteredPort& r = registered[i];
    EXPECT_EQ(r.port.designation, told[i].designation);
    EXPECT_EQ(r.problem.reason + (r.problem.fix.empty() ? "" : "; " + r.problem.fix), told[i].told);
    // Opened by the link itself; one not searched is only shown.
    const std::string link = ports + "/" + told[i].name;
    EXPECT_EQ(r.port.path, told[i].told.empty() ? link : Printable(link, kShownPathChars));
  }
}

INSTANTIATE_TEST_SUITE_P(Users, HostileLinksTest,
                         ::testing::Values(As::kThisUser, As::kOrdinaryUser),
                         [](const ::testing::TestParamInfo<As>& info) {
                           return info.param == As::kThisUser ? "AsThisUser" : "AsOrdinaryUser";
                         });

}  // namespace

// Which devices count as terminals, and where virtual ports are looked for.
#include "platform/port_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/port_access.h"
#include "platform/qt_comm.h"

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
  const std::string base = "/tmp/tovra2-" + std::to_string(::getuid());
  struct stat st {};
  if (::lstat(base.c_str(), &st) == 0) GTEST_SKIP() << base << " is in use";
  // In /tmp only a folder of the user's that nobody else may enter is used.
  ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
  ::chmod(base.c_str(), 0755);
  EXPECT_EQ(VirtualPortsDir(), "");
  ::chmod(base.c_str(), 0700);
  EXPECT_EQ(VirtualPortsDir(), base + "/ports");
  ::rmdir(base.c_str());
  ASSERT_EQ(::symlink("/tmp", base.c_str()), 0);
  EXPECT_EQ(VirtualPortsDir(), "");
  ::unlink(base.c_str());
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

// Registered links to what is no port, or to a port by a way another user could change:
// neither listed nor ever opened.
class HostileLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-links-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root = folder;
    ports = root + "/ports";
    ASSERT_EQ(::mkdir(ports.c_str(), 0700), 0);
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  }
  void TearDown() override {
    ::close(slave);
    ::close(master);
    std::system(("rm -rf '" + root + "'").c_str());
  }
  void Link(const std::string& target, const std::string& as) {
    ASSERT_EQ(::symlink(target.c_str(), as.c_str()), 0) << as;
  }
  std::string root, ports;
  int master = -1, slave = -1;
  char name[256] = {};
};

TEST_F(HostileLinksTest, OnlyTerminalsReachedThroughSafeFoldersAreListedAndOpened) {
  const bool root_user = ::getuid() == 0;
  const std::string file = root + "/file", folder = root + "/folder", fifo = root + "/fifo";
  ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A folder anybody may write to, and (as root) one of another user's: a link in either
  // could be swapped for something else between the check and the open.
  const std::string open = root + "/open", others = root + "/others";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  Link(name, open + "/tty");
  ASSERT_EQ(::mkdir(others.c_str(), 0700), 0);
  Link(name, others + "/tty");
  if (root_user) {
    ASSERT_EQ(::lchown(others.c_str(), 12345, 12345), 0);
  }
  // A second hop through a safe folder is fine.
  Link(name, folder + "/tty");
  // A link of another user's in the middle of the way, even in a safe folder: a folder link
  // to /dev/pts, followed by the terminal's number.
  const std::string pts = root + "/pts";
  Link("/dev/pts", pts);
  if (root_user) {
    ASSERT_EQ(::lchown(pts.c_str(), 12345, 12345), 0);
  }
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
  // A plain user cannot hand a folder to another: there it stays the user's own, and safe.
  std::vector<std::string> expected{"sim0", "twohops"};
  if (!root_user) expected = {"sim0", "twohops", "viaothers", "viapts"};
  EXPECT_EQ(listed, expected);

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
  };
  for (const auto& [entry, reason] : why) {
    if (!root_user && std::string(entry) == "viaothers") continue;
    EXPECT_EQ(backend.Open(ports + "/" + entry), INVALID_HANDLE_VALUE) << entry;
    EXPECT_EQ(backend.LastOpenProblem().reason, reason) << entry;
  }
  const THandle h = backend.Open(ports + "/twohops");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  backend.Close(h);

  // Another user's terminal is never written to, however it is reached.
  if (root_user) {
    ASSERT_EQ(::chown(name, 12345, 12345), 0);
    EXPECT_TRUE(VirtualPorts(ports).empty());
    EXPECT_EQ(backend.Open(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(backend.LastOpenProblem().reason,
              std::string(name) + " is a terminal of another user");
    ASSERT_EQ(::chown(name, 0, 0), 0);
  }

  // A ports folder others may write to is not looked into at all.
  ASSERT_EQ(::chmod(ports.c_str(), 0777), 0);
  EXPECT_TRUE(VirtualPorts(ports).empty());
}

}  // namespace

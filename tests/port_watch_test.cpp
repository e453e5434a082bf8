// The port watch: the list read again on the system's notices and only then, the ports that
// appear and go told by name, and the slow re-read where no notice can come.
#include "system/port_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "system/application.h"
#include "system/clock.h"
#include "system/port_list.h"

using namespace platform;

namespace {

// Runs the event loop until `done` comes true or a generous while has passed (a hang guard,
// not a measure of time).
bool RunUntil(const std::function<bool()>& done) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check, guard;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  check.start(5);
  guard.setSingleShot(true);
  guard.start(10000);
  loop.exec();
  return done();
}

// Runs the event loop a while with nothing coming.
void RunIdle() {
  QEventLoop loop;
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
}

std::vector<PortInfo> Ports(const std::vector<std::string>& names) {
  std::vector<PortInfo> ports;
  for (const std::string& name : names) ports.push_back({name, {}, "/dev/" + name, {}});
  return ports;
}

std::vector<std::string> Names(const std::vector<PortInfo>& ports) {
  std::vector<std::string> names;
  for (const PortInfo& port : ports) names.push_back(port.designation);
  return names;
}

// Notices through a pipe: each byte one notice, 's' about a serial device, any other not.
class PipeNotices : public DeviceNotices {
 public:
  explicit PipeNotices(int fd) : fd_(fd) {}
  ~PipeNotices() override { ::close(fd_); }
  int Descriptor() const override { return fd_; }
  bool Drain() override {
    char bytes[64];
    bool serial = false;
    for (ssize_t n; (n = ::read(fd_, bytes, sizeof bytes)) > 0;)
      serial = serial || std::string(bytes, static_cast<size_t>(n)).find('s') != std::string::npos;
    return serial;
  }

 private:
  int fd_;
};

// A watch on pipe notices and a list the test sets, or on a folder of its own; what it says
// recorded ("+name" appeared, "-name" gone), the list's reads counted.
class WatchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    watch.reset();
    if (notices_ >= 0) ::close(notices_);
  }
  // A source of device notices for the watch; Notice writes to the latest one.
  std::unique_ptr<DeviceNotices> Devices() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
    if (notices_ >= 0) ::close(notices_);
    notices_ = fds[1];
    return std::make_unique<PipeNotices>(fds[0]);
  }
  void Watch(std::function<std::vector<PortInfo>()> list, std::unique_ptr<DeviceNotices> devices,
             const std::string& folder) {
    watch = std::make_unique<PortWatch>(
        [this, list] {
          ++reads;
          return list();
        },
        std::move(devices), folder);
    QObject::connect(watch.get(), &PortWatch::Appeared,
                     [this](const QString& name) { told.push_back("+" + name.toStdString()); });
    QObject::connect(watch.get(), &PortWatch::Gone,
                     [this](const QString& name) { told.push_back("-" + name.toStdString()); });
  }
  void Notice(const std::string& bytes) {
    ASSERT_EQ(::write(notices_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Whether the watch has taken in every notice written.
  bool NoticesTaken() const {
    int waiting = -1;
    return ::ioctl(notices_, FIONREAD, &waiting) == 0 && waiting == 0;
  }

  std::unique_ptr<PortWatch> watch;
  int reads = 0;
  std::vector<std::string> told;

 private:
  int notices_ = -1;
};

using Designations = std::vector<std::string>;

TEST_F(WatchTest, PortsThatAppearAndGoAreToldOnDeviceNoticesAndTheListIsReadOnlyThen) {
  Designations now{"ttyS0"};
  Watch([&] { return Ports(now); }, Devices(), "");
  EXPECT_TRUE(watch->Notified()) << watch->Problem();
  EXPECT_EQ(Names(watch->Ports()), now);
  EXPECT_EQ(reads, 1);

  // Nothing noticed, or only notices about other devices: the list is not read.
  RunIdle();
  Notice("oo");
  ASSERT_TRUE(RunUntil([&] { return NoticesTaken(); }));
  EXPECT_EQ(reads, 1);

  // Several notices waiting together: one read.
  now = {"ttyS0", "ttyUSB0"};
  Notice("sos");
  ASSERT_TRUE(RunUntil([&] { return told.size() == 1; }));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(Names(watch->Ports()), now);

  // One gone and two come in one read: the latest first, those of one read in the list's order.
  now = {"ttyACM0", "ttyUSB0", "ttyUSB1"};
  Notice("s");
  ASSERT_TRUE(RunUntil([&] { return told.size() == 4; }));
  EXPECT_EQ(told, (Designations{"+ttyUSB0", "-ttyS0", "+ttyACM0", "+ttyUSB1"}));
  EXPECT_EQ(watch->TakeAppeared(), (Designations{"ttyACM0", "ttyUSB1", "ttyUSB0"}));
  EXPECT_TRUE(watch->TakeAppeared().empty());

  // One that came and went again before it was taken is not among them.
  now = {"ttyACM0", "ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"};
  Notice("s");
  ASSERT_TRUE(RunUntil([&] { return told.size() == 6; }));
  now = {"ttyACM0", "ttyUSB0", "ttyUSB1", "ttyUSB3"};
  Notice("s");
  ASSERT_TRUE(RunUntil([&] { return told.size() == 7; }));
  EXPECT_EQ(told.back(), "-ttyUSB2");
  EXPECT_EQ(watch->TakeAppeared(), Designations{"ttyUSB3"});
  EXPECT_EQ(reads, 5);
}

// Makes `path` and the folders on the way to it below `from`, closed to others.
void MakeFolders(const std::string& from, const std::string& path) {
  for (size_t slash = from.size();; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (part.size() > from.size() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      ADD_FAILURE() << part;
    if (slash == std::string::npos) return;
  }
}

// A real folder of virtual ports, there from the start or made (with the folder above it) only
// once the watch runs.
class FolderWatchTest : public WatchTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    char made[] = "/tmp/tovra2-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    root = made;
    for (Pty& pty : ptys)
      ASSERT_EQ(::openpty(&pty.master, &pty.slave, pty.name, nullptr, nullptr), 0);
  }
  void TearDown() override {
    WatchTest::TearDown();
    for (Pty& pty : ptys) {
      ::close(pty.slave);
      ::close(pty.master);
    }
    std::system(("rm -rf '" + root + "'").c_str());
  }
  struct Pty {
    int master = -1, slave = -1;
    char name[256] = {};
  };
  std::string root;
  Pty ptys[2];
};

TEST_P(FolderWatchTest, PseudoTerminalsRegisteredAndRemovedAreToldAsTheyCome) {
  const std::string folder = root + "/run/tovra2/ports";
  const bool madeLater = GetParam();
  if (!madeLater) MakeFolders(root, folder);
  Watch([&] { return VirtualPorts(folder); }, Devices(), folder);
  EXPECT_TRUE(watch->Notified()) << watch->Problem();
  EXPECT_TRUE(watch->Ports().empty());
  RunIdle();
  EXPECT_EQ(reads, 1);

  if (madeLater) MakeFolders(root, folder);
  ASSERT_EQ(::symlink(ptys[0].name, (folder + "/sim-a").c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return told.size() == 1; }));
  ASSERT_EQ(::symlink(ptys[1].name, (folder + "/sim-b").c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return told.size() == 2; }));
  EXPECT_EQ(watch->TakeAppeared(), (Designations{"sim-b", "sim-a"}));
  ASSERT_EQ(::unlink((folder + "/sim-a").c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return told.size() == 3; }));
  EXPECT_EQ(Names(watch->Ports()), Designations{"sim-b"});

  // The folder removed and made again: watched again.
  ASSERT_EQ(std::system(("rm -rf '" + root + "/run'").c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return told.size() == 4; }));
  MakeFolders(root, folder);
  ASSERT_EQ(::symlink(ptys[0].name, (folder + "/sim-c").c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return told.size() == 5; }));
  EXPECT_EQ(told, (Designations{"+sim-a", "+sim-b", "-sim-a", "-sim-b", "+sim-c"}));
  EXPECT_EQ(watch->TakeAppeared(), Designations{"sim-c"});
  EXPECT_TRUE(watch->Notified()) << watch->Problem();
}

INSTANTIATE_TEST_SUITE_P(Folder, FolderWatchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "MadeLater" : "ThereFromTheStart";
                         });

TEST_F(WatchTest, WhereNoNoticeCanComeTheListIsReadOncePerPeriodOnTheClock) {
  char made[] = "/tmp/tovra2-watch-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string closed = std::string(made) + "/closed";
  ASSERT_EQ(::mkdir(closed.c_str(), 0), 0);
  struct Case {
    const char* name;
    bool devices;
    std::string folder;
    std::string why;
  } cases[] = {
      {"no device notices", false, "", "no notices of serial devices are given"},
      {"a folder not given in full", true, "run/ports",
       "run/ports cannot be watched (not a full path)"},
      {"a folder closed to this user", true, closed + "/ports",
       closed + "/ports cannot be watched (permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Root reaches into any folder.
    if (c.why.find("permission") != std::string::npos && ::getuid() == 0) continue;
    VirtualClock clock;
    reads = 0;
    told.clear();
    Designations now{"ttyS0"};
    Watch([&] { return Ports(now); }, c.devices ? Devices() : nullptr, c.folder);
    EXPECT_FALSE(watch->Notified());
    EXPECT_EQ(watch->Problem(), c.why + ", so the ports are listed again every 3 s");
    Application.DispatchFor(3 * PortWatch::kFallbackMs);
    EXPECT_EQ(reads, 1 + 3);
    now = {"ttyS0", "ttyUSB0"};
    Application.DispatchFor(PortWatch::kFallbackMs - 1);
    EXPECT_EQ(reads, 4);
    Application.DispatchFor(1);
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(told, Designations{"+ttyUSB0"});
    watch.reset();
  }
  std::system(("rm -rf '" + std::string(made) + "'").c_str());
}

TEST(DeviceNoticesTest, TheDeviceFolderTellsOfTerminalsNodesComingAndGoing) {
  char made[] = "/tmp/tovra2-dev-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string dev = made;
  const std::unique_ptr<DeviceNotices> devices = DeviceFolderNotices(dev);
  ASSERT_NE(devices, nullptr);
  const int fd = devices->Descriptor();
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_FALSE(devices->Drain());  // nothing waits: returns at once
  const struct {
    std::string change;
    bool serial;
  } cases[] = {
      {"touch ttyUSB0", true},      {"touch rfcomm0", true},     {"rm ttyUSB0", true},
      {"mv rfcomm0 ttyACM0", true}, {"chmod 600 ttyACM0", true}, {"touch loop0 sda1", false},
      {"mkdir shm", false},         {"touch shm/ttyX", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(std::system(("cd '" + dev + "' && " + c.change).c_str()), 0) << c.change;
    EXPECT_EQ(devices->Drain(), c.serial) << c.change;
  }
  std::system(("rm -rf '" + dev + "'").c_str());
}

TEST(DeviceNoticesTest, TheSystemsSourcesGiveNotices) {
  // udev's where it runs, else /dev's; the user's folder of virtual ports.
  PortWatch watch([] { return std::vector<PortInfo>{}; });
  EXPECT_TRUE(watch.Notified()) << watch.Problem();
}

TEST(DeviceNoticesTest, UdevsSourceNeverBlocks) {
  const std::unique_ptr<DeviceNotices> udev = UdevNotices();
  if (!udev) GTEST_SKIP() << "udev is not running here";
  ASSERT_GE(udev->Descriptor(), 0);
  EXPECT_TRUE(::fcntl(udev->Descriptor(), F_GETFL) & O_NONBLOCK);
  udev->Drain();  // returns at once
}

TEST(AppearedFirstTest, PortsJustAppearedComeFirstTheLatestFirstTheOthersInTheirOrder) {
  struct Case {
    Designations ports, appeared, searched;
  } cases[] = {
      {{"ttyS0", "ttyUSB0", "sim0"}, {}, {"ttyS0", "ttyUSB0", "sim0"}},
      {{"ttyS0", "ttyUSB0", "sim0"}, {"sim0"}, {"sim0", "ttyS0", "ttyUSB0"}},
      {{"ttyS0", "ttyUSB0", "sim0"}, {"sim0", "ttyUSB0"}, {"sim0", "ttyUSB0", "ttyS0"}},
      {{"ttyS0", "ttyUSB0"}, {"gone", "ttyUSB0"}, {"ttyUSB0", "ttyS0"}},
      {{}, {"gone"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<PortInfo> ports = Ports(c.ports);
    AppearedFirst(ports, c.appeared);
    EXPECT_EQ(Names(ports), c.searched);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

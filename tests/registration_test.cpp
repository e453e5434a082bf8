// Simulators registering their ports: a name in use stays its registrant's, each removes only
// its own link, a link left behind by a killed one is neither used nor in the way, and a folder
// the programs would not look into is refused.
#include "sim/registration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_host.h"
#include "system/port_list.h"

extern char** environ;

namespace {

std::string Beside(const char* program) {
  const std::string tool = TOVRA2_BINARY;
  return tool.substr(0, tool.rfind('/') + 1) + program;
}

std::string LinkText(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::string Told(const platform::PortProblem& p) {
  return p.reason + (p.fix.empty() ? "" : "; " + p.fix);
}

// One of the programs, run with XDG_RUNTIME_DIR set to `runtime`, its output and errors read.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::string& runtime) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime, "LC_ALL=C"};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0 && std::string(*e).rfind("LC_", 0) != 0)
        env.push_back(*e);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Signal(int signal) { ::kill(pid_, signal); }
  // What it wrote so far once that holds `lines` lines, or when it did not within a generous
  // while; it goes on.
  std::string Lines(size_t lines) {
    for (int waited = 0; waited < 30000; waited += 100) {
      if (static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) >= lines) break;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[1024];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      text_.append(buffer, static_cast<size_t>(n));
    }
    return text_;
  }
  // Its exit status and all it wrote, once it has ended; nothing when it did not end within a
  // generous while (a hang-catcher).
  std::optional<std::pair<int, std::string>> End() {
    for (int waited = 0; waited < 30000; waited += 100) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[1024];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n > 0) {
        text_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                            text_);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;  // all it wrote so far
};

// Whether `done` comes true within a generous while.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 300 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return done();
}

class SimRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-reg-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime_ = folder;
    ports_ = runtime_ + "/tovra2/ports";
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + runtime_ + "'").c_str());
  }
  // A simulator registered as `name`, and its terminal.
  std::unique_ptr<Program> Simulator(const std::string& name, std::string* terminal) {
    auto sim = std::make_unique<Program>(
        std::vector<std::string>{Beside("tovra2-sim"), "--name", name}, runtime_);
    const std::string link = ports_ + "/" + name;
    EXPECT_TRUE(Eventually([&] { return !LinkText(link).empty(); })) << name;
    *terminal = LinkText(link);
    return sim;
  }
  std::string runtime_, ports_;
};

TEST_F(SimRegistrationTest, ANameInUseIsRefusedAndEachRemovesOnlyItsOwnLink) {
  std::string first;
  std::unique_ptr<Program> bench = Simulator("bench", &first);
  const std::string link = ports_ + "/bench";
  ASSERT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;

  Program second({Beside("tovra2-sim"), "--name", "bench"}, runtime_);
  const auto refused = second.End();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, 1);
  EXPECT_EQ(refused->second,
            "tovra2-sim: cannot register the port: bench is registered already, "
            "to " +
                first +
                "; end what registered it, or choose another name "
                "with --name\n");
  EXPECT_EQ(LinkText(link), first);

  // Its own link goes with it.
  bench->Signal(SIGTERM);
  auto ended = bench->End();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->first, 0);
  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0);

  // A link another has put in its place since stays.
  std::string third;
  bench = Simulator("bench", &third);
  sim::PtyHost other({}, 115200);
  ASSERT_TRUE(other.Start());
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(other.SlavePath().c_str(), link.c_str()), 0);
  bench->Signal(SIGHUP);  // as when its terminal window is closed
  ended = bench->End();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->first, 0);
  EXPECT_EQ(LinkText(link), other.SlavePath());
}

TEST_F(SimRegistrationTest, RegisteringInProcess) {
  sim::PtyHost a({}, 115200), b({}, 115200);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  std::string error;
  const std::string link = sim::RegisterVirtualPort("sim0", a.SlavePath(), &error);
  ASSERT_FALSE(link.empty()) << error;
  EXPECT_EQ(sim::RegisterVirtualPort("sim0", a.SlavePath()), link);  // its own already
  EXPECT_TRUE(sim::RegisterVirtualPort("sim0", b.SlavePath(), &error).empty());
  EXPECT_EQ(error, "sim0 is registered already, to " + a.SlavePath() +
                       "; end what registered it, or choose another name with --name");
  sim::UnregisterVirtualPort(link, b.SlavePath());
  EXPECT_EQ(LinkText(link), a.SlavePath());
  sim::UnregisterVirtualPort(link, a.SlavePath());
  EXPECT_EQ(LinkText(link), "");

  // A link to nothing is in nobody's way.
  ASSERT_EQ(::symlink((runtime_ + "/gone").c_str(), link.c_str()), 0);
  EXPECT_EQ(sim::RegisterVirtualPort("sim0", b.SlavePath()), link);
  EXPECT_EQ(LinkText(link), b.SlavePath());

  // The same path again, to a terminal made after the link (a simulator's port closed and
  // opened again, given the same number): made again, so that it is followed.
  const struct timespec long_ago[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_TRUE(platform::LeftBehind(link));
  EXPECT_EQ(sim::RegisterVirtualPort("sim0", b.SlavePath()), link);
  EXPECT_FALSE(platform::LeftBehind(link));
  EXPECT_TRUE(platform::OpenableTerminal(link));

  // Names the programs would not search are not registered, in the programs' words.
  const std::string tooLong(65, 'n');
  EXPECT_TRUE(sim::RegisterVirtualPort(tooLong, b.SlavePath(), &error).empty());
  EXPECT_EQ(error, Told(platform::PortNameProblem(tooLong)));
}

// One program, several encoders: each on a port of its own, told on a line of its own and
// answering with its own serial number; every port goes with it.
TEST_F(SimRegistrationTest, SeveralEncodersEachOnItsPortWithItsSerialNumber) {
  Program sims({Beside("tovra2-sim"), "--count", "3", "--serial", "P10001", "--name", "station"},
               runtime_);
  const std::string told = sims.Lines(3);
  const std::vector<std::pair<std::string, std::string>> encoders = {
      {"station", "P10001"}, {"station1", "P10002"}, {"station2", "P10003"}};
  std::string expected;
  for (const auto& [name, serial] : encoders) {
    const std::string link = ports_ + "/" + name;
    expected +=
        "tovra2-sim: port " + name + " at " + link + " (" + LinkText(link) + "), 115200 baud\n";
    Program cli({Beside("tovra2-cli"), "info", "--port", name, "--json"}, runtime_);
    const auto run = cli.End();
    ASSERT_TRUE(run);
    ASSERT_EQ(run->first, 0) << run->second;
    const QJsonObject info =
        QJsonDocument::fromJson(QByteArray::fromStdString(run->second)).object();
    EXPECT_EQ(info["serial"].toString().toStdString(), serial) << name;
  }
  EXPECT_EQ(told, expected);

  sims.Signal(SIGTERM);
  const auto ended = sims.End();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->first, 0);
  for (const auto& [name, serial] : encoders) {
    struct stat st {};
    EXPECT_NE(::lstat((ports_ + "/" + name).c_str(), &st), 0) << name;
  }
}

// A simulator killed (SIGKILL) leaves its link; its terminal's number goes to the next
// pseudo-terminal opened. The programs never take that terminal for the port, and the next
// simulator of that name takes the name over.
TEST_F(SimRegistrationTest, AKilledSimulatorsLinkIsNeverUsedAndIsTakenOver) {
  std::string terminal;
  std::unique_ptr<Program> dead = Simulator("dead", &terminal);
  dead->Signal(SIGKILL);
  ASSERT_TRUE(dead->End());
  const std::string link = ports_ + "/dead";
  ASSERT_EQ(LinkText(link), terminal);  // left behind

  // Somebody's terminal, opened after: on a quiet machine it gets the number again.
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const bool again = terminal == name;

  for (const char* command : {"ports", "find"}) {
    Program cli({Beside("tovra2-cli"), command, "--json"}, runtime_);
    const auto run = cli.End();
    ASSERT_TRUE(run);
    if (std::string(command) == "find") continue;
    QJsonObject port;
    for (const QJsonValue& p :
         QJsonDocument::fromJson(QByteArray::fromStdString(run->second)).array())
      if (p["port"] == "dead") port = p.toObject();
    ASSERT_FALSE(port.isEmpty()) << run->second;
    EXPECT_NE(port["state"].toString(), "usable");
    if (again) {
      EXPECT_EQ(port["state"].toString(), "not usable");
      EXPECT_EQ(port["reason"].toString().toStdString(),
                "a link left behind, to " + terminal + ", another terminal now");
      EXPECT_EQ(port["fix"].toString().toStdString(), "remove " + link);
    }
  }
  // Nothing was written to that terminal.
  ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
  char byte = 0;
  EXPECT_EQ(::read(master, &byte, 1), -1);
  ::close(slave);
  ::close(master);

  std::string taken;
  std::unique_ptr<Program> next = Simulator("dead", &taken);
  EXPECT_NE(taken, "");
  next->Signal(SIGTERM);
  EXPECT_TRUE(next->End());
}

// The runtime folder the programs would not look into: anybody may write to it, or it is
// another user's. The simulator refuses it in the programs' own words, and makes nothing there.
TEST_F(SimRegistrationTest, AFolderTheProgramsWouldNotUseIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
  };
  std::vector<Case> cases{{"anybody's", 0777, ::getuid()}};
  if (::getuid() == 0) cases.push_back({"another user's", 0700, 12345});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = runtime_ + "/" + (c.owner == ::getuid() ? "open" : "others");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
    platform::PortProblem why;
    ASSERT_FALSE(platform::SafeFolder(folder, &why));
    EXPECT_EQ(why.reason,
              "the way to it passes through " + folder + ", a folder other users can change");

    Program refused({Beside("tovra2-sim")}, folder);
    const auto run = refused.End();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->first, 1);
    EXPECT_EQ(run->second, "tovra2-sim: cannot register the port: " + Told(why) + "\n");
    struct stat st {};
    EXPECT_NE(::lstat((folder + "/tovra2").c_str(), &st), 0);

    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    std::string error;
    EXPECT_TRUE(sim::RegisterVirtualPort("sim0", "/dev/null", &error).empty());
    EXPECT_EQ(error, Told(why));
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
}

}  // namespace

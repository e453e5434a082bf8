// Qt Serial Port on a pseudo-terminal, the simulated encoder on the far side, in real time.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "core/link/exchange.h"
#include "proc_stats.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "system/application.h"
#include "system/comm.h"
#include "system/port_access.h"
#include "system/qt_comm.h"
#include "test_support.h"
#include "widgets/dialogs.h"
#include "widgets/notice.h"
#include "window/discovery.h"
#include "window/exchange.h"
#include "window/main_form.h"

using namespace platform;

namespace {

class PtyTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    Application.Reset();
    SetMessageDlgHandler([this](const std::string& text, TMsgDlgType) {
      messages.push_back(text);
      return mrOk;
    });
    form = std::make_unique<TMainForm>();
  }
  void TearDown() override {
    form.reset();
    SetMessageDlgHandler(nullptr);
  }

  std::unique_ptr<TMainForm> form;
  std::vector<std::string> messages;
};

TEST_P(PtyTest, IdentificationAtTheEncodersRateOnly) {
  const uint32_t rate = GetParam();
  sim::PtyHost host({}, rate);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;

  form->ComID = OpenAt(host.SlavePath(), 115200);
  ASSERT_NE(form->ComID, INVALID_HANDLE_VALUE);
  ByteString reply;
  EXPECT_EQ(SendCommand(form->ComID, "v", 42, reply), kReplyMissing);
  EXPECT_TRUE(reply.empty());

  DCB dcb;
  GetCommState(form->ComID, dcb);
  dcb.BaudRate = rate;
  SetCommState(form->ComID, dcb);
  ASSERT_EQ(SendCommand(form->ComID, "v", 42, reply), kReplyComplete);
  ASSERT_EQ(reply.size(), 42u);
  EXPECT_EQ(reply.substr(0, 9), "vTovra-2 ");

  // Only the second request was heard, at the rate it was sent at.
  const auto frames = host.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, "v");
  EXPECT_EQ(host.RatesSeen(), (std::vector<uint32_t>{115200, rate}));

  form->CloseComPort();
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(CustomRates, PtyTest, ::testing::Values(128000u, 256000u));

TEST(PtyPortTest, WithWireTimeAReplyTakesTheLinesTime) {
  Application.Reset();
  SetMessageDlgHandler([](const std::string&, TMsgDlgType) { return mrOk; });
  auto form = std::make_unique<TMainForm>();
  sim::PtyHost host({}, 9600);
  host.SetWireTime(true);
  ASSERT_TRUE(host.Start());
  form->ComID = OpenAt(host.SlavePath(), 9600);
  ASSERT_NE(form->ComID, INVALID_HANDLE_VALUE);
  ByteString reply;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(SendCommand(form->ComID, "v", 42, reply), kReplyComplete);
  // 42 bytes of 10 bits at 9600 baud: never sooner than 43.75 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(43750));
  form.reset();
  SetMessageDlgHandler(nullptr);
}

TEST(PtyPortTest, OnlyCharacterDevicesAreOpened) {
  EXPECT_EQ(CreateFileW("/etc/hostname"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW("/nonexistent/tty"), INVALID_HANDLE_VALUE);
}

TEST(PtyPortTest, FarSideGoneFailsTheWriteAndClosesThePort) {
  Application.Reset();
  std::vector<std::string> messages;
  SetMessageDlgHandler([&](const std::string& text, TMsgDlgType) {
    messages.push_back(text);
    return mrOk;
  });
  auto form = std::make_unique<TMainForm>();
  auto host = std::make_unique<sim::PtyHost>(sim::EncoderConfig{}, 115200);
  ASSERT_TRUE(host->Start());
  form->ComID = OpenAt(host->SlavePath(), 115200);
  ASSERT_NE(form->ComID, INVALID_HANDLE_VALUE);
  ByteString reply;
  ASSERT_EQ(SendCommand(form->ComID, "1", 6, reply), kReplyComplete);

  host.reset();  // the cable is pulled
  const int first = SendCommand(form->ComID, "1", 6, reply);
  // Depending on when the hang-up is seen, this exchange or the next one finds it.
  if (first != kNoPort) {
    EXPECT_EQ(first, kReplyMissing);
    EXPECT_EQ(SendCommand(form->ComID, "1", 6, reply), kNoPort);
  }
  EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_EQ(messages, (std::vector<std::string>{"Cable disconnected!"}));
  form.reset();
  SetMessageDlgHandler(nullptr);
}

// A configuration frame needs no reply: the next exchange comes at once and begins by purging the
// port. What the far side has not read yet was sent, and arrives whole, before the next request:
// also while the far side is behind (its input full, what comes still in the kernel's buffers).
TEST(PtyPortTest, AFrameWrittenIsNotCutByTheNextExchangesPurge) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const THandle port = OpenAt(name, 115200);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  const std::string behind(8000, 'x');
  ASSERT_EQ(::write(slave, behind.data(), behind.size()), static_cast<ssize_t>(behind.size()));
  ByteString reply;
  const ByteString frame = "\x5A\xC3\x6E\x91M";
  ASSERT_EQ(Exchange(port, frame, 0, reply), kReplyComplete);
  ASSERT_EQ(Exchange(port, "1", 0, reply), kReplyComplete);
  std::string received;
  const size_t all = behind.size() + frame.size() + 1;
  for (pollfd p{master, POLLIN, 0}; received.size() < all && ::poll(&p, 1, 5000) > 0;) {
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(received.size(), all);
  EXPECT_EQ(received.substr(std::min(received.size(), behind.size())), frame + "1");
  CloseHandle(port);
  ::close(slave);
  ::close(master);
}

// Discovery with the real backend: the system's own ports are left alone, the simulated
// encoder is registered as a virtual port in a runtime folder of the test's own.
class PtyDiscoveryTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime_ = folder;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    SystemComm().SetListSystemPorts(false);
    Application.Reset();
    SetMessageDlgHandler([this](const std::string& text, TMsgDlgType) {
      messages_.push_back(text);
      return mrOk;
    });
  }
  void TearDown() override {
    SetMessageDlgHandler(nullptr);
    SystemComm().SetListSystemPorts(true);
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + runtime_ + "'").c_str());
  }
  std::string runtime_;
  std::vector<std::string> messages_;
};

TEST_P(PtyDiscoveryTest, FindsTheSimulatedEncoderAtItsRate) {
  const uint32_t rate = GetParam();
  sim::PtyHost host({}, rate);
  ASSERT_TRUE(host.Start());
  std::string error;
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath(), &error).empty()) << error;
  // Links to anything but a terminal are never listed, so never opened.
  ASSERT_FALSE(sim::RegisterVirtualPort("a-file", "/etc/hostname").empty());
  ASSERT_FALSE(sim::RegisterVirtualPort("null", "/dev/null").empty());

  auto form = std::make_unique<TMainForm>();
  form->InitTimer->SetEnabled(false);
  form->InitTimerTimer(form->InitTimer);

  const std::string slave = host.SlavePath();
  ASSERT_EQ(form->listCom->Count(), 1);
  EXPECT_EQ(form->listCom->Item(0), "sim0  " + slave.substr(slave.rfind('/') + 1));
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_NE(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_EQ(form->lblHeader->Caption(), "Header: Tovra-2");

  // Every rate up to the encoder's was tried in order; only the last was answered.
  std::vector<uint32_t> tried;
  for (uint32_t r : kBaudRates) {
    tried.push_back(r);
    if (r == rate) break;
  }
  EXPECT_EQ(host.RatesSeen(), tried);
  EXPECT_EQ(static_cast<size_t>(form->rgBaudrate->ItemIndex()), tried.size() - 1);
  const auto frames = host.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, "v");
  form.reset();
}

// Only to end a hang: what the tests here wait for takes a fraction of it, however loaded the
// machine.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Dispatches events until `done` holds; whether it came to hold before the hang guard.
bool DispatchUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  while (!done() && std::chrono::steady_clock::now() < until) Application.DispatchFor(10);
  return done();
}

// The requests the encoder heard, one character each.
std::string Requests(sim::PtyHost& host) {
  std::string requests;
  for (const sim::ReceivedFrame& f : host.Frames()) requests += f.bytes;
  return requests;
}

TEST_F(PtyDiscoveryTest, PollsDecodesAndFindsTheEncoderAgainAfterItFellSilent) {
  sim::EncoderConfig config;  // a multiturn device, 18 bits
  config.startDegrees = 90.0;
  config.degreesPerSecond = 0.0;
  config.startTurns = -3;
  config.status = 0x4001;
  config.temperature = 42;
  config.signalLevel = 2000;
  sim::PtyHost host(config, 115200);
  ASSERT_TRUE(host.Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath()).empty());
  auto form = std::make_unique<TMainForm>();  // the first search comes 200 ms later

  // Two full cycles and more, in order, after identification.
  ASSERT_TRUE(DispatchUntil([&] { return Requests(host).size() >= 14; }));
  EXPECT_EQ(Requests(host).substr(0, 14), "v13dsta13dsta1");
  EXPECT_EQ(form->pnlAbsPosDeg->Caption(), "90.00 \u00B0");
  EXPECT_EQ(form->pnlAbsPosCnt->Caption(), "65536");
  EXPECT_EQ(form->pnlAbsPosMT->Caption(), "-3");
  EXPECT_TRUE(form->pnlAbsPosMT->Visible());
  EXPECT_EQ(form->pnlClipADC->Color(), clRed);
  EXPECT_EQ(form->pnlSkokPozicije->Color(), clRed);
  EXPECT_EQ(form->pnlAError->Color(), clGray);
  EXPECT_EQ(form->lblSpeed->Caption(), "Speed: 0");
  EXPECT_EQ(form->lblTempAsic_C->Caption(), "Temp: 42 \u00B0C");
  EXPECT_EQ(form->lblSignalLevel->Caption(), "Signal level: 2000");
  EXPECT_EQ(form->pnlAbsPosDeg->Color(), clWhite);
  EXPECT_FLOAT_EQ(form->kot, 90.0f);

  // Silent: the next request goes unanswered and the search starts again.
  host.Configure([](sim::EncoderConfig& c) { c.silent = true; });
  ASSERT_TRUE(DispatchUntil([&] { return !form->cbBeriEnkoder->Checked(); }));
  EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(form->InitTimer->Enabled());
  EXPECT_EQ(form->pnlAbsPosDeg->Caption(), "not connected");
  const size_t heard = Requests(host).size();
  ASSERT_TRUE(DispatchUntil([&] { return Requests(host).size() > heard; }));
  EXPECT_EQ(Requests(host).back(), 'v');  // a search, asking who is there

  // Answering again: a later search finds it and polling starts over at "1".
  host.Configure([](sim::EncoderConfig& c) { c.silent = false; });
  ASSERT_TRUE(DispatchUntil([&] { return form->cbBeriEnkoder->Checked(); }));
  ASSERT_TRUE(DispatchUntil([&] { return Requests(host).back() == '3'; }));
  const std::string requests = Requests(host);
  EXPECT_EQ(requests.substr(requests.size() - 3), "v13");
  EXPECT_EQ(form->pnlAbsPosCnt->Caption(), "65536");
  form.reset();
}

TEST_F(PtyDiscoveryTest, SetZeroHereMakesTheEncoderReadZero) {
  sim::EncoderConfig config;  // 18 bits, turning slowly from 200 degrees
  config.degreesPerSecond = 1.0;
  config.startDegrees = 200.0;
  sim::PtyHost host(config, 115200);
  ASSERT_TRUE(host.Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath()).empty());
  auto form = std::make_unique<TMainForm>();
  ASSERT_TRUE(DispatchUntil([&] { return Requests(host).size() >= 3; }));
  ASSERT_GT(form->kot, 190.0f);

  const uint32_t clicked = host.Elapsed();
  form->btnSTzero->Click();
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  const size_t after = Requests(host).size();
  ASSERT_TRUE(DispatchUntil([&] { return Requests(host).size() >= after + 6; }));
  // Turned at one degree a second since the zero, which came after the click: no further than
  // the time since then allows (and not back past zero, which would read near 360).
  const double turned = (host.Elapsed() - clicked) / 1000.0 + 0.01;
  EXPECT_LT(form->kot, turned);
  EXPECT_LT(form->ST_value, turned * 262144 / 360);
  EXPECT_FALSE(form->Encoder_Error);
  EXPECT_TRUE(messages_.empty());
  form.reset();
}

TEST_F(PtyDiscoveryTest, ALinkCannotTakeASystemPortsName) {
  SystemComm().SetListSystemPorts(true);
  std::vector<PortInfo> system = SystemComm().ListPorts();
  if (system.empty()) GTEST_SKIP() << "no system serial port listed here";
  sim::PtyHost host({}, 115200);
  ASSERT_TRUE(host.Start());
  ASSERT_FALSE(sim::RegisterVirtualPort(system[0].designation, host.SlavePath()).empty());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath()).empty());
  const std::vector<PortInfo> ports = SystemComm().ListPorts();  // nothing is opened
  ASSERT_EQ(ports.size(), system.size() + 1);
  EXPECT_EQ(ports[0].path, system[0].path);
  EXPECT_EQ(ports.back().designation, "sim0");
}

TEST_F(PtyDiscoveryTest, APortGoneMidExchangeMeansSearchingAgainAndItsReturnIsFound) {
  auto host = std::make_unique<sim::PtyHost>(sim::EncoderConfig{}, 115200);
  ASSERT_TRUE(host->Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host->SlavePath()).empty());
  auto form = std::make_unique<TMainForm>();
  ASSERT_TRUE(DispatchUntil([&] { return Requests(*host).size() >= 3; }));

  // The next request finds no answer and, while it waits, the device goes away.
  host->Configure([](sim::EncoderConfig& c) { c.silent = true; });
  std::thread pull([&] {
    const size_t heard = Requests(*host).size();
    while (Requests(*host).size() == heard)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    host->Stop();
  });
  ASSERT_TRUE(DispatchUntil([&] { return !form->cbBeriEnkoder->Checked(); }));
  pull.join();
  EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(form->InitTimer->Enabled());
  for (const std::string& m : messages_) EXPECT_EQ(m, "Cable disconnected!");

  // Plugged in again: a new pseudo-terminal under the same name.
  host->Configure([](sim::EncoderConfig& c) { c.silent = false; });
  ASSERT_TRUE(host->Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host->SlavePath()).empty());
  ASSERT_TRUE(DispatchUntil([&] { return form->cbBeriEnkoder->Checked(); }));
  form.reset();
}

// Dispatches the window's events in 10 ms steps for `ms`; the longest step. Only a hang would
// make it as long as the guard.
std::chrono::steady_clock::duration LongestStep(int ms) {
  std::chrono::steady_clock::duration longest{};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    const auto t0 = std::chrono::steady_clock::now();
    Application.DispatchFor(10);
    longest = std::max(longest, std::chrono::steady_clock::now() - t0);
  }
  return longest;
}

TEST_F(PtyDiscoveryTest, ADeviceFloodingBytesNeitherFreezesTheWindowNorFillsMemory) {
  sim::PtyHost host({}, 115200);
  host.SetFlood(true);
  ASSERT_TRUE(host.Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath()).empty());
  auto form = std::make_unique<TMainForm>();
  const long residentBefore = proc::ResidentKb();

  // A search runs to its end and takes the flood for a device that answers, not for no answer
  // (which would wait out every rate's time) and never for the encoder.
  ASSERT_TRUE(DispatchUntil([&] { return !NoticeLines(form.get()).empty(); }));
  EXPECT_EQ(NoticeLines(form.get()),
            (std::vector<std::string>{"sim0: " + kNotAnEncoder.reason + "; " + kNotAnEncoder.fix}));
  EXPECT_GT(form->InitTimer->Interval(), 200u);
  // Searched again and again meanwhile.
  EXPECT_LT(LongestStep(3000), kHangGuard);
  EXPECT_FALSE(form->cbBeriEnkoder->Checked());

  // An encoder that starts flooding while it is polled: every poll takes what has come, and
  // the polls go on (the raw view shows each one).
  host.SetFlood(false);
  ASSERT_TRUE(DispatchUntil([&] { return form->cbBeriEnkoder->Checked(); }));
  host.SetFlood(true);
  std::string shown = form->lblRxBuffer1->Caption() + form->lblRxBuffer2->Caption();
  int changes = 0;
  ASSERT_TRUE(DispatchUntil([&] {
    const std::string now = form->lblRxBuffer1->Caption() + form->lblRxBuffer2->Caption();
    changes += now != shown;
    shown = now;
    return changes >= 12;
  }));
  EXPECT_LT(LongestStep(3000), kHangGuard);
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
#ifndef TOVRA2_SANITIZED
  // The sanitizers hold freed memory back on purpose: memory is judged without them.
  EXPECT_LT(proc::ResidentKb() - residentBefore, 30 * 1024);
#else
  (void)residentBefore;
#endif
  form.reset();
}

#ifdef TOVRA2_BINARY
TEST_F(PtyDiscoveryTest, APortInUseByAnotherProcessIsSkipped) {
  sim::PtyHost host({}, 115200);
  ASSERT_TRUE(host.Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath()).empty());
  // Another tovra2 finds the encoder first and keeps polling it.
  pid_t other = 0;
  char program[] = TOVRA2_BINARY;
  char* argv[] = {program, nullptr};
  ASSERT_EQ(::posix_spawn(&other, program, nullptr, nullptr, argv, environ), 0);
  const bool polledByOther =
      DispatchUntil([&] { return Requests(host).find("13") != std::string::npos; });

  auto form = std::make_unique<TMainForm>();
  form->InitTimer->SetEnabled(false);
  if (polledByOther) form->InitTimerTimer(form->InitTimer);
  ::kill(other, SIGTERM);
  int status = 0;
  ::waitpid(other, &status, 0);
  ASSERT_TRUE(polledByOther);
  ASSERT_EQ(form->listCom->Count(), 1);
  EXPECT_FALSE(form->cbBeriEnkoder->Checked());
  EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_EQ(form->listCom->ItemIndex(), 0);  // it could not be opened: still selected
  // Nobody asked who was there while the other process polled.
  const std::string requests = Requests(host);
  EXPECT_EQ(requests.find('v', requests.find("13")), std::string::npos) << requests;
  // A terminate signal ends the other program cleanly.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The user is told which program holds the port.
  EXPECT_EQ(NoticeLines(form.get()),
            (std::vector<std::string>{"sim0: in use by process " + std::to_string(other) +
                                      " (tovra2); close that program"}));
  form.reset();
}

// The real program run by an ordinary user (nobody), the system's ports hidden from it in a
// mount namespace of its own: it says why it cannot use a port without access, a port in use
// and a port locked by a process that is gone, and goes on to the encoder behind them.
TEST_F(PtyDiscoveryTest, AnOrdinaryUserIsToldWhyPortsAreNotUsed) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make another user's ports";
  const group* dialout = ::getgrnam("dialout");
  if (!dialout || std::system("unshare -m true 2>/dev/null") != 0 ||
      ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs the dialout group, unshare and setpriv";
  const uid_t user = 65534;
  // The user's runtime folder and ports.
  char folder[] = "/tmp/tovra2-user-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string home = folder, ports = home + "/tovra2/ports";
  ASSERT_EQ(
      std::system(("mkdir -p '" + ports + "' && chown -R 65534:65534 '" + home + "'").c_str()), 0);
  sim::EncoderConfig silent;
  silent.silent = true;
  sim::PtyHost denied(silent, 115200), held(silent, 115200), stale(silent, 115200),
      encoder({}, 115200);
  for (sim::PtyHost* host : {&denied, &held, &stale, &encoder}) ASSERT_TRUE(host->Start());
  // Held by this process: its lock file names it.
  const THandle holding = SystemComm().Open(held.SlavePath());
  ASSERT_NE(holding, INVALID_HANDLE_VALUE);
  // A lock of root's whose process is gone: the user may not remove it.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string lock = LockFilePaths(stale.SlavePath()).front();
  std::ofstream(lock) << gone << "\ntovra2\n" << host << "\n";
  ASSERT_EQ(::chown(denied.SlavePath().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(denied.SlavePath().c_str(), 0660), 0);
  for (sim::PtyHost* h : {&held, &stale, &encoder})
    ASSERT_EQ(::chown(h->SlavePath().c_str(), user, user), 0);
  const std::pair<const char*, sim::PtyHost*> links[] = {
      {"a-denied", &denied}, {"b-held", &held}, {"c-stale", &stale}, {"d-sim", &encoder}};
  for (const auto& [name, h] : links)
    ASSERT_EQ(::symlink(h->SlavePath().c_str(), (ports + "/" + name).c_str()), 0);

  const std::string log = home + "/stderr";
  const std::string command = "cd / && XDG_RUNTIME_DIR='" + home + "' HOME='" + home +
                              "' QT_QPA_PLATFORM=offscreen LC_ALL=C unshare -m sh -c "
                              "'mount -t tmpfs none /sys/class/tty && exec setpriv "
                              "--reuid=65534 --regid=65534 --clear-groups " TOVRA2_BINARY "' 2> '" +
                              log + "' & echo $!";
  FILE* started = ::popen(command.c_str(), "r");
  ASSERT_NE(started, nullptr);
  long program = 0;
  ASSERT_EQ(std::fscanf(started, "%ld", &program), 1);
  ::pclose(started);
  auto text = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ifstream comm("/proc/self/comm");
  std::string self;
  std::getline(comm, self);
  const std::vector<std::string> told = {
      "tovra2: a-denied: permission denied; add yourself to the dialout group: sudo adduser "
      "$USER dialout, then log in again",
      "tovra2: b-held: in use by process " + std::to_string(::getpid()) + " (" + self +
          "); close that program",
      "tovra2: c-stale: locked by a process that no longer runs; remove /run/lock/" +
          lock.substr(lock.rfind('/') + 1) + " as root",
  };
  const bool polled = DispatchUntil([&] {
    const std::string t = text();
    for (const std::string& line : told)
      if (t.find(line + "\n") == std::string::npos) return false;
    return Requests(encoder).find("13") != std::string::npos;
  });
  ::kill(static_cast<pid_t>(program), SIGTERM);
  for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(program), 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SystemComm().Close(holding);
  ::unlink(lock.c_str());
  std::system(("rm -rf '" + home + "'").c_str());
  EXPECT_TRUE(polled) << text();
  EXPECT_EQ(Requests(denied), "");  // never opened
}
#endif

TEST_F(PtyDiscoveryTest, APortWhoseNameIsNotUtf8IsSearchedAndFoundUnderItsNameMadePrintable) {
  sim::PtyHost host({}, 115200);
  ASSERT_TRUE(host.Start());
  const std::string name = "sim\xFF\x1b";
  ASSERT_FALSE(sim::RegisterVirtualPort(name, host.SlavePath()).empty());
  auto form = std::make_unique<TMainForm>();
  form->InitTimer->SetEnabled(false);
  form->InitTimerTimer(form->InitTimer);
  ASSERT_EQ(form->listCom->Count(), 1);
  EXPECT_EQ(EntryDesignation(form->listCom->Item(0)), "sim\\xff\\x1b");
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  form.reset();
}

TEST_F(PtyDiscoveryTest, AnActiveKernelConsoleIsLeftAloneAndSaidSoOnce) {
  sim::PtyHost host({}, 115200);
  ASSERT_TRUE(host.Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath()).empty());
  const std::string consoles = runtime_ + "/console-active";
  const std::string name = host.SlavePath().substr(5);  // below /dev
  std::ofstream(consoles) << "tty0 " << name << "\n";
  SystemComm().SetConsoleList(consoles);
  auto form = std::make_unique<TMainForm>();
  form->InitTimer->SetEnabled(false);
  form->InitTimerTimer(form->InitTimer);
  form->InitTimerTimer(form->InitTimer);
  EXPECT_TRUE(host.RatesSeen().empty());  // never written to
  EXPECT_FALSE(form->cbBeriEnkoder->Checked());
  EXPECT_EQ(NoticeLines(form.get()),
            (std::vector<std::string>{"sim0: the system's console, left alone; to search it, "
                                      "take console=" +
                                      name + " off the kernel's command line"}));
  // No longer the console: searched and found.
  std::ofstream(consoles) << "tty0\n";
  form->InitTimerTimer(form->InitTimer);
  SystemComm().SetConsoleList("/sys/class/tty/console/active");
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  form.reset();
}

// A terminal of this user's that someone types into, watched from outside the program: whether
// anything opened it, wrote to it or changed its line settings.
class VictimTerminal {
 public:
  VictimTerminal() {
    ::openpty(&master_, &slave_, name_, nullptr, nullptr);
    ::tcgetattr(slave_, &before_);
    watch_ = ::inotify_init1(IN_NONBLOCK);
    ::inotify_add_watch(watch_, name_, IN_OPEN);
  }
  ~VictimTerminal() {
    ::close(watch_);
    ::close(slave_);
    ::close(master_);
  }
  const char* Path() const { return name_; }
  // Opens of the device since the last look.
  int Opens() {
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch_, events, sizeof events)) > 0;)
      for (char* e = events; e < events + n;
           e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
        opens += (reinterpret_cast<inotify_event*>(e)->mask & IN_OPEN) != 0;
    return opens;
  }
  // Bytes written to it, and whether its line settings are as they were.
  std::string Written() {
    std::string bytes;
    pollfd p{master_, POLLIN, 0};
    char buffer[256];
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  bool SettingsAsBefore() {
    termios now{};
    ::tcgetattr(slave_, &now);
    return std::memcmp(&now, &before_, sizeof now) == 0;
  }

 private:
  int master_ = -1, slave_ = -1, watch_ = -1;
  char name_[256] = {};
  termios before_{};
};

TEST_F(PtyDiscoveryTest, AnotherUsersLinkNeverLeadsTheSearchIntoATerminal) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const uid_t other = 12345;
  VictimTerminal victim;
  const std::string ports = runtime_ + "/tovra2/ports";
  ASSERT_EQ(std::system(("mkdir -p -m 700 '" + ports + "'").c_str()), 0);
  auto searched = [&] {
    auto form = std::make_unique<TMainForm>();
    form->InitTimer->SetEnabled(false);
    form->InitTimerTimer(form->InitTimer);
    return form->listCom->Count();
  };

  // This user's port net0 leads to a bridge in /tmp that has not started yet; another user
  // puts a link to the victim in its place.
  const std::string bridge = runtime_ + "-bridge";
  ASSERT_EQ(::symlink(bridge.c_str(), (ports + "/net0").c_str()), 0);
  ASSERT_EQ(::symlink(victim.Path(), bridge.c_str()), 0);
  ASSERT_EQ(::lchown(bridge.c_str(), other, other), 0);
  EXPECT_EQ(searched(), 0);
  EXPECT_EQ(victim.Opens(), 0);

  // The ports folder itself a link to a shared folder (root's, open to all, sticky), where
  // another user registers a port of its own.
  const std::string shared = runtime_ + "-shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(std::system(("rm -rf '" + ports + "'").c_str()), 0);
  ASSERT_EQ(::symlink(shared.c_str(), ports.c_str()), 0);
  ASSERT_EQ(::symlink(victim.Path(), (shared + "/net1").c_str()), 0);
  ASSERT_EQ(::lchown((shared + "/net1").c_str(), other, other), 0);
  EXPECT_EQ(searched(), 0);
  EXPECT_EQ(victim.Opens(), 0);
  EXPECT_EQ(victim.Written(), "");
  EXPECT_TRUE(victim.SettingsAsBefore());

  // The same link of root's is followed: the watch sees what a search does to a terminal.
  ASSERT_EQ(::lchown((shared + "/net1").c_str(), 0, 0), 0);
  EXPECT_EQ(searched(), 1);
  EXPECT_GT(victim.Opens(), 0);
  EXPECT_NE(victim.Written().find('v'), std::string::npos);
  std::system(("rm -rf '" + bridge + "' '" + shared + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Rates, PtyDiscoveryTest, ::testing::Values(128000u, 921600u));

}  // namespace

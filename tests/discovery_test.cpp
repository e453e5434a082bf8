// Finding the encoder over in-memory ports on the virtual clock.
#include "window/discovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "form_fixture.h"
#include "system/port_access.h"
#include "system/port_watch.h"
#include "widgets/notice.h"

using namespace platform;

namespace {

TEST(PortEntryTest, LayoutAndDesignation) {
  struct Row {
    PortInfo port;
    const char* entry;
  };
  const Row rows[] = {
      {{"ttyUSB0", "USB-Serial Controller D", "/dev/ttyUSB0", ""}, "ttyUSB0  USB-Serial"},
      {{"ttyS12", "", "/dev/ttyS12", ""}, "ttyS12  "},
      {{"sim0", "3", "/run/user/0/tovra2/ports/sim0", ""}, "sim0  3"},
      {{"ttyACM10", "0123456789", "/dev/ttyACM10", ""}, "ttyACM10  0123456789"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PortEntry(r.port), r.entry);
    EXPECT_EQ(EntryDesignation(r.entry), r.port.designation);
  }
  EXPECT_EQ(EntryDesignation("ttyS3"), "ttyS3");
}

TEST(SameEncoderFirstTest, ItsAdaptersPortFirstElseItsNameThenItsRate) {
  const auto port = [](const char* name, const char* serial) {
    return PortInfo{name, "", std::string("/dev/") + name, serial};
  };
  const std::vector<PortInfo> listed = {port("ttyS0", ""), port("ttyUSB0", "B"),
                                        port("ttyUSB1", "A"), port("sim0", "")};
  struct Row {
    PortInfo last;
    std::vector<std::string> order;
  };
  const Row rows[] = {
      // The adapter came back under another name: found by its serial number.
      {port("ttyUSB0", "A"), {"ttyUSB1", "ttyS0", "ttyUSB0", "sim0"}},
      // No serial number: the port of the same name.
      {port("sim0", ""), {"sim0", "ttyS0", "ttyUSB0", "ttyUSB1"}},
      // Gone altogether: the order as listed.
      {port("ttyUSB7", "C"), {"ttyS0", "ttyUSB0", "ttyUSB1", "sim0"}},
  };
  for (const Row& r : rows) {
    std::vector<PortInfo> ports = listed;
    std::vector<uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
    SameEncoderFirst(ports, rates, {r.last, 500000});
    std::vector<std::string> order;
    for (const PortInfo& p : ports) order.push_back(p.designation);
    EXPECT_EQ(order, r.order) << r.last.designation;
    EXPECT_EQ(rates,
              (std::vector<uint32_t>{500000, 115200, 128000, 230400, 256000, 1000000, 921600}));
  }
}

class DiscoveryTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    form->InitTimer->SetEnabled(false);  // each test runs the search itself
  }
  // An encoder answering at `baud` only.
  sim::MemoryDevice& Encoder(const std::string& path, uint32_t baud,
                             sim::EncoderConfig config = {}) {
    sim::LinkOptions link;
    link.listenBaud = baud;
    return comm.AddDevice(path, config, link);
  }
  void Search() { form->InitTimerTimer(form->InitTimer); }
  std::vector<std::string> Entries() {
    std::vector<std::string> items;
    for (int i = 0; i < form->listCom->Count(); ++i) items.push_back(form->listCom->Item(i));
    return items;
  }
};

TEST_F(DiscoveryTest, TriesTheRatesInOrderUntilTheEncoderAnswers) {
  sim::MemoryDevice& device = Encoder("/dev/ttyUSB0", 921600);
  device.SetDescription("FT232R USB UART");
  const uint32_t start = clock.Now();
  Search();

  EXPECT_EQ(device.activity().rates,
            (std::vector<uint32_t>{115200, 128000, 230400, 256000, 500000, 1000000, 921600}));
  // Six silent rates at a little over 200 ms each.
  const uint32_t took = clock.Now() - start;
  EXPECT_GE(took, 6 * 201u);
  EXPECT_LE(took, 6 * 203u + 5);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ttyUSB0  FT232R USB"}));
  EXPECT_EQ(form->listCom->ItemIndex(), 0);
  EXPECT_EQ(form->rgBaudrate->ItemIndex(), 6);
  EXPECT_NE(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(device.IsOpen());
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_TRUE(form->TimerBeriEnkoder->Enabled());
  EXPECT_FALSE(form->InitTimer->Enabled());
  EXPECT_EQ(form->InitTimer->Interval(), 800u);
  EXPECT_EQ(form->lblHeader->Caption(), "Header: Tovra-2");
  EXPECT_EQ(device.activity().purgesRx, 1 + 7);  // on opening, then once per exchange
}

TEST_F(DiscoveryTest, FirstEncoderInTheListWinsLaterPortsAreNotOpened) {
  sim::MemoryDevice& first = Encoder("/dev/ttyS0", 230400);
  sim::MemoryDevice& second = Encoder("/dev/ttyUSB0", 115200);
  Search();
  EXPECT_TRUE(first.IsOpen());
  EXPECT_EQ(second.activity().opens, 0);
  EXPECT_EQ(form->listCom->ItemIndex(), 0);
  EXPECT_EQ(form->rgBaudrate->ItemIndex(), 2);
}

TEST_F(DiscoveryTest, SilentAndUnopenablePortsAreSkipped) {
  sim::EncoderConfig silent;
  silent.silent = true;
  sim::MemoryDevice& quiet = Encoder("/dev/ttyS0", 115200, silent);
  comm.AddBusyPort("/dev/ttyS1", "in use");
  sim::MemoryDevice& encoder = Encoder("/dev/ttyUSB0", 500000);
  Search();
  EXPECT_EQ(quiet.activity().opens, 1);
  EXPECT_EQ(quiet.activity().closes, 1);
  EXPECT_EQ(quiet.activity().rates.size(), 7u);
  EXPECT_TRUE(encoder.IsOpen());
  EXPECT_EQ(form->listCom->ItemIndex(), 2);
}

TEST_F(DiscoveryTest, PortsThatCannotBeUsedAreToldOncePerRunWithoutStoppingTheSearch) {
  const PortProblem denied{"permission denied",
                           "add yourself to the dialout group: sudo adduser $USER dialout, "
                           "then log in again"};
  comm.AddDevice("/dev/ttyS0").SetOpenProblem(denied);
  comm.AddBusyPort("/dev/ttyS1");
  // What the port layer says of a port in use: the window passes it on, whatever its words.
  ASSERT_EQ(comm.Open("/dev/ttyS1"), INVALID_HANDLE_VALUE);
  const PortProblem inUse = comm.LastOpenProblem();
  ASSERT_FALSE(inUse.reason.empty());
  sim::EncoderConfig other;
  other.wrongHeader = true;  // answers, but as another device
  Encoder("/dev/ttyACM0", 115200, other);
  sim::EncoderConfig silent;
  silent.silent = true;
  Encoder("/dev/ttyACM1", 115200, silent);  // nothing came back: nothing to tell
  sim::MemoryDevice& encoder = Encoder("/dev/ttyUSB0", 115200);

  ::testing::internal::CaptureStderr();
  Search();
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> told = {
      "ttyS0: permission denied; add yourself to the dialout group: sudo adduser $USER dialout, "
      "then log in again",
      "ttyS1: " + inUse.reason + "; " + inUse.fix,
      "ttyACM0: something answers, but not as a Tovra-2 encoder; check which device is on this "
      "port, its cable and its power"};
  // Found in the same run, the notices given on the way, in a window that is not modal.
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_TRUE(encoder.IsOpen());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(NoticeLines(form.get()), told);
  ASSERT_NE(NoticeWindow(form.get()), nullptr);
  EXPECT_TRUE(NoticeWindow(form.get())->isVisible());
  EXPECT_FALSE(NoticeWindow(form.get())->isModal());
  for (const std::string& line : told)
    EXPECT_NE(stderrText.find("tovra2: " + line + "\n"), std::string::npos) << line;
  // Each entry's hint tells its port's state.
  EXPECT_EQ(form->listCom->item(0)->toolTip().toStdString(), denied.reason + "; " + denied.fix);
  EXPECT_TRUE(form->listCom->item(3)->toolTip().isEmpty());

  // The encoder lost and found again: the same problems are not told again; a new one is.
  encoder.Unplug();
  form->BeriPozicijo();
  comm.Device("/dev/ttyS1")->SetOpenProblem(denied);
  comm.AddDevice("/dev/ttyUSB0");
  Search();
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  std::vector<std::string> then = told;
  then.push_back("ttyS1: " + denied.reason + "; " + denied.fix);
  EXPECT_EQ(NoticeLines(form.get()), then);
}

TEST_F(DiscoveryTest, NothingFoundSearchesAgainIn800Ms) {
  struct Case {
    const char* name;
    void (*ports)(sim::MemoryBackend&);
    std::vector<std::string> entries;
    int selected;  // what the list shows selected afterwards
  };
  const Case cases[] = {
      {"no ports", [](sim::MemoryBackend&) {}, {}, -1},
      {"last port cannot be opened",
       [](sim::MemoryBackend& c) {
         sim::EncoderConfig silent;
         silent.silent = true;
         c.AddDevice("/dev/ttyS0", silent);
         c.AddBusyPort("/dev/ttyS1");
       },
       {"ttyS0  ", "ttyS1  "},
       1},
      {"last port opens and stays silent",
       [](sim::MemoryBackend& c) {
         c.AddBusyPort("/dev/ttyS0");
         sim::EncoderConfig silent;
         silent.silent = true;
         c.AddDevice("/dev/ttyS1", silent);
       },
       {"ttyS0  ", "ttyS1  "},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::MemoryBackend ports;  // in place of the fixture's for this case
    c.ports(ports);
    Search();
    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(form->listCom->ItemIndex(), c.selected);
    EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(form->cbBeriEnkoder->Checked());
    EXPECT_TRUE(form->InitTimer->Enabled());
    EXPECT_EQ(form->InitTimer->Interval(), 800u);
    for (const PortInfo& port : ports.ListPorts()) EXPECT_FALSE(ports.Device(port.path)->IsOpen());
    form->InitTimer->SetEnabled(false);
  }
}

TEST_F(DiscoveryTest, EachSearchStartsFromPresetProfileValues) {
  sim::EncoderConfig config;
  config.partNumber = "QRA03-AB21M-CC14";  // a resolution the tool does not know
  Encoder("/dev/ttyS0", 115200, config);
  form->resolucija_bitov = 16;
  form->Enkoder_CPR = 65536;
  Search();
  EXPECT_EQ(form->resolucija_bitov, 18);
  EXPECT_EQ(form->Enkoder_CPR, 1048576);
}

TEST_F(DiscoveryTest, WriteFailureWarnsOnceAndTheOtherRatesMeetAClosedPort) {
  sim::LinkOptions link;
  link.writeFails = [](uint8_t, uint64_t) { return true; };
  sim::MemoryDevice& device = comm.AddDevice("/dev/ttyUSB0", {}, link);
  Search();
  EXPECT_EQ(messages, (std::vector<ShownMessage>{{"Cable disconnected!", mtWarning}}));
  EXPECT_EQ(device.activity().opens, 1);
  EXPECT_EQ(device.activity().closes, 1);
  EXPECT_EQ(device.activity().writes, 1u);
  EXPECT_EQ(form->rgBaudrate->ItemIndex(), 6);  // every rate was still gone through
  EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(form->InitTimer->Enabled());
}

TEST_F(DiscoveryTest, ReturnsAtOnceWhenTheApplicationIsEnding) {
  sim::LinkOptions link;
  link.writeFails = [](uint8_t, uint64_t) { return true; };
  comm.AddDevice("/dev/ttyS0", {}, link);
  sim::MemoryDevice& later = Encoder("/dev/ttyS1", 115200);
  // The window is closed while the warning is up.
  SetMessageDlgHandler([](const std::string&, TMsgDlgType) {
    Application.Terminate();
    return mrOk;
  });
  Search();
  EXPECT_EQ(form->rgBaudrate->ItemIndex(), 0);
  EXPECT_EQ(later.activity().opens, 0);
  EXPECT_FALSE(form->InitTimer->Enabled());
  EXPECT_EQ(form->InitTimer->Interval(), 200u);
}

TEST_F(DiscoveryTest, FirstSearchRuns200MsAfterCreationLaterOnes800MsApart) {
  sim::EncoderConfig silent;
  silent.silent = true;
  sim::MemoryDevice& device = Encoder("/dev/ttyS0", 115200, silent);
  form->InitTimer->SetEnabled(true);  // as creation left it
  Application.DispatchFor(199);
  EXPECT_EQ(device.activity().opens, 0);
  Application.DispatchFor(1);
  EXPECT_EQ(device.activity().opens, 1);  // the search took ~1.4 s of virtual time
  Application.DispatchFor(799);
  EXPECT_EQ(device.activity().opens, 1);
  Application.DispatchFor(1);
  EXPECT_EQ(device.activity().opens, 2);

  device.engine().Config().silent = false;
  Application.DispatchFor(800 + 1500);
  EXPECT_EQ(device.activity().opens, 3);
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  Application.DispatchFor(5000);
  EXPECT_EQ(device.activity().opens, 3);  // found: no further search
}

// With a port watch the search takes the ports as the watch last read them: one that appeared
// during a search is tried first at the next, which comes 800 ms later as ever; one that has
// gone leaves the list at once, unless it is the port open.
TEST_F(DiscoveryTest, APortThatAppearsDuringASearchIsTriedAtItsNextStep) {
  sim::EncoderConfig silent;
  silent.silent = true;
  sim::MemoryDevice& quiet0 = Encoder("/dev/ttyS0", 115200, silent);
  sim::MemoryDevice& quiet1 = Encoder("/dev/ttyS1", 115200, silent);
  std::set<std::string> gone;
  auto owned = std::make_unique<PortWatch>(
      [&] {
        std::vector<PortInfo> ports = ListSerialPorts();
        std::erase_if(ports, [&](const PortInfo& p) { return gone.count(p.designation) > 0; });
        return ports;
      },
      nullptr, "");
  PortWatch& watch = *owned;
  form->WatchPorts(std::move(owned));
  // Plugged in while the search asks ttyS0 at its third rate: tried at the next step, before the
  // rest of ttyS0's rates and before ttyS1.
  sim::MemoryDevice* plugged = nullptr;
  quiet0.link().writeFails = [&](uint8_t, uint64_t index) {
    if (index == 2) {
      plugged = &Encoder("/dev/ttyUSB0", 115200);
      watch.Reread();
    }
    return false;
  };
  const uint32_t begun = GetTickCount();
  Search();
  ASSERT_NE(plugged, nullptr);
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ttyUSB0  ", "ttyS0  ", "ttyS1  "}));
  EXPECT_EQ(form->listCom->ItemIndex(), 0);
  EXPECT_EQ(plugged->activity().opens, 1);
  EXPECT_EQ(quiet0.activity().opens, 1);
  EXPECT_EQ(quiet1.activity().opens, 0);
  // Three of ttyS0's rates timed out; the new port answered at its first.
  EXPECT_LT(GetTickCount() - begun, 4 * 200u);

  // Gone: out of the list at once, the port open excepted; the selection stays on it.
  gone = {"ttyS0", "ttyUSB0"};
  watch.Reread();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ttyUSB0  ", "ttyS1  "}));
  EXPECT_EQ(form->listCom->ItemIndex(), 0);
}

TEST_F(DiscoveryTest, APortThatAppearedWhileNoneAnsweredIsTriedFirstAtTheNextSearch) {
  sim::EncoderConfig silent;
  silent.silent = true;
  Encoder("/dev/ttyS0", 115200, silent);
  auto owned = std::make_unique<PortWatch>([] { return ListSerialPorts(); }, nullptr, "");
  PortWatch& watch = *owned;
  form->WatchPorts(std::move(owned));
  Search();
  ASSERT_TRUE(form->InitTimer->Enabled());
  sim::MemoryDevice& plugged = Encoder("/dev/ttyUSB0", 115200);
  watch.Reread();
  Application.DispatchFor(kSearchAgainMs);
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ttyUSB0  ", "ttyS0  "}));
  EXPECT_EQ(plugged.activity().opens, 1);
}

// With a serial number chosen, an encoder with another one is told once per port and passed by:
// only the one chosen is taken, wherever it is, also once lost and plugged in on another port.
TEST_F(DiscoveryTest, WithASerialNumberChosenOnlyThatEncoderIsTakenWhereverItIs) {
  sim::EncoderConfig other, wanted;
  other.serial = "P10001";
  wanted.serial = "P20002";
  sim::MemoryDevice& first = Encoder("/dev/ttyUSB0", 115200, other);
  sim::MemoryDevice* chosen = &Encoder("/dev/ttyUSB1", 230400, wanted);
  form->ChooseEncoder({"", "P20002"});
  ::testing::internal::CaptureStderr();
  Search();
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  const std::string why = "another encoder, P10001, not P20002: still waiting for P20002";
  const std::vector<std::string> told = {"ttyUSB0: " + why};
  EXPECT_EQ(NoticeLines(form.get()), told);
  EXPECT_NE(stderrText.find("tovra2: ttyUSB0: " + why + "\n"), std::string::npos) << stderrText;
  EXPECT_EQ(form->listCom->item(0)->toolTip().toStdString(), why);
  // Asked once and closed again, as a port that had not answered; nothing of it shown.
  EXPECT_EQ(first.activity().rates, std::vector<uint32_t>{115200});
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(chosen->IsOpen());
  EXPECT_EQ(form->listCom->ItemIndex(), 1);
  EXPECT_EQ(form->rgBaudrate->ItemIndex(), 2);
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_EQ(form->lblSerijska_prebrana->Caption(), "Serial number: P20002");

  // Lost, and plugged in on a third port: found there; the other passed by without a word more.
  chosen->Unplug();
  form->BeriPozicijo();
  ASSERT_EQ(form->ComID, INVALID_HANDLE_VALUE);
  chosen = &Encoder("/dev/ttyUSB2", 115200, wanted);
  ::testing::internal::CaptureStderr();
  Search();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(chosen->IsOpen());
  EXPECT_EQ(form->listCom->ItemIndex(), 2);
  EXPECT_EQ(first.activity().opens, 2);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(NoticeLines(form.get()), told);
  EXPECT_EQ(form->lblSerijska_prebrana->Caption(), "Serial number: P20002");
}

// With a port chosen only that port is listed and opened; with a serial number too, only the
// encoder that has it is taken there.
TEST_F(DiscoveryTest, WithAPortChosenOnlyThatPortIsOpened) {
  sim::EncoderConfig other, wanted;
  other.serial = "P10001";
  wanted.serial = "P20002";
  sim::MemoryDevice& before = Encoder("/dev/ttyUSB0", 115200, other);
  sim::MemoryDevice& named = Encoder("/dev/ttyUSB1", 500000, wanted);
  sim::MemoryDevice& after = Encoder("/dev/ttyUSB2", 115200, wanted);
  struct Case {
    EncoderChoice choice;
    bool taken;
  };
  const Case cases[] = {
      {{"ttyUSB1", ""}, true},
      {{"/dev/ttyUSB1", ""}, true},
      {{"ttyUSB1", "P20002"}, true},
      {{"ttyUSB1", "P10001"}, false},
  };
  int opens = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice.port + " " + c.choice.serial);
    form.reset();
    form = std::make_unique<TMainForm>();
    form->InitTimer->SetEnabled(false);
    form->ChooseEncoder(c.choice);
    ::testing::internal::CaptureStderr();
    Search();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Entries(), std::vector<std::string>{"ttyUSB1  "});
    EXPECT_EQ(named.activity().opens, ++opens);
    EXPECT_EQ(before.activity().opens + after.activity().opens, 0);
    EXPECT_EQ(form->cbBeriEnkoder->Checked(), c.taken);
    EXPECT_EQ(named.IsOpen(), c.taken);
    EXPECT_EQ(form->InitTimer->Enabled(), !c.taken);
    EXPECT_EQ(form->InitTimer->Interval(), 800u);
    if (c.taken) continue;
    EXPECT_EQ(NoticeLines(form.get()),
              std::vector<std::string>{
                  "ttyUSB1: another encoder, P20002, not P10001: still waiting for P10001"});
    EXPECT_EQ(form->lblHeader->Caption(), "Header");
    EXPECT_EQ(form->rgBaudrate->ItemIndex(), 4);  // asked at every rate up to its own
  }
}

// A process of the test's own that waits until it is ended.
class Process {
 public:
  Process() : pid_(::fork()) {
    if (pid_ == 0)
      for (;;) ::pause();
  }
  ~Process() { End(); }
  pid_t pid() const { return pid_; }
  void End() {
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ended_ = true;
  }

 private:
  pid_t pid_;
  bool ended_ = false;
};

// A process number that no process has now: a child that has ended and been reaped.
pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

PortProblem HeldBy(const Process& process) {
  return {"in use by process " + std::to_string(process.pid()) + " (minicom)", "close that program",
          process.pid()};
}

std::string Told(const std::string& port, const PortProblem& problem) {
  return port + ": " + problem.reason + "; " + problem.fix;
}

class HeldPortTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    ::testing::internal::CaptureStderr();  // the notices' copies
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    DiscoveryTest::TearDown();
  }
  std::string Hint(int entry) { return form->listCom->item(entry)->toolTip().toStdString(); }
  bool NoticeShown() {
    const QWidget* notice = NoticeWindow(form.get());
    return notice && notice->isVisible();
  }
};

TEST_F(HeldPortTest, ALineOfAProcessHoldingAPortGoesOnceASearchFindsThePortNotHeldByIt) {
  Process minicom, other;
  const PortProblem denied{"permission denied", "ask the administrator for access to /dev/ttyS0"};
  comm.AddDevice("/dev/ttyS0").SetOpenProblem(denied);
  sim::MemoryDevice& held = comm.AddDevice("/dev/ttyS1");
  held.SetOpenProblem(HeldBy(minicom));
  sim::EncoderConfig silent;
  silent.silent = true;
  Encoder("/dev/ttyS2", 115200, silent);
  Search();
  ASSERT_EQ(NoticeLines(form.get()),
            (std::vector<std::string>{Told("ttyS0", denied), Told("ttyS1", HeldBy(minicom))}));

  struct Step {
    const char* what;
    PortProblem problem;  // the held port's now
    std::vector<std::string> lines;
  };
  const Step steps[] = {
      {"still held by it",
       HeldBy(minicom),
       {Told("ttyS0", denied), Told("ttyS1", HeldBy(minicom))}},
      {"held by another", HeldBy(other), {Told("ttyS0", denied), Told("ttyS1", HeldBy(other))}},
      {"opens", {}, {Told("ttyS0", denied)}},
      // Told again when it comes back: the line says what holds now.
      {"held by the first again",
       HeldBy(minicom),
       {Told("ttyS0", denied), Told("ttyS1", HeldBy(minicom))}},
      {"locked by a process that is gone",
       {"locked by a process that no longer runs", "remove /run/lock/LCK..ttyS1 as root"},
       {Told("ttyS0", denied),
        "ttyS1: locked by a process that no longer runs; remove "
        "/run/lock/LCK..ttyS1 as root"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    held.SetOpenProblem(step.problem);
    Search();
    EXPECT_EQ(NoticeLines(form.get()), step.lines);
    EXPECT_TRUE(NoticeShown());
    EXPECT_EQ(Hint(0), denied.reason + "; " + denied.fix);
    EXPECT_EQ(Hint(1),
              step.problem.reason.empty() ? "" : step.problem.reason + "; " + step.problem.fix);
  }
}

TEST_F(HeldPortTest, APortTheSearchDoesNotReachLosesItsLineWhenItsProcessHasEnded) {
  sim::EncoderConfig silent;
  silent.silent = true;
  sim::MemoryDevice* encoder = &Encoder("/dev/ttyUSB0", 115200, silent);
  Process minicom;
  comm.AddDevice("/dev/ttyUSB1").SetOpenProblem(HeldBy(minicom));
  Search();
  ASSERT_EQ(NoticeLines(form.get()), (std::vector<std::string>{Told("ttyUSB1", HeldBy(minicom))}));
  ASSERT_TRUE(NoticeShown());

  // Found on the first port: the second is not reached, its process still runs.
  encoder->engine().Config().silent = false;
  Search();
  ASSERT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_EQ(NoticeLines(form.get()), (std::vector<std::string>{Told("ttyUSB1", HeldBy(minicom))}));
  EXPECT_TRUE(NoticeShown());
  EXPECT_EQ(Hint(1), HeldBy(minicom).reason + "; " + HeldBy(minicom).fix);

  // Lost, and found again once that process has ended: nothing left to tell, the window closes.
  encoder->Unplug();
  form->BeriPozicijo();
  encoder = &comm.AddDevice("/dev/ttyUSB0");
  minicom.End();
  Search();
  ASSERT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_TRUE(NoticeLines(form.get()).empty());
  EXPECT_FALSE(NoticeShown());
  EXPECT_EQ(Hint(1), "");
}

TEST(ProcessRunsTest, AsRootAndAsAnOrdinaryUser) {
  const pid_t gone = GonePid();
  EXPECT_TRUE(ProcessRuns(::getpid()));
  EXPECT_FALSE(ProcessRuns(gone));
  // Not process numbers: 0 and -1 would ask about a group or every process.
  for (const int64_t pid : {int64_t{0}, int64_t{-1}, int64_t{1} << 40})
    EXPECT_FALSE(ProcessRuns(pid));
  if (::getuid() != 0) GTEST_SKIP() << "needs root to be another user";
  // Another user's process runs for nobody too, though nobody may not signal it.
  const pid_t self = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    ::_exit((ProcessRuns(self) ? 1 : 0) | (ProcessRuns(gone) ? 2 : 0) | (::kill(self, 0) ? 4 : 0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1 | 4) << "1: root's runs, 2: a gone one runs, 4: not allowed";
}

}  // namespace

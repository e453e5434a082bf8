// The encoder on a line for the faces without a window, over in-memory ports on the virtual
// clock: found, polled, lost, and found again on its own port first, and only that encoder; a
// search through every port that knows whether the encoder is the only one that could be there.
#include "core/link/encoder_line.h"

#include <gtest/gtest.h>

#include "memory_units.h"
#include "sim/memory_port.h"
#include "system/clock.h"
#include "system/port_access.h"

using namespace platform;

namespace {

struct Recorder : EncoderLine::Face {
  void Trying(const PortInfo& port) override { tried.push_back(port.designation); }
  void NotUsed(const PortInfo& port, const PortProblem&) override {
    notUsed.push_back(port.designation);
  }
  void Another(const PortInfo& port, uint32_t, const protocol::Identity& another,
               const protocol::Identity& wanted) override {
    others.push_back(port.designation + " " + another.serial + " for " + wanted.serial);
  }
  bool Stop() override { return false; }
  std::vector<std::string> tried, notUsed, others;
};

TEST(EncoderLineTest, FoundPolledLostAndFoundAgainOnItsOwnPortFirst) {
  VirtualClock clock(100000);
  Recorder face;
  EncoderLine line(face);
  const std::vector<uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
  {
    sim::MemoryBackend ports;
    sim::EncoderConfig silent;
    silent.silent = true;
    ports.AddDevice("/dev/ttyS0", silent);
    sim::EncoderConfig config;
    config.serial = "S00042";
    sim::LinkOptions link;
    link.listenBaud = 500000;
    ports.AddDevice("/dev/ttyUSB0", config, link).SetUsbSerial("FT4711");

    const SearchResult found = line.Search(ListSerialPorts(), rates);
    ASSERT_EQ(found.found, std::optional<size_t>(1));
    EXPECT_EQ(face.tried, (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
    EXPECT_EQ(line.Port().designation, "ttyUSB0");
    EXPECT_EQ(line.Rate(), 500000u);
    EXPECT_EQ(line.Identity().serial, "S00042");
    for (uint8_t index = 1; index <= 6; ++index)
      EXPECT_EQ(line.Poll(index, kAfterRequestMs), kReplyComplete) << int{index};

    ports.Device("/dev/ttyUSB0")->Unplug();
    const int result = line.Poll(1, kAfterRequestMs);
    EXPECT_NE(result, kReplyComplete);
    EXPECT_TRUE(line.Lose(ExchangeFailure(result, '1')));
    EXPECT_FALSE(line.Lose("again"));
    EXPECT_TRUE(line.Lost());
    EXPECT_EQ(line.Poll(2, kAfterRequestMs), kNoPort);
  }
  // The adapter back under another name, after other ports: tried first, at its rate first.
  sim::MemoryBackend ports;
  ports.AddDevice("/dev/ttyS0");
  ports.AddDevice("/dev/ttyUSB1", Unit("S00042"), At(500000)).SetUsbSerial("FT4711");
  face.tried.clear();
  const uint32_t before = GetTickCount();
  const SearchResult again = line.SearchAgain(ListSerialPorts(), rates);
  ASSERT_EQ(again.found, std::optional<size_t>(0));
  EXPECT_EQ(face.tried, (std::vector<std::string>{"ttyUSB1"}));
  EXPECT_EQ(line.Port().designation, "ttyUSB1");
  EXPECT_FALSE(line.Lost());
  // One identification exchange: no rate before its own was tried.
  EXPECT_LT(GetTickCount() - before, 200u);
  EXPECT_EQ(line.Poll(1, kAfterRequestMs), kReplyComplete);
}

// Searched for again, a port that has just appeared comes before the encoder's own, which is
// still there but silent (its cable pulled); the others keep their order after them.
TEST(EncoderLineTest, APortThatHasJustAppearedIsTriedFirst) {
  VirtualClock clock(100000);
  Recorder face;
  EncoderLine line(face);
  const std::vector<uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
  sim::MemoryBackend ports;
  sim::MemoryDevice& own = ports.AddDevice("/dev/ttyUSB0", Unit("S00042"));
  ASSERT_TRUE(line.Search(ListSerialPorts(), rates).found);
  own.engine().Config().silent = true;
  ASSERT_NE(line.Poll(1, kAfterRequestMs), kReplyComplete);
  line.Lose("no reply");
  sim::EncoderConfig silent;
  silent.silent = true;
  ports.AddDevice("/dev/ttyS0", silent);
  ports.AddDevice("/dev/ttyACM0", Unit("S00042"));
  face.tried.clear();
  const SearchResult again =
      line.SearchAgain(ListSerialPorts(), rates, EncoderLine::Which::kSame, {"ttyACM0"});
  ASSERT_EQ(again.found, std::optional<size_t>(0));
  EXPECT_EQ(face.tried, (std::vector<std::string>{"ttyACM0"}));
  EXPECT_EQ(own.activity().opens, 1);
}

// The encoder AAA111 found on ttyUSB0 at 115200 and lost; what a search for it again finds on
// the ports there are then.
TEST(EncoderLineTest, FoundAgainOnlyTheEncoderItLostAnotherIsToldAndPassedBy) {
  struct Device {
    std::string path;
    std::string serial;
    std::string partNumber = "QRA03-1B18M-CC14";
    uint32_t baud = 115200;
  };
  struct Case {
    const char* what;
    std::vector<Device> devices;
    EncoderLine::Which which;
    std::optional<std::string> found;  // the port taken
    std::vector<std::string> others;   // told as another, in order
  };
  const Case cases[] = {
      {"back on its port", {{"/dev/ttyUSB0", "AAA111"}}, EncoderLine::Which::kSame, "ttyUSB0", {}},
      // Another rate than the lost one's: tried up to it, no rate after it.
      {"a swapped unit on its port",
       {{"/dev/ttyUSB0", "BBB222", "QRA03-1B16M-CC14", 500000}},
       EncoderLine::Which::kSame,
       std::nullopt,
       {"ttyUSB0 BBB222 for AAA111"}},
      {"another first, itself on another port",
       {{"/dev/ttyS0", "BBB222"}, {"/dev/ttyUSB5", "AAA111"}},
       EncoderLine::Which::kSame,
       "ttyUSB5",
       {"ttyS0 BBB222 for AAA111"}},
      {"the same serial number, another part number",
       {{"/dev/ttyUSB0", "AAA111", "QRA03-1B16M-CC14"}},
       EncoderLine::Which::kSame,
       std::nullopt,
       {"ttyUSB0 AAA111 for AAA111"}},
      {"any encoder", {{"/dev/ttyUSB0", "BBB222"}}, EncoderLine::Which::kAny, "ttyUSB0", {}},
  };
  const std::vector<uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock(100000);
    Recorder face;
    EncoderLine line(face);
    {
      sim::MemoryBackend ports;
      ports.AddDevice("/dev/ttyUSB0", Unit("AAA111"));
      ASSERT_TRUE(line.Search(ListSerialPorts(), rates).found);
      EXPECT_EQ(line.Poll(1, kAfterRequestMs), kReplyComplete);
      ports.Device("/dev/ttyUSB0")->Unplug();
      line.Lose("gone");
    }
    sim::MemoryBackend ports;
    for (const Device& d : c.devices)
      ports.AddDevice(d.path, Unit(d.serial, d.partNumber), At(d.baud));
    const SearchResult again = line.SearchAgain(ListSerialPorts(), rates, c.which);
    EXPECT_EQ(face.others, c.others);
    if (!c.found) {
      EXPECT_FALSE(again.found);
      EXPECT_TRUE(line.Lost());
      EXPECT_EQ(line.Poll(1, kAfterRequestMs), kNoPort);
    } else {
      ASSERT_TRUE(again.found);
      EXPECT_EQ(line.Port().designation, *c.found);
      EXPECT_FALSE(line.Lost());
      EXPECT_EQ(line.Poll(1, kAfterRequestMs), kReplyComplete);
    }
    // Every device but the one taken closed again, and none asked at a rate after the one it
    // answered at.
    for (const Device& d : c.devices) {
      const sim::MemoryDevice& device = *ports.Device(d.path);
      if (c.found && "/dev/" + *c.found == d.path) continue;
      EXPECT_FALSE(device.IsOpen()) << d.path;
      ASSERT_FALSE(device.activity().rates.empty()) << d.path;
      EXPECT_EQ(device.activity().rates.back(), d.baud) << d.path;
    }
  }
}

// Every port searched: the first encoder kept and read; whether it is the only one that could
// be there.
TEST(EncoderLineTest, ASearchThroughEveryPortKnowsWhetherTheEncoderIsTheOnlyOne) {
  enum class Kind { kEncoder, kSilent, kBusy, kNoPermission, kLogins, kGone, kSomethingElse };
  struct Port {
    std::string name;
    Kind kind;
    std::string serial = {};
  };
  struct Case {
    const char* what;
    std::vector<Port> ports;
    std::vector<std::string> encoders;     // "port serial", in order
    std::vector<std::string> notSearched;  // ports
  };
  const Case cases[] = {
      {"one encoder, a silent port after it",
       {{"ttyUSB0", Kind::kEncoder, "AAA111"}, {"ttyUSB1", Kind::kSilent}},
       {"ttyUSB0 AAA111"},
       {}},
      {"two encoders",
       {{"ttyS0", Kind::kSilent},
        {"ttyUSB0", Kind::kEncoder, "AAA111"},
        {"ttyUSB1", Kind::kEncoder, "BBB222"}},
       {"ttyUSB0 AAA111", "ttyUSB1 BBB222"},
       {}},
      {"one encoder, a port another program holds",
       {{"ttyUSB0", Kind::kBusy}, {"ttyUSB1", Kind::kEncoder, "AAA111"}},
       {"ttyUSB1 AAA111"},
       {"ttyUSB0"}},
      {"one encoder, a port not open to this user",
       {{"ttyUSB0", Kind::kEncoder, "AAA111"}, {"ttyUSB1", Kind::kNoPermission}},
       {"ttyUSB0 AAA111"},
       {"ttyUSB1"}},
      {"one encoder, a terminal of logins, a port gone, something else",
       {{"ttyS0", Kind::kLogins},
        {"ttyS1", Kind::kGone},
        {"ttyS2", Kind::kSomethingElse},
        {"ttyUSB0", Kind::kEncoder, "AAA111"}},
       {"ttyUSB0 AAA111"},
       {}},
      {"no encoder, a port another program holds", {{"ttyUSB0", Kind::kBusy}}, {}, {"ttyUSB0"}},
  };
  const std::vector<uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock(100000);
    sim::MemoryBackend backend;
    for (const Port& p : c.ports) {
      const std::string path = "/dev/" + p.name;
      sim::EncoderConfig config = Unit(p.serial);
      config.silent = p.kind == Kind::kSilent;
      config.wrongHeader = p.kind == Kind::kSomethingElse;
      sim::MemoryDevice& device = backend.AddDevice(path, config, At(256000));
      if (p.kind == Kind::kBusy) device.SetBusy(true);
      if (p.kind == Kind::kNoPermission) device.SetOpenProblem(PermissionProblem(path, "dialout"));
      if (p.kind == Kind::kLogins) device.SetOpenProblem(PermissionProblem(path, "tty"));
      if (p.kind == Kind::kGone) device.Unplug();
    }
    Recorder face;
    EncoderLine line(face);
    const Survey survey = line.SearchAll(ListSerialPorts(), rates);
    EXPECT_FALSE(survey.search.stopped);
    std::vector<std::string> encoders, notSearched;
    for (const EncoderAt& e : survey.encoders)
      encoders.push_back(e.port.designation + " " + e.identity.serial);
    for (const PortNotSearched& p : survey.notSearched) notSearched.push_back(p.port.designation);
    EXPECT_EQ(encoders, c.encoders);
    EXPECT_EQ(notSearched, c.notSearched);
    EXPECT_EQ(survey.Sole(), c.encoders.size() == 1 && c.notSearched.empty());
    // Every port tried, to the last.
    EXPECT_EQ(face.tried.size(), c.ports.size());
    if (c.encoders.empty()) {
      EXPECT_FALSE(survey.search.found);
      continue;
    }
    // The first kept open and read; the others closed again.
    ASSERT_TRUE(survey.search.found);
    EXPECT_EQ(survey.encoders[0].port.designation, line.Port().designation);
    EXPECT_EQ(line.Identity().serial, survey.encoders[0].identity.serial);
    EXPECT_EQ(line.Rate(), 256000u);
    EXPECT_EQ(line.Poll(1, kAfterRequestMs), kReplyComplete);
    for (size_t i = 1; i < survey.encoders.size(); ++i)
      EXPECT_FALSE(backend.Device(survey.encoders[i].port.path)->IsOpen());
  }
}

// Which problems of the port layer may hide an encoder: those the port layer gives for a port
// held or locked by another program, or closed to this user; not a port left alone on purpose,
// gone, or answering as something else.
TEST(EncoderLineTest, APortMayHideAnEncoderWhenHeldLockedOrClosedToTheUser) {
  const struct {
    PortProblem problem;
    bool hides;
  } rows[] = {
      {PermissionProblem("/dev/ttyUSB0", "dialout"), true},
      {PermissionProblem("/dev/ttyUSB0", ""), true},
      {{"in use by process 4711 (minicom)", "close that program", 4711}, true},
      {{"in use by another program", "close the program that uses it"}, true},
      {{"locked by a process that no longer runs", "remove /var/lock/LCK..ttyUSB0 as root"}, true},
      {{"its lock file is not a file", "remove /var/lock/LCK..ttyUSB0 as root"}, true},
      {PermissionProblem("/dev/tty3", "tty"), false},
      {{"the system's console, left alone", "to search it, take console=ttyS0 off"}, false},
      {{"the terminal of process 12 (bash), left alone", {}}, false},
      {{}, false},
      {kNotAnEncoder, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(MayHideAnEncoder(row.problem), row.hides) << row.problem.reason;
}

TEST(EncoderLineTest, AnotherEncoderIsNamedByWhatTellsItApart) {
  const struct {
    ShownEncoder another, wanted;
    const char* text;
  } rows[] = {
      {{"BBB222", "QRA03-1B16M-CC14"},
       {"AAA111", "QRA03-1B18M-CC14"},
       "ttyUSB0: another encoder, BBB222, not AAA111: still waiting for AAA111"},
      {{"AAA111", "QRA03-1B16M-CC14"},
       {"AAA111", "QRA03-1B18M-CC14"},
       "ttyUSB0: another encoder, AAA111 (QRA03-1B16M-CC14), not AAA111 (QRA03-1B18M-CC14): "
       "still waiting for AAA111 (QRA03-1B18M-CC14)"},
      {{"", "QRA03-1B18M-CC14"},
       {"AAA111", "QRA03-1B18M-CC14"},
       "ttyUSB0: another encoder, (no serial number), not AAA111: still waiting for AAA111"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(AnotherEncoderText("ttyUSB0", row.another, row.wanted), row.text);
}

}  // namespace

// The scope's live source on its worker thread, against the simulator on pseudo-terminals
// registered as virtual ports, in real time, beside a windowing application object: found,
// polled a whole cycle at a time, its self-calibration figures read once each time it is found,
// lost, found again; only identification, poll and self-calibration status requests sent;
// stopped during a search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/link/search.h"
#include "core/link/survey.h"
#include "core/protocol/tovra_konstante.h"
#include "core/recording/reader.h"
#include "core/recording/story.h"
#include "scope/options.h"
#include "scope/reading/live_source.h"
#include "scope/scope_window.h"
#include "scope/station/encoder_list.h"
#include "scope/time/charts.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "system/port_access.h"
#include "system/qt_comm.h"

namespace {

// Guards against a hang, not figures.
constexpr int kWaitMs = 30000;

// The toolkit's warnings while a test runs (a worker thread touching the window's event loop
// makes some).
QStringList g_warnings;
void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg) g_warnings << text;
}

// The window's settings in a folder of the test's, never the user's, for as long as it lives;
// then as they were.
struct SettingsOfTheTest {
  SettingsOfTheTest() {
    ::setenv("XDG_CONFIG_HOME", qPrintable(folder.path()), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
  }
  ~SettingsOfTheTest() {
    if (configHome.isNull())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", configHome.constData(), 1);
  }
  QTemporaryDir folder;
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
};

// The window's status line: the first label of its status bar.
QLabel* StatusLine(scope::ScopeWindow& window) {
  const QList<QLabel*> labels = window.statusBar()->findChildren<QLabel*>();
  return labels.isEmpty() ? nullptr : labels.first();
}

class LiveSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-scope-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime_ = folder;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    platform::SystemComm().SetListSystemPorts(false);
    before_ = platform::SetCommBackend(&platform::SystemComm());
    g_warnings.clear();
    qInstallMessageHandler(KeepWarning);
  }
  void TearDown() override {
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
    platform::SetCommBackend(before_);
    platform::SystemComm().SetListSystemPorts(true);
    Unplug();
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + runtime_ + "'").c_str());
  }

  sim::PtyHost& Plug(const std::string& name, sim::EncoderConfig config = {}) {
    host_ = std::make_unique<sim::PtyHost>(config, 115200);
    host_->SetWireTime(true);
    EXPECT_TRUE(host_->Start());
    link_ = sim::RegisterVirtualPort(name, host_->SlavePath());
    EXPECT_FALSE(link_.empty());
    return *host_;
  }
  // The encoder gone, and its virtual port with it.
  void Unplug() {
    if (!host_) return;
    const std::string target = host_->SlavePath();
    host_.reset();
    sim::UnregisterVirtualPort(link_, target);
  }

  // A self-calibration run on `encoder` as the window starts one, through its terminal, before
  // the source opens it: its figures are in the status reply from then on.
  static void StartCalibration(sim::PtyHost& encoder) {
    const int fd = ::open(encoder.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios line{};
    ASSERT_EQ(::tcgetattr(fd, &line), 0);
    ::cfmakeraw(&line);
    ::cfsetspeed(&line, B115200);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &line), 0);
    EXPECT_EQ(::write(fd, FrameSelfCalStart.data(), FrameSelfCalStart.size()),
              static_cast<ssize_t>(FrameSelfCalStart.size()));
    const auto started = [&] {
      for (const sim::ReceivedFrame& frame : encoder.Frames())
        if (frame.bytes == FrameSelfCalStart) return true;
      return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(started, kWaitMs));
    ::close(fd);
  }

  // What a source told, in order.
  struct Told {
    std::vector<recording::Record> records;
    std::vector<recording::Event> events;
    std::vector<protocol::CalibrationStatus> calibrations;
    int nothingFound = 0;
    std::vector<PortNotSearched> notUsed;
  };
  static void Listen(scope::LiveSource& source, Told& told) {
    QObject::connect(&source, &scope::LiveSource::RecordRead,
                     [&told](const recording::Record& r) { told.records.push_back(r); });
    QObject::connect(&source, &scope::LiveSource::EventHappened,
                     [&told](const recording::Event& e) { told.events.push_back(e); });
    QObject::connect(
        &source, &scope::LiveSource::CalibrationRead,
        [&told](const protocol::CalibrationStatus& s) { told.calibrations.push_back(s); });
    QObject::connect(&source, &scope::LiveSource::NothingFound,
                     [&told](int, const std::vector<PortNotSearched>& notUsed) {
                       ++told.nothingFound;
                       told.notUsed = notUsed;
                     });
  }

  std::string runtime_;
  platform::CommBackend* before_ = nullptr;
  std::unique_ptr<sim::PtyHost> host_;
  std::string link_;
};

TEST_F(LiveSourceTest, FoundPolledLostAndFoundAgainSendingOnlyRequests) {
  sim::EncoderConfig turning;
  turning.degreesPerSecond = 90;
  // As after a self-calibration that has finished: its figures in the status reply.
  turning.calibrationMs = 0;
  turning.eccentricity = 37;
  turning.eccentricityAngle = 301;
  turning.radialShift = -9;
  StartCalibration(Plug("sim0", turning));
  Told told;
  scope::LiveSource source({"sim0", std::nullopt, 10});
  Listen(source, told);
  source.Start();

  ASSERT_TRUE(QTest::qWaitFor([&] { return told.records.size() >= 10; }, kWaitMs));
  ASSERT_FALSE(told.events.empty());
  // The encoder's own figures, read once it was found.
  ASSERT_EQ(told.calibrations.size(), 1u);
  EXPECT_EQ(told.calibrations[0].eccentricity, 37);
  EXPECT_EQ(told.calibrations[0].angle, 301);
  EXPECT_EQ(told.calibrations[0].shift, -9);
  EXPECT_EQ(told.calibrations[0].Counter(), 1);
  const auto* found = std::get_if<recording::Found>(&told.events.front().what);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, (recording::Found{"sim0", 115200, "A12345", "QRA03-1B18M-CC14"}));
  // Whole cycles: every payload of the six replies taken, the shaft turning.
  for (const recording::Record& r : told.records) {
    EXPECT_EQ(r.temperature, 31);
    EXPECT_EQ(r.signalLevel, 1000);
    EXPECT_TRUE(r.speed.has_value());
  }
  EXPECT_NE(told.records.front().counts, told.records.back().counts);
  EXPECT_LE(told.records.front().utc, told.records.back().utc);

  Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.events.size() >= 2; }, kWaitMs));
  const auto* lost = std::get_if<recording::Lost>(&told.events[1].what);
  ASSERT_NE(lost, nullptr);
  EXPECT_NE(lost->what.find("within 200 ms"), std::string::npos) << lost->what;

  const size_t before = told.records.size();
  sim::PtyHost& back = Plug("sim0", turning);
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.records.size() >= before + 5; }, kWaitMs));
  ASSERT_GE(told.events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<recording::Found>(told.events[2].what));
  source.Stop();
  // Read again on the encoder found again, which has never calibrated.
  ASSERT_EQ(told.calibrations.size(), 2u);
  EXPECT_EQ(told.calibrations[1].eccentricity, 0);

  // Read-only: identification, the six poll requests and the self-calibration status once,
  // nothing else.
  std::set<ByteString> allowed = {RequestIdentification, RequestSelfCalStatus};
  for (uint8_t index = 1; index <= 6; ++index) allowed.insert(ByteString(1, PollCommand[index]));
  const std::vector<sim::ReceivedFrame> frames = back.Frames();
  ASSERT_FALSE(frames.empty());
  for (const sim::ReceivedFrame& frame : frames) EXPECT_TRUE(allowed.count(frame.bytes));
  EXPECT_EQ(
      std::count_if(frames.begin(), frames.end(),
                    [](const sim::ReceivedFrame& f) { return f.bytes == RequestSelfCalStatus; }),
      1);
}

TEST_F(LiveSourceTest, SearchesAgainUntilStoppedWhereNoEncoderAnswers) {
  sim::EncoderConfig silent;
  silent.silent = true;
  Plug("quiet0", silent);
  Told told;
  scope::LiveSource source({"quiet0", 115200, 10});
  Listen(source, told);
  source.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.nothingFound >= 2; }, kWaitMs));
  source.Stop();
  QCoreApplication::processEvents();
  const int seen = told.nothingFound;
  QTest::qWait(3 * static_cast<int>(scope::kSearchAgainMs));
  EXPECT_EQ(told.nothingFound, seen) << "searched after it was stopped";
  EXPECT_TRUE(told.records.empty());
  EXPECT_TRUE(told.events.empty());
}

// Three silent ports and nothing else: the encoder plugged in once the search has begun is
// searched as soon as its port appears, before the ports not reached yet, and read.
TEST_F(LiveSourceTest, AnEncoderPluggedInDuringTheSearchIsSearchedNext) {
  sim::EncoderConfig silent;
  silent.silent = true;
  std::vector<std::unique_ptr<sim::PtyHost>> quiet;
  std::vector<std::string> links;
  for (const char* name : {"quiet0", "quiet1", "quiet2"}) {
    quiet.push_back(std::make_unique<sim::PtyHost>(silent, 115200));
    ASSERT_TRUE(quiet.back()->Start());
    links.push_back(sim::RegisterVirtualPort(name, quiet.back()->SlavePath()));
    ASSERT_FALSE(links.back().empty());
  }
  Told told;
  scope::LiveSource source({"", std::nullopt, 10});
  Listen(source, told);
  source.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !quiet[0]->Frames().empty(); }, kWaitMs));
  Plug("sim0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told.records.empty(); }, kWaitMs));
  source.Stop();
  ASSERT_FALSE(told.events.empty());
  EXPECT_EQ(std::get<recording::Found>(told.events[0].what).port, "sim0");
  EXPECT_EQ(told.nothingFound, 0);
  EXPECT_TRUE(quiet[2]->Frames().empty());
  for (size_t i = 0; i < quiet.size(); ++i)
    sim::UnregisterVirtualPort(links[i], quiet[i]->SlavePath());
}

// AAA111 read live without a port named, beside BBB222 on another port; AAA111 pulled. Found
// again, only AAA111 is read: BBB222 is named (once, however often it is met) and not read,
// until AAA111 comes back. With anyEncoder, BBB222 is read at once, and its "found" event says
// who it is.
TEST_F(LiveSourceTest, FoundAgainOnlyTheEncoderItLostAnotherIsNamedNotRead) {
  const auto unit = [](const std::string& serial, const std::string& part, double degrees) {
    sim::EncoderConfig config;
    config.serial = serial;
    config.partNumber = part;
    config.startDegrees = degrees;
    config.degreesPerSecond = 0;
    return config;
  };
  const recording::Found a{"sim0", 115200, "AAA111", "QRA03-1B18M-CC14"};
  const recording::Found b{"sim1", 115200, "BBB222", "QRA03-1B16M-CC14"};
  for (const bool any : {false, true}) {
    SCOPED_TRACE(any ? "any encoder" : "the same encoder");
    Plug("sim0", unit("AAA111", a.partNumber, 10));
    sim::PtyHost other(unit("BBB222", b.partNumber, 200), 115200);
    other.SetWireTime(true);
    ASSERT_TRUE(other.Start());
    const std::string otherLink = sim::RegisterVirtualPort("sim1", other.SlavePath());
    ASSERT_FALSE(otherLink.empty());

    Told told;
    std::vector<std::pair<recording::Found, QString>> others;
    scope::LiveSource source({"", std::nullopt, 10, any});
    Listen(source, told);
    QObject::connect(&source, &scope::LiveSource::AnotherEncoder,
                     [&others](const recording::Found& f, const QString& text) {
                       others.emplace_back(f, text);
                     });
    source.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.records.size() >= 3; }, kWaitMs));
    ASSERT_FALSE(told.events.empty());
    EXPECT_EQ(std::get<recording::Found>(told.events[0].what), a);
    const int32_t aCounts = told.records.back().counts;

    Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.events.size() >= 2; }, kWaitMs));
    EXPECT_TRUE(std::holds_alternative<recording::Lost>(told.events[1].what));
    if (any) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return told.events.size() >= 3; }, kWaitMs));
      EXPECT_EQ(std::get<recording::Found>(told.events[2].what), b);
      ASSERT_TRUE(QTest::qWaitFor([&] { return told.records.back().counts != aCounts; }, kWaitMs));
      EXPECT_TRUE(others.empty());
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !others.empty(); }, kWaitMs));
      const size_t records = told.records.size();
      // Met again at every search meanwhile: named once.
      QTest::qWait(5 * static_cast<int>(scope::kSearchAgainMs));
      ASSERT_EQ(others.size(), 1u);
      EXPECT_EQ(others[0].first, b);
      EXPECT_EQ(others[0].second.toStdString(),
                "sim1: another encoder, BBB222, not AAA111: still waiting for AAA111");
      EXPECT_EQ(told.records.size(), records);
      // Told as an event once too: seen.
      using Stage = recording::Another::Stage;
      ASSERT_EQ(told.events.size(), 3u);
      EXPECT_EQ(std::get<recording::Another>(told.events[2].what),
                (recording::Another{b, Stage::kSeen}));
      for (const sim::ReceivedFrame& frame : other.Frames())
        EXPECT_EQ(frame.bytes, RequestIdentification);
      // BBB222 gone: it left, told once.
      sim::UnregisterVirtualPort(otherLink, other.SlavePath());
      ASSERT_TRUE(QTest::qWaitFor([&] { return told.events.size() >= 4; }, kWaitMs));
      EXPECT_EQ(std::get<recording::Another>(told.events[3].what),
                (recording::Another{b, Stage::kLeft}));
      // AAA111 back: found and read again.
      Plug("sim0", unit("AAA111", a.partNumber, 10));
      ASSERT_TRUE(QTest::qWaitFor([&] { return told.records.size() >= records + 3; }, kWaitMs));
      ASSERT_EQ(told.events.size(), 5u);
      EXPECT_EQ(std::get<recording::Found>(told.events[4].what), a);
      EXPECT_EQ(told.records.back().counts, aCounts);
      EXPECT_LE(told.events[2].utc, told.events[3].utc);
      EXPECT_LE(told.events[3].utc, told.events[4].utc);
    }
    source.Stop();
    Unplug();
    sim::UnregisterVirtualPort(otherLink, other.SlavePath());
  }
}

// Read by its serial number alone, on whatever port: BBB222 found on sim1 with AAA111 on sim0
// named and passed by; pulled and plugged in on another port, found again there by its serial
// number, AAA111 never read.
TEST_F(LiveSourceTest, ReadByItsSerialNumberOnWhateverPortAndFoundAgainOnAnother) {
  const auto unit = [](const std::string& serial, double degrees) {
    sim::EncoderConfig config;
    config.serial = serial;
    config.startDegrees = degrees;
    config.degreesPerSecond = 0;
    return config;
  };
  sim::PtyHost& a = Plug("sim0", unit("AAA111", 10));
  const auto plugB = [&](const std::string& port) {
    auto b = std::make_unique<sim::PtyHost>(unit("BBB222", 200), 115200);
    b->SetWireTime(true);
    EXPECT_TRUE(b->Start());
    const std::string link = sim::RegisterVirtualPort(port, b->SlavePath());
    EXPECT_FALSE(link.empty());
    return std::pair(std::move(b), link);
  };
  auto [b, bLink] = plugB("sim1");

  Told told;
  QStringList others;
  scope::LiveSource::Settings settings;
  settings.serial = "BBB222";
  scope::LiveSource source(settings);
  Listen(source, told);
  QObject::connect(&source, &scope::LiveSource::AnotherEncoder,
                   [&others](const recording::Found&, const QString& text) { others << text; });
  source.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.records.size() >= 3; }, kWaitMs));
  // AAA111 met first, as another encoder; then BBB222 found.
  ASSERT_EQ(told.events.size(), 2u);
  EXPECT_EQ(std::get<recording::Another>(told.events[0].what).encoder.serialNumber, "AAA111");
  const auto* found = std::get_if<recording::Found>(&told.events[1].what);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->port, "sim1");
  EXPECT_EQ(found->serialNumber, "BBB222");
  EXPECT_NEAR(told.records.back().degrees, 200, 0.01);
  ASSERT_EQ(others.size(), 1);
  EXPECT_EQ(others[0].toStdString(),
            "sim0: another encoder, AAA111, not BBB222: still waiting for BBB222");

  // Pulled, and plugged in on sim2.
  sim::UnregisterVirtualPort(bLink, b->SlavePath());
  b.reset();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::any_of(told.events.begin(), told.events.end(), [](const recording::Event& e) {
          return std::holds_alternative<recording::Lost>(e.what);
        });
      },
      kWaitMs));
  const size_t records = told.records.size();
  auto [again, againLink] = plugB("sim2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.records.size() >= records + 3; }, kWaitMs));
  source.Stop();
  std::vector<std::string> foundOn;
  for (const recording::Event& e : told.events)
    if (const auto* f = std::get_if<recording::Found>(&e.what))
      foundOn.push_back(f->port + " " + f->serialNumber);
  EXPECT_EQ(foundOn, (std::vector<std::string>{"sim1 BBB222", "sim2 BBB222"}));
  for (const recording::Record& r : told.records) EXPECT_NEAR(r.degrees, 200, 0.01);
  // AAA111 asked who it is, never polled.
  for (const sim::ReceivedFrame& frame : a.Frames()) EXPECT_EQ(frame.bytes, RequestIdentification);
  sim::UnregisterVirtualPort(againLink, again->SlavePath());
}

// --all in the window: every port surveyed at once, each encoder read where the survey found
// it, a reading each, listed; none asked who it is by another's search.
TEST_F(LiveSourceTest, EveryEncoderReadSideBySideEachWhereTheSurveyFoundIt) {
  const SettingsOfTheTest settings;
  ASSERT_TRUE(settings.folder.isValid());
  std::vector<std::unique_ptr<sim::PtyHost>> units;
  std::vector<std::string> links;
  const std::vector<std::string> serials = {"AAA111", "BBB222", "CCC333"};
  for (size_t i = 0; i < serials.size(); ++i) {
    sim::EncoderConfig config;
    config.serial = serials[i];
    units.push_back(std::make_unique<sim::PtyHost>(config, 115200));
    units.back()->SetWireTime(true);
    ASSERT_TRUE(units.back()->Start());
    links.push_back(sim::RegisterVirtualPort("sim" + std::to_string(i), units.back()->SlavePath()));
    ASSERT_FALSE(links.back().empty());
  }
  const auto options = std::get<scope::Options>(scope::ParseOptions({"--all"}));
  const StationSurvey survey = SurveyPorts(PortsToSearch(std::string()), RatesToSearch(115200));
  ASSERT_EQ(survey.encoders.size(), 3u);
  const auto station = scope::StationToRead(options, survey);
  ASSERT_EQ(station.index(), 0u);
  {
    scope::ScopeWindow window(60);
    window.ReadStation(std::get<scope::StationAsked>(station).encoders);
    ASSERT_EQ(window.Readings(), 3u);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (size_t i = 0; i < 3; ++i)
            if (window.ReadingAt(i).Read().Records().Count() < 3) return false;
          return true;
        },
        kWaitMs));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(window.ReadingAt(i).Serial(), serials[i]);
      EXPECT_EQ(window.ReadingAt(i).Read().LastFound()->port, "sim" + std::to_string(i));
    }
    // Listed, each read.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return window.Encoders().Rows() == 3 && window.Encoders().Row(0).state == "reading" &&
                 window.Encoders().Row(2).state == "reading";
        },
        kWaitMs));
    EXPECT_EQ(window.Encoders().Row(1).serial, "BBB222");
    window.close();
  }
  // Each asked who it is by the survey and once more where it was taken: no other search.
  for (size_t i = 0; i < units.size(); ++i) {
    const std::vector<sim::ReceivedFrame> frames = units[i]->Frames();
    EXPECT_EQ(
        std::count_if(frames.begin(), frames.end(),
                      [](const sim::ReceivedFrame& f) { return f.bytes == RequestIdentification; }),
        2)
        << serials[i];
    sim::UnregisterVirtualPort(links[i], units[i]->SlavePath());
  }
}

// An encoder plugged in while a station is read: with --all, one more reading, listed and drawn
// with the others (a clone of one read listed as not read, and why); with the encoders named,
// listed as not read.
TEST_F(LiveSourceTest, AnEncoderPluggedInWhileAStationIsReadIsReadOrListed) {
  const SettingsOfTheTest settings;
  ASSERT_TRUE(settings.folder.isValid());
  struct Case {
    QStringList arguments;
    std::string later;  // the serial number of the encoder plugged in on sim2
    std::string state;  // its row's; empty: read
  };
  const std::vector<Case> cases = {
      {{"--all"}, "CCC333", ""},
      {{"--all"}, "AAA111", "found on sim2, not read: AAA111 is read on sim0"},
      {{"--port", "sim0", "--port", "sim1"}, "CCC333", "found on sim2, not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString() + " " + c.later);
    std::vector<std::unique_ptr<sim::PtyHost>> units;
    std::vector<std::string> links;
    const auto plug = [&](const std::string& serial) {
      sim::EncoderConfig config;
      config.serial = serial;
      units.push_back(std::make_unique<sim::PtyHost>(config, 115200));
      units.back()->SetWireTime(true);
      EXPECT_TRUE(units.back()->Start());
      links.push_back(sim::RegisterVirtualPort("sim" + std::to_string(links.size()),
                                               units.back()->SlavePath()));
      EXPECT_FALSE(links.back().empty());
    };
    plug("AAA111");
    plug("BBB222");
    const auto options = std::get<scope::Options>(scope::ParseOptions(c.arguments));
    StationSurvey survey;
    if (scope::SurveyFirst(options))
      survey = SurveyPorts(PortsToSearch(std::string()), RatesToSearch(115200));
    const auto station = scope::StationToRead(options, survey);
    ASSERT_EQ(station.index(), 0u);
    {
      scope::ScopeWindow window(60);
      window.ReadStation(std::get<scope::StationAsked>(station).encoders, options.all);
      ASSERT_EQ(window.Readings(), 2u);
      const auto reading = [&](size_t i) {
        return window.Readings() > i && window.ReadingAt(i).Read().Records().Count() >= 3;
      };
      ASSERT_TRUE(QTest::qWaitFor([&] { return reading(0) && reading(1); }, kWaitMs));
      plug(c.later);
      if (c.state.empty()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return reading(2); }, kWaitMs));
        EXPECT_EQ(window.ReadingAt(2).Read().LastFound()->port, "sim2");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
              return window.Encoders().Rows() == 3 && window.Encoders().Row(2).state == "reading";
            },
            kWaitMs));
        EXPECT_EQ(window.Encoders().Row(2).serial.toStdString(), c.later);
        EXPECT_EQ(window.Chart().Encoders().size(), 3u);
      } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Encoders().Rows() == 3; }, kWaitMs));
        const scope::EncoderRow row = window.Encoders().Row(2);
        EXPECT_EQ(row.serial.toStdString(), c.later);
        EXPECT_EQ(row.port, "sim2");
        EXPECT_EQ(row.state.toStdString(), c.state);
        EXPECT_EQ(window.Readings(), 2u);
      }
      window.close();
    }
    for (size_t i = 0; i < units.size(); ++i)
      sim::UnregisterVirtualPort(links[i], units[i]->SlavePath());
  }
}

// The window reading live shows the encoder met in place of the one lost in its status line,
// as plain text, until the one lost is found again.
TEST_F(LiveSourceTest, TheWindowsStatusLineNamesAnotherEncoderUntilItsOwnIsBack) {
  const SettingsOfTheTest settings;
  ASSERT_TRUE(settings.folder.isValid());
  sim::EncoderConfig a;
  a.serial = "AAA111";
  Plug("sim0", a);
  sim::EncoderConfig b;
  b.serial = "<b>BB2";  // six characters, as the field holds
  sim::PtyHost other(b, 115200);
  other.SetWireTime(true);
  ASSERT_TRUE(other.Start());
  const std::string otherLink = sim::RegisterVirtualPort("sim1", other.SlavePath());
  ASSERT_FALSE(otherLink.empty());
  {
    scope::ScopeWindow window(60);
    window.ReadLive({});
    QLabel* status = StatusLine(window);
    ASSERT_NE(status, nullptr);
    const auto shows = [&](const QString& text) {
      return QTest::qWaitFor([&] { return status->text().contains(text); }, kWaitMs);
    };
    ASSERT_TRUE(shows("serial AAA111"));
    // Recorded meanwhile: the file holds the other encoder's event, as the list shows it.
    const QString file = settings.folder.filePath("run.jsonl");
    ASSERT_TRUE(window.RecordTo(file));
    Unplug();
    const QString named = "sim1: another encoder, <b>BB2, not AAA111: still waiting for AAA111";
    EXPECT_TRUE(shows(named)) << status->text().toStdString();
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    Plug("sim0", a);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.Read().Events().size() >= 4 && !status->text().contains(named); },
        kWaitMs))
        << status->text().toStdString();
    const recording::Story& story = window.Read().Story();
    const auto another =
        std::find_if(story.Events().begin(), story.Events().end(),
                     [](const auto& e) { return e.kind == recording::StoryKind::kAnother; });
    ASSERT_NE(another, story.Events().end());
    EXPECT_EQ(another->detail, static_cast<uint8_t>(recording::AnotherKind::kSeen));
    EXPECT_EQ(recording::StoryText(story, *another).rfind("another encoder: <b>BB2 (", 0), 0u);
    // Found again: the search over, the entry ends there.
    EXPECT_TRUE(another->endMs);
    window.StopRecording();
    const recording::Recording read = recording::ReadRecording(file);
    EXPECT_FALSE(read.malformed);
    std::vector<std::string> kinds;
    for (const recording::Event& e : read.events) {
      if (std::holds_alternative<recording::Found>(e.what)) kinds.push_back("found");
      if (std::holds_alternative<recording::Lost>(e.what)) kinds.push_back("lost");
      if (const auto* seen = std::get_if<recording::Another>(&e.what)) {
        kinds.push_back("another");
        EXPECT_EQ(seen->encoder.serialNumber, "<b>BB2");
        EXPECT_EQ(seen->encoder.port, "sim1");
        EXPECT_EQ(seen->stage, recording::Another::Stage::kSeen);
      }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"lost", "another", "found"}));
    window.close();
  }
  sim::UnregisterVirtualPort(otherLink, other.SlavePath());
}

// Every port held by another program: the window's status line names each one and the process
// holding it (as tovra2-cli ports does), its tip each with what to do; plain text.
TEST_F(LiveSourceTest, TheWindowsStatusLineNamesEachPortHeldAndItsHolder) {
  const SettingsOfTheTest settings;
  ASSERT_TRUE(settings.folder.isValid());
  // A program that holds them: its lock files name it, as the serial library's do.
  pid_t holder = -1;
  char sleep[] = "sleep", seconds[] = "300";
  char* argv[] = {sleep, seconds, nullptr};
  ASSERT_EQ(::posix_spawnp(&holder, "sleep", nullptr, nullptr, argv, environ), 0);
  Plug("sim0");
  std::vector<std::unique_ptr<sim::PtyHost>> others;
  std::vector<std::string> links, locks;
  // Whatever happens: the locks and links taken away, the holder ended.
  struct Afterwards {
    std::function<void()> done;
    ~Afterwards() { done(); }
  } afterwards{[&] {
    for (const std::string& lock : locks) ::unlink(lock.c_str());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    for (size_t i = 0; i < links.size(); ++i)
      sim::UnregisterVirtualPort(links[i], others[i]->SlavePath());
  }};
  for (const char* name : {"sim1", "sim2"}) {
    others.push_back(std::make_unique<sim::PtyHost>(sim::EncoderConfig{}, 115200));
    ASSERT_TRUE(others.back()->Start());
    links.push_back(sim::RegisterVirtualPort(name, others.back()->SlavePath()));
  }
  std::vector<std::string> slaves = {host_->SlavePath()};
  for (const auto& other : others) slaves.push_back(other->SlavePath());
  for (const std::string& slave : slaves) {
    const std::string lock = platform::LibraryLockPath(slave);
    if (lock.empty()) break;
    std::FILE* file = std::fopen(lock.c_str(), "wx");
    if (!file) break;
    std::fprintf(file, "%d\nsleep\n%s\n", static_cast<int>(holder),
                 qPrintable(QSysInfo::machineHostName()));
    std::fclose(file);
    locks.push_back(lock);
  }
  if (locks.size() != slaves.size()) GTEST_SKIP() << "no lock folder this user may write to";
  {
    scope::ScopeWindow window(60);
    window.ReadLive({});
    QLabel* status = StatusLine(window);
    ASSERT_NE(status, nullptr);
    const std::string by = " in use by process " + std::to_string(holder) + " (sleep)";
    const QString said =
        QString::fromStdString("No encoder found on 3 port(s); not searched: sim0" + by + ", sim1" +
                               by + ", sim2" + by + "; searching again");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == said; }, kWaitMs))
        << status->text().toStdString();
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    // The tip, as the desktop shows it.
    const QString tip = QTextDocumentFragment::fromHtml(status->toolTip()).toPlainText();
    for (const char* port : {"sim0", "sim1", "sim2"})
      EXPECT_TRUE(tip.contains(QString::fromStdString(port + (":" + by) + "; close that program")))
          << tip.toStdString();
    window.close();
  }
}

}  // namespace

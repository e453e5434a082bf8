// The real tovra2-scope on an X display (xvfb-run): against the simulator turning at a steady
// speed on a pseudo-terminal registered as a virtual port, and on a recording with a loss in
// it. Its window is found by its title, photographed from the X server, and closed as a
// window manager's close button does; the program then ends with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/protocol/tovra_konstante.h"
#include "core/recording/event.h"
#include "core/recording/format.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "x_client.h"

namespace {

using namespace std::chrono_literals;

// The series' and markers' colours, as the scope draws them.
const QRgb kDegrees = qRgb(0x1f, 0x77, 0xb4);
const QRgb kLost = qRgb(0xcc, 0x00, 0x00);
const QRgb kFound = qRgb(0x00, 0x88, 0x00);
// The ring view's.
namespace scope_colours {
const QRgb kAirGap = qRgb(0x94, 0x67, 0xbd);
const QRgb kLimit = qRgb(0xcc, 0x00, 0x00);
}  // namespace scope_colours
const QRgb kFlagError = qRgb(0xff, 0x00, 0x00);
const QRgb kOperation = qRgb(0x00, 0x80, 0x80);
const QRgb kCursor = qRgb(0x40, 0x40, 0x40);

// Waits until `done` says yes, or `seconds` have passed (a guard against a hang, not a figure).
bool Until(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// Windows on the display, found by their titles and photographed.
class Display {
 public:
  Display() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~Display() { xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool Ok() const { return !xcb_connection_has_error(connection_); }

  // Moves the pointer to `x`, `y` of `window`, as a user moving the mouse there.
  void Point(xcb_window_t window, int x, int y) {
    xcb_warp_pointer(connection_, XCB_NONE, window, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    xcb_flush(connection_);
  }

  // A top-level window whose title is `title`, mapped; none without a window manager's frames.
  std::optional<xcb_window_t> Find(const std::string& title) {
    std::optional<xcb_window_t> found;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
      if (Title(children[i]) == title && Mapped(children[i])) found = children[i];
    std::free(tree);
    return found;
  }

  // What `window` shows now; a null image when it cannot be read.
  QImage Shot(xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!geometry) return {};
    const int width = geometry->width;
    const int height = geometry->height;
    std::free(geometry);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0xFFFFFFFF),
        nullptr);
    QImage image;
    if (reply && xcb_get_image_data_length(reply) >= width * height * 4) {
      // A depth-24 screen: blue, green, red and an unused byte a pixel, as RGB32 has them.
      image = QImage(width, height, QImage::Format_RGB32);
      const int stride = xcb_get_image_data_length(reply) / height;
      for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), xcb_get_image_data(reply) + y * stride,
                    static_cast<size_t>(width) * 4);
    }
    std::free(reply);
    return image;
  }

 private:
  std::string Title(xcb_window_t window) {
    std::string title;
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
      xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
          connection_,
          xcb_intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
      if (atom && atom->atom != XCB_NONE) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (property && xcb_get_property_value_length(property) > 0)
          title.assign(static_cast<const char*>(xcb_get_property_value(property)),
                       static_cast<size_t>(xcb_get_property_value_length(property)));
        std::free(property);
      }
      std::free(atom);
      if (!title.empty()) break;
    }
    return title;
  }

  bool Mapped(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return mapped;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

// Where the pixels of one colour are in an image (or in its rows [top, bottom)).
struct Pixels {
  int count = 0;
  int top = -1, bottom = -1;  // rows of the first and last
  int left = -1, right = -1;  // columns of the leftmost and rightmost
  std::vector<int> columns;   // pixels in each column
  std::vector<int> rows;      // pixels in each row
};
Pixels Find(const QImage& image, QRgb colour, int top = 0, int bottom = -1) {
  Pixels p;
  p.columns.resize(static_cast<size_t>(image.width()));
  p.rows.resize(static_cast<size_t>(image.height()));
  for (int y = top; y < (bottom < 0 ? image.height() : bottom); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((row[x] & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
      ++p.count;
      ++p.columns[static_cast<size_t>(x)];
      ++p.rows[static_cast<size_t>(y)];
      if (p.top < 0) p.top = y;
      p.bottom = y;
      p.left = p.left < 0 ? x : std::min(p.left, x);
      p.right = std::max(p.right, x);
    }
  }
  return p;
}

// 20 s of a shaft turning at 90 °/s, ten records a second, lost from 8 s to 10 s, an hour ago.
void WriteNight(const std::string& path) {
  std::ofstream file(path);
  const auto start = std::chrono::system_clock::now() - 1h;
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  for (int ms = 0; ms <= 20000; ms += 100) {
    if (ms == 8100)
      file << recording::EventJsonLine({at(ms), std::nullopt, recording::Lost{"no whole reply"}})
           << '\n';
    if (ms == 10000)
      file << recording::EventJsonLine(
                  {at(ms), std::nullopt, recording::Found{"sim0", 115200, "A12345", "QRA"}})
           << '\n';
    if (ms > 8000 && ms < 10000) continue;
    recording::Record r;
    r.utc = at(ms);
    r.elapsedMs = static_cast<uint64_t>(ms);
    r.degrees = std::fmod(ms * 0.09, 360.0);
    r.counts = static_cast<int32_t>(r.degrees / 360 * 262144);
    r.speed = 65536;
    r.temperature = 30;
    r.signalLevel = 1000;
    r.airGap = 250;
    file << recording::JsonLine(r) << '\n';
  }
}

// The column with the most pixels of `p` within [from, to).
int Fullest(const Pixels& p, int from, int to) {
  int best = from;
  for (int x = from; x < to; ++x)
    if (p.columns[static_cast<size_t>(x)] > p.columns[static_cast<size_t>(best)]) best = x;
  return best;
}

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display: run under xvfb-run";
    ASSERT_NE(::mkdtemp(folder_), nullptr);
    ::setenv("XDG_RUNTIME_DIR", folder_, 1);
    // The program's settings in the test's folder, never the user's.
    ::setenv("XDG_CONFIG_HOME", folder_, 1);
    ASSERT_TRUE(Screen().Ok());
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (encoder_) encoder_->Stop();
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    std::system((std::string("rm -rf '") + folder_ + "'").c_str());
  }

  // Starts the program; its standard output into the file `output` where one is named.
  bool Launch(std::vector<std::string> arguments, const std::string& output = {}) {
    arguments.insert(arguments.begin(), TOVRA2_SCOPE);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!output.empty())
      ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool started =
        ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    return started;
  }
  // Whether the program has ended; its wait status in `status`.
  bool Ended(int& status) {
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  // The scope's window, once it shows.
  xcb_window_t Window() {
    std::optional<xcb_window_t> window;
    Until([&] { return (window = Screen().Find("Tovra-2 Scope")).has_value(); }, 30);
    EXPECT_TRUE(window.has_value()) << "no window titled \"Tovra-2 Scope\"";
    return window.value_or(0);
  }
  // Photographs `window` until `shows` says yes of a photograph (or the guard's time is up);
  // the last one, saved as `name` in the screenshot folder.
  QImage ShotUntil(xcb_window_t window, const std::function<bool(const QImage&)>& shows,
                   const QString& name) {
    QImage shot;
    Until(
        [&] {
          shot = Screen().Shot(window);
          return !shot.isNull() && shows(shot);
        },
        30);
    QDir().mkpath(TOVRA2_SCREENSHOT_DIR);
    const QString file = QString(TOVRA2_SCREENSHOT_DIR "/") + name;
    if (shot.save(file)) std::printf("screenshot: %s\n", qPrintable(file));
    return shot;
  }
  // Closes `window` as a window manager's close button does: the program ends with status 0.
  void CloseAndExpectTheEnd(xcb_window_t window) {
    XClient().Close(window);
    int status = 0;
    ASSERT_TRUE(Until([&] { return Ended(status); }, 10)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // One connection for every test: the X server starts afresh whenever its last client goes.
  static Display& Screen() {
    static Display display;
    return display;
  }

  char folder_[32] = "/tmp/tovra2-scope-XXXXXX";
  std::unique_ptr<sim::PtyHost> encoder_;
  pid_t pid_ = -1;
};

TEST_F(ScopeTest, ChartsATurningEncoderAndEndsWhenClosed) {
  sim::EncoderConfig turning;
  turning.degreesPerSecond = 120;
  encoder_ = std::make_unique<sim::PtyHost>(turning, 115200);
  encoder_->SetWireTime(true);
  ASSERT_TRUE(encoder_->Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", encoder_->SlavePath()).empty());

  ASSERT_TRUE(Launch({"--port", "sim0", "--span", "10"}));
  const xcb_window_t window = Window();
  ASSERT_NE(window, 0u);
  // A few seconds of whole cycles: about a turn of the angle.
  ASSERT_TRUE(Until([&] { return encoder_->Frames().size() >= 6 * 40; }, 60)) << "not polled";

  // The angle's chart is the top one of five stacked charts: its line lies in the window's top
  // third, and nowhere below.
  const QImage shot = ShotUntil(
      window, [](const QImage& image) { return Find(image, kDegrees).count >= 100; },
      "scope_live.png");
  const Pixels degrees = Find(shot, kDegrees);
  EXPECT_GE(degrees.count, 100);
  EXPECT_LT(degrees.bottom, shot.height() / 3) << "the angle drawn outside its chart";

  CloseAndExpectTheEnd(window);
  // Read-only: identification, the six poll requests and the self-calibration status, nothing
  // else.
  std::set<ByteString> allowed = {RequestIdentification, RequestSelfCalStatus};
  for (uint8_t index = 1; index <= 6; ++index) allowed.insert(ByteString(1, PollCommand[index]));
  for (const sim::ReceivedFrame& frame : encoder_->Frames())
    EXPECT_TRUE(allowed.count(frame.bytes)) << frame.bytes;
}

// The longest run of `colour` along a row: its first and last column (-1 without one).
std::pair<int, int> LongestRun(const QImage& image, QRgb colour) {
  std::pair<int, int> longest{-1, -2};
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0, from = -1; x <= image.width(); ++x) {
      const bool on = x < image.width() && (row[x] & 0xFFFFFF) == (colour & 0xFFFFFF);
      if (on && from < 0) from = x;
      if (!on && from >= 0) {
        if (x - 1 - from > longest.second - longest.first) longest = {from, x - 1};
        from = -1;
      }
    }
  }
  return longest;
}

// The angle, 0 to 360°, where a curve in `colour` drawn over the columns `from` to `to` (0° to
// 360°) is highest: its once-a-turn harmonic's peak, from the mean row of the colour in each
// column. Nothing without a column of it.
std::optional<double> PeakDegrees(const QImage& image, QRgb colour, int from, int to) {
  std::vector<std::pair<double, double>> points;  // angle in radians, height
  for (int x = from; x <= to; ++x) {
    double rows = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
        rows += y;
        ++count;
      }
    if (count > 0) points.emplace_back((x - from) * 2 * M_PI / (to - from), -rows / count);
  }
  if (points.empty()) return std::nullopt;
  double mean = 0;
  for (const auto& p : points) mean += p.second / static_cast<double>(points.size());
  double a = 0, b = 0;
  for (const auto& [theta, height] : points) {
    a += (height - mean) * std::cos(theta);
    b += (height - mean) * std::sin(theta);
  }
  const double peak = std::atan2(b, a) * 180 / M_PI;
  return peak < 0 ? peak + 360 : peak;
}

// The difference of two angles round the circle, 0 to 180°.
double Apart(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360 - d);
}

// A code ring mounted 40 µm off centre, widest at 123°, on an encoder turning half a turn a
// second: on the Ring tab the air gap's mean per degree peaks at 123°, and the mounting report,
// written as the program ends, finds the eccentricity and its angle.
TEST_F(ScopeTest, ShowsTheRingOfAnEccentricEncoderAndItsMounting) {
  constexpr double kMicrometres = 40, kAngle = 123;
  sim::EncoderConfig eccentric;
  eccentric.degreesPerSecond = 180;
  eccentric.ringEccentricityUm = kMicrometres;
  eccentric.ringEccentricityDegrees = kAngle;
  eccentric.levelNoise = 3;
  eccentric.keptFrames = 1 << 20;
  encoder_ = std::make_unique<sim::PtyHost>(eccentric, 115200);
  encoder_->SetWireTime(true);
  ASSERT_TRUE(encoder_->Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", encoder_->SlavePath()).empty());

  const std::string report = std::string(folder_) + "/report.txt";
  ASSERT_TRUE(Launch({"--port", "sim0", "--interval", "0", "--tab", "ring", "--min-signal", "800",
                      "--mounting-at-exit"},
                     report));
  const xcb_window_t window = Window();
  ASSERT_NE(window, 0u);
  // Some 1500 cycles: several turns, every degree read.
  ASSERT_TRUE(Until([&] { return encoder_->Frames().size() >= 6 * 1500; }, 120)) << "not polled";

  // The unrolled charts' angle axis, 0° to 360°, is the longest black line across the window;
  // the air gap's means are drawn over it in their own colour.
  const QRgb black = qRgb(0, 0, 0);
  const QRgb airGap = scope_colours::kAirGap;
  const QImage shot = ShotUntil(
      window,
      [&](const QImage& image) {
        const auto [from, to] = LongestRun(image, black);
        return to - from >= 200 && Find(image, airGap).count >= to - from;
      },
      "scope_ring.png");
  const auto [from, to] = LongestRun(shot, black);
  ASSERT_GE(to - from, 200) << "no angle axis";
  const std::optional<double> peak = PeakDegrees(shot, airGap, from, to);
  ASSERT_TRUE(peak.has_value()) << "no air gap drawn";
  std::printf("air gap drawn peaking at %.1f degrees over columns %d to %d\n", *peak, from, to);
  EXPECT_LE(Apart(*peak, kAngle), 3) << "the air gap peaks at " << *peak << "°";
  // The degrees where the level falls below the least one given are marked.
  EXPECT_GE(Find(shot, scope_colours::kLimit).count, 20);

  CloseAndExpectTheEnd(window);
  std::ifstream file(report);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // "Eccentricity  40.0 µm at 123.0°", the first of the report's lines that begin so.
  const size_t line = text.find("\nEccentricity");
  ASSERT_NE(line, std::string::npos) << text;
  double micrometres = 0, degrees = 0;
  ASSERT_EQ(
      std::sscanf(text.c_str() + line, "\nEccentricity %lf \u00B5m at %lf", &micrometres, &degrees),
      2)
      << text;
  EXPECT_NEAR(micrometres, kMicrometres, kMicrometres / 10) << text;
  EXPECT_LE(Apart(degrees, kAngle), 3) << text;
}

// The encoder pulled for two seconds and plugged in again under the same name, live: the scope
// marks the loss and the return down through its charts, and the angle goes on after them.
TEST_F(ScopeTest, MarksTheEncoderLostAndFoundLive) {
  sim::EncoderConfig turning;
  turning.degreesPerSecond = 120;
  encoder_ = std::make_unique<sim::PtyHost>(turning, 115200);
  encoder_->SetWireTime(true);
  ASSERT_TRUE(encoder_->Start());
  std::string target = encoder_->SlavePath();
  std::string link = sim::RegisterVirtualPort("sim0", target);
  ASSERT_FALSE(link.empty());

  ASSERT_TRUE(Launch({"--port", "sim0", "--span", "20"}));
  const xcb_window_t window = Window();
  ASSERT_NE(window, 0u);
  Screen().Point(window, 1015, 760);  // the pointer off the window: no cursor drawn
  ASSERT_TRUE(Until([&] { return encoder_->Frames().size() >= 6 * 20; }, 60)) << "not polled";

  // Pulled: the port gone with the encoder; back on a new pseudo-terminal of the same name.
  encoder_->Stop();
  sim::UnregisterVirtualPort(link, target);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(encoder_->Start());
  target = encoder_->SlavePath();
  link = sim::RegisterVirtualPort("sim0", target);
  ASSERT_FALSE(link.empty());

  // A marker's lines: the columns of its colour through a third of the window at least (dashed).
  const auto lines = [](const QImage& image, QRgb colour) {
    const Pixels p = Find(image, colour);
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
      if (p.columns[static_cast<size_t>(x)] > image.height() / 3) columns.push_back(x);
    return columns;
  };
  // The loss, then the return after it (the first found is where the encoder was found at the
  // start), and the angle drawn on after the return.
  const auto shows = [&](const QImage& image) {
    const std::vector<int> lost = lines(image, kLost), found = lines(image, kFound);
    return !lost.empty() && !found.empty() && found.back() > lost.front() &&
           Find(image, kDegrees).right > found.back() + 10;
  };
  const QImage shot = ShotUntil(window, shows, "scope_lost_found.png");
  EXPECT_TRUE(shows(shot)) << "no loss and return marked, or nothing charted after it";
  for (const QRgb marker : {kLost, kFound}) {
    const Pixels p = Find(shot, marker);
    EXPECT_LT(p.top, shot.height() / 5);
    EXPECT_GT(p.bottom, shot.height() * 3 / 4);
  }
  CloseAndExpectTheEnd(window);
}

TEST_F(ScopeTest, ShowsARecordingWithItsLossAndEndsWhenClosed) {
  const std::string path = std::string(folder_) + "/night.jsonl";
  WriteNight(path);

  ASSERT_TRUE(Launch({path}));
  const xcb_window_t window = Window();
  ASSERT_NE(window, 0u);
  const QImage shot = ShotUntil(
      window,
      [](const QImage& image) {
        return Find(image, kDegrees).count >= 100 && Find(image, kLost).count >= 20;
      },
      "scope_recording.png");
  EXPECT_GE(Find(shot, kDegrees).count, 100);
  // The loss's marker goes down through every chart.
  const Pixels lost = Find(shot, kLost);
  EXPECT_LT(lost.top, shot.height() / 5);
  EXPECT_GT(lost.bottom, shot.height() * 3 / 4);
  CloseAndExpectTheEnd(window);
}

// A recording with markup in every text it holds and in its file's name: the program shows it
// as text, so nothing on the screen is green as HTML's "green" (#008000), while the markers of
// the encoder found (their own green) are drawn.
TEST_F(ScopeTest, ShowsARecordingsMarkupAsText) {
  const std::string pass = "<b><font color=green size=6>PASS: check passed</font></b><!--";
  const std::string path = std::string(folder_) + "/<b><font color=green size=6>PASS.jsonl";
  std::ofstream file(path);
  const auto start = std::chrono::system_clock::now() - 1h;
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  using Stage = recording::Operation::Stage;
  const recording::Found found{pass, 115200, "<img src=x>" + std::string(500, '9'),
                               "<a href=x>QRA</a>"};
  for (int ms = 0; ms <= 20000; ms += 100) {
    if (ms == 0 || ms == 12000)
      file << recording::EventJsonLine({at(ms), std::nullopt, found}) << '\n';
    if (ms == 5000)
      file << recording::EventJsonLine(
                  {at(ms), std::nullopt, recording::Operation{"<i>zero</i>", Stage::kStarted, ""}})
           << '\n';
    if (ms == 6000)
      file << recording::EventJsonLine(
                  {at(ms), std::nullopt,
                   recording::Operation{"<i>zero</i>", Stage::kFinished, pass}})
           << '\n';
    if (ms == 10000)
      file << recording::EventJsonLine({at(ms), std::nullopt, recording::Lost{pass}}) << '\n';
    recording::Record r;
    r.utc = at(ms);
    r.elapsedMs = static_cast<uint64_t>(ms);
    r.degrees = std::fmod(ms * 0.09, 360.0);
    r.speed = 65536;
    r.temperature = 30;
    r.signalLevel = 1000;
    r.airGap = 250;
    file << recording::JsonLine(r) << '\n';
  }
  file.close();

  ASSERT_TRUE(Launch({path}));
  const xcb_window_t window = Window();
  ASSERT_NE(window, 0u);
  const QRgb htmlGreen = qRgb(0x00, 0x80, 0x00);
  const QImage shot = ShotUntil(
      window,
      [](const QImage& image) {
        return Find(image, kDegrees).count >= 100 && Find(image, kFound).count >= 20;
      },
      "scope_markup.png");
  EXPECT_GE(Find(shot, kFound).count, 20) << "no marker of the encoder found";
  EXPECT_EQ(Find(shot, htmlGreen).count, 0) << "markup rendered";
  CloseAndExpectTheEnd(window);
}

// A recording of a ring 60 µm off centre at 200°, then (the encoder found again, or the ring
// re-mounted while reading) 20 µm off centre at 90°: the Ring tab and the mounting report show
// the second mounting alone, not both mixed, and say since when.
TEST_F(ScopeTest, TheRingShowsOneMounting) {
  struct Case {
    const char* what;
    bool foundAgain;
    const char* since;
  };
  for (const Case& c : {Case{"found again", true, "since the encoder was found again"},
                        Case{"re-mounted", false, "since the mounting changed"}}) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string(folder_) + "/ring.jsonl";
    {
      std::ofstream file(path);
      const auto start = std::chrono::system_clock::now() - 1h;
      const auto at = [&](int i) { return start + std::chrono::milliseconds(10 * i); };
      const recording::Found found{"sim0", 115200, "A12345", "QRA"};
      file << recording::EventJsonLine({at(0), std::nullopt, found}) << '\n';
      // 20 turns of each, 1.5° a reading; the second from the middle of turn 21.
      constexpr int kChange = 20 * 240 + 120;
      for (int i = 0; i < kChange + 20 * 240; ++i) {
        if (i == kChange && c.foundAgain) {
          file << recording::EventJsonLine({at(i), std::nullopt, recording::Lost{"no reply"}})
               << '\n';
          file << recording::EventJsonLine({at(i), std::nullopt, found}) << '\n';
        }
        const bool second = i >= kChange;
        recording::Record r;
        r.utc = at(i);
        r.elapsedMs = static_cast<uint64_t>(10 * i);
        r.degrees = std::fmod(0.35 + 1.5 * i, 360.0);
        r.speed = 1000;
        r.temperature = 30;
        r.signalLevel = 1000;
        r.airGap =
            250 + (second ? 20 : 60) *
                      std::cos((static_cast<double>(r.degrees) - (second ? 90 : 200)) * M_PI / 180);
        file << recording::JsonLine(r) << '\n';
      }
    }
    const std::string report = std::string(folder_) + "/report.txt";
    ASSERT_TRUE(Launch({path, "--tab", "ring", "--mounting-at-exit"}, report));
    const xcb_window_t window = Window();
    ASSERT_NE(window, 0u);
    const QRgb airGap = scope_colours::kAirGap;
    // The file is read on a worker: until its end the ring may still show the first mounting.
    const QImage shot = ShotUntil(
        window,
        [&](const QImage& image) {
          const auto [from, to] = LongestRun(image, qRgb(0, 0, 0));
          if (to - from < 200 || Find(image, airGap).count < to - from) return false;
          const std::optional<double> peak = PeakDegrees(image, airGap, from, to);
          return peak && Apart(*peak, 90) <= 3;
        },
        QString("scope_ring_%1.png").arg(c.foundAgain ? "found_again" : "remounted"));
    const auto [from, to] = LongestRun(shot, qRgb(0, 0, 0));
    const std::optional<double> peak = PeakDegrees(shot, airGap, from, to);
    ASSERT_TRUE(peak.has_value()) << "no air gap drawn";
    EXPECT_LE(Apart(*peak, 90), 3) << "the air gap peaks at " << *peak << "°";
    CloseAndExpectTheEnd(window);

    std::ifstream file(report);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.since), std::string::npos) << text;
    const size_t line = text.find("\nEccentricity");
    ASSERT_NE(line, std::string::npos) << text;
    double micrometres = 0, degrees = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + line, "\nEccentricity %lf \u00B5m at %lf", &micrometres,
                          &degrees),
              2)
        << text;
    EXPECT_NEAR(micrometres, 20, 0.5) << text;
    EXPECT_LE(Apart(degrees, 90), 1) << text;
  }
}

// The rows, from the top, of the bands of dark pixels (text) in the left third of `image` above
// row `below`: each band's first row and its height.
std::vector<std::pair<int, int>> TextBands(const QImage& image, int below) {
  std::vector<std::pair<int, int>> bands;
  bool inside = false;
  for (int y = 0; y < std::min(below, image.height()); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    bool dark = false;
    for (int x = 0; x < image.width() / 3 && !dark; ++x)
      dark = qRed(row[x]) + qGreen(row[x]) + qBlue(row[x]) < 240;
    if (dark && !inside) bands.push_back({y, 0});
    if (dark) ++bands.back().second;
    inside = dark;
  }
  return bands;
}

// At QT_SCALE_FACTOR=2 the window is the one at 1 enlarged: twice as wide and high, its five
// charts stacked in the same places, its menu bar's and tool bar's texts twice as tall.
TEST_F(ScopeTest, LegibleAtScale2) {
  const std::string path = std::string(folder_) + "/night.jsonl";
  WriteNight(path);
  // The charts' colours, from the top.
  const QRgb lanes[] = {kDegrees, qRgb(0xff, 0x7f, 0x0e), qRgb(0xd6, 0x27, 0x28),
                        qRgb(0x2c, 0xa0, 0x2c), qRgb(0x94, 0x67, 0xbd)};
  QImage shots[2];
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    ASSERT_TRUE(Launch({path}));
    ::unsetenv("QT_SCALE_FACTOR");
    const xcb_window_t window = Window();
    ASSERT_NE(window, 0u);
    QImage& shot = shots[scale - 1];
    shot = ShotUntil(
        window,
        [&](const QImage& image) {
          for (const QRgb lane : lanes)
            if (Find(image, lane).count < 50) return false;
          return true;
        },
        QString("scope_scale%1.png").arg(scale));
    // Every chart drawn, one below the other.
    int above = -1;
    for (const QRgb lane : lanes) {
      const Pixels p = Find(shot, lane);
      EXPECT_GE(p.count, 50);
      EXPECT_GT(p.top, above);
      above = p.bottom;
    }
    // The menu bar and the tool bar above the charts, their texts whole.
    const auto bands = TextBands(shot, Find(shot, kDegrees).top);
    EXPECT_GE(bands.size(), 2u);
    CloseAndExpectTheEnd(window);
  }
  ASSERT_FALSE(shots[0].isNull());
  ASSERT_FALSE(shots[1].isNull());
  EXPECT_EQ(shots[1].size(), shots[0].size() * 2);
  // The charts in the same places, within a few pixels at 1.
  for (const QRgb lane : lanes) {
    const Pixels one = Find(shots[0], lane), two = Find(shots[1], lane);
    EXPECT_NEAR(two.top / 2.0, one.top, 4);
    EXPECT_NEAR(two.bottom / 2.0, one.bottom, 4);
  }
  // The menu's texts (the first band) as tall as at 1 times two, give or take the hinting.
  const auto one = TextBands(shots[0], Find(shots[0], kDegrees).top);
  const auto two = TextBands(shots[1], Find(shots[1], kDegrees).top);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  EXPECT_NEAR(two.front().second, one.front().second * 2.0, one.front().second * 0.4);
  EXPECT_NEAR(two.front().first, one.front().first * 2.0, 4);
}

TEST_F(ScopeTest, ShowsAFlagsLaneAnOperationAndTheCursor) {
  // 20 s of a shaft turning, ten records a second; Signal Lost on from 12 s to 16 s; the zero
  // point set from 14 s to 15 s.
  const std::string path = std::string(folder_) + "/flags.jsonl";
  std::ofstream file(path);
  const auto start = std::chrono::system_clock::now() - 1h;
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  using Stage = recording::Operation::Stage;
  for (int ms = 0; ms <= 20000; ms += 100) {
    if (ms == 14000)
      file << recording::EventJsonLine(
                  {at(ms), std::nullopt, recording::Operation{"zero", Stage::kStarted, ""}})
           << '\n';
    if (ms == 15000)
      file << recording::EventJsonLine(
                  {at(ms), std::nullopt, recording::Operation{"zero", Stage::kFinished, "done"}})
           << '\n';
    recording::Record r;
    r.utc = at(ms);
    r.elapsedMs = static_cast<uint64_t>(ms);
    r.degrees = std::fmod(ms * 0.05, 360.0);
    r.counts = static_cast<int32_t>(r.degrees / 360 * 262144);
    r.status = ms >= 12000 && ms < 16000 ? 0x0020 : 0;
    r.speed = 65536;
    r.temperature = 30;
    r.signalLevel = 1000;
    r.airGap = 250;
    file << recording::JsonLine(r) << '\n';
  }
  file.close();

  ASSERT_TRUE(Launch({path}));
  const xcb_window_t window = Window();
  ASSERT_NE(window, 0u);
  QImage shot = ShotUntil(
      window, [](const QImage& image) { return Find(image, kDegrees).count >= 100; },
      "scope_flags.png");
  // The angle's line runs over the whole recording: its ends are the first record, at 0 s, and
  // the last, at 20 s.
  const Pixels degrees = Find(shot, kDegrees);
  const auto x = [&](double s) { return degrees.left + s / 20 * (degrees.right - degrees.left); };

  // The flag's bar: a row of the lane in the window's lowest third, from 12 s to 16 s (the
  // rows red for more than a tenth of the width; the marker of it coming on is a dashed line).
  const Pixels red = Find(shot, kFlagError);
  int barTop = -1, barBottom = -1;
  for (int y = 0; y < shot.height(); ++y)
    if (red.rows[static_cast<size_t>(y)] > shot.width() / 10) (barTop < 0 ? barTop : barBottom) = y;
  ASSERT_GE(barTop, 0) << "no bar";
  EXPECT_GT(barTop, shot.height() * 2 / 3);
  EXPECT_LT(barBottom - barTop, 20);
  const Pixels bar = Find(shot, kFlagError, barTop, barBottom + 1);
  EXPECT_NEAR(bar.left, x(12), 3);
  EXPECT_NEAR(bar.right, x(15.9), 3);

  // The operation's two markers, at 14 s and 15 s, each a dashed line through the charts.
  const Pixels operation = Find(shot, kOperation);
  const int first = Fullest(operation, 0, static_cast<int>(x(14.5)));
  const int second = Fullest(operation, static_cast<int>(x(14.5)), shot.width());
  EXPECT_NEAR(first, x(14), 2);
  EXPECT_NEAR(second, x(15), 2);
  EXPECT_GT(operation.columns[static_cast<size_t>(first)], shot.height() / 4);

  // The mouse over the angle's chart at 5 s: the cursor's line there, through the charts.
  const int pointX = static_cast<int>(x(5));
  Screen().Point(window, pointX, degrees.top + 20);
  shot = ShotUntil(
      window,
      [&](const QImage& image) {
        return Find(image, kCursor).columns[static_cast<size_t>(pointX)] > image.height() / 2;
      },
      "scope_cursor.png");
  EXPECT_GT(Find(shot, kCursor).columns[static_cast<size_t>(pointX)], shot.height() / 2);
  CloseAndExpectTheEnd(window);
}

// The angle's line in each column: the mean row of its pixels (NaN where it has none).
std::vector<double> MeanRows(const QImage& image, QRgb colour) {
  std::vector<double> rows(static_cast<size_t>(image.width()), std::nan(""));
  for (int x = 0; x < image.width(); ++x) {
    double sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) sum += y, ++count;
    if (count > 0) rows[static_cast<size_t>(x)] = sum / count;
  }
  return rows;
}

// Where a line that rises (rows going up) falls back through the row `middle`: the column,
// interpolated, of each fall.
std::vector<double> Falls(const std::vector<double>& rows, double middle) {
  std::vector<double> falls;
  std::optional<size_t> last;  // the last column with the line
  for (size_t x = 0; x < rows.size(); ++x) {
    if (std::isnan(rows[x])) continue;
    if (last && rows[*last] < middle && rows[x] >= middle)
      falls.push_back(*last + (middle - rows[*last]) / (rows[x] - rows[*last]) * (x - *last));
    last = x;
  }
  return falls;
}

// A known ramp, live and then from the file the scope recorded of it: the simulator turns at
// 72 °/s, so a view of 10 s holds two turns, each a rising line across half the chart and the
// chart's height; the same time shown from the recording draws the same pixels.
TEST_F(ScopeTest, DrawsARampWhereItShouldAndItsRecordingTheSame) {
  sim::EncoderConfig turning;
  turning.degreesPerSecond = 72;
  encoder_ = std::make_unique<sim::PtyHost>(turning, 115200);
  encoder_->SetWireTime(true);
  ASSERT_TRUE(encoder_->Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", encoder_->SlavePath()).empty());

  // A time a little ahead, in whole ms as the recording keeps it.
  const auto now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const auto from = now + 4s, to = from + 10s;
  const std::string view[] = {"--from", recording::IsoUtc(from), "--to", recording::IsoUtc(to)};
  const std::string path = std::string(folder_) + "/ramp.jsonl";
  ASSERT_TRUE(Launch({"--port", "sim0", "--record", path, view[0], view[1], view[2], view[3]}));
  xcb_window_t window = Window();
  ASSERT_NE(window, 0u);
  Screen().Point(window, 1015, 760);  // the pointer off the window: no cursor drawn
  // Until the time shown is over and its last record drawn.
  ASSERT_TRUE(Until([&] { return std::chrono::system_clock::now() > to + 1500ms; }, 60));
  const QImage live = ShotUntil(
      window, [](const QImage& image) { return Find(image, kDegrees).count >= 300; },
      "scope_ramp_live.png");
  CloseAndExpectTheEnd(window);

  // The time axis, 10 s, is the charts' width: the longest black line. In the angle's chart,
  // the turns fall back to 0° 5 s, half the width, apart ...
  const auto [left, right] = LongestRun(live, qRgb(0, 0, 0));
  const double width = right - left;
  ASSERT_GT(width, live.width() / 2);
  const Pixels line = Find(live, kDegrees);
  const double height = line.bottom - line.top;  // 0° to 360°
  const std::vector<double> rows = MeanRows(live, kDegrees);
  const std::vector<double> falls = Falls(rows, line.top + height / 2);
  ASSERT_GE(falls.size(), 1u) << "no turn completed";
  for (size_t i = 1; i < falls.size(); ++i)
    EXPECT_NEAR(falls[i] - falls[i - 1], width / 2, width * 0.01);
  // ... and between falls the line rises the chart's height in half its width.
  const double slope = -height / (width / 2);  // rows per column
  double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
  for (int x = left; x <= right; ++x) {
    const double y = rows[static_cast<size_t>(x)];
    const bool nearFall =
        std::any_of(falls.begin(), falls.end(), [&](double f) { return std::abs(x - f) < 10; });
    if (std::isnan(y) || nearFall || x < falls.front()) continue;
    if (falls.size() > 1 && x > falls[1]) break;
    sx += x, sy += y, sxx += x * x, sxy += x * y, ++n;
  }
  ASSERT_GT(n, width / 4) << "too little of a turn drawn";
  const double fitted = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(fitted, slope, std::abs(slope) * 0.05) << "rows per column";

  // The recording, shown over the same time: the same pixels, all but the status line.
  ASSERT_TRUE(Launch({path, view[0], view[1], view[2], view[3]}));
  window = Window();
  ASSERT_NE(window, 0u);
  Screen().Point(window, 1015, 760);
  // The file is read on a worker: the pixels compared are those once it has been read, which
  // the status line does not show here.
  const int above = live.height() - 40;  // the status line
  const auto differ = [&](const QImage& image) {
    if (image.size() != live.size()) return -1;
    int n = 0;
    for (int y = 0; y < above; ++y)
      for (int x = 0; x < live.width(); ++x) n += live.pixel(x, y) != image.pixel(x, y);
    return n;
  };
  const QImage file = ShotUntil(
      window,
      [&](const QImage& image) { return Find(image, kDegrees).count >= 300 && differ(image) == 0; },
      "scope_ramp_file.png");
  CloseAndExpectTheEnd(window);
  ASSERT_EQ(file.size(), live.size());
  const int differing = differ(file);
  EXPECT_EQ(differing, 0) << "pixels differ between the live view and its recording";
  if (differing)
    file.copy(0, 0, live.width(), above).save(TOVRA2_SCREENSHOT_DIR "/ramp_differs.png");
}

}  // namespace

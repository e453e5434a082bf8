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
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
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
    ASSERT_TRUE(Screen().Ok());
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (encoder_) encoder_->Stop();
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system((std::string("rm -rf '") + folder_ + "'").c_str());
  }

  bool Launch(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TOVRA2_SCOPE);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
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
  // Read-only: identification and the six poll requests, nothing else.
  std::set<ByteString> allowed = {RequestIdentification};
  for (uint8_t index = 1; index <= 6; ++index) allowed.insert(ByteString(1, PollCommand[index]));
  for (const sim::ReceivedFrame& frame : encoder_->Frames())
    EXPECT_TRUE(allowed.count(frame.bytes)) << frame.bytes;
}

TEST_F(ScopeTest, ShowsARecordingWithItsLossAndEndsWhenClosed) {
  // 20 s of a shaft turning at 90 °/s, ten records a second, lost from 8 s to 10 s.
  const std::string path = std::string(folder_) + "/night.jsonl";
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
  file.close();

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
  // the one before the view's end, at 19.9 s.
  const Pixels degrees = Find(shot, kDegrees);
  const auto x = [&](double s) { return degrees.left + s / 19.9 * (degrees.right - degrees.left); };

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

}  // namespace

// The real window on an X display (Xvfb), saved as a PNG and checked at known pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/memory_port.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "system/application.h"
#include "system/clock.h"
#include "system/qt_comm.h"
#include "widgets/dialogs.h"
#include "widgets/fonts.h"
#include "widgets/notice.h"
#include "window/main_form.h"
#include "window/window_fonts.h"
#include "window_shot.h"
#include "x_client.h"

using namespace platform;

namespace {

QRgb Rgb(TColor c) {
  return qRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

QRgb At(const QImage& shot, int x, int y) {
  return shot.pixel(x, y) & 0xFFFFFF;
}

struct Spot {
  const char* what;
  int x, y;
  TColor colour;
};

void ExpectSpots(const QImage& shot, std::initializer_list<Spot> spots) {
  for (const Spot& spot : spots)
    EXPECT_EQ(At(shot, spot.x, spot.y), Rgb(spot.colour) & 0xFFFFFF)
        << spot.what << " at " << spot.x << "," << spot.y;
}

// The window's pixels as the screen shows them, saved under `name`.
QImage Shot(TMainForm& form, const char* name) {
  const QImage shot = SaveWindow(form, QString::fromLatin1(name));
  EXPECT_FALSE(shot.isNull());
  return shot;
}

TEST(ScreenshotTest, MainWindowAtKnownPixels) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X display: run under xvfb-run";
  // No ports and a clock that stands still: the window as it opens, before any search.
  Application.Reset();
  VirtualClock clock;
  sim::MemoryBackend comm;
  SetMessageDlgHandler([](const std::string&, TMsgDlgType) { return mrOk; });
  TMainForm form;
  ASSERT_TRUE(ShowAtOrigin(form));

  const QImage shot = Shot(form, "main_window.png");
  for (const TFontDescription* font : {&kWindowFont, &kIdentityFont, &kSwitchFont, &kPositionFont,
                                       &kMeasurementFont, &kIndicatorFont, &kIndicatorBoldFont})
    std::printf("font \"%s\" %d px%s: drawn with \"%s\"\n", font->name.c_str(), font->pixelHeight,
                font->bold ? " bold" : "", DrawnFamily(*font).c_str());

  ASSERT_EQ(shot.size(), QSize(719, 429));
  auto at = [&](int x, int y) { return At(shot, x, y); };
  ExpectSpots(shot, {
                        {"window background", 700, 5, clBtnFace},
                        {"status panel Error", 293, 144, clSilver},
                        {"status panel Multiturn Err", 373, 252, clSilver},
                        {"self-calibration panel Procedure finished", 494, 183, clSilver},
                        {"self-calibration panel Calibration successfull", 494, 297, clSilver},
                        {"counts panel", 185, 51, clWhite},
                        {"degrees panel", 185, 88, clWhite},
                        {"header label", form.lblHeader->x(), form.lblHeader->y(), clWhite},
                        {"header label, far end", form.lblHeader->geometry().right(),
                         form.lblHeader->y(), clWhite},
                        {"dial circle, bottom", 232, 232, clBlack},
                        {"dial centre, needle", 232, 175, clBlue},
                    });

  // The header label's white rectangle is 46 x 16 at (7, 174), its text in MS Sans Serif 10 pt.
  ExpectSpots(shot, {{"header label, top left", 7, 174, clWhite},
                     {"header label, bottom right", 52, 189, clWhite},
                     {"right of the header label", 53, 180, clBtnFace},
                     {"below the header label", 7, 190, clBtnFace}});

  // The needle points straight up: blue near (232, 133), 2 pixels wide.
  int blue = 0;
  for (int x = 230; x <= 234; ++x) blue += at(x, 136) == (Rgb(clBlue) & 0xFFFFFF);
  EXPECT_EQ(blue, 2);
  // The multiturn panel is hidden: the window's face shows where it would be.
  EXPECT_EQ(at(185, 14), Rgb(clBtnFace) & 0xFFFFFF);
  SetMessageDlgHandler(nullptr);
}

TEST(ScreenshotTest, PollingTheSimulatedEncoder) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X display: run under xvfb-run";
  // The simulator on a pseudo-terminal, registered as the only port, in real time.
  char folder[] = "/tmp/tovra2-shot-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::setenv("XDG_RUNTIME_DIR", folder, 1);
  SystemComm().SetListSystemPorts(false);
  sim::EncoderConfig config;  // a multiturn device
  config.startDegrees = 90.0;
  config.degreesPerSecond = 0.0;
  config.startTurns = 7;
  config.status = 0x8300;  // "Multiturn Err", "Error", "Warning"
  sim::PtyHost host(config, 115200);
  ASSERT_TRUE(host.Start());
  ASSERT_FALSE(sim::RegisterVirtualPort("sim0", host.SlavePath()).empty());

  Application.Reset();
  SetMessageDlgHandler([](const std::string&, TMsgDlgType) { return mrOk; });
  {
    TMainForm form;
    ASSERT_TRUE(ShowAtOrigin(form, 0));
    // Found, then a whole cycle: every display has had its reply.
    for (int i = 0; i < 3000 && form.lblTovraairGap->Caption().rfind("Air gap", 0) != 0; ++i)
      Application.DispatchFor(10);
    ASSERT_TRUE(form.cbBeriEnkoder->Checked());
    ASSERT_EQ(form.pnlAbsPosDeg->Caption(), "90.00 \u00B0");
    Application.DispatchFor(100);

    const QImage shot = Shot(form, "main_window_polling.png");
    ASSERT_EQ(shot.size(), QSize(719, 429));
    auto at = [&](int x, int y) { return At(shot, x, y); };
    ExpectSpots(shot, {
                          {"status panel Error", 293, 144, clRed},
                          {"status panel Warning", 373, 144, clOrange},
                          {"status panel Multiturn Err", 373, 252, clLightRed},
                          {"status panel Sensor Init", 293, 162, clGray},
                          {"status panel Accelerat Err", 373, 198, clGray},
                          {"degrees panel", 185, 88, clWhite},
                          {"counts panel", 185, 51, clWhite},
                          {"multiturn panel, shown", 185, 14, clWhite},
                          {"dial centre, needle", 232, 183, clBlue},
                      });
    // The selected port's row is 13 pixels high.
    const QRgb row = at(60, 21);
    EXPECT_NE(row, Rgb(clWhite) & 0xFFFFFF);
    int rowHeight = 0;
    for (int y = 10; y <= 40; ++y) rowHeight += at(60, y) == row;
    EXPECT_EQ(rowHeight, 13);

    // The needle points left, at 90 degrees: 2 pixels thick half-way along, none upwards.
    int blue = 0;
    for (int y = 178; y <= 188; ++y) blue += at(207, y) == (Rgb(clBlue) & 0xFFFFFF);
    EXPECT_EQ(blue, 2);
    for (int y = 136; y <= 170; ++y) EXPECT_NE(at(232, y), Rgb(clBlue) & 0xFFFFFF) << y;
  }
  SetMessageDlgHandler(nullptr);
  SystemComm().SetListSystemPorts(true);
  ::unsetenv("XDG_RUNTIME_DIR");
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}

TEST(ScreenshotTest, NoticesOfPortsNotUsedInAWindowBelowTheMainWindow) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X display: run under xvfb-run";
  Application.Reset();
  VirtualClock clock;
  sim::MemoryBackend comm;
  SetMessageDlgHandler([](const std::string&, TMsgDlgType) { return mrOk; });
  comm.AddDevice("/dev/ttyUSB0")
      .SetOpenProblem({"permission denied",
                       "add yourself to the dialout group: sudo adduser $USER dialout, then log "
                       "in again"});
  comm.AddDevice("/dev/ttyUSB1")
      .SetOpenProblem({"in use by process 1234 (minicom)", "close that program"});
  comm.AddDevice("/dev/ttyS0")
      .SetOpenProblem(
          {"locked by a process that no longer runs", "remove /run/lock/LCK..ttyS0 as root"});
  {
    TMainForm form;
    ASSERT_TRUE(ShowAtOrigin(form, 0));
    form.activateWindow();
    Application.DispatchFor(200);  // the first search
    QWidget* notices = NoticeWindow(&form);
    ASSERT_NE(notices, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notices, 30000));
    QTest::qWait(300);
    EXPECT_FALSE(SaveScreen(form, form.frameGeometry().united(notices->frameGeometry()),
                            QStringLiteral("notices.png"))
                     .isNull());
    // Beside the main window, not over it, and the main window keeps the keyboard.
    EXPECT_GT(notices->frameGeometry().top(), form.frameGeometry().bottom());
    EXPECT_EQ(QApplication::activeWindow(), &form);
    EXPECT_EQ(NoticeLines(&form).size(), 3u);
    // Brought to the front by the user, it closes on Escape.
    notices->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == notices; }, 30000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(notices->isVisible());
  }
  SetMessageDlgHandler(nullptr);
}

// The identification requests the search has sent to `ports` so far: one at each rate.
size_t Identifications(std::vector<std::unique_ptr<sim::PtyHost>>& ports) {
  size_t n = 0;
  for (auto& port : ports) n += port->RatesSeen().size();
  return n;
}

// Five ports that never answer, registered as the only ones: a search of 35 identification
// requests, about 7 s, long enough for what the other program does meanwhile on a busy machine.
class SilentPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X display: run under xvfb-run";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    SystemComm().SetListSystemPorts(false);
    sim::EncoderConfig silent;
    silent.silent = true;
    for (const char* name : {"quiet0", "quiet1", "quiet2", "quiet3", "quiet4"}) {
      ports.push_back(std::make_unique<sim::PtyHost>(silent, 115200));
      ASSERT_TRUE(ports.back()->Start());
      ASSERT_FALSE(sim::RegisterVirtualPort(name, ports.back()->SlavePath()).empty());
    }
    Application.Reset();
  }
  void TearDown() override {
    SetMessageDlgHandler(nullptr);
    Application.Reset();
    SystemComm().SetListSystemPorts(true);
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system((std::string("rm -rf '") + folder + "'").c_str());
  }
  // Waits for the search to reach the first port.
  void UntilSearching() {
    for (int i = 0; i < 3000 && Identifications(ports) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  char folder[32] = "/tmp/tovra2-silent-XXXXXX";
  std::vector<std::unique_ptr<sim::PtyHost>> ports;
  const size_t wholeSearch = 5 * 7;
};

TEST_F(SilentPortsTest, DuringASearchTheWindowPaintsAndHoldsClicksUntilItIsOver) {
  struct Handled {
    std::string text;
    size_t identifications;  // sent when the handler ran
    bool searchArmed;        // the detection timer on again: the search had returned
  };
  std::vector<Handled> handled;
  {
    TMainForm form;
    SetMessageDlgHandler([&](const std::string& text, TMsgDlgType) {
      handled.push_back({text, Identifications(ports), form.InitTimer->Enabled()});
      return mrOk;
    });
    ASSERT_TRUE(ShowAtOrigin(form, 0));
    const auto window = static_cast<uint32_t>(form.winId());

    // Another program, while the first port is being searched.
    std::atomic<bool> pinged{false}, repainted{false};
    std::atomic<size_t> clickedAt{0};
    std::thread other([&] {
      XClient x;
      UntilSearching();
      // The degrees panel covered and uncovered: painted white again before the search ends.
      x.CoverFor(182, 85, 272, 35, 50);
      for (int i = 0; i < 3000 && x.PixelAt(185, 88) != 0xFFFFFF; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      repainted = x.PixelAt(185, 88) == 0xFFFFFF && Identifications(ports) < wholeSearch;
      pinged = x.Ping(window, 30000) >= 0 && Identifications(ports) < wholeSearch;
      // "Multiturn 0" clicked: with no port open its handler reports the failed frame.
      clickedAt = Identifications(ports);
      std::system(
          ("xdotool mousemove --window " + std::to_string(window) + " 516 36 click 1 2>/dev/null")
              .c_str());
    });
    for (int i = 0; i < 6000 && handled.empty(); ++i) Application.DispatchFor(10);
    other.join();

    EXPECT_TRUE(repainted) << "the uncovered panel was not painted during the search";
    EXPECT_TRUE(pinged) << "the window manager's ping went unanswered during the search";
    EXPECT_GT(clickedAt, 0u);
    EXPECT_LT(clickedAt, wholeSearch) << "the click came after the search";
    // The click is handled once, after the whole search: not lost, not inside it.
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].text, "Set multitirn failed!");
    EXPECT_EQ(handled[0].identifications, wholeSearch);
    EXPECT_TRUE(handled[0].searchArmed);
  }
}

TEST_F(SilentPortsTest, TheCloseButtonDuringASearchEndsItAfterTheCurrentExchange) {
  SetMessageDlgHandler([](const std::string&, TMsgDlgType) { return mrOk; });
  TMainForm form;
  ASSERT_TRUE(ShowAtOrigin(form, 0));
  const auto window = static_cast<uint32_t>(form.winId());
  std::atomic<size_t> closedAt{0};
  std::thread wm([&] {
    UntilSearching();
    closedAt = Identifications(ports);
    XClient().Close(window);
  });
  // The event loop ends once the search has returned.
  for (int i = 0; i < 6000 && !Application.Terminated(); ++i) Application.DispatchFor(10);
  wm.join();
  EXPECT_TRUE(Application.Terminated());
  EXPECT_FALSE(form.isVisible());
  EXPECT_GE(closedAt, 1u);
  EXPECT_LE(Identifications(ports), closedAt + 1);
}

}  // namespace

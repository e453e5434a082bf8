// The scope's window on a screen of the size the test run gives the offscreen platform (its
// configuration file: 1024×600, 960×720 and 1920×1080, each at scale 1 and 2): reopened after a
// larger screen, with the events and statistics panels open, it stays within the screen's room,
// the time axis and the status line in sight; every column of the events list and every message
// (the status line, Go to time's) can be read whole. Under Xvfb (TOVRA2_SCREEN_SHOTS), the
// window with both panels photographed, as docs/scope-WxH.png shows it.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "scope/scope_window.h"
#include "scope/settings.h"
#include "scope/story/events_panel.h"
#include "scope/time/charts.h"
#include "scope/time/statistics_panel.h"
#include "tests/scope_fixture.h"
#include "tests/window_shot.h"

namespace {

using scope::ScopeWindow;
using Time = std::chrono::system_clock::time_point;

QRect Room() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

std::string Size(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
         std::to_string(r.x()) + "+" + std::to_string(r.y());
}

// A widget's place on the screen.
QRect OnScreen(const QWidget& widget) {
  return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

// The geometry Qt keeps of a window whose frame was `frame` on a screen `screenWidth` wide.
QByteArray KeptGeometry(const QRect& frame, int screenWidth, bool maximized = false) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_4_0);
  stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << frame << qint32(0)
         << quint8(maximized) << quint8(0) << qint32(screenWidth) << frame;
  return bytes;
}

// Windows kept on larger screens: as wide as this one (1024×768 after 1024×600), wider.
struct Kept {
  const char* what;
  QRect frame;
  int screenWidth;
  bool maximized = false;
};
const Kept kKept[] = {
    {"1010x700 on a screen as wide, taller", {10, 30, 1010, 700}, 1024},
    {"1000x580 low on a screen as wide", {20, 60, 1000, 580}, 1024},
    {"1700x950 on a 1920 screen", {100, 80, 1700, 950}, 1920},
    {"maximized on a 1920 screen", {0, 0, 1920, 1080}, 1920, true},
    {"off to the right of a wider screen", {1500, 700, 900, 500}, 2560},
};

// An hour of a record a second with every kind of event the list shows, and long texts: a loss
// whose reason is a whole sentence, an operation, a gap.
recording::Recording AnHour() {
  const int64_t start = QDateTime(QDate(2027, 1, 15), QTime(9, 0)).toMSecsSinceEpoch();
  const auto at = [&](int64_t s) { return Time(std::chrono::milliseconds(start + 1000 * s)); };
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  const recording::Found found{"ttyUSB0", 115200, "A12345", "QRA03-1B18M-CC14"};
  const auto event = [&](int64_t s, decltype(recording::Event::what) what) {
    file.events.push_back({at(s), std::nullopt, std::move(what)});
    file.recordsBefore.push_back(file.records.size());
  };
  event(0, found);
  for (int64_t s = 0; s < 3600; ++s) {
    if (s == 600) event(s, recording::Lost{"no whole reply to \"s\" within 200 ms"});
    if (s == 640) event(s, found);
    if (s == 1200) event(s, recording::Operation{"zero", {}, {}});
    if (s == 1201)
      event(s, recording::Operation{"zero", recording::Operation::Stage::kFinished, "done"});
    if (s >= 600 && s < 640) continue;
    recording::Record r;
    r.utc = at(s);
    r.degrees = std::fmod(static_cast<double>(s) * 7, 360);
    r.speed = 5000;
    r.temperature = 31;
    r.signalLevel = s % 900 < 20 ? 400 : 1200;
    r.airGap = 250;
    r.status = s % 1000 < 30 ? 0x0100 : 0;
    file.records.push_back(r);
  }
  return file;
}

class ScreenTest : public ScopeFolderTest {
 protected:
  // A window reopened after a larger screen, showing the hour, laid out; its events panel and
  // its statistics panel open where asked.
  std::unique_ptr<ScopeWindow> Reopened(bool panels, const Kept& kept = kKept[0],
                                        const QString& name = "hour.jsonl",
                                        const recording::Recording& file = AnHour()) {
    scope::settings::SetWindow(KeptGeometry(kept.frame, kept.screenWidth, kept.maximized), {});
    auto window = std::make_unique<ScopeWindow>(60);
    window->SetLimits({800, std::pair(200.0, 300.0)});
    window->ShowRecording(Path(name), file);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (panels) {
      window->Events().toggleViewAction()->trigger();
      window->Statistics().toggleViewAction()->trigger();
    }
    Settle(*window);
    return window;
  }
  static void Settle(QWidget& window) {
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      QTest::qWait(20);
    }
    (void)window;
  }
  // The window and what must be in sight of it within the screen's room.
  static void ExpectInSight(ScopeWindow& window) {
    const QRect room = Room();
    EXPECT_TRUE(room.contains(window.frameGeometry()))
        << Size(window.frameGeometry()) << " in " << Size(room);
    EXPECT_LE(window.minimumSizeHint().width(), room.width());
    EXPECT_LE(window.minimumSizeHint().height(), room.height());
    // The status line, and the time charts' time axis under the last chart.
    EXPECT_TRUE(room.contains(OnScreen(*window.statusBar())))
        << Size(OnScreen(*window.statusBar()));
    QCustomPlot& plot = window.Chart().Plot();
    window.Chart().Refresh();
    plot.replot();
    const QCPAxis* time = plot.axisRects().back()->axis(QCPAxis::atBottom);
    const int axisBottom = time->axisRect()->bottom() + time->offset() + time->tickLabelPadding() +
                           QFontMetrics(time->tickLabelFont()).height();
    EXPECT_LE(plot.mapToGlobal(QPoint(0, axisBottom)).y(), room.bottom() + 1);
    EXPECT_LE(axisBottom, plot.height());
  }
};

TEST_F(ScreenTest, ReopenedAfterALargerScreenItFitsTheScreen) {
  for (const Kept& kept : kKept) {
    SCOPED_TRACE(kept.what);
    std::unique_ptr<ScopeWindow> window = Reopened(false, kept);
    ExpectInSight(*window);
  }
}

// Where the window's frame goes: within the room, as large as it fits, as near as it was.
TEST(FrameWithinTest, MovedAndMadeSmallerOnlyAsMuchAsItMust) {
  const QRect room(0, 30, 1024, 570);
  const struct {
    QRect frame, within;
  } cases[] = {
      {{10, 40, 800, 500}, {10, 40, 800, 500}},      // within: as it is
      {{10, 30, 1010, 700}, {10, 30, 1010, 570}},    // too tall
      {{100, 80, 1700, 950}, {0, 30, 1024, 570}},    // too large
      {{300, 400, 900, 500}, {124, 100, 900, 500}},  // off to the right and below
      {{-50, -20, 400, 300}, {0, 30, 400, 300}},     // off to the left and above
  };
  for (const auto& c : cases) EXPECT_EQ(scope::settings::FrameWithin(c.frame, room), c.within);
}

TEST_F(ScreenTest, TheEventsAndStatisticsPanelsOpenWithinTheScreen) {
  std::unique_ptr<ScopeWindow> window = Reopened(true);
  EXPECT_TRUE(window->Events().isVisible());
  EXPECT_TRUE(window->Statistics().isVisible());
  ExpectInSight(*window);
  // The charts keep room of their own beside the panels.
  EXPECT_GE(window->Chart().width(), 300) << window->Chart().width();
  // The status line of a line as tall as a line.
  EXPECT_LE(window->statusBar()->height(), 2 * window->statusBar()->fontMetrics().height())
      << window->statusBar()->height();
}

// Every column of the events list whole in sight, its heading and its longest cell, the text's
// at least 20 characters, without scrolling sideways; with the statistics beside it too.
TEST_F(ScreenTest, EveryColumnOfTheEventsCanBeRead) {
  for (const bool statistics : {false, true}) {
    SCOPED_TRACE(statistics ? "with the statistics" : "alone");
    std::unique_ptr<ScopeWindow> window = Reopened(false);
    window->Events().toggleViewAction()->trigger();
    if (statistics) window->Statistics().toggleViewAction()->trigger();
    Settle(*window);
    QTreeView& list = window->Events().List();
    const QAbstractItemModel& model = *list.model();
    ASSERT_GT(model.rowCount(), 5);
    const QHeaderView& header = *list.header();
    const QFontMetrics metrics(list.font());
    const int viewport = list.viewport()->width();
    for (int column = 0; column < model.columnCount(); ++column) {
      const QString heading = model.headerData(column, Qt::Horizontal).toString();
      SCOPED_TRACE(heading.toStdString());
      const int from = header.sectionViewportPosition(column);
      const int width = header.sectionSize(column);
      EXPECT_GE(from, 0);
      EXPECT_LE(from + width, viewport) << from << "+" << width << " of " << viewport;
      // What it holds, whole; the text (the last) at least 20 characters of it.
      int needed = metrics.horizontalAdvance(heading);
      for (int row = 0; row < model.rowCount(); ++row)
        needed = std::max(
            needed, metrics.horizontalAdvance(model.data(model.index(row, column)).toString()));
      if (column == model.columnCount() - 1)
        needed = std::min(needed, 20 * metrics.averageCharWidth());
      // The room a cell's text has: its section less the margins the style draws about it.
      EXPECT_GE(width - 2 * list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 4, needed)
          << "section " << width << ", text " << needed;
    }
    window.reset();
  }
}

// The window made as large as a large screen's room (as maximized) with the panels open: each
// event's text whole.
TEST_F(ScreenTest, OnALargeScreenTheEventsTextsShowWhole) {
  if (Room().width() < 1600) GTEST_SKIP() << "a large screen's";
  std::unique_ptr<ScopeWindow> window = Reopened(true);
  window->setGeometry(Room());
  QTreeView& list = window->Events().List();
  const QAbstractItemModel& model = *list.model();
  const int text = model.columnCount() - 1;
  const QFontMetrics metrics(list.font());
  int longest = 0;
  for (int row = 0; row < model.rowCount(); ++row)
    longest =
        std::max(longest, metrics.horizontalAdvance(model.data(model.index(row, text)).toString()));
  const auto room = [&] {
    return list.header()->sectionSize(text) -
           2 * list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 4;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return room() >= longest; }, 10'000))
      << room() << " for " << longest;
  EXPECT_LE(list.header()->sectionViewportPosition(text) + list.header()->sectionSize(text),
            list.viewport()->width());
  EXPECT_GE(window->Chart().width(), window->width() / 2 - 20);
}

// Go to time's saying, a long one, shown whole within the screen.
TEST_F(ScreenTest, GoToTimesSayingCanBeRead) {
  std::unique_ptr<ScopeWindow> window = Reopened(true);
  scope::GoToTime* goTo = window->AskTime();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(goTo));
  goTo->Field().setText("1999-01-01 00:00:00");
  goTo->accept();
  Settle(*goTo);
  ASSERT_FALSE(goTo->Said().isEmpty());
  EXPECT_TRUE(goTo->isVisible());
  QLabel* said = nullptr;
  for (QLabel* label : goTo->findChildren<QLabel*>())
    if (label->text() == goTo->Said()) said = label;
  ASSERT_NE(said, nullptr);
  EXPECT_TRUE(said->isVisible());
  EXPECT_GE(said->height(), said->heightForWidth(said->width()));
  EXPECT_TRUE(QRect(QPoint(0, 0), goTo->size()).contains(QRect(said->pos(), said->size())));
  EXPECT_TRUE(Room().contains(goTo->frameGeometry())) << Size(goTo->frameGeometry());
}

// A status line longer than the window is wide (a long file name, lines not read) shows whole,
// on more lines.
TEST_F(ScreenTest, ALongStatusLineCanBeRead) {
  recording::Recording file = AnHour();
  file.malformed = recording::Malformed{17, "temperature_C: missing"};
  file.malformedLines = 1250;
  const QString name =
      "the night shift on the test bench, second encoder of the order, with the "
      "ring remounted.jsonl";
  std::unique_ptr<ScopeWindow> window = Reopened(true, kKept[0], name, file);
  QLabel* status = nullptr;
  for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
    if (!status && label->text() == window->Status()) status = label;
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(status->text().contains("the other lines are shown"));
  EXPECT_GT(status->fontMetrics().horizontalAdvance(status->text()), status->width());
  EXPECT_GE(status->height(), status->heightForWidth(status->width()))
      << status->height() << " of " << status->heightForWidth(status->width());
  ExpectInSight(*window);
}

// Under Xvfb: the window filling the screen's room with both panels, photographed.
TEST_F(ScreenTest, Shot) {
  if (!std::getenv("TOVRA2_SCREEN_SHOTS")) GTEST_SKIP() << "photographs only under Xvfb";
  std::unique_ptr<ScopeWindow> window = Reopened(true);
  window->setGeometry(Room());
  window->ShowAll();
  Settle(*window);
  QTest::qWait(500);
  const QRect room = Room();
  SaveWindow(*window, QString("scope-%1x%2.png").arg(room.width()).arg(room.height()));
}

}  // namespace

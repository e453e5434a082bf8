// The time charts' pixel columns: the strokes of a line, and the charts drawn a column at a time
// as records come, equal to the same charts drawn whole; the charts' layout (shown, hidden,
// flags folded) and nothing drawn while out of sight. Offscreen, at the screen's scale (the
// suite runs these at 1 and at 2).
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTabWidget>
#include <chrono>
#include <cmath>
#include <vector>

#include "scope/reading/history.h"
#include "scope/time/charts.h"
#include "scope/time/column_canvas.h"
#include "scope/time/time_view.h"

namespace {

using scope::PixelPoint;
using scope::Stroke;
using scope::TimeSpan;

constexpr int64_t kStart = 1'800'000'000'000;  // 2027-01-15 08:00:00 UTC

TEST(StrokesTest, ColumnsFromTheirPointsAndTheJoinsThroughThem) {
  struct Case {
    const char* what;
    std::vector<PixelPoint> points;
    int thickness;
    std::vector<Stroke> strokes;  // of 5 columns, 20 rows
  };
  const Stroke none;
  const std::vector<Case> cases = {
      {"a point alone", {{2, 7.0}}, 1, {none, none, {7, 7}, none, none}},
      {"a point two rows thick", {{2, 7.0}}, 2, {none, none, {7, 8}, none, none}},
      {"a column from least to greatest",
       {{1, 3.0}, {1, 12.0}},
       1,
       {none, {3, 12}, none, none, none}},
      {"a join split between its columns",
       {{1, 4.0}, {2, 10.0}},
       1,
       {none, {4, 7}, {7, 10}, none, none}},
      {"a join across empty columns",
       {{0, 0.0}, {4, 16.0}},
       1,
       {{0, 2}, {2, 6}, {6, 10}, {10, 14}, {14, 16}}},
      {"a break: no join",
       {{0, 5.0}, {0, 0.0, true}, {2, 9.0}},
       1,
       {{5, 5}, none, {9, 9}, none, none}},
      {"rows beyond the chart cut", {{3, -6.0}, {3, 30.0}}, 1, {none, none, none, {0, 19}, none}},
      {"all above the chart: none", {{3, -9.0}, {3, -2.0}}, 1, {none, none, none, none, none}},
      {"columns beyond the chart left out",
       {{-3, 0.0}, {1, 8.0}, {7, 8.0}},
       1,
       {{5, 7}, {7, 8}, {8, 8}, {8, 8}, {8, 8}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scope::Strokes(c.points, 5, 20, c.thickness), c.strokes) << c.what;
}

TEST(PagingTest, StaysWhileTheLatestIsInItThenTurnsAPage) {
  const TimeSpan view{1000, 61'000};
  EXPECT_EQ(scope::Paging(view, 30'000, 60'000), view);
  EXPECT_EQ(scope::Paging(view, 60'999, 60'000), view);
  EXPECT_EQ(scope::Paging(view, 61'000, 60'000), (TimeSpan{16'000, 76'000}));
  // Another length, or the latest before it (a clock set back): a page about the latest.
  EXPECT_EQ(scope::Paging(view, 30'000, 30'000), (TimeSpan{7'500, 37'500}));
  EXPECT_EQ(scope::Paging(view, 500, 60'000), (TimeSpan{-44'500, 15'500}));
}

recording::Record RecordAt(int64_t ms, uint16_t status = 0) {
  recording::Record r;
  r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  r.status = status;
  const double t = static_cast<double>(ms - kStart) / 1000;
  r.degrees = std::fmod(t * 36, 360);
  r.speed = 6000;
  // Each over its whole range within a second: the value axes' ranges stay.
  r.temperature = 30 + std::sin(t * 20);
  r.signalLevel = static_cast<uint32_t>(1000 + 200 * std::sin(t * 30));
  r.airGap = 250 + 40 * std::cos(t * 25);
  return r;
}

// The charts' pixels as they show: the plot and the columns over it, once drawn.
QImage Drawn(scope::Charts& charts) {
  QApplication::processEvents();  // a queued replot, and the paints
  return charts.grab().toImage();
}

// Following 20 s as records come every 10 ms, a page at a time: each refresh repaints the new
// columns alone, and the picture is the one the same charts draw whole.
TEST(ColumnsDrawnTest, AColumnAtATimeEqualsTheWholeRedraw) {
  scope::History history;
  scope::Charts charts(history);
  charts.resize(900, 640);
  charts.show();
  QApplication::processEvents();
  const TimeSpan page{static_cast<double>(kStart), static_cast<double>(kStart + 20'000)};
  charts.SetBounds(page);
  charts.SetView(page);
  // The first second, drawn whole: the value axes' ranges set.
  int64_t ms = kStart;
  for (; ms < kStart + 1000; ms += 10) history.Add(RecordAt(ms, ms > kStart + 500 ? 0x0100 : 0));
  charts.HistoryChanged();
  ASSERT_TRUE(charts.Refresh());
  Drawn(charts);
  QSignalSpy replots(&charts.Plot(), &QCustomPlot::afterReplot);
  const int columns = charts.Columns();
  int widest = 0, refreshes = 0;
  for (; ms < kStart + 15'000; ms += 10) {
    history.Add(RecordAt(ms, 0x0100));
    if ((ms - kStart) % 330 != 0) continue;  // a tick of the window's redraw timer
    charts.HistoryChanged();
    charts.Refresh();
    ++refreshes;
    const QRect changed = charts.Canvas().Changed().boundingRect();
    widest = std::max(widest, changed.width());
  }
  charts.HistoryChanged();
  charts.Refresh();
  QImage byColumns = Drawn(charts);
  EXPECT_EQ(replots.count(), 0) << "the axes were drawn again while the page stayed";
  // Each refresh repainted about the columns of its third of a second, not the charts.
  EXPECT_GT(refreshes, 30);
  EXPECT_LE(widest, columns / 20 + 3) << "of " << columns << " columns";
  charts.DrawAnew();
  ASSERT_TRUE(charts.Refresh());
  QImage whole = Drawn(charts);
  ASSERT_EQ(byColumns.size(), whole.size());
  byColumns = byColumns.convertToFormat(QImage::Format_RGB32);
  whole = whole.convertToFormat(QImage::Format_RGB32);
  int different = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x) different += byColumns.pixel(x, y) != whole.pixel(x, y);
  EXPECT_EQ(different, 0) << "at a scale of " << charts.devicePixelRatioF();
  if (different) {
    byColumns.save("/tmp/x/bycolumns.png");
    whole.save("/tmp/x/whole.png");
  }
  EXPECT_EQ(charts.PaintedUpToMs(), static_cast<double>(ms - 10));
}

// Hidden charts give their height to the others; the flags never on fold into one row, opened
// on demand; nothing is drawn while the charts are out of sight, and all of it once they show.
TEST(ColumnsDrawnTest, ChartsHiddenFoldedAndOutOfSight) {
  scope::History history;
  for (int64_t ms = kStart; ms < kStart + 10'000; ms += 10)
    history.Add(RecordAt(ms, ms > kStart + 5000 ? 0x0100 : 0));
  QTabWidget tabs;
  auto* charts = new scope::Charts(history);
  auto* other = new QWidget;
  tabs.addTab(charts, "Time");
  tabs.addTab(other, "Other");
  tabs.resize(900, 640);
  tabs.show();
  QApplication::processEvents();
  const TimeSpan view{static_cast<double>(kStart), static_cast<double>(kStart + 10'000)};
  charts->SetBounds(view);
  charts->SetView(view);
  ASSERT_TRUE(charts->Refresh());
  Drawn(*charts);
  EXPECT_EQ(charts->FlagRows(), (std::vector<size_t>{7}));  // Warning alone
  EXPECT_TRUE(charts->Folded());
  QSignalSpy changed(charts, &scope::Charts::LayoutChanged);
  QCPAxisRect* speed = charts->Plot().axisRects()[2];
  const int before = speed->height();
  charts->SetChartShown(0, false);
  charts->SetChartShown(3, false);
  ASSERT_TRUE(charts->Refresh());
  Drawn(*charts);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_GT(speed->height(), before * 5 / 4);
  EXPECT_EQ(charts->Plot().axisRects()[1]->height(), 0);
  for (const scope::ColumnCanvas::Layer& layer : charts->Canvas().Layers())
    EXPECT_NE(layer.colour, scope::kLanes[0].colour) << "a hidden chart's line drawn";
  // The last one shown stays.
  for (size_t c = 0; c < scope::kCharts; ++c) charts->SetChartShown(c, false);
  EXPECT_TRUE(charts->ChartShown(scope::kFlagsChart));
  for (size_t c = 0; c < scope::kCharts; ++c) charts->SetChartShown(c, true);

  charts->SetAllFlags(true);
  ASSERT_TRUE(charts->Refresh());
  EXPECT_EQ(charts->FlagRows().size(), scope::kFlagLanes);
  EXPECT_FALSE(charts->Folded());

  tabs.setCurrentWidget(other);
  QApplication::processEvents();
  history.Add(RecordAt(kStart + 10'000));
  charts->HistoryChanged();
  EXPECT_FALSE(charts->Refresh()) << "drawn while out of sight";
  tabs.setCurrentWidget(charts);
  QApplication::processEvents();
  EXPECT_TRUE(charts->Refresh());
  EXPECT_FALSE(charts->Refresh());
}

}  // namespace

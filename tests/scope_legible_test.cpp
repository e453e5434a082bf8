// The scope's window legible at the sizes people use it at (960×720, 1024×600, 1920×1080; the
// suite runs these at scale 1 and 2): on a recording across midnight with every series moving
// and a flag on, no two tick labels of the time charts run into each other, each chart's title
// stands above its chart, and the time axis is in sight.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDateTime>
#include <QTimeZone>
#include <chrono>
#include <cmath>

#include "axis_labels.h"
#include "scope/scope_window.h"
#include "scope/time/charts.h"

namespace {

recording::Recording AcrossMidnight() {
  // From 23:40 to 00:20 local time, a record a second.
  const QDateTime start(QDate(2027, 1, 15), QTime(23, 40));
  const int64_t first = start.toMSecsSinceEpoch();
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  for (int64_t s = 0; s < 2400; ++s) {
    recording::Record r;
    r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(first + 1000 * s));
    const double t = static_cast<double>(s);
    r.degrees = std::fmod(t * 7, 360);
    r.multiturn = static_cast<int16_t>(s / 300);
    r.speed = 5000 + 300 * std::sin(t / 50);
    r.temperature = 31.2 + 0.8 * std::sin(t / 300);
    r.signalLevel = static_cast<uint32_t>(1180 + 35 * std::sin(t / 7));
    r.airGap = 251 + 9 * std::cos(t / 11);
    r.status = s > 1200 && s < 1300 ? 0x0100 : 0;
    file.records.push_back(r);
  }
  return file;
}

TEST(LegibleTest, TheTimeChartsAtEachSize) {
  const recording::Recording file = AcrossMidnight();
  for (const QSize size : {QSize(960, 720), QSize(1024, 600), QSize(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    scope::ScopeWindow window(60);
    window.resize(size);
    window.show();
    window.ShowRecording("night.jsonl", file);
    window.ShowAll();
    QApplication::processEvents();
    scope::Charts& charts = window.Chart();
    charts.Refresh();
    QCustomPlot& plot = charts.Plot();
    plot.replot();
    const std::vector<axis_labels::Label> labels = axis_labels::Labels(plot);
    EXPECT_TRUE(axis_labels::Apart(labels));
    // The time's labels under the last chart, in the window.
    const QRect shown(plot.mapTo(&window, QPoint(0, 0)), plot.size());
    EXPECT_TRUE(window.rect().contains(shown));
    QCPAxis* time = plot.axisRects().back()->axis(QCPAxis::atBottom);
    const std::vector<axis_labels::Label> times = axis_labels::Labels(*time);
    EXPECT_GE(times.size(), 3u);
    EXPECT_TRUE(axis_labels::Within(times, QRectF(plot.rect())));
    // The date where the view crosses midnight.
    bool dated = false;
    for (const axis_labels::Label& label : times) dated |= label.text.contains('\n');
    EXPECT_TRUE(dated);
    // Each chart's title above its chart, not on it.
    for (int i = 0; i < plot.itemCount(); ++i) {
      auto* title = qobject_cast<QCPItemText*>(plot.item(i));
      if (!title || !title->visible()) continue;
      const QCPAxisRect* rect = title->position->axisRect();
      EXPECT_LE(title->bottomLeft->pixelPosition().y(), rect->top() + 0.5)
          << title->text().toStdString();
    }
    // The multiturn counter in whole turns.
    for (const double tick : plot.axisRects()[1]->axis(QCPAxis::atRight)->tickVector())
      EXPECT_EQ(tick, std::round(tick));
    window.close();
  }
}

}  // namespace

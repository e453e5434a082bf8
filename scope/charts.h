// The charts: the angle, speed, temperature, signal level and air gap stacked on one time axis
// of wall-clock time, each drawn from the store's envelope at one least/greatest pair per pixel
// column, with the events as vertical markers. Redrawn only when asked and something changed.
#pragma once

#include <QColor>
#include <QSharedPointer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <optional>

#include "core/recording/store.h"
#include "scope/history.h"
#include "scope/time_view.h"

class QCustomPlot;
class QCPAxisRect;
class QCPGraph;
class QCPAxisTickerDateTime;

namespace scope {

// One chart of the stack.
struct Lane {
  recording::Series series;
  const char* title;  // with its unit
  QColor colour;
  std::optional<std::pair<double, double>> fixed;  // its value range, where fixed
};
inline const std::array<Lane, 5> kLanes = {{
    {recording::Series::kDegrees, "Angle (°)", QColor(0x1f, 0x77, 0xb4), std::pair(0.0, 360.0)},
    {recording::Series::kSpeed, "Speed (counts/s)", QColor(0xff, 0x7f, 0x0e), std::nullopt},
    {recording::Series::kTemperature, "Temperature (°C)", QColor(0xd6, 0x27, 0x28), std::nullopt},
    {recording::Series::kSignalLevel, "Signal level", QColor(0x2c, 0xa0, 0x2c), std::nullopt},
    {recording::Series::kAirGap, "Air gap (µm)", QColor(0x94, 0x67, 0xbd), std::nullopt},
}};

// The markers' colours.
inline const QColor kLostColour(0xcc, 0x00, 0x00);
inline const QColor kFoundColour(0x00, 0x88, 0x00);
inline const QColor kOtherEventColour(0x80, 0x80, 0x80);

class Charts : public QWidget {
  Q_OBJECT

 public:
  // Draws from `history`, which outlives the charts.
  explicit Charts(const History& history, QWidget* parent = nullptr);
  ~Charts() override;

  // The time shown. Set, it is kept within the bounds.
  TimeSpan View() const { return view_; }
  void SetView(TimeSpan view);
  // Where the view may go (see Within); the view is moved inside at once.
  void SetBounds(TimeSpan bounds);
  // Records or events were added.
  void HistoryChanged();
  // Replots, queued, when something changed since the last time; whether it did.
  bool Refresh();

  // The pixel columns of a chart.
  int Columns() const;
  QCustomPlot& Plot() { return *plot_; }

 signals:
  // The user turned the wheel over the charts or pressed a button on them: about to zoom or
  // drag the time.
  void Handled();

 private:
  struct Drawn {
    QCPAxisRect* rect = nullptr;
    QCPGraph* graph = nullptr;
  };
  // A chart's time moved (by the user, or set here), in seconds.
  void Moved(double fromS, double toS);
  void ShowView();
  void AddMarkers();

  const History& history_;
  QCustomPlot* plot_;
  QSharedPointer<QCPAxisTickerDateTime> ticker_;  // every chart's
  std::array<Drawn, kLanes.size()> lanes_;
  TimeSpan view_;
  TimeSpan bounds_{0, 0};
  bool bounded_ = false;
  bool setting_ = false;  // the ranges are being set here
  bool dirty_ = true;
  size_t columns_ = 0;  // of the last redraw
  size_t markers_ = 0;  // the events with markers
};

}  // namespace scope

// The charts: the angle, speed, temperature, signal level and air gap stacked on one time axis
// of wall-clock time, each drawn from the store's envelope at one least/greatest pair per pixel
// column, under them a lane per status flag with a bar where it was on (from the status words
// of each pixel column), and the events as vertical markers with their texts in a strip above.
// Redrawn only when asked and something changed. A cursor follows the mouse with a readout of
// every series at its time; it is drawn on a layer of its own, without redrawing the charts.
#pragma once

#include <QColor>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/recording/store.h"
#include "scope/history.h"
#include "scope/time_view.h"

class QCustomPlot;
class QCPAxisRect;
class QCPGraph;
class QCPAbstractItem;
class QCPAxisTickerDateTime;
class QCPLayer;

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
inline const QColor kOperationColour(0x00, 0x80, 0x80);
inline const QColor kTurnsColour(0x7f, 0x7f, 0x7f);
inline const QColor kLimitColour(0xcc, 0x00, 0x00);
inline const QColor kOtherEventColour(0x80, 0x80, 0x80);

// A status flag's colour while on, as the window's panels show it: red for an error (light red
// for the multiturn error), orange for a warning.
inline const QColor kFlagErrorColour(0xff, 0x00, 0x00);
inline const QColor kFlagMultiturnColour(0xff, 0x5b, 0x5b);
inline const QColor kFlagWarningColour(0xff, 0xaa, 0x00);
QColor FlagColour(const protocol::StatusFlag& flag);

// The flags' lanes, in the order of kStatusFlags from the top.
inline constexpr size_t kFlagLanes = std::size(protocol::kStatusFlags);

// Pixel columns [from, to) in which a flag (its index in kStatusFlags) was on: in every record
// of them (`throughout`), or in some.
struct FlagRun {
  size_t flag = 0;
  size_t from = 0;
  size_t to = 0;
  bool throughout = false;
  bool operator==(const FlagRun&) const = default;
};

// The flags' runs in `columns`, the status words of the times [span.fromMs, span.toMs) in equal
// slices, by flag, then by column. A flag on in two columns with records and only empty ones
// between is on across them where the charts' lines join them (see ColumnLine).
std::vector<FlagRun> FlagRuns(std::span<const recording::FlagSpan> columns, TimeSpan span,
                              double joinMs, std::span<const double> breaksMs);

// A marker as drawn: where, its colour and its label; an event's line dashed, a flag's dotted.
struct Marker {
  double timeMs = 0;
  QColor colour;
  QString text;
  bool flag = false;
};

// Markers closer than this are drawn as one, with a count.
inline constexpr double kMergePixels = 6;

class Charts : public QWidget {
  Q_OBJECT

 public:
  // Draws from `history`, which outlives the charts. Numbers in the default locale's.
  explicit Charts(const History& history, QWidget* parent = nullptr);
  ~Charts() override;

  // The time shown. Set, it is kept within the bounds.
  TimeSpan View() const { return view_; }
  void SetView(TimeSpan view);
  // Where the view may go (see Within); the view is moved inside at once.
  void SetBounds(TimeSpan bounds);
  // The limits drawn as dashed lines in the signal level's and the air gap's charts (none:
  // none drawn), as tovra2-cli check takes them; the charts' ranges reach them.
  void SetLimits(std::optional<uint32_t> minSignal,
                 std::optional<std::pair<double, double>> airGap);
  // Records or events were added.
  void HistoryChanged();
  // Replots, queued, when something changed since the last time; whether it did.
  bool Refresh();

  // The pixel columns of a chart.
  int Columns() const;
  QCustomPlot& Plot() { return *plot_; }

  // What the last redraw drew: the flags' bars and the markers.
  const std::vector<FlagRun>& Runs() const { return runs_; }
  const std::vector<Marker>& Markers() const { return markers_; }

  // The cursor's readout (see CursorLines); empty while the mouse is not over the charts.
  const QStringList& Readout() const { return readout_; }
  // The cursor to the plot's point `at`, as the mouse moves it; none while `at` is outside the
  // charts. Redraws the cursor's layer alone.
  void PointAt(std::optional<QPoint> at);

 signals:
  // The user turned the wheel over the charts or pressed a button on them: about to zoom or
  // drag the time.
  void Handled();
  // The cursor's readout on one line, for a status line; empty when the mouse left the charts.
  void CursorRead(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class FlagBars;
  class MarkerLines;
  class CursorMark;
  struct Drawn {
    QCPAxisRect* rect = nullptr;
    QCPGraph* graph = nullptr;
  };
  // A chart's time moved (by the user, or set here), in seconds.
  void Moved(double fromS, double toS);
  void ShowView();
  // The markers of the view, `msPerPixel` wide a pixel.
  void PlaceMarkers(int64_t from, int64_t to, double msPerPixel);
  void ReadCursor();

  const History& history_;
  QCustomPlot* plot_;
  QSharedPointer<QCPAxisTickerDateTime> ticker_;  // every chart's
  QCPAxisRect* strip_;                            // the markers' labels
  std::array<Drawn, kLanes.size()> lanes_;
  QCPGraph* turns_ = nullptr;  // the multiturn counter, in the angle's chart
  // The limits' values, in the charts of lanes_, and their lines.
  std::vector<std::pair<size_t, double>> limits_;
  std::vector<QCPAbstractItem*> limitLines_;
  QCPAxisRect* flagRect_;
  FlagBars* bars_;
  MarkerLines* lines_;
  CursorMark* cursor_;
  QCPLayer* cursorLayer_;
  TimeSpan view_;
  TimeSpan bounds_{0, 0};
  bool bounded_ = false;
  bool setting_ = false;  // the ranges are being set here
  bool dirty_ = true;
  size_t columns_ = 0;  // of the last redraw
  std::vector<FlagRun> runs_;
  std::vector<Marker> markers_;
  // The events' times and indexes, in the order of their times.
  std::vector<std::pair<double, size_t>> eventOrder_;
  std::optional<QPoint> pointer_;
  QStringList readout_;
};

}  // namespace scope

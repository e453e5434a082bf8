// The charts: the angle, speed, temperature, signal level and air gap stacked on one time axis
// of wall-clock time, each drawn from the store's envelope at one least/greatest pair per pixel
// column, under them a lane per status flag that was ever on with a bar where it was on (from
// the status words of each pixel column) and one row for the rest, and the events as vertical
// markers with their texts in a strip above. QCustomPlot draws the axes, grids, titles and
// markers, again only when they change; the lines and bars are pixel columns over them
// (ColumnCanvas), drawn again only where they changed. Nothing is drawn while hidden. A cursor
// follows the mouse with a readout of every series at its time, drawn over the columns alone, as
// are the times the user marked (the cursors A and B).
// Each chart can be hidden, and dragging the gap between two charts shares their height anew.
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
#include "scope/reading/event_colours.h"
#include "scope/reading/history.h"
#include "scope/time/column_canvas.h"
#include "scope/time/columns.h"
#include "scope/time/time_axis.h"
#include "scope/time/time_view.h"

class QCustomPlot;
class QCPAxisRect;
class QCPGraph;
class QCPAbstractItem;
class QCPAxisTickerText;
class QCPLayer;
class QCPPainter;

namespace scope {

// One chart of the stack.
struct Lane {
  recording::Series series;
  const char* title;  // with its unit
  QColor colour;
  std::optional<std::pair<double, double>> fixed;  // its value range, where fixed
  Quantity quantity;
};
inline const std::array<Lane, 5> kLanes = {{
    {recording::Series::kDegrees,
     "Angle (°)",
     QColor(0x1f, 0x77, 0xb4),
     std::pair(0.0, 360.0),
     {true, 0}},
    {recording::Series::kSpeed,
     "Speed (counts/s)",
     QColor(0xff, 0x7f, 0x0e),
     std::nullopt,
     {false, 1}},
    {recording::Series::kTemperature,
     "Temperature (°C)",
     QColor(0xd6, 0x27, 0x28),
     std::nullopt,
     {false, 1}},
    {recording::Series::kSignalLevel,
     "Signal level",
     QColor(0x2c, 0xa0, 0x2c),
     std::nullopt,
     {true, 1}},
    {recording::Series::kAirGap, "Air gap (µm)", QColor(0x94, 0x67, 0xbd), std::nullopt, {true, 0}},
}};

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
  bool operator==(const Marker&) const = default;
};

// A time the user marked, drawn over the columns as a line across every chart with its label
// at the top: the cursors A and B.
struct TimeMark {
  double timeMs = 0;
  QString label;
  QColor colour;
  bool operator==(const TimeMark&) const = default;
};

// An encoder of a station drawn on the charts beside the others: its records, its colour and
// its name (its serial number).
struct Overlaid {
  const History* history = nullptr;
  QColor colour;
  QString name;
  bool operator==(const Overlaid&) const = default;
};

// The charts that can be hidden: each of kLanes, then the flags' lanes.
inline constexpr size_t kCharts = std::size(kLanes) + 1;
inline constexpr size_t kFlagsChart = std::size(kLanes);

// Markers closer than this are drawn as one, with a count.
inline constexpr double kMergePixels = 6;
// The mouse this near an event's marker's line, or over its label, reads its event.
inline constexpr int kHoverPixels = 3;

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
  // The history of the flags' lanes, the markers and the statistics from now on, which
  // outlives the charts: a station's encoder selected.
  void SetHistory(const History& history);
  const History& ShownHistory() const { return *history_; }
  // A station's encoders drawn over one time axis, each in its colour (the multiturn counter
  // left out), named in a legend above the top chart, the cursor's readout a line each; the
  // flags' lanes and the markers stay those of the history. None: the history alone in the
  // lanes' colours.
  void SetOverlaid(std::vector<scope::Overlaid> overlaid);
  const std::vector<scope::Overlaid>& Encoders() const { return overlaid_; }
  // The names and colours the legend shows, as last drawn.
  std::vector<std::pair<QString, QColor>> Legend() const;
  // Draws what changed since the last time, while the charts show; whether anything did.
  bool Refresh();
  // Draws everything anew at the next Refresh, as after a change of layout.
  void DrawAnew() { arrange_ = dirty_ = true; }
  // While following, each value scale is kept while the values stay inside it (FollowScale);
  // else it is the values' own (RoundScale): the same records show the same picture however
  // they came.
  void SetKeepScales(bool keep);
  // A second recording drawn under the lines in paler colours, each of its records `offsetMs`
  // later than its own time (see ReferenceLines); none: nothing drawn, nothing done for it.
  // Set again where it grew.
  void SetReference(const History* reference, double offsetMs = 0);

  // Which charts show (kCharts of them: kLanes, then the flags) and their shares of the height
  // (kLanes.size() of them); changed, LayoutChanged follows.
  bool ChartShown(size_t chart) const { return shown_[chart]; }
  void SetChartShown(size_t chart, bool shown);
  const std::array<double, kLanes.size()>& Weights() const { return weights_; }
  void SetWeights(const std::array<double, kLanes.size()>& weights);
  // A lane for every flag, or only for those ever on, the rest in one row that says so.
  bool AllFlags() const { return allFlags_; }
  void SetAllFlags(bool all);
  // The flags with a lane, in their order from the top (indexes into kStatusFlags), and
  // whether a row below them stands for the rest.
  const std::vector<size_t>& FlagRows() const { return flagRows_; }
  bool Folded() const { return folded_; }

  // What the columns draw: each lane's line, and the canvas with them.
  const std::vector<LinePoint>& Line(size_t lane) const { return lines_[lane]; }
  const std::vector<LinePoint>& ReferenceLine(size_t lane) const { return referenceLines_[lane]; }
  const std::vector<LinePoint>& OverlaidLine(size_t encoder, size_t lane) const {
    return overlaidLines_[encoder][lane];
  }
  const ColumnCanvas& Canvas() const { return *canvas_; }

  // The pixel columns of a chart.
  int Columns() const;
  // Draws the charts as they show, at the widget's size, in vectors: axes, texts and the
  // columns as paths (for an SVG drawing).
  void Render(QCPPainter& painter);
  // The time of the latest record whose pixels are on the screen.
  double PaintedUpToMs() const { return paintedUpToMs_; }
  QCustomPlot& Plot() { return *plot_; }

  // What the last redraw drew: the flags' bars and the markers.
  const std::vector<FlagRun>& Runs() const { return runs_; }
  const std::vector<Marker>& Markers() const { return markers_; }

  // The cursor's readout (see CursorLines), with the events of the markers under the mouse
  // after the time (in place of "No record"); empty while the mouse is not over the charts.
  const QStringList& Readout() const { return readout_; }
  // The cursor to the plot's point `at`, as the mouse moves it; none while `at` is outside the
  // charts. Redraws the cursor's layer alone.
  void PointAt(std::optional<QPoint> at);
  // The time at the middle of the plot's pixel column `x`; the time under the mouse, while it
  // is over the charts.
  double TimeAt(int x) const;
  std::optional<double> PointedMs() const;
  // The marks drawn from now on. The canvas is repainted where they were and are; the plot is
  // not redrawn for them, and a view moved draws them at their times.
  void SetMarks(std::vector<TimeMark> marks);
  const std::vector<TimeMark>& Marks() const { return marks_; }

 signals:
  // The user turned the wheel over the charts or pressed a button on them: about to zoom or
  // drag the time.
  void Handled();
  // The cursor's readout on one line, for a status line; empty when the mouse left the charts.
  void CursorRead(const QString& text);
  // A left click with Shift or Ctrl over the charts, at `timeMs`: a time picked, not a drag.
  void Picked(double timeMs, Qt::KeyboardModifiers modifiers);
  // Charts shown or hidden, their heights shared anew, or the flags' rows opened or folded.
  void LayoutChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class FlagShades;
  class MarkerLines;
  struct Drawn {
    QCPAxisRect* rect = nullptr;
    QCPAbstractItem* title = nullptr;
    QSharedPointer<ValueTicker> ticker;
    ValueScale scale;  // its values' range and ticks, as last set
  };
  // A drag of the gap between two charts' lanes.
  struct Drag {
    size_t upper = 0, lower = 0;
    int fromY = 0, upperHeight = 0, lowerHeight = 0;
  };
  // A chart's time moved (by the user, or set here), in seconds.
  void Moved(double fromS, double toS);
  void ShowView();
  // The markers of the view, `msPerPixel` wide a pixel.
  void PlaceMarkers(int64_t from, int64_t to, double msPerPixel);
  void ReadCursor();
  // The texts of the events' markers at the plot's point `at`.
  QStringList MarkedAt(QPoint at) const;
  // The charts laid out as shown, hidden, shared and the flags' rows.
  void Arrange();
  // Their places computed now, as the next replot draws them.
  void LayOut();
  // The flags' rows for the flags ever on.
  bool PlaceFlagRows();
  // The lines and bars into the canvas, as the axes place them now.
  void DrawColumns();
  // The cursor, over the columns.
  void DrawCursor(QPainter& painter) const;
  QRect CursorArea() const;
  // The marks, and where they are drawn.
  void DrawMarks(QPainter& painter) const;
  QRegion MarksRegion() const;
  // A station's legend, and where each name is.
  void DrawLegend(QPainter& painter) const;
  std::vector<std::pair<QRect, size_t>> LegendPlaces() const;
  // The cursor's readout of a station's encoders at `timeMs`: the time, then a line each.
  QStringList StationCursorLines(double timeMs) const;
  // The lanes whose gap `at` is in.
  std::optional<Drag> GapAt(QPoint at) const;
  // The row of the charts' layout of lane `lane`.
  int RowOf(size_t lane) const;
  QCPAxisRect* Bottom() const;

  const History* history_;
  std::vector<scope::Overlaid> overlaid_;
  std::vector<std::array<std::vector<LinePoint>, kLanes.size()>> overlaidLines_;
  QCustomPlot* plot_;
  QSharedPointer<TimeTicker> ticker_;  // every chart's time
  QCPAxisRect* strip_;                 // the markers' labels
  std::array<Drawn, kLanes.size()> lanes_;
  ColumnCanvas* canvas_;
  // Each lane's line, the multiturn counter's (in the angle's chart, where it is not 0), the
  // runs of the flags, as last computed.
  std::array<std::vector<LinePoint>, kLanes.size()> lines_;
  std::vector<LinePoint> turns_;
  // The reference's history, where one is drawn, its offset and its lines.
  const History* reference_ = nullptr;
  double referenceOffsetMs_ = 0;
  std::array<std::vector<LinePoint>, kLanes.size()> referenceLines_;
  bool turning_ = false;
  QSharedPointer<ValueTicker> turnsTicker_;
  ValueScale turnsScale_;
  std::array<bool, kCharts> shown_;
  std::array<double, kLanes.size()> weights_;
  bool allFlags_ = false;
  std::vector<size_t> flagRows_;
  bool folded_ = false;
  std::optional<Drag> drag_;
  bool overGap_ = false;
  double pendingUpToMs_ = 0;  // the latest record in the columns set
  // The limits' values, in the charts of lanes_, and their lines.
  std::vector<std::pair<size_t, double>> limits_;
  std::vector<QCPAbstractItem*> limitLines_;
  QCPAxisRect* flagRect_;
  QSharedPointer<QCPAxisTickerText> flagNames_;
  FlagShades* shades_;
  MarkerLines* markerLines_;
  TimeSpan view_;
  TimeSpan drawnView_;  // the view the axes were last set to
  TimeSpan bounds_{0, 0};
  bool bounded_ = false;
  bool setting_ = false;  // the ranges are being set here
  bool dirty_ = true;
  bool arrange_ = true;  // the axes and their layout to be drawn anew
  bool keepScales_ = false;
  bool relaid_ = false;  // the columns are being taken anew for a new layout
  size_t columns_ = 0;   // of the last redraw
  std::vector<FlagRun> runs_;
  std::vector<Marker> markers_;
  // The events' times and indexes, in the order of their times.
  std::vector<std::pair<double, size_t>> eventOrder_;
  std::optional<QPoint> pointer_;
  QStringList readout_;
  std::vector<TimeMark> marks_;
  bool picking_ = false;  // a time picked by a click: its release is taken too
  double paintedUpToMs_ = 0;
};

}  // namespace scope

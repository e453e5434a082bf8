#include "scope/charts.h"

#include <qcustomplot.h>

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/recording/format.h"
#include "scope/columns.h"
#include "scope/cursor.h"

namespace scope {

namespace {

// The charts' keys are seconds since the epoch, as the date-time ticker reads them.
double Seconds(double ms) {
  return ms / 1000;
}

QString TimeFormat(double lengthMs, const QLocale& locale) {
  if (lengthMs <= 10'000) return QString("hh:mm:ss'%1'zzz").arg(locale.decimalPoint());
  if (lengthMs <= 86'400'000) return "hh:mm:ss";
  return "dd.MM. hh:mm";
}

QColor EventColour(const recording::Event& event) {
  if (std::holds_alternative<recording::Lost>(event.what)) return kLostColour;
  if (std::holds_alternative<recording::Operation>(event.what)) return kOperationColour;
  if (std::holds_alternative<recording::Found>(event.what)) return kFoundColour;
  return kOtherEventColour;
}

QString Count(size_t count) {
  return QString(" (%1\u00D7)").arg(count);
}

// The labels' rows in the strip above the charts.
constexpr int kLabelRows = 3;
constexpr int kLabelPadding = 3;

int LabelRowHeight(const QFont& font) {
  return QFontMetrics(font).height() + 2;
}

}  // namespace

QColor FlagColour(const protocol::StatusFlag& flag) {
  if (flag.mask == 0x8000) return kFlagMultiturnColour;
  return flag.error ? kFlagErrorColour : kFlagWarningColour;
}

std::vector<FlagRun> FlagRuns(std::span<const recording::FlagSpan> columns, TimeSpan span,
                              double joinMs, std::span<const double> breaksMs) {
  std::vector<FlagRun> runs;
  if (columns.empty()) return runs;
  // Whether each column with records is joined to the one with records before it.
  const double width = span.Length() / static_cast<double>(columns.size());
  const auto start = [&](size_t k) { return span.fromMs + static_cast<double>(k) * width; };
  std::vector<bool> joined(columns.size());
  std::optional<size_t> last;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (!columns[k].any) continue;
    if (last)
      joined[k] = Joined(start(*last), start(k), static_cast<double>(k - *last - 1) * width, joinMs,
                         breaksMs);
    last = k;
  }
  for (size_t f = 0; f < kFlagLanes; ++f) {
    const uint16_t mask = protocol::kStatusFlags[f].mask;
    last.reset();
    for (size_t k = 0; k < columns.size(); ++k) {
      if (!columns[k].any) continue;
      const bool on = (columns[k].anyOn & mask) != 0;
      const bool throughout = (columns[k].allOn & mask) != 0;
      const bool goesOn = on && !runs.empty() && runs.back().flag == f && last &&
                          runs.back().to == *last + 1 && joined[k];
      last = k;
      if (!on) continue;
      if (!goesOn) {
        runs.push_back({f, k, k + 1, throughout});
      } else if (runs.back().throughout == throughout) {
        runs.back().to = k + 1;
      } else {
        runs.back().to = k;
        runs.push_back({f, k, k + 1, throughout});
      }
    }
  }
  return runs;
}

namespace {

// A chart's line, drawn as the columns it is made of: each column's stroke from its least to
// its greatest value written straight into an image of the chart, a row at a time, and laid
// over it at once; the joins from column to column drawn as lines, in one call. A tall column
// costs its pixels, not a fill or a stroke of its own.
class ColumnGraph : public QCPGraph {
 public:
  using QCPGraph::QCPGraph;

 protected:
  void draw(QCPPainter* painter) override {
    if (!mKeyAxis || !mValueAxis || mDataContainer->isEmpty()) return;
    QCPAxis* keys = mKeyAxis.data();
    QCPAxis* values = mValueAxis.data();
    const QRect area = clipRect();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    const QSize size = (QSizeF(area.size()) * ratio).toSize();
    if (size.isEmpty()) return;
    // Each device column's stroke: its top and bottom row (top > bottom: none).
    top_.assign(static_cast<size_t>(size.width()), size.height());
    bottom_.assign(static_cast<size_t>(size.width()), -1);
    const auto stroke = [&](QPointF a, QPointF b) {
      const auto x = static_cast<int>(std::floor((a.x() - area.left()) * ratio));
      if (x < 0 || x >= size.width()) return;
      const auto y0 = static_cast<int>(std::floor((std::min(a.y(), b.y()) - area.top()) * ratio));
      const auto y1 = static_cast<int>(std::floor((std::max(a.y(), b.y()) - area.top()) * ratio));
      auto& t = top_[static_cast<size_t>(x)];
      auto& u = bottom_[static_cast<size_t>(x)];
      t = std::min(t, std::max(y0, 0));
      u = std::max(u, std::min(y1, size.height() - 1));
    };
    QVector<QLineF> joins;
    std::optional<QPointF> last;  // the line's last point, while it goes on
    bool alone = false;           // `last` is the first point after a break
    for (const QCPGraphData& d : *mDataContainer) {
      if (std::isnan(d.value)) {
        if (last && alone) stroke(*last, *last);
        last.reset();
        continue;
      }
      // A column's middle is half a pixel in: its pixel is the one it falls in, not the nearer
      // edge, which a rounding error moves to the next pixel now and then.
      const QPointF p(std::floor(keys->coordToPixel(d.key)),
                      std::round(values->coordToPixel(d.value)));
      if (last && last->x() == p.x())
        stroke(*last, p);
      else if (last)
        joins.push_back(QLineF(*last, p));
      alone = !last;
      last = p;
    }
    if (last && alone) stroke(*last, *last);

    if (image_.size() != size) image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    const QRgb colour = mPen.color().rgba();
    for (int y = 0; y < size.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
      for (int x = 0; x < size.width(); ++x)
        if (top_[static_cast<size_t>(x)] <= y && y <= bottom_[static_cast<size_t>(x)])
          row[x] = colour;
    }
    image_.setDevicePixelRatio(ratio);
    applyDefaultAntialiasingHint(painter);
    painter->drawImage(area.topLeft(), image_);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(joins);
  }

 private:
  QImage image_;
  std::vector<int> top_, bottom_;
};

// A chart's line in `colour`, over `keys` and `values`.
ColumnGraph* MakeLine(QCPAxis* keys, QCPAxis* values, QColor colour) {
  auto* graph = new ColumnGraph(keys, values);
  // Crisp columns in the series' own colour: the columns are the pixels already.
  graph->setAntialiased(false);
  graph->setAdaptiveSampling(false);
  graph->setPen(QPen(colour, 1));
  return graph;
}

// `line` given to `graph`; the least and greatest value on it (least > greatest: none).
std::pair<double, double> Feed(QCPGraph* graph, const std::vector<LinePoint>& line) {
  QVector<QCPGraphData> data;
  data.reserve(static_cast<qsizetype>(line.size()));
  double least = std::numeric_limits<double>::infinity();
  double most = -least;
  for (const LinePoint& p : line) {
    data.push_back({Seconds(p.timeMs), p.value});
    if (std::isnan(p.value)) continue;
    least = std::min(least, p.value);
    most = std::max(most, p.value);
  }
  graph->data()->set(data, true);
  return {least, most};
}

}  // namespace

// The flags' bars in their chart, a row each.
class Charts::FlagBars : public QCPLayerable {
 public:
  FlagBars(QCPAxisRect* rect, const std::vector<FlagRun>& runs)
      : QCPLayerable(rect->parentPlot(), "main"), rect_(rect), runs_(runs) {}
  void Set(TimeSpan span, size_t columns) {
    span_ = span;
    columns_ = columns;
  }

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(false);
  }
  QRect clipRect() const override { return rect_->rect(); }
  void draw(QCPPainter* painter) override {
    QCPAxis* x = rect_->axis(QCPAxis::atBottom);
    QCPAxis* y = rect_->axis(QCPAxis::atLeft);
    const double width = span_.Length() / static_cast<double>(columns_);
    const auto pixel = [&](size_t column) {
      return static_cast<int>(std::lround(
          x->coordToPixel(Seconds(span_.fromMs + static_cast<double>(column) * width))));
    };
    // Every other row shaded, so that a bar is read against its flag's name.
    for (size_t f = 1; f < kFlagLanes; f += 2) {
      const auto row = static_cast<double>(kFlagLanes - 1 - f);
      painter->fillRect(QRectF(QPointF(rect_->left(), y->coordToPixel(row + 1)),
                               QPointF(rect_->right() + 1, y->coordToPixel(row))),
                        QColor(0, 0, 0, 14));
    }
    if (columns_ == 0) return;
    for (const FlagRun& run : runs_) {
      const auto row = static_cast<double>(kFlagLanes - 1 - run.flag);
      const int top = static_cast<int>(std::lround(y->coordToPixel(row + 0.85)));
      const int bottom = static_cast<int>(std::lround(y->coordToPixel(row + 0.15)));
      const int left = pixel(run.from);
      const int right = std::max(left + 1, pixel(run.to));
      const QColor colour = FlagColour(protocol::kStatusFlags[run.flag]);
      const QRect bar(left, top, right - left, bottom - top);
      if (run.throughout) {
        painter->fillRect(bar, colour);
        continue;
      }
      // On in some records of these columns: a lighter bar between edges in the full colour.
      QColor light = colour;
      light.setAlpha(90);
      painter->fillRect(bar, light);
      painter->fillRect(QRect(left, top, 1, bar.height()), colour);
      painter->fillRect(QRect(right - 1, top, 1, bar.height()), colour);
    }
  }

 private:
  QCPAxisRect* rect_;
  const std::vector<FlagRun>& runs_;
  TimeSpan span_;
  size_t columns_ = 0;
};

// The markers: a dashed line down through every chart, its label in the strip above them, in
// the first of its rows where it does not run into the label before it.
class Charts::MarkerLines : public QCPLayerable {
 public:
  MarkerLines(QCPAxisRect* strip, QCPAxisRect* bottom, const std::vector<Marker>& markers)
      : QCPLayerable(strip->parentPlot(), "main"),
        strip_(strip),
        bottom_(bottom),
        markers_(markers) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(false);
  }
  void draw(QCPPainter* painter) override {
    QCPAxis* x = bottom_->axis(QCPAxis::atBottom);
    const QRect area(strip_->left(), strip_->top(), strip_->width(),
                     bottom_->bottom() - strip_->top());
    const QFont font = mParentPlot->font();
    const QFontMetrics metrics(font);
    const int rowHeight = LabelRowHeight(font);
    std::array<int, kLabelRows> ends;  // where each row's last label ends
    ends.fill(std::numeric_limits<int>::min());
    painter->setFont(font);
    for (const Marker& marker : markers_) {
      // The pixel its time falls in, as a chart's column: the view's last millisecond is in its
      // last pixel, not past it.
      const auto at = static_cast<int>(std::floor(x->coordToPixel(Seconds(marker.timeMs))));
      if (at < area.left() || at > area.right()) continue;
      painter->setPen(QPen(marker.colour, 1, marker.flag ? Qt::DotLine : Qt::DashLine));
      painter->drawLine(QLine(at, area.top(), at, area.bottom()));
      const int width = metrics.horizontalAdvance(marker.text) + 2 * kLabelPadding;
      // Right of the line, or left of it at the right end.
      const int left = at + width < area.right() ? at + 1 : std::max(area.left(), at - width);
      const auto row = std::find_if(ends.begin(), ends.end(), [&](int end) { return end < left; });
      if (row == ends.end()) continue;  // no room: the line alone
      *row = left + width + 2;
      const QRect box(left, area.top() + 1 + static_cast<int>(row - ends.begin()) * rowHeight,
                      width, rowHeight - 1);
      painter->fillRect(box, QColor(255, 255, 255, 230));
      painter->setPen(marker.colour);
      painter->drawText(box.adjusted(kLabelPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        marker.text);
    }
  }

 private:
  QCPAxisRect* strip_;
  QCPAxisRect* bottom_;
  const std::vector<Marker>& markers_;
};

// The cursor: a line at the mouse through every chart, and the readout beside it.
class Charts::CursorMark : public QCPLayerable {
 public:
  CursorMark(QCPAxisRect* strip, QCPAxisRect* bottom, const QString& layer)
      : QCPLayerable(strip->parentPlot(), layer), strip_(strip), bottom_(bottom) {}
  void Set(std::optional<QPoint> at, const QStringList& lines) {
    at_ = at;
    lines_ = lines;
  }

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(false);
  }
  void draw(QCPPainter* painter) override {
    if (!at_) return;
    const QRect area(strip_->left(), strip_->top(), strip_->width(),
                     bottom_->bottom() - strip_->top());
    painter->setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter->drawLine(QLine(at_->x(), area.top(), at_->x(), area.bottom()));
    if (lines_.isEmpty()) return;
    const QFont font = mParentPlot->font();
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines_) width = std::max(width, metrics.horizontalAdvance(line));
    const int lineHeight = metrics.height();
    QRect box(0, 0, width + 2 * kLabelPadding + 2,
              lineHeight * static_cast<int>(lines_.size()) + 2 * kLabelPadding);
    // Right of the line and below the mouse, or wherever it fits.
    box.moveTo(at_->x() + 8, at_->y() + 12);
    if (box.right() > area.right()) box.moveRight(at_->x() - 8);
    if (box.bottom() > area.bottom())
      box.moveBottom(std::max(area.top() + box.height(), at_->y() - 8));
    painter->setPen(QColor(0x40, 0x40, 0x40));
    painter->setBrush(QColor(255, 255, 255, 235));
    painter->drawRect(box);
    painter->setFont(font);
    painter->setPen(Qt::black);
    for (int i = 0; i < lines_.size(); ++i)
      painter->drawText(QRect(box.left() + kLabelPadding + 1,
                              box.top() + kLabelPadding + i * lineHeight, width, lineHeight),
                        Qt::AlignLeft | Qt::AlignVCenter, lines_[i]);
  }

 private:
  QCPAxisRect* strip_;
  QCPAxisRect* bottom_;
  std::optional<QPoint> at_;
  QStringList lines_;
};

Charts::Charts(const History& history, QWidget* parent)
    : QWidget(parent), history_(history), plot_(new QCustomPlot(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(plot_);

  QCustomPlot& plot = *plot_;
  plot.setLocale(ChartLocale(QLocale()));
  plot.setNoAntialiasingOnDrag(true);
  plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  plot.setMouseTracking(true);
  plot.installEventFilter(this);
  plot.plotLayout()->clear();
  plot.plotLayout()->setRowSpacing(0);
  auto* margins = new QCPMarginGroup(&plot);
  ticker_.reset(new QCPAxisTickerDateTime);
  ticker_->setDateTimeFormat(TimeFormat(0, plot.locale()));

  // The strip of the markers' labels, above the charts.
  strip_ = new QCPAxisRect(&plot, false);
  const int stripHeight = kLabelRows * LabelRowHeight(plot.font()) + 2;
  strip_->setMinimumSize(0, stripHeight);
  strip_->setMaximumSize(QWIDGETSIZE_MAX, stripHeight);
  strip_->setAutoMargins(QCP::msLeft | QCP::msRight);
  strip_->setMargins(QMargins());
  strip_->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
  plot.plotLayout()->addElement(0, 0, strip_);

  const auto chart = [&](int row) {
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(row, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    // Close together: the time's labels are under the last one alone.
    rect->setAutoMargins(QCP::msLeft | QCP::msRight);
    rect->setMargins(QMargins(0, 6, 0, 6));
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    x->setTicker(ticker_);
    x->setTickLabels(false);
    connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { Moved(range.lower, range.upper); });
    return rect;
  };
  for (size_t i = 0; i < kLanes.size(); ++i) {
    const Lane& lane = kLanes[i];
    QCPAxisRect* rect = chart(static_cast<int>(i) + 1);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    if (lane.fixed) {
      y->setRange(lane.fixed->first, lane.fixed->second);
      y->ticker()->setTickCount(4);
    }
    lanes_[i] = {rect, MakeLine(rect->axis(QCPAxis::atBottom), y, lane.colour)};
    // The title inside the chart, at its top left: legible however low the chart is.
    auto* title = new QCPItemText(&plot);
    title->setClipAxisRect(rect);
    title->position->setAxisRect(rect);
    title->position->setType(QCPItemPosition::ptAxisRectRatio);
    title->position->setCoords(0, 0);
    title->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setPadding(QMargins(4, 1, 4, 1));
    title->setBrush(QColor(255, 255, 255, 210));
    title->setText(QString::fromUtf8(lane.title));
  }

  // The multiturn counter beside the angle, on the right, where it is not 0.
  QCPAxisRect* angle = lanes_.front().rect;
  turns_ = MakeLine(angle->axis(QCPAxis::atBottom), angle->axis(QCPAxis::atRight), kTurnsColour);
  turns_->setVisible(false);
  angle->axis(QCPAxis::atRight)->setLabel("turns");
  angle->axis(QCPAxis::atRight)->ticker()->setTickCount(3);

  // The flags' lanes: a row each, named, under the charts and over the time's labels.
  flagRect_ = chart(static_cast<int>(kLanes.size()) + 1);
  flagRect_->axis(QCPAxis::atBottom)->setTickLabels(true);
  flagRect_->setAutoMargins(QCP::msLeft | QCP::msRight | QCP::msBottom);
  QCPAxis* flagAxis = flagRect_->axis(QCPAxis::atLeft);
  auto names = QSharedPointer<QCPAxisTickerText>::create();
  for (size_t f = 0; f < kFlagLanes; ++f)
    names->addTick(static_cast<double>(kFlagLanes - 1 - f) + 0.5,
                   QString::fromStdString(recording::FlagName(protocol::kStatusFlags[f])));
  flagAxis->setTicker(names);
  flagAxis->setTickLength(0, 0);
  flagAxis->setSubTicks(false);
  flagAxis->grid()->setVisible(false);
  flagAxis->setRange(0, static_cast<double>(kFlagLanes));
  flagRect_->setMinimumSize(
      0, static_cast<int>(kFlagLanes) * (QFontMetrics(plot.font()).height() + 1));
  // As high as its rows need; the charts above share the rest.
  plot.plotLayout()->setRowStretchFactor(static_cast<int>(kLanes.size()) + 1, 0.01);
  bars_ = new FlagBars(flagRect_, runs_);
  lines_ = new MarkerLines(strip_, flagRect_, markers_);

  // The cursor on a layer of its own, redrawn without the charts.
  plot.addLayer("cursor", plot.layer("overlay"), QCustomPlot::limAbove);
  cursorLayer_ = plot.layer("cursor");
  cursorLayer_->setMode(QCPLayer::lmLogical);  // until the cursor shows
  cursor_ = new CursorMark(strip_, flagRect_, "cursor");

  connect(&plot, &QCustomPlot::mousePress, this, [this] { emit Handled(); });
  connect(&plot, &QCustomPlot::mouseWheel, this, [this] { emit Handled(); });
  connect(&plot, &QCustomPlot::mouseMove, this,
          [this](QMouseEvent* event) { PointAt(event->position().toPoint()); });
}

Charts::~Charts() = default;

int Charts::Columns() const {
  return std::max(1, lanes_.front().rect->width());
}

void Charts::SetView(TimeSpan view) {
  view_ = bounded_ ? Within(view, bounds_) : view;
  ShowView();
}

void Charts::SetBounds(TimeSpan bounds) {
  bounds_ = bounds;
  bounded_ = true;
  const TimeSpan kept = Within(view_, bounds_);
  if (kept != view_) SetView(kept);
}

void Charts::SetLimits(std::optional<uint32_t> minSignal,
                       std::optional<std::pair<double, double>> airGap) {
  for (QCPAbstractItem* line : limitLines_) plot_->removeItem(line);
  limitLines_.clear();
  limits_.clear();
  const auto laneOf = [](recording::Series series) {
    return static_cast<size_t>(std::find_if(kLanes.begin(), kLanes.end(),
                                            [&](const Lane& l) { return l.series == series; }) -
                               kLanes.begin());
  };
  if (minSignal) limits_.push_back({laneOf(recording::Series::kSignalLevel), *minSignal});
  if (airGap) {
    limits_.push_back({laneOf(recording::Series::kAirGap), airGap->first});
    limits_.push_back({laneOf(recording::Series::kAirGap), airGap->second});
  }
  for (const auto& [lane, value] : limits_) {
    QCPAxisRect* rect = lanes_[lane].rect;
    auto* line = new QCPItemStraightLine(plot_);
    line->setClipAxisRect(rect);
    line->setPen(QPen(kLimitColour, 1, Qt::DashLine));
    for (QCPItemPosition* end : {line->point1, line->point2}) {
      end->setAxisRect(rect);
      end->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
      end->setTypeX(QCPItemPosition::ptAxisRectRatio);
      end->setTypeY(QCPItemPosition::ptPlotCoords);
    }
    line->point1->setCoords(0, value);
    line->point2->setCoords(1, value);
    limitLines_.push_back(line);
  }
  dirty_ = true;
}

void Charts::HistoryChanged() {
  dirty_ = true;
}

void Charts::ShowView() {
  setting_ = true;
  for (const Drawn& lane : lanes_)
    lane.rect->axis(QCPAxis::atBottom)->setRange(Seconds(view_.fromMs), Seconds(view_.toMs));
  flagRect_->axis(QCPAxis::atBottom)->setRange(Seconds(view_.fromMs), Seconds(view_.toMs));
  setting_ = false;
  dirty_ = true;
}

void Charts::Moved(double fromS, double toS) {
  if (setting_) return;
  // A zoom or a drag on one chart: every chart shows the time it came to, within the bounds.
  SetView({fromS * 1000, toS * 1000});
}

void Charts::PlaceMarkers(int64_t from, int64_t to, double msPerPixel) {
  markers_.clear();
  const double merge = kMergePixels * msPerPixel;
  const std::vector<recording::Event>& events = history_.Events();
  // The events read since, in the order of their times (a file's may come in any order).
  const auto old = static_cast<std::ptrdiff_t>(eventOrder_.size());
  for (size_t e = eventOrder_.size(); e < events.size(); ++e)
    eventOrder_.emplace_back(history_.EventPlacesMs()[e], e);
  std::sort(eventOrder_.begin() + old, eventOrder_.end());
  std::inplace_merge(eventOrder_.begin(), eventOrder_.begin() + old, eventOrder_.end());
  // The events: each with the text of the first of those drawn as one, in the colour of a loss
  // where one is among them, else in the first one's.
  const std::vector<double>& breaks = history_.BreaksMs();
  auto at = std::lower_bound(eventOrder_.begin(), eventOrder_.end(),
                             std::pair(static_cast<double>(from), size_t{0}));
  const auto end =
      std::lower_bound(at, eventOrder_.end(), std::pair(static_cast<double>(to), size_t{0}));
  while (at != end) {
    const auto next = std::lower_bound(at, end, std::pair(at->first + merge, size_t{0}));
    const double until = next == end ? static_cast<double>(to) : next->first;
    const auto lost = std::lower_bound(breaks.begin(), breaks.end(), at->first);
    const QColor colour =
        lost != breaks.end() && *lost < until ? kLostColour : EventColour(events[at->second]);
    // Its texts as a recording holds them, from outside: printable and bounded.
    QString text = QString::fromStdString(EventText(Shown(events[at->second])));
    if (next - at > 1) text += QString(" (+%1 more)").arg(next - at - 1);
    markers_.push_back({at->first, colour, text});
    at = next;
  }
  // The flags coming on.
  for (const FlagEdges::Group& group : history_.FlagOns().Groups(from, to, merge)) {
    QStringList names;
    QColor colour = kFlagWarningColour;
    for (const protocol::StatusFlag& flag : protocol::kStatusFlags) {
      if (!(group.flags & flag.mask)) continue;
      names << QString::fromStdString(recording::FlagName(flag));
      if (flag.error && colour == kFlagWarningColour)
        colour = FlagColour(flag);
      else if (flag.error && flag.mask != 0x8000)
        colour = kFlagErrorColour;
    }
    QString text = names.join(", ") + " on";
    if (group.count > 1) text += Count(group.count);
    markers_.push_back({static_cast<double>(group.timeMs), colour, text, true});
  }
  std::stable_sort(markers_.begin(), markers_.end(),
                   [](const Marker& a, const Marker& b) { return a.timeMs < b.timeMs; });
}

bool Charts::Refresh() {
  // The charts' width is known once laid out: a new width is a new set of columns.
  const auto columns = static_cast<size_t>(Columns());
  if (!dirty_ && columns == columns_) return false;
  dirty_ = false;
  columns_ = columns;
  const recording::Store& store = history_.Records();
  // The store's slices are whole milliseconds.
  const auto from = static_cast<int64_t>(std::floor(view_.fromMs));
  const auto to = std::max(from + 1, static_cast<int64_t>(std::ceil(view_.toMs)));
  const TimeSpan sliced{static_cast<double>(from), static_cast<double>(to)};
  const double join = JoinMs(store.Count(), store.Range());
  // The records of each column, found once for every chart.
  const std::vector<size_t> edges = store.SliceEdges(from, to, columns);
  std::vector<recording::Extent> extents(columns);
  ticker_->setDateTimeFormat(TimeFormat(view_.Length(), plot_->locale()));
  for (size_t i = 0; i < lanes_.size(); ++i) {
    store.Envelope(kLanes[i].series, edges, extents);
    auto [least, most] =
        Feed(lanes_[i].graph, ColumnLine(extents, sliced, join, history_.BreaksMs()));
    if (kLanes[i].fixed || least > most) continue;
    // The limits in sight.
    for (const auto& [lane, value] : limits_) {
      if (lane != i) continue;
      least = std::min(least, value);
      most = std::max(most, value);
    }
    // The values shown, with room above and below; a flat line in the middle.
    const double room = most > least ? (most - least) * 0.08 : std::max(1.0, std::abs(most) * 0.05);
    lanes_[i].rect->axis(QCPAxis::atLeft)->setRange(least - room, most + room);
  }
  // The multiturn counter, where the view holds a turn other than 0.
  store.Envelope(recording::Series::kMultiturn, edges, extents);
  const bool turning = std::any_of(extents.begin(), extents.end(), [](const recording::Extent& e) {
    return e.any && (e.min != 0 || e.max != 0);
  });
  QCPAxis* turnsAxis = lanes_.front().rect->axis(QCPAxis::atRight);
  turns_->setVisible(turning);
  turnsAxis->setVisible(turning);
  if (turning) {
    const auto [least, most] = Feed(turns_, ColumnLine(extents, sliced, join, history_.BreaksMs()));
    turnsAxis->setRange(least - 0.5, most + 0.5);
  }
  std::vector<recording::FlagSpan> flags(columns);
  store.Flags(edges, flags);
  runs_ = FlagRuns(flags, sliced, join, history_.BreaksMs());
  bars_->Set(sliced, columns);
  PlaceMarkers(from, to, sliced.Length() / static_cast<double>(columns));
  // The time under the mouse shows other records now.
  if (pointer_) ReadCursor();
  plot_->replot(QCustomPlot::rpQueuedReplot);
  return true;
}

void Charts::ReadCursor() {
  QStringList lines;
  if (pointer_) {
    const double at = lanes_.front().rect->axis(QCPAxis::atBottom)->pixelToCoord(pointer_->x());
    lines = CursorLines(history_, at * 1000, plot_->locale());
  }
  cursor_->Set(pointer_, lines);
  if (lines == readout_) return;
  readout_ = lines;
  emit CursorRead(readout_.join(" \u00B7 "));
}

void Charts::PointAt(std::optional<QPoint> at) {
  // Over the charts: between the strip's top and the flags' bottom, left and right of them.
  const QRect area(strip_->left(), strip_->top(), strip_->width(),
                   flagRect_->bottom() - strip_->top() + 1);
  if (at && !area.contains(*at)) at.reset();
  if (at == pointer_) return;
  pointer_ = at;
  ReadCursor();
  // The cursor's layer has a buffer of its own only while the cursor shows: its moves redraw
  // it alone, and without it a redraw of the charts clears and lays over one buffer, not two.
  const auto mode = pointer_ ? QCPLayer::lmBuffered : QCPLayer::lmLogical;
  if (cursorLayer_->mode() != mode) {
    cursorLayer_->setMode(mode);
    plot_->replot(QCustomPlot::rpQueuedReplot);
  } else {
    cursorLayer_->replot();
  }
}

bool Charts::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plot_ && event->type() == QEvent::Leave) PointAt(std::nullopt);
  return QWidget::eventFilter(watched, event);
}

}  // namespace scope

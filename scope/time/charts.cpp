#include "scope/time/charts.h"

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
#include <tuple>
#include <vector>

#include "core/recording/format.h"
#include "scope/reading/reference.h"
#include "scope/time/columns.h"
#include "scope/time/cursor.h"

namespace scope {

namespace {

// The charts' keys are seconds since the epoch, as the date-time ticker reads them.
double Seconds(double ms) {
  return ms / 1000;
}

QColor EventColour(const recording::Event& event) {
  if (std::holds_alternative<recording::Lost>(event.what)) return kLostColour;
  if (std::holds_alternative<recording::Operation>(event.what)) return kOperationColour;
  if (std::holds_alternative<recording::Found>(event.what)) return kFoundColour;
  if (std::holds_alternative<recording::Another>(event.what)) return kAnotherColour;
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

// The least height of a chart shown.
constexpr int kLeastChartHeight = 24;
// A hidden chart's share of the height: none, as near as the layout takes it.
constexpr double kHiddenStretch = 1e-6;

}  // namespace

// Every other flag row shaded, so that a bar is read against its flag's name.
class Charts::FlagShades : public QCPLayerable {
 public:
  explicit FlagShades(QCPAxisRect* rect) : QCPLayerable(rect->parentPlot(), "main"), rect_(rect) {}
  void SetRows(size_t rows) { rows_ = rows; }

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(false);
  }
  QRect clipRect() const override { return rect_->rect(); }
  void draw(QCPPainter* painter) override {
    if (!rect_->visible()) return;
    QCPAxis* y = rect_->axis(QCPAxis::atLeft);
    for (size_t r = 1; r < rows_; r += 2) {
      const auto row = static_cast<double>(rows_ - 1 - r);
      painter->fillRect(QRectF(QPointF(rect_->left(), y->coordToPixel(row + 1)),
                               QPointF(rect_->right() + 1, y->coordToPixel(row))),
                        QColor(0, 0, 0, 14));
    }
  }

 private:
  QCPAxisRect* rect_;
  size_t rows_ = 0;
};

// The markers: a dashed line down through every chart, its label in the strip above them, in
// the first of its rows where it does not run into the label before it.
class Charts::MarkerLines : public QCPLayerable {
 public:
  explicit MarkerLines(const Charts& charts)
      : QCPLayerable(charts.plot_, "main"), charts_(charts) {}

  // The marker (its index in markers_) whose label was drawn last where `at` is.
  std::optional<size_t> LabelAt(QPoint at) const {
    for (const auto& [box, marker] : labels_)
      if (box.contains(at)) return marker;
    return std::nullopt;
  }

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(false);
  }
  void draw(QCPPainter* painter) override {
    QCPAxis* x = charts_.Bottom()->axis(QCPAxis::atBottom);
    const QRect area = charts_.CursorArea();
    const QFont font = mParentPlot->font();
    const QFontMetrics metrics(font);
    const int rowHeight = LabelRowHeight(font);
    std::array<int, kLabelRows> ends;  // where each row's last label ends
    ends.fill(std::numeric_limits<int>::min());
    painter->setFont(font);
    labels_.clear();
    for (size_t m = 0; m < charts_.markers_.size(); ++m) {
      const Marker& marker = charts_.markers_[m];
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
      labels_.emplace_back(box, m);
      painter->fillRect(box, QColor(255, 255, 255, 230));
      painter->setPen(marker.colour);
      painter->drawText(box.adjusted(kLabelPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        marker.text);
    }
  }

 private:
  const Charts& charts_;
  std::vector<std::pair<QRect, size_t>> labels_;  // where each label was drawn, and whose
};

Charts::Charts(const History& history, QWidget* parent)
    : QWidget(parent), history_(&history), plot_(new QCustomPlot(this)) {
  shown_.fill(true);
  weights_.fill(1);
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
  // The time's ticks, made for the axis that shows their labels (set as laid out).
  ticker_ = QSharedPointer<TimeTicker>::create(nullptr);
  KeepFitted(plot, ticker_);
  const int titleHeight = QFontMetrics(plot.font()).height() + 2;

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
    rect->setMinimumSize(0, kLeastChartHeight);
    // Close together: the time's labels are under the last one alone.
    rect->setAutoMargins(QCP::msLeft | QCP::msRight);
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
    rect->setMargins(QMargins(0, titleHeight, 0, 4));
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    auto ticker = QSharedPointer<ValueTicker>::create(lane.quantity);
    y->setTicker(ticker);
    if (lane.fixed) y->setRange(lane.fixed->first, lane.fixed->second);
    // The title above the chart, at its left: never over the line.
    auto* title = new QCPItemText(&plot);
    title->setClipToAxisRect(false);
    title->position->setAxisRect(rect);
    title->position->setType(QCPItemPosition::ptAxisRectRatio);
    title->position->setCoords(0, 0);
    title->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    title->setPadding(QMargins(0, 0, 0, 1));
    title->setText(QString::fromUtf8(lane.title));
    lanes_[i] = {rect, title, ticker, {}};
  }

  // The multiturn counter beside the angle, on the right, where it is not 0.
  QCPAxis* turnsAxis = lanes_.front().rect->axis(QCPAxis::atRight);
  turnsAxis->setLabel("turns");
  // Whole turns.
  turnsTicker_ = QSharedPointer<ValueTicker>::create(Quantity{false, 1});
  turnsAxis->setTicker(turnsTicker_);

  // The flags' lanes: a row each, named, under the charts and over the time's labels.
  flagRect_ = chart(static_cast<int>(kLanes.size()) + 1);
  flagRect_->setMargins(QMargins(0, 6, 0, 0));
  QCPAxis* flagAxis = flagRect_->axis(QCPAxis::atLeft);
  flagNames_ = QSharedPointer<QCPAxisTickerText>::create();
  flagAxis->setTicker(flagNames_);
  flagAxis->setTickLength(0, 0);
  flagAxis->setSubTicks(false);
  flagAxis->grid()->setVisible(false);
  shades_ = new FlagShades(flagRect_);
  markerLines_ = new MarkerLines(*this);
  PlaceFlagRows();

  // The lines and bars over the axes, with the cursor over them.
  canvas_ = new ColumnCanvas(plot_);
  canvas_->setGeometry(plot_->rect());
  canvas_->SetOver([this](QPainter& painter) { DrawCursor(painter); });
  canvas_->SetPainted([this] { paintedUpToMs_ = pendingUpToMs_; });
  connect(&plot, &QCustomPlot::afterReplot, this, &Charts::DrawColumns);

  connect(&plot, &QCustomPlot::mousePress, this, [this] { emit Handled(); });
  connect(&plot, &QCustomPlot::mouseWheel, this, [this] { emit Handled(); });
  connect(&plot, &QCustomPlot::mouseMove, this,
          [this](QMouseEvent* event) { PointAt(event->position().toPoint()); });
}

Charts::~Charts() = default;

int Charts::Columns() const {
  return std::max(1, lanes_.front().rect->width());
}

int Charts::RowOf(size_t lane) const {
  return static_cast<int>(lane) + 1;
}

QCPAxisRect* Charts::Bottom() const {
  if (shown_[kFlagsChart]) return flagRect_;
  for (size_t i = kLanes.size(); i-- > 0;)
    if (shown_[i]) return lanes_[i].rect;
  return lanes_.front().rect;
}

QRect Charts::CursorArea() const {
  return QRect(strip_->left(), strip_->top(), strip_->width(),
               Bottom()->bottom() - strip_->top() + 1);
}

void Charts::SetChartShown(size_t chart, bool shown) {
  if (chart >= kCharts || shown_[chart] == shown) return;
  // One at least: the time's labels are under the last one.
  if (!shown && std::count(shown_.begin(), shown_.end(), true) == 1) return;
  shown_[chart] = shown;
  arrange_ = dirty_ = true;
  emit LayoutChanged();
}

void Charts::SetWeights(const std::array<double, kLanes.size()>& weights) {
  for (size_t i = 0; i < weights.size(); ++i)
    weights_[i] =
        std::isfinite(weights[i]) && weights[i] > 0.01 && weights[i] < 100 ? weights[i] : 1.0;
  arrange_ = dirty_ = true;
}

void Charts::SetAllFlags(bool all) {
  if (allFlags_ == all) return;
  allFlags_ = all;
  arrange_ = dirty_ = true;
  emit LayoutChanged();
}

bool Charts::PlaceFlagRows() {
  const uint16_t ever = history_->FlagOns().EverOn();
  std::vector<size_t> rows;
  for (size_t f = 0; f < kFlagLanes; ++f)
    if (allFlags_ || (ever & protocol::kStatusFlags[f].mask)) rows.push_back(f);
  const bool folded = rows.size() < kFlagLanes;
  if (rows == flagRows_ && folded == folded_ && !flagNames_->ticks().isEmpty()) return false;
  flagRows_ = std::move(rows);
  folded_ = folded;
  const size_t total = flagRows_.size() + (folded_ ? 1 : 0);
  flagNames_->clear();
  for (size_t k = 0; k < flagRows_.size(); ++k)
    flagNames_->addTick(
        static_cast<double>(total - 1 - k) + 0.5,
        QString::fromStdString(recording::FlagName(protocol::kStatusFlags[flagRows_[k]])));
  if (folded_) {
    const size_t never = kFlagLanes - flagRows_.size();
    flagNames_->addTick(
        0.5, never == 1 ? QString("1 flag never on") : QString("%1 flags never on").arg(never));
  }
  flagRect_->axis(QCPAxis::atLeft)->setRange(0, static_cast<double>(total));
  shades_->SetRows(total);
  return true;
}

void Charts::LayOut() {
  // As a replot lays the plot out, without drawing it.
  QCPLayoutGrid& grid = *plot_->plotLayout();
  grid.update(QCPLayoutElement::upPreparation);
  grid.update(QCPLayoutElement::upMargins);
  grid.update(QCPLayoutElement::upLayout);
}

void Charts::Arrange() {
  arrange_ = false;
  QCPLayoutGrid& grid = *plot_->plotLayout();
  const int titleHeight = QFontMetrics(plot_->font()).height() + 2;
  QCPAxisRect* bottom = Bottom();
  ticker_->SetLabelled(bottom->axis(QCPAxis::atBottom));
  const auto place = [&](QCPAxisRect* rect, bool on, int row, double stretch, QMargins margins,
                         int least) {
    rect->setVisible(on);
    rect->setMinimumSize(0, on ? least : 0);
    rect->setMaximumSize(QWIDGETSIZE_MAX, on ? QWIDGETSIZE_MAX : 0);
    rect->setMargins(on ? margins : QMargins());
    rect->axis(QCPAxis::atBottom)->setTickLabels(rect == bottom);
    rect->setAutoMargins(rect == bottom ? QCP::msLeft | QCP::msRight | QCP::msBottom
                                        : QCP::msLeft | QCP::msRight);
    grid.setRowStretchFactor(row, on ? stretch : kHiddenStretch);
  };
  for (size_t i = 0; i < kLanes.size(); ++i) {
    place(lanes_[i].rect, shown_[i], RowOf(i), weights_[i], QMargins(0, titleHeight, 0, 4),
          kLeastChartHeight);
    lanes_[i].title->setVisible(shown_[i]);
  }
  for (size_t k = 0; k < limitLines_.size(); ++k)
    limitLines_[k]->setVisible(shown_[limits_[k].first]);
  // As high as its rows need; the charts above share the rest.
  const auto rows = static_cast<int>(flagRows_.size() + (folded_ ? 1 : 0));
  place(flagRect_, shown_[kFlagsChart], static_cast<int>(kLanes.size()) + 1, 0.01,
        QMargins(0, 6, 0, 0), rows * (QFontMetrics(plot_->font()).height() + 1));
}

std::optional<Charts::Drag> Charts::GapAt(QPoint at) const {
  std::optional<size_t> upper;
  for (size_t i = 0; i < kLanes.size(); ++i) {
    if (!shown_[i]) continue;
    if (upper) {
      const QCPAxisRect* a = lanes_[*upper].rect;
      const QCPAxisRect* b = lanes_[i].rect;
      if (at.y() > a->bottom() && at.y() < b->top() && at.x() >= a->left() && at.x() <= a->right())
        // The layout shares the rows' outer heights, their margins with them.
        return Drag{*upper, i, at.y(), a->outerRect().height(), b->outerRect().height()};
    }
    upper = i;
  }
  return std::nullopt;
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
  arrange_ = dirty_ = true;
}

void Charts::SetKeepScales(bool keep) {
  if (keepScales_ == keep) return;
  keepScales_ = keep;
  dirty_ = true;
}

void Charts::HistoryChanged() {
  dirty_ = true;
}

void Charts::SetHistory(const History& history) {
  if (&history == history_) return;
  history_ = &history;
  eventOrder_.clear();
  arrange_ = dirty_ = true;
}

void Charts::SetOverlaid(std::vector<Overlaid> overlaid) {
  if (overlaid == overlaid_) return;
  overlaid_ = std::move(overlaid);
  overlaidLines_.assign(overlaid_.size(), {});
  arrange_ = dirty_ = true;
  if (pointer_) ReadCursor();
  canvas_->update();
}

QStringList Charts::StationCursorLines(double timeMs) const {
  QStringList lines{TimeText(timeMs, plot_->locale())};
  for (const Overlaid& encoder : overlaid_) {
    QStringList read = CursorLines(*encoder.history, timeMs, plot_->locale());
    read.removeFirst();
    lines << encoder.name + ": " + read.join(", ");
  }
  return lines;
}

void Charts::SetReference(const History* reference, double offsetMs) {
  reference_ = reference;
  referenceOffsetMs_ = offsetMs;
  if (!reference)
    for (std::vector<LinePoint>& line : referenceLines_) line.clear();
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
  const std::vector<recording::Event>& events = history_->Events();
  // The events read since, in the order of their times (a file's may come in any order).
  const auto old = static_cast<std::ptrdiff_t>(eventOrder_.size());
  for (size_t e = eventOrder_.size(); e < events.size(); ++e)
    eventOrder_.emplace_back(history_->EventPlacesMs()[e], e);
  std::sort(eventOrder_.begin() + old, eventOrder_.end());
  std::inplace_merge(eventOrder_.begin(), eventOrder_.begin() + old, eventOrder_.end());
  // The events: each with the text of the first of those drawn as one, in the colour of a loss
  // where one is among them, else in the first one's.
  const std::vector<double>& breaks = history_->BreaksMs();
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
  for (const FlagEdges::Group& group : history_->FlagOns().Groups(from, to, merge)) {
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
  // Nothing for charts out of sight: drawn once they show.
  if (!isVisible() || window()->isMinimized()) return false;
  if (PlaceFlagRows()) arrange_ = true;
  bool axes = arrange_;
  if (arrange_) {
    Arrange();
    LayOut();
  }
  // The charts' width is known once laid out: a new width is a new set of columns.
  const auto columns = static_cast<size_t>(Columns());
  if (!dirty_ && columns == columns_ && !axes) return false;
  dirty_ = false;
  // Whether the axes, their layout or the markers change: the plot is drawn anew, then the
  // columns; else the columns alone, where they changed.
  axes = axes || columns != columns_ || view_ != drawnView_;
  columns_ = columns;
  const recording::Store& store = history_->Records();
  // The store's slices are whole milliseconds.
  const auto from = static_cast<int64_t>(std::floor(view_.fromMs));
  const auto to = std::max(from + 1, static_cast<int64_t>(std::ceil(view_.toMs)));
  const TimeSpan sliced{static_cast<double>(from), static_cast<double>(to)};
  const double join = JoinMs(store.Count(), store.Range());
  // The records of each column, found once for every chart.
  const std::vector<size_t> edges = store.SliceEdges(from, to, columns);
  std::vector<recording::Extent> extents(columns);
  // A value axis's range and ticks: round, and kept while the values stay inside them.
  const auto scaled = [&](QCPAxis* y, QSharedPointer<ValueTicker>& ticker, ValueScale& kept,
                          const ValueScale& scale) {
    // The same ticks made for another height are the same picture.
    const auto ticks = [](const ValueScale& s) {
      return std::tuple(s.lower, s.upper, s.step, s.first, s.last, s.decimals);
    };
    const bool same = ticks(scale) == ticks(kept);
    kept = scale;
    if (same) return;
    ticker->Set(scale);
    y->setRange(scale.lower, scale.upper);
    axes = true;
  };
  const auto spaceOf = [](QCPAxis* y) {
    return AxisSpace{static_cast<double>(y->axisRect()->height()),
                     static_cast<double>(QFontMetrics(y->tickLabelFont()).height())};
  };
  const auto extent = [](const std::vector<LinePoint>& line) {
    double least = std::numeric_limits<double>::infinity(), most = -least;
    for (const LinePoint& p : line)
      if (!std::isnan(p.value)) {
        least = std::min(least, p.value);
        most = std::max(most, p.value);
      }
    return std::pair(least, most);
  };
  // A reference's lines, over the same columns; its values inside the scales too.
  if (reference_) {
    std::array<recording::Series, kLanes.size()> series;
    for (size_t i = 0; i < kLanes.size(); ++i) series[i] = kLanes[i].series;
    ReferenceLines(*reference_, referenceOffsetMs_, sliced, columns, series, referenceLines_);
  }
  // A station's encoders, each over its own records.
  for (size_t o = 0; o < overlaid_.size(); ++o) {
    const History& other = *overlaid_[o].history;
    const recording::Store& records = other.Records();
    const std::vector<size_t> slices = records.SliceEdges(from, to, columns);
    const double joined = JoinMs(records.Count(), records.Range());
    for (size_t i = 0; i < kLanes.size(); ++i) {
      records.Envelope(kLanes[i].series, slices, extents);
      overlaidLines_[o][i] = ColumnLine(extents, sliced, joined, other.BreaksMs());
    }
  }
  for (size_t i = 0; i < lanes_.size(); ++i) {
    const Lane& lane = kLanes[i];
    store.Envelope(lane.series, edges, extents);
    lines_[i] = ColumnLine(extents, sliced, join, history_->BreaksMs());
    QCPAxis* y = lanes_[i].rect->axis(QCPAxis::atLeft);
    if (lane.fixed) {
      scaled(y, lanes_[i].ticker, lanes_[i].scale,
             FixedScale(lane.fixed->first, lane.fixed->second, 90, spaceOf(y)));
      continue;
    }
    // The limits in sight.
    std::vector<double> include;
    for (const auto& [limitLane, value] : limits_)
      if (limitLane == i) include.push_back(value);
    if (reference_) {
      const auto [low, high] = extent(referenceLines_[i]);
      if (low <= high) include.insert(include.end(), {low, high});
    }
    auto [least, most] = extent(lines_[i]);
    if (!overlaid_.empty()) {
      // The encoders shown, all of them within the scale.
      least = std::numeric_limits<double>::infinity();
      most = -least;
      for (const auto& encoder : overlaidLines_) {
        const auto [low, high] = extent(encoder[i]);
        least = std::min(least, low);
        most = std::max(most, high);
      }
    }
    scaled(y, lanes_[i].ticker, lanes_[i].scale,
           keepScales_
               ? FollowScale(lanes_[i].scale, least, most, spaceOf(y), lane.quantity, include)
               : RoundScale(least, most, spaceOf(y), lane.quantity, include));
  }
  // The multiturn counter, where the view holds a turn other than 0.
  store.Envelope(recording::Series::kMultiturn, edges, extents);
  // Not for a station's encoders: one counter's axis would belong to none of their colours.
  const bool turning = overlaid_.empty() &&
                       std::any_of(extents.begin(), extents.end(), [](const recording::Extent& e) {
                         return e.any && (e.min != 0 || e.max != 0);
                       });
  QCPAxis* turnsAxis = lanes_.front().rect->axis(QCPAxis::atRight);
  if (turning != turning_) axes = true;
  turning_ = turning;
  turnsAxis->setVisible(turning);
  turns_.clear();
  if (turning) {
    turns_ = ColumnLine(extents, sliced, join, history_->BreaksMs());
    const auto [least, most] = extent(turns_);
    const Quantity whole{false, 1};
    scaled(turnsAxis, turnsTicker_, turnsScale_,
           keepScales_ ? FollowScale(turnsScale_, least, most, spaceOf(turnsAxis), whole)
                       : RoundScale(least, most, spaceOf(turnsAxis), whole));
  }
  std::vector<recording::FlagSpan> flags(columns);
  store.Flags(edges, flags);
  runs_ = FlagRuns(flags, sliced, join, history_->BreaksMs());
  const std::vector<Marker> before = markers_;
  PlaceMarkers(from, to, sliced.Length() / static_cast<double>(columns));
  if (markers_ != before) axes = true;
  // The latest record the columns hold.
  if (const auto range = store.Range())
    pendingUpToMs_ = std::min(static_cast<double>(range->lastMs), view_.toMs);
  // The time under the mouse shows other records now.
  if (pointer_) ReadCursor();
  if (axes) {
    drawnView_ = view_;
    // The new ranges' labels may take another width: the columns taken anew for it.
    LayOut();
    // Or another height, which the scales were made for.
    const bool higher = std::any_of(lanes_.begin(), lanes_.end(), [](const Drawn& lane) {
      return lane.rect->visible() && lane.scale.step > 0 &&
             lane.scale.space.pixels != lane.rect->height();
    });
    if ((static_cast<size_t>(Columns()) != columns_ || higher) && !relaid_) {
      relaid_ = true;
      dirty_ = true;
      Refresh();
      relaid_ = false;
      return true;
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);  // then the columns
  } else {
    DrawColumns();
  }
  return true;
}

void Charts::DrawColumns() {
  const double ratio = canvas_->devicePixelRatioF();
  const int thickness = std::max(1, static_cast<int>(std::lround(ratio)));
  std::vector<ColumnCanvas::Layer> layers;
  // A line in `rect`, over its time and `values`.
  const auto line = [&](const std::vector<LinePoint>& points, QCPAxisRect* rect, QCPAxis* values,
                        QColor colour) {
    const QRect area = rect->rect();
    QCPAxis* keys = rect->axis(QCPAxis::atBottom);
    std::vector<PixelPoint> pixels;
    pixels.reserve(points.size());
    for (const LinePoint& p : points) {
      if (std::isnan(p.value)) {
        pixels.push_back({0, 0, true});
        continue;
      }
      // A column's middle is half a pixel in: its pixel is the one it falls in, not the nearer
      // edge, which a rounding error moves to the next pixel now and then.
      pixels.push_back(
          {static_cast<int>(std::floor(keys->coordToPixel(Seconds(p.timeMs)))) - area.left(),
           (std::round(values->coordToPixel(p.value)) - area.top()) * ratio});
    }
    const auto rows = static_cast<int>(std::ceil(area.height() * ratio));
    layers.push_back({area, colour, Strokes(pixels, area.width(), rows, thickness)});
  };
  // A reference's lines first, under the others.
  for (size_t i = 0; i < lanes_.size() && reference_; ++i)
    if (shown_[i])
      line(referenceLines_[i], lanes_[i].rect, lanes_[i].rect->axis(QCPAxis::atLeft),
           Paler(kLanes[i].colour));
  for (size_t i = 0; i < lanes_.size(); ++i) {
    if (!shown_[i]) continue;
    QCPAxisRect* rect = lanes_[i].rect;
    // A station's encoders each in its colour; else the one in the lane's.
    for (size_t o = 0; o < overlaid_.size(); ++o)
      line(overlaidLines_[o][i], rect, rect->axis(QCPAxis::atLeft), overlaid_[o].colour);
    if (!overlaid_.empty()) continue;
    line(lines_[i], rect, rect->axis(QCPAxis::atLeft), kLanes[i].colour);
    if (i == 0 && turning_) line(turns_, rect, rect->axis(QCPAxis::atRight), kTurnsColour);
  }
  if (shown_[kFlagsChart]) {
    // A bar where a flag was on: in the full colour where it was on throughout, else faint
    // between edges in the full colour.
    const QRect area = flagRect_->rect();
    QCPAxis* y = flagRect_->axis(QCPAxis::atLeft);
    const size_t total = flagRows_.size() + (folded_ ? 1 : 0);
    for (size_t k = 0; k < flagRows_.size(); ++k) {
      const auto row = static_cast<double>(total - 1 - k);
      const int top = static_cast<int>(std::lround(y->coordToPixel(row + 0.85)));
      const int bottom = static_cast<int>(std::lround(y->coordToPixel(row + 0.15)));
      const QRect bar(area.left(), top, area.width(), std::max(1, bottom - top));
      const Stroke full{0, static_cast<int>(std::ceil(bar.height() * ratio)) - 1, false};
      std::vector<Stroke> strokes(static_cast<size_t>(std::max(0, bar.width())));
      for (const FlagRun& run : runs_) {
        if (run.flag != flagRows_[k]) continue;
        const size_t end = std::min(std::max(run.to, run.from + 1), strokes.size());
        for (size_t c = run.from; c < end; ++c) {
          strokes[c] = full;
          strokes[c].light = !run.throughout && c != run.from && c + 1 != end;
        }
      }
      layers.push_back({bar, FlagColour(protocol::kStatusFlags[flagRows_[k]]), std::move(strokes)});
    }
  }
  if (canvas_->SetLayers(std::move(layers)).isEmpty()) paintedUpToMs_ = pendingUpToMs_;
}

void Charts::ReadCursor() {
  QStringList lines;
  if (pointer_) {
    const double at = lanes_.front().rect->axis(QCPAxis::atBottom)->pixelToCoord(pointer_->x());
    lines = overlaid_.empty() ? CursorLines(*history_, at * 1000, plot_->locale())
                              : StationCursorLines(at * 1000);
    // The events of the markers under the mouse after the time, in place of "No record".
    const QStringList marked = MarkedAt(*pointer_);
    if (!marked.isEmpty() && lines.size() == 2 && lines[1] == "No record") lines.removeLast();
    for (qsizetype i = 0; i < marked.size(); ++i) lines.insert(1 + i, marked[i]);
  }
  if (lines == readout_) return;
  readout_ = lines;
  emit CursorRead(readout_.join(" \u00B7 "));
}

QStringList Charts::MarkedAt(QPoint at) const {
  // A flag's marker is said by the readout's flags.
  const auto anEvent = [this](size_t m) { return !markers_[m].flag; };
  QStringList texts;
  if (const auto label = markerLines_->LabelAt(at); label && *label < markers_.size())
    if (anEvent(*label)) return {markers_[*label].text};
  QCPAxis* x = Bottom()->axis(QCPAxis::atBottom);
  for (size_t m = 0; m < markers_.size(); ++m) {
    const auto pixel = static_cast<int>(std::floor(x->coordToPixel(Seconds(markers_[m].timeMs))));
    if (anEvent(m) && std::abs(pixel - at.x()) <= kHoverPixels) texts << markers_[m].text;
  }
  return texts;
}

namespace {

// The cursor's readout box beside the line at `at`, within `area`.
QRect ReadoutBox(QPoint at, const QRect& area, const QStringList& lines, const QFont& font) {
  const QFontMetrics metrics(font);
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  QRect box(0, 0, width + 2 * kLabelPadding + 2,
            metrics.height() * static_cast<int>(lines.size()) + 2 * kLabelPadding);
  // Right of the line and below the mouse, or wherever it fits.
  box.moveTo(at.x() + 8, at.y() + 12);
  if (box.right() > area.right()) box.moveRight(at.x() - 8);
  if (box.bottom() > area.bottom()) box.moveBottom(std::max(area.top() + box.height(), at.y() - 8));
  return box;
}

}  // namespace

void Charts::DrawCursor(QPainter& painter) const {
  const QRect area = CursorArea();
  if (pointer_) {
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter.drawLine(QLine(pointer_->x(), area.top(), pointer_->x(), area.bottom()));
  }
  // The marks over the cursor's line, under its readout; a station's legend.
  DrawMarks(painter);
  DrawLegend(painter);
  if (!pointer_ || readout_.isEmpty()) return;
  const QFont font = plot_->font();
  const QRect box = ReadoutBox(*pointer_, area, readout_, font);
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.setBrush(QColor(255, 255, 255, 235));
  painter.drawRect(box);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const int lineHeight = QFontMetrics(font).height();
  for (int i = 0; i < readout_.size(); ++i)
    painter.drawText(
        QRect(box.left() + kLabelPadding + 1, box.top() + kLabelPadding + i * lineHeight,
              box.width() - 2 * kLabelPadding - 2, lineHeight),
        Qt::AlignLeft | Qt::AlignVCenter, readout_[i]);
}

void Charts::PointAt(std::optional<QPoint> at) {
  // Over the charts: between the strip's top and the last chart's bottom.
  const QRect area = CursorArea();
  if (at && !area.contains(*at)) at.reset();
  if (at == pointer_) return;
  // Where the cursor was and where it is now: the canvas repainted there alone.
  const auto drawn = [&] {
    QRegion region;
    if (!pointer_) return region;
    region += QRect(pointer_->x(), area.top(), 1, area.height());
    if (!readout_.isEmpty())
      region += ReadoutBox(*pointer_, area, readout_, plot_->font()).adjusted(0, 0, 1, 1);
    return region;
  };
  QRegion region = drawn();
  pointer_ = at;
  ReadCursor();
  region += drawn();
  canvas_->update(region);
}

double Charts::TimeAt(int x) const {
  return lanes_.front().rect->axis(QCPAxis::atBottom)->pixelToCoord(x + 0.5) * 1000;
}

std::optional<double> Charts::PointedMs() const {
  if (!pointer_) return std::nullopt;
  return TimeAt(pointer_->x());
}

namespace {

// A mark's line and its label at the top of `area`, right of the line where it fits.
struct MarkPlace {
  QRect line, label;
};
std::optional<MarkPlace> PlaceMark(const TimeMark& mark, QCPAxis* time, const QRect& area,
                                   const QFont& font) {
  // The pixel its time falls in, as a chart's column.
  const auto at = static_cast<int>(std::floor(time->coordToPixel(Seconds(mark.timeMs))));
  if (at < area.left() || at > area.right()) return std::nullopt;
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(mark.label) + 2 * kLabelPadding;
  const int left = at + width < area.right() ? at + 1 : at - width;
  return MarkPlace{QRect(at, area.top(), 1, area.height()),
                   QRect(left, area.top(), width, metrics.height() + 2)};
}

}  // namespace

void Charts::DrawMarks(QPainter& painter) const {
  if (marks_.empty()) return;
  const QRect area = CursorArea();
  QFont font = plot_->font();
  font.setBold(true);
  for (const TimeMark& mark : marks_) {
    const auto place = PlaceMark(mark, Bottom()->axis(QCPAxis::atBottom), area, font);
    if (!place) continue;
    painter.fillRect(place->line, mark.colour);
    painter.fillRect(place->label, mark.colour);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(place->label, Qt::AlignCenter, mark.label);
  }
}

QRegion Charts::MarksRegion() const {
  QRegion region;
  const QRect area = CursorArea();
  QFont font = plot_->font();
  font.setBold(true);
  for (const TimeMark& mark : marks_)
    if (const auto place = PlaceMark(mark, Bottom()->axis(QCPAxis::atBottom), area, font))
      region += QRegion(place->line) + place->label.adjusted(0, 0, 1, 1);
  return region;
}

void Charts::SetMarks(std::vector<TimeMark> marks) {
  if (marks == marks_) return;
  QRegion region = MarksRegion();
  marks_ = std::move(marks);
  region += MarksRegion();
  canvas_->update(region);
}

bool Charts::eventFilter(QObject* watched, QEvent* event) {
  if (watched != plot_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
      canvas_->setGeometry(plot_->rect());
      break;
    case QEvent::Leave:
      PointAt(std::nullopt);
      break;
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      const QPoint at = mouse->position().toPoint();
      // With Shift or Ctrl: a time picked, not a drag.
      if ((mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) &&
          CursorArea().contains(at)) {
        picking_ = true;
        emit Picked(TimeAt(at.x()), mouse->modifiers());
        return true;
      }
      if ((drag_ = GapAt(at))) return true;
      // The row of the flags never on: opened.
      QCPAxis* y = flagRect_->axis(QCPAxis::atLeft);
      if (folded_ && shown_[kFlagsChart] && at.x() <= flagRect_->right() &&
          at.y() >= y->coordToPixel(1) && at.y() <= y->coordToPixel(0)) {
        SetAllFlags(true);
        Refresh();
        return true;
      }
      break;
    }
    case QEvent::MouseMove: {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (drag_) {
        // The gap follows the mouse; the two charts share their height anew.
        const int total = drag_->upperHeight + drag_->lowerHeight;
        const int upper = std::clamp(drag_->upperHeight + at.y() - drag_->fromY,
                                     std::min(kLeastChartHeight, total / 2),
                                     std::max(total - kLeastChartHeight, total / 2));
        const double sum = weights_[drag_->upper] + weights_[drag_->lower];
        weights_[drag_->upper] = sum * upper / std::max(1, total);
        weights_[drag_->lower] = sum - weights_[drag_->upper];
        arrange_ = dirty_ = true;
        Refresh();
        return true;
      }
      const bool gap = GapAt(at).has_value();
      if (gap != overGap_) {
        overGap_ = gap;
        if (gap)
          plot_->setCursor(Qt::SplitVCursor);
        else
          plot_->unsetCursor();
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      if (picking_) {
        picking_ = false;
        return true;
      }
      if (drag_) {
        drag_.reset();
        emit LayoutChanged();
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void Charts::Render(QCPPainter& painter) {
  plot_->toPainter(&painter, plot_->width(), plot_->height());
  canvas_->RenderVectors(painter);
  DrawMarks(painter);
  DrawLegend(painter);
}

std::vector<std::pair<QRect, size_t>> Charts::LegendPlaces() const {
  std::vector<std::pair<QRect, size_t>> places;
  // At the right of the top chart's title line.
  const auto top = std::find(shown_.begin(), shown_.begin() + kLanes.size(), true);
  if (overlaid_.empty() || top == shown_.begin() + kLanes.size()) return places;
  const QCPAxisRect* rect = lanes_[static_cast<size_t>(top - shown_.begin())].rect;
  const QFontMetrics metrics(plot_->font());
  const int height = metrics.height();
  int right = rect->right();
  for (size_t o = overlaid_.size(); o-- > 0;) {
    const int width = height + kLabelPadding + metrics.horizontalAdvance(overlaid_[o].name);
    const QRect box(right - width + 1, rect->top() - height - 2, width, height);
    if (box.left() < rect->left()) break;
    places.emplace(places.begin(), box, o);
    right = box.left() - 3 * kLabelPadding;
  }
  return places;
}

void Charts::DrawLegend(QPainter& painter) const {
  const QFont font = plot_->font();
  painter.setFont(font);
  for (const auto& [box, o] : LegendPlaces()) {
    const int side = box.height() - 4;
    painter.fillRect(QRect(box.left(), box.top() + 2, side, side), overlaid_[o].colour);
    painter.setPen(overlaid_[o].colour);
    painter.drawText(box.adjusted(box.height() + kLabelPadding - 4, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, overlaid_[o].name);
  }
}

std::vector<std::pair<QString, QColor>> Charts::Legend() const {
  std::vector<std::pair<QString, QColor>> legend;
  for (const auto& [box, o] : LegendPlaces())
    legend.emplace_back(overlaid_[o].name, overlaid_[o].colour);
  return legend;
}

}  // namespace scope

#include "scope/charts.h"

#include <qcustomplot.h>

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "scope/columns.h"

namespace scope {

namespace {

// The charts' keys are seconds since the epoch, as the date-time ticker reads them.
double Seconds(double ms) {
  return ms / 1000;
}

QString TimeFormat(double lengthMs) {
  if (lengthMs <= 10'000) return "hh:mm:ss.zzz";
  if (lengthMs <= 86'400'000) return "hh:mm:ss";
  return "dd.MM. hh:mm";
}

QColor MarkerColour(const recording::Event& event) {
  if (std::holds_alternative<recording::Lost>(event.what)) return kLostColour;
  if (std::holds_alternative<recording::Found>(event.what)) return kFoundColour;
  return kOtherEventColour;
}

}  // namespace

Charts::Charts(const History& history, QWidget* parent)
    : QWidget(parent), history_(history), plot_(new QCustomPlot(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(plot_);

  QCustomPlot& plot = *plot_;
  plot.setNoAntialiasingOnDrag(true);
  plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  plot.plotLayout()->clear();
  plot.plotLayout()->setRowSpacing(0);
  auto* margins = new QCPMarginGroup(&plot);
  ticker_.reset(new QCPAxisTickerDateTime);
  ticker_->setDateTimeFormat(TimeFormat(0));
  for (size_t i = 0; i < kLanes.size(); ++i) {
    const Lane& lane = kLanes[i];
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(static_cast<int>(i), 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    x->setTicker(ticker_);
    x->setTickLabels(i + 1 == kLanes.size());
    y->setLabel(QString::fromUtf8(lane.title));
    if (lane.fixed) {
      y->setRange(lane.fixed->first, lane.fixed->second);
      y->ticker()->setTickCount(4);
    }
    auto* graph = new QCPGraph(x, y);
    // Crisp columns in the series' own colour: the columns are the pixels already.
    graph->setAntialiased(false);
    graph->setAdaptiveSampling(false);
    graph->setPen(QPen(lane.colour, 1));
    // A column alone between gaps is a point of its own.
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDot, lane.colour, 1));
    lanes_[i] = {rect, graph};
    connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { Moved(range.lower, range.upper); });
  }
  connect(&plot, &QCustomPlot::mousePress, this, [this] { emit Handled(); });
  connect(&plot, &QCustomPlot::mouseWheel, this, [this] { emit Handled(); });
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

void Charts::HistoryChanged() {
  dirty_ = true;
}

void Charts::ShowView() {
  setting_ = true;
  for (const Drawn& lane : lanes_)
    lane.rect->axis(QCPAxis::atBottom)->setRange(Seconds(view_.fromMs), Seconds(view_.toMs));
  setting_ = false;
  dirty_ = true;
}

void Charts::Moved(double fromS, double toS) {
  if (setting_) return;
  // A zoom or a drag on one chart: every chart shows the time it came to, within the bounds.
  SetView({fromS * 1000, toS * 1000});
}

void Charts::AddMarkers() {
  const std::vector<recording::Event>& events = history_.Events();
  for (; markers_ < events.size(); ++markers_) {
    const recording::Event& event = events[markers_];
    const double at = Seconds(static_cast<double>(EpochMs(event.utc)));
    const QColor colour = MarkerColour(event);
    for (size_t i = 0; i < lanes_.size(); ++i) {
      QCPAxisRect* rect = lanes_[i].rect;
      auto* line = new QCPItemStraightLine(plot_);
      line->setClipAxisRect(rect);
      line->setPen(QPen(colour, 1, Qt::DashLine));
      line->setAntialiased(false);
      for (QCPItemPosition* end : {line->point1, line->point2})
        end->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
      line->point1->setCoords(at, 0);
      line->point2->setCoords(at, 1);
      if (i != 0) continue;
      auto* text = new QCPItemText(plot_);
      text->setClipAxisRect(rect);
      text->position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
      text->position->setTypeX(QCPItemPosition::ptPlotCoords);
      text->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
      // Three rows of labels, so that a loss and the finding after it both stay legible.
      text->position->setCoords(at, 0.16 * static_cast<double>(markers_ % 3));
      text->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
      text->setPadding(QMargins(3, 2, 3, 2));
      text->setColor(colour);
      text->setText(QString::fromStdString(EventText(event)));
    }
  }
}

bool Charts::Refresh() {
  // The charts' width is known once laid out: a new width is a new set of columns.
  const auto columns = static_cast<size_t>(Columns());
  if (!dirty_ && columns == columns_) return false;
  dirty_ = false;
  columns_ = columns;
  AddMarkers();
  const recording::Store& store = history_.Records();
  // The store's slices are whole milliseconds.
  const auto from = static_cast<int64_t>(std::floor(view_.fromMs));
  const auto to = std::max(from + 1, static_cast<int64_t>(std::ceil(view_.toMs)));
  const TimeSpan sliced{static_cast<double>(from), static_cast<double>(to)};
  const double join = JoinMs(store.Count(), store.Range());
  std::vector<recording::Extent> extents(columns);
  ticker_->setDateTimeFormat(TimeFormat(view_.Length()));
  for (size_t i = 0; i < lanes_.size(); ++i) {
    store.Envelope(kLanes[i].series, from, to, extents);
    const std::vector<LinePoint> line = ColumnLine(extents, sliced, join, history_.BreaksMs());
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
    lanes_[i].graph->data()->set(data, true);
    if (kLanes[i].fixed || least > most) continue;
    // The values shown, with room above and below; a flat line in the middle.
    const double room = most > least ? (most - least) * 0.08 : std::max(1.0, std::abs(most) * 0.05);
    lanes_[i].rect->axis(QCPAxis::atLeft)->setRange(least - room, most + room);
  }
  plot_->replot(QCustomPlot::rpQueuedReplot);
  return true;
}

}  // namespace scope

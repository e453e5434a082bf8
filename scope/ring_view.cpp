/*
 * Draws the records of one mounting against the shaft's angle, for each quantity both unrolled and
 * polar. CurvesOf turns the profile's bins into least, mean, greatest and broken values. RangeOf
 * picks a value span that covers those values and the limits, and LimitBands finds the stretches
 * outside the limits. Draw feeds all of this to the QCustomPlot graphs and bands and to a
 * PolarRing. Add, SetLimits, SetCalibration and Clear only change state and set dirty_. The redraw
 * timer and showEvent call Refresh, which draws only when dirty_ is set and the view is visible,
 * so many records between two ticks cost one redraw. Draw relies on the pointers in each Drawn
 * that the constructor sets.
 */
#include "scope/ring_view.h"

#include <qcustomplot.h>

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "core/protocol/number_text.h"
#include "scope/cursor.h"
#include "scope/mounting_panel.h"

namespace scope {

namespace {

// The profile's bin count, used throughout as the angle in degrees: bin n spans n to n+1 on both
// plots.
constexpr int kBins = recording::RingProfile::kBins;
// Marks a bin with nothing to draw; the plots skip NaN values, so unread degrees leave gaps.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bands' and the bins' fill: the colour, faint.
QColor Faint(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

}  // namespace

RingCurves CurvesOf(const recording::RingProfile& profile, recording::RingQuantity quantity,
                    const RingLimits& limits) {
  const recording::RingViolations broken =
      recording::Violations(profile, limits.minSignal, limits.airGap);
  const bool gap = quantity == recording::RingQuantity::kAirGap;
  RingCurves c;
  // Every bin gets a value in all four arrays, so arrays from an earlier profile never leak
  // through.
  for (int bin = 0; bin < kBins; ++bin) {
    const auto at = static_cast<size_t>(bin);
    const recording::RingCell cell = profile.Cell(bin);
    // An unread bin has no least or greatest value, so all four stay NaN rather than zero.
    if (cell.count == 0) {
      c.min[at] = c.mean[at] = c.max[at] = c.broken[at] = kNaN;
      continue;
    }
    // The air gap's least and greatest are converted to double, so both quantities share one curve
    // type.
    c.min[at] = gap ? static_cast<double>(cell.minAirGap) : cell.minSignal;
    c.mean[at] = gap ? cell.meanAirGap : cell.meanSignal;
    c.max[at] = gap ? static_cast<double>(cell.maxAirGap) : cell.maxSignal;
    c.broken[at] = kNaN;
    if (gap && broken[at].airGap)
      c.broken[at] = cell.minAirGap < limits.airGap->first ? c.min[at] : c.max[at];
    // A signal level only has a lower limit, so its least value is the one marked.
    if (!gap && broken[at].lowSignal) c.broken[at] = c.min[at];
  }
  return c;
}

ValueSpan RangeOf(const RingCurves& curves, std::optional<double> low, std::optional<double> high) {
  // Starts empty (least above most), so a profile with no reads and no limits falls to the 0 to 1
  // default below.
  double least = std::numeric_limits<double>::infinity();
  double most = -least;
  for (int bin = 0; bin < kBins; ++bin) {
    const auto at = static_cast<size_t>(bin);
    // Any bin with no reads is skipped, as CurvesOf fills its mean with NaN.
    if (std::isnan(curves.mean[at])) continue;
    least = std::min(least, curves.min[at]);
    most = std::max(most, curves.max[at]);
  }
  // The limits widen the span, so their bands always fall inside the plot.
  for (const std::optional<double>& limit : {low, high})
    if (limit) {
      least = std::min(least, *limit);
      most = std::max(most, *limit);
    }
  if (least > most) return {0, 1};
  // A single value, such as one bin read once, would give a zero-height axis; one either side
  // keeps it drawable.
  if (least == most) return {least - 1, most + 1};
  // In halves, and within the doubles: a recording may hold any finite value.
  const double margin = (most / 2 - least / 2) / 5;
  constexpr double kLargest = std::numeric_limits<double>::max();
  // Clamped, so the margin cannot push a span near the double limits to infinity.
  return {std::max(least - margin, -kLargest), std::min(most + margin, kLargest)};
}

std::vector<ValueSpan> LimitBands(ValueSpan range, std::optional<double> low,
                                  std::optional<double> high) {
  std::vector<ValueSpan> bands;
  // The stretch below the lower limit; its top is held within the range. Given the range 0 to 100
  // and low 50, this band covers 0 to 50.
  if (low && *low > range.from) bands.push_back({range.from, std::min(*low, range.to)});
  // The stretch above the upper limit, pushed after the lower one, so there are at most two bands,
  // matching Drawn::bands.
  if (high && *high < range.to) bands.push_back({std::max(*high, range.from), range.to});
  return bands;
}

std::string CoverageText(const recording::RingProfile& profile,
                         const platform::NumberSeparators& separators) {
  // The degree count and total use kBins, since each bin is one degree.
  std::string text = std::to_string(profile.CoveredBins()) + " of " + std::to_string(kBins) +
                     "\u00B0 read (" +
                     protocol::NumberText(profile.Coverage() * 100, 9, 1, separators) + " %), " +
                     std::to_string(profile.Count()) + " readings";
  // The clause for readings left out appears only when some were.
  if (profile.Skipped() > 0)
    text += "; " + std::to_string(profile.Skipped()) + " without a position left out";
  return text;
}

// One quantity round the circle: 0° at the top, clockwise; the value outwards from a small
// circle (the range's least value) to the outer one (its greatest). Each degree read is a
// faint wedge from its least to its greatest value, the means a line, the values that break a
// limit dots, the limits' bands faint rings.
class PolarRing : public QWidget {
 public:
  PolarRing(QString title, QColor colour, QWidget* parent)
      : QWidget(parent), title_(std::move(title)), colour_(colour) {
    setMinimumSize(160, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

  // Keeps copies of the figures; update() schedules a repaint, and paintEvent draws from these
  // copies.
  void Show(const RingCurves& curves, ValueSpan range, std::vector<ValueSpan> bands) {
    curves_ = curves;
    range_ = range;
    bands_ = std::move(bands);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().base());
    const QFontMetrics metrics = fontMetrics();
    const int text = metrics.height();
    p.setPen(palette().text().color());
    p.drawText(QRect(0, 0, width(), text), Qt::AlignLeft | Qt::AlignVCenter, title_);
    // The radius leaves room for the title above and the degree labels around. It is never less
    // than 10, so a tiny widget still paints.
    const double outer = std::max(10.0, (std::min(width(), height() - text) - 2.5 * text) / 2);
    centre_ = QPointF(width() / 2.0, text + (height() - text) / 2.0);
    // The inner circle holds the range's least value: a quarter of the way out, so low values stay
    // apart near the centre.
    inner_ = outer / 4;
    outer_ = outer;

    // The limits' bands.
    for (const ValueSpan& band : bands_) {
      QPainterPath ring;
      // Two circles under odd-even fill leave only the ring between them, the band from `from` to
      // `to`.
      ring.setFillRule(Qt::OddEvenFill);
      const double from = Radius(band.from), to = Radius(band.to);
      ring.addEllipse(centre_, to, to);
      ring.addEllipse(centre_, from, from);
      p.fillPath(ring, Faint(kRingLimitColour, 40));
    }
    // The grid: the range's ends and its middle, and a spoke every 45°.
    const QColor grid = palette().mid().color();
    p.setPen(QPen(grid, 0));
    p.setBrush(Qt::NoBrush);
    for (const double r : {inner_, (inner_ + outer_) / 2, outer_}) p.drawEllipse(centre_, r, r);
    // A copy of the chart locale, so the labels use the same number format as the unrolled plot.
    const QLocale locale = ChartLocale(QLocale());
    for (int degrees = 0; degrees < 360; degrees += 45) {
      p.setPen(QPen(grid, 0));
      p.drawLine(At(degrees, inner_), At(degrees, outer_));
      const QPointF label = At(degrees, outer_ + 0.8 * text);
      const QString name = locale.toString(degrees) + QString::fromUtf8("°");
      const QRectF box(label.x() - 2 * text, label.y() - text / 2.0, 4 * text, text);
      p.setPen(palette().text().color());
      p.drawText(box, Qt::AlignCenter, name);
    }
    // The range's ends beside the 0° spoke, inside their circles.
    const double aside = centre_.x() + text / 4.0;
    p.drawText(QRectF(aside, centre_.y() - inner_, 8 * text, text), Qt::AlignLeft | Qt::AlignTop,
               locale.toString(range_.from, 'g', 4));
    p.drawText(QRectF(aside, centre_.y() - outer_, 8 * text, text), Qt::AlignLeft | Qt::AlignTop,
               locale.toString(range_.to, 'g', 4));

    // Each degree read: a wedge from its least to its greatest value.
    p.setPen(Qt::NoPen);
    p.setBrush(Faint(colour_, 70));
    for (int bin = 0; bin < kBins; ++bin) {
      const auto at = static_cast<size_t>(bin);
      if (std::isnan(curves_.mean[at])) continue;
      // Half a pixel is added outward so a bin whose least equals its greatest still shows a
      // sliver.
      const double low = Radius(curves_.min[at]), high = Radius(curves_.max[at]) + 0.5;
      const QPointF wedge[] = {At(bin, low), At(bin, high), At(bin + 1, high), At(bin + 1, low)};
      p.drawPolygon(wedge, 4);
    }
    // The means, joined where the next degree was read too.
    p.setPen(QPen(colour_, 2));
    for (int bin = 0; bin < kBins; ++bin) {
      const auto at = static_cast<size_t>(bin);
      // The index wraps, so the last degree joins the first and the closed ring has no seam.
      const auto next = static_cast<size_t>((bin + 1) % kBins);
      if (std::isnan(curves_.mean[at]) || std::isnan(curves_.mean[next])) continue;
      // Means sit at each bin's middle (bin + 0.5), as the unrolled plot's keys do.
      p.drawLine(At(bin + 0.5, Radius(curves_.mean[at])),
                 At(bin + 1.5, Radius(curves_.mean[next])));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kRingLimitColour);
    for (int bin = 0; bin < kBins; ++bin) {
      const auto at = static_cast<size_t>(bin);
      if (!std::isnan(curves_.broken[at]))
        p.drawEllipse(At(bin + 0.5, Radius(curves_.broken[at])), 2.5, 2.5);
    }
  }

 private:
  double Radius(double value) const {
    // Maps the range linearly onto inner to outer, using halves to avoid overflow as RangeOf does.
    // Values outside the range are clamped to the edge circles.
    const double share = (value / 2 - range_.from / 2) / (range_.to / 2 - range_.from / 2);
    return inner_ + std::clamp(share, 0.0, 1.0) * (outer_ - inner_);
  }
  QPointF At(double degrees, double radius) const {
    const double a = degrees * std::numbers::pi / 180;
    // 0° at the top, clockwise: sin gives x and −cos gives y, as screen y grows downward. For
    // example, 90° lands at the centre's right.
    return {centre_.x() + radius * std::sin(a), centre_.y() - radius * std::cos(a)};
  }

  const QString title_;
  const QColor colour_;
  RingCurves curves_{};
  ValueSpan range_;
  std::vector<ValueSpan> bands_;
  QPointF centre_;
  double inner_ = 0, outer_ = 1;
};

RingView::RingView(QWidget* parent)
    : QWidget(parent),
      coverage_(new QLabel(this)),
      clear_(new QAction("Clear", this)),
      unrolled_(new QCustomPlot(this)),
      panel_(new MountingPanel(this)) {
  clear_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  clear_->setShortcutContext(Qt::WindowShortcut);
  clear_->setToolTip("Forget the readings by angle and start again (Ctrl+L)");
  connect(clear_, &QAction::triggered, this, &RingView::Clear);
  addAction(clear_);
  auto* clear = new QToolButton(this);
  clear->setDefaultAction(clear_);
  clear->setFocusPolicy(Qt::NoFocus);
  coverage_->setTextFormat(Qt::PlainText);
  coverage_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* top = new QHBoxLayout;
  top->addWidget(coverage_, 1);
  top->addWidget(clear);

  QCustomPlot& plot = *unrolled_;
  plot.setLocale(ChartLocale(QLocale()));
  // The default axis rect is removed so the two quantities get one rect each, in rows 0 and 1.
  plot.plotLayout()->clear();
  // The margin group aligns the left and right margins of both rects, so equal angles line up
  // vertically.
  auto* margins = new QCPMarginGroup(&plot);
  QSharedPointer<QCPAxisTickerFixed> degrees(new QCPAxisTickerFixed);
  degrees->setTickStep(45);
  // ssNone keeps the tick every 45° whatever the width.
  degrees->setScaleStrategy(QCPAxisTickerFixed::ssNone);
  const struct {
    Drawn* drawn;
    const char* title;
    QColor colour;
  } quantities[] = {{&signal_, "Signal level", kRingSignalColour},
                    {&airGap_, "Air gap (µm)", kRingAirGapColour}};
  for (int row = 0; row < 2; ++row) {
    const auto& q = quantities[row];
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(row, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    x->setTicker(degrees);
    x->setRange(0, kBins);
    // Only the bottom row names the angle, as both rows share it.
    x->setLabel(row == 1 ? QString::fromUtf8("Angle (°)") : QString());
    y->setLabel(QString::fromUtf8(q.title));
    Drawn& d = *q.drawn;
    for (size_t i = 0; i < d.bands.size(); ++i) {
      auto* band = new QCPItemRect(&plot);
      // On the grid layer, so the bands lie under the graphs. They are clipped to their own rect,
      // as their corners extend past the axis.
      band->setLayer("grid");
      band->setClipAxisRect(rect);
      for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
        corner->setAxisRect(rect);
        corner->setAxes(x, y);
      }
      band->setPen(QPen(Faint(kRingLimitColour, 160), 1, Qt::DashLine));
      band->setBrush(Faint(kRingLimitColour, 40));
      band->setVisible(false);
      d.bands[i] = band;
    }
    d.min = new QCPGraph(x, y);
    d.max = new QCPGraph(x, y);
    d.mean = new QCPGraph(x, y);
    d.broken = new QCPGraph(x, y);
    // Every bin is drawn as given, with no points merged.
    for (QCPGraph* g : {d.min, d.max, d.mean, d.broken}) g->setAdaptiveSampling(false);
    d.min->setPen(Qt::NoPen);
    d.max->setPen(Qt::NoPen);
    d.max->setBrush(Faint(q.colour, 70));
    // The greatest graph fills down to the least one, drawing the faint strip between them per
    // degree.
    d.max->setChannelFillGraph(d.min);
    // The means crisp in the quantity's own colour.
    d.mean->setAntialiased(false);
    d.mean->setPen(QPen(q.colour, 2));
    d.broken->setLineStyle(QCPGraph::lsNone);
    d.broken->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssDisc, kRingLimitColour, kRingLimitColour, 5));
    d.polar = new PolarRing(QString::fromUtf8(q.title), q.colour, this);
  }

  auto* plots = new QGridLayout;
  plots->addWidget(unrolled_, 0, 0, 2, 1);
  plots->addWidget(signal_.polar, 0, 1);
  plots->addWidget(airGap_.polar, 1, 1);
  // The unrolled plot spans both rows at three parts of the width to the polar plots' two.
  plots->setColumnStretch(0, 3);
  plots->setColumnStretch(1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(plots, 1);
  layout->addWidget(panel_);

  // A coarse timer is enough, as the interval is only an upper rate of redraws.
  redraw_.setTimerType(Qt::CoarseTimer);
  connect(&redraw_, &QTimer::timeout, this, &RingView::Refresh);
  redraw_.start(kRingRedrawMs);
}

RingView::~RingView() = default;

void RingView::Add(const recording::Record& record) {
  mounting_.Add(record, record.utc);  // one without a position is counted as left out
  dirty_ = true;
}

void RingView::Add(const recording::Event& event) {
  // Only a Found event restarts the profile; every other event is ignored.
  if (!std::holds_alternative<recording::Found>(event.what)) return;
  mounting_.Restart(recording::RingStart::kFoundAgain);
  dirty_ = true;
}

void RingView::SetLimits(const RingLimits& limits) {
  limits_ = limits;
  dirty_ = true;
}

void RingView::SetCalibration(const protocol::CalibrationStatus& status) {
  calibration_ = status;
  dirty_ = true;
}

void RingView::Clear() {
  mounting_.Restart(recording::RingStart::kCleared);
  dirty_ = true;
  // Redraws at once, so the emptied plots show without waiting for the timer.
  Refresh();
}

void RingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Timer ticks while hidden left dirty_ set, so showing the view draws whatever built up.
  Refresh();
}

void RingView::Draw(Drawn& drawn, recording::RingQuantity quantity, std::optional<double> low,
                    std::optional<double> high) {
  const RingCurves curves = CurvesOf(Profile(), quantity, limits_);
  const ValueSpan range = RangeOf(curves, low, high);
  QVector<double> keys(kBins);
  // Each point sits in the middle of its degree.
  for (int bin = 0; bin < kBins; ++bin) keys[bin] = bin + 0.5;
  const auto set = [&](QCPGraph* graph, const auto& values) {
    // The keys are ascending, so the data is passed as already sorted.
    graph->setData(keys, QVector<double>(values.begin(), values.end()), true);
  };
  set(drawn.min, curves.min);
  set(drawn.max, curves.max);
  set(drawn.mean, curves.mean);
  set(drawn.broken, curves.broken);
  // All four graphs share this value axis, so setting it through the mean graph scales them all.
  drawn.mean->valueAxis()->setRange(range.from, range.to);
  const std::vector<ValueSpan> bands = LimitBands(range, low, high);
  for (size_t i = 0; i < drawn.bands.size(); ++i) {
    QCPItemRect* band = drawn.bands[i];
    // Slots beyond the bands found are hidden, so a removed limit leaves no stale band.
    band->setVisible(i < bands.size());
    if (i >= bands.size()) continue;
    // The bands reach one past both ends of the 0 to kBins axis, so their edges fall outside the
    // clip. The top corner takes the higher value.
    band->topLeft->setCoords(-1, bands[i].to);
    band->bottomRight->setCoords(kBins + 1, bands[i].from);
  }
  drawn.polar->Show(curves, range, bands);
}

bool RingView::Refresh() {
  if (!dirty_ || !isVisible()) return false;
  // Cleared before drawing, so anything added during the draw triggers the next tick.
  dirty_ = false;
  std::optional<double> minSignal;
  if (limits_.minSignal) minSignal = *limits_.minSignal;
  Draw(signal_, recording::RingQuantity::kSignalLevel, minSignal, std::nullopt);
  std::optional<double> gapLow, gapHigh;
  if (limits_.airGap) {
    gapLow = limits_.airGap->first;
    gapHigh = limits_.airGap->second;
  }
  Draw(airGap_, recording::RingQuantity::kAirGap, gapLow, gapHigh);
  // Queued: the plot repaints once from the event loop instead of inside this call.
  unrolled_->replot(QCustomPlot::rpQueuedReplot);
  // The label is set only when the text differs, sparing a relayout on each tick.
  if (const QString coverage = Coverage(); coverage != coverage_->text())
    coverage_->setText(coverage);
  panel_->Show(recording::Mounting(Profile()), calibration_, CoversText(mounting_));
  return true;
}

QString RingView::ReportText() const {
  // Made afresh: the panel is drawn only while it shows.
  return MountingText(recording::Mounting(Profile()), platform::SeparatorsOf(QLocale()),
                      CoversText(mounting_)) +
         "\n\n" + CalibrationText(calibration_);
}

QString RingView::Coverage() const {
  return QString::fromStdString(CoverageText(Profile(), platform::SeparatorsOf(QLocale())));
}

}  // namespace scope

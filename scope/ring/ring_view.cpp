/*
 * Shows a ring profile as two unrolled charts on one QCustomPlot beside two polar rings, with the
 * coverage line and buttons above and the mounting report, plus any change from a reference,
 * below. Add, Show, SetLimits and the other setters only raise the flags dirty_, rescale_ and
 * reportDirty_. While the view shows, the redraw_ timer calls Refresh, which rebuilds each
 * quantity's curves and scale in Draw and lets each picture redraw just the bins that changed. The
 * report is rebuilt at most once per kRingReportMs, paced by the single-shot reportWait_. Render
 * paints the same content into a QCPPainter for a drawing.
 */
#include "scope/ring/ring_view.h"

#include <qcustomplot.h>

#include <QAction>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QToolButton>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <variant>

#include "core/protocol/number_text.h"
#include "scope/reading/reading.h"
#include "scope/reading/reference.h"
#include "scope/reading/time_text.h"
#include "scope/ring/mounting_panel.h"

namespace scope {

namespace {

constexpr int kBins = recording::RingProfile::kBins;

// A widget's font at the pixel size it shows in: the same size on an image and in a drawing.
QFont PixelFont(const QWidget& widget) {
  QFont font = widget.font();
  // fontInfo gives the pixel size actually used even for a font set in points; it is kept at 1 or
  // more.
  font.setPixelSize(std::max(1, widget.fontInfo().pixelSize()));
  return font;
}

}  // namespace

// A polar picture on the screen: painted from the picture's image, the area of what changed.
class PolarRing : public QWidget {
 public:
  PolarRing(QString title, QColor colour, QWidget* parent)
      : QWidget(parent), picture_(std::move(title), colour) {
    setMinimumSize(100, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // paintEvent fills every pixel of its region from the image, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  PolarPicture& Picture() { return picture_; }

  // Draws `curves`; the area drawn, asked to be painted.
  QRegion Show(const RingCurves& curves, const RingScale& scale, std::vector<ValueSpan> bands) {
    // The size and style are brought up to date before the scale and the bands, so Show draws
    // against the current layout.
    Fit();
    picture_.SetScale(scale);
    picture_.SetBands(std::move(bands));
    const QRegion area = picture_.Show(curves);
    if (!area.isEmpty()) update(area);
    return area;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    Fit();
    // After a resize or style change the image is stale: it is drawn whole here, and when the
    // event covers only part of the widget, a full repaint is asked for so the rest is painted
    // from the new image.
    if (picture_.Whole()) {
      picture_.Show(picture_.Curves());
      if (event->region() != QRegion(rect())) update();
    }
    QPainter p(this);
    const qreal ratio = picture_.Ratio();
    // Widget pixels are scaled to the image's device pixels: at ratio 2, the rect (10, 10, 20×20)
    // reads (20, 20, 40×40) of the image.
    for (const QRect& r : event->region())
      p.drawImage(r, picture_.Image(),
                  QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
  }

 private:
  void Fit() {
    picture_.Resize(size(), devicePixelRatioF());
    // The font and palette are passed on every Show and paint, so a style change reaches the
    // picture without a hook of its own.
    picture_.SetStyle(PixelFont(*this), palette());
  }

  PolarPicture picture_;
};

// The unrolled plots: QCustomPlot's axes, grid and limits' bands, with each quantity's bins
// painted over its axes' area from a picture of its own. Its value axes' ticks as many as
// their height leaves room for.
class UnrolledPlot : public QCustomPlot {
 public:
  explicit UnrolledPlot(QWidget* parent)
      : QCustomPlot(parent), signal_(kRingSignalColour), airGap_(kRingAirGapColour) {}

  // Row 0 is the signal level; any other row is the air gap.
  UnrolledPicture& Picture(int row) { return row == 0 ? signal_ : airGap_; }

  // Draws `curves` on row `row`; the area drawn (the plot's pixels), asked to be painted.
  QRegion Show(int row, const RingCurves& curves) {
    UnrolledPicture& picture = Picture(row);
    // A picture's regions are relative to its axis rect; they are moved into the plot's pixels.
    const QRegion area = picture.Show(curves).translated(axisRect(row)->rect().topLeft());
    if (!area.isEmpty()) update(area);
    return area;
  }

 protected:
  // The tick steps depend on the sizes the layout gives, so they are set after the base layout,
  // which runs again when a step changed because new tick labels can change the margins.
  void updateLayout() override {
    QCustomPlot::updateLayout();
    bool again = false;
    for (int row = 0; row < axisRectCount(); ++row) {
      QCPAxisRect* rect = axisRect(row);
      for (QCPAxis* axis : {rect->axis(QCPAxis::atLeft), rect->axis(QCPAxis::atBottom)}) {
        // Only axes with a fixed-step ticker are adjusted.
        auto* ticker = dynamic_cast<QCPAxisTickerFixed*>(axis->ticker().data());
        if (!ticker) continue;
        const QFontMetricsF metrics(axis->tickLabelFont());
        const bool across = axis->axisType() == QCPAxis::atBottom;
        // The angles every 45° where their labels fit, else every 90°.
        const double step =
            across ? (rect->width() >= 8 * 2 * metrics.horizontalAdvance("360") ? 45 : 90)
                   : RingTickStep({axis->range().lower, axis->range().upper}, rect->height(),
                                  metrics.height());
        if (step != ticker->tickStep()) {
          ticker->setTickStep(step);
          again = true;
        }
      }
    }
    // The ticks made again for the steps the new layout gives.
    if (again) QCustomPlot::updateLayout();
    // The pictures are sized to the axis rects of the final layout; there are only two pictures,
    // hence the cap.
    for (int row = 0; row < std::min(axisRectCount(), 2); ++row)
      Picture(row).Resize(axisRect(row)->rect().size(), devicePixelRatioF());
  }

  void paintEvent(QPaintEvent* event) override {
    // The plot's axes, grid and bands are painted first, and the pictures over them.
    QCustomPlot::paintEvent(event);
    QPainter p(this);
    bool whole = false;
    for (int row = 0; row < std::min(axisRectCount(), 2); ++row) {
      UnrolledPicture& picture = Picture(row);
      if (picture.Whole()) {
        picture.Show(picture.Curves());
        whole = true;
      }
      const QRect place(axisRect(row)->rect().topLeft(), picture.Size());
      const qreal ratio = picture.Ratio();
      for (const QRect& r : event->region()) {
        // Only the part of each region rect that falls on this picture is copied from its image.
        const QRect part = r & place;
        if (part.isEmpty()) continue;
        p.drawImage(
            part, picture.Image(),
            QRectF(QPointF(part.topLeft() - place.topLeft()) * ratio, QSizeF(part.size()) * ratio));
      }
    }
    // As in PolarRing, a whole redraw made during a partial paint asks for a full repaint.
    if (whole && event->region() != QRegion(rect())) update();
  }

 private:
  UnrolledPicture signal_, airGap_;
};

// The two polar rings, one above the other where that leaves them more room, else side by side.
class PolarPair : public QWidget {
 public:
  // The direction is taken from the size at construction and changed later by resizeEvent.
  explicit PolarPair(QWidget* parent) : QWidget(parent), box_(new QBoxLayout(Direction(), this)) {
    box_->setContentsMargins(0, 0, 0, 0);
  }
  void Add(QWidget* ring) { box_->addWidget(ring, 1); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (box_->direction() != Direction()) box_->setDirection(Direction());
  }

 private:
  QBoxLayout::Direction Direction() const {
    // Taller than wide stacks the rings; otherwise they sit side by side.
    return height() >= width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  }
  QBoxLayout* box_;
};

// The report and the change from a reference beside it where the view is wide enough for both,
// else under it: the change never makes the window wider.
class ReportRow : public QWidget {
 public:
  ReportRow(QWidget* report, QLabel* change, QWidget* parent)
      : QWidget(parent),
        report_(report),
        change_(change),
        box_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    box_->setContentsMargins(0, 0, 0, 0);
    // The report as wide as the view leaves it, as without a change beside it.
    box_->addWidget(report, 1);
    box_->addWidget(change);
  }
  // Laid out again for a change of the texts.
  void Arrange() {
    // The width the report and the change need side by side, spacing included.
    const int both =
        report_->sizeHint().width() + 2 * box_->spacing() + change_->sizeHint().width();
    const QBoxLayout::Direction direction =
        change_->isHidden() || width() >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (box_->direction() != direction) box_->setDirection(direction);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Arrange();
  }

 private:
  QWidget* report_;
  QLabel* change_;
  QBoxLayout* box_;
};

// ---- The view -----------------------------------------------------------------------------

RingView::RingView(QWidget* parent)
    : QWidget(parent),
      coverage_(new QLabel(this)),
      clear_(new QAction("Clear", this)),
      tolerances_(new QAction("Tolerances\u2026", this)),
      unrolled_(new UnrolledPlot(this)),
      signal_{recording::RingQuantity::kSignalLevel, {}, {}, nullptr},
      airGap_{recording::RingQuantity::kAirGap, {}, {}, nullptr},
      polars_(new PolarPair(this)),
      panel_(new MountingPanel(this)) {
  clear_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  // The shortcut works anywhere in the window, not only while the view has focus.
  clear_->setShortcutContext(Qt::WindowShortcut);
  clear_->setToolTip("Forget the readings by angle and start again (Ctrl+L)");
  connect(clear_, &QAction::triggered, this, &RingView::Clear);
  // Added to the view as well, so the shortcut is live without the button being focused.
  addAction(clear_);
  auto* clear = new QToolButton(this);
  clear->setDefaultAction(clear_);
  clear->setFocusPolicy(Qt::NoFocus);
  tolerances_->setToolTip("The eccentricity, signal level and air gap the mounting is judged by");
  auto* tolerances = new QToolButton(this);
  tolerances->setDefaultAction(tolerances_);
  tolerances->setFocusPolicy(Qt::NoFocus);
  coverage_->setTextFormat(Qt::PlainText);
  coverage_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* top = new QHBoxLayout;
  top->addWidget(coverage_);
  top->addStretch(1);
  top->addWidget(tolerances);
  top->addWidget(clear);

  QCustomPlot& plot = *unrolled_;
  plot.setLocale(ChartLocale(QLocale()));
  // The default axis rect is removed; one rect per quantity is added in rows 0 and 1.
  plot.plotLayout()->clear();
  auto* margins = new QCPMarginGroup(&plot);
  const struct {
    Shown* shown;
    const char* title;
    QColor colour;
  } quantities[] = {{&signal_, "Signal level", kRingSignalColour},
                    {&airGap_, "Air gap (µm)", kRingAirGapColour}};
  for (int row = 0; row < 2; ++row) {
    const auto& q = quantities[row];
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(row, 0, rect);
    // The margin group gives both rows the same left and right margins, so their angle axes line
    // up.
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    for (QCPAxis* axis : {x, y}) {
      QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
      // ssNone keeps the step as set; updateLayout chooses it for the size.
      ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
      ticker->setTickStep(axis == x ? 45 : 0.2);
      axis->setTicker(ticker);
    }
    x->setRange(0, kBins);
    y->setRange(0, 1);
    x->setLabel(row == 1 ? QString::fromUtf8("Angle (°)") : QString());
    y->setLabel(QString::fromUtf8(q.title));
    Shown& s = *q.shown;
    // One hidden rect item per band slot; Draw shows as many as LimitBands returns and places
    // them.
    for (size_t i = 0; i < s.bands.size(); ++i) {
      auto* band = new QCPItemRect(&plot);
      // On the grid layer, so the bands lie behind the curves' picture and the axes.
      band->setLayer("grid");
      band->setClipAxisRect(rect);
      for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
        corner->setAxisRect(rect);
        corner->setAxes(x, y);
      }
      band->setPen(QPen(Faint(kRingLimitColour, 160), 1, Qt::DashLine));
      band->setBrush(Faint(kRingLimitColour, 40));
      band->setVisible(false);
      s.bands[i] = band;
    }
    s.polar = new PolarRing(QString::fromUtf8(q.title), q.colour, polars_);
    // polars_ is held as a base widget pointer; it was created as a PolarPair.
    static_cast<PolarPair*>(polars_)->Add(s.polar);
  }

  auto* plots = new QHBoxLayout;
  // The unrolled charts get three parts of the width, the rings two.
  plots->addWidget(unrolled_, 3);
  plots->addWidget(polars_, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(plots, 1);
  // The change from a reference beside the report, while there is one.
  change_ = new QLabel(this);
  change_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  change_->setTextFormat(Qt::PlainText);  // a file's name
  change_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  change_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  change_->setMinimumWidth(1);  // the window not made wider for it
  change_->hide();
  reportRow_ = new ReportRow(panel_, change_, this);
  layout->addWidget(reportRow_);

  redraw_.setTimerType(Qt::CoarseTimer);
  redraw_.setInterval(kRingRedrawMs);
  connect(&redraw_, &QTimer::timeout, this, &RingView::Refresh);
  reportWait_.setSingleShot(true);
  reportWait_.setInterval(kRingReportMs);
  connect(&reportWait_, &QTimer::timeout, this, [this] {
    // Reports only when still outdated and shown; otherwise showEvent or Refresh catches up.
    if (reportDirty_ && Showing()) ShowReport();
  });
}

RingView::~RingView() = default;

QCustomPlot& RingView::Unrolled() {
  return *unrolled_;
}

const PolarPicture& RingView::Polar(recording::RingQuantity quantity) const {
  return (quantity == recording::RingQuantity::kSignalLevel ? signal_ : airGap_).polar->Picture();
}

const UnrolledPicture& RingView::Across(recording::RingQuantity quantity) const {
  return unrolled_->Picture(quantity == recording::RingQuantity::kSignalLevel ? 0 : 1);
}

void RingView::Add(const recording::Record& record) {
  // A record always marks the view outdated; FeedRing's result decides whether the scales are
  // worked out again.
  Changed(FeedRing(*mounting_, record));
}

void RingView::Add(const recording::Event& event) {
  // An event changes nothing unless FeedRing reports a change, and then rescales.
  if (FeedRing(*mounting_, event)) Changed(true);
}

void RingView::Show(recording::MountingProfile& mounting) {
  // Add, Clear, Refresh and the report all dereference mounting_, so Show must come before them.
  mounting_ = &mounting;
  Changed(true);
}

void RingView::Changed(bool rescale) {
  // Only flags are raised; the drawing waits for Refresh.
  dirty_ = reportDirty_ = true;
  if (rescale) rescale_ = true;
}

void RingView::SetLimits(const RingLimits& limits) {
  limits_ = limits;
  dirty_ = rescale_ = reportDirty_ = true;
  // The report shows the new limits at once; the charts wait for the next Refresh.
  if (Showing()) ShowReport();
}

void RingView::SetMaxEccentricity(std::optional<double> micrometres) {
  maxEccentricity_ = micrometres;
  reportDirty_ = true;
  // The user's change shown at once.
  if (Showing()) ShowReport();
}

recording::Tolerances RingView::Tolerances() const {
  return {maxEccentricity_, limits_.minSignal, limits_.airGap};
}

void RingView::SetCalibration(const std::optional<protocol::CalibrationStatus>& status) {
  calibration_ = status;
  dirty_ = reportDirty_ = true;
}

void RingView::Clear() {
  // The pending wait is stopped so that Refresh shows the report at once instead of after the
  // wait.
  mounting_->Restart(recording::RingStart::kCleared);
  dirty_ = reportDirty_ = rescale_ = true;
  reportWait_.stop();
  Refresh();
}

bool RingView::Showing() const {
  // A minimized window counts as not showing, so no drawing is done for it.
  return isVisible() && !window()->isMinimized();
}

void RingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw_.start();
  Refresh();
  // A report still pending from the wait is left to that wait.
  if (reportDirty_ && !reportWait_.isActive()) ShowReport();
}

void RingView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The flags stay raised while hidden, so showEvent's Refresh catches up.
  redraw_.stop();
}

QRegion RingView::Draw(Shown& shown, std::optional<double> low, std::optional<double> high) {
  // The scale covers the curves, the limits and any reference's values.
  const RingCurves curves = CurvesOf(Profile(), shown.quantity, limits_);
  // A reference's under them, the scale reaching its values too.
  std::optional<ValueSpan> extent = ExtentOf(curves, low, high);
  std::optional<RingCurves> under;
  if (reference_) {
    under = CurvesOf(*reference_, shown.quantity, {});
    if (const std::optional<ValueSpan> its = ExtentOf(*under, {}, {}))
      extent = extent ? ValueSpan{std::min(extent->from, its->from), std::max(extent->to, its->to)}
                      : its;
  }
  // rescale_ drops the scale shown, so the scale is worked out afresh from the extent.
  const RingScale scale = KeptRingScale(rescale_ ? std::nullopt : shown.scale, extent);
  const int row = shown.quantity == recording::RingQuantity::kSignalLevel ? 0 : 1;
  const std::vector<ValueSpan> bands = LimitBands(scale.Span(), low, high);
  UnrolledPicture& across = unrolled_->Picture(row);
  QRegion area;
  // Only a changed scale, or a forced rescale, touches the axis, the bands and the plot's layout.
  if (!shown.scale || scale != *shown.scale || rescale_) {
    // A new scale, or new limits: the axis and its bands, and the plot laid out again.
    shown.scale = scale;
    unrolled_->axisRect(row)->axis(QCPAxis::atLeft)->setRange(scale.from, scale.to);
    for (size_t i = 0; i < shown.bands.size(); ++i) {
      QCPItemRect* band = shown.bands[i];
      band->setVisible(i < bands.size());
      if (i >= bands.size()) continue;
      // The bands reach one degree past each end of the axis, so their dashed side edges fall
      // outside the clipped axis rect.
      band->topLeft->setCoords(-1, bands[i].to);
      band->bottomRight->setCoords(kBins + 1, bands[i].from);
    }
    across.SetScale(scale);
    unrolled_->replot(QCustomPlot::rpQueuedRefresh);
    // The replot repaints the whole plot, so all of it is counted as repainted.
    area += QRect(unrolled_->pos(), unrolled_->size());
  }
  across.SetUnder(under);
  shown.polar->Picture().SetUnder(under);
  // The pictures' areas are moved into the view's coordinates and summed into what was repainted.
  area += unrolled_->Show(row, curves).translated(unrolled_->pos());
  area += shown.polar->Show(curves, scale, bands).translated(shown.polar->mapTo(this, QPoint()));
  return area;
}

bool RingView::Refresh() {
  if (!dirty_ || !Showing()) return false;
  // Cleared before drawing, so a change raised during the drawing is kept for the next Refresh.
  dirty_ = false;
  std::optional<double> minSignal;
  if (limits_.minSignal) minSignal = *limits_.minSignal;
  repainted_ = Draw(signal_, minSignal, std::nullopt);
  std::optional<double> gapLow, gapHigh;
  if (limits_.airGap) {
    gapLow = limits_.airGap->first;
    gapHigh = limits_.airGap->second;
  }
  repainted_ += Draw(airGap_, gapLow, gapHigh);
  // Cleared only after both quantities are drawn, so both are rescaled.
  rescale_ = false;
  // The label is set and fitted only when its text changed.
  if (const QString coverage = Coverage(); coverage != coverage_->text()) {
    coverage_->setText(coverage);
    FitText(*coverage_);
  }
  // The report waits while a recent one's interval is still running.
  if (reportDirty_ && !reportWait_.isActive()) ShowReport();
  return true;
}

void RingView::ShowReport() {
  // reportWait_ is restarted after every report, which spaces reports at least kRingReportMs
  // apart.
  reportDirty_ = false;
  const recording::MountingReport report = recording::Mounting(Profile());
  panel_->Show(report, calibration_, CoversText(*mounting_),
               VerdictOf(Profile(), report, Tolerances(), platform::SeparatorsOf(QLocale())));
  ShowChange();  // beside the report as wide as it is now
  reportWait_.start();
}

QString RingView::ReportText() const {
  // Made afresh: the panel is drawn only while it shows.
  const recording::MountingReport report = recording::Mounting(Profile());
  const platform::NumberSeparators separators = platform::SeparatorsOf(QLocale());
  return MountingText(report, separators, CoversText(*mounting_)) + "\n\n" +
         VerdictOf(Profile(), report, Tolerances(), separators) + "\n\n" +
         CalibrationText(calibration_) +
         (reference_ ? "\n\n" + ChangeFromText(referenceName_, *reference_, Profile()) : QString());
}

void RingView::SetReference(const recording::RingProfile* reference, const QString& name) {
  // No reference before and none now: nothing to redraw.
  if (!reference && !reference_) return;
  reference_ = reference;
  referenceName_ = name;
  dirty_ = reportDirty_ = rescale_ = true;
  // A removed reference's text goes at once; a new one's appears with the next report.
  if (!reference) ShowChange();  // gone at once
}

QString RingView::ReferenceChange() const {
  // Empty while hidden, whatever text the label still holds.
  return change_->isHidden() ? QString() : change_->text();
}

void RingView::ShowChange() {
  change_->setVisible(reference_ != nullptr);
  if (!reference_) {
    change_->clear();
  } else if (const QString text = ChangeFromText(referenceName_, *reference_, Profile());
             text != change_->text()) {
    change_->setText(text);
  }
  reportRow_->Arrange();
}

QString RingView::Coverage() const {
  return QString::fromStdString(CoverageText(Profile(), platform::SeparatorsOf(QLocale())));
}

void RingView::Render(QCPPainter& painter) {
  if (reportDirty_) ShowReport();  // a drawing holds the report as it is now
  painter.save();
  const auto text = [&](const QLabel& label) {
    // Labels hidden within the view are left out of the drawing.
    if (!label.isVisibleTo(this)) return;
    painter.setFont(label.font());
    painter.setPen(label.palette().color(QPalette::WindowText));
    // The label's contents rect is moved into the view's coordinates, so the text lands where it
    // shows.
    painter.drawText(
        QRect(label.mapTo(this, label.contentsRect().topLeft()), label.contentsRect().size()),
        static_cast<int>(label.alignment()), label.text());
  };
  text(*coverage_);
  for (const QLabel* label : panel_->findChildren<QLabel*>()) text(*label);
  text(*change_);

  // A picture not drawn since its size or scale changed is laid out first.
  const auto draw = [&](RingPicture& picture, QPoint at) {
    if (picture.Whole()) picture.Show(picture.Curves());
    painter.save();
    painter.translate(at);
    // The picture is drawn with no clip left over from the plot's drawing.
    painter.setClipping(false);
    picture.Draw(painter);
    painter.restore();
  };
  const QPoint plot = unrolled_->mapTo(this, QPoint());
  painter.save();
  painter.translate(plot);
  // The plot's axes, grid and bands are drawn first; the pictures go over its axis rects.
  unrolled_->toPainter(&painter, unrolled_->width(), unrolled_->height());
  painter.restore();
  for (int row = 0; row < 2; ++row)
    draw(unrolled_->Picture(row), plot + unrolled_->axisRect(row)->rect().topLeft());
  for (const Shown* shown : {&signal_, &airGap_})
    draw(shown->polar->Picture(), shown->polar->mapTo(this, QPoint()));
  painter.restore();
}

}  // namespace scope

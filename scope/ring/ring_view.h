// The ring view: the signal level and the air gap against the shaft's angle, least, mean and
// greatest per degree over the records of one mounting, unrolled (0 to 360° across) and polar,
// with the limits of a check as bands and the degrees that break them marked; the share of the
// circle read, and the mounting report beside, with the turns and times it covers. It starts
// again when the encoder is found again and when the mounting changes while reading (see
// recording::MountingProfile).
//
// Drawn as it changes: a few times a second at most, only while it shows, and then only the
// degrees whose bins changed. Each plot keeps its picture (RingPicture) and redraws the area of
// the changed bins into it; a change of a value scale, of the limits or of the size redraws it
// whole. The value scales are round and kept while the values stay within them.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring.h"
#include "core/protocol/calibration.h"
#include "core/recording/event.h"
#include "core/recording/record.h"
#include "system/locale.h"

class QAction;
class QCustomPlot;
class QCPItemRect;
class QLabel;
class QCPPainter;
class QPainter;

namespace scope {

class MountingPanel;
class PolarRing;
class ReportRow;
class UnrolledPlot;

// How often at most the ring view is redrawn: it fills over turns, not records.
inline constexpr int kRingRedrawMs = 250;
// How often at most the mounting report is fitted and shown again.
inline constexpr int kRingReportMs = 1000;

// The colours: each quantity's as the time charts draw it, and the limits'.
inline const QColor kRingSignalColour(0x2c, 0xa0, 0x2c);
inline const QColor kRingAirGapColour(0x94, 0x67, 0xbd);
inline const QColor kRingLimitColour(0xcc, 0x00, 0x00);

// The limits drawn, as tovra2-cli check takes them.
struct RingLimits {
  std::optional<uint32_t> minSignal;
  std::optional<std::pair<double, double>> airGap;  // µm
};

// One quantity of the profile per degree, as the plots draw it: each bin's least, mean and
// greatest value, and the value that breaks a limit (its least signal level, its air gap
// beyond MIN or MAX); NaN where the bin has no readings or breaks nothing.
struct RingCurves {
  std::array<double, recording::RingProfile::kBins> min, mean, max, broken;
  // Whether bin `bin` holds the same values in both (NaN the same as NaN).
  bool SameBin(const RingCurves& other, int bin) const;
};
RingCurves CurvesOf(const recording::RingProfile& profile, recording::RingQuantity quantity,
                    const RingLimits& limits);

// A stretch of the value axis.
struct ValueSpan {
  double from = 0;
  double to = 1;
  bool operator==(const ValueSpan&) const = default;
};
// The least and the greatest of the curves' values and of the limits; nothing with neither.
std::optional<ValueSpan> ExtentOf(const RingCurves& curves, std::optional<double> low,
                                  std::optional<double> high);

// A value axis: its ends are multiples of a round step (1, 2, 2.5 or 5 times a power of ten).
struct RingScale {
  double from = 0;
  double to = 1;
  double step = 0.2;
  ValueSpan Span() const { return {from, to}; }
  bool Holds(ValueSpan extent) const { return from <= extent.from && extent.to <= to; }
  bool operator==(const RingScale&) const = default;
};
// The round scale over `extent` with at least a tenth of it to spare either side, some five
// steps across; from 0 rather than below it where no value is negative (a level, an air gap);
// a single value taken with a twentieth of it either side; 0 to 1 without values. Within the
// doubles: a recording may hold any finite value.
RingScale RingScaleOf(std::optional<ValueSpan> extent);
// The scale `shown` while it holds `extent`, else RingScaleOf(extent): an axis changes only when
// the values leave it.
RingScale KeptRingScale(const std::optional<RingScale>& shown, std::optional<ValueSpan> extent);
// The least round step (1, 2, 2.5 or 5 times a power of ten) not below `least` (> 0).
double RingStep(double least);
// The round step of the ticks of an axis over `span` drawn `pixels` long, its labels `label`
// pixels tall or wide: the labels at least twice that apart.
double RingTickStep(ValueSpan span, double pixels, double label);

// The stretches of `range` outside the limits (below `low`, above `high`), drawn as bands.
std::vector<ValueSpan> LimitBands(ValueSpan range, std::optional<double> low,
                                  std::optional<double> high);

// "356 of 360° read (98.9 %), 12345 readings" (and "; 12 left out" for readings without a
// position), with `separators`.
std::string CoverageText(const recording::RingProfile& profile,
                         const platform::NumberSeparators& separators);

// One quantity's bins drawn into an image of device pixels, kept between refreshes: each bin
// read as a faint fill from its least to its greatest value, the means as a line through the
// bins' middles (each run of bins read drawn out to its edges), the values that break a limit as
// dots, over a background of its own. Show draws only the area of the bins that changed since the
// last Show, and all of it after Resize, SetScale or Invalidate. The area redrawn is drawn exactly
// as a whole redraw draws it.
class RingPicture {
 public:
  RingPicture(QColor colour, bool antialiased);
  virtual ~RingPicture();
  RingPicture(const RingPicture&) = delete;
  RingPicture& operator=(const RingPicture&) = delete;

  // The picture's size in pixels and its device pixels per pixel.
  void Resize(QSize size, qreal ratio);
  QSize Size() const { return size_; }
  qreal Ratio() const { return ratio_; }
  void SetScale(const RingScale& scale);
  const RingScale& Scale() const { return scale_; }
  // All drawn again at the next Show.
  void Invalidate() { whole_ = true; }
  // Curves drawn under the bins in the colour made paler (a reference's), with the background:
  // all drawn again at the next Show where they changed. None: none drawn.
  void SetUnder(std::optional<RingCurves> under);
  const std::optional<RingCurves>& Under() const { return under_; }
  bool Whole() const { return whole_; }

  // Draws `curves` as they differ from the last ones shown; the area drawn (pixels), empty
  // where nothing changed.
  QRegion Show(const RingCurves& curves);
  const RingCurves& Curves() const { return curves_; }
  const QImage& Image() const { return image_; }
  // The bins drawn afresh by the last Show, those that changed or all of them, and the area.
  int BinsRedrawn() const { return redrawn_; }
  const QRegion& Drawn() const { return drawn_; }
  // Draws the picture with `painter` as paths and text, at (0, 0): for a drawing in vectors.
  void Draw(QPainter& painter) const;

 protected:
  // Where the value `value` at the angle `degrees` is drawn (pixels).
  virtual QPointF At(double degrees, double value) const = 0;
  // Whether the means' line goes on past 360° at 0°, drawn at both edges.
  virtual bool Unrolled() const { return false; }
  // The area the bins are drawn in: all of the picture.
  virtual QRectF Area() const { return QRectF(QPointF(0, 0), QSizeF(size_)); }
  // The part that doesn't depend on the bins, drawn first.
  virtual void DrawBackground(QPainter& painter) const;
  // Called before a whole redraw: the layout for the size and scale.
  virtual void Layout() {}
  const QColor colour_;

 private:
  // Where a bin's parts are drawn (pixels), and their boxes with a margin for the pen and the
  // smoothing; empty boxes for parts a bin doesn't have.
  struct Place {
    std::array<QPointF, 4> fill;  // its least and greatest value at its edges
    QPointF mean;                 // at its middle
    QRectF fillBox, dotBox;
    // Of its part of the means' line: from its left edge where the bin before was not read,
    // to the next bin's middle, or to its right edge where that was not read.
    QRectF lineBox;
    QRectF wrapBox;  // unrolled, of the last bin: of its line to the first, at the left edge
  };
  Place PlaceOf(const RingCurves& curves, int bin) const;
  QRegion Draw(const RingCurves& curves);
  // Draws the bins whose parts reach into `only` (all without it).
  void DrawBins(QPainter& painter, const QRegion* only = nullptr) const;
  // The same of `curves` placed at `places`, in `colour`.
  void DrawCurves(QPainter& painter, const RingCurves& curves,
                  const std::array<Place, recording::RingProfile::kBins>& places, QColor colour,
                  const QRegion* only) const;
  // The curves under the bins, whole.
  void DrawUnder(QPainter& painter) const;

  const bool antialiased_;
  QSize size_;
  qreal ratio_ = 1;
  RingScale scale_;
  bool whole_ = true;
  RingCurves curves_{};
  std::array<Place, recording::RingProfile::kBins> places_{};
  std::optional<RingCurves> under_;
  QImage image_;
  QImage background_;
  int redrawn_ = 0;
  QRegion drawn_;
};

// One quantity round the circle: 0° at the top, clockwise; the value outwards from a small
// circle (the scale's least value) to the outer one (its greatest). The angles outside the
// outer circle, the title above the circles, the scale's values below them: no text among the
// bins, none over another.
class PolarPicture : public RingPicture {
 public:
  PolarPicture(QString title, QColor colour);
  // The text's font and the colours; all drawn again at the next Show.
  void SetStyle(const QFont& font, const QPalette& palette);
  // The limits' bands (on the value scale); all drawn again where they changed.
  void SetBands(std::vector<ValueSpan> bands);

  QPointF Centre() const { return centre_; }
  double Inner() const { return inner_; }
  double Outer() const { return outer_; }
  // The boxes of the texts drawn, for the layout's checks: the title, the scale's values and
  // the angles.
  const std::vector<QRectF>& LabelBoxes() const { return boxes_; }

 protected:
  QPointF At(double degrees, double value) const override;
  void DrawBackground(QPainter& painter) const override;
  void Layout() override;

 private:
  double Radius(double value) const;
  QPointF Spoke(double degrees, double radius) const;

  const QString title_;
  QFont font_;
  QPalette palette_;
  std::vector<ValueSpan> bands_;
  QPointF centre_;
  double inner_ = 0, outer_ = 1;
  struct Label {
    QRectF box;
    QString text;
    Qt::Alignment align;
  };
  std::vector<Label> labels_;
  std::vector<QRectF> boxes_;
};

// One quantity across the angle, 0° at the left, over the area of a chart's axes: mapped as
// QCustomPlot maps its axes' coordinates to pixels. The area's left and bottom edges, where the
// axes' lines are, left to them.
class UnrolledPicture : public RingPicture {
 public:
  explicit UnrolledPicture(QColor colour);

 protected:
  QPointF At(double degrees, double value) const override;
  bool Unrolled() const override { return true; }
  QRectF Area() const override;
};

class RingView : public QWidget {
  Q_OBJECT

 public:
  explicit RingView(QWidget* parent = nullptr);
  ~RingView() override;

  // Takes a record into the profile; drawn at the next Refresh.
  void Add(const recording::Record& record);
  // An event among the records: the encoder found (again) starts the profile again.
  void Add(const recording::Event& event);
  // The profile of a reading shown in place of the view's own (`mounting` outlives its use
  // here): fed by the reading, which says so with Changed; Add and Clear go to it too.
  void Show(recording::MountingProfile& mounting);
  // The profile shown took records (its bins changed: `rescale`) or started again.
  void Changed(bool rescale);
  void SetLimits(const RingLimits& limits);
  const RingLimits& Limits() const { return limits_; }
  // The eccentricity allowed (--max-eccentricity); with the limits, the tolerances the
  // mounting report's verdict judges.
  void SetMaxEccentricity(std::optional<double> micrometres);
  recording::Tolerances Tolerances() const;
  // The encoder's figures from its last self-calibration.
  void SetCalibration(const protocol::CalibrationStatus& status);
  const std::optional<protocol::CalibrationStatus>& Calibration() const { return calibration_; }
  // Starts the profile again (the Clear action, Ctrl+L).
  void Clear();
  // A reference's profile, `reference` (which outlives its use here), drawn under this one's in
  // paler colours, the value scales reaching both, and the change of the mounting from it beside
  // the report (ChangeFromText); none: none drawn. Set again where it grew.
  void SetReference(const recording::RingProfile* reference, const QString& name = {});
  // The change from the reference as shown; empty without one.
  QString ReferenceChange() const;
  // Draws what changed since the last time, when something did and the view shows; whether it
  // did. Called every kRingRedrawMs while the view shows, and as it is shown.
  bool Refresh();

  const recording::RingProfile& Profile() const { return mounting_->Profile(); }
  const recording::MountingProfile& Mounting() const { return *mounting_; }
  // The mounting report and the encoder's figures, made now.
  QString ReportText() const;
  QString Coverage() const;
  QCustomPlot& Unrolled();
  // The plots of `quantity`: polar, and unrolled on its chart's axes.
  const PolarPicture& Polar(recording::RingQuantity quantity) const;
  const UnrolledPicture& Across(recording::RingQuantity quantity) const;
  // The area the last Refresh asked to be painted again (the view's pixels).
  const QRegion& Repainted() const { return repainted_; }
  // Draws the view as it shows, at its size, in vectors: the plots, the coverage and the
  // mounting report (for an SVG drawing).
  void Render(QCPPainter& painter);
  QAction& ClearAction() { return *clear_; }
  // Asks for the tolerances: the window shows its dialog.
  QAction& TolerancesAction() { return *tolerances_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Shown {
    recording::RingQuantity quantity;
    std::optional<RingScale> scale;
    std::array<QCPItemRect*, 2> bands{};
    PolarRing* polar = nullptr;
  };
  bool Showing() const;
  QRegion Draw(Shown& shown, std::optional<double> low, std::optional<double> high);
  void ShowReport();
  // The change from the reference beside the report, shown or hidden.
  void ShowChange();

  recording::MountingProfile own_;
  recording::MountingProfile* mounting_ = &own_;
  RingLimits limits_;
  std::optional<double> maxEccentricity_;
  std::optional<protocol::CalibrationStatus> calibration_;
  bool dirty_ = true;
  bool reportDirty_ = true;
  bool rescale_ = true;  // the value scales made afresh: a new profile, new limits
  QLabel* coverage_;
  QAction* clear_;
  QAction* tolerances_;
  UnrolledPlot* unrolled_;
  Shown signal_, airGap_;
  QWidget* polars_;
  MountingPanel* panel_;
  const recording::RingProfile* reference_ = nullptr;
  QString referenceName_;
  QLabel* change_;  // from the reference, beside the report
  ReportRow* reportRow_;
  QTimer redraw_;
  QTimer reportWait_;  // after the report was shown: the next one not before its end
  QRegion repainted_;
};

}  // namespace scope

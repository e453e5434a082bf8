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
#include "scope/ring/ring_picture.h"
#include "scope/ring/ring_scale.h"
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
  void SetCalibration(const std::optional<protocol::CalibrationStatus>& status);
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

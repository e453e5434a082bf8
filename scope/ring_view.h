// The ring view: the signal level and the air gap against the shaft's angle, least, mean and
// greatest per degree over the records of one mounting, unrolled (0 to 360° across) and polar,
// with the limits of a check as bands and the degrees that break them marked; the share of the
// circle read, and the mounting report beside, with the turns and times it covers. It starts
// again when the encoder is found again and when the mounting changes while reading (see
// recording::MountingProfile). Redrawn only when asked and something changed.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/protocol/calibration.h"
#include "core/recording/event.h"
#include "core/recording/record.h"
#include "core/recording/ring.h"
#include "system/locale.h"

class QAction;
class QCustomPlot;
class QCPGraph;
class QCPItemRect;
class QLabel;

namespace scope {

class MountingPanel;
class PolarRing;

// How often at most the ring view is redrawn: it fills over turns, not records.
inline constexpr int kRingRedrawMs = 100;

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
};
RingCurves CurvesOf(const recording::RingProfile& profile, recording::RingQuantity quantity,
                    const RingLimits& limits);

// A stretch of the value axis.
struct ValueSpan {
  double from = 0;
  double to = 1;
  bool operator==(const ValueSpan&) const = default;
};
// The values a plot shows: the curves' and the limits', a tenth more on either side; one either
// side of a single value; 0 to 1 with neither.
ValueSpan RangeOf(const RingCurves& curves, std::optional<double> low, std::optional<double> high);
// The stretches of `range` outside the limits (below `low`, above `high`), drawn as bands.
std::vector<ValueSpan> LimitBands(ValueSpan range, std::optional<double> low,
                                  std::optional<double> high);

// "356 of 360° read (98.9 %), 12345 readings" (and "; 12 left out" for readings without a
// position), with `separators`.
std::string CoverageText(const recording::RingProfile& profile,
                         const platform::NumberSeparators& separators);

class RingView : public QWidget {
  Q_OBJECT

 public:
  explicit RingView(QWidget* parent = nullptr);
  ~RingView() override;

  // Takes a record into the profile; drawn at the next Refresh.
  void Add(const recording::Record& record);
  // An event among the records: the encoder found (again) starts the profile again.
  void Add(const recording::Event& event);
  void SetLimits(const RingLimits& limits);
  const RingLimits& Limits() const { return limits_; }
  // The encoder's figures from its last self-calibration.
  void SetCalibration(const protocol::CalibrationStatus& status);
  // Starts the profile again (the Clear action, Ctrl+L).
  void Clear();
  // Redraws, queued, when something changed since the last time and the view shows; whether it
  // did. Called every kRingRedrawMs, and as the view is shown.
  bool Refresh();

  const recording::RingProfile& Profile() const { return mounting_.Profile(); }
  const recording::MountingProfile& Mounting() const { return mounting_; }
  // The mounting report and the encoder's figures as the panel shows them now.
  QString ReportText() const;
  QString Coverage() const;
  QCustomPlot& Unrolled() { return *unrolled_; }
  QAction& ClearAction() { return *clear_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Drawn {
    QCPGraph* min = nullptr;
    QCPGraph* max = nullptr;
    QCPGraph* mean = nullptr;
    QCPGraph* broken = nullptr;
    std::array<QCPItemRect*, 2> bands{};
    PolarRing* polar = nullptr;
  };
  void Draw(Drawn& drawn, recording::RingQuantity quantity, std::optional<double> low,
            std::optional<double> high);

  recording::MountingProfile mounting_;
  RingLimits limits_;
  std::optional<protocol::CalibrationStatus> calibration_;
  bool dirty_ = true;
  QLabel* coverage_;
  QAction* clear_;
  QCustomPlot* unrolled_;
  Drawn signal_, airGap_;
  MountingPanel* panel_;
  QTimer redraw_;
};

}  // namespace scope

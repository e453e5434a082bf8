// The mounting report beside the ring view: the turns and times it covers, the code ring's
// eccentricity and the harmonics 1 to 4 of the air gap and the signal level, fitted to the
// readings by angle, the encoder's own figures from its last self-calibration where they were
// read, and the verdict against the tolerances with the correction of an eccentric ring, each
// criterion passed in green and failed in red. The tolerances are set in a dialog of their own.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring.h"
#include "core/mounting/ring_report.h"
#include "core/protocol/calibration.h"
#include "system/locale.h"

class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace scope {

// The report of `report` in lines, the numbers with `separators`; "—" where a harmonic is not
// fitted. `covers` (CoversText) is its second line, where given.
QString MountingText(const recording::MountingReport& report,
                     const platform::NumberSeparators& separators, const QString& covers = {});
// The turns and the local times the profile of `mounting` holds, and why it began there:
// "Turns 12–40, 2027-01-15 18:02:11–18:04:55 UTC+01:00, since the mounting changed".
QString CoversText(const recording::MountingProfile& mounting);
// The same of a span: "Turns 12–40, 2027-01-15 18:02:11–18:04:55 UTC+01:00"; "No turn read yet"
// without one.
QString SpanText(const std::optional<recording::RingSpan>& span);
// The encoder's figures from its last self-calibration; "not read" without them, "not run" where
// the encoder reports none.
QString CalibrationText(const std::optional<protocol::CalibrationStatus>& status);

// The colours of a criterion passed and failed, as the panel and the printed report show them.
inline const QColor kPassColour(0x1e, 0x7b, 0x34);
inline const QColor kFailColour(0xb7, 0x1c, 0x1c);

// A line of a verdict's text (recording::VerdictText) and its judgement: a line that ends in
// "PASS" passed, one that ends in "FAIL" failed, nothing for the others.
struct VerdictLine {
  QString text;
  std::optional<recording::Judgement> judgement;
};
std::vector<VerdictLine> VerdictLines(const QString& verdict);
// The verdict on `profile` against `tolerances`, its numbers with `separators`.
QString VerdictOf(const recording::RingProfile& profile, const recording::MountingReport& report,
                  const recording::Tolerances& tolerances,
                  const platform::NumberSeparators& separators);
// "Eccentricity at most 20.0 µm · signal level at least 500 · air gap 150.0–350.0 µm", with
// `separators`; "none given".
QString TolerancesText(const recording::Tolerances& tolerances,
                       const platform::NumberSeparators& separators);

// Grows `label`'s fixed size to what its text needs, never shrinking it: a new text that fits
// is shown without laying the window out again.
void FitText(QLabel& label);

class MountingPanel : public QWidget {
  Q_OBJECT

 public:
  explicit MountingPanel(QWidget* parent = nullptr);

  // Shows the report and the encoder's figures, the numbers in the user's locale (QLocale()),
  // and the verdict (VerdictOf): a criterion's measure above its limit and judgement.
  void Show(const recording::MountingReport& report,
            const std::optional<protocol::CalibrationStatus>& status, const QString& covers = {},
            const QString& verdict = {});
  // What it shows: the report, the verdict, then the encoder's figures.
  QString Text() const;
  // The verdict's lines as shown, each with its colour.
  std::vector<std::pair<QString, QColor>> Verdict() const;

 private:
  QLabel* mounting_;
  QLabel* calibration_;
  QVBoxLayout* verdictLines_;   // the criteria and the verdict, a label each
  std::vector<QLabel*> lines_;  // those beyond the verdict's lines empty
  QLabel* correction_;
};

// The tolerances of the mounting, set while the window goes on (non-modal): each criterion
// given or not, as --max-eccentricity, --min-signal and --air-gap give them. Each change is
// taken at once (Changed); an air gap whose least is above its greatest is said and not taken.
class TolerancesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TolerancesDialog(const recording::Tolerances& tolerances, QWidget* parent = nullptr);

  const recording::Tolerances& Tolerances() const { return tolerances_; }
  // The controls, for tests: given or not, and the values.
  QCheckBox& EccentricityGiven() { return *eccentricityGiven_; }
  QDoubleSpinBox& Eccentricity() { return *eccentricity_; }
  QCheckBox& SignalGiven() { return *signalGiven_; }
  QSpinBox& Signal() { return *signal_; }
  QCheckBox& AirGapGiven() { return *airGapGiven_; }
  QDoubleSpinBox& AirGapMin() { return *airGapMin_; }
  QDoubleSpinBox& AirGapMax() { return *airGapMax_; }

 signals:
  void Changed(const recording::Tolerances& tolerances);

 private:
  void Take();

  recording::Tolerances tolerances_;
  QCheckBox* eccentricityGiven_;
  QDoubleSpinBox* eccentricity_;
  QCheckBox* signalGiven_;
  QSpinBox* signal_;
  QCheckBox* airGapGiven_;
  QDoubleSpinBox* airGapMin_;
  QDoubleSpinBox* airGapMax_;
  QLabel* problem_;
};

// Whom and what a mounting report is for, asked before its file (File > Mounting report…): the
// work order, the customer, the machine and the operator, each a line of at most
// recording::kWorkOrderChars printable characters, any left empty. Opened with open(), modal to
// its window only and never in an event loop of its own; OK takes the fields (Taken) once each
// is one (recording::WorkOrderField), else says which is not.
class WorkOrderDialog : public QDialog {
  Q_OBJECT

 public:
  explicit WorkOrderDialog(const recording::WorkOrder& order, QWidget* parent = nullptr);

  // The fields as typed, each without the blanks at its ends.
  recording::WorkOrder Order() const;
  // The fields, for tests: the work order, the customer, the machine, the operator.
  QLineEdit& Field(size_t i) { return *fields_.at(i); }
  void accept() override;

 signals:
  void Taken(const recording::WorkOrder& order);

 private:
  std::array<QLineEdit*, 4> fields_;
  QLabel* problem_;
};

}  // namespace scope

// The mounting report beside the ring view: the turns and times it covers, the code ring's
// eccentricity and the harmonics 1 to 4 of the air gap and the signal level, fitted to the
// readings by angle, and the encoder's own figures from its last self-calibration where they
// were read.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "core/protocol/calibration.h"
#include "core/recording/ring.h"
#include "system/locale.h"

class QLabel;

namespace scope {

// The report of `report` in lines, the numbers with `separators`; "—" where a harmonic is not
// fitted. `covers` (CoversText) is its second line, where given.
QString MountingText(const recording::MountingReport& report,
                     const platform::NumberSeparators& separators, const QString& covers = {});
// The turns and the local times the profile of `mounting` holds, and why it began there:
// "Turns 12–40, 2027-01-15 18:02:11–18:04:55 UTC+01:00, since the mounting changed".
QString CoversText(const recording::MountingProfile& mounting);
// The encoder's figures from its last self-calibration; "not read" without them.
QString CalibrationText(const std::optional<protocol::CalibrationStatus>& status);

// Grows `label`'s fixed size to what its text needs, never shrinking it: a new text that fits
// is shown without laying the window out again.
void FitText(QLabel& label);

class MountingPanel : public QWidget {
  Q_OBJECT

 public:
  explicit MountingPanel(QWidget* parent = nullptr);

  // Shows both, the numbers in the user's locale (QLocale()).
  void Show(const recording::MountingReport& report,
            const std::optional<protocol::CalibrationStatus>& status, const QString& covers = {});
  // What it shows: the report, then the encoder's figures.
  QString Text() const;

 private:
  QLabel* mounting_;
  QLabel* calibration_;
};

}  // namespace scope

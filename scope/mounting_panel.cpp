/*
 * Builds the mounting report and the encoder's calibration figures as plain text and shows them in
 * two monospaced labels side by side. MountingText writes a header, the optional covers line from
 * CoversText, then the eccentricity and harmonic rows, aligned by Columns; CalibrationText does
 * the same for the calibration figures. Show formats both with the current locale's separators and
 * only replaces a label's text when it differs. After a change, FitText grows that label's fixed
 * size so that an equal or shorter text never causes a new layout. Text joins the two labels'
 * current texts with a blank line between them.
 */
#include "scope/mounting_panel.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/protocol/number_text.h"
#include "scope/cursor.h"

namespace scope {

namespace {

// The dash that stands in every cell whose value is absent.
const QString kNone = QString::fromUtf8("—");

QString Number(double value, const platform::NumberSeparators& separators) {
  // Goes through protocol::NumberText with the separators passed in, so the decimal and grouping
  // marks follow the caller's locale rather than a fixed one.
  return QString::fromStdString(protocol::NumberText(value, 9, 1, separators));
}

QString HarmonicText(const std::optional<recording::Harmonic>& harmonic, const QString& unit,
                     const platform::NumberSeparators& separators) {
  // A harmonic that was not fitted shows as the dash, not as a zero.
  if (!harmonic) return kNone;
  // The amplitude with its unit, then the angle of the harmonic's peak in degrees, for example
  // "<amplitude> µm at <angle>°".
  return Number(harmonic->amplitude, separators) + unit + " at " +
         Number(harmonic->peakDegrees, separators) + QString::fromUtf8("°");
}

// Rows of cells as columns two spaces apart, the last cell of a row unpadded.
QString Columns(const std::vector<QStringList>& rows) {
  // Only cells that are not last in their row set a column's width. For rows {"Eccentricity", x}
  // and {"Harmonic", "Air gap", "Signal level"}, column 0 is max(12, 8) = 12 wide and column 1 is
  // 7 wide from "Air gap" alone, because x is last in its row.
  std::vector<qsizetype> widths;
  for (const QStringList& row : rows)
    for (qsizetype i = 0; i + 1 < row.size(); ++i) {
      // Because i counts up from 0, a new column is pushed exactly when i reaches widths.size(),
      // so the index always stays in range.
      if (widths.size() <= static_cast<size_t>(i)) widths.push_back(0);
      widths[static_cast<size_t>(i)] = std::max(widths[static_cast<size_t>(i)], row[i].size());
    }
  QStringList lines;
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i)
      line +=
          i + 1 < row.size() ? row[i].leftJustified(widths[static_cast<size_t>(i)] + 2) : row[i];
    lines << line;
  }
  // Lines are joined without a trailing newline.
  return lines.join('\n');
}

}  // namespace

QString CoversText(const recording::MountingProfile& mounting) {
  QString since;
  // kFirst leaves `since` empty, so no reason is added after the turns.
  switch (mounting.Started()) {
    case recording::RingStart::kFirst:
      break;
    case recording::RingStart::kFoundAgain:
      since = "since the encoder was found again";
      break;
    case recording::RingStart::kChanged:
      since = "since the mounting changed";
      break;
    case recording::RingStart::kCleared:
      since = "since cleared";
      break;
  }
  const std::optional<recording::RingSpan> span = mounting.Span();
  // With no turn read, only the reason is added, for example "No turn read yet, since cleared".
  if (!span) return "No turn read yet" + (since.isEmpty() ? QString() : ", " + since);
  // A span of one turn reads "Turn 5"; a longer one reads "Turns 12–40", with an en dash between
  // the numbers.
  const QString turns = span->firstTurn == span->lastTurn
                            ? QString("Turn %1").arg(span->firstTurn)
                            : QString("Turns %1\u2013%2").arg(span->firstTurn).arg(span->lastTurn);
  return turns + ", " + TimeSpanText(span->from, span->to) +
         (since.isEmpty() ? QString() : ", " + since);
}

QString MountingText(const recording::MountingReport& report,
                     const platform::NumberSeparators& separators, const QString& covers) {
  const QString um = QString::fromUtf8(" µm");
  // The header counts the degrees covered out of RingProfile::kBins, for example "from 300 of 360
  // degrees read" when kBins is 360.
  QString text = QString("Mounting, from %1 of %2 degrees read\n")
                     .arg(report.coveredBins)
                     .arg(recording::RingProfile::kBins);
  // The covers line is left out when Show gets the default empty string.
  if (!covers.isEmpty()) text += covers + "\n";
  std::vector<QStringList> rows;
  // This row has two cells, so its value is the last cell and is never padded. The widths of the
  // later columns come only from the harmonic rows.
  rows.push_back({"Eccentricity", report.eccentricity
                                      ? Number(report.eccentricity->micrometres, separators) + um +
                                            " at " +
                                            Number(report.eccentricity->degrees, separators) +
                                            QString::fromUtf8("°")
                                      : kNone});
  rows.push_back({"Harmonic", "Air gap", "Signal level"});
  for (int k = 1; k <= recording::HarmonicFit::kMaxOrder; ++k) {
    // harmonics[0] holds order 1, so order k is read at index k − 1.
    const auto at = static_cast<size_t>(k - 1);
    // The air gap's amplitude carries " µm"; the signal level's amplitude has no unit.
    rows.push_back({QString::number(k), HarmonicText(report.airGap.harmonics[at], um, separators),
                    HarmonicText(report.signalLevel.harmonics[at], "", separators)});
  }
  return text + Columns(rows);
}

QString CalibrationText(const std::optional<protocol::CalibrationStatus>& status) {
  const QString title = "The encoder's last self-calibration";
  // Without a status, the title is followed by "not read" and no table.
  if (!status) return title + "\nnot read";
  return title + "\n" +
         Columns(
             {{"Eccentricity", QString::number(status->eccentricity) + QString::fromUtf8(" µm")},
              {"Angle", QString::number(status->angle) + QString::fromUtf8("°")},
              {"Radial shift", QString::number(status->shift) + QString::fromUtf8(" µm")},
              {"Counter", QString::number(status->Counter())}});
}

void FitText(QLabel& label) {
  const QSize need = label.sizeHint();
  // Equal minimum and maximum sizes are taken to mean the label already has a fixed size.
  // Otherwise it starts from 0×0, so the size hint is used as it is.
  const bool fixed = label.minimumSize() == label.maximumSize();
  const QSize now = fixed ? label.minimumSize() : QSize(0, 0);
  // Returns without touching the size when the new text fits in both directions, which avoids a
  // new layout.
  if (fixed && need.width() <= now.width() && need.height() <= now.height()) return;
  // expandedTo keeps the larger value of each dimension, so the size never shrinks: now 300×80 and
  // need 250×100 give 300×100.
  label.setFixedSize(need.expandedTo(now));
}

MountingPanel::MountingPanel(QWidget* parent)
    : QWidget(parent), mounting_(new QLabel(this)), calibration_(new QLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (QLabel* label : {mounting_, calibration_}) {
    label->setFont(fixed);
    // Plain text, so markup characters in a report line are shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Top-aligned in the layout, so the shorter of the two labels does not sit centred beside the
    // taller one.
    layout->addWidget(label, 0, Qt::AlignTop);
  }
  // The stretch after the labels keeps both of them packed on the left.
  layout->addStretch(1);
  // The gap between the two labels is the width of four characters of the fixed font.
  layout->setSpacing(QFontMetrics(fixed).horizontalAdvance("    "));
}

void MountingPanel::Show(const recording::MountingReport& report,
                         const std::optional<protocol::CalibrationStatus>& status,
                         const QString& covers) {
  // Uses the separators of the default QLocale, the user's locale unless the application has
  // changed the default.
  const QString mounting = MountingText(report, platform::SeparatorsOf(QLocale()), covers);
  const QString calibration = CalibrationText(status);
  for (const auto& [label, text] :
       {std::pair(mounting_, mounting), std::pair(calibration_, calibration)})
    if (text != label->text()) {
      label->setText(text);
      FitText(*label);
    }
}

QString MountingPanel::Text() const {
  // A blank line separates the two blocks.
  return mounting_->text() + "\n\n" + calibration_->text();
}

}  // namespace scope

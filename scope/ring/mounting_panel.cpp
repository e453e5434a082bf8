/*
 * Turns a mounting report, the encoder's self-calibration and a verdict into fixed-width text,
 * shows it in MountingPanel, and edits the inputs to the verdict in two dialogs. The free
 * functions build the texts, splitting rows into columns through platform::TextColumns.
 * MountingPanel::Show lays those texts out, with one coloured label per verdict line, and Text and
 * Verdict read the labels back. TolerancesDialog emits Changed with the whole Tolerances after
 * each accepted edit, while WorkOrderDialog checks its fields on OK before emitting Taken.
 */
#include "scope/ring/mounting_panel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/protocol/number_text.h"
#include "scope/reading/time_text.h"
#include "system/text_columns.h"

namespace scope {

namespace {

// This is written wherever a value is missing, such as a harmonic not fitted or an eccentricity
// not found.
const QString kNone = QString::fromUtf8("—");

QString Number(double value, const platform::NumberSeparators& separators) {
  return QString::fromStdString(protocol::NumberText(value, 9, 1, separators));
}

QString HarmonicText(const std::optional<recording::Harmonic>& harmonic, const QString& unit,
                     const platform::NumberSeparators& separators) {
  // The text is the amplitude with the unit, then the angle of its peak. The air gap passes " µm"
  // as the unit, and the signal level passes no unit.
  if (!harmonic) return kNone;
  return Number(harmonic->amplitude, separators) + unit + " at " +
         Number(harmonic->peakDegrees, separators) + QString::fromUtf8("°");
}

// Rows of cells as columns (platform::TextColumns), the lines joined without a last line end.
QString Columns(const std::vector<QStringList>& rows) {
  // Each cell is converted to a UTF-8 std::string for TextColumns, and the result is converted
  // back.
  std::vector<std::vector<std::string>> cells;
  for (const QStringList& row : rows) {
    std::vector<std::string>& line = cells.emplace_back();
    for (const QString& cell : row) line.push_back(cell.toStdString());
  }
  QString text = QString::fromStdString(platform::TextColumns(cells));
  // Without this, the label would end in an empty line and gain height under the table.
  text.chop(1);
  return text;
}

}  // namespace

QString CoversText(const recording::MountingProfile& mounting) {
  QString since;
  // kFirst adds nothing. Each other start appends its reason after a comma, giving for example
  // "Turns 3–17, <times>, since cleared".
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
  return SpanText(mounting.Span()) + (since.isEmpty() ? QString() : ", " + since);
}

QString SpanText(const std::optional<recording::RingSpan>& span) {
  if (!span) return "No turn read yet";
  // A single turn is named on its own, while a range uses an en dash: turns 3 to 17 give "Turns
  // 3–17".
  const QString turns = span->firstTurn == span->lastTurn
                            ? QString("Turn %1").arg(span->firstTurn)
                            : QString("Turns %1\u2013%2").arg(span->firstTurn).arg(span->lastTurn);
  return turns + ", " + TimeSpanText(span->from, span->to);
}

std::vector<VerdictLine> VerdictLines(const QString& verdict) {
  std::vector<VerdictLine> lines;
  // This returns early because splitting an empty text gives one empty line, which would otherwise
  // become a label.
  if (verdict.isEmpty()) return lines;
  for (const QString& text : verdict.split('\n')) {
    VerdictLine line{text, std::nullopt};
    // The judgement is read from the end of the line, so only a line ending in PASS or FAIL gets
    // coloured. A line ending in neither stays without a judgement.
    if (text.endsWith("PASS")) line.judgement = recording::Judgement::kPass;
    if (text.endsWith("FAIL")) line.judgement = recording::Judgement::kFail;
    lines.push_back(line);
  }
  return lines;
}

QString VerdictOf(const recording::RingProfile& profile, const recording::MountingReport& report,
                  const recording::Tolerances& tolerances,
                  const platform::NumberSeparators& separators) {
  // Both the judging and its wording come from the recording library; only the conversion to
  // QString happens here.
  const recording::MountingVerdict verdict = recording::JudgeMounting(profile, report, tolerances);
  return QString::fromStdString(recording::VerdictText(verdict, tolerances, profile, separators));
}

QString TolerancesText(const recording::Tolerances& tolerances,
                       const platform::NumberSeparators& separators) {
  const QString um = QString::fromUtf8(" µm");
  QStringList given;
  // Only the criteria that are given get listed, in a fixed order: eccentricity, signal level, air
  // gap.
  if (tolerances.maxEccentricity)
    given << "eccentricity at most " + Number(*tolerances.maxEccentricity, separators) + um;
  if (tolerances.minSignal) given << QString("signal level at least %1").arg(*tolerances.minSignal);
  if (tolerances.airGap)
    given << "air gap " + Number(tolerances.airGap->first, separators) + QString::fromUtf8("–") +
                 Number(tolerances.airGap->second, separators) + um;
  if (given.isEmpty()) return "none given";
  QString text = given.join(QString::fromUtf8(" · "));
  // The first criterion listed may be any of the three, so its first letter is raised here. With
  // only the signal level given, the text reads "Signal level at least 500".
  return text.left(1).toUpper() + text.mid(1);
}

QString MountingText(const recording::MountingReport& report,
                     const platform::NumberSeparators& separators, const QString& covers) {
  const QString um = QString::fromUtf8(" µm");
  // coveredBins counts how many of the kBins degrees hold readings.
  QString text = QString("Mounting, from %1 of %2 degrees read\n")
                     .arg(report.coveredBins)
                     .arg(recording::RingProfile::kBins);
  if (!covers.isEmpty()) text += covers + "\n";
  std::vector<QStringList> rows;
  // The eccentricity row has two cells, while the rows below it have three. TextColumns lines them
  // up in one table.
  rows.push_back({"Eccentricity", report.eccentricity
                                      ? Number(report.eccentricity->micrometres, separators) + um +
                                            " at " +
                                            Number(report.eccentricity->degrees, separators) +
                                            QString::fromUtf8("°")
                                      : kNone});
  rows.push_back({"Harmonic", "Air gap", "Signal level"});
  // There is one row per harmonic order from 1 to kMaxOrder, and order k reads index k - 1 of both
  // fits.
  for (int k = 1; k <= recording::HarmonicFit::kMaxOrder; ++k) {
    const auto at = static_cast<size_t>(k - 1);
    rows.push_back({QString::number(k), HarmonicText(report.airGap.harmonics[at], um, separators),
                    HarmonicText(report.signalLevel.harmonics[at], "", separators)});
  }
  return text + Columns(rows);
}

QString CalibrationText(const std::optional<protocol::CalibrationStatus>& status) {
  const QString title = "The encoder's last self-calibration";
  // There are three outcomes: no status at all, a status the encoder did not report as run, or the
  // four figures as columns.
  if (!status) return title + "\nnot read";
  if (!status->Reported()) return title + "\nnot run";
  return title + "\n" +
         Columns(
             {{"Eccentricity", QString::number(status->eccentricity) + QString::fromUtf8(" µm")},
              {"Angle", QString::number(status->angle) + QString::fromUtf8("°")},
              {"Radial shift", QString::number(status->shift) + QString::fromUtf8(" µm")},
              {"Counter", QString::number(status->Counter())}});
}

void FitText(QLabel& label) {
  const QSize need = label.sizeHint();
  // A label counts as fixed when its minimum and maximum sizes are equal, which is how
  // setFixedSize leaves them.
  const bool fixed = label.minimumSize() == label.maximumSize();
  const QSize now = fixed ? label.minimumSize() : QSize(0, 0);
  // The label only grows. A fixed label that is already large enough keeps its size, so shorter
  // text does not shrink it and the window need not be laid out again.
  if (fixed && need.width() <= now.width() && need.height() <= now.height()) return;
  // Each side takes the larger of the two. A label fixed at 200×40 that needs 180×60 becomes
  // 200×60, and a label never fixed takes its size hint.
  label.setFixedSize(need.expandedTo(now));
}

namespace {

// A label of the panel: plain text in the fixed font, selectable.
QLabel* PanelLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  // The fixed-width font keeps the columns from TextColumns aligned, and plain text keeps outside
  // text from being read as markup.
  label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

// The labels are created in the initializer list, parented to the panel. verdictLines_ has no
// parent until the grid adopts it below.
MountingPanel::MountingPanel(QWidget* parent)
    : QWidget(parent),
      mounting_(PanelLabel(this)),
      calibration_(PanelLabel(this)),
      verdictLines_(new QVBoxLayout),
      correction_(PanelLabel(this)) {
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // This is the height of one line in the fixed font, used for the half-line gaps.
  const int line = QFontMetrics(fixed).height();
  // The report; beside it the criteria and the verdict above the encoder's figures; the
  // correction under them all.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // The columns are set four fixed-width spaces apart.
  grid->setHorizontalSpacing(QFontMetrics(fixed).horizontalAdvance("    "));
  grid->setVerticalSpacing(0);
  // Half a line's room after the verdict and before the correction.
  verdictLines_->setContentsMargins(0, 0, 0, line / 2);
  verdictLines_->setSpacing(0);
  correction_->setContentsMargins(0, line / 2, 0, 0);
  // The report spans rows 0 and 1 of column 0, and the verdict lines and the calibration stack in
  // column 1. The correction spans the full width under them.
  grid->addWidget(mounting_, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->addLayout(verdictLines_, 0, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(calibration_, 1, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(correction_, 2, 0, 1, 3, Qt::AlignLeft | Qt::AlignTop);
  // The room left over, at the right.
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
  // Only the spacer's column stretches, so the text columns keep their widths and any extra width
  // goes to the right.
  grid->setColumnStretch(2, 1);
}

void MountingPanel::Show(const recording::MountingReport& report,
                         const std::optional<protocol::CalibrationStatus>& status,
                         const QString& covers, const QString& verdict) {
  const QString mounting = MountingText(report, platform::SeparatorsOf(QLocale()), covers);
  const QString calibration = CalibrationText(status);
  // The criteria and the verdict, how much of the circle was read said once, by the verdict;
  // a criterion and the correction on two lines, no wider than the report and the figures.
  std::vector<VerdictLine> lines;
  VerdictLine correction;
  // Each line is taken by value, so its text can be rewritten without touching the verdict string.
  for (VerdictLine line : VerdictLines(verdict)) {
    // The correction is moved out of the list into its own label along the bottom, and each ",
    // then " in it starts a new line.
    if (line.text.startsWith("Correction")) {
      correction = line;
      correction.text.replace(", then ", ",\nthen ");
      continue;
    }
    // The Verdict line itself is kept whole.
    if (!line.text.startsWith("Verdict")) {
      const qsizetype notJudged = line.text.indexOf(": not judged: ");
      // Any reason after ": not judged" is cut, so "X: not judged: <reason>" becomes "X: not
      // judged".
      if (notJudged >= 0)
        line.text.truncate(notJudged + static_cast<qsizetype>(std::strlen(": not judged")));
      // What was measured, and under it the limit and the judgement: the column no wider than
      // the report beside it.
      const qsizetype limit = line.text.indexOf(" (");
      // Only the space before the first " (" is replaced, by a line break and two spaces, so "A
      // (B) C" becomes "A" over an indented "(B) C". The check limit > 0 leaves whole a line that
      // begins with " (".
      if (limit > 0) line.text.replace(limit, 1, "\n  ");
    }
    lines.push_back(line);
  }
  // Lines no longer needed are emptied, keeping their room: the window is not laid out again.
  while (lines_.size() < lines.size()) {
    lines_.push_back(PanelLabel(this));
    verdictLines_->addWidget(lines_.back(), 0, Qt::AlignLeft);
  }
  // The report and the calibration never carry a judgement. When the verdict has no correction,
  // the correction gets an empty VerdictLine, which empties its label.
  std::vector<std::pair<QLabel*, VerdictLine>> shown{{mounting_, {mounting, std::nullopt}},
                                                     {calibration_, {calibration, std::nullopt}},
                                                     {correction_, correction}};
  for (size_t i = 0; i < lines_.size(); ++i)
    shown.emplace_back(lines_[i], i < lines.size() ? lines[i] : VerdictLine{});
  for (const auto& [label, line] : shown) {
    // The palette starts from the panel's own each time, so a label whose line has lost its
    // judgement goes back to the normal text colour.
    QPalette palette = this->palette();
    if (line.judgement == recording::Judgement::kPass)
      palette.setColor(QPalette::WindowText, kPassColour);
    if (line.judgement == recording::Judgement::kFail)
      palette.setColor(QPalette::WindowText, kFailColour);
    // The palette and the text are set only when they change, and FitText runs only on new text,
    // so an unchanged verdict causes no relayout.
    if (palette.color(QPalette::WindowText) != label->palette().color(QPalette::WindowText))
      label->setPalette(palette);
    if (line.text != label->text()) {
      label->setText(line.text);
      FitText(*label);
    }
  }
}

QString MountingPanel::Text() const {
  QStringList verdict;
  // Verdict returns the verdict labels and then the correction, only those holding text. The
  // report comes first and the calibration last, separated by blank lines.
  for (const auto& line : Verdict()) verdict << line.first;
  return mounting_->text() + (verdict.isEmpty() ? QString() : "\n\n" + verdict.join('\n')) +
         "\n\n" + calibration_->text();
}

std::vector<std::pair<QString, QColor>> MountingPanel::Verdict() const {
  std::vector<std::pair<QString, QColor>> lines;
  // The order is the verdict lines as shown, then the correction, which is the order Text writes.
  std::vector<const QLabel*> labels(lines_.begin(), lines_.end());
  labels.push_back(correction_);
  for (const QLabel* label : labels)
    if (!label->text().isEmpty())
      lines.emplace_back(label->text(), label->palette().color(QPalette::WindowText));
  return lines;
}

TolerancesDialog::TolerancesDialog(const recording::Tolerances& tolerances, QWidget* parent)
    : QDialog(parent),
      tolerances_(tolerances),
      eccentricityGiven_(new QCheckBox("Eccentricity at most", this)),
      eccentricity_(new QDoubleSpinBox(this)),
      signalGiven_(new QCheckBox("Signal level at least", this)),
      signal_(new QSpinBox(this)),
      airGapGiven_(new QCheckBox("Air gap from", this)),
      airGapMin_(new QDoubleSpinBox(this)),
      airGapMax_(new QDoubleSpinBox(this)),
      problem_(new QLabel(this)) {
  setWindowTitle("Tolerances");
  setModal(false);
  const QString um = QString::fromUtf8(" µm");
  // Any value the command line takes fits; shown to a tenth of a µm.
  for (QDoubleSpinBox* box : {eccentricity_, airGapMin_, airGapMax_}) {
    box->setDecimals(1);
    // Eccentricity cannot go below 0, while the air-gap bounds may be negative.
    box->setRange(box == eccentricity_ ? 0 : -1e6, 1e6);
    box->setSuffix(um);
    // Without keyboard tracking, valueChanged arrives when typing is finished rather than at each
    // keystroke, so a half-typed number is never judged.
    box->setKeyboardTracking(false);
  }
  signal_->setRange(0, 65535);
  signal_->setKeyboardTracking(false);
  // Criteria that are not given still show a starting value in their box, ready for when they are
  // ticked.
  eccentricity_->setValue(tolerances.maxEccentricity.value_or(20));
  signal_->setValue(static_cast<int>(tolerances.minSignal.value_or(500)));
  airGapMin_->setValue(tolerances.airGap ? tolerances.airGap->first : 150);
  airGapMax_->setValue(tolerances.airGap ? tolerances.airGap->second : 350);
  // These are set before any connection exists, so setting the values and ticks here emits no
  // Changed.
  eccentricityGiven_->setChecked(tolerances.maxEccentricity.has_value());
  signalGiven_->setChecked(tolerances.minSignal.has_value());
  airGapGiven_->setChecked(tolerances.airGap.has_value());
  eccentricityGiven_->setToolTip("The code ring's eccentricity allowed (--max-eccentricity)");
  signalGiven_->setToolTip("The least signal level allowed in every degree (--min-signal)");
  airGapGiven_->setToolTip("The air gap allowed in every degree (--air-gap MIN:MAX)");
  problem_->setTextFormat(Qt::PlainText);
  QPalette red = problem_->palette();
  red.setColor(QPalette::WindowText, kFailColour);
  problem_->setPalette(red);

  auto* form = new QGridLayout;
  form->addWidget(eccentricityGiven_, 0, 0);
  form->addWidget(eccentricity_, 0, 1);
  form->addWidget(signalGiven_, 1, 0);
  form->addWidget(signal_, 1, 1);
  form->addWidget(airGapGiven_, 2, 0);
  form->addWidget(airGapMin_, 2, 1);
  auto* to = new QLabel("to", this);
  to->setTextFormat(Qt::PlainText);
  form->addWidget(to, 2, 2);
  form->addWidget(airGapMax_, 2, 3);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel("A criterion not ticked is not judged.", this);
  note->setTextFormat(Qt::PlainText);
  layout->addWidget(note);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);

  // Each criterion taken as it changes, the others as they were.
  const auto enable = [this] {
    eccentricity_->setEnabled(eccentricityGiven_->isChecked());
    signal_->setEnabled(signalGiven_->isChecked());
    airGapMin_->setEnabled(airGapGiven_->isChecked());
    airGapMax_->setEnabled(airGapGiven_->isChecked());
  };
  // Called once so the boxes of criteria not given start disabled.
  enable();
  const auto eccentricity = [this] {
    // Only this criterion is rewritten; the others keep what tolerances_ already holds, and Take
    // sends the whole set.
    tolerances_.maxEccentricity = eccentricityGiven_->isChecked()
                                      ? std::optional<double>(eccentricity_->value())
                                      : std::nullopt;
    Take();
  };
  const auto signal = [this] {
    tolerances_.minSignal = signalGiven_->isChecked()
                                ? std::optional<uint32_t>(static_cast<uint32_t>(signal_->value()))
                                : std::nullopt;
    Take();
  };
  const auto airGap = [this] {
    // The message is cleared first, so correcting the range removes the earlier message.
    problem_->clear();
    // A reversed range shows the message and leaves tolerances_.airGap as it was, with no Changed
    // emitted. Unticking always clears the air gap, since this test needs the box to be ticked.
    if (airGapGiven_->isChecked() && airGapMin_->value() > airGapMax_->value()) {
      problem_->setText("The air gap's least is above its greatest: not taken");
      return;
    }
    tolerances_.airGap = airGapGiven_->isChecked()
                             ? std::optional(std::pair(airGapMin_->value(), airGapMax_->value()))
                             : std::nullopt;
    Take();
  };
  // Each box's toggle runs both enable and its criterion's lambda. Qt calls them in the order they
  // were connected, so enable runs first.
  for (QCheckBox* box : {eccentricityGiven_, signalGiven_, airGapGiven_})
    connect(box, &QCheckBox::toggled, this, enable);
  connect(eccentricityGiven_, &QCheckBox::toggled, this, eccentricity);
  connect(eccentricity_, &QDoubleSpinBox::valueChanged, this, eccentricity);
  connect(signalGiven_, &QCheckBox::toggled, this, signal);
  connect(signal_, &QSpinBox::valueChanged, this, signal);
  connect(airGapGiven_, &QCheckBox::toggled, this, airGap);
  connect(airGapMin_, &QDoubleSpinBox::valueChanged, this, airGap);
  connect(airGapMax_, &QDoubleSpinBox::valueChanged, this, airGap);
}

void TolerancesDialog::Take() {
  // The whole set is emitted at every change, since the dialog has no OK button, only Close.
  emit Changed(tolerances_);
}

WorkOrderDialog::WorkOrderDialog(const recording::WorkOrder& order, QWidget* parent)
    : QDialog(parent), fields_{}, problem_(new QLabel(this)) {
  setWindowTitle("Mounting report");
  // The labels and the order's fields come in the order Order reads them back: number, customer,
  // machine, operator.
  const std::array<std::pair<const char*, const std::string*>, 4> given{{
      {"Work order", &order.number},
      {"Customer", &order.customer},
      {"Machine", &order.machine},
      {"Operator", &order.operatorName},
  }};
  auto* form = new QGridLayout;
  for (size_t i = 0; i < fields_.size(); ++i) {
    auto* label = new QLabel(given[i].first, this);
    label->setTextFormat(Qt::PlainText);
    fields_[i] = new QLineEdit(QString::fromStdString(*given[i].second), this);
    // The line edit itself refuses input beyond kWorkOrderChars.
    fields_[i]->setMaxLength(static_cast<int>(recording::kWorkOrderChars));
    label->setBuddy(fields_[i]);
    form->addWidget(label, static_cast<int>(i), 0);
    form->addWidget(fields_[i], static_cast<int>(i), 1);
  }
  // Only the field column stretches with the dialog.
  form->setColumnStretch(1, 1);
  auto* note = new QLabel("Printed on the report; any may be left empty.", this);
  note->setTextFormat(Qt::PlainText);
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  QPalette red = problem_->palette();
  red.setColor(QPalette::WindowText, kFailColour);
  problem_->setPalette(red);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
  // Room for some 40 characters a field.
  fields_[0]->setMinimumWidth(QFontMetrics(fields_[0]->font()).averageCharWidth() * 40);
}

recording::WorkOrder WorkOrderDialog::Order() const {
  // Surrounding white space is dropped before the text is converted to UTF-8.
  const auto text = [this](size_t i) { return fields_[i]->text().trimmed().toStdString(); };
  return {text(0), text(1), text(2), text(3)};
}

void WorkOrderDialog::accept() {
  const recording::WorkOrder order = Order();
  const std::array<std::pair<const char*, const std::string*>, 4> fields{{
      {"The work order", &order.number},
      {"The customer", &order.customer},
      {"The machine", &order.machine},
      {"The operator", &order.operatorName},
  }};
  // The first field that WorkOrderField rejects is named and the dialog stays open; the fields
  // after it are not checked.
  for (const auto& [name, field] : fields)
    if (!recording::WorkOrderField(*field)) {
      problem_->setText(QString("%1 is not %2").arg(name, recording::kWorkOrderFieldIs));
      return;
    }
  // This clears any message left from an earlier rejected try.
  problem_->clear();
  QDialog::accept();
  // Taken is emitted after the dialog has closed, carrying the trimmed fields that were just
  // checked.
  emit Taken(order);
}

}  // namespace scope

/*
 * A dock panel that shows the readings at cursors A and B with their differences, then figures
 * over a stretch: between the cursors where both are placed, else the view's whole milliseconds.
 * The figures are worked out by a Job, stepped kSlice at a time on a zero-interval timer while a
 * progress bar shows its share. Basis holds what a Job was started from; cursor moves and a
 * periodic watch call Check, which starts a new Job when the stretch or limits change, or when the
 * history grew past the last record held. Results fill three tables and feed Copy, Export and
 * Grow, which keeps a loss still under way counting up between runs.
 */
#include "scope/time/statistics_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/recording/format.h"
#include "scope/reading/history.h"
#include "scope/reading/recorder.h"
#include "scope/reading/time_text.h"
#include "scope/time/ab_cursors.h"
#include "scope/time/charts.h"
#include "system/locale.h"

namespace scope {

namespace {

// The series as the panel shows them, in the order of recording::Series: the decimals of a
// reading at a cursor (as the cursor's readout), of the least and greatest and of the mean and
// deviation (as StatisticsText).
struct Row {
  recording::Series series;
  const char* name;
  int reading, extreme, mean;
};
// Indexed in step with Statistics::series in ShowResult, so the rows must keep recording::Series'
// order.
constexpr std::array<Row, recording::kSeriesCount> kRows = {{
    {recording::Series::kDegrees, "Angle (\u00B0, circular)", 2, 2, 3},
    {recording::Series::kMultiturn, "Multiturn (turns)", 0, 0, 2},
    {recording::Series::kSpeed, "Speed (counts/s)", 0, 0, 1},
    {recording::Series::kTemperature, "Temperature (\u00B0C)", 0, 0, 2},
    {recording::Series::kSignalLevel, "Signal level", 0, 0, 1},
    {recording::Series::kAirGap, "Air gap (\u00B5m)", 1, 0, 1},
}};

// Shown in every cell that has no figure.
constexpr const char* kNone = "\u2014";
constexpr const char* kAngleTip =
    "Circular: the mean direction, and the circular standard deviation sqrt(\u22122 ln R) in "
    "degrees (R the mean resultant length); least to greatest going up round the circle, the "
    "arc of the readings where it is shorter than a half circle (359.90 to 0.10 across 0\u00B0), "
    "else the lowest and highest reading. No mean where the readings balance round the circle.";
// Header of the difference column; the cursor table's rows compute B minus A.
constexpr const char* kDelta = "B \u2212 A";

// A read-only table with no focus or scroll bars, sized to its contents; Fill gives it its rows.
QTableWidget* MakeTable(const QStringList& headers, const QString& name, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::ContiguousSelection);
  table->setFocusPolicy(Qt::NoFocus);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setWordWrap(false);
  return table;
}

// `rows` into `table`: the first cell of each a name, the others numbers; as high and wide as
// they need, so that the panel scrolls rather than each table.
void Fill(QTableWidget& table, const std::vector<QStringList>& rows) {
  // Shrinking drops surplus rows; existing items are reused and their text set only where it
  // differs, so a refill with the same figures changes nothing.
  table.setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const QStringList& cells = rows[static_cast<size_t>(r)];
    for (int c = 0; c < table.columnCount(); ++c) {
      QTableWidgetItem* item = table.item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                      : Qt::AlignRight | Qt::AlignVCenter);
        table.setItem(r, c, item);
      }
      // A row with fewer cells than the table's columns gets empty ones.
      const QString text = c < cells.size() ? cells[c] : QString();
      if (item->text() != text) item->setText(text);
    }
  }
  table.resizeColumnsToContents();
  table.resizeRowsToContents();
  // The frame counts on both sides; the height holds the header and every row, so the table never
  // scrolls within itself.
  const int frame = 2 * table.frameWidth();
  table.setMinimumWidth(table.horizontalHeader()->length() + frame);
  table.setFixedHeight(table.horizontalHeader()->sizeHint().height() +
                       table.verticalHeader()->length() + frame);
}

// Fixed decimals in the locale's digits and separators.
QString Number(double value, int decimals, const QLocale& locale) {
  return locale.toString(value, 'f', decimals);
}

QString Count(uint64_t count, const QLocale& locale) {
  return locale.toString(static_cast<qulonglong>(count));
}

}  // namespace

// 3723456 ms gives 1 h, 62 % 60 = 2 min and 3456 ms, so "1 h 02 min 03.456 s"; 5432 ms gives
// "5.432 s".
QString LengthText(int64_t ms, const QLocale& locale) {
  const QString sign = ms < 0 ? QString(locale.negativeSign()) : QString();
  // Negating in unsigned arithmetic keeps the most negative int64_t in range.
  const uint64_t whole = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  const uint64_t hours = whole / 3'600'000, minutes = whole / 60'000 % 60;
  const double seconds = static_cast<double>(whole % 60'000) / 1000;
  // Padding uses the locale's own zero digit.
  const QChar zero = locale.zeroDigit().front();
  // The seconds to the millisecond, two digits before the decimal separator after minutes.
  QString secondsText = locale.toString(seconds, 'f', 3);
  // Seconds are padded to two digits only when minutes are shown before them.
  if (whole >= 60'000 && seconds < 10) secondsText.prepend(zero);
  if (whole < 60'000) return sign + secondsText + " s";
  QString minutesText = locale.toString(static_cast<qulonglong>(minutes));
  // Minutes are padded only when hours precede them.
  if (hours > 0 && minutes < 10) minutesText.prepend(zero);
  if (hours == 0) return sign + minutesText + " min " + secondsText + " s";
  return sign + locale.toString(static_cast<qulonglong>(hours)) + " h " + minutesText + " min " +
         secondsText + " s";
}

// The events and places are declared before measuring, so they are copied first and measuring is
// built from the copies.
struct StatisticsPanel::Job {
  // The events copied: the history's may grow meanwhile. A loss going on counts up to `end`
  // (nothing: the last record or event).
  Job(const History& history, const recording::Limits& limits, std::pair<int64_t, int64_t> stretch,
      std::optional<int64_t> end)
      : events(history.Events()),
        places(history.EventPlacesMs()),
        measuring(history.Records(), events, places, limits, stretch.first, stretch.second, end) {}
  const std::vector<recording::Event> events;
  const std::vector<double> places;
  recording::Measuring measuring;
};

StatisticsPanel::StatisticsPanel(const History& history, const Charts& charts,
                                 const AbCursors& cursors, QWidget* parent)
    : QDockWidget("Statistics", parent), history_(&history), charts_(charts), cursors_(cursors) {
  setObjectName("statistics");
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
  toggleViewAction()->setToolTip(
      "The figures between cursors A and B, or over the view: values, least, mean, greatest, "
      "deviation, time without the encoder, beyond the limits, flags on");

  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  heading_ = new QLabel(body);
  heading_->setWordWrap(true);
  heading_->setTextFormat(Qt::PlainText);
  progress_ = new QProgressBar(body);
  // Per mille, filled from the measuring's share done.
  progress_->setRange(0, 1000);
  progress_->setFormat("Working out\u2026 %p%");
  progress_->setToolTip("The records taken so far; the figures below are the last ones whole");
  // Hidden until a Job needs more than one step.
  progress_->hide();
  cursorTable_ = MakeTable({"", "A", "B", kDelta}, "cursors", body);
  stretch_ = new QLabel(body);
  stretch_->setWordWrap(true);
  stretch_->setTextFormat(Qt::PlainText);
  stretch_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  seriesTable_ =
      MakeTable({"", "Least", "Mean", "Greatest", "Deviation", "Records"}, "series", body);
  seriesTable_->setToolTip(
      "Over the records of the stretch that read the series; the deviation "
      "is the population's standard deviation");
  timeTable_ = MakeTable({"", "Time", "Count"}, "times", body);
  timeTable_->setToolTip(
      "How long, and how often it began: the encoder gone (losses and gaps), the readings "
      "beyond each limit, each status flag on");
  copy_ = new QPushButton("&Copy", body);
  copy_->setToolTip("Copy the figures as text");
  export_ = new QPushButton("E&xport\u2026", body);
  export_->setToolTip("Write the figures to a CSV or JSON file");
  // Enabled by ShowResult once there are figures.
  copy_->setEnabled(false);
  export_->setEnabled(false);
  connect(copy_, &QPushButton::clicked, this, &StatisticsPanel::Copy);
  connect(export_, &QPushButton::clicked, this, &StatisticsPanel::ExportAsked);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy_);
  buttons->addWidget(export_);
  buttons->addStretch(1);
  layout->addWidget(heading_);
  layout->addWidget(progress_);
  layout->addWidget(cursorTable_);
  layout->addWidget(stretch_);
  layout->addWidget(seriesTable_);
  layout->addWidget(timeTable_);
  layout->addLayout(buttons);
  layout->addStretch(1);
  // The panel scrolls, not the window: it never asks for more room than the window has.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(body);
  setWidget(scroll);

  // A zero interval runs the next slice as soon as the event loop has handled what is pending, so
  // the window stays responsive between slices.
  step_.setInterval(0);
  connect(&step_, &QTimer::timeout, this, &StatisticsPanel::Step);
  watch_.setInterval(kRestartMs);
  watch_.setTimerType(Qt::CoarseTimer);
  connect(&watch_, &QTimer::timeout, this, [this] {
    // New records or events may give the cursors readings they lacked, so the readings are redrawn
    // before the figures are checked.
    if (basis_ && (basis_->records != history_->Records().Count() ||
                   basis_->events != history_->Events().size()))
      ShowCursors();
    Check();
    Grow();
  });
  connect(&cursors_, &AbCursors::Moved, this, [this] {
    ShowCursors();
    Check();
  });
  // The starting state: the cursor table and the prompt to place cursors, with the buttons
  // disabled.
  ShowCursors();
  ShowResult();
}

StatisticsPanel::~StatisticsPanel() = default;

void StatisticsPanel::SetLimits(const recording::Limits& limits) {
  limits_ = limits;
  Check();
}

void StatisticsPanel::SetHistory(const History& history) {
  if (&history == history_) return;
  job_.reset();  // before what it reads goes
  step_.stop();
  history_ = &history;
  // With no basis, the next visible Check counts as moved and starts afresh.
  basis_.reset();
  result_.reset();
  ShowCursors();
  ShowResult();
  Check();
}

void StatisticsPanel::SetNow(std::function<int64_t()> nowMs) {
  nowMs_ = std::move(nowMs);
}

void StatisticsPanel::Grow() {
  // Only with a clock, a loss going on, figures shown, no Job running and a basis: just the time
  // without the encoder is worked out again up to now.
  if (!nowMs_ || !history_->LostSince() || !result_ || job_ || !basis_) return;
  recording::Statistics& s = *result_;
  const recording::Spell without =
      recording::WithoutEncoderIn(history_->Records(), history_->Events(),
                                  history_->EventPlacesMs(), s.fromMs, s.toMs, nowMs_());
  // Unchanged figures cause neither a redraw nor Measured.
  if (without == s.withoutEncoder) return;
  s.withoutEncoder = without;
  ShowResult();
  emit Measured();
}

bool StatisticsPanel::BetweenCursors() const {
  return cursors_.Between().has_value();
}

// A view of 100.4 to 100.6 ms gives [100, 101): the stretch is at least one millisecond.
std::pair<int64_t, int64_t> StatisticsPanel::Stretch() const {
  if (const auto between = cursors_.Between()) return *between;
  // The view's whole milliseconds, as the charts slice it.
  const TimeSpan view = charts_.View();
  const auto from = static_cast<int64_t>(std::floor(view.fromMs));
  return {from, std::max(from + 1, static_cast<int64_t>(std::ceil(view.toMs)))};
}

void StatisticsPanel::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  // Watching resumes and a Job left half done goes on where it stopped.
  watch_.start();
  if (job_) step_.start();
  Check();
}

void StatisticsPanel::hideEvent(QHideEvent* event) {
  QDockWidget::hideEvent(event);
  // Nothing worked out for a panel out of sight; what is under way goes on once it shows.
  watch_.stop();
  step_.stop();
}

void StatisticsPanel::Check() {
  if (!isVisible()) return;
  const auto stretch = Stretch();
  // Moved covers the first check, a new stretch and new limits.
  const bool moved = !basis_ || basis_->stretch != stretch || basis_->limits != limits_;
  // Records and events that came change the figures only where the stretch reaches past
  // what was held.
  const bool grown = basis_ &&
                     (basis_->records != history_->Records().Count() ||
                      basis_->events != history_->Events().size()) &&
                     (!basis_->lastMs || *basis_->lastMs < static_cast<double>(stretch.second));
  // Figures under way for the same stretch are let finish; the next check starts again.
  if (moved || (grown && !job_)) Start();
}

void StatisticsPanel::Start() {
  job_.reset();  // before what it reads goes
  const auto stretch = Stretch();
  // What the figures rest on, compared by each later Check.
  basis_ = Basis{stretch,
                 BetweenCursors(),
                 history_->Records().Count(),
                 history_->Events().size(),
                 history_->LastMs(),
                 limits_};
  // With a clock, a loss going on counts up to now.
  job_ = std::make_unique<Job>(*history_, limits_, stretch,
                               nowMs_ ? std::optional(nowMs_()) : std::nullopt);
  progress_->setValue(0);
  step_.start();
}

void StatisticsPanel::Step() {
  if (!job_) {
    step_.stop();
    return;
  }
  // Step returns false while work is left; the share from 0 to 1 becomes per mille.
  if (!job_->measuring.Step(kSlice)) {
    // Shown once it takes more than a turn.
    progress_->setValue(static_cast<int>(std::lround(job_->measuring.Share() * 1000)));
    progress_->show();
    return;
  }
  step_.stop();
  result_ = job_->measuring.Result();
  // Taken from the basis, not the cursors and limits now, so the heading and limit labels describe
  // what was measured.
  resultBetween_ = basis_->between;
  resultLimits_ = basis_->limits;
  job_.reset();
  progress_->hide();
  ShowResult();
  emit Measured();
}

void StatisticsPanel::ShowCursors() {
  // The table shows only while at least one cursor is placed.
  cursorTable_->setVisible(cursors_.Any());
  if (!cursors_.Any()) return;
  const QLocale locale;
  const recording::Store& store = history_->Records();
  const auto a = cursors_.At(AbCursor::kA), b = cursors_.At(AbCursor::kB);
  std::vector<QStringList> rows;
  const auto time = [&](const std::optional<int64_t>& at) {
    // The time of day: the dates are in the stretch's line below.
    return at ? TimeOfDayText(static_cast<double>(*at), locale) : QString(kNone);
  };
  // The length from A to B, negative where B lies before A.
  rows.push_back({"Time", time(a), time(b), a && b ? LengthText(*b - *a, locale) : QString(kNone)});
  for (const Row& row : kRows) {
    const auto value = [&](const std::optional<int64_t>& at) -> std::optional<double> {
      if (!at) return std::nullopt;
      const auto sample = store.ValueAt(row.series, *at);
      return sample ? sample->value : std::nullopt;
    };
    const auto text = [&](const std::optional<int64_t>& at) {
      // An empty store shows a dash rather than "not read".
      if (!at || store.Empty()) return QString(kNone);
      const auto v = value(at);
      return v ? Number(*v, row.reading, locale) : QString("not read");
    };
    const auto va = value(a), vb = value(b);
    // The angle's change the shorter way round: 359.90 to 0.10 is 0.20.
    const auto change = [&] {
      // The remainder by 360 lies between −180 and 180: 0.10 − 359.90 = −359.80 becomes 0.20.
      return row.series == recording::Series::kDegrees ? std::remainder(*vb - *va, 360.0)
                                                       : *vb - *va;
    };
    rows.push_back({QString::fromUtf8(row.name), text(a), text(b),
                    va && vb ? Number(change(), row.reading, locale) : QString(kNone)});
  }
  Fill(*cursorTable_, rows);
}

void StatisticsPanel::ShowResult() {
  const QLocale locale;
  copy_->setEnabled(result_.has_value());
  export_->setEnabled(result_.has_value());
  // Shown alone while there are no figures, and after the heading when the figures cover the view.
  const QString place =
      "Place cursors A and B (keys A and B, or Shift+click and Ctrl+click on "
      "the charts) for the time between them.";
  if (!result_) {
    heading_->setText(place);
    stretch_->clear();
    Fill(*seriesTable_, {});
    Fill(*timeTable_, {});
    return;
  }
  const recording::Statistics& s = *result_;
  heading_->setText(resultBetween_
                        ? QString("Between A and B")
                        : "Over the view, as fewer than two cursors are placed. " + place);
  // Start, end, their length and the count of records, with "record" for exactly one.
  stretch_->setText(QString("From %1\nto %2\n%3 \u00B7 %4 %5")
                        .arg(TimeText(static_cast<double>(s.fromMs), locale),
                             TimeText(static_cast<double>(s.toMs), locale),
                             LengthText(s.toMs - s.fromMs, locale), Count(s.records, locale),
                             s.records == 1 ? "record" : "records"));
  std::vector<QStringList> rows;
  for (size_t i = 0; i < kRows.size(); ++i) {
    const recording::SeriesStatistics& series = s.series[i];
    const Row& row = kRows[i];
    if (series.count == 0) {
      // A series no record of the stretch read gets dashes and a count of 0.
      rows.push_back({QString::fromUtf8(row.name), kNone, kNone, kNone, kNone, "0"});
      continue;
    }
    // No mean where the angle's readings balance round the circle.
    const auto figure = [&](double value) {
      // Balanced readings blank both the mean and the deviation.
      return series.balanced ? QString(kNone) : Number(value, row.mean, locale);
    };
    rows.push_back({QString::fromUtf8(row.name), Number(series.least, row.extreme, locale),
                    figure(series.mean), Number(series.greatest, row.extreme, locale),
                    figure(series.deviation), Count(series.count, locale)});
  }
  Fill(*seriesTable_, rows);
  // Row 0 is the angle, as kRows begins with it, and Fill made its item.
  seriesTable_->item(0, 0)->setToolTip(kAngleTip);
  rows.clear();
  const auto spell = [&](const QString& what, const recording::Spell& spell) {
    rows.push_back({what, LengthText(spell.ms, locale), Count(spell.count, locale)});
  };
  spell("Without the encoder", s.withoutEncoder);
  const recording::Limits& limits = resultLimits_;
  // Each limit's spell is named with its value where the limits used had one, and generically
  // otherwise.
  if (s.signalBelow && limits.minSignal)
    spell("Signal level below " + locale.toString(*limits.minSignal), *s.signalBelow);
  else if (s.signalBelow)
    spell("Signal level below its limit", *s.signalBelow);
  if (s.airGapOutside && limits.airGap)
    spell(
        QString("Air gap outside %1\u2013%2 \u00B5m")
            .arg(Number(limits.airGap->first, 1, locale), Number(limits.airGap->second, 1, locale)),
        *s.airGapOutside);
  else if (s.airGapOutside)
    spell("Air gap outside its limits", *s.airGapOutside);
  // The flags that were on.
  for (size_t f = 0; f < s.flags.size(); ++f)
    if (s.flags[f].ms > 0 || s.flags[f].count > 0)
      spell(QString::fromStdString(recording::FlagName(protocol::kStatusFlags[f])) + " on",
            s.flags[f]);
  Fill(*timeTable_, rows);
}

QString StatisticsPanel::Heading() const {
  return heading_->text();
}

// The cells after the name, each after its column's header: "A …, B …, B − A …".
QString StatisticsPanel::RowText(int row) const {
  const QTableWidget& table = *cursorTable_;
  QStringList cells;
  for (int c = 1; c < table.columnCount(); ++c)
    cells << table.horizontalHeaderItem(c)->text() + " " + table.item(row, c)->text();
  return cells.join(", ");
}

QString StatisticsPanel::CursorsLine() const {
  // Row 0 is the cursors' time row.
  return cursors_.Any() ? "Cursors: " + RowText(0) : QString();
}

QString StatisticsPanel::Text() const {
  QString text;
  // Included only while the cursor table is shown.
  if (cursors_.Any()) {
    // The cursors' table, a line a row.
    for (int r = 0; r < cursorTable_->rowCount(); ++r)
      text += cursorTable_->item(r, 0)->text() + ": " + RowText(r) + "\n";
    text += "\n";
  }
  if (result_) {
    text += resultBetween_ ? "Between A and B\n" : "Over the view\n";
    text += QString::fromStdString(
        recording::StatisticsText(*result_, platform::SeparatorsOf(QLocale())));
  }
  return text;
}

void StatisticsPanel::Copy() const {
  QGuiApplication::clipboard()->setText(Text());
}

std::optional<std::string> StatisticsPanel::Export(const QString& path,
                                                   const std::string& source) const {
  // An error message is returned; nothing means the file was written.
  if (!result_) return "no statistics to export yet: they are being worked out";
  // A .json path in any case gives JSON, any other path CSV.
  const QByteArray bytes =
      path.endsWith(".json", Qt::CaseInsensitive)
          ? QJsonDocument(recording::StatisticsJson(*result_, source))
                .toJson(QJsonDocument::Indented)
          : QByteArray::fromStdString(recording::StatisticsCsv(*result_, source));
  // Whole, or not at all.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return Unwritten(path, file.errorString());
  // A short write or a failed commit is reported with the file's error text.
  if (file.write(bytes) != bytes.size() || !file.commit())
    return Unwritten(path, file.errorString());
  return std::nullopt;
}

}  // namespace scope

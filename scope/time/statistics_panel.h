// The statistics panel, a dock beside the charts: at cursors A and B each series' value (the
// store's record at or before each), the time between them and each series' change; then over
// the stretch between them, or over the view while fewer than two are placed, each series'
// least, mean, greatest, standard deviation and count of records, the time without the encoder
// and its gaps, the time beyond each limit, and the time and count of each flag that was on
// (recording::Measuring). Worked out a slice of records at a turn of the event loop, with its
// progress shown, so that a day of records never holds the window up; started again when the
// cursors move, when the view moves while it is the stretch, and when records come into the
// stretch, at most every kRestartMs; nothing while the panel is hidden. The figures shown stay
// until the next are whole. Copied as text, exported as CSV or JSON. The angle's figures are
// circular (recording::SeriesStatistics).
#pragma once

#include <QDockWidget>
#include <QLocale>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/recording/statistics.h"
#include "core/recording/story.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace scope {

class AbCursors;
class Charts;
class History;

// How often at most the statistics are started again.
inline constexpr int kRestartMs = 250;

// A length of time as the panel writes it, to the millisecond, in the numbers of `locale`:
// "0.250 s", "2 min 03.250 s", "26 h 02 min 03.250 s"; negative with a minus sign.
QString LengthText(int64_t ms, const QLocale& locale);

class StatisticsPanel : public QDockWidget {
  Q_OBJECT

 public:
  // Records taken at a turn of the event loop.
  static constexpr size_t kSlice = 50'000;

  // Over `history`, shown on `charts`, between `cursors`; all three outlive the panel's work.
  StatisticsPanel(const History& history, const Charts& charts, const AbCursors& cursors,
                  QWidget* parent = nullptr);
  ~StatisticsPanel() override;

  // Over `history` from now on (a station's encoder selected), which outlives the panel's work.
  void SetHistory(const History& history);
  // The limits whose breaking is timed (ScopeWindow::SetLimits).
  void SetLimits(const recording::Limits& limits);
  // Live: the time now on the axis. A loss going on counts up to it (else up to the last record
  // or event held), and the time without the encoder shown grows with it while it goes on.
  void SetNow(std::function<int64_t()> nowMs);

  // The stretch [from, to) of the axis the figures are to be of now: between the cursors, or
  // the view's.
  std::pair<int64_t, int64_t> Stretch() const;
  bool BetweenCursors() const;
  // Whether figures are being worked out now.
  bool Measuring() const { return job_ != nullptr; }
  // The figures last worked out whole, and whether they were between the cursors; none before.
  const std::optional<recording::Statistics>& Result() const { return result_; }
  bool ResultBetweenCursors() const { return resultBetween_; }

  // What the panel shows, as text: the cursors' values (where one is placed), then the figures
  // as StatisticsText writes them in the numbers of the default locale.
  QString Text() const;
  // The cursors' times and the time between them on a line, for a status line; empty while
  // none is placed.
  QString CursorsLine() const;
  // Text to the clipboard.
  void Copy() const;
  // The figures shown, of the recording `source` (its name; empty: live), written to `path` as
  // JSON where its name ends in .json, else as CSV (recording::StatisticsCsv); whole, or not at
  // all: what went wrong, or nothing.
  std::optional<std::string> Export(const QString& path, const std::string& source = {}) const;

  // What it shows: the line over the figures, and the tables of the cursors (hidden while none
  // is placed), of the series, and of the times.
  QString Heading() const;
  const QTableWidget& CursorTable() const { return *cursorTable_; }
  const QTableWidget& SeriesTable() const { return *seriesTable_; }
  const QTableWidget& TimeTable() const { return *timeTable_; }
  const QProgressBar& Progress() const { return *progress_; }

 signals:
  // New figures are shown (Result).
  void Measured();
  // The user asked to export the figures (its button): the window asks for a file.
  void ExportAsked();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Job;
  // Started again where what the figures are of changed: at once for another stretch or other
  // limits; for records that came, once the figures under way are whole.
  void Check();
  void Start();
  void Step();
  void ShowCursors();
  void ShowResult();
  // Live, while a loss goes on: the time without the encoder shown, up to now.
  void Grow();
  // A row of the cursors' table: "A …, B …, B − A …".
  QString RowText(int row) const;

  const History* history_;
  const Charts& charts_;
  const AbCursors& cursors_;
  recording::Limits limits_;
  std::function<int64_t()> nowMs_;
  std::unique_ptr<Job> job_;
  // What the last start was of: the stretch, the records and events then, and the limits.
  struct Basis {
    std::pair<int64_t, int64_t> stretch;
    bool between = false;
    size_t records = 0, events = 0;
    std::optional<double> lastMs;
    recording::Limits limits;
  };
  std::optional<Basis> basis_;
  std::optional<recording::Statistics> result_;
  bool resultBetween_ = false;
  recording::Limits resultLimits_;
  QTimer step_;   // a slice at each turn of the event loop
  QTimer watch_;  // the records and the view watched while shown
  QLabel* heading_;
  QLabel* stretch_;
  QProgressBar* progress_;
  QTableWidget* cursorTable_;
  QTableWidget* seriesTable_;
  QTableWidget* timeTable_;
  QPushButton* copy_;
  QPushButton* export_;
};

}  // namespace scope

// The tab shown exported, the time charts or the ring view: as a PNG picture at the size it has
// on the screen, and as an SVG drawing in vectors, each under a title line saying which encoder,
// what time and which program; and the records of the charts' time span as CSV in tovra2-cli
// read's columns. Each returns what went wrong, or nothing when the file was written whole.
#pragma once

#include <QLocale>
#include <QObject>
#include <QSaveFile>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/recording/event.h"
#include "core/recording/store.h"
#include "scope/time/time_view.h"

class QCPPainter;
class QWidget;

namespace scope {

class Charts;
class History;
class RingView;

// The window's tabs.
enum class ExportedTab { kTime, kRing };

// What an export shows and says: the tab, the encoder last found (its texts as read), and the
// times shown; none where the ring holds no reading yet.
struct ExportFacts {
  ExportedTab tab = ExportedTab::kTime;
  std::optional<recording::Found> found;
  std::optional<
      std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>>
      times;
};
// The facts of `tab`: the encoder last found in `history`; the charts' view, or the times the
// ring's profile covers.
ExportFacts FactsOf(ExportedTab tab, const History& history, const Charts& charts,
                    const RingView& ring);

// From one local time to another in the date and time formats of `locale`, to the second, with
// the offset from UTC: "12/13/26 3:12:05 AM – 3:14:00 AM UTC+01:00"; the second date where it is
// another day.
QString LocalTimesText(std::chrono::system_clock::time_point from,
                       std::chrono::system_clock::time_point to, const QLocale& locale);
// The title line: "Serial AB12345 · Part QRA · Time 13.12.26 03:12:05 – 03:14:00 UTC+01:00 ·
// Tovra-2 Scope 1.2.0.0"; "Encoder not identified" in place of the serial and part numbers where
// none was found, "no turn read yet" in place of the ring's times. The encoder's texts printable
// and bounded.
QString ExportTitle(const ExportFacts& facts, const QLocale& locale = QLocale());
// The file's name offered: "tovra2-AB12345-20261213-031205-time.png", from the serial number
// (letters, digits, '-' and '_' only, other runs as one '_', bounded) and the local time the
// view starts at (else `now`).
QString ExportName(const ExportFacts& facts, const QString& suffix,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Why an export to `path` is not written: it would replace the file a recording goes into (any
// window's), or one of `shown` (the recording a window shows, its reference), told apart as files
// are, not by their names (a link, another path to one). Nothing: it may be written.
std::optional<std::string> ExportRefused(const QString& path, const std::vector<QString>& shown);

// The statistics' file name offered: "night-statistics-20261213-031205-041205.csv" from the
// recording's name without its suffix (read live: "tovra2-" and the serial number, as
// ExportName) and the stretch [fromMs, toMs) in local time, the second date only where another
// day; letters, digits, '-' and '_' only, bounded.
QString StatisticsName(const std::string& source, const std::optional<recording::Found>& found,
                       int64_t fromMs, int64_t toMs, const QString& suffix);

// `shown` as it shows on the screen, in device pixels (QWidget::grab), under `title`.
std::optional<std::string> ExportPng(QWidget& shown, const QString& title, const QString& path);
// `render` drawing `shown` at its size in vectors, under `title`, as an SVG drawing.
std::optional<std::string> ExportSvg(QWidget& shown, const std::function<void(QCPPainter&)>& render,
                                     const QString& title, const QString& path);

// The CSV header and every record of `store` placed in `span` (both ends included), as
// tovra2-cli read --format csv writes them, each with its own time as recorded (where the
// recording's times ran back, not its place on the axis); the store's degrees and air gap are
// floats. Written a chunk of records at a time from the event loop, so that a day of them never
// holds the window up; records appended meanwhile are not taken. The file is replaced only once
// written whole, and not where a recording has begun into it meanwhile (ExportRefused): deleted
// before it finishes, the export leaves the file as it was.
class CsvExport : public QObject {
  Q_OBJECT

 public:
  // Records written at a turn of the event loop.
  static constexpr size_t kChunk = 20'000;

  // `store` outlives the export.
  CsvExport(const recording::Store& store, TimeSpan span, const QString& path,
            QObject* parent = nullptr);
  ~CsvExport() override;

  // Opens the file and starts: what went wrong, or nothing (Finished follows).
  std::optional<std::string> Start();
  const QString& Path() const { return path_; }
  // The share of the records written, 0 to 1.
  double Done() const;

 signals:
  // Written whole (`problem` empty), or not at all, and why.
  void Finished(const QString& problem);

 private:
  void Step();
  void Finish(const std::optional<std::string>& problem);

  const recording::Store& store_;
  const QString path_;
  std::unique_ptr<QSaveFile> file_;
  size_t begin_ = 0, next_ = 0, end_ = 0;
};

}  // namespace scope

// The charts' view exported: as a PNG picture at the size it has on the screen, as an SVG
// drawing, and the records of its time span as CSV in tovra2-cli read's columns. Each returns
// what went wrong, or nothing when the file was written whole.
#pragma once

#include <QObject>
#include <QSaveFile>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "core/recording/store.h"
#include "scope/time_view.h"

class QCustomPlot;

namespace scope {

// The plot as it shows, in device pixels: its size times the screen's scale.
std::optional<std::string> ExportPng(QCustomPlot& plot, const QString& path);
// The plot drawn into an SVG document of its size.
std::optional<std::string> ExportSvg(QCustomPlot& plot, const QString& path);
// The CSV header and every record of `store` placed in `span` (both ends included), as
// tovra2-cli read --format csv writes them, each with its own time as recorded (where the
// recording's times ran back, not its place on the axis); the store's degrees and air gap are
// floats. Written a chunk of records at a time from the event loop, so that a day of them never
// holds the window up; records appended meanwhile are not taken. The file is replaced only once
// written whole: deleted before it finishes, the export leaves the file as it was.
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

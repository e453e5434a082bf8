/*
 * Writes the plot and its records to files through QSaveFile, so the target is replaced only on
 * commit. The PNG and SVG exports render into a memory buffer first and hand the whole byte array
 * to Save. The CSV export fixes its index range in the constructor and opens the file in Start.
 * Step then writes kChunk records per event-loop turn, and Finish commits or cancels, releases the
 * file and emits Finished. Every failure comes back as a string made by Unwritten.
 */
#include "scope/exports.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTimer>
#include <cmath>
#include <tuple>

#include "core/recording/format.h"
#include "scope/recorder.h"

namespace scope {

namespace {

// Writes `bytes` to `path` whole, or not at all.
std::optional<std::string> Save(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return Unwritten(path, file.errorString());
  // A short write counts as a failure, as does a failed commit. Returning without a commit leaves
  // the target untouched, since QSaveFile discards uncommitted writes.
  if (file.write(bytes) != bytes.size() || !file.commit())
    return Unwritten(path, file.errorString());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ExportPng(QCustomPlot& plot, const QString& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Rendered at the widget's size times its device pixel ratio: an 800×600 plot at a scale of 2
  // gives 1600×1200 pixels.
  const QPixmap picture = plot.toPixmap(plot.width(), plot.height(), plot.devicePixelRatioF());
  // Encoding into memory first means a failed render never touches the file.
  if (picture.isNull() || !picture.save(&buffer, "PNG"))
    return Unwritten(path, "the picture could not be made");
  return Save(path, bytes);
}

std::optional<std::string> ExportSvg(QCustomPlot& plot, const QString& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(plot.size());
  // The view box equals the size, so one SVG unit is one widget pixel.
  svg.setViewBox(QRect(QPoint(0, 0), plot.size()));
  svg.setTitle("Tovra-2 Scope");
  QCPPainter painter;
  if (!painter.begin(&svg)) return Unwritten(path, "the drawing could not be made");
  plot.toPainter(&painter, plot.width(), plot.height());
  // Painting must end before Save, since ending the painter is what lets the generator finish
  // writing the document into the buffer.
  painter.end();
  return Save(path, bytes);
}

CsvExport::CsvExport(const recording::Store& store, TimeSpan span, const QString& path,
                     QObject* parent)
    : QObject(parent), store_(store), path_(path) {
  // Rounded inward to whole milliseconds, with one added to the end so that a record at the
  // floored end is taken. For example, 1000.2 to 2000.7 asks for 1001 up to 2001.
  std::tie(begin_, end_) = store.IndicesIn(static_cast<int64_t>(std::ceil(span.fromMs)),
                                           static_cast<int64_t>(std::floor(span.toMs)) + 1);
  next_ = begin_;
}

CsvExport::~CsvExport() = default;

std::optional<std::string> CsvExport::Start() {
  file_ = std::make_unique<QSaveFile>(path_);
  if (!file_->open(QIODevice::WriteOnly)) return Unwritten(path_, file_->errorString());
  const std::string header = recording::CsvHeader() + "\n";
  if (file_->write(header.data(), static_cast<qint64>(header.size())) !=
      static_cast<qint64>(header.size()))
    return Unwritten(path_, file_->errorString());
  // The first chunk runs on a later event-loop turn, so Start returns before any record is
  // written.
  QTimer::singleShot(0, this, &CsvExport::Step);
  return std::nullopt;
}

double CsvExport::Done() const {
  // An empty range counts as done, which also avoids a division by zero. For example, 50,000
  // records with 20,000 written gives 0.4.
  return end_ > begin_ ? static_cast<double>(next_ - begin_) / static_cast<double>(end_ - begin_)
                       : 1;
}

void CsvExport::Step() {
  std::string text;
  // At most kChunk records per turn: 50,000 records take three turns, of 20,000, 20,000 and
  // 10,000.
  const size_t until = std::min(end_, next_ + kChunk);
  for (; next_ < until; ++next_) text += recording::CsvLine(store_.At(next_)) + "\n";
  if (file_->write(text.data(), static_cast<qint64>(text.size())) !=
      static_cast<qint64>(text.size()))
    return Finish(Unwritten(path_, file_->errorString()));
  if (next_ < end_) {
    QTimer::singleShot(0, this, &CsvExport::Step);
    return;
  }
  // Commit happens only after the last chunk.
  if (!file_->commit()) return Finish(Unwritten(path_, file_->errorString()));
  Finish(std::nullopt);
}

void CsvExport::Finish(const std::optional<std::string>& problem) {
  // Cancelled on a problem, so releasing the file leaves the target as it was. Finished is emitted
  // only after file_ is released.
  if (problem) file_->cancelWriting();
  file_.reset();
  emit Finished(problem ? QString::fromStdString(*problem) : QString());
}

}  // namespace scope

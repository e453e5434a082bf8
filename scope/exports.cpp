#include "scope/exports.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>

#include "core/recording/format.h"

namespace scope {

namespace {

std::string Unwritten(const QString& path, const QString& why) {
  return path.toStdString() + ": cannot be written: " + why.toStdString();
}

// Writes `bytes` to `path` whole, or not at all.
std::optional<std::string> Save(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return Unwritten(path, file.errorString());
  if (file.write(bytes) != bytes.size() || !file.commit())
    return Unwritten(path, file.errorString());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ExportPng(QCustomPlot& plot, const QString& path) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const QPixmap picture = plot.toPixmap(plot.width(), plot.height(), plot.devicePixelRatioF());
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
  svg.setViewBox(QRect(QPoint(0, 0), plot.size()));
  svg.setTitle("Tovra-2 Scope");
  QCPPainter painter;
  if (!painter.begin(&svg)) return Unwritten(path, "the drawing could not be made");
  plot.toPainter(&painter, plot.width(), plot.height());
  painter.end();
  return Save(path, bytes);
}

std::optional<std::string> ExportCsv(const recording::Store& store, TimeSpan span,
                                     const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return Unwritten(path, file.errorString());
  const auto [begin, end] = store.IndicesIn(static_cast<int64_t>(std::ceil(span.fromMs)),
                                            static_cast<int64_t>(std::floor(span.toMs)) + 1);
  std::string text = recording::CsvHeader() + "\n";
  for (size_t i = begin; i <= end; ++i) {
    // Written a chunk at a time: a whole day of records is not held as text.
    if (i == end || text.size() >= 256 * 1024) {
      if (file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()))
        return Unwritten(path, file.errorString());
      text.clear();
    }
    if (i < end) text += recording::CsvLine(store.At(i)) + "\n";
  }
  if (!file.commit()) return Unwritten(path, file.errorString());
  return std::nullopt;
}

}  // namespace scope

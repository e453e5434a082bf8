/*
 * Builds the window's exports: a title line and file names from the facts FactsOf gathers, PNG and
 * SVG drawings of a widget under that title, and a CSV writer that works in chunks. ExportTitle
 * and ExportName both read an ExportFacts, so FactsOf comes first. ExportPng and ExportSvg render
 * into a memory buffer and only then hand the bytes to Save. CsvExport opens its QSaveFile in
 * Start, Step then reschedules itself through zero-delay timers until every index is written, and
 * Finish commits or cancels and emits Finished once.
 */
#include "scope/output/exports.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "core/recording/format.h"
#include "scope/reading/history.h"
#include "scope/reading/recorder.h"
#include "scope/reading/time_text.h"
#include "scope/ring/ring_view.h"
#include "scope/time/charts.h"
#include "system/file_identity.h"
#include "system/local_time.h"
#include "system/printable.h"
#include "system/version.h"

namespace scope {

namespace {

// Writes `bytes` to `path` whole, or not at all.
std::optional<std::string> Save(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and replaces `path` only on commit; returning before
  // commit lets its destructor discard the temporary, so the old file stays.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return Unwritten(path, file.errorString());
  if (file.write(bytes) != bytes.size() || !file.commit())
    return Unwritten(path, file.errorString());
  return std::nullopt;
}

constexpr const char* kDot = " \u00B7 ";

// Floors rather than truncates, so -0.5 ms becomes -1 ms, not 0, and 1234.9 ms becomes 1234 ms.
std::chrono::system_clock::time_point At(double ms) {
  return std::chrono::system_clock::time_point(
      std::chrono::milliseconds(static_cast<int64_t>(std::floor(ms))));
}

// The locale's time format to the second, without its time zone.
QString TimeFormat(const QLocale& locale) {
  QString format;
  bool quoted = false;
  // In Qt's format strings an unquoted 't' is the time zone, so only those are dropped. Quoted
  // text and the quote marks themselves are kept, because the toggle happens before the check.
  for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
    if (c == '\'') quoted = !quoted;
    if (quoted || c != 't') format += c;
  }
  // Collapses the spaces left where the zone letter stood, e.g. "h:mm:ss AP t" becomes "h:mm:ss
  // AP".
  return format.simplified();
}

// Letters, digits, '-' and '_' of `text`, each run of other characters as one '_'.
QString FileSafe(const QString& text) {
  QString safe;
  for (const QChar c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    // An underscore already in the text also absorbs a following run: "a_ b" becomes "a_b", and
    // "Rev 2/α" becomes "Rev_2_" and then "Rev_2" after the trim. Text made only of other
    // characters yields "".
    if (kept)
      safe += c;
    else if (!safe.endsWith('_'))
      safe += '_';
  }
  while (safe.startsWith('_')) safe.remove(0, 1);
  while (safe.endsWith('_')) safe.chop(1);
  return safe;
}

// The characters of a serial number a file's name takes at most.
constexpr qsizetype kNameSerialChars = 32;

// The title's font: the widget's, at the pixel size it has on the screen.
QFont TitleFont(const QWidget& shown) {
  QFont font = shown.font();
  // QFontInfo resolves the size actually used, so the title keeps the screen's pixel height on a
  // device with another resolution.
  font.setPixelSize(QFontInfo(font).pixelSize());
  return font;
}

constexpr int kTitleMargin = 6;

// The title band's height.
int TitleBand(const QFont& font) {
  // For example, a font 16 px high gives a band of 28 px.
  return QFontMetrics(font).height() + 2 * kTitleMargin;
}

// `title` on one line across `width`, cut short where longer.
void DrawTitle(QPainter& painter, const QFont& font, const QString& title, int width) {
  painter.setFont(font);
  painter.setPen(Qt::black);
  // Clamped to 1, so a widget narrower than both margins still gets a valid rectangle, and the
  // title elides to the ellipsis.
  const int room = std::max(width - 2 * kTitleMargin, 1);
  painter.drawText(QRect(kTitleMargin, 0, room, TitleBand(font)),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(title, Qt::ElideRight, room));
}

}  // namespace

ExportFacts FactsOf(ExportedTab tab, const History& history, const Charts& charts,
                    const RingView& ring) {
  ExportFacts facts{tab, history.LastFound(), std::nullopt};
  // The time tab always has times, taken from the charts' view; the ring tab has them only when
  // the mounting has a span, and otherwise the title says no turn was read.
  if (tab == ExportedTab::kTime) {
    const TimeSpan view = charts.View();
    facts.times = std::pair(At(view.fromMs), At(view.toMs));
  } else if (const auto span = ring.Mounting().Span()) {
    facts.times = std::pair(span->from, span->to);
  }
  return facts;
}

QString LocalTimesText(std::chrono::system_clock::time_point from,
                       std::chrono::system_clock::time_point to, const QLocale& locale) {
  const QDateTime first = platform::LocalTime(from), last = platform::LocalTime(to);
  const QString time = TimeFormat(locale);
  const auto day = [&](const QDateTime& at) {
    return locale.toString(at.date(), QLocale::ShortFormat) + " ";
  };
  QString text = day(first) + locale.toString(first.time(), time);
  // The zone is written after the first time only when the two ends differ in zone, and always
  // once at the end. The end's date is repeated only when it falls on another day.
  if (Zone(first) != Zone(last)) text += " " + Zone(first);
  text += QString::fromUtf8(" \u2013 ");
  if (first.date() != last.date()) text += day(last);
  return text + locale.toString(last.time(), time) + " " + Zone(last);
}

QString ExportTitle(const ExportFacts& facts, const QLocale& locale) {
  QString title = facts.found ? "Serial " + Shown(facts.found->serialNumber) + kDot + "Part " +
                                    Shown(facts.found->partNumber)
                              : QString("Encoder not identified");
  title += kDot;
  title += facts.tab == ExportedTab::kRing ? "Ring " : "Time ";
  title += facts.times ? LocalTimesText(facts.times->first, facts.times->second, locale)
                       : QString("no turn read yet");
  // The version follows the program's name only when its text is not empty.
  const std::string version = platform::VersionText(platform::OwnFileVersion());
  return title + kDot + "Tovra-2 Scope" +
         (version.empty() ? QString() : " " + QString::fromStdString(version));
}

QString ExportName(const ExportFacts& facts, const QString& suffix,
                   std::chrono::system_clock::time_point now) {
  QString name = "tovra2-";
  if (facts.found) {
    // The serial is cut to 32 characters before it is made file-safe, so "AB 12/3" gives
    // "tovra2-AB_12_3-20261213-031205-ring.png". A serial that comes out empty adds no part and no
    // dash.
    const QString serial =
        FileSafe(QString::fromStdString(facts.found->serialNumber).left(kNameSerialChars));
    if (!serial.isEmpty()) name += serial + "-";
  }
  name += platform::LocalTime(facts.times ? facts.times->first : now).toString("yyyyMMdd-HHmmss");
  return name + (facts.tab == ExportedTab::kRing ? "-ring." : "-time.") + suffix;
}

std::optional<std::string> ExportRefused(const QString& path, const std::vector<QString>& shown) {
  const std::string name = platform::Printable(path.toStdString(), platform::kShownPathChars);
  // Checked before the shown files, so a path that is both being recorded into and shown gets the
  // recording message.
  if (Recorder::Into(path))
    return name +
           " is the file being recorded into: an export never replaces it; export to "
           "another file, or stop the recording first";
  const std::string file = QFile::encodeName(path).toStdString();
  // Paths are compared as files in their encoded local form, so a link or another path to the same
  // file is refused too. Empty entries are skipped.
  for (const QString& kept : shown)
    if (!kept.isEmpty() && platform::SameFile(file, QFile::encodeName(kept).toStdString()))
      return name +
             " is the recording shown: an export does not replace it; export to another "
             "file";
  return std::nullopt;
}

QString StatisticsName(const std::string& source, const std::optional<recording::Found>& found,
                       int64_t fromMs, int64_t toMs, const QString& suffix) {
  // The characters of a recording's name a file's name takes at most.
  constexpr qsizetype kStemChars = 64;
  // completeBaseName drops only the last suffix: "night.v2.csv" gives "night.v2", then "night_v2".
  // A name that comes out empty falls back to "tovra2" and the serial.
  QString name =
      FileSafe(QFileInfo(QString::fromStdString(source)).completeBaseName().left(kStemChars));
  if (name.isEmpty()) {
    name = "tovra2";
    if (found) {
      const QString serial =
          FileSafe(QString::fromStdString(found->serialNumber).left(kNameSerialChars));
      if (!serial.isEmpty()) name += "-" + serial;
    }
  }
  const QDateTime from = platform::LocalTime(At(static_cast<double>(fromMs))),
                  to = platform::LocalTime(At(static_cast<double>(toMs)));
  // The end keeps its date only when it is on another day than the start.
  return name + "-statistics-" + from.toString("yyyyMMdd-HHmmss") + "-" +
         to.toString(to.date() == from.date() ? "HHmmss" : "yyyyMMdd-HHmmss") + "." + suffix;
}

std::optional<std::string> ExportPng(QWidget& shown, const QString& title, const QString& path) {
  const QPixmap shot = shown.grab();
  if (shot.isNull()) return Unwritten(path, "the picture could not be made");
  // In device pixels: the title drawn at the screen's scale, the widget's pixels as they are.
  const qreal ratio = shot.devicePixelRatio();
  const QFont font = TitleFont(shown);
  const int band = static_cast<int>(std::ceil(TitleBand(font) * ratio));
  QImage picture(shot.width(), band + shot.height(), QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Scaling lets DrawTitle work in logical pixels, which is why the width is divided by the
    // ratio.
    painter.scale(ratio, ratio);
    DrawTitle(painter, font, title, static_cast<int>(shot.width() / ratio));
    painter.resetTransform();
    QPixmap pixels = shot;
    // On a copy with ratio 1, drawPixmap places the grab pixel for pixel instead of shrinking it
    // by the ratio.
    pixels.setDevicePixelRatio(1);
    // The painter must end, at the closing brace, before the image is encoded.
    painter.drawPixmap(0, band, pixels);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The image is encoded in memory first, so a failed encoding never touches the file.
  if (!picture.save(&buffer, "PNG")) return Unwritten(path, "the picture could not be made");
  return Save(path, bytes);
}

std::optional<std::string> ExportSvg(QWidget& shown, const std::function<void(QCPPainter&)>& render,
                                     const QString& title, const QString& path) {
  const QFont font = TitleFont(shown);
  const int band = TitleBand(font);
  const QSize size(shown.width(), band + shown.height());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(size);
  // The view box equals the size, so one SVG unit is one logical pixel of the widget.
  svg.setViewBox(QRect(QPoint(0, 0), size));
  // Texts in points as large as on the screen.
  svg.setResolution(shown.logicalDpiY());
  // Not the title line: the generator writes its title unescaped.
  svg.setTitle("Tovra-2 Scope");
  QCPPainter painter;
  if (!painter.begin(&svg)) return Unwritten(path, "the drawing could not be made");
  // Each setMode call turns one more mode on, so both vector output and no caching apply.
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  DrawTitle(painter, font, title, size.width());
  // Shifts `render`'s origin below the title band.
  painter.translate(0, band);
  render(painter);
  // Ending the painter finishes the generator's output before the buffer is saved.
  painter.end();
  return Save(path, bytes);
}

CsvExport::CsvExport(const recording::Store& store, TimeSpan span, const QString& path,
                     QObject* parent)
    : QObject(parent), store_(store), path_(path) {
  // The span is rounded inward and its end passed one past: fromMs 1000.2 and toMs 2000.7 give
  // [1001, 2001), so the records at 1001 through 2000 ms.
  std::tie(begin_, end_) = store.IndicesIn(static_cast<int64_t>(std::ceil(span.fromMs)),
                                           static_cast<int64_t>(std::floor(span.toMs)) + 1);
  next_ = begin_;
}

CsvExport::~CsvExport() = default;

std::optional<std::string> CsvExport::Start() {
  // Start opens a fresh QSaveFile each time; nothing reaches `path_` until the commit in Step.
  file_ = std::make_unique<QSaveFile>(path_);
  if (!file_->open(QIODevice::WriteOnly)) return Unwritten(path_, file_->errorString());
  const std::string header = recording::CsvHeader() + "\n";
  if (file_->write(header.data(), static_cast<qint64>(header.size())) !=
      static_cast<qint64>(header.size()))
    return Unwritten(path_, file_->errorString());
  // The first Step waits for the event loop, so Finished is never emitted from within Start.
  QTimer::singleShot(0, this, &CsvExport::Step);
  return std::nullopt;
}

double CsvExport::Done() const {
  // An empty range counts as done; begin 100, next 150 and end 300 give 0.25.
  return end_ > begin_ ? static_cast<double>(next_ - begin_) / static_cast<double>(end_ - begin_)
                       : 1;
}

void CsvExport::Step() {
  std::string text;
  // At most kChunk records per turn; the last chunk may be shorter.
  const size_t until = std::min(end_, next_ + kChunk);
  for (; next_ < until; ++next_) text += recording::CsvLine(store_.At(next_)) + "\n";
  if (file_->write(text.data(), static_cast<qint64>(text.size())) !=
      static_cast<qint64>(text.size()))
    return Finish(Unwritten(path_, file_->errorString()));
  if (next_ < end_) {
    QTimer::singleShot(0, this, &CsvExport::Step);
    return;
  }
  // A recording begun into the file meanwhile is not replaced.
  if (const auto refused = ExportRefused(path_, {})) return Finish(refused);
  if (!file_->commit()) return Finish(Unwritten(path_, file_->errorString()));
  Finish(std::nullopt);
}

void CsvExport::Finish(const std::optional<std::string>& problem) {
  // Cancelling makes the reset below discard the temporary file, so a failed export leaves the
  // target as it was.
  if (problem) file_->cancelWriting();
  file_.reset();
  emit Finished(problem ? QString::fromStdString(*problem) : QString());
}

}  // namespace scope

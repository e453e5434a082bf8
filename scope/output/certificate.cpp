#include "scope/output/certificate.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPalette>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "scope/reading/recorder.h"
#include "scope/reading/time_text.h"
#include "scope/ring/mounting_panel.h"
#include "scope/ring/ring_view.h"
#include "system/local_time.h"
#include "system/printable.h"
#include "system/version.h"

namespace scope {

namespace {

// The page's fonts: named by kind, so that the platform's own choice (a desktop's, or none
// without a display) does not change the page.
QFont PageFont(double pixels, bool bold = false, bool fixed = false) {
  QFont font(fixed ? "Monospace" : "Sans Serif");
  font.setStyleHint(fixed ? QFont::TypeWriter : QFont::SansSerif);
  font.setPixelSize(static_cast<int>(pixels));
  font.setBold(bold);
  return font;
}

constexpr double kText = 13;     // the body's text, in the page's units
constexpr double kSmall = 11;    // the figures' tables, the axes
constexpr double kTitle = 22;    // the page's title
constexpr double kVerdict = 18;  // the verdict's own line
constexpr double kGap = 10;      // between the parts

const QColor kGrey(0x60, 0x60, 0x60);

// A local time to the second with its offset from UTC: "2027-01-15 09:00:00 UTC+01:00".
QString LocalTimeText(std::chrono::system_clock::time_point at) {
  const QDateTime local = platform::LocalTime(at);
  return local.toString("yyyy-MM-dd HH:mm:ss") + " " + Zone(local);
}

// The whole turns the report rests on and when they were read: "3 whole turns,
// 2027-01-15 18:02:11–18:04:55 UTC+01:00", "1 whole turn of 3 asked, …"; the turns of a report
// that does not say how many were whole, as it gives them.
QString TurnsUsedText(const recording::RingReport& report) {
  if (!report.span) return SpanText(report.span);
  if (!report.turns)
    return SpanText(report.span) + QString::fromUtf8(" (whole turns not recorded)");
  const recording::TurnsRead& turns = *report.turns;
  QString text = QString("%1 whole turn%2").arg(turns.whole).arg(turns.whole == 1 ? "" : "s");
  if (turns.asked) text += QString(" of %1 asked").arg(*turns.asked);
  return text + ", " + TimeSpanText(report.span->from, report.span->to);
}

// The least signal level read and where: "485 at 200°".
QString LeastSignalText(const recording::RingReport& report) {
  const auto& least = report.verdict.circle.leastSignal;
  if (!least) return QString::fromUtf8("—");
  return QString::fromUtf8("%1 at %2°").arg(least->value).arg(least->bin);
}

// A field of the work order, or a line to write it on.
QString FieldOrBlank(const std::string& field) {
  return field.empty() ? QString("______________________") : QString::fromStdString(field);
}

// Text drawn down the page from `y`, each call below the last.
class Writer {
 public:
  Writer(QPainter& painter, const QRectF& area) : p_(painter), area_(area), y_(area.top()) {}

  double Y() const { return y_; }
  void Skip(double units) { y_ += units; }
  double Left() const { return area_.bottom() - y_; }

  // One line across `width` from `x` (the area's left edge where not given), cut short where
  // longer; its height.
  double Line(const QString& text, const QFont& font, QColor colour = Qt::black, double x = -1,
              double width = -1) {
    if (x < 0) x = area_.left();
    if (width < 0) width = area_.right() - x;
    const QFontMetricsF metrics(font, p_.device());
    p_.setFont(font);
    p_.setPen(colour);
    p_.drawText(QRectF(x, y_, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                metrics.elidedText(text, Qt::ElideRight, width));
    y_ += metrics.height();
    return metrics.height();
  }
  // A text wrapped at its words across the area; its height.
  double Wrapped(const QString& text, const QFont& font, QColor colour = Qt::black) {
    const QFontMetricsF metrics(font, p_.device());
    const QRectF box(area_.left(), y_, area_.width(), area_.height());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRectF need = metrics.boundingRect(box, flags, text);
    p_.setFont(font);
    p_.setPen(colour);
    p_.drawText(QRectF(box.topLeft(), QSizeF(box.width(), need.height())), flags, text);
    y_ += need.height();
    return need.height();
  }
  // Lines of text, each cut short at `width`, from `x`, not moving on; their height.
  double Block(const QString& text, const QFont& font, double x, double width) {
    const double y = y_;
    double height = 0;
    for (const QString& line : text.split('\n')) height += Line(line, font, Qt::black, x, width);
    y_ = y;
    return height;
  }
  // A thin line across the area.
  void Rule() {
    p_.setPen(QPen(kGrey, 0.5));
    p_.drawLine(QPointF(area_.left(), y_), QPointF(area_.right(), y_));
  }

 private:
  QPainter& p_;
  const QRectF area_;
  double y_;
};

// Rows of a label and its value, the values in a column of their own.
void Table(Writer& writer, const std::vector<std::pair<QString, QString>>& rows, const QFont& font,
           const QRectF& area) {
  const double labels = 120;
  for (const auto& [label, value] : rows) {
    const double y = writer.Y();
    writer.Line(label, font, kGrey, area.left(), labels);
    writer.Skip(y - writer.Y());
    writer.Line(value, font, Qt::black, area.left() + labels, area.width() - labels);
  }
}

// The page's palette for the polar plots: black on white, whatever the platform's.
QPalette PagePalette() {
  QPalette palette;
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Mid, QColor(0xa0, 0xa0, 0xa0));
  return palette;
}

// One quantity of the profile as the ring view draws it: its curves, scale and limits' bands.
struct Quantity {
  recording::RingQuantity quantity;
  QString title;
  QColor colour;
  RingCurves curves;
  RingScale scale;
  std::optional<double> low, high;
};

std::array<Quantity, 2> QuantitiesOf(const recording::RingReport& report) {
  const RingLimits limits{report.tolerances.minSignal, report.tolerances.airGap};
  std::array<Quantity, 2> q{
      Quantity{
          recording::RingQuantity::kSignalLevel, "Signal level", kRingSignalColour, {}, {}, {}, {}},
      Quantity{recording::RingQuantity::kAirGap,
               QString::fromUtf8("Air gap (µm)"),
               kRingAirGapColour,
               {},
               {},
               {},
               {}}};
  if (limits.minSignal) q[0].low = *limits.minSignal;
  if (limits.airGap) {
    q[1].low = limits.airGap->first;
    q[1].high = limits.airGap->second;
  }
  for (Quantity& each : q) {
    each.curves = CurvesOf(report.profile, each.quantity, limits);
    each.scale = RingScaleOf(ExtentOf(each.curves, each.low, each.high));
  }
  return q;
}

// The quantities unrolled, 0 to 360° across, one above the other, in `area`: QCustomPlot's
// axes and limits' bands with the ring view's pictures of the bins over them.
void DrawUnrolled(QCPPainter& painter, const QRectF& area, const std::array<Quantity, 2>& q,
                  const QLocale& locale) {
  QCustomPlot plot;
  plot.setLocale(ChartLocale(locale));
  plot.plotLayout()->clear();
  auto* margins = new QCPMarginGroup(&plot);
  const QFont font = PageFont(kSmall);
  const QRect viewport(0, 0, static_cast<int>(area.width()), static_cast<int>(area.height()));
  for (int row = 0; row < 2; ++row) {
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(row, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    for (QCPAxis* axis : {x, y}) {
      QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
      ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
      ticker->setTickStep(axis == x ? 45 : q[static_cast<size_t>(row)].scale.step);
      axis->setTicker(ticker);
      axis->setTickLabelFont(font);
      axis->setLabelFont(font);
    }
    x->setRange(0, recording::RingProfile::kBins);
    y->setRange(q[static_cast<size_t>(row)].scale.from, q[static_cast<size_t>(row)].scale.to);
    x->setLabel(row == 1 ? QString::fromUtf8("Angle (°)") : QString());
    y->setLabel(q[static_cast<size_t>(row)].title);
    const Quantity& each = q[static_cast<size_t>(row)];
    for (const ValueSpan& band : LimitBands(each.scale.Span(), each.low, each.high)) {
      auto* item = new QCPItemRect(&plot);
      item->setClipAxisRect(rect);
      for (QCPItemPosition* corner : {item->topLeft, item->bottomRight}) {
        corner->setAxisRect(rect);
        corner->setAxes(x, y);
      }
      item->topLeft->setCoords(-1, band.to);
      item->bottomRight->setCoords(recording::RingProfile::kBins + 1, band.from);
      QColor pen = kRingLimitColour, fill = kRingLimitColour;
      pen.setAlpha(160);
      fill.setAlpha(40);
      item->setPen(QPen(pen, 1, Qt::DashLine));
      item->setBrush(fill);
    }
  }
  // Laid out at the page's size, the value ticks as far apart as their labels need.
  plot.setViewport(viewport);
  plot.replot(QCustomPlot::rpImmediateRefresh);
  for (int row = 0; row < 2; ++row) {
    QCPAxis* y = plot.axisRect(row)->axis(QCPAxis::atLeft);
    auto* ticker = static_cast<QCPAxisTickerFixed*>(y->ticker().data());
    ticker->setTickStep(RingTickStep({y->range().lower, y->range().upper},
                                     plot.axisRect(row)->height(), QFontMetricsF(font).height()));
  }
  painter.save();
  painter.translate(area.topLeft());
  plot.toPainter(&painter, viewport.width(), viewport.height());
  for (int row = 0; row < 2; ++row) {
    const Quantity& each = q[static_cast<size_t>(row)];
    UnrolledPicture picture(each.colour);
    const QRect rect = plot.axisRect(row)->rect();
    picture.Resize(rect.size(), 1);
    picture.SetScale(each.scale);
    picture.Show(each.curves);
    painter.save();
    painter.translate(rect.topLeft());
    painter.setClipping(false);
    picture.Draw(painter);
    painter.restore();
  }
  painter.restore();
}

// The quantities round the circle, side by side in `area`.
void DrawPolar(QPainter& painter, const QRectF& area, const std::array<Quantity, 2>& q) {
  const double width = (area.width() - kGap) / 2;
  for (size_t i = 0; i < q.size(); ++i) {
    PolarPicture picture(q[i].title, q[i].colour);
    picture.SetStyle(PageFont(kSmall), PagePalette());
    picture.SetBands(LimitBands(q[i].scale.Span(), q[i].low, q[i].high));
    picture.Resize(QSize(static_cast<int>(width), static_cast<int>(area.height())), 1);
    picture.SetScale(q[i].scale);
    picture.Show(q[i].curves);
    painter.save();
    painter.translate(area.left() + static_cast<double>(i) * (width + kGap), area.top());
    picture.Draw(painter);
    painter.restore();
  }
}

}  // namespace

void DrawCertificate(QCPPainter& painter, const QRectF& page, const recording::RingReport& report,
                     const QLocale& locale) {
  const platform::NumberSeparators separators = platform::SeparatorsOf(locale);
  const QFont text = PageFont(kText), bold = PageFont(kText, true);
  const QFont fixed = PageFont(kSmall, false, true);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  Writer w(painter, page);

  // The title, and who made the page.
  const std::string version = platform::VersionText(platform::OwnFileVersion());
  const QString program =
      "Tovra-2 Scope" + (version.empty() ? QString() : " " + QString::fromStdString(version));
  const QFont title = PageFont(kTitle, true);
  painter.setFont(PageFont(kSmall));
  painter.setPen(kGrey);
  painter.drawText(
      QRectF(page.left(), w.Y(), page.width(), QFontMetricsF(title, painter.device()).height()),
      Qt::AlignRight | Qt::AlignVCenter, program);
  w.Line("Code ring mounting report", title);
  w.Skip(4);
  w.Rule();
  w.Skip(kGap / 2);

  // The unit and what was read.
  const auto orNot = [](const std::string& field, const char* without) {
    return field.empty() ? QString(without) : QString::fromStdString(field);
  };
  Table(w,
        {{"Work order", FieldOrBlank(report.order.number)},
         {"Customer", FieldOrBlank(report.order.customer)},
         {"Machine", FieldOrBlank(report.order.machine)},
         {"Operator", FieldOrBlank(report.order.operatorName)},
         {"Serial number", orNot(report.serialNumber, "not identified")},
         {"Part number", orNot(report.partNumber, "not identified")},
         {"Firmware", orNot(report.firmware, "not read")},
         {"Report made", LocalTimeText(report.at)},
         {"Readings", TurnsUsedText(report)},
         {"Circle read", QString::fromStdString(CoverageText(report.profile, separators))},
         {"Least signal", LeastSignalText(report)},
         {"Tolerances", TolerancesText(report.tolerances, separators)}},
        text, page);
  w.Skip(kGap);

  // The verdict, each criterion in its colour, and the correction.
  const QString verdict = QString::fromStdString(
      recording::VerdictText(report.verdict, report.tolerances, report.profile, separators));
  for (const VerdictLine& line : VerdictLines(verdict)) {
    const QColor colour = line.judgement == recording::Judgement::kPass   ? kPassColour
                          : line.judgement == recording::Judgement::kFail ? kFailColour
                                                                          : QColor(Qt::black);
    if (line.text.startsWith("Verdict"))
      w.Wrapped(line.text, PageFont(kVerdict, true), colour);
    else
      w.Wrapped(line.text, line.text.startsWith("Correction") ? bold : text, colour);
  }
  w.Skip(kGap);

  // The figures and the encoder's own, measured first: the plots take the room left.
  const QString figures = MountingText(report.mounting, separators);
  const QString calibration = CalibrationText(report.calibration);
  const QFontMetricsF fixedMetrics(fixed, painter.device());
  const double tableHeight =
      fixedMetrics.height() *
      static_cast<double>(std::max(figures.count('\n'), calibration.count('\n')) + 1);
  const double footer = QFontMetricsF(text, painter.device()).height() * 2 + kGap;
  const double plots = std::max(0.0, w.Left() - tableHeight - footer - 2 * kGap);

  const std::array<Quantity, 2> q = QuantitiesOf(report);
  const double unrolled = std::round(plots * 0.48);
  DrawUnrolled(painter, QRectF(page.left(), w.Y(), page.width(), unrolled), q, locale);
  w.Skip(unrolled + kGap / 2);
  const double polar = std::floor(plots - unrolled - kGap / 2);
  DrawPolar(painter, QRectF(page.left(), w.Y(), page.width(), polar), q);
  w.Skip(polar + kGap);

  // The figures, and beside them the encoder's own: from the middle, or after the widest line.
  double widest = 0;
  for (const QString& line : figures.split('\n'))
    widest = std::max(widest, fixedMetrics.horizontalAdvance(line));
  const double split = std::clamp(widest + 2 * kGap, page.width() / 2, page.width() * 3 / 4);
  w.Block(figures, fixed, page.left(), split - kGap);
  w.Block(calibration, fixed, page.left() + split, page.width() - split);
  w.Skip(tableHeight + kGap);

  // Signed for the work order.
  w.Skip(std::max(0.0, w.Left() - footer + kGap));
  w.Rule();
  w.Skip(kGap / 2);
  w.Line(QString::fromUtf8("Checked by  ______________________     Date  ____________     "
                           "Signature  ______________________"),
         text, kGrey);
  painter.restore();
}

QByteArray CertificatePdf(const recording::RingReport& report, const QLocale& locale) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&buffer);
    pdf.setResolution(kCertificateDpi);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    pdf.setTitle("Code ring mounting report");
    pdf.setCreator("Tovra-2 Scope");
    QCPPainter painter;
    if (!painter.begin(&pdf)) return {};
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    const QRectF area(QPointF(0, 0),
                      QSizeF(pdf.pageLayout().paintRectPixels(kCertificateDpi).size()));
    DrawCertificate(painter, area, report, locale);
    painter.end();
  }
  return bytes;
}

std::optional<std::string> WriteCertificate(const recording::RingReport& report,
                                            const QString& path, const QLocale& locale) {
  const QByteArray bytes = CertificatePdf(report, locale);
  if (bytes.isEmpty()) return Unwritten(path, "the page could not be made");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return Unwritten(path, file.errorString());
  if (file.write(bytes) != bytes.size() || !file.commit())
    return Unwritten(path, file.errorString());
  return std::nullopt;
}

std::optional<std::string> CertificateFromJson(const QString& from, const QString& to,
                                               const QLocale& locale, const WorkOrderGiven& given) {
  const std::string name = platform::Printable(from.toStdString(), platform::kShownPathChars);
  QFile file(from);
  if (QFileInfo(from).isDir()) return name + ": a folder, not a ring report";
  if (!file.open(QIODevice::ReadOnly))
    return name + ": cannot be read: " + file.errorString().toStdString();
  // A byte more than a report can hold says it is too large.
  const QByteArray json = file.read(recording::kMaxReportBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return name + ": cannot be read: " + file.errorString().toStdString();
  const auto read = recording::RingReportFromJson(json);
  if (const auto* problem = std::get_if<std::string>(&read)) return name + ": " + *problem;
  recording::RingReport report = std::get<recording::RingReport>(read);
  for (const auto& [field, in] : {std::pair{&given.number, &report.order.number},
                                  std::pair{&given.customer, &report.order.customer},
                                  std::pair{&given.machine, &report.order.machine},
                                  std::pair{&given.operatorName, &report.order.operatorName}})
    if (*field) *in = **field;
  return WriteCertificate(report, to, locale);
}

}  // namespace scope

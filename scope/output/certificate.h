// The certificate of a code ring's mounting: a one-page PDF (A4) for a work order, drawn from a
// recording::RingReport: the unit, when, what was read, the tolerances and the verdict with the
// correction of an eccentric ring, the ring plots, the figures and harmonics, and the encoder's
// own self-calibration figures. The same page from the ring the window reads (File > Mounting
// report…) and from the JSON of tovra2-cli ring (tovra2-scope --report-from FILE --pdf OUT).
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>

#include "core/mounting/ring_report.h"

class QCPPainter;

namespace scope {

// The fields of a work order given on the command line (--work-order, --customer, --machine,
// --operator), each a recording::WorkOrderField: in place of those of the report printed.
struct WorkOrderGiven {
  std::optional<std::string> number, customer, machine, operatorName;
  bool operator==(const WorkOrderGiven&) const = default;
};

// The page's units: 96 an inch, as a screen's pixels at scale 1.
inline constexpr int kCertificateDpi = 96;

// Draws `report` on the page's printable area `page` (its units), the numbers and times in
// `locale` (its separators; the times in local time). Its own fonts, whatever the platform's:
// the same page from the window and without one.
void DrawCertificate(QCPPainter& painter, const QRectF& page, const recording::RingReport& report,
                     const QLocale& locale);

// The page as a PDF document.
QByteArray CertificatePdf(const recording::RingReport& report, const QLocale& locale = QLocale());
// The page written to `path` whole, or not at all: what went wrong.
std::optional<std::string> WriteCertificate(const recording::RingReport& report,
                                            const QString& path, const QLocale& locale = QLocale());
// The report that tovra2-cli ring --json wrote at `from` (a file from outside: at most
// recording::kMaxReportBytes) printed to `to`, the work order's fields `given` in place of its
// own: what went wrong, with the file's name; nothing is written then.
std::optional<std::string> CertificateFromJson(const QString& from, const QString& to,
                                               const QLocale& locale = QLocale(),
                                               const WorkOrderGiven& given = {});

}  // namespace scope

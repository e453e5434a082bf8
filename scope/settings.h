// What the scope remembers between runs (QSettings, organisation "tovra2", application
// "tovra2-scope": ~/.config/tovra2/tovra2-scope.conf on Linux): the window's geometry and
// state, the span followed, the time charts' layout, the folder last used in a file dialog, the
// format last chosen for a recording, whether the events panel shows, the mounting's
// tolerances and the work order of its report. Options on the command line go before these.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring_report.h"
#include "core/recording/reader.h"
#include "scope/options.h"

namespace scope::settings {

inline constexpr const char* kOrganisation = "tovra2";
inline constexpr const char* kApplication = "tovra2-scope";

QByteArray Geometry();
QByteArray State();
void SetWindow(const QByteArray& geometry, const QByteArray& state);
// `frame`, a window's frame as restored, moved and where it must be made smaller so that it lies
// within `room`, the screen's area for windows (kept from a larger screen, or from one gone).
QRect FrameWithin(const QRect& frame, const QRect& room);

// The seconds followed, within the command line's bounds; nothing where none is kept.
std::optional<uint32_t> SpanSeconds();
void SetSpanSeconds(uint32_t seconds);
// The span to follow: --span where given, else the one remembered, else --span's default.
uint32_t SpanToFollow(const Options& options);

// The folder of the last file opened or written; the home folder at first.
QString Folder();
void SetFolderOf(const QString& file);

// The time charts' layout: which are shown, their shares of the height, and whether every flag
// has a lane; nothing where none is kept (or what is kept does not fit).
struct ChartsLayout {
  QList<bool> shown;
  QList<double> weights;
  bool allFlags = false;
};
std::optional<ChartsLayout> Charts(qsizetype charts, qsizetype lanes);
void SetCharts(const ChartsLayout& layout);

// Whether the events panel shows beside the charts; hidden at first.
bool EventsShown();
void SetEventsShown(bool shown);

// The tolerances of a mounting, each as last set (none at first).
recording::Tolerances Tolerances();
void SetTolerances(const recording::Tolerances& tolerances);
// Those remembered, each one given on the command line (--max-eccentricity, --min-signal,
// --air-gap) in its place.
recording::Tolerances TolerancesToUse(const Options& options);

// CSV or JSON lines; CSV at first.
recording::FileFormat RecordingFormat();
void SetRecordingFormat(recording::FileFormat format);

// The work order's fields last given for a mounting report, each read back only where it is
// still one (recording::WorkOrderField); none at first.
recording::WorkOrder WorkOrder();
void SetWorkOrder(const recording::WorkOrder& order);

}  // namespace scope::settings

namespace scope {

// The format a recording into `path` is written in: as its name asks (.csv; .jsonl or .json),
// else the one last chosen.
recording::FileFormat FormatToRecord(const QString& path);

}  // namespace scope

/*
 * Keeps the scope's remembered choices in one user-scoped QSettings store. Each setter writes the
 * keys its getter reads, and each getter falls back to a default, or to nothing, where a value is
 * missing or no longer fits. Nothing is held in memory between calls, since every function opens
 * its own QSettings through Store(). Where Options or a path are passed, what they give wins over
 * what is stored.
 */
#include "scope/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "core/recording/file_rules.h"

namespace scope::settings {

namespace {
// A new QSettings per call writes its changes out when it is destroyed, so a setter's changes are
// stored once its temporary or local goes out of scope.
QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
}
}  // namespace

QByteArray Geometry() {
  return Store().value("window/geometry").toByteArray();
}

QByteArray State() {
  return Store().value("window/state").toByteArray();
}

void SetWindow(const QByteArray& geometry, const QByteArray& state) {
  QSettings s = Store();
  s.setValue("window/geometry", geometry);
  s.setValue("window/state", state);
}

// The size is bounded first, so each clamp's upper bound is never below its lower one; right() + 1
// and bottom() + 1 are the room's far edges. Example: an 800×600 frame at (1800, 100) in a
// 1920×1080 room at (0, 0) moves left to 1920 − 800 = 1120 and keeps top 100, while a frame 2500
// wide becomes 1920 wide at left 0.
QRect FrameWithin(const QRect& frame, const QRect& room) {
  QRect within(frame.topLeft(), frame.size().boundedTo(room.size()));
  within.moveLeft(std::clamp(within.left(), room.left(), room.right() + 1 - within.width()));
  within.moveTop(std::clamp(within.top(), room.top(), room.bottom() + 1 - within.height()));
  return within;
}

// A missing or non-numeric value fails toUInt; a stored 0 or 90000 is refused too, so SpanToFollow
// falls back to the options' span.
std::optional<uint32_t> SpanSeconds() {
  bool ok = false;
  const uint seconds = Store().value("view/span_seconds").toUInt(&ok);
  if (!ok || seconds < 1 || seconds > 86400) return std::nullopt;
  return seconds;
}

void SetSpanSeconds(uint32_t seconds) {
  Store().setValue("view/span_seconds", seconds);
}

uint32_t SpanToFollow(const Options& options) {
  return options.spanGiven ? options.spanSeconds : SpanSeconds().value_or(options.spanSeconds);
}

// The folder is checked as a directory on every read, so a folder removed since falls back to the
// home folder.
QString Folder() {
  const QString folder = Store().value("files/folder").toString();
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void SetFolderOf(const QString& file) {
  Store().setValue("files/folder", QFileInfo(file).absolutePath());
}

// Only the shown list's presence is checked, and both lists must then match the current counts, so
// a layout kept with three charts is dropped when there are four. A missing weights list reads as
// empty and fits only when lanes is zero.
std::optional<ChartsLayout> Charts(qsizetype charts, qsizetype lanes) {
  QSettings s = Store();
  if (!s.contains("charts/shown")) return std::nullopt;
  ChartsLayout layout;
  for (const QVariant& v : s.value("charts/shown").toList()) layout.shown.push_back(v.toBool());
  for (const QVariant& v : s.value("charts/weights").toList())
    layout.weights.push_back(v.toDouble());
  layout.allFlags = s.value("charts/all_flags").toBool();
  if (layout.shown.size() != charts || layout.weights.size() != lanes) return std::nullopt;
  return layout;
}

void SetCharts(const ChartsLayout& layout) {
  QSettings s = Store();
  QVariantList shown, weights;
  for (bool b : layout.shown) shown.push_back(b);
  for (double w : layout.weights) weights.push_back(w);
  s.setValue("charts/shown", shown);
  s.setValue("charts/weights", weights);
  s.setValue("charts/all_flags", layout.allFlags);
}

bool EventsShown() {
  return Store().value("view/events_shown", false).toBool();
}

void SetEventsShown(bool shown) {
  Store().setValue("view/events_shown", shown);
}

recording::Tolerances Tolerances() {
  // Kept as the command line gives them, and read back as it reads them.
  QSettings s = Store();
  const auto text = [&](const char* key) { return s.value(key).toString().toStdString(); };
  return {recording::MaxEccentricityLimit(text("tolerances/max_eccentricity")),
          recording::MinSignalLimit(text("tolerances/min_signal")),
          recording::AirGapLimit(text("tolerances/air_gap"))};
}

void SetTolerances(const recording::Tolerances& tolerances) {
  QSettings s = Store();
  // The shortest text that reads back as the same number.
  const auto number = [](double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return QString::fromLatin1(text.data(), end - text.data());
  };
  // An unset tolerance removes its key rather than storing anything for it.
  const auto keep = [&](const char* key, const std::optional<QString>& value) {
    if (value)
      s.setValue(key, *value);
    else
      s.remove(key);
  };
  const auto& t = tolerances;
  keep("tolerances/max_eccentricity",
       t.maxEccentricity ? std::optional(number(*t.maxEccentricity)) : std::nullopt);
  keep("tolerances/min_signal",
       t.minSignal ? std::optional(QString::number(*t.minSignal)) : std::nullopt);
  // The air gap is kept as its two numbers joined by a colon, e.g. 0.2 and 0.5 as "0.2:0.5".
  keep("tolerances/air_gap",
       t.airGap ? std::optional(number(t.airGap->first) + ":" + number(t.airGap->second))
                : std::nullopt);
}

recording::Tolerances TolerancesToUse(const Options& options) {
  recording::Tolerances t = Tolerances();
  if (options.maxEccentricity) t.maxEccentricity = options.maxEccentricity;
  if (options.minSignal) t.minSignal = options.minSignal;
  if (options.airGap) t.airGap = options.airGap;
  return t;
}

// Any stored text other than "jsonl", or none at all, reads as CSV.
recording::FileFormat RecordingFormat() {
  return Store().value("files/recording_format").toString() == "jsonl"
             ? recording::FileFormat::kJsonLines
             : recording::FileFormat::kCsv;
}

void SetRecordingFormat(recording::FileFormat format) {
  Store().setValue("files/recording_format",
                   format == recording::FileFormat::kJsonLines ? "jsonl" : "csv");
}

namespace {

// One table of keys and WorkOrder members is walked by both WorkOrder and SetWorkOrder, so a field
// added here is read and written under the same key.
constexpr std::array<std::pair<const char*, std::string recording::WorkOrder::*>, 4> kWorkOrder{{
    {"report/work_order", &recording::WorkOrder::number},
    {"report/customer", &recording::WorkOrder::customer},
    {"report/machine", &recording::WorkOrder::machine},
    {"report/operator", &recording::WorkOrder::operatorName},
}};

}  // namespace

// A text that WorkOrderField refuses leaves its field empty.
recording::WorkOrder WorkOrder() {
  QSettings s = Store();
  recording::WorkOrder order;
  for (const auto& [key, field] : kWorkOrder)
    order.*field = recording::WorkOrderField(s.value(key).toString().toStdString()).value_or("");
  return order;
}

// An empty field removes its key, so clearing a field forgets what was kept for it.
void SetWorkOrder(const recording::WorkOrder& order) {
  QSettings s = Store();
  for (const auto& [key, field] : kWorkOrder)
    if ((order.*field).empty())
      s.remove(key);
    else
      s.setValue(key, QString::fromStdString(order.*field));
}

}  // namespace scope::settings

namespace scope {

// The name's format wins; only a name of unknown format falls back to the format last chosen.
recording::FileFormat FormatToRecord(const QString& path) {
  const recording::FileFormat format = recording::FormatOfName(path);
  return format == recording::FileFormat::kUnknown ? settings::RecordingFormat() : format;
}

}  // namespace scope

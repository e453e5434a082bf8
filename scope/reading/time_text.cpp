/*
 * Writes times in local time together with their offset from UTC, and makes outside text printable
 * before it is shown. TimeText, TimeOfDayText and TimeSpanText all read the local time through
 * platform::LocalTime, and Zone reads the offset through platform::UtcOffsetText. Both Shown
 * overloads go through platform::PrintableAsWritten; the event overload works on a copy.
 */
#include "scope/reading/time_text.h"

#include <QDateTime>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <string>
#include <variant>

#include "system/local_time.h"

namespace scope {

QLocale ChartLocale(QLocale locale) {
  // With group separators off, a number such as 12345.5 is written without the thousands separator
  // the locale would otherwise insert.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

QString Zone(const QDateTime& at) {
  return QString::fromStdString(platform::UtcOffsetText(at));
}

QString TimeText(double timeMs, const QLocale& locale) {
  // floor drops any fraction below a millisecond toward the earlier time: 1500.9 gives 1500, and
  // -0.5 gives -1 rather than 0.
  const QDateTime at = platform::LocalTime(static_cast<int64_t>(std::floor(timeMs)));
  return at.toString("yyyy-MM-dd hh:mm:ss") + locale.decimalPoint() + at.toString("zzz") + " " +
         Zone(at);
}

QString TimeOfDayText(double timeMs, const QLocale& locale) {
  const QDateTime at = platform::LocalTime(static_cast<int64_t>(std::floor(timeMs)));
  return at.toString("hh:mm:ss") + locale.decimalPoint() + at.toString("zzz");
}

QString TimeSpanText(std::chrono::system_clock::time_point from,
                     std::chrono::system_clock::time_point to) {
  const QDateTime first = platform::LocalTime(from), last = platform::LocalTime(to);
  const QString dash = QString::fromUtf8("–");
  const QString day = "yyyy-MM-dd ", time = "hh:mm:ss";
  // The cases run from widest to narrowest. If the offsets differ, each end is written in full
  // with its own offset. If only the dates differ, both dates are written with one offset. On the
  // same day, the second end gives only its time, joined by an en dash without spaces.
  if (Zone(first) != Zone(last))
    return first.toString(day + time) + " " + Zone(first) + " " + dash + " " +
           last.toString(day + time) + " " + Zone(last);
  if (first.date() != last.date())
    return first.toString(day + time) + " " + dash + " " + last.toString(day + time) + " " +
           Zone(last);
  return first.toString(day + time) + dash + last.toString(time) + " " + Zone(last);
}

QString FileNameShown(const QString& path) {
  return QString::fromStdString(
      platform::Printable(QFileInfo(path).fileName().toStdString(), platform::kShownPathChars));
}

QString Shown(std::string_view text, size_t maxChars) {
  return QString::fromStdString(platform::PrintableAsWritten(text, maxChars));
}

recording::Event Shown(const recording::Event& event) {
  // Only the texts of the alternatives tested below are rewritten. An event of any other kind
  // comes back as an unchanged copy.
  const auto shown = [](std::string& text) { text = platform::PrintableAsWritten(text); };
  recording::Event out = event;
  // The limit used is PrintableAsWritten's default, since no maximum is passed.
  if (auto* found = std::get_if<recording::Found>(&out.what)) {
    shown(found->port);
    shown(found->serialNumber);
    shown(found->partNumber);
  } else if (auto* lost = std::get_if<recording::Lost>(&out.what)) {
    shown(lost->what);
  } else if (auto* operation = std::get_if<recording::Operation>(&out.what)) {
    shown(operation->name);
    shown(operation->outcome);
  } else if (auto* another = std::get_if<recording::Another>(&out.what)) {
    shown(another->encoder.port);
    shown(another->encoder.serialNumber);
    shown(another->encoder.partNumber);
  }
  return out;
}

}  // namespace scope

/*
 * Turns a point on the time axis into the lines of the cursor readout, and supplies the time texts
 * the charts use. CursorLines finds the status record at or before the time. It refuses that
 * record when it is too old or when a break in the history lies between, and otherwise writes one
 * line for each kRows entry from the store, then a line of the status flags. Times are local,
 * written with the locale's decimal point and a UTC offset from Zone. Values use ChartLocale, so
 * no group separators appear.
 */
#include "scope/cursor.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "core/recording/format.h"
#include "scope/columns.h"
#include "system/local_time.h"

namespace scope {

namespace {

// One readout line: the series read from the store, its label, its unit and the decimals its value
// is written with.
struct Row {
  recording::Series series;
  const char* name;
  const char* unit;  // after a space, where there is one
  int decimals;
};
// The readout's order. A series not listed here is never shown in the readout.
constexpr Row kRows[] = {
    {recording::Series::kDegrees, "Angle", "\u00B0", 2},
    {recording::Series::kMultiturn, "Multiturn", "", 0},
    {recording::Series::kSpeed, "Speed", "counts/s", 0},
    {recording::Series::kTemperature, "Temperature", "\u00B0C", 0},
    {recording::Series::kSignalLevel, "Signal level", "", 0},
    {recording::Series::kAirGap, "Air gap", "\u00B5m", 1},
};

}  // namespace

// Takes the locale by value, so the caller's keeps its grouping. For example, 12345.6 reads
// "12345,6" in a German locale rather than "12.345,6".
QLocale ChartLocale(QLocale locale) {
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

QString Zone(const QDateTime& at) {
  // Seconds to whole minutes: an offset of 19800 s gives 330, which is written below as +05:30.
  const int offset = at.offsetFromUtc() / 60;
  QString zone = "UTC";
  // A zero offset stays a bare "UTC". The sign is written apart from the absolute value, so -90
  // minutes reads -01:30 rather than -1:-30.
  if (offset != 0)
    zone += QString("%1%2:%3")
                .arg(offset < 0 ? '-' : '+')
                .arg(std::abs(offset) / 60, 2, 10, QChar('0'))
                .arg(std::abs(offset) % 60, 2, 10, QChar('0'));
  return zone;
}

QString TimeText(double timeMs, const QLocale& locale) {
  // Floored rather than truncated, so a negative or fractional time keeps the right millisecond:
  // 1500.7 gives 1500, and -0.5 gives -1.
  const QDateTime at = platform::LocalTime(static_cast<int64_t>(std::floor(timeMs)));
  // The milliseconds are formatted separately so that the locale's separator, not a fixed dot,
  // comes before them.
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
  // Ends in different zones each carry their own zone.
  if (Zone(first) != Zone(last))
    return first.toString(day + time) + " " + Zone(first) + " " + dash + " " +
           last.toString(day + time) + " " + Zone(last);
  // Same zone but different days: both dates are written, and the zone only once, at the end.
  if (first.date() != last.date())
    return first.toString(day + time) + " " + dash + " " + last.toString(day + time) + " " +
           Zone(last);
  // Same day and zone: the second end's date is dropped and the dash has no spaces around it.
  return first.toString(day + time) + dash + last.toString(time) + " " + Zone(last);
}

// Passes maxChars on to platform::PrintableAsWritten and converts its result to a QString.
QString Shown(std::string_view text, size_t maxChars) {
  return QString::fromStdString(platform::PrintableAsWritten(text, maxChars));
}

// Works on a copy, so the caller's event is unchanged. Only the text fields of the four listed
// kinds are converted; an event of any other kind comes back as it was.
recording::Event Shown(const recording::Event& event) {
  const auto shown = [](std::string& text) { text = platform::PrintableAsWritten(text); };
  recording::Event out = event;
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

// The time line always comes first, even when "No record" follows it.
QStringList CursorLines(const History& history, double timeMs, const QLocale& locale) {
  QStringList lines{TimeText(timeMs, locale)};
  const recording::Store& store = history.Records();
  // The store is asked at the floored millisecond, the same one the time line shows.
  const auto at = static_cast<int64_t>(std::floor(timeMs));
  const auto status = store.StatusAt(at);
  // The record shown: at or before the time, near enough, with no loss between.
  const double join = JoinMs(store.Count(), store.Range());
  const std::vector<double>& breaks = history.BreaksMs();
  // Each upper_bound counts the breaks at or before a time, so equal counts mean no break lies
  // after the record and at or before the cursor. With breaks {100, 500} and a record at 400, a
  // cursor at 450 gives 1 and 1, so the record is near; a cursor at 520 gives 2 against 1, so it
  // is not. The breaks must be sorted ascending.
  const bool near =
      status && status->timeMs <= at && static_cast<double>(at - status->timeMs) <= join &&
      std::upper_bound(breaks.begin(), breaks.end(), static_cast<double>(status->timeMs)) ==
          std::upper_bound(breaks.begin(), breaks.end(), static_cast<double>(at));
  if (!near) {
    lines << "No record";
    return lines;
  }
  const QLocale numbers = ChartLocale(locale);
  for (const Row& row : kRows) {
    // Each series is looked up on its own at the same time. A missing sample or value prints "not
    // read" instead of dropping the line, so a near record always gives 8 lines: the time, 6
    // series and the flags.
    const auto sample = store.ValueAt(row.series, at);
    QString line = QString(row.name) + " ";
    if (!sample || !sample->value)
      line += "not read";
    else
      line += numbers.toString(*sample->value, 'f', row.decimals) +
              (*row.unit ? QString(" ") + QString::fromUtf8(row.unit) : QString());
    lines << line;
  }
  QStringList flags;
  for (const std::string& name : recording::FlagNames(status->status))
    flags << QString::fromStdString(name);
  // No flags set still gives a line, reading "none".
  lines << "Flags: " + (flags.isEmpty() ? QString("none") : flags.join(", "));
  return lines;
}

}  // namespace scope

/*
 * CursorLines floors the mouse time to a whole millisecond, takes the store's status record at or
 * before it and decides, with the charts' join limit and the history's breaks, whether that record
 * is near enough to show. If so it prints each series of kRows with its own decimals and unit in
 * the chart locale's numbers, then the names of the flags set in that status.
 */
#include "scope/time/cursor.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "core/recording/format.h"
#include "scope/time/columns.h"

namespace scope {

namespace {

// One readout line: the unit is appended after a space only when it is not empty; decimals fix the
// digits after the separator.
struct Row {
  recording::Series series;
  const char* name;
  const char* unit;  // after a space, where there is one
  int decimals;
};
constexpr Row kRows[] = {
    {recording::Series::kDegrees, "Angle", "\u00B0", 2},
    {recording::Series::kMultiturn, "Multiturn", "", 0},
    {recording::Series::kSpeed, "Speed", "counts/s", 0},
    {recording::Series::kTemperature, "Temperature", "\u00B0C", 0},
    {recording::Series::kSignalLevel, "Signal level", "", 0},
    {recording::Series::kAirGap, "Air gap", "\u00B5m", 1},
};

}  // namespace

QStringList CursorLines(const History& history, double timeMs, const QLocale& locale) {
  QStringList lines{TimeText(timeMs, locale)};
  const recording::Store& store = history.Records();
  // Flooring makes a fractional mouse time read the record of the millisecond it lies in.
  const auto at = static_cast<int64_t>(std::floor(timeMs));
  const auto status = store.StatusAt(at);
  // The record shown: at or before the time, near enough, with no loss between.
  const double join = JoinMs(store.Count(), store.Range());
  const std::vector<double>& breaks = history.BreaksMs();
  // Counting breaks at or before each time: equal counts mean no break in (record, at]. Record at
  // 1000, break at 1500, mouse at 1800 gives counts 0 and 1, so "No record"; a break exactly at
  // the record's own time does not separate.
  const bool near =
      status && status->timeMs <= at && static_cast<double>(at - status->timeMs) <= join &&
      std::upper_bound(breaks.begin(), breaks.end(), static_cast<double>(status->timeMs)) ==
          std::upper_bound(breaks.begin(), breaks.end(), static_cast<double>(at));
  if (!near) {
    lines << "No record";
    return lines;
  }
  // The series' numbers use the charts' form of the locale; the time line above uses `locale`
  // itself.
  const QLocale numbers = ChartLocale(locale);
  for (const Row& row : kRows) {
    const auto sample = store.ValueAt(row.series, at);
    QString line = QString(row.name) + " ";
    // Either no sample at that time or a sample whose value is absent reads as "not read".
    if (!sample || !sample->value)
      line += "not read";
    else
      line += numbers.toString(*sample->value, 'f', row.decimals) +
              (*row.unit ? QString(" ") + QString::fromUtf8(row.unit) : QString());
    lines << line;
  }
  QStringList flags;
  // Each flag set in the shown record's status, by its name.
  for (const std::string& name : recording::FlagNames(status->status))
    flags << QString::fromStdString(name);
  lines << "Flags: " + (flags.isEmpty() ? QString("none") : flags.join(", "));
  return lines;
}

}  // namespace scope

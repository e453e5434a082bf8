// The cursor's readout: at the time under the mouse, every series' value and the flags on, as
// a person reads them, in the numbers of a locale.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include "scope/history.h"

namespace scope {

// A local time as the charts show it, to the millisecond after the locale's decimal
// separator, with its offset from UTC: "2027-01-15 09:30:00,250 UTC+01:00".
QString TimeText(double timeMs, const QLocale& locale);

// The readout at `timeMs`: the time, then a line for each series with the record at that time
// or the last before it ("Angle 123,45 °", "Speed not read"), then the flags on ("Flags:
// Signal Low, Warning" or "Flags: none"). "No record" instead where none is that near: before
// the first record, or further after the last one than the charts join records, or past a loss.
QStringList CursorLines(const History& history, double timeMs, const QLocale& locale);

// The numbers of `locale` without group separators, as the charts and the readout write them.
QLocale ChartLocale(QLocale locale);

}  // namespace scope

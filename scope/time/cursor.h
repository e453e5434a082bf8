// The cursor's readout: at the time under the mouse, every series' value and the flags on, as
// a person reads them, in the numbers of a locale.
#pragma once

#include <QLocale>
#include <QStringList>

#include "scope/reading/history.h"
#include "scope/reading/time_text.h"

namespace scope {

// The readout at `timeMs`: the time, then a line for each series with the record at that time
// or the last before it ("Angle 123,45 °", "Speed not read"), then the flags on ("Flags:
// Signal Low, Warning" or "Flags: none"). "No record" instead where none is that near: before
// the first record, or further after the last one than the charts join records, or past a loss.
QStringList CursorLines(const History& history, double timeMs, const QLocale& locale);

}  // namespace scope

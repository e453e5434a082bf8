// Times as the scope writes them, in local time with their offset from UTC, and text from
// outside the program (a recording's events, a file's name) made fit to show: what every view
// of a reading writes, and the files it exports.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "core/recording/event.h"
#include "system/printable.h"

namespace scope {

// A local time as the charts show it, to the millisecond after the locale's decimal
// separator, with its offset from UTC: "2027-01-15 09:30:00,250 UTC+01:00".
QString TimeText(double timeMs, const QLocale& locale);
// "UTC", "UTC+01:00": the offset from UTC of a local time.
QString Zone(const QDateTime& at);
// The local time of day alone, to the millisecond: "09:30:00,250".
QString TimeOfDayText(double timeMs, const QLocale& locale);
// From one local time to another, to the second: "2027-01-15 18:02:11–18:04:55 UTC+01:00"; the
// second date where it is another day, each offset from UTC where they differ.
QString TimeSpanText(std::chrono::system_clock::time_point from,
                     std::chrono::system_clock::time_point to);

// A file's name as the window shows it: printable and bounded, whatever the file system holds.
QString FileNameShown(const QString& path);

// The characters a line of text holds at most, as a status line shows it.
inline constexpr size_t kShownLineChars = 512;
// Text from outside the program as the scope shows it: printable, what is not written as
// \xNN (platform::Printable), its backslashes as they are, at most `maxChars` characters.
QString Shown(std::string_view text, size_t maxChars = platform::kShownChars);
// `event` with each of its texts (port, serial and part number, what was lost, an operation's
// name and outcome) so, to be shown.
recording::Event Shown(const recording::Event& event);

// The numbers of `locale` without group separators, as the charts and the readout write them.
QLocale ChartLocale(QLocale locale);

}  // namespace scope

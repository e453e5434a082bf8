// A UTC instant as the local time of the system's time zone, and a local time's offset from UTC
// as every face writes it.
#pragma once

#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// The local time at `msSinceEpoch` (ms since 1970 UTC).
QDateTime LocalTime(int64_t msSinceEpoch);
// The local time at `at`, floored to the millisecond (an instant before 1970 too).
QDateTime LocalTime(std::chrono::system_clock::time_point at);
// "UTC", "UTC+01:00", "UTC-03:30": the offset from UTC of the local time `at`.
std::string UtcOffsetText(const QDateTime& at);

}  // namespace platform

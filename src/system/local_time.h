// A UTC instant as the local time of the system's time zone.
#pragma once

#include <QDateTime>
#include <chrono>
#include <cstdint>

namespace platform {

// The local time at `msSinceEpoch` (ms since 1970 UTC).
QDateTime LocalTime(int64_t msSinceEpoch);
// The local time at `at`, floored to the millisecond (an instant before 1970 too).
QDateTime LocalTime(std::chrono::system_clock::time_point at);

}  // namespace platform

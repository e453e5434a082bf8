// One record of the program's recordings: a whole polling cycle and when it was read.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/protocol/measurement.h"

namespace recording {

// The farthest a time of a recording may be from 1970, either way, in ms: the system clock's
// range (some 292 years). No elapsed time is longer.
inline constexpr int64_t kFarthestMs =
    std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::time_point::max())
        .time_since_epoch()
        .count();

// One whole polling cycle of the six requests, and when it was read.
struct Record : protocol::CycleReading {
  std::chrono::system_clock::time_point utc;
  uint64_t elapsedMs = 0;  // since the recording started
};

}  // namespace recording

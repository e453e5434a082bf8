// One record of the program's recordings: a whole polling cycle and when it was read.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "core/protocol/measurement.h"

namespace recording {

// The farthest a time of a recording may be from 1970, either way, in ms: the system clock's
// range (some 292 years). No elapsed time is longer.
inline constexpr int64_t kFarthestMs =
    std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::time_point::max())
        .time_since_epoch()
        .count();

// A time as ms since the epoch, as recordings keep it.
inline int64_t EpochMs(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// a + b and a - b on the axis of times, held at the ends of int64_t's range rather than
// overflowing.
inline int64_t HeldPlus(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
inline int64_t HeldMinus(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// One whole polling cycle of the six requests, and when it was read.
struct Record : protocol::CycleReading {
  std::chrono::system_clock::time_point utc;
  uint64_t elapsedMs = 0;  // since the recording started
};

}  // namespace recording

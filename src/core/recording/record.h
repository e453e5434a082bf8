// One record of the program's recordings: a whole polling cycle and when it was read.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/protocol/measurement.h"

namespace recording {

// One whole polling cycle of the six requests, and when it was read.
struct Record : protocol::CycleReading {
  std::chrono::system_clock::time_point utc;
  uint64_t elapsedMs = 0;  // since the recording started
};

}  // namespace recording

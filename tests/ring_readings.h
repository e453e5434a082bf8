// Readings of a ring for the tests of the ring's profile and its verdicts: one at an angle, or a
// whole polling cycle of the six requests answered by the simulator's engine, as the programs
// take it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/protocol/tovra_konstante.h"
#include "sim/engine.h"

// A reading at `degrees` with its level and air gap.
inline protocol::CycleReading At(long double degrees, uint16_t level = 1000, long double gap = 500,
                                 bool error = false) {
  protocol::CycleReading r;
  r.degrees = degrees;
  r.signalLevel = level;
  r.airGap = gap;
  r.positionError = error;
  return r;
}

// The six requests asked `msApart` apart from `now` (ms on the engine's clock).
inline protocol::CycleReading EngineCycle(sim::Engine& engine,
                                          const protocol::DeviceProfile& profile, uint32_t now,
                                          uint32_t msApart = 0) {
  protocol::CycleReading cycle;
  for (uint8_t index = 1; index <= 6; ++index) {
    const ByteString reply =
        engine.Receive(static_cast<uint8_t>(PollCommand[index]), now + (index - 1u) * msApart);
    const std::optional<protocol::Reading> reading = protocol::DecodeReply(reply, index, profile);
    EXPECT_TRUE(reading.has_value());
    if (reading) protocol::TakeReply(cycle, *reading, index);
  }
  return cycle;
}

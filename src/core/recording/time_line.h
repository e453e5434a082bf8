// The time a run's records and events are stamped with: a monotonic clock anchored to the wall
// clock when the run starts, so that their times never run back within the run, whatever is done
// to the wall clock meanwhile. A step of the wall clock is told as a clock event of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/event.h"
#include "core/recording/record.h"
#include "system/clock.h"

namespace recording {

// The clocks a time line reads: the wall clock (UTC) and a monotonic one that goes on while the
// system is suspended, so that the time suspended is neither lost nor taken for a clock step.
struct Clocks {
  std::function<std::chrono::system_clock::time_point()> wall;
  std::function<platform::BootClock::time_point()> mono;
};
// The machine's: std::chrono's system clock and platform::BootClock.
Clocks MachineClocks();

// A wall clock that moves against the time line by more than this from one reading to the
// next has stepped.
inline constexpr int64_t kClockStepMs = 1000;

// "clock set back by 3600.0 s", "clock set forward by 5.0 s": how far the wall clock went, in
// any locale.
std::string ClockStepText(const ClockStep& step);

// One run's time: utc = the wall clock at the start + (monotonic now - the start); elapsed_ms =
// monotonic now - the start, to the ms (so utc - elapsed_ms is the same all through the run).
// Each reading also reads the wall clock: where it stands more than kClockStepMs away from the
// time line compared with the reading before (wall clock minus time line, the offset), a clock
// event is due with both offsets, stamped when it was seen (TakeSteps).
//
// Thread-safe: one time line per run, read from any thread.
class TimeLine {
 public:
  // Starting now.
  explicit TimeLine(Clocks clocks = MachineClocks());
  // Started at `start` on the monotonic clock (now or before): the wall clock at the start taken
  // as it stands now less the time since.
  TimeLine(Clocks clocks, platform::BootClock::time_point start);
  TimeLine(const TimeLine&) = delete;
  TimeLine& operator=(const TimeLine&) = delete;

  platform::BootClock::time_point Start() const { return start_; }

  struct Instant {
    std::chrono::system_clock::time_point utc;
    uint64_t elapsedMs = 0;
  };
  // Now on the time line; never before an earlier reading.
  Instant Now();
  // `record` stamped now.
  void Stamp(Record& record);
  // An event of `what` now.
  Event Stamped(decltype(Event::what) what);

  // The clock events due since the last call, in order (at most kMaxSteps: beyond them, the last
  // one says where the wall clock went last).
  std::vector<Event> TakeSteps();
  static constexpr size_t kMaxSteps = 16;

 private:
  // Now, the lock held.
  Instant Read();

  const Clocks clocks_;
  const platform::BootClock::time_point start_;
  std::chrono::system_clock::time_point wallAtStart_;  // to the ms
  std::mutex mutex_;
  int64_t elapsedMs_ = 0;  // the last reading's
  int64_t offsetMs_ = 0;   // the last reading's wall clock minus time line
  std::vector<Event> steps_;
};

}  // namespace recording

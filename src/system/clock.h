// Millisecond tick counter and sleeping, real or virtual.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace platform {

// A monotonic clock that goes on while the system is suspended (Linux's CLOCK_BOOTTIME; where a
// system has none, its CLOCK_MONOTONIC), shaped as std::chrono's clocks. std::chrono's
// steady_clock stops while the system is suspended: a time counted on it falls behind by the time
// suspended.
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

// The system's 32-bit millisecond counter; wraps after about 49.7 days.
uint32_t GetTickCount();
// Suspends the thread (or, under a virtual clock, moves time on without dispatching anything).
void Sleep(uint32_t milliseconds);

// The waits as a literal reading of the algorithm has them: the exchange's collection asking
// the port for its count, and the message-pumping wait dispatching, in a tight loop instead of
// blocking. Off in the program; only the benchmark's baseline turns it on, to show what
// blocking saves.
void SetSpinningWaits(bool on);
bool SpinningWaits();

// A clock that only moves when told to. While one is installed, GetTickCount and Sleep use
// it, and toolkit timers are scheduled on it instead of the system's.
class VirtualClock {
 public:
  explicit VirtualClock(uint32_t start = 0);
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  uint32_t Now() const { return now_; }
  // Moves time on by `ms` without firing timers (a thread blocked in a call).
  void Advance(uint32_t ms) { now_ += ms; }

  // Timers: a due time and a callback. Ids are never 0.
  using TimerId = uint64_t;
  TimerId Schedule(uint32_t dueIn, std::function<void()> fire);
  void Cancel(TimerId id);
  // Fires every timer that is due now, each once, earliest first.
  void FireDue();
  // Milliseconds until the next timer is due (0 when overdue), or -1 with none.
  int64_t NextDueIn() const;

 private:
  struct Entry {
    uint32_t due;
    std::function<void()> fire;
  };
  uint32_t now_;
  TimerId nextId_ = 1;
  std::map<TimerId, Entry> timers_;
};

// The installed virtual clock, or nullptr when the system clock is in use.
VirtualClock* ActiveVirtualClock();

}  // namespace platform

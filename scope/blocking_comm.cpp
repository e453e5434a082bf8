/*
 * Waits for serial bytes by polling the waiting count, sleeping at most a millisecond between
 * looks, until a steady-clock deadline.
 */
#include "scope/blocking_comm.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace scope {

bool BlockingComm::WaitForData(platform::THandle h, uint32_t ms, uint32_t want) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const uint32_t waiting = ports_.Waiting(h);
    if (waiting >= std::max<uint32_t>(want, 1)) return true;
    const Clock::time_point now = Clock::now();
    // At the deadline, any waiting byte counts, even fewer than `want`.
    if (now >= end) return waiting > 0;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(1), end - now));
  }
}

}  // namespace scope

/*
 * Supplies the program's millisecond time, either from the steady clock or from an installed
 * VirtualClock that only moves when told to. GetTickCount and Sleep use the pointer set by the
 * VirtualClock constructor and cleared by its destructor, so constructing a second clock replaces
 * the first. The virtual clock keeps its timers in a map by id. FireDue and NextDueIn order due
 * times by signed 32-bit distance, so timers still sort correctly when the counter wraps.
 */
#include "system/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace platform {

namespace {
bool g_spinning = false;
VirtualClock* g_virtual = nullptr;

// Signed distance from `now` to `due` on the wrapping 32-bit counter.
int64_t Until(uint32_t now, uint32_t due) {
  // If now is 0xFFFFFFF0 and due is 0x10, the result is 32, so due is 32 ahead. Distances of 2^31
  // or more read as negative.
  return static_cast<int32_t>(due - now);
}
}  // namespace

void SetSpinningWaits(bool on) {
  g_spinning = on;
}

bool SpinningWaits() {
  return g_spinning;
}

BootClock::time_point BootClock::now() noexcept {
#if defined(CLOCK_BOOTTIME) || defined(CLOCK_MONOTONIC)
  timespec now{};
#if defined(CLOCK_BOOTTIME)
  // If the boot-time clock fails, the monotonic one is used instead.
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
#endif
    ::clock_gettime(CLOCK_MONOTONIC, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
#else
  return time_point(std::chrono::steady_clock::now().time_since_epoch());
#endif
}

uint32_t GetTickCount() {
  if (g_virtual) return g_virtual->Now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The count is truncated to 32 bits and so wraps.
  return static_cast<uint32_t>(ms.count());
}

void Sleep(uint32_t milliseconds) {
  if (g_virtual) {
    g_virtual->Advance(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

VirtualClock::VirtualClock(uint32_t start) : now_(start) {
  g_virtual = this;
}

VirtualClock::~VirtualClock() {
  // The pointer is cleared only if this clock is still the installed one.
  if (g_virtual == this) g_virtual = nullptr;
}

VirtualClock::TimerId VirtualClock::Schedule(uint32_t dueIn, std::function<void()> fire) {
  const TimerId id = nextId_++;
  timers_[id] = Entry{now_ + dueIn, std::move(fire)};
  return id;
}

void VirtualClock::Cancel(TimerId id) {
  timers_.erase(id);
}

void VirtualClock::FireDue() {
  std::vector<std::pair<int64_t, TimerId>> due;
  for (const auto& [id, entry] : timers_) {
    const int64_t until = Until(now_, entry.due);
    if (until <= 0) due.emplace_back(until, id);
  }
  // The most overdue timers come first; timers due at the same time fire in the order they were
  // scheduled.
  std::sort(due.begin(), due.end());
  for (const auto& [until, id] : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // cancelled by an earlier callback
    auto fire = it->second.fire;        // the callback may reschedule or cancel itself
    timers_.erase(it);
    fire();
  }
}

int64_t VirtualClock::NextDueIn() const {
  int64_t best = -1;
  for (const auto& [id, entry] : timers_) {
    // An overdue timer counts as 0 ms away, so callers advance time by nothing and fire it at
    // once.
    const int64_t until = std::max<int64_t>(0, Until(now_, entry.due));
    if (best < 0 || until < best) best = until;
  }
  return best;
}

VirtualClock* ActiveVirtualClock() {
  return g_virtual;
}

}  // namespace platform

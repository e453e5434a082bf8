/*
 * Stamps records and events with a UTC time made from the wall time at start plus the monotonic
 * elapsed time, so stamps never run back. Each Read compares the wall clock with that time and
 * logs a ClockStep when the difference jumps by more than kClockStepMs. Now and TakeSteps share a
 * mutex.
 */
#include "core/recording/time_line.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace recording {

namespace {
using std::chrono::milliseconds;

int64_t Ms(std::chrono::system_clock::duration d) {
  // floor rounds toward negative infinity: -1.5 ms gives -2.
  return std::chrono::floor<milliseconds>(d).count();
}
}  // namespace

Clocks MachineClocks() {
  return {[] { return std::chrono::system_clock::now(); },
          [] { return platform::BootClock::now(); }};
}

std::string ClockStepText(const ClockStep& step) {
  const bool back = step.newOffsetMs < step.oldOffsetMs;
  const auto from = static_cast<uint64_t>(step.oldOffsetMs);
  const auto to = static_cast<uint64_t>(step.newOffsetMs);
  // The larger offset minus the smaller, so the unsigned difference cannot wrap.
  const uint64_t ms = back ? from - to : to - from;
  char tenths[24];
  // Rounded to tenths: 250 ms gives 2 + 1 = 3, padded to "03", so "0.3"; 3,600,049 ms gives 36000,
  // so "3600.0".
  const auto end = std::to_chars(tenths, tenths + sizeof tenths, ms / 100 + (ms % 100 >= 50)).ptr;
  std::string text(tenths, end);
  if (text.size() < 2) text.insert(0, "0");
  text.insert(text.size() - 1, ".");
  return std::string("clock set ") + (back ? "back" : "forward") + " by " + text + " s";
}

TimeLine::TimeLine(Clocks clocks) : TimeLine(clocks, clocks.mono()) {}

TimeLine::TimeLine(Clocks clocks, platform::BootClock::time_point start)
    : clocks_(std::move(clocks)), start_(start) {
  const auto mono = clocks_.mono();
  const auto wall = clocks_.wall();
  const auto since = std::max(mono - start_, platform::BootClock::duration::zero());
  elapsedMs_ = std::chrono::floor<milliseconds>(since).count();
  // To the ms, so that utc - elapsed_ms stays the same to the ms.
  wallAtStart_ = std::chrono::floor<milliseconds>(wall) - milliseconds(elapsedMs_);
  // The wall clock's part below a millisecond, dropped from wallAtStart_, becomes the starting
  // offset.
  offsetMs_ = Ms(wall - wallAtStart_) - elapsedMs_;
}

TimeLine::Instant TimeLine::Read() {
  const auto mono = clocks_.mono();
  const auto wall = clocks_.wall();
  // A monotonic clock never runs back; a fake one might: the time line does not.
  const int64_t elapsed = std::chrono::floor<milliseconds>(mono - start_).count();
  // Elapsed time never decreases, even if the monotonic source does.
  elapsedMs_ = std::max(elapsedMs_, elapsed);
  const auto utc = wallAtStart_ + milliseconds(elapsedMs_);
  const int64_t offset = Ms(wall - utc);
  if (offset - offsetMs_ > kClockStepMs || offsetMs_ - offset > kClockStepMs) {
    const ClockStep step{offsetMs_, offset};
    // Once the list is full, the last step's new offset is moved on instead.
    if (steps_.size() < kMaxSteps)
      steps_.push_back({utc, static_cast<uint64_t>(elapsedMs_), step});
    else
      std::get<ClockStep>(steps_.back().what).newOffsetMs = offset;
  }
  offsetMs_ = offset;
  return {utc, static_cast<uint64_t>(elapsedMs_)};
}

TimeLine::Instant TimeLine::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Read();
}

void TimeLine::Stamp(Record& record) {
  const Instant now = Now();
  record.utc = now.utc;
  record.elapsedMs = now.elapsedMs;
}

Event TimeLine::Stamped(decltype(Event::what) what) {
  const Instant now = Now();
  return {now.utc, now.elapsedMs, std::move(what)};
}

std::vector<Event> TimeLine::TakeSteps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(steps_, {});
}

}  // namespace recording

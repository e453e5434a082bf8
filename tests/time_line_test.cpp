// The run's time line over a wall clock and a monotonic one of the test's: stepped, jittering,
// suspended, and read in between; what the clock events say, and in which locale.
#include "core/recording/time_line.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using recording::ClockStep;
using recording::Event;
using recording::TimeLine;

// A wall clock and a monotonic clock the test moves.
struct FakeClocks {
  std::chrono::system_clock::time_point wall{std::chrono::milliseconds(1'765'560'600'123)};
  platform::BootClock::time_point mono{std::chrono::hours(5)};

  recording::Clocks Clocks() {
    return {[this] { return wall; }, [this] { return mono; }};
  }
  // Time goes by: both clocks on.
  void Pass(std::chrono::milliseconds ms) {
    wall += ms;
    mono += ms;
  }
};

struct Move {
  std::chrono::milliseconds pass;  // both clocks on
  std::chrono::milliseconds step;  // then the wall clock alone
};

struct Case {
  const char* name;
  std::vector<Move> moves;  // a reading after each
  std::vector<ClockStep> steps;
};

TEST(TimeLineTest, StepsOfTheWallClockAreEventsAndTheLineGoesOn) {
  const std::vector<Case> cases = {
      {"set back by an hour", {{1000ms, 0ms}, {1000ms, -1h}, {1000ms, 0ms}}, {{0, -3'600'000}}},
      {"set forward by 5 s", {{1000ms, 0ms}, {250ms, 5s}, {1000ms, 0ms}}, {{0, 5000}}},
      {"jitter under a second, either way",
       {{10ms, 900ms}, {10ms, -950ms}, {10ms, 800ms}, {10ms, -999ms}, {10ms, 0ms}},
       {}},
      {"a second exactly is not a step", {{10ms, 1000ms}, {10ms, -1000ms}}, {}},
      {"back an hour, then forward again",
       {{1000ms, -1h}, {60'000ms, 0ms}, {1000ms, 1h}},
       {{0, -3'600'000}, {-3'600'000, 0}}},
      {"one step at the first reading, 1001 ms", {{0ms, -1001ms}}, {{0, -1001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClocks clocks;
    const auto wallAtStart = clocks.wall;
    const auto monoAtStart = clocks.mono;
    TimeLine line(clocks.Clocks());
    std::vector<Event> steps;
    std::vector<TimeLine::Instant> seen;  // where each step was seen
    auto last = line.Now();
    EXPECT_EQ(last.elapsedMs, 0u);
    EXPECT_EQ(last.utc, std::chrono::floor<std::chrono::milliseconds>(wallAtStart));
    for (const Move& move : c.moves) {
      clocks.Pass(move.pass);
      clocks.wall += move.step;
      const auto now = line.Now();
      // Never back, whatever the wall clock did; elapsed exactly the monotonic clock's time,
      // and the same distance from the time.
      EXPECT_GE(now.utc, last.utc);
      EXPECT_EQ(now.elapsedMs, static_cast<uint64_t>((clocks.mono - monoAtStart) / 1ms));
      EXPECT_EQ(now.utc - std::chrono::milliseconds(now.elapsedMs),
                std::chrono::floor<std::chrono::milliseconds>(wallAtStart));
      for (Event& step : line.TakeSteps()) {
        steps.push_back(step);
        seen.push_back(now);
      }
      last = now;
    }
    ASSERT_EQ(steps.size(), c.steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      const auto* step = std::get_if<ClockStep>(&steps[i].what);
      ASSERT_NE(step, nullptr);
      EXPECT_EQ(*step, c.steps[i]) << i;
      // Stamped when it was seen.
      EXPECT_EQ(steps[i].utc, seen[i].utc);
      EXPECT_EQ(steps[i].elapsedMs, seen[i].elapsedMs);
    }
    EXPECT_TRUE(line.TakeSteps().empty());
  }
}

// Records and events are stamped from the line; a line started before now counts from its start,
// the wall clock at its start taken as now less the time since; a monotonic clock that ran back
// (a fake one) does not take the line back.
TEST(TimeLineTest, StampsFromItsStart) {
  FakeClocks clocks;
  const auto start = clocks.mono;
  clocks.Pass(2500ms);
  TimeLine line(clocks.Clocks(), start);
  EXPECT_EQ(line.Start(), start);
  recording::Record record;
  line.Stamp(record);
  EXPECT_EQ(record.elapsedMs, 2500u);
  EXPECT_EQ(record.utc, clocks.wall);
  clocks.Pass(40ms);
  clocks.wall -= 10min;
  const Event lost = line.Stamped(recording::Lost{"no whole reply"});
  EXPECT_EQ(lost.elapsedMs, 2540u);
  EXPECT_EQ(lost.utc, record.utc + 40ms);
  EXPECT_EQ(lost.what, (decltype(Event::what){recording::Lost{"no whole reply"}}));
  clocks.mono -= 1s;
  const auto now = line.Now();
  EXPECT_EQ(now.elapsedMs, 2540u);
  EXPECT_EQ(now.utc, lost.utc);
  const std::vector<Event> steps = line.TakeSteps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(std::get<ClockStep>(steps[0].what), (ClockStep{0, -600'000}));
}

// A wall clock stepping again and again while nobody takes the events: the first kMaxSteps - 1
// as they were, the last one ending where the wall clock went last.
TEST(TimeLineTest, KeepsABoundedNumberOfSteps) {
  FakeClocks clocks;
  TimeLine line(clocks.Clocks());
  for (int i = 1; i <= 40; ++i) {
    clocks.wall += i % 2 ? 2s : -3s;
    line.Now();
  }
  const std::vector<Event> steps = line.TakeSteps();
  ASSERT_EQ(steps.size(), TimeLine::kMaxSteps);
  EXPECT_EQ(std::get<ClockStep>(steps[0].what), (ClockStep{0, 2000}));
  EXPECT_EQ(std::get<ClockStep>(steps[1].what), (ClockStep{2000, -1000}));
  EXPECT_EQ(std::get<ClockStep>(steps.back().what).newOffsetMs, -20'000);
}

// The system suspended for two hours while the line runs: the wall clock and the boot clock go
// on, a monotonic clock that stops while suspended (std::chrono::steady_clock) does not. On the
// boot clock the times stay the wall clock's and no step is told; on a clock that stopped they
// would fall two hours behind and a step forward be told that nobody made. A real step while
// suspended is still told, by what it moved.
TEST(TimeLineTest, ASuspendIsNoClockStep) {
  struct Case {
    const char* name;
    bool stopped;                    // the monotonic clock read stops while suspended
    std::chrono::milliseconds step;  // the wall clock set meanwhile
    std::vector<ClockStep> steps;
  };
  const Case cases[] = {
      {"on the boot clock", false, 0ms, {}},
      {"set forward a minute while suspended", false, 1min, {{0, 60'000}}},
      {"set back a minute while suspended", false, -1min, {{0, -60'000}}},
      {"on a clock that stops", true, 0ms, {{0, 7'200'000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClocks clocks;
    TimeLine line(clocks.Clocks());
    const auto start = line.Now();
    clocks.Pass(1500ms);
    const auto before = line.Now();
    // Suspended.
    clocks.wall += 2h + c.step;
    if (!c.stopped) clocks.mono += 2h;
    clocks.Pass(250ms);
    const auto after = line.Now();
    EXPECT_EQ(after.utc - before.utc, c.stopped ? 250ms : 2h + 250ms);
    EXPECT_EQ(after.elapsedMs - before.elapsedMs, c.stopped ? 250u : 7'200'250u);
    if (c.steps.empty()) {
      EXPECT_EQ(after.utc, clocks.wall);
    }
    std::vector<ClockStep> steps;
    for (const Event& event : line.TakeSteps()) steps.push_back(std::get<ClockStep>(event.what));
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(start.utc, before.utc - 1500ms);
  }
}

// The machine's clocks: the monotonic one is the boot clock, which counts the time the system is
// suspended (read between two readings of it).
TEST(TimeLineTest, TheMachinesMonotonicClockCountsSuspend) {
  static_assert(
      std::is_same_v<decltype(recording::Clocks{}.mono()), platform::BootClock::time_point>);
  const auto boot = [] {
    timespec now{};
    EXPECT_EQ(::clock_gettime(CLOCK_BOOTTIME, &now), 0);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  const recording::Clocks machine = recording::MachineClocks();
  for (int i = 0; i < 3; ++i) {
    const auto first = boot();
    const auto read = machine.mono().time_since_epoch();
    const auto last = boot();
    EXPECT_LE(first, read);
    EXPECT_LE(read, last);
  }
}

// The text of a clock event, to a tenth of a second, the same in a decimal-comma locale.
TEST(TimeLineTest, TellsAStepInEveryLocale) {
  struct Text {
    ClockStep step;
    const char* text;
  };
  const Text texts[] = {
      {{0, -3'600'000}, "clock set back by 3600.0 s"},
      {{0, 5000}, "clock set forward by 5.0 s"},
      {{-3'600'000, 0}, "clock set forward by 3600.0 s"},
      {{250, -1001}, "clock set back by 1.3 s"},
      {{0, 49}, "clock set forward by 0.0 s"},
      {{0, 50}, "clock set forward by 0.1 s"},
      {{INT64_MAX, INT64_MIN}, "clock set back by 18446744073709551.6 s"},
  };
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    ASSERT_TRUE(std::setlocale(LC_ALL, locale)) << locale;
    for (const Text& t : texts) EXPECT_EQ(recording::ClockStepText(t.step), t.text) << locale;
  }
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace

// Figures, not pass/fail, of the story of a day of polls every 10 ms held in the scope's History:
// the time to tell it as the records come, to tell it anew for other limits (SetLimits), and
// its entries' memory, for limits seldom broken and for a limit broken every few records; and
// the statistics of the whole day, at once and a slice at a time as the scope works them out.
// Usage: story_bench
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>

#include "core/recording/statistics.h"
#include "core/recording/story.h"
#include "day_readings.h"
#include "figures.h"
#include "scope/reading/history.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kRecords = 8'640'000;
constexpr int64_t kStart = 1'765'560'601'123;

// This thread's processor time, in ms.
double ThreadMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Took {
  double wallMs, processorMs;
};

template <typename Work>
Took Time(Work work) {
  const auto start = Clock::now();
  const double startProcessor = ThreadMs();
  work();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          ThreadMs() - startProcessor};
}

// The entries' memory: each entry and its place in its kind's index.
double EntriesMb(const recording::Story& story) {
  const size_t n = story.Events().size();
  return static_cast<double>(n * (sizeof(recording::StoryEvent) + sizeof(uint32_t))) / 1e6;
}

void Say(const char* what, Took took, const scope::History& history) {
  std::printf("%-52s %9.0f ms (processor %9.0f ms)  %9zu entries, %7.1f MB\n", what, took.wallMs,
              took.processorMs, history.Story().Events().size(), EntriesMb(history.Story()));
}

}  // namespace

int main() {
  const std::string loadBefore = Load();
  std::printf("story_bench: a day of polls every 10 ms (%lld records); load %s\n",
              static_cast<long long>(kRecords), loadBefore.c_str());
  std::printf("an entry: %zu bytes, and 4 in its kind's index\n", sizeof(recording::StoryEvent));

  scope::History history;
  Readings readings;
  const double residentBefore = StatusMb("VmRSS");
  const Took fed = Time([&] {
    history.Add({std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart)),
                 std::nullopt, recording::Found{"sim0", 115200, "A12345", "P-1"}});
    for (int64_t i = 0; i < kRecords; ++i) history.Add(readings.Next(kStart + i * 10));
  });
  std::printf("memory held: %.0f MB\n", StatusMb("VmRSS") - residentBefore);
  Say("told as the records come (History::Add, the store too)", fed, history);

  // The readings' signal level is 2000 with a deviation of 20, the air gap 800 with 2.
  const recording::Limits seldom{1900, std::pair{790.0, 810.0}};
  const recording::Limits often{1990, std::pair{797.0, 803.0}};
  Say("SetLimits: signal 1900, air gap 790:810 (seldom broken)",
      Time([&] { history.SetLimits(seldom); }), history);
  Say("SetLimits: signal 1990, air gap 797:803 (broken often)",
      Time([&] { history.SetLimits(often); }), history);
  Say("SetLimits: none", Time([&] { history.SetLimits({}); }), history);

  // Jumping through the entries broken often.
  history.SetLimits(often);
  const recording::Story& story = history.Story();
  const uint32_t kinds = recording::StoryMask(recording::StoryKind::kLimitBroken);
  size_t jumps = 0;
  int64_t at = kStart - 1;
  const Took walked = Time([&] {
    for (int i = 0; i < 100'000; ++i) {
      const auto next = story.Next(at, kinds);
      if (!next) break;
      at = story.Events()[*next].atMs;
      ++jumps;
    }
  });
  std::printf("Next over limits broken: %zu jumps in %.1f ms (%.2f us each)\n", jumps,
              walked.wallMs, walked.wallMs * 1000 / static_cast<double>(jumps));

  // Statistics of the whole day, at once and in the scope's slices of 50,000 records.
  const recording::Store& store = history.Records();
  const auto range = store.Range();
  const std::span<const recording::Event> events(history.Events());
  const std::span<const double> places(history.EventPlacesMs());
  const Took measured = Time(
      [&] { recording::Measure(store, events, places, often, range->firstMs, range->lastMs + 1); });
  std::printf("Measure, the whole day: %.0f ms (%.1f ns a record)\n", measured.wallMs,
              measured.wallMs * 1e6 / static_cast<double>(kRecords));
  recording::Measuring measuring(store, events, places, often, range->firstMs, range->lastMs + 1);
  double slowest = 0;
  size_t slices = 0;
  const Took stepped = Time([&] {
    bool done = false;
    while (!done) {
      const auto start = Clock::now();
      done = measuring.Step(50'000);
      slowest = std::max(slowest,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      ++slices;
    }
  });
  std::printf("Measuring, %zu slices of 50,000 records: %.0f ms in all, the slowest %.1f ms\n",
              slices, stepped.wallMs, slowest);
  std::printf("load after: %s\n", Load().c_str());
  return 0;
}

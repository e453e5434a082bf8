// Figures, not pass/fail, of the recording store holding a day of polls every 10 ms: its
// memory, the time an append takes, and the time a chart's queries take.
// Usage: store_bench
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/recording/store.h"
#include "day_readings.h"
#include "figures.h"

using recording::Series;
using recording::Store;
using Clock = std::chrono::steady_clock;

namespace {

// A day of polls every 10 ms: 24 h × 3,600 s × 100 polls a second gives 8,640,000 records.
constexpr int64_t kRecords = 8'640'000;
constexpr int64_t kStepMs = 10;
// The number of columns each Envelope and Flags query fills; the heading prints it beside each
// query table.
constexpr size_t kColumns = 1920;

// Keeps the fraction, so a query of 0.25 ms reads 0.25 rather than 0.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Resident memory of this process, in MB.
double ResidentMb() {
  // In /proc/self/statm the first field is the program's total size and the second its resident
  // size, both in pages. If the file cannot be read, both stay 0 and this returns 0 MB.
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  // The resident page count is multiplied by the page size to give bytes, then divided by 1e6 for
  // MB.
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// This thread's processor time, in ms: what a query costs, whatever else the machine runs.
double ThreadMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Seconds and nanoseconds are joined into fractional milliseconds; for example, 2 s and 500,000
  // ns give 2000.5 ms.
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Queries' times, in ms: wall-clock and processor.
struct Times {
  std::vector<double> wall, processor;

  template <typename Query>
  void Time(Query query) {
    // The wall clock is read first and last, so the wall-clock span encloses the processor span.
    const auto start = Clock::now();
    const double startProcessor = ThreadMs();
    query();
    processor.push_back(ThreadMs() - startProcessor);
    wall.push_back(Ms(Clock::now() - start));
  }
  // "median, worst" of each.
  std::string Text() {
    // This sorts the vectors in place, so after Text they are no longer in the order the queries
    // ran. The median is the element at size/2, which is index 25 of 50 (the upper of the two
    // middle values), and the worst is the last element.
    auto spread = [](std::vector<double>& v) {
      std::sort(v.begin(), v.end());
      char text[64];
      std::snprintf(text, sizeof text, "%.3f ms, %.3f ms", v[v.size() / 2], v.back());
      return std::string(text);
    };
    return spread(wall) + " (processor: " + spread(processor) + ")";
  }
};

}  // namespace

int main() {
  const char* cmd = "build/release/store_bench";
  // Read before the store is built, so the table can show the machine's load beside its load at
  // the end.
  const std::string loadBefore = Load();
  const double residentBefore = ResidentMb();

  // An encoder turning once a second, polled every 10 ms for a day (day_readings.h).
  std::mt19937_64 random(1);  // the zooms' and the times' below
  // The timed span includes Readings::Next, as the printed row states, so the append figure
  // includes making each reading.
  Store store;
  Readings readings;
  const int64_t start = 1'700'000'000'000;
  const auto appendStart = Clock::now();
  for (int64_t i = 0; i < kRecords; ++i) {
    // Record i is at start + 10·i; for example, record 1 is at start + 10 ms.
    const int64_t at = start + i * kStepMs;
    store.Append(at, readings.Next(at));
  }
  const double appendMs = Ms(Clock::now() - appendStart);
  const double residentAfter = ResidentMb();
  // One step past the last record, which is at start + 8,639,999 × 10, so the span start to end
  // covers every record.
  const int64_t end = start + kRecords * kStepMs;

  std::printf("| figure | value | goal | command |\n|---|---|---|---|\n");
  std::printf("| records | %lld (24 h at %lld ms) | | %s |\n", static_cast<long long>(kRecords),
              static_cast<long long>(kStepMs), cmd);
  std::printf(
      "| resident memory, whole process | %.1f MB (%.1f MB before the store) | ≤ 400 MB "
      "| %s |\n",
      residentAfter, residentBefore, cmd);
  std::printf("| the store's own bytes | %.1f MB, %.1f bytes a record | | %s |\n",
              static_cast<double>(store.Bytes()) / 1e6,
              static_cast<double>(store.Bytes()) / static_cast<double>(kRecords), cmd);
  std::printf("| append, with making the reading | %.0f ns a record (%.0f ms in all) | | %s |\n",
              appendMs * 1e6 / static_cast<double>(kRecords), appendMs, cmd);

  // Allocated once and reused by every timed query below, so each query writes into the same
  // vectors.
  std::vector<recording::Extent> extents(kColumns);
  std::vector<recording::FlagSpan> flags(kColumns);
  constexpr Series kAll[] = {Series::kDegrees,     Series::kMultiturn,   Series::kSpeed,
                             Series::kTemperature, Series::kSignalLevel, Series::kAirGap};
  // The six series' Envelopes all write into the same extents vector, each overwriting the
  // previous one, followed by one Flags query over the same span.
  auto frame = [&](int64_t t0, int64_t t1) {
    for (Series series : kAll) store.Envelope(series, t0, t1, extents);
    store.Flags(t0, t1, flags);
  };
  const char* heading =
      "| query, %zu columns: median, worst of %d, wall clock (this thread's processor time) | | "
      "| |\n";

  Times whole, wholeFrame;
  for (int i = 0; i < 50; ++i) {
    whole.Time([&] { store.Envelope(Series::kDegrees, start, end, extents); });
    wholeFrame.Time([&] { frame(start, end); });
  }
  std::printf(heading, kColumns, 50);
  std::printf("| Envelope, whole history | %s | ≤ 16 ms | %s |\n", whole.Text().c_str(), cmd);
  std::printf("| six Envelopes and Flags, whole history | %s | | %s |\n", wholeFrame.Text().c_str(),
              cmd);

  // Zooms from a second to the whole day, anywhere in it.
  std::uniform_real_distribution<double> logWidth(std::log(1000.0),
                                                  std::log(static_cast<double>(end - start)));
  Times zooms, zoomFrames;
  for (int i = 0; i < 200; ++i) {
    // The width is drawn evenly in its logarithm between 1,000 ms and the whole day, so short
    // zooms come up as often as long ones; a log draw of ln(60,000) gives a one-minute window.
    const auto width = static_cast<int64_t>(std::exp(logWidth(random)));
    // t0 is at most end − width, so the window never runs past the last record.
    const int64_t t0 = std::uniform_int_distribution<int64_t>(start, end - width)(random);
    zooms.Time([&] { store.Envelope(Series::kDegrees, t0, t0 + width, extents); });
    zoomFrames.Time([&] { frame(t0, t0 + width); });
  }
  std::printf(heading, kColumns, 200);
  std::printf("| Envelope, random zooms of 1 s to 24 h | %s | ≤ 16 ms | %s |\n",
              zooms.Text().c_str(), cmd);
  std::printf("| six Envelopes and Flags, the same zooms | %s | | %s |\n",
              zoomFrames.Text().c_str(), cmd);

  std::uniform_int_distribution<int64_t> anyTime(start, end);
  std::vector<int64_t> times(100'000);
  // The times are drawn before the clock starts, so the random draws are not timed.
  for (int64_t& t : times) t = anyTime(random);
  double sum = 0;
  const auto valueStart = Clock::now();
  // value_or(0) counts a time with no value as 0. The sum is printed at the end so the loop's
  // results are used.
  for (int64_t t : times) sum += store.ValueAt(Series::kDegrees, t)->value.value_or(0);
  const double valueMs = Ms(Clock::now() - valueStart);
  // The mean is the total ms × 1e6 / 100,000 calls, giving ns per call.
  std::printf("| ValueAt, random times (mean of %zu) | %.0f ns | | %s |\n", times.size(),
              valueMs * 1e6 / static_cast<double>(times.size()), cmd);
  std::printf("| machine's load average, before and after | %s; %s | | |\n", loadBefore.c_str(),
              Load().c_str());
  // Printed, so that the queries are not optimised away.
  std::fprintf(stderr, "sum of the values read: %g\n", sum);
  return 0;
}

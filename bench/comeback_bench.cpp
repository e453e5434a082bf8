// Figures, not pass/fail: how long the real tovra2 takes to poll again after each kind of
// fault the simulated encoder makes (the soak test's faults: fault_rig.h), beside how long one
// whole search takes here (this machine's ports, and the encoder's while it is silent). Counted
// from the fault's end (the encoder sound again), or from the dismissal of a "Cable disconnected!"
// warning when one was up, to the first poll request. The soak test asserts only the order of these
// requests; the time depends on the machine, its ports and its load. On an X server (Xvfb) of the
// benchmark's own.
//
// Usage: comeback_bench PROGRAM [ROUNDS]   (ROUNDS faults of each kind, in a random order: 3)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/link/search.h"
#include "fault_rig.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: comeback_bench PROGRAM [ROUNDS]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  XServer x;
  if (!x.Ok()) {
    std::fprintf(stderr, "comeback_bench: no X server (Xvfb)\n");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);

  fault_rig::Rig rig;
  std::string error;
  if (!rig.Setup(error)) {
    std::fprintf(stderr, "comeback_bench: %s\n", error.c_str());
    return 1;
  }
  sim::PtyHost& host = rig.host();
  constexpr uint32_t kGuardMs = 120000;

  // One search over this machine's ports: two identification requests to the silent encoder
  // are one search and one pause apart.
  host.Configure([](sim::EncoderConfig& c) { c.silent = true; });
  if (!rig.Launch(program)) return 1;
  const uint32_t firstV = rig.WaitForFrame(0, fault_rig::IsIdentification, kGuardMs);
  const uint32_t secondV =
      firstV ? rig.WaitForFrame(firstV, fault_rig::IsIdentification, kGuardMs) : 0;
  if (!secondV) {
    std::printf("  %s: no search seen\n", program.c_str());
    return 1;
  }
  const uint32_t search = secondV - firstV - kSearchAgainMs;
  host.Configure([](sim::EncoderConfig& c) { c.silent = false; });
  if (!rig.WaitForComeback(host.Elapsed(), kGuardMs).back) {
    std::printf("  %s: the encoder was not found\n", program.c_str());
    return 1;
  }
  rig.Hold(3000);

  // Every kind `rounds` times, shuffled; the fault's lengths drawn as the soak test draws them.
  std::mt19937 rng(1);
  std::vector<int> kinds;
  for (int k = 0; k < fault_rig::kFaultKinds; ++k) kinds.insert(kinds.end(), rounds, k);
  std::shuffle(kinds.begin(), kinds.end(), rng);
  struct Times {
    std::vector<double> ms;
    int searches = 0;
  };
  std::map<std::string, Times> byKind;
  std::vector<double> all;
  std::string worstKind;
  for (const int k : kinds) {
    rig.Hold(300 + rng() % 1701);
    const std::string kind = rig.MakeFault(k, rng, error);
    if (kind.empty()) {
      std::fprintf(stderr, "comeback_bench: %s\n", error.c_str());
      return 1;
    }
    const uint32_t ended = host.Elapsed();
    const fault_rig::Comeback c = rig.WaitForComeback(ended, kGuardMs);
    if (!rig.Alive() || !c.back) {
      std::printf("  %s: not polling again after \"%s\"%s\n", program.c_str(), kind.c_str(),
                  rig.Alive() ? "" : " (it ended)");
      return 1;
    }
    const double ms = c.back - std::max(ended, rig.dismissedAt());
    byKind[kind].ms.push_back(ms);
    byKind[kind].searches += c.asked;
    if (all.empty() || ms > *std::max_element(all.begin(), all.end())) worstKind = kind;
    all.push_back(ms);
  }
  rig.End();

  std::printf("  %-18s %6s %10s %10s %10s\n", "fault", "count", "median", "worst", "searches");
  for (const auto& [kind, t] : byKind)
    std::printf("  %-18s %6zu %7.0f ms %7.0f ms %10d\n", kind.c_str(), t.ms.size(), Median(t.ms),
                *std::max_element(t.ms.begin(), t.ms.end()), t.searches);
  std::printf(
      "| back to polling after a fault (%zu faults of %d kinds; one whole search here, this "
      "machine's ports and the encoder silent: %u ms) | median %.0f ms, worst %.0f ms (%s) | ≤ one "
      "search + 1 s | bench/run back "
      "|\n",
      all.size(), fault_rig::kFaultKinds, search, Median(all),
      *std::max_element(all.begin(), all.end()), worstKind.c_str());
  return 0;
}

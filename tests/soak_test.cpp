// The real tovra2 against the simulated encoder for a long while, the encoder making faults at
// random (fixed seed): noise, dropped, short, long and garbled replies, a wrong header, the
// position's error bit, the cable pulled and plugged in again. The program must not crash or
// draw a sanitizer report, its memory must stay flat, and after every fault it must be polling
// again, found by the first search that asks the sound encoder: never asked who it is twice
// before it polls. Judged by the order of the requests the encoder hears, not by how long they
// take, which depends on the machine's load (comeback_bench times it: bench/run back). Runs on
// an X display (xvfb-run): a "Cable disconnected!" warning is dismissed as the user would,
// with xdotool.
//
// TOVRA2_SOAK_SECONDS sets the length of the faults phase (60 by default; 3600 for an hour),
// TOVRA2_SOAK_SEED the seed (1). Every kind of fault comes at least once, however long that
// takes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/fault_rig.h"
#include "tests/proc_stats.h"

namespace {

using fault_rig::Comeback;

long EnvNumber(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : otherwise;
}

long Median(std::vector<long> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Only to end a hang: a search here, however slow the machine, takes a fraction of this.
uint32_t HangGuardMs(uint32_t search) {
  return 60000 + 4 * search;
}

TEST(SoakTest, FaultsAtRandomNeverCrashLeakOrKeepTheToolAway) {
  const uint32_t seconds = static_cast<uint32_t>(EnvNumber("TOVRA2_SOAK_SECONDS", 60));
  const unsigned seed = static_cast<unsigned>(EnvNumber("TOVRA2_SOAK_SEED", 1));
  std::mt19937 rng(seed);
  auto between = [&](uint32_t low, uint32_t high) { return low + rng() % (high - low + 1); };

  fault_rig::Rig rig;
  std::string error;
  ASSERT_TRUE(rig.Setup(error)) << error;
  sim::PtyHost& host = rig.host();

  // Launched with the encoder silent: it searches again and again. Two identification
  // requests are one search over this machine's ports and one pause apart; the guard below
  // scales with it.
  host.Configure([](sim::EncoderConfig& c) { c.silent = true; });
  ASSERT_TRUE(rig.Launch(TOVRA2_BINARY));
  const uint32_t firstV = rig.WaitForFrame(0, fault_rig::IsIdentification, 60000);
  ASSERT_NE(firstV, 0u) << rig.StderrText();
  const uint32_t secondV = rig.WaitForFrame(firstV, fault_rig::IsIdentification, 60000);
  ASSERT_NE(secondV, 0u) << rig.StderrText();
  const uint32_t guard = HangGuardMs(secondV - firstV);
  // Answering: the next search that asks finds it.
  host.Configure([](sim::EncoderConfig& c) { c.silent = false; });
  const uint32_t answering = host.Elapsed();
  const Comeback first = rig.WaitForComeback(answering, guard);
  ASSERT_LE(first.asked, 1) << "asked twice and not taken\n" << rig.StderrText();
  ASSERT_NE(first.back, 0u) << rig.StderrText();

  // Warm-up, then the faults.
  rig.Hold(std::min<uint32_t>(10000, seconds * 1000 / 4));
  const uint32_t warmedUp = host.Elapsed();
  const uint32_t end = warmedUp + seconds * 1000;

  std::map<std::string, int> tally;  // faults of each kind
  int faults = 0, searches = 0;
  while ((host.Elapsed() < end || static_cast<int>(tally.size()) < fault_rig::kFaultKinds) &&
         rig.Alive()) {
    rig.Hold(between(300, 2000));  // polling undisturbed for a while
    const std::string kind =
        rig.MakeFault(static_cast<int>(rng() % fault_rig::kFaultKinds), rng, error);
    ASSERT_FALSE(kind.empty()) << error;
    ++faults;
    // From here the encoder answers every request soundly: the first time it is asked who it
    // is, it must be taken and polled. Requests before this moment may have met the fault.
    const uint32_t ended = host.Elapsed();
    const Comeback c = rig.WaitForComeback(ended, guard);
    ASSERT_TRUE(rig.Alive()) << "tovra2 ended during \"" << kind << "\"\n" << rig.StderrText();
    ASSERT_LE(c.asked, 1) << "after \"" << kind << "\" ended at " << ended
                          << " ms, a search asked the sound encoder who it was and did not take "
                             "it: asked again before any poll";
    ASSERT_NE(c.back, 0u) << "not polling again after \"" << kind << "\" (ended at " << ended
                          << " ms) for " << guard << " ms";
    ++tally[kind];
    searches += c.asked;
  }
  rig.Hold(2000);
  ASSERT_TRUE(rig.Alive()) << rig.StderrText();
  const long peak = proc::PeakResidentKb(rig.pid());

  // Memory: the first and last tenth of the faults phase, each by its median. The first warning
  // box builds what every later one reuses: counted from after it, when there was one.
  const uint32_t from = std::max(warmedUp, rig.firstDismissedAt() + 2000);
  std::vector<long> early, late;
  for (const fault_rig::Rig::Sample& s : rig.resident()) {
    if (s.at < from) continue;
    const double part = static_cast<double>(s.at - from) / (host.Elapsed() - from);
    if (part < 0.1) early.push_back(s.kb);
    if (part > 0.9) late.push_back(s.kb);
  }
  const long growth = Median(late) - Median(early);

  const int status = rig.End();
  const std::string diagnostics = rig.StderrText();

  std::printf("soak: seed %u, %u s of faults, %d faults, found again by a search %d times\n", seed,
              seconds, faults, searches);
  for (const auto& [kind, count] : tally) std::printf("  %-18s %6d\n", kind.c_str(), count);
  std::printf("  warnings dismissed: %d\n", rig.dismissed());
  std::printf("  resident: %ld kB early, %ld kB late (growth %ld kB), peak %ld kB\n", Median(early),
              Median(late), growth, peak);

#ifndef TOVRA2_SANITIZED
  // The sanitizers hold freed memory back on purpose: memory is judged without them.
  EXPECT_LT(growth, 1024) << "resident memory grew";
#endif
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status << "\n"
                                                             << diagnostics;
  EXPECT_EQ(diagnostics.find("Sanitizer"), std::string::npos) << diagnostics;
  EXPECT_EQ(diagnostics.find("runtime error"), std::string::npos) << diagnostics;
}

}  // namespace

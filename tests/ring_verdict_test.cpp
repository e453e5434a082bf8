// The verdict on the circle, judged on the worst bin: a limit broken in a bin read fails however
// little was read; one kept passes once 95 % of the circle is read, never before. The same
// verdict for the simulator's eccentric ring whatever angle its shaft starts at, where covered.
#include "core/mounting/ring_verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/protocol/tovra_konstante.h"
#include "sim/engine.h"
#include "tests/ring_readings.h"

namespace {

using recording::Judgement;
using recording::RingProfile;

using Limits = std::pair<std::optional<uint32_t>, std::optional<std::pair<double, double>>>;

TEST(RingVerdictTest, TheWorstBinFailsWhereReadAndPassesOnlyOnceTheCircleIsCovered) {
  // Readings at the middle of bins [0, bins), level 1000 and gap 250 µm, but for one odd bin.
  struct Row {
    const char* what;
    int bins;
    int oddBin;  // -1: none
    uint16_t oddLevel;
    long double oddGap;
    bool oddInError;  // the odd reading's position in error: not binned
    Limits limits;
    std::optional<Judgement> signal, airGap;
    int percent;
  };
  const std::pair<double, double> gap{200, 300};
  const Row rows[] = {
      {"whole circle", 360, -1, 0, 0, false, {900, gap}, Judgement::kPass, Judgement::kPass, 100},
      {"a weak bin",
       360,
       183,
       899,
       250,
       false,
       {900, gap},
       Judgement::kFail,
       Judgement::kPass,
       100},
      {"at the limit",
       360,
       183,
       900,
       300,
       false,
       {900, gap},
       Judgement::kPass,
       Judgement::kPass,
       100},
      {"a wide bin",
       360,
       7,
       1000,
       300.5L,
       false,
       {900, gap},
       Judgement::kPass,
       Judgement::kFail,
       100},
      {"a narrow bin",
       360,
       359,
       1000,
       199,
       false,
       {900, gap},
       Judgement::kPass,
       Judgement::kFail,
       100},
      {"95 %", 342, -1, 0, 0, false, {900, gap}, Judgement::kPass, Judgement::kPass, 95},
      {"95 %, a weak bin",
       342,
       341,
       10,
       250,
       false,
       {900, gap},
       Judgement::kFail,
       Judgement::kPass,
       95},
      {"one bin short",
       341,
       -1,
       0,
       0,
       false,
       {900, gap},
       Judgement::kNotJudged,
       Judgement::kNotJudged,
       94},
      // What is read already breaks a limit: the rest of the circle cannot mend it.
      {"a part with a weak bin",
       54,
       10,
       10,
       400,
       false,
       {900, gap},
       Judgement::kFail,
       Judgement::kFail,
       15},
      {"nothing read",
       0,
       -1,
       0,
       0,
       false,
       {900, gap},
       Judgement::kNotJudged,
       Judgement::kNotJudged,
       0},
      // A position in error gives its cycle no angle: its bin stays empty.
      {"a bin in error",
       342,
       100,
       10,
       0,
       true,
       {900, gap},
       Judgement::kNotJudged,
       Judgement::kNotJudged,
       94},
      {"no limits",
       360,
       183,
       10,
       0,
       false,
       {std::nullopt, std::nullopt},
       std::nullopt,
       std::nullopt,
       100},
      {"the level only",
       30,
       -1,
       0,
       0,
       false,
       {900, std::nullopt},
       Judgement::kNotJudged,
       std::nullopt,
       8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RingProfile profile;
    for (int bin = 0; bin < r.bins; ++bin)
      if (bin == r.oddBin)
        profile.Add(At(bin + 0.5L, r.oddLevel, r.oddGap, r.oddInError));
      else
        profile.Add(At(bin + 0.5L, 1000, 250));
    const recording::CircleVerdict v =
        recording::JudgeCircle(profile, r.limits.first, r.limits.second);
    EXPECT_EQ(v.signal, r.signal);
    EXPECT_EQ(v.airGap, r.airGap);
    EXPECT_EQ(recording::CoveredPercent(profile), r.percent);
    EXPECT_EQ(recording::CircleReadText(profile),
              std::to_string(r.percent) + " % of the circle read");
    EXPECT_EQ(v.covered, r.percent >= 95);
    EXPECT_LE(recording::CoveredShare(profile), profile.Coverage());
    EXPECT_GT(recording::CoveredShare(profile), profile.Coverage() - 0.001);
    if (profile.CoveredBins() == 0) {
      EXPECT_FALSE(v.leastSignal || v.greatestSignal || v.narrowestGap || v.widestGap);
      continue;
    }
    // The worst bin and where it is.
    const bool odd = r.oddBin >= 0 && r.oddBin < r.bins && !r.oddInError;
    ASSERT_TRUE(v.leastSignal && v.narrowestGap && v.widestGap);
    EXPECT_EQ(v.leastSignal->value, odd ? std::min<uint16_t>(r.oddLevel, 1000) : 1000);
    EXPECT_EQ(v.leastSignal->bin, odd && r.oddLevel < 1000 ? r.oddBin : 0);
    EXPECT_EQ(v.narrowestGap->value, odd ? std::min<long double>(r.oddGap, 250) : 250);
    EXPECT_EQ(v.widestGap->value, odd ? std::max<long double>(r.oddGap, 250) : 250);
    EXPECT_EQ(v.widestGap->bin, odd && r.oddGap > 250 ? r.oddBin : 0);
  }
}

TEST(RingVerdictTest, TheShareReadIsRoundedDown) {
  // 341 bins are 94.7 %: "94 %", 0.947, not judged; 359 bins 99.7 %: "99 %".
  for (const auto& [bins, percent, share] :
       {std::tuple{341, 94, 0.947}, std::tuple{342, 95, 0.95}, std::tuple{359, 99, 0.997},
        std::tuple{1, 0, 0.002}, std::tuple{360, 100, 1.0}}) {
    RingProfile profile;
    for (int bin = 0; bin < bins; ++bin) profile.Add(At(bin, 1000, 250));
    EXPECT_EQ(recording::CoveredPercent(profile), percent) << bins;
    EXPECT_DOUBLE_EQ(recording::CoveredShare(profile), share) << bins;
  }
}

// The verdict table: how much of the circle was read against what a bin read breaks. A breach
// fails at any coverage; a limit kept passes from 95 % on, and is not judged below.
TEST(RingVerdictTest, TheVerdictTableOfCoverageAgainstBreach) {
  enum class Breach { kNone, kLowLevel, kNarrowGap, kWideGap, kBoth };
  constexpr Judgement P = Judgement::kPass, F = Judgement::kFail, N = Judgement::kNotJudged;
  struct Row {
    int bins;  // read from 0°
    Breach breach;
    Judgement signal, airGap;
  };
  const Row rows[] = {
      {184, Breach::kNone, N, N},      {184, Breach::kLowLevel, F, N},
      {184, Breach::kNarrowGap, N, F}, {184, Breach::kWideGap, N, F},
      {184, Breach::kBoth, F, F},      {341, Breach::kNone, N, N},
      {341, Breach::kLowLevel, F, N},  {341, Breach::kWideGap, N, F},
      {342, Breach::kNone, P, P},      {342, Breach::kLowLevel, F, P},
      {342, Breach::kNarrowGap, P, F}, {342, Breach::kBoth, F, F},
      {360, Breach::kNone, P, P},      {360, Breach::kWideGap, P, F},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.bins << " bins, breach " << static_cast<int>(r.breach));
    // Level 1000 and gap 250 µm against 900 and 200 to 300 µm; the breach in bin 120.
    RingProfile profile;
    for (int bin = 0; bin < r.bins; ++bin) {
      uint16_t level = 1000;
      long double gap = 250;
      if (bin == 120) {
        if (r.breach == Breach::kLowLevel || r.breach == Breach::kBoth) level = 899;
        if (r.breach == Breach::kNarrowGap) gap = 199.5L;
        if (r.breach == Breach::kWideGap || r.breach == Breach::kBoth) gap = 300.5L;
      }
      profile.Add(At(bin + 0.5L, level, gap));
    }
    const recording::CircleVerdict v =
        recording::JudgeCircle(profile, 900, std::pair{200.0, 300.0});
    EXPECT_EQ(v.signal, r.signal);
    EXPECT_EQ(v.airGap, r.airGap);
    // What was measured is there, judged or not, with where.
    ASSERT_TRUE(v.leastSignal && v.narrowestGap && v.widestGap);
    EXPECT_EQ(v.leastSignal->bin,
              r.breach == Breach::kLowLevel || r.breach == Breach::kBoth ? 120 : 0);
  }
}

TEST(RingVerdictTest, TheSameRingGivesOneVerdictFromEveryStartAngle) {
  // The simulator's ring 60 µm off centre: the gap swings 268 ± 60 µm, the level with it
  // (about 480 to 2100), with its noise; read as tovra2-cli check reads it, a cycle every 4 ms,
  // until the circle is covered or 30 s are gone. A circle not covered: the level fails where a
  // degree read is below its limit (which degrees are read depends on the start), and is not
  // judged where none is; the gap, within its limits everywhere, is not judged.
  struct Row {
    const char* what;
    double degreesPerSecond;
    Limits limits;
    std::optional<Judgement> signal, airGap;  // nothing: not covered
  };
  const Row rows[] = {
      {"the level too low at the widest gap",
       36,
       {500, std::pair{150.0, 350.0}},
       Judgement::kFail,
       Judgement::kPass},
      {"within both", 36, {400, std::pair{150.0, 350.0}}, Judgement::kPass, Judgement::kPass},
      {"the gap too narrow",
       36,
       {400, std::pair{220.0, 350.0}},
       Judgement::kPass,
       Judgement::kFail},
      // 8° a cycle, a little less: the turns fall between the last ones' readings.
      {"turning the other way, fast",
       -1997.3,
       {500, std::pair{220.0, 350.0}},
       Judgement::kFail,
       Judgement::kFail},
      // A turn every 125 ms, read every 4 ms: the same 125 angles turn after turn.
      {"in step with the reading", 2880, {500, std::pair{150.0, 350.0}}, {}, {}},
      {"at rest", 0, {500, std::pair{150.0, 350.0}}, {}, {}},
      {"a turn in a minute", 6, {500, std::pair{150.0, 350.0}}, {}, {}},
  };
  int failedOnPart = 0, notJudgedOnPart = 0;
  for (const Row& r : rows) {
    for (const double start : {0.0, 37.5, 90.0, 181.0, 270.25, 359.9}) {
      SCOPED_TRACE(::testing::Message() << r.what << ", from " << start << "°");
      sim::EncoderConfig config;
      config.ringEccentricityUm = 60;
      config.ringEccentricityDegrees = 212.5;
      config.levelNoise = 3;
      config.degreesPerSecond = r.degreesPerSecond;
      config.startDegrees = start;
      sim::Engine engine(config);
      const protocol::DeviceProfile profile = protocol::DeriveProfile(config.partNumber, 0, 0);
      RingProfile ring;
      for (uint32_t now = 0; now < 30000 && !recording::CircleCovered(ring); now += 4)
        ring.Add(EngineCycle(engine, profile, now));
      const recording::CircleVerdict v =
          recording::JudgeCircle(ring, r.limits.first, r.limits.second);
      EXPECT_EQ(v.covered, r.signal.has_value());
      if (!v.covered) {
        ASSERT_TRUE(v.leastSignal);
        const bool low = v.leastSignal->value < *r.limits.first;
        EXPECT_EQ(v.signal, low ? Judgement::kFail : Judgement::kNotJudged);
        EXPECT_EQ(v.airGap, Judgement::kNotJudged);
        (low ? failedOnPart : notJudgedOnPart) += 1;
        continue;
      }
      EXPECT_EQ(v.signal, r.signal);
      EXPECT_EQ(v.airGap, r.airGap);
      // The worst bins where the ring puts them, within the bins a covered circle may miss.
      ASSERT_TRUE(v.narrowestGap && v.widestGap && v.leastSignal);
      EXPECT_NEAR(static_cast<double>(v.widestGap->value), 328, 2);
      EXPECT_NEAR(static_cast<double>(v.narrowestGap->value), 208, 2);
      EXPECT_NEAR(std::remainder(v.widestGap->bin - 212.5, 360.0), 0, 20);
      EXPECT_NEAR(std::remainder(v.narrowestGap->bin - 32.5, 360.0), 0, 20);
    }
  }
  // Both kinds of part: one that read the weak degrees, one that did not.
  EXPECT_GT(failedOnPart, 0);
  EXPECT_GT(notJudgedOnPart, 0);
}

}  // namespace

// The ring profile against brute force, its limits' bands, the harmonics of the mounting report
// against synthetic turns and the simulated encoder's eccentric ring, and the profile of one
// mounting through steady turns, re-mounts and glitches.
#include "core/mounting/ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/protocol/tovra_konstante.h"
#include "sim/engine.h"
#include "tests/ring_readings.h"

namespace {

using recording::HarmonicFit;
using recording::RingCell;
using recording::RingProfile;
using recording::RingQuantity;

constexpr double kRadians = std::numbers::pi / 180;

// How far apart two angles are round a circle of `period` degrees.
double AngleApart(double a, double b, double period = 360) {
  return std::abs(std::remainder(a - b, period));
}

TEST(RingTest, AnAngleFallsInTheBinOfItsWholeDegreesRoundTheCircle) {
  struct Row {
    long double degrees;
    int bin;
  };
  const Row rows[] = {
      {0, 0},
      {0.5L, 0},
      {1, 1},
      {359.9999L, 359},
      {359.999999999999999L, 359},
      {std::nextafter(360.0L, 0.0L), 359},
      {360, 0},
      {360.5L, 0},
      {719.99L, 359},
      {-0.5L, 359},
      {-1e-15L, 359},
      {-1, 359},
      {-359.5L, 0},
      {-360, 0},
      {-720.25L, 359},
      {1e6L + 3.2L, 283},  // 1000003 = 2777·360 + 283
      {-1e6L, 80},         // -1000000 = -2778·360 + 80
      {1e30L, static_cast<int>(std::fmod(1e30L, 360.0L))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<double>(r.degrees));
    EXPECT_EQ(RingProfile::BinOf(r.degrees), r.bin);
    RingProfile profile;
    ASSERT_TRUE(profile.Add(At(r.degrees)));
    EXPECT_EQ(profile.Cell(r.bin).count, 1u);
    EXPECT_EQ(profile.CoveredBins(), 1);
  }
}

TEST(RingTest, EachBinHoldsTheExtremesAndMeansOfItsReadings) {
  struct Row {
    int readings;
    double errorShare;
  };
  // Sparse (some bins empty) to dense, some readings in error or with no angle.
  const Row rows[] = {{0, 0}, {1, 0}, {150, 0.1}, {5000, 0.2}, {20000, 0.02}};
  std::mt19937_64 rng(0x51A6);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.readings);
    std::uniform_real_distribution<double> angle(-720, 1080);
    std::uniform_int_distribution<int> level(0, 65535);
    std::uniform_real_distribution<double> gap(-50, 1500);
    std::bernoulli_distribution error(row.errorShare);
    std::vector<std::vector<protocol::CycleReading>> bins(RingProfile::kBins);
    RingProfile profile;
    uint64_t skipped = 0;
    for (int i = 0; i < row.readings; ++i) {
      protocol::CycleReading r = At(angle(rng), static_cast<uint16_t>(level(rng)), gap(rng));
      r.positionError = error(rng);
      if (i % 97 == 96) r.degrees = std::numeric_limits<long double>::quiet_NaN();
      const bool taken = !r.positionError && !std::isnan(r.degrees);
      EXPECT_EQ(profile.Add(r), taken);
      if (!taken) {
        ++skipped;
        continue;
      }
      const long double whole = std::floor(r.degrees);
      bins[static_cast<size_t>(((static_cast<int64_t>(whole) % 360) + 360) % 360)].push_back(r);
    }
    EXPECT_EQ(profile.Skipped(), skipped);
    EXPECT_EQ(profile.Count() + skipped, static_cast<uint64_t>(row.readings));
    int covered = 0;
    for (int b = 0; b < RingProfile::kBins; ++b) {
      const std::vector<protocol::CycleReading>& in = bins[static_cast<size_t>(b)];
      const RingCell cell = profile.Cell(b);
      ASSERT_EQ(cell.count, in.size()) << "bin " << b;
      if (in.empty()) {
        EXPECT_EQ(cell.minSignal, 0);
        EXPECT_EQ(cell.meanAirGap, 0);
        continue;
      }
      ++covered;
      uint16_t minLevel = 65535, maxLevel = 0;
      long double minGap = 1e9, maxGap = -1e9, levels = 0, gaps = 0, offsets = 0;
      for (const protocol::CycleReading& r : in) {
        minLevel = std::min(minLevel, r.signalLevel);
        maxLevel = std::max(maxLevel, r.signalLevel);
        minGap = std::min(minGap, r.airGap);
        maxGap = std::max(maxGap, r.airGap);
        levels += r.signalLevel;
        gaps += r.airGap;
        offsets += r.degrees - std::floor(r.degrees);
      }
      const auto n = static_cast<long double>(in.size());
      EXPECT_EQ(cell.minSignal, minLevel) << "bin " << b;
      EXPECT_EQ(cell.maxSignal, maxLevel) << "bin " << b;
      EXPECT_EQ(cell.minAirGap, minGap) << "bin " << b;
      EXPECT_EQ(cell.maxAirGap, maxGap) << "bin " << b;
      EXPECT_NEAR(cell.meanSignal, static_cast<double>(levels / n), 1e-9) << "bin " << b;
      EXPECT_NEAR(cell.meanAirGap, static_cast<double>(gaps / n), 1e-9) << "bin " << b;
      EXPECT_NEAR(cell.meanDegrees, b + static_cast<double>(offsets / n), 1e-9) << "bin " << b;
      EXPECT_GE(cell.meanDegrees, b);
      EXPECT_LE(cell.meanDegrees, b + 1);
    }
    EXPECT_EQ(profile.CoveredBins(), covered);
    EXPECT_DOUBLE_EQ(profile.Coverage(), covered / 360.0);

    profile.Clear();
    EXPECT_EQ(profile.Count(), 0u);
    EXPECT_EQ(profile.Skipped(), 0u);
    EXPECT_EQ(profile.CoveredBins(), 0);
    for (int b = 0; b < RingProfile::kBins; ++b) EXPECT_EQ(profile.Cell(b).count, 0u);
  }
}

TEST(RingTest, ViolationsMarkTheBinsACheckWouldFailOn) {
  // Readings (bin, level, gap); the limits a check judges at their edges.
  struct Reading {
    int bin;
    uint16_t level;
    long double gap;
  };
  const Reading readings[] = {
      {0, 1000, 100},                       // on both lower edges
      {1, 999, 150},                        // one count low
      {1, 2000, 150},                       // ... beside a good one
      {2, 3000, 99.999L},                   // gap too narrow
      {3, 3000, 200},                       // on the upper edge
      {4, 3000, 200.0001L}, {5, 998, 250},  // both
      {359, 0, 150},
  };
  RingProfile profile;
  for (const Reading& r : readings) profile.Add(At(r.bin + 0.5L, r.level, r.gap));
  profile.Add(At(6.5L, 1, 1e6, true));  // in error: left out

  struct Row {
    std::optional<uint32_t> minSignal;
    std::optional<std::pair<double, double>> airGap;
    std::vector<int> low, gap;  // the bins marked
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, {}, {}},
      {1000, std::nullopt, {1, 5, 359}, {}},
      {0, std::nullopt, {}, {}},
      {999, std::nullopt, {5, 359}, {}},
      {std::nullopt, std::pair{100.0, 200.0}, {}, {2, 4, 5}},
      {1000, std::pair{100.0, 200.0}, {1, 5, 359}, {2, 4, 5}},
      {std::nullopt, std::pair{0.0, 1e9}, {}, {}},
      {std::nullopt, std::pair{150.0, 150.0}, {}, {0, 2, 3, 4, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.minSignal.value_or(999999) << " " << (row.airGap ? row.airGap->first : -1)
                 << ":" << (row.airGap ? row.airGap->second : -1));
    const recording::RingViolations v = recording::Violations(profile, row.minSignal, row.airGap);
    // As `tovra2-cli check` judges all readings: it fails where some bin is marked.
    uint32_t minLevel = 65535;
    long double minGap = 1e9, maxGap = -1e9;
    for (const Reading& r : readings) {
      minLevel = std::min<uint32_t>(minLevel, r.level);
      minGap = std::min(minGap, r.gap);
      maxGap = std::max(maxGap, r.gap);
    }
    const bool levelFails = row.minSignal && !(minLevel >= *row.minSignal);
    const bool gapFails =
        row.airGap && !(minGap >= row.airGap->first && maxGap <= row.airGap->second);
    EXPECT_EQ(!row.low.empty(), levelFails);
    EXPECT_EQ(!row.gap.empty(), gapFails);
    for (int b = 0; b < RingProfile::kBins; ++b) {
      const bool low = std::find(row.low.begin(), row.low.end(), b) != row.low.end();
      const bool gap = std::find(row.gap.begin(), row.gap.end(), b) != row.gap.end();
      EXPECT_EQ(v[static_cast<size_t>(b)].lowSignal, low) << "bin " << b;
      EXPECT_EQ(v[static_cast<size_t>(b)].airGap, gap) << "bin " << b;
    }
  }
}

// A turn's curve: a mean and harmonics 1 to 4 as amplitude and the angle of the first maximum.
struct Curve {
  double mean;
  recording::Harmonic h[4];
  double At(double degrees) const {
    double y = mean;
    for (int k = 1; k <= 4; ++k)
      y += h[k - 1].amplitude * std::cos(k * (degrees - h[k - 1].peakDegrees) * kRadians);
    return y;
  }
};

const Curve kCurves[] = {
    {500, {{20, 100}, {3, 40}, {1, 10}, {0.5, 80}}},
    {850.5, {{0, 0}, {7, 170}, {0, 0}, {2, 5}}},
    {120, {{45, 359.5}, {0, 0}, {0, 0}, {0, 0}}},
    {0, {{0.2, 0.25}, {0.4, 179.9}, {0.6, 119.5}, {0.8, 89.9}}},
    {1000, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
};

void ExpectHarmonics(const HarmonicFit& fit, const Curve& curve, double tolerance) {
  ASSERT_EQ(fit.order, 4);
  ASSERT_TRUE(fit.mean.has_value());
  EXPECT_NEAR(*fit.mean, curve.mean, tolerance);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(fit.harmonics[k - 1].has_value());
    const recording::Harmonic& got = *fit.harmonics[k - 1];
    const recording::Harmonic& want = curve.h[k - 1];
    EXPECT_NEAR(got.amplitude, want.amplitude, tolerance);
    EXPECT_GE(got.peakDegrees, 0);
    EXPECT_LT(got.peakDegrees, 360.0 / k);
    // The peak within the angle the tolerance turns the harmonic by.
    if (want.amplitude > 10 * tolerance) {
      EXPECT_LE(AngleApart(got.peakDegrees, want.peakDegrees, 360.0 / k),
                std::asin(tolerance / want.amplitude) / kRadians / k + 1e-9);
    }
  }
}

TEST(RingTest, HarmonicsOfAWholeTurnComeBackExactly) {
  // One angle per bin anywhere within it, taken on each of three turns.
  std::mt19937_64 rng(0x4A12);
  std::uniform_real_distribution<double> within(0, 1);
  for (const Curve& curve : kCurves) {
    SCOPED_TRACE(curve.mean);
    RingProfile profile;
    for (int b = 0; b < RingProfile::kBins; ++b) {
      const double degrees = b + within(rng);
      for (int turn = -1; turn <= 1; ++turn)
        profile.Add(At(degrees + 360 * turn, 1000, curve.At(degrees)));
    }
    const recording::MountingReport report = recording::Mounting(profile);
    EXPECT_EQ(report.coveredBins, 360);
    ExpectHarmonics(report.airGap, curve, 1e-9);
    EXPECT_LT(report.airGap.residualRms, 1e-9);
    ASSERT_TRUE(report.eccentricity.has_value());
    EXPECT_NEAR(report.eccentricity->micrometres, curve.h[0].amplitude, 1e-9);
    if (curve.h[0].amplitude > 0) {
      EXPECT_LT(AngleApart(report.eccentricity->degrees, curve.h[0].peakDegrees), 1e-6);
    }
    // A steady level: no harmonic of it.
    EXPECT_NEAR(report.signalLevel.mean.value_or(0), 1000, 1e-9);
    EXPECT_NEAR(report.signalLevel.harmonics[0].value_or(recording::Harmonic{}).amplitude, 0, 1e-9);
  }
}

TEST(RingTest, HarmonicsWithNoiseComeBackWithinTheirScatter) {
  // Ten noisy readings a bin at angles anywhere within it: the bins' means scatter by
  // sigma/√10, each coefficient by that·√(2/360), about 0.012 µm.
  const double sigma = 0.5;
  std::mt19937_64 rng(0x701);
  std::uniform_real_distribution<double> within(0, 1);
  std::normal_distribution<double> noise(0, sigma);
  for (const Curve& curve : kCurves) {
    SCOPED_TRACE(curve.mean);
    RingProfile profile;
    for (int turn = 0; turn < 10; ++turn) {
      for (int b = 0; b < RingProfile::kBins; ++b) {
        const double degrees = b + within(rng);
        const double gap = curve.At(degrees) + noise(rng);
        // The level the gap would read from, rounded to counts, as the bins' other column.
        const double level = std::round(2000 + 10 * (curve.At(degrees) - curve.mean));
        profile.Add(At(degrees, static_cast<uint16_t>(level), gap));
      }
    }
    const HarmonicFit gap = recording::FitHarmonics(profile, RingQuantity::kAirGap);
    ExpectHarmonics(gap, curve, 0.06);
    const double binScatter = sigma / std::sqrt(10.0);
    EXPECT_NEAR(gap.residualRms, binScatter, 0.25 * binScatter);
    // The level: ten times the curve about 2000, rounded to whole counts.
    Curve level = curve;
    level.mean = 2000;
    for (recording::Harmonic& h : level.h) h.amplitude *= 10;
    ExpectHarmonics(recording::FitHarmonics(profile, RingQuantity::kSignalLevel), level, 0.05);
  }
}

TEST(RingTest, PartOfTheCircleGivesAnEstimateWhereItHoldsTheHarmonic) {
  // A ring's gap with only its first harmonic, over some bins of the circle: where the bins
  // hold it, the fit finds it exactly; within a half circle or with too few bins, not at all.
  const Curve curve{300, {{25, 250}, {0, 0}, {0, 0}, {0, 0}}};
  struct Row {
    const char* what;
    int first, count, step;  // bins first, first + step, ... (count of them, round the circle)
    int order;
  };
  const Row rows[] = {
      {"nothing", 0, 0, 1, 0},
      {"one bin", 17, 1, 1, 0},
      {"a half circle", 0, 180, 1, 0},
      {"a half circle across 0", 270, 180, 1, 0},
      {"a degree more than a half circle", 0, 181, 1, 1},
      {"two thirds across 0", 300, 240, 1, 3},
      {"three quarters", 45, 270, 1, 4},
      {"two clusters opposite", 0, 2, 180, 0},  // only 2 bins
      {"8 bins evenly", 0, 8, 45, 0},
      {"9 bins evenly", 5, 9, 40, 1},
      {"14 bins evenly", 0, 14, 25, 1},
      {"15 bins evenly", 0, 15, 24, 2},
      {"21 bins evenly", 0, 21, 17, 3},
      {"27 bins evenly", 0, 27, 13, 4},
      {"every other bin", 1, 180, 2, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RingProfile profile;
    for (int i = 0; i < row.count; ++i) {
      const double degrees = (row.first + i * row.step) % 360 + 0.5;
      profile.Add(At(degrees, 1000, curve.At(degrees)));
    }
    ASSERT_EQ(profile.CoveredBins(), row.count);
    const recording::MountingReport report = recording::Mounting(profile);
    EXPECT_EQ(report.airGap.order, row.order);
    EXPECT_EQ(report.airGap.bins, row.count);
    for (int k = 1; k <= HarmonicFit::kMaxOrder; ++k)
      EXPECT_EQ(report.airGap.harmonics[k - 1].has_value(), k <= row.order) << k;
    EXPECT_EQ(report.eccentricity.has_value(), row.order >= 1);
    if (row.count == 0) {
      EXPECT_FALSE(report.airGap.mean.has_value());
      continue;
    }
    ASSERT_TRUE(report.airGap.mean.has_value());
    if (row.order == 0) {
      // The bins' plain mean, and how far they are from it.
      double sum = 0, squares = 0;
      for (int i = 0; i < row.count; ++i) sum += curve.At((row.first + i * row.step) % 360 + 0.5);
      for (int i = 0; i < row.count; ++i)
        squares += std::pow(curve.At((row.first + i * row.step) % 360 + 0.5) - sum / row.count, 2);
      EXPECT_NEAR(*report.airGap.mean, sum / row.count, 1e-9);
      EXPECT_NEAR(report.airGap.residualRms, std::sqrt(squares / row.count), 1e-9);
      continue;
    }
    EXPECT_NEAR(*report.airGap.mean, curve.mean, 1e-7);
    EXPECT_NEAR(report.eccentricity->micrometres, curve.h[0].amplitude, 1e-7);
    EXPECT_LT(AngleApart(report.eccentricity->degrees, curve.h[0].peakDegrees), 1e-6);
    for (int k = 2; k <= row.order; ++k)
      EXPECT_NEAR(report.airGap.harmonics[k - 1]->amplitude, 0, 1e-7) << k;
    EXPECT_LT(report.airGap.residualRms, 1e-7);
  }
}

TEST(RingTest, TheMountingReportFindsTheSimulatorsEccentricRing) {
  struct Row {
    const char* partNumber;
    double eccentricity;  // µm
    double angle;         // degrees
    uint16_t level;
    int noise;  // counts either way
    double degreesPerSecond;
    double startDegrees;
    uint32_t spanMs;   // polled from 0 for this long, a cycle every 7 ms
    double tolerance;  // of the eccentricity, relative
  };
  const Row rows[] = {
      {"QRA03-1B18M-CC14", 40, 212.5, 1000, 3, 97, 0, 12000, 0.002},
      {"QRA01-1B20S-CC10", 25, 0, 2500, 3, -97, 30, 12000, 0.002},
      {"QS7xxxxx16xxxxxx", 100, 359, 1000, 0, 120, 180, 9000, 0.002},
      {"QRA07-1B19M-CC10", 60, 90, 20000, 5, 97, 0, 12000, 0.002},
      {"QRA03-1B18M-CC14", 5, 300, 1000, 3, 97, 10, 12000, 0.01},
      {"QRA03-1B18M-CC14", 1, 45, 1000, 2, 97, 10, 12000, 0.02},
      // Three quarters of a turn once: a part of the circle.
      {"QRA03-1B18M-CC14", 30, 135, 1000, 3, 36, 200, 7500, 0.01},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message()
                 << r.partNumber << " " << r.eccentricity << " µm at " << r.angle);
    sim::EncoderConfig config;
    config.partNumber = r.partNumber;
    config.ringEccentricityUm = r.eccentricity;
    config.ringEccentricityDegrees = r.angle;
    config.signalLevel = r.level;
    config.levelNoise = r.noise;
    config.degreesPerSecond = r.degreesPerSecond;
    config.startDegrees = r.startDegrees;
    sim::Engine engine(config);
    const protocol::DeviceProfile profile = protocol::DeriveProfile(r.partNumber, 0, 0);
    RingProfile ring;
    for (uint32_t now = 0; now < r.spanMs; now += 7) ring.Add(EngineCycle(engine, profile, now, 1));

    const recording::MountingReport report = recording::Mounting(ring);
    const double gap0 = std::log(static_cast<double>(r.level)) * profile.AirGapK + profile.AirGapN;
    ASSERT_TRUE(report.eccentricity.has_value());
    const double error = std::abs(report.eccentricity->micrometres - r.eccentricity);
    EXPECT_LE(error, r.tolerance * r.eccentricity);
    EXPECT_LE(AngleApart(report.eccentricity->degrees, r.angle),
              std::max(0.5, std::asin(std::min(1.0, 2 * r.tolerance)) / kRadians));
    ASSERT_TRUE(report.airGap.mean.has_value());
    EXPECT_NEAR(*report.airGap.mean, gap0, 0.01 * r.eccentricity + 0.05);
    // A pure cosine of the gap: the rest is the level's rounding and noise.
    for (int k = 2; k <= report.airGap.order; ++k)
      EXPECT_LT(report.airGap.harmonics[k - 1]->amplitude, 0.02 * r.eccentricity + 0.05) << k;
    EXPECT_LT(report.airGap.residualRms, 0.5);
    // The level is highest where the gap is narrowest.
    ASSERT_TRUE(report.signalLevel.harmonics[0].has_value());
    EXPECT_LE(AngleApart(report.signalLevel.harmonics[0]->peakDegrees, r.angle + 180), 5.0);
  }
}

// A code ring's air gap round the circle: widest by `micrometres` over its mean at `degrees`.
struct RingMount {
  double micrometres;
  double degrees;
  double At(double angle) const {
    return 250 + micrometres * std::cos((angle - degrees) * kRadians);
  }
};

using Clock = std::chrono::system_clock;
const Clock::time_point kT0 = Clock::time_point(std::chrono::milliseconds(1'800'000'000'000));
// A reading every 10 ms.
Clock::time_point TimeOf(int reading) {
  return kT0 + std::chrono::milliseconds(10 * reading);
}

// A shaft read every 10 ms, turning `step` degrees from one reading to the next (reversing
// every 500° where it `reverses`, 400° back), past the first ring until `remountAt` turns of
// travel and the second from then on. The revolutions `glitched` (from 1) read 40 µm more
// over their first third, and `odd` their third from 180° on; the gap reads noise of 2 µm.
// Readings start at 0.35°.
struct MountingRow {
  const char* what;
  double step;
  double turns;  // of travel
  bool reverses;
  std::optional<double> remountAt;
  std::vector<int> glitched, odd;
  // Expected: the restarts for a changed mounting, the profile's first turn (0: not checked)
  // and the mounting it reads at the end.
  uint64_t changes;
  uint64_t firstTurn;
  RingMount read;
};

constexpr RingMount kFirstMount{60, 200}, kSecondMount{20, 90};

struct Watched {
  recording::MountingProfile watch;
  std::optional<Clock::time_point> remountTime;
  int readings = 0;
};

void Watch(const MountingRow& row, Watched& out) {
  std::mt19937_64 rng(0x3E0);
  std::normal_distribution<double> noise(0, 2);
  double travel = 0, swept = 0;  // unwrapped; swept in the current direction
  double direction = 1;
  for (int i = 0; std::abs(travel) < row.turns * 360 || row.reverses; ++i) {
    if (row.reverses && swept >= (direction > 0 ? 500 : 400)) {
      direction = -direction;
      swept = 0;
    }
    if (row.reverses && i * std::abs(row.step) >= row.turns * 360 * 9) break;
    const double angle = 0.35 + travel;
    const bool remounted = row.remountAt && travel >= *row.remountAt * 360;
    if (remounted && !out.remountTime) out.remountTime = TimeOf(i);
    const RingMount& ring = remounted ? kSecondMount : kFirstMount;
    const double within = std::fmod(angle, 360.0);
    const int revolution = static_cast<int>(std::floor(angle / 360)) + 1;
    double gap = ring.At(within) + noise(rng);
    if (std::count(row.glitched.begin(), row.glitched.end(), revolution) && within < 120) gap += 40;
    if (std::count(row.odd.begin(), row.odd.end(), revolution) && within >= 180 && within < 300)
      gap += 40;
    EXPECT_TRUE(out.watch.Add(At(angle, 1000, gap), TimeOf(i)));
    ++out.readings;
    travel += direction * row.step;
    swept += row.step;
  }
}

TEST(RingTest, TheProfileOfAMountingStartsAgainWhereTheRingChangesAndOnlyThere) {
  const MountingRow rows[] = {
      {"steady, with noise", 1.3, 150, false, std::nullopt, {}, {}, 0, 1, kFirstMount},
      {"steady, faster than read", 137.3, 3000, false, std::nullopt, {}, {}, 0, 1, kFirstMount},
      {"steady, turning back and forth", 2.1, 40, true, std::nullopt, {}, {}, 0, 1, kFirstMount},
      {"re-mounted half way through turn 31", 1.3, 60, false, 30.5, {}, {}, 1, 32, kSecondMount},
      {"re-mounted as turn 31 begins", 1.3, 60, false, 30, {}, {}, 1, 31, kSecondMount},
      {"re-mounted, faster than read", 137.3, 3000, false, 1500, {}, {}, 1, 0, kSecondMount},
      {"a glitch through one turn", 1.3, 60, false, std::nullopt, {31}, {}, 0, 1, kFirstMount},
      {"two unlike glitches in a row", 1.3, 60, false, std::nullopt, {31}, {32}, 0, 1, kFirstMount},
      {"a glitch in the second turn", 1.3, 60, false, std::nullopt, {2}, {}, 0, 1, kFirstMount},
      // Read first, and unlike the turns after it: another mounting, left behind.
      {"a first turn unlike the rest", 1.3, 60, false, std::nullopt, {1}, {}, 1, 2, kFirstMount},
  };
  for (const MountingRow& row : rows) {
    SCOPED_TRACE(row.what);
    Watched w;
    Watch(row, w);
    const recording::MountingProfile& watch = w.watch;
    EXPECT_EQ(watch.Changes(), row.changes);
    EXPECT_EQ(watch.Started(),
              row.changes > 0 ? recording::RingStart::kChanged : recording::RingStart::kFirst);
    const std::optional<recording::RingSpan> span = watch.Span();
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->to, TimeOf(w.readings - 1));
    if (row.firstTurn != 0) {
      EXPECT_EQ(span->firstTurn, row.firstTurn);
    }
    if (row.changes == 0) {
      EXPECT_EQ(watch.Profile().Count(), static_cast<uint64_t>(w.readings));
    }
    if (!row.reverses && row.step < 30) {
      // Turning steadily, one turn a revolution: turn k from (k - 1)·360° on.
      const auto firstOf = [&](uint64_t turn) {
        return static_cast<int>(std::ceil(((turn - 1) * 360.0 - 0.35) / row.step));
      };
      EXPECT_EQ(span->from, TimeOf(firstOf(span->firstTurn)));
      EXPECT_EQ(span->lastTurn,
                static_cast<uint64_t>((0.35 + (w.readings - 1) * row.step) / 360) + 1);
    }
    if (row.remountAt) {
      // Nothing of the first ring, and started again within three turns of the new one.
      ASSERT_TRUE(w.remountTime.has_value());
      EXPECT_GE(span->from, *w.remountTime);
      // A turn takes a revolution's readings, or some 40 where the angles come out of order.
      const double turnMs = std::max(360 / std::min(row.step, 30.0), 60.0) * 10;
      const double afterMs =
          std::chrono::duration<double, std::milli>(span->from - *w.remountTime).count();
      EXPECT_LE(afterMs, 3 * turnMs);
    }
    // The mounting read back is the one mounted now, whole.
    const recording::MountingReport report = recording::Mounting(watch.Profile());
    EXPECT_EQ(report.coveredBins, 360);
    ASSERT_TRUE(report.eccentricity.has_value());
    EXPECT_NEAR(report.eccentricity->micrometres, row.read.micrometres, 1.0);
    EXPECT_LE(AngleApart(report.eccentricity->degrees, row.read.degrees), 3.0);
  }
}

// A shaft standing (its readings a turn's for long), then turning: one mounting, its turns
// counted from where it began to turn, the first one with the standing.
TEST(RingTest, TheProfileOfAMountingTakesAShaftStandingStill) {
  recording::MountingProfile watch;
  std::mt19937_64 rng(0x57);
  std::normal_distribution<double> noise(0, 2);
  const int standing = static_cast<int>(recording::MountingProfile::kMaxTurnReadings) * 3 / 2;
  int i = 0;
  for (; i < standing; ++i) watch.Add(At(10.5, 1000, kFirstMount.At(10.5) + noise(rng)), TimeOf(i));
  EXPECT_EQ(watch.WholeTurns(), 0u);
  for (int k = 0; k <= 10 * 240; ++i, ++k) {
    const double angle = 10.5 + 1.5 * k;
    watch.Add(At(angle, 1000, kFirstMount.At(std::fmod(angle, 360)) + noise(rng)), TimeOf(i));
  }
  EXPECT_EQ(watch.WholeTurns(), 10u);
  EXPECT_EQ(watch.WholeTurnsHeld(), 10u);
  EXPECT_EQ(watch.Changes(), 0u);
  EXPECT_EQ(watch.Profile().Count(), static_cast<uint64_t>(i));
  EXPECT_EQ(watch.Span(), (recording::RingSpan{1, 11, kT0, TimeOf(i - 1)}));
}

TEST(RingTest, TheProfileOfAMountingStartsAgainWhenAsked) {
  recording::MountingProfile watch;
  // Before any reading there is nothing to start again.
  watch.Restart(recording::RingStart::kFoundAgain);
  EXPECT_EQ(watch.Started(), recording::RingStart::kFirst);
  EXPECT_FALSE(watch.Span().has_value());

  int i = 0;
  const auto turns = [&](double count, const RingMount& ring) {
    const int end = i + static_cast<int>(count * 360 / 1.5);
    for (; i < end; ++i) {
      const double angle = 0.35 + i * 1.5;
      watch.Add(At(angle, 1000, ring.At(std::fmod(angle, 360))), TimeOf(i));
    }
  };
  turns(10.5, kFirstMount);
  EXPECT_FALSE(watch.Add(At(5, 1000, 250, true), TimeOf(i)));  // no position
  EXPECT_EQ(watch.Span()->lastTurn, 11u);
  EXPECT_EQ(watch.WholeTurns(), 10u);
  EXPECT_EQ(watch.WholeTurnsHeld(), 10u);

  // Found again: the turn under way left unfinished; the next reading begins turn 12.
  watch.Restart(recording::RingStart::kFoundAgain);
  EXPECT_EQ(watch.Started(), recording::RingStart::kFoundAgain);
  EXPECT_FALSE(watch.Span().has_value());
  EXPECT_EQ(watch.WholeTurnsHeld(), 0u);
  EXPECT_EQ(watch.Profile().Count(), 0u);
  EXPECT_EQ(watch.Profile().Skipped(), 0u);
  const int from = i;
  turns(3, kSecondMount);
  ASSERT_TRUE(watch.Span().has_value());
  EXPECT_EQ(watch.Span()->firstTurn, 12u);
  EXPECT_EQ(watch.Span()->from, TimeOf(from));
  // Turns 12 and 13 whole; the third ends with the next reading back where it began.
  EXPECT_EQ(watch.WholeTurnsHeld(), 2u);
  EXPECT_EQ(watch.Changes(), 0u);
  const recording::MountingReport report = recording::Mounting(watch.Profile());
  ASSERT_TRUE(report.eccentricity.has_value());
  EXPECT_NEAR(report.eccentricity->micrometres, kSecondMount.micrometres, 1e-6);

  watch.Restart(recording::RingStart::kCleared);
  EXPECT_EQ(watch.Started(), recording::RingStart::kCleared);
  EXPECT_EQ(watch.Profile().CoveredBins(), 0);
}

// The simulated encoder polled as the scope polls it, turning steadily or faster than it is
// polled: its eccentric ring, levels rounded to counts and noisy, never looks re-mounted.
TEST(RingTest, TheSimulatorsSteadyRingIsOneMounting) {
  for (const double speed : {97.0, -180.0, 20000.0}) {
    SCOPED_TRACE(speed);
    sim::EncoderConfig config;
    config.partNumber = "QRA03-1B18M-CC14";
    config.ringEccentricityUm = 40;
    config.ringEccentricityDegrees = 212.5;
    config.levelNoise = 3;
    config.degreesPerSecond = speed;
    sim::Engine engine(config);
    const protocol::DeviceProfile profile = protocol::DeriveProfile(config.partNumber, 0, 0);
    recording::MountingProfile watch;
    for (uint32_t now = 0; now < 120'000; now += 7)
      watch.Add(EngineCycle(engine, profile, now, 1), kT0 + std::chrono::milliseconds(now));
    EXPECT_EQ(watch.Changes(), 0u);
    EXPECT_GE(watch.WholeTurns(), 20u);
    EXPECT_EQ(watch.Span()->firstTurn, 1u);
  }
}

}  // namespace

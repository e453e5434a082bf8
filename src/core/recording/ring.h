// The readings against the shaft's angle: a profile of one-degree bins over the turns seen,
// the bins outside the limits of a check, and the code ring's mounting read from the air gap's
// harmonics. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/protocol/measurement.h"

namespace recording {

// One bin of the profile: the readings whose angle falls in [bin, bin + 1) degrees. With a
// count of 0 every field is 0.
struct RingCell {
  uint64_t count = 0;
  double meanDegrees = 0;  // the readings' mean angle, within the bin
  uint16_t minSignal = 0;
  double meanSignal = 0;
  uint16_t maxSignal = 0;
  long double minAirGap = 0;  // µm, as the readings carry it
  double meanAirGap = 0;
  long double maxAirGap = 0;
};

// The readings accumulated by angle over any number of turns, in 360 bins of one degree.
class RingProfile {
 public:
  static constexpr int kBins = 360;

  // The bin of an angle in degrees: floor(degrees) mod 360, so 359.9999 is bin 359, 360 bin 0
  // and -0.5 bin 359. `degrees` is finite.
  static int BinOf(long double degrees);

  // Takes a cycle's reading into the bin of its angle; false (and nothing taken) while its
  // position is in error or its angle is not finite. O(1).
  bool Add(const protocol::CycleReading& reading);
  void Clear();

  // Bin `bin` (0 to 359).
  RingCell Cell(int bin) const;
  // The readings taken, and those left out.
  uint64_t Count() const { return count_; }
  uint64_t Skipped() const { return skipped_; }
  // The bins with at least one reading, and their share of the circle (0 to 1).
  int CoveredBins() const { return covered_; }
  double Coverage() const { return static_cast<double>(covered_) / kBins; }

 private:
  struct Sums {
    uint64_t count = 0;
    long double offsets = 0;  // of the angles from the bin's start
    uint16_t minSignal = 0;
    uint16_t maxSignal = 0;
    uint64_t levels = 0;  // not "signals": Qt defines that word
    long double minAirGap = 0;
    long double maxAirGap = 0;
    long double airGaps = 0;
  };
  std::array<Sums, kBins> bins_{};
  uint64_t count_ = 0;
  uint64_t skipped_ = 0;
  int covered_ = 0;
};

// Which limits a bin breaks, judged as `tovra2-cli check` judges its readings: the level below
// `--min-signal`, the air gap outside `--air-gap MIN:MAX`. A bin without readings breaks none.
struct RingViolation {
  bool lowSignal = false;  // its least signal level below the minimum
  bool airGap = false;     // its least air gap below MIN or its greatest above MAX
};
using RingViolations = std::array<RingViolation, RingProfile::kBins>;
// No limit given: no bin breaks it.
RingViolations Violations(const RingProfile& profile, std::optional<uint32_t> minSignal,
                          std::optional<std::pair<double, double>> airGap);

// The limits as a command line gives them (`--min-signal N`, `--air-gap MIN:MAX`), the same for
// every face: nothing where `text` is not one; then the option's words say what it must be.
// N: plain digits, a level from 0 to 65535.
std::optional<uint32_t> MinSignalLimit(std::string_view text);
inline constexpr const char* kMinSignalLimitIs = "a level from 0 to 65535";
// MIN:MAX: two finite numbers of µm as std::from_chars reads them, MIN not above MAX.
std::optional<std::pair<double, double>> AirGapLimit(std::string_view text);
inline constexpr const char* kAirGapLimitIs = "MIN:MAX in \u00B5m, MIN not above MAX";

// A harmonic of order k over the turn, amplitude·cos(k·(θ − peakDegrees)).
struct Harmonic {
  double amplitude = 0;    // in the unit of its quantity, ≥ 0
  double peakDegrees = 0;  // the angle of its first maximum, 0 to 360/k
};

// The harmonics 1 to 4 of one quantity over the turn, fitted by least squares to the means of
// the covered bins at their mean angles:
//   y(θ) = mean + Σ_{k=1..order} a_k·cos(kθ) + b_k·sin(kθ).
// The order is the highest for which the bins hold it: at least 3·(2k+1) covered bins, not
// all of them within a half circle, and no harmonic's coefficients more than
// kMaxNoiseGain times as sensitive to the bins' noise as over as many bins spread evenly round
// the circle. Harmonics above the order are not estimated (nothing); with order 0 there is no
// fit, and `mean` is the plain mean of the bins.
struct HarmonicFit {
  static constexpr int kMaxOrder = 4;
  static constexpr double kMaxNoiseGain = 10;

  int bins = 0;                                              // covered bins taken
  int order = 0;                                             // harmonics fitted
  std::optional<double> mean;                                // nothing without covered bins
  std::array<std::optional<Harmonic>, kMaxOrder> harmonics;  // [k - 1]
  double residualRms = 0;  // of the bins' means from the fitted curve
};

// The fit of the bins' mean air gap (µm) or mean signal level (counts).
enum class RingQuantity { kAirGap, kSignalLevel };
HarmonicFit FitHarmonics(const RingProfile& profile, RingQuantity quantity);

// A code ring mounted off centre: the air gap's first harmonic. `degrees` is where the gap is
// widest.
struct Eccentricity {
  double micrometres = 0;
  double degrees = 0;
};

struct MountingReport {
  int coveredBins = 0;
  HarmonicFit airGap;
  HarmonicFit signalLevel;
  std::optional<Eccentricity> eccentricity;  // nothing where the first harmonic is not fitted
};
MountingReport Mounting(const RingProfile& profile);

}  // namespace recording

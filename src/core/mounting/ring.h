// The readings against the shaft's angle: a profile of one-degree bins over the turns seen,
// the bins outside the limits of a check, the code ring's mounting read from the air gap's
// harmonics, and the profile of one mounting, which starts again when the mounting changes.
// Plain C++.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // The profile whose bins are `cells` (a count of 0: an empty bin), `skipped` readings left
  // out: its Cell(bin) gives cells[bin] back, as a report read back holds them. Each cell is
  // taken as it is: a count above 0, a mean angle within its bin, the means within the extremes.
  static RingProfile FromCells(const std::array<RingCell, kBins>& cells, uint64_t skipped = 0);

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

// Why the profile of a mounting began where it does.
enum class RingStart {
  kFirst,       // with the first reading
  kFoundAgain,  // the encoder was found again: another one, or the same one moved meanwhile
  kChanged,     // the air gap changed beyond its noise while reading: a re-mount
  kCleared,     // the user asked
};

// The turns a profile holds and when they were read.
struct RingSpan {
  // The turns, counted from 1 at the first reading taken; the last maybe not yet whole.
  uint64_t firstTurn = 0;
  uint64_t lastTurn = 0;
  // When the first and the last reading were taken.
  std::chrono::system_clock::time_point from;
  std::chrono::system_clock::time_point to;
  bool operator==(const RingSpan&) const = default;
};

// The readings of one mounting of the code ring: a RingProfile that starts again when the
// encoder is found again (Restart) and when the mounting changes while reading.
//
// The readings are counted in turns. A turn begins with a reading, goes on until every twelfth
// of the circle has been read (in any order: a shaft turning faster than it is read gives its
// angles out of order) and ends at the first reading back in the twelfth it began in, which
// begins the next turn. A steadily turning shaft makes one turn a revolution.
//
// At the end of each turn, the air gap's first harmonic fitted to that turn alone is compared
// with the one fitted to the turns of the profile that agreed so far. Each is fitted by least
// squares to the readings, taken at their bins' middles, with the harmonics up to the fourth as
// far as the readings hold them (as FitHarmonics judges it), from sums kept as the readings come
// (the profile's fitted again once its readings grew by a sixteenth): a turn's end costs a few
// small matrices. They differ where they are further apart than kSigmas standard errors of the
// difference (each fit's error from the spread of its readings about its fitted curve) and
// further than kLeastChangeMicrometres. A turn that differs is held; the next turn decides:
// where it differs too and agrees with the turn held, the mounting changed, and the profile
// starts again with those two turns; where it agrees, the turn held was a glitch, which the
// profile shows but the comparison leaves out. A turn without a first harmonic (too few bins)
// decides nothing. A profile's first turn that differs from the two after it is so taken for
// another mounting. A turn not whole after kMaxTurnReadings readings (a shaft standing, or
// barely turning) begins again, its number kept.
class MountingProfile {
 public:
  static constexpr int kSectors = 12;
  static constexpr double kSigmas = 5;
  static constexpr double kLeastChangeMicrometres = 2;
  static constexpr size_t kMaxTurnReadings = 100'000;

  // Takes `reading`, read at `at`, into the profile and its turn; false (left out, as
  // RingProfile::Add leaves it) while its position is in error or its angle is not finite.
  // O(1), and at the end of a turn O(the turn's bins).
  bool Add(const protocol::CycleReading& reading, std::chrono::system_clock::time_point at);
  // Starts the profile again with the next reading, for `why` (kFoundAgain, kCleared); the turn
  // under way is left unfinished. The turns go on being counted. Before any reading was taken,
  // nothing changes.
  void Restart(RingStart why);

  const RingProfile& Profile() const { return profile_; }
  RingStart Started() const { return start_; }
  // The times the profile started again because the mounting changed.
  uint64_t Changes() const { return changes_; }
  // The turns whole since the first reading.
  uint64_t WholeTurns() const { return turn_ - (turnOpen_ ? 1 : 0); }
  // The whole turns the profile holds: those of Span() that ended, the turn under way not
  // counted.
  uint64_t WholeTurnsHeld() const;
  // The turns and times the profile holds; nothing while it holds no reading.
  std::optional<RingSpan> Span() const;

 private:
  // The air gap's first harmonic as a·cos θ + b·sin θ (µm), and the standard error of a and b.
  struct FirstHarmonic {
    double a = 0, b = 0;
    double error = 0;
  };
  // A bin's air gaps in the turn under way.
  struct BinSums {
    uint32_t count = 0;
    double gaps = 0;
    double squares = 0;
  };
  // The sums of least squares of the air gap over 1, cos θ, sin θ, …, cos 4θ, sin 4θ, θ at the
  // middle of each reading's bin, and the bins the readings fell in.
  struct GapSums {
    static constexpr int kTerms = 2 * HarmonicFit::kMaxOrder + 1;
    std::array<double, kTerms * kTerms> aa{};  // ΣAᵀA, its lower triangle
    std::array<double, kTerms> ay{};           // ΣAᵀy
    double yy = 0;
    uint64_t count = 0;
    std::bitset<RingProfile::kBins> bins;
    // The readings of bin `bin`.
    void Add(int bin, const BinSums& readings);
    GapSums& operator+=(const GapSums& other);
  };
  static std::optional<FirstHarmonic> FitFirst(const GapSums& sums);
  static bool Agree(const FirstHarmonic& x, const FirstHarmonic& y);
  void EndTurn();

  // A reading of the turn under way, as the profile takes it again where the turn begins a new
  // mounting.
  struct TurnReading {
    long double degrees = 0;
    long double airGap = 0;
    uint16_t signalLevel = 0;
  };
  void BeginTurn(int sector, std::chrono::system_clock::time_point at);

  // A turn that differed from the profile, held until the next one decides.
  struct Held {
    std::vector<TurnReading> readings;
    GapSums sums;
    FirstHarmonic fit;
    uint64_t turn = 0;
    std::chrono::system_clock::time_point from;
  };

  RingProfile profile_;
  RingStart start_ = RingStart::kFirst;
  uint64_t changes_ = 0;
  uint64_t firstTurn_ = 0;  // of the profile
  std::optional<std::chrono::system_clock::time_point> from_;
  std::chrono::system_clock::time_point to_;
  GapSums agreed_;                        // of the profile's turns that agreed
  std::optional<FirstHarmonic> settled_;  // fitted to them
  uint64_t settledCount_ = 0;             // when they held this many readings
  std::optional<Held> held_;

  // The turn under way.
  uint64_t turn_ = 0;  // its number; 0 before the first reading
  bool turnOpen_ = false;
  int firstSector_ = 0;
  std::bitset<kSectors> visited_;
  std::vector<TurnReading> turnReadings_;
  std::array<BinSums, RingProfile::kBins> turnBins_{};
  std::vector<int> turnBinsRead_;  // the bins of turnBins_ with readings
  std::chrono::system_clock::time_point turnFrom_;
};

}  // namespace recording

/*
 * Gathers encoder readings by shaft angle into 360 one-degree bins, and from them finds the bins
 * that break the limits, parses the limit options, fits the harmonics of the air gap or signal
 * level by least squares, and reads the ring's eccentricity from the air gap's first harmonic.
 * Both least-squares paths, Fitter over bin means and MountingProfile::FitFirst over running sums,
 * factor their normal equations with the same Cholesky and CholeskySolve. MountingProfile feeds
 * every reading to its RingProfile and also splits placed readings into turns. At each turn's end,
 * called from Add before the next turn begins, it fits that turn's first harmonic, compares it
 * with the agreed turns, and may hold the turn or rebuild the profile from two turns.
 */
#include "core/mounting/ring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace recording {

int RingProfile::BinOf(long double degrees) {
  // The angles an encoder gives, at once.
  if (degrees >= 0 && degrees < kBins) return static_cast<int>(degrees);
  // floor first: the whole degrees are exact in long double, and so is their remainder.
  long double bin = std::fmod(std::floor(degrees), static_cast<long double>(kBins));
  // fmod keeps the sign of its dividend: -0.5 floors to -1, fmod gives -1, and adding 360 gives
  // bin 359.
  if (bin < 0) bin += kBins;
  // The clamp keeps the index within 0 to 359 for the cast to int.
  return std::clamp(static_cast<int>(bin), 0, kBins - 1);
}

namespace {

// Whether a reading has an angle to take it at.
bool Placed(const protocol::CycleReading& reading) {
  // RingProfile::Add and MountingProfile::Add both use this test, so a reading is left out by the
  // same rule in both.
  return !reading.positionError && std::isfinite(reading.degrees);
}

}  // namespace

bool RingProfile::Add(const protocol::CycleReading& reading) {
  if (!Placed(reading)) {
    ++skipped_;
    return false;
  }
  Sums& s = bins_[BinOf(reading.degrees)];
  const uint16_t level = reading.signalLevel;
  const long double gap = reading.airGap;
  // A bin's first reading sets its extremes; otherwise the zero-initialised minimums would stay 0.
  if (s.count == 0) {
    ++covered_;
    s.minSignal = s.maxSignal = level;
    s.minAirGap = s.maxAirGap = gap;
  } else {
    s.minSignal = std::min(s.minSignal, level);
    s.maxSignal = std::max(s.maxSignal, level);
    s.minAirGap = std::min(s.minAirGap, gap);
    s.maxAirGap = std::max(s.maxAirGap, gap);
  }
  ++s.count;
  // The offset from the bin's start is below 1 for a finite angle, and Cell adds the bin back:
  // -0.5 floors to -1, giving offset 0.5 in bin 359, mean angle 359.5.
  s.offsets += reading.degrees - std::floor(reading.degrees);
  s.levels += level;
  s.airGaps += gap;
  ++count_;
  return true;
}

// skipped_ is reset too, so MountingProfile::Restart sees a cleared profile as holding nothing
// left out.
void RingProfile::Clear() {
  bins_.fill({});
  count_ = skipped_ = 0;
  covered_ = 0;
}

// Rebuilds each bin's sums as mean × count, the inverse of what Cell computes.
RingProfile RingProfile::FromCells(const std::array<RingCell, kBins>& cells, uint64_t skipped) {
  RingProfile profile;
  for (int bin = 0; bin < kBins; ++bin) {
    const RingCell& cell = cells[static_cast<size_t>(bin)];
    if (cell.count == 0) continue;
    const auto n = static_cast<long double>(cell.count);
    Sums& s = profile.bins_[static_cast<size_t>(bin)];
    s.count = cell.count;
    // Example: mean angle 200.25 in bin 200 with count 4 gives offsets 1.0, and Cell returns 200 +
    // 1.0/4 = 200.25.
    s.offsets = (cell.meanDegrees - bin) * n;
    s.minSignal = cell.minSignal;
    s.maxSignal = cell.maxSignal;
    // The levels are whole: their sum is too.
    s.levels = static_cast<uint64_t>(std::llround(cell.meanSignal * n));
    s.minAirGap = cell.minAirGap;
    s.maxAirGap = cell.maxAirGap;
    s.airGaps = cell.meanAirGap * n;
    profile.count_ += cell.count;
    ++profile.covered_;
  }
  profile.skipped_ = skipped;
  return profile;
}

RingCell RingProfile::Cell(int bin) const {
  // at() throws std::out_of_range for a bin outside 0 to 359.
  const Sums& s = bins_.at(static_cast<size_t>(bin));
  if (s.count == 0) return {};
  const auto n = static_cast<long double>(s.count);
  RingCell cell;
  cell.count = s.count;
  cell.meanDegrees = static_cast<double>(bin + s.offsets / n);
  cell.minSignal = s.minSignal;
  cell.meanSignal = static_cast<double>(s.levels / n);
  cell.maxSignal = s.maxSignal;
  cell.minAirGap = s.minAirGap;
  cell.meanAirGap = static_cast<double>(s.airGaps / n);
  cell.maxAirGap = s.maxAirGap;
  return cell;
}

RingViolations Violations(const RingProfile& profile, std::optional<uint32_t> minSignal,
                          std::optional<std::pair<double, double>> airGap) {
  RingViolations out{};
  for (int bin = 0; bin < RingProfile::kBins; ++bin) {
    const RingCell cell = profile.Cell(bin);
    if (cell.count == 0) continue;
    RingViolation& v = out[static_cast<size_t>(bin)];
    // Judged on each bin's extremes, so one low reading flags the bin even where its mean is
    // within the limit.
    v.lowSignal = minSignal && cell.minSignal < *minSignal;
    v.airGap = airGap && (cell.minAirGap < airGap->first || cell.maxAirGap > airGap->second);
  }
  return out;
}

namespace {

// The whole of `text` as a number.
template <class T>
bool Number(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars does not take leading whitespace or '+', and stop == end rejects trailing text such
  // as "12x"; an empty text is rejected explicitly.
  return !text.empty() && error == std::errc{} && stop == end;
}

}  // namespace

std::optional<uint32_t> MinSignalLimit(std::string_view text) {
  uint32_t level = 0;
  // An unsigned from_chars rejects "-1"; values from 65536 up to the uint32 range parse but are
  // refused here.
  if (!Number(text, level) || level > 65535) return std::nullopt;
  return level;
}

std::optional<std::pair<double, double>> AirGapLimit(std::string_view text) {
  // Splits at the first colon, so "150:350" gives (150, 350); a second colon is left in the high
  // part, which then fails to parse.
  const size_t colon = text.find(':');
  double low = 0, high = 0;
  if (colon == std::string_view::npos || !Number(text.substr(0, colon), low) ||
      !Number(text.substr(colon + 1), high) || !std::isfinite(low) || !std::isfinite(high) ||
      low > high)
    return std::nullopt;
  return std::make_pair(low, high);
}

namespace {

// `a`, p×p in rows of `stride`, as L·Lᵀ in place, L in its lower triangle (the upper one is
// neither read nor written); false where a pivot is not above `least` (not positive definite).
template <typename T>
bool Cholesky(T* a, size_t p, size_t stride, T least) {
  for (size_t j = 0; j < p; ++j) {
    T d = a[j * stride + j];
    for (size_t k = 0; k < j; ++k) d -= a[j * stride + k] * a[j * stride + k];
    // Written as !(d > least) so that a NaN pivot fails as well.
    if (!(d > least)) return false;
    d = std::sqrt(d);
    a[j * stride + j] = d;
    // Fills column j of L below the diagonal from the entries of earlier columns.
    for (size_t i = j + 1; i < p; ++i) {
      T s = a[i * stride + j];
      for (size_t k = 0; k < j; ++k) s -= a[i * stride + k] * a[j * stride + k];
      a[i * stride + j] = s / d;
    }
  }
  return true;
}

// x with L·Lᵀ·x = b, in place of `b`; L as Cholesky leaves it.
template <typename T>
void CholeskySolve(const T* l, T* b, size_t p, size_t stride) {
  // Forward substitution, L·z = b.
  for (size_t i = 0; i < p; ++i) {
    for (size_t k = 0; k < i; ++k) b[i] -= l[i * stride + k] * b[k];
    b[i] /= l[i * stride + i];
  }
  // Back substitution with Lᵀ, read from L by swapped indices; i-- > 0 counts an unsigned index
  // down to 0.
  for (size_t i = p; i-- > 0;) {
    for (size_t k = i + 1; k < p; ++k) b[i] -= l[k * stride + i] * b[k];
    b[i] /= l[i * stride + i];
  }
}

// Least squares of y over the columns 1, cos θ, sin θ, …, cos Kθ, sin Kθ: the normal equations
// solved by Cholesky in long double, at most 9 unknowns.
class Fitter {
 public:
  // The references to theta and y must outlive the Fitter; p is 2·order + 1, so 9 at order 4.
  Fitter(const std::vector<double>& theta, const std::vector<double>& y, int order)
      : p_(2 * order + 1), theta_(theta), y_(y) {}

  // false where the normal matrix is not positive definite.
  bool Solve() {
    // Only the lower triangle of AᵀA is accumulated, the part Cholesky reads.
    std::vector<long double> a(p_ * p_, 0), rhs(p_, 0), row(p_);
    for (size_t i = 0; i < theta_.size(); ++i) {
      Row(theta_[i], row);
      for (size_t r = 0; r < p_; ++r) {
        rhs[r] += row[r] * y_[i];
        for (size_t c = 0; c <= r; ++c) a[r * p_ + c] += row[r] * row[c];
      }
    }
    // a = L·Lᵀ, L in the lower triangle.
    if (!Cholesky(a.data(), p_, p_, 1e-12L * static_cast<long double>(theta_.size()))) return false;
    // l_ is set only when the factorisation succeeded, so Variance and Value are usable only after
    // Solve returned true.
    l_ = std::move(a);
    coefficients_ = Back(rhs);
    return true;
  }

  // The variance of coefficient `j` per unit variance of the bins: (AᵀA)⁻¹ at (j, j).
  long double Variance(size_t j) const {
    // Solving against unit vector j gives column j of (AᵀA)⁻¹, whose j-th entry is the variance.
    std::vector<long double> unit(p_, 0);
    unit[j] = 1;
    return Back(unit)[j];
  }

  const std::vector<long double>& Coefficients() const { return coefficients_; }

  long double Value(double theta) const {
    std::vector<long double> row(p_);
    Row(theta, row);
    long double v = 0;
    for (size_t j = 0; j < p_; ++j) v += row[j] * coefficients_[j];
    return v;
  }

 private:
  void Row(double theta, std::vector<long double>& row) const {
    row[0] = 1;
    // k runs while 2k < p, that is up to the order: with p = 5, k = 1 and 2 fill entries 1 to 4.
    for (size_t k = 1; 2 * k < p_; ++k) {
      row[2 * k - 1] = std::cos(static_cast<long double>(k) * theta);
      row[2 * k] = std::sin(static_cast<long double>(k) * theta);
    }
  }

  // x with L·Lᵀ·x = b.
  std::vector<long double> Back(std::vector<long double> b) const {
    CholeskySolve(l_.data(), b.data(), p_, p_);
    return b;
  }

  size_t p_;
  const std::vector<double>& theta_;
  const std::vector<double>& y_;
  std::vector<long double> l_;
  std::vector<long double> coefficients_;
};

// The longest run of bins without readings, round the circle.
int LongestEmptyRun(const RingProfile& profile) {
  // With no covered bins the whole circle counts as empty.
  if (profile.CoveredBins() == 0) return RingProfile::kBins;
  int longest = 0, run = 0;
  // Two passes round the circle catch a run that wraps past 359 to 0: empty bins 350 to 359 and 0
  // to 9 make a run of 20.
  for (int i = 0; i < 2 * RingProfile::kBins; ++i) {
    if (profile.Cell(i % RingProfile::kBins).count == 0) {
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  return std::min(longest, RingProfile::kBins);
}

constexpr double kRadians = std::numbers::pi / 180;

}  // namespace

HarmonicFit FitHarmonics(const RingProfile& profile, RingQuantity quantity) {
  std::vector<double> theta, y;
  for (int bin = 0; bin < RingProfile::kBins; ++bin) {
    const RingCell cell = profile.Cell(bin);
    if (cell.count == 0) continue;
    // Angles are taken at each bin's mean angle, not at its middle.
    theta.push_back(cell.meanDegrees * kRadians);
    y.push_back(quantity == RingQuantity::kAirGap ? cell.meanAirGap : cell.meanSignal);
  }
  HarmonicFit fit;
  fit.bins = static_cast<int>(y.size());
  // With no bins: order 0, no mean, residualRms 0.
  if (y.empty()) return fit;
  long double sum = 0;
  for (double v : y) sum += v;
  fit.mean = static_cast<double>(sum / y.size());
  auto rms = [&](auto curve) {
    long double squares = 0;
    for (size_t i = 0; i < y.size(); ++i) {
      const long double r = y[i] - curve(theta[i]);
      squares += r * r;
    }
    return static_cast<double>(std::sqrt(squares / y.size()));
  };
  // This RMS about the plain mean stands where no order is fitted.
  fit.residualRms = rms([&](double) { return static_cast<long double>(*fit.mean); });

  // Bins within a half circle cannot tell a harmonic of the turn from a slope across them.
  if (LongestEmptyRun(profile) >= RingProfile::kBins / 2) return fit;
  const int n = fit.bins;
  // The order needs at least 3·(2k+1) bins: 27 bins give (9 − 1)/2 = 4, 26 give 3, 8 give 0 and
  // skip the loop.
  for (int order = std::min(HarmonicFit::kMaxOrder, (n / 3 - 1) / 2); order >= 1; --order) {
    Fitter fitter(theta, y, order);
    if (!fitter.Solve()) continue;
    // Over n bins evenly round the circle each coefficient's variance is 2/n.
    bool held = true;
    for (size_t j = 1; j < static_cast<size_t>(2 * order + 1); ++j)
      held = held && std::sqrt(fitter.Variance(j) * n / 2) <= HarmonicFit::kMaxNoiseGain;
    if (!held) continue;
    const std::vector<long double>& c = fitter.Coefficients();
    fit.order = order;
    // The fitted constant replaces the plain mean.
    fit.mean = static_cast<double>(c[0]);
    for (int k = 1; k <= order; ++k) {
      const long double a = c[2 * k - 1], b = c[2 * k];
      Harmonic h;
      h.amplitude = static_cast<double>(std::hypot(a, b));
      // a·cos kθ + b·sin kθ peaks where kθ = atan2(b, a).
      const double period = 360.0 / k;
      // Examples: a = 0, b = 1, k = 1 gives 90°; for k = 2, atan2 = -90° gives -45°, moved to 135°
      // within the 180° period.
      double peak = static_cast<double>(std::atan2(b, a)) / kRadians / k;
      peak = std::fmod(peak, period);
      if (peak < 0) peak += period;
      // Rounding can leave the peak equal to the period; it is then taken as 0.
      h.peakDegrees = peak >= period ? 0 : peak;
      fit.harmonics[k - 1] = h;
    }
    fit.residualRms = rms([&](double t) { return fitter.Value(t); });
    // The first order found counting down, and so the highest that holds, is kept.
    break;
  }
  return fit;
}

MountingReport Mounting(const RingProfile& profile) {
  MountingReport report;
  report.coveredBins = profile.CoveredBins();
  report.airGap = FitHarmonics(profile, RingQuantity::kAirGap);
  report.signalLevel = FitHarmonics(profile, RingQuantity::kSignalLevel);
  // An eccentricity is reported only where the air gap's first harmonic was fitted.
  if (const std::optional<Harmonic>& first = report.airGap.harmonics[0])
    report.eccentricity = Eccentricity{first->amplitude, first->peakDegrees};
  return report;
}

// Unlike FitHarmonics, these sums take each reading at its bin's middle, (b + 0.5)°, so the rows
// can be computed once; C++ makes the static initialisation run once.
void MountingProfile::GapSums::Add(int bin, const BinSums& readings) {
  // The terms at each bin's middle, made once.
  static const auto kRows = [] {
    std::array<std::array<double, kTerms>, RingProfile::kBins> rows{};
    for (int b = 0; b < RingProfile::kBins; ++b) {
      rows[b][0] = 1;
      for (int k = 1; k <= HarmonicFit::kMaxOrder; ++k) {
        rows[b][2 * k - 1] = std::cos(k * (b + 0.5) * kRadians);
        rows[b][2 * k] = std::sin(k * (b + 0.5) * kRadians);
      }
    }
    return rows;
  }();
  const std::array<double, kTerms>& row = kRows[static_cast<size_t>(bin)];
  for (int r = 0; r < kTerms; ++r) {
    // All readings of a bin share one row, so each product is weighted by the count; ay and yy use
    // the bin's sums of gaps and squares.
    const double weighted = readings.count * row[r];
    for (int c = 0; c <= r; ++c) aa[r * kTerms + c] += weighted * row[c];
    ay[r] += row[r] * readings.gaps;
  }
  yy += readings.squares;
  count += readings.count;
  bins.set(static_cast<size_t>(bin));
}

MountingProfile::GapSums& MountingProfile::GapSums::operator+=(const GapSums& other) {
  // The sums of disjoint sets of readings add term by term, which is how the agreed turns are
  // merged.
  for (size_t i = 0; i < aa.size(); ++i) aa[i] += other.aa[i];
  for (size_t i = 0; i < ay.size(); ++i) ay[i] += other.ay[i];
  yy += other.yy;
  count += other.count;
  bins |= other.bins;
  return *this;
}

std::optional<MountingProfile::FirstHarmonic> MountingProfile::FitFirst(const GapSums& sums) {
  constexpr int kTerms = GapSums::kTerms;
  const auto n = static_cast<double>(sums.count);
  const auto covered = static_cast<int>(sums.bins.count());
  // The highest order the readings hold, as FitHarmonics takes it: bins enough, and no
  // coefficient much more sensitive to the noise than over readings spread evenly.
  for (int order = std::min(HarmonicFit::kMaxOrder, (covered / 3 - 1) / 2); order >= 1; --order) {
    const int p = 2 * order + 1;
    // ΣAᵀA = L·Lᵀ over the first p terms.
    std::array<double, kTerms* kTerms> l = sums.aa;
    if (!Cholesky(l.data(), static_cast<size_t>(p), kTerms, 1e-9 * n)) continue;
    // x with L·Lᵀ·x = b.
    const auto solve = [&](std::array<double, kTerms> b) {
      CholeskySolve(l.data(), b.data(), static_cast<size_t>(p), kTerms);
      return b;
    };
    // The coefficients' variances per unit variance of a reading: (AᵀA)⁻¹ on its diagonal;
    // over n readings evenly round the circle each is 2/n.
    std::array<double, kTerms> variance{};
    bool held = true;
    for (int j = 1; j < p; ++j) {
      std::array<double, kTerms> unit{};
      unit[j] = 1;
      variance[j] = solve(unit)[j];
      // The same noise-gain test as FitHarmonics, over n readings instead of n bins.
      held = held && std::sqrt(variance[j] * n / 2) <= HarmonicFit::kMaxNoiseGain;
    }
    if (!held) continue;
    const std::array<double, kTerms> x = solve(sums.ay);
    // The readings' scatter about the curve: Σy² − xᵀΣAᵀy over the degrees of freedom left.
    double fitted = 0;
    for (int j = 0; j < p; ++j) fitted += x[j] * sums.ay[j];
    // This is the residual sum of squares from the sums alone, clamped at 0 against rounding; n >
    // p holds because each covered bin has a reading and there are at least 3p bins.
    const double scatter = std::sqrt(std::max(0.0, sums.yy - fitted) / (n - p));
    // The error is the larger of a's and b's standard errors.
    return FirstHarmonic{x[1], x[2], scatter * std::sqrt(std::max(variance[1], variance[2]))};
  }
  return std::nullopt;
}

bool MountingProfile::Agree(const FirstHarmonic& x, const FirstHarmonic& y) {
  const double apart = std::hypot(x.a - y.a, x.b - y.b);
  // Example: errors of 0.3 µm each give 5 × 0.42 = 2.12 µm, above the 2 µm floor; (10, 0) and (11,
  // 1) lie 1.41 apart and agree.
  return apart <= std::max(kSigmas * std::hypot(x.error, y.error), kLeastChangeMicrometres);
}

void MountingProfile::BeginTurn(int sector, std::chrono::system_clock::time_point at) {
  firstSector_ = sector;
  visited_.reset();
  turnReadings_.clear();
  // Only the bins the last turn touched are zeroed, not all 360.
  for (const int bin : turnBinsRead_) turnBins_[static_cast<size_t>(bin)] = {};
  turnBinsRead_.clear();
  turnFrom_ = at;
}

bool MountingProfile::Add(const protocol::CycleReading& reading,
                          std::chrono::system_clock::time_point at) {
  // A reading without a usable angle is counted as skipped by the profile and plays no part in
  // turns.
  if (!Placed(reading)) return profile_.Add(reading);
  const int bin = RingProfile::BinOf(reading.degrees);
  // Each sector spans 30 bins: bin 200 is sector 6.
  const int sector = bin * kSectors / RingProfile::kBins;
  // The reading that closes a turn is the first one of the next turn.
  if (turnOpen_ && visited_.all() && sector == firstSector_) EndTurn();
  if (!turnOpen_) {
    ++turn_;
    turnOpen_ = true;
    BeginTurn(sector, at);
  } else if (turnReadings_.size() >= kMaxTurnReadings) {
    BeginTurn(sector, at);
  }
  visited_.set(static_cast<size_t>(sector));
  turnReadings_.push_back({reading.degrees, reading.airGap, reading.signalLevel});
  BinSums& sums = turnBins_[static_cast<size_t>(bin)];
  if (sums.count == 0) turnBinsRead_.push_back(bin);
  const auto gap = static_cast<double>(reading.airGap);
  ++sums.count;
  sums.gaps += gap;
  sums.squares += gap * gap;
  // from_ is empty after a restart, so the profile's first turn is the one holding its first
  // reading.
  if (!from_) {
    from_ = at;
    firstTurn_ = turn_;
  }
  to_ = at;
  return profile_.Add(reading);
}

void MountingProfile::EndTurn() {
  turnOpen_ = false;
  GapSums turnSums;
  for (const int bin : turnBinsRead_) turnSums.Add(bin, turnBins_[static_cast<size_t>(bin)]);
  const std::optional<FirstHarmonic> turn = FitFirst(turnSums);
  // A turn without a fit neither agrees nor differs; any held turn stays held.
  if (!turn) return;
  // The agreed fit is refreshed once the agreed readings grew by a sixteenth: from 1600 readings,
  // at 1700.
  if (!settled_ || agreed_.count >= settledCount_ + settledCount_ / 16) {
    settled_ = FitFirst(agreed_);
    settledCount_ = agreed_.count;
  }
  // With no agreed fit yet, the turn is simply taken. Agreeing also drops a held turn, whose
  // readings stay in the profile.
  if (!settled_ || Agree(*turn, *settled_)) {
    held_.reset();
    agreed_ += turnSums;
    return;
  }
  // Two differing turns that agree with each other replace the profile with their readings only.
  if (held_ && Agree(*turn, held_->fit)) {
    // A new mounting: its first two turns.
    profile_.Clear();
    for (const std::vector<TurnReading>* readings : {&held_->readings, &turnReadings_})
      for (const TurnReading& r : *readings) {
        protocol::CycleReading again;
        again.degrees = r.degrees;
        again.airGap = r.airGap;
        again.signalLevel = r.signalLevel;
        profile_.Add(again);
      }
    // The agreed sums now hold just those two turns; settled_ is reset so the next turn's end
    // refits it.
    agreed_ = held_->sums;
    agreed_ += turnSums;
    settled_.reset();
    firstTurn_ = held_->turn;
    from_ = held_->from;
    start_ = RingStart::kChanged;
    ++changes_;
    held_.reset();
    return;
  }
  // Replaces any earlier held turn; the moved-from turnReadings_ is cleared by the BeginTurn that
  // follows.
  held_ = Held{std::move(turnReadings_), turnSums, *turn, turn_, turnFrom_};
}

void MountingProfile::Restart(RingStart why) {
  // Nothing was read yet, placed or skipped, so there is nothing to start again.
  if (turn_ == 0 && profile_.Skipped() == 0) return;
  profile_.Clear();
  agreed_ = {};
  settled_.reset();
  start_ = why;
  from_.reset();
  held_.reset();
  // Closing the turn makes the next reading open turn turn_ + 1, so the numbering carries on;
  // changes_ is untouched.
  turnOpen_ = false;
}

uint64_t MountingProfile::WholeTurnsHeld() const {
  // Example: first turn 3 and 5 whole turns gives 3; while the profile's first turn is still open,
  // 0.
  if (!from_ || WholeTurns() < firstTurn_) return 0;
  return WholeTurns() - firstTurn_ + 1;
}

std::optional<RingSpan> MountingProfile::Span() const {
  if (!from_) return std::nullopt;
  // lastTurn is the turn under way, which may not yet be whole.
  return RingSpan{firstTurn_, turn_, *from_, to_};
}

}  // namespace recording

/*
 * Turns a ring profile into the per-degree curves the plots draw, and works out the value scales,
 * tick steps, limit bands and coverage text around them. CurvesOf fills four parallel arrays per
 * bin, ExtentOf reduces them and the limits to one span, RingScaleOf rounds that span to a stepped
 * axis, and KeptRingScale keeps an axis already shown until the span leaves it. The arithmetic
 * stays within the doubles: spans are taken in halves and ends are clamped to the largest double.
 */
#include "scope/ring/ring_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/protocol/number_text.h"

namespace scope {

namespace {

constexpr int kBins = recording::RingProfile::kBins;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLargest = std::numeric_limits<double>::max();

// NaN never equals itself, so without the second test two empty bins would always read as changed.
bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

size_t RingBin(int bin) {
  // The double modulo maps any int into range: bin -1 gives (-1 % kBins + kBins) % kBins = kBins -
  // 1, and bin kBins gives 0.
  return static_cast<size_t>((bin % kBins + kBins) % kBins);
}

bool RingCurves::SameBin(const RingCurves& other, int bin) const {
  const size_t at = RingBin(bin);
  return Same(min[at], other.min[at]) && Same(mean[at], other.mean[at]) &&
         Same(max[at], other.max[at]) && Same(broken[at], other.broken[at]);
}

RingCurves CurvesOf(const recording::RingProfile& profile, recording::RingQuantity quantity,
                    const RingLimits& limits) {
  const recording::RingViolations broken =
      recording::Violations(profile, limits.minSignal, limits.airGap);
  const bool gap = quantity == recording::RingQuantity::kAirGap;
  RingCurves c;
  for (int bin = 0; bin < kBins; ++bin) {
    const auto at = static_cast<size_t>(bin);
    const recording::RingCell cell = profile.Cell(bin);
    // A bin without readings is NaN in all four arrays, so later code can test any one of them.
    if (cell.count == 0) {
      c.min[at] = c.mean[at] = c.max[at] = c.broken[at] = kNaN;
      continue;
    }
    c.min[at] = gap ? static_cast<double>(cell.minAirGap) : cell.minSignal;
    c.mean[at] = gap ? cell.meanAirGap : cell.meanSignal;
    c.max[at] = gap ? static_cast<double>(cell.maxAirGap) : cell.maxSignal;
    c.broken[at] = kNaN;
    // The marked value is the side that broke the air-gap limit: the least when it lies below the
    // low limit, else the greatest.
    if (gap && broken[at].airGap)
      c.broken[at] = cell.minAirGap < limits.airGap->first ? c.min[at] : c.max[at];
    if (!gap && broken[at].lowSignal) c.broken[at] = c.min[at];
  }
  return c;
}

std::optional<ValueSpan> ExtentOf(const RingCurves& curves, std::optional<double> low,
                                  std::optional<double> high) {
  // Starting at +inf and -inf lets any value replace them; with no read bin and no limit, least
  // stays above most and nothing is returned.
  double least = std::numeric_limits<double>::infinity();
  double most = -least;
  for (int bin = 0; bin < kBins; ++bin) {
    const auto at = static_cast<size_t>(bin);
    // Bins are skipped by their mean alone, since CurvesOf makes all four NaN together.
    if (std::isnan(curves.mean[at])) continue;
    least = std::min(least, curves.min[at]);
    most = std::max(most, curves.max[at]);
  }
  for (const std::optional<double>& limit : {low, high})
    if (limit) {
      least = std::min(least, *limit);
      most = std::max(most, *limit);
    }
  if (least > most) return std::nullopt;
  return ValueSpan{least, most};
}

double RingStep(double least) {
  // The negated test also catches NaN; zero, negative, NaN or infinite input gives a step of 1.
  if (!(least > 0) || !std::isfinite(least)) return 1;
  // For least 0.37 the power is 0.1, and the candidates 0.1, 0.2 and 0.25 fall short, so 0.5 is
  // returned.
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (const double times : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    const double step = times * power;
    // Near the top of the double range the multiple can overflow to infinity; least itself is
    // returned then.
    if (step >= least) return std::isfinite(step) ? step : least;
  }
  return least;
}

RingScale RingScaleOf(std::optional<ValueSpan> extent) {
  if (!extent) return {};
  double least = extent->from, most = extent->to;
  // A single value gets a span: 100 becomes 95 to 105, and 0 becomes -0.5 to 0.5.
  if (least == most) {
    const double pad = std::max(std::abs(least) / 20, 0.5);
    least = std::max(least - pad, -kLargest);
    most = std::min(most + pad, kLargest);
  }
  // In halves: the span of any two finite values is finite.
  const double half = most / 2 - least / 2;
  // For 0 to 10: half 5, step RingStep(2) = 2, margin 1, so -1 to 11 rounds out to -2 to 12, and
  // from 0 since no value is negative.
  const double step = RingStep(half * 2 / 5);
  const double margin = half / 5;
  const double low = std::max(least - margin, -kLargest);
  const double high = std::min(most + margin, kLargest);
  RingScale scale{std::max(std::floor(low / step) * step, -kLargest),
                  std::min(std::ceil(high / step) * step, kLargest), step};
  // The test uses the extent as given, not the padded ends, so a padded single value of 0 still
  // starts at 0.
  if (extent->from >= 0) scale.from = std::max(scale.from, 0.0);
  return scale;
}

RingScale KeptRingScale(const std::optional<RingScale>& shown, std::optional<ValueSpan> extent) {
  // Without an extent, a shown scale is kept as it is.
  if (shown && (!extent || shown->Holds(*extent))) return *shown;
  return RingScaleOf(extent);
}

double RingTickStep(ValueSpan span, double pixels, double label) {
  const double half = span.to / 2 - span.from / 2;
  // With no usable length, the step is one that spans the whole axis.
  if (!(pixels > 0)) return RingStep(2 * half);
  // The step is at least twice span × label / pixels: for 0 to 10 over 200 px with 15 px labels
  // that is 1.5, giving 2, and ticks 40 px apart.
  return RingStep(half * (4 * label / pixels));
}

std::vector<ValueSpan> LimitBands(ValueSpan range, std::optional<double> low,
                                  std::optional<double> high) {
  std::vector<ValueSpan> bands;
  // Each band is clipped to the range; a limit outside the range on its own side adds no band.
  if (low && *low > range.from) bands.push_back({range.from, std::min(*low, range.to)});
  if (high && *high < range.to) bands.push_back({std::max(*high, range.from), range.to});
  return bands;
}

std::string CoverageText(const recording::RingProfile& profile,
                         const platform::NumberSeparators& separators) {
  std::string text = std::to_string(profile.CoveredBins()) + " of " + std::to_string(kBins) +
                     "\u00B0 read (" +
                     protocol::NumberText(profile.Coverage() * 100, 9, 1, separators) + " %), " +
                     std::to_string(profile.Count()) + " readings";
  // The left-out note appears only when readings were skipped.
  if (profile.Skipped() > 0)
    text += "; " + std::to_string(profile.Skipped()) + " without a position left out";
  return text;
}

// ---- The pictures -------------------------------------------------------------------------

}  // namespace scope

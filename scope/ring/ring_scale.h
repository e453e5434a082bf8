// The numbers a ring plot is drawn from: a profile's quantity per degree (its least, mean and
// greatest, and the values that break a limit), the extent of the values, the round value
// scales kept while the values stay within them, the ticks' step, the limits' bands, and the
// share of the circle read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mounting/ring.h"
#include "system/locale.h"

namespace scope {

// The index of bin `bin` round the circle: -1 the last, kBins the first.
size_t RingBin(int bin);

// The limits drawn, as tovra2-cli check takes them.
struct RingLimits {
  std::optional<uint32_t> minSignal;
  std::optional<std::pair<double, double>> airGap;  // µm
};

// One quantity of the profile per degree, as the plots draw it: each bin's least, mean and
// greatest value, and the value that breaks a limit (its least signal level, its air gap
// beyond MIN or MAX); NaN where the bin has no readings or breaks nothing.
struct RingCurves {
  std::array<double, recording::RingProfile::kBins> min, mean, max, broken;
  // Whether bin `bin` holds the same values in both (NaN the same as NaN).
  bool SameBin(const RingCurves& other, int bin) const;
};
RingCurves CurvesOf(const recording::RingProfile& profile, recording::RingQuantity quantity,
                    const RingLimits& limits);

// A stretch of the value axis.
struct ValueSpan {
  double from = 0;
  double to = 1;
  bool operator==(const ValueSpan&) const = default;
};
// The least and the greatest of the curves' values and of the limits; nothing with neither.
std::optional<ValueSpan> ExtentOf(const RingCurves& curves, std::optional<double> low,
                                  std::optional<double> high);

// A value axis: its ends are multiples of a round step (1, 2, 2.5 or 5 times a power of ten).
struct RingScale {
  double from = 0;
  double to = 1;
  double step = 0.2;
  ValueSpan Span() const { return {from, to}; }
  bool Holds(ValueSpan extent) const { return from <= extent.from && extent.to <= to; }
  bool operator==(const RingScale&) const = default;
};
// The round scale over `extent` with at least a tenth of it to spare either side, some five
// steps across; from 0 rather than below it where no value is negative (a level, an air gap);
// a single value taken with a twentieth of it either side; 0 to 1 without values. Within the
// doubles: a recording may hold any finite value.
RingScale RingScaleOf(std::optional<ValueSpan> extent);
// The scale `shown` while it holds `extent`, else RingScaleOf(extent): an axis changes only when
// the values leave it.
RingScale KeptRingScale(const std::optional<RingScale>& shown, std::optional<ValueSpan> extent);
// The least round step (1, 2, 2.5 or 5 times a power of ten) not below `least` (> 0).
double RingStep(double least);
// The round step of the ticks of an axis over `span` drawn `pixels` long, its labels `label`
// pixels tall or wide: the labels at least twice that apart.
double RingTickStep(ValueSpan span, double pixels, double label);

// The stretches of `range` outside the limits (below `low`, above `high`), drawn as bands.
std::vector<ValueSpan> LimitBands(ValueSpan range, std::optional<double> low,
                                  std::optional<double> high);

// "356 of 360° read (98.9 %), 12345 readings" (and "; 12 left out" for readings without a
// position), with `separators`.
std::string CoverageText(const recording::RingProfile& profile,
                         const platform::NumberSeparators& separators);

}  // namespace scope

// A verdict on what varies round the circle (the signal level, the air gap), from the worst of
// the ring profile's bins. A limit broken in a bin read fails, however little of the circle was
// read: that bin breaks it whatever angle the shaft started at. A limit kept passes only once the
// turns have covered the circle; until then it is not judged, for the bins not read may break
// it. Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/mounting/ring.h"

namespace recording {

// Bins with readings a verdict on the circle needs: 342 of 360, 95 %.
inline constexpr int kJudgedBins = RingProfile::kBins * 95 / 100;

// Whether the turns read have covered enough of the circle to judge it.
bool CircleCovered(const RingProfile& profile);
// The share of the circle read in whole percent, rounded down: never 95 while not covered.
int CoveredPercent(const RingProfile& profile);
// The share of the circle read, rounded down to a thousandth: 0.972, as a program reads it.
double CoveredShare(const RingProfile& profile);
// "15 % of the circle read".
std::string CircleReadText(const RingProfile& profile);

enum class Judgement { kPass, kFail, kNotJudged };

// The worst of the covered bins: a value and the bin it is in (its first degree).
template <class T>
struct WorstBin {
  T value{};
  int bin = 0;
};

struct CircleVerdict {
  int coveredBins = 0;
  bool covered = false;  // CircleCovered
  // Over the covered bins, nothing without any: the least and the greatest signal level, the
  // narrowest and the widest air gap (µm), each with the first bin that holds it.
  std::optional<WorstBin<uint16_t>> leastSignal, greatestSignal;
  std::optional<WorstBin<long double>> narrowestGap, widestGap;
  // For each limit given: kFail where a bin read breaks it, whatever was covered; else kPass
  // once covered, kNotJudged before.
  std::optional<Judgement> signal, airGap;
};

// `minSignal` as `--min-signal N`, `airGap` as `--air-gap MIN:MAX`: a bin breaks them as
// Violations says.
CircleVerdict JudgeCircle(const RingProfile& profile, std::optional<uint32_t> minSignal,
                          std::optional<std::pair<double, double>> airGap);

}  // namespace recording

/*
 * Turns a ring profile's bin coverage into share-of-circle figures and a caption, and judges the
 * signal level and air gap limits over the bins read. JudgeCircle takes coverage from CoveredBins
 * and the per-bin breaches from Violations. It walks the bins once, keeping the extremes through
 * Take. A breach in any bin read fails a limit; otherwise coverage decides between pass and not
 * judged.
 */
#include "core/mounting/ring_verdict.h"

namespace recording {

bool CircleCovered(const RingProfile& profile) {
  return profile.CoveredBins() >= kJudgedBins;
}

int CoveredPercent(const RingProfile& profile) {
  // Integer division rounds down: 341 bins give 34100 / 360 = 94, not 95.
  return profile.CoveredBins() * 100 / RingProfile::kBins;
}

double CoveredShare(const RingProfile& profile) {
  // 350 bins give 350000 / 360 = 972, so 0.972.
  return (profile.CoveredBins() * 1000 / RingProfile::kBins) / 1000.0;
}

std::string CircleReadText(const RingProfile& profile) {
  return std::to_string(CoveredPercent(profile)) + " % of the circle read";
}

namespace {

template <class T, class Worse>
void Take(std::optional<WorstBin<T>>& worst, T value, int bin, Worse worse) {
  // The strict comparison keeps the earlier bin on a tie, and bins are scanned upward, so the
  // lowest bin holding the extreme wins.
  if (!worst || worse(value, worst->value)) worst = WorstBin<T>{value, bin};
}

}  // namespace

CircleVerdict JudgeCircle(const RingProfile& profile, std::optional<uint32_t> minSignal,
                          std::optional<std::pair<double, double>> airGap) {
  CircleVerdict v;
  v.coveredBins = profile.CoveredBins();
  v.covered = CircleCovered(profile);
  const RingViolations violations = Violations(profile, minSignal, airGap);
  bool lowSignal = false, gapOutside = false;
  const auto less = [](auto a, auto b) { return a < b; };
  const auto more = [](auto a, auto b) { return a > b; };
  for (int bin = 0; bin < RingProfile::kBins; ++bin) {
    const RingCell cell = profile.Cell(bin);
    // Bins without readings are skipped so their zero defaults never become extremes.
    if (cell.count == 0) continue;
    Take(v.leastSignal, cell.minSignal, bin, less);
    Take(v.greatestSignal, cell.maxSignal, bin, more);
    Take(v.narrowestGap, cell.minAirGap, bin, less);
    Take(v.widestGap, cell.maxAirGap, bin, more);
    lowSignal = lowSignal || violations[static_cast<size_t>(bin)].lowSignal;
    gapOutside = gapOutside || violations[static_cast<size_t>(bin)].airGap;
  }
  const auto judge = [&](bool broken) {
    // The breach is tested before coverage, so a fail holds even on a barely read circle.
    return broken ? Judgement::kFail : v.covered ? Judgement::kPass : Judgement::kNotJudged;
  };
  // A limit not given leaves its judgement empty.
  if (minSignal) v.signal = judge(lowSignal);
  if (airGap) v.airGap = judge(gapOutside);
  return v;
}

}  // namespace recording

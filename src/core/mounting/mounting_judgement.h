// The verdict on a code ring's mounting against tolerances, what to do about an eccentric ring,
// and how a mounting compares with an earlier one (did the adjustment help?). The same for the
// scope, its printed report and tovra2-cli ring. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mounting/ring.h"
#include "core/mounting/ring_verdict.h"
#include "core/protocol/number_text.h"

namespace recording {

// The tolerances of a mounting: `--max-eccentricity UM`, `--min-signal N`, `--air-gap MIN:MAX`.
struct Tolerances {
  std::optional<double> maxEccentricity;  // µm
  std::optional<uint32_t> minSignal;
  std::optional<std::pair<double, double>> airGap;  // µm
  bool operator==(const Tolerances&) const = default;
};

// `--max-eccentricity UM`: a finite number of µm, 0 or more; nothing for any other text.
std::optional<double> MaxEccentricityLimit(std::string_view text);
inline constexpr const char* kMaxEccentricityIs = "a number of \u00B5m, 0 or more";

// The correction of an eccentric ring, in a technician's terms: turn the shaft until the reading
// head faces the ring where its gap is widest (the shaft's angle `turnToDegrees`, the
// eccentricity's), then move the ring towards the head by `moveMicrometres` (the eccentricity).
struct Correction {
  double turnToDegrees = 0;
  double moveMicrometres = 0;
  bool operator==(const Correction&) const = default;
};

// The whole turns a verdict rests on: those read, and those asked for (tovra2-cli ring --turns;
// nothing where none were asked, as in the scope).
struct TurnsRead {
  uint64_t whole = 0;
  std::optional<uint64_t> asked;
  // Fewer whole turns read than asked.
  bool Short() const { return asked && whole < *asked; }
  bool operator==(const TurnsRead&) const = default;
};
// "1 of 3 whole turns read".
std::string TurnsReadText(const TurnsRead& turns);

// One criterion: its measured value, its limit, and the judgement (kNotJudged where nothing read
// breaks it but the circle, or the whole turns asked, are not read enough to pass it, or the
// figure is not fitted).
struct MountingCriterion {
  enum class Name { kEccentricity, kSignalLevel, kAirGap };
  Name name = Name::kEccentricity;
  Judgement judgement = Judgement::kNotJudged;
  bool operator==(const MountingCriterion&) const = default;
};

struct MountingVerdict {
  CircleVerdict circle;                         // the signal level and the air gap round the circle
  std::optional<Eccentricity> eccentricity;     // as fitted
  std::optional<Judgement> eccentricityJudged;  // for --max-eccentricity given
  std::optional<TurnsRead> turns;               // as judged, where known
  // The criteria given, in the order eccentricity, signal level, air gap.
  std::vector<MountingCriterion> criteria;
  // Over the criteria: kFail where any failed, else kNotJudged where any is not judged, else
  // kPass; kNotJudged without criteria.
  Judgement overall = Judgement::kNotJudged;
  // For an eccentric ring: where the eccentricity is fitted and fails its tolerance, or where no
  // tolerance is given for it; nothing where it passes.
  std::optional<Correction> correction;
};

// The verdict on `profile` and its report, over `turns` where known. A limit of the signal level
// or the air gap broken in a degree read fails, however little was read (JudgeCircle); the
// eccentricity is fitted to the whole circle, and judged only once it is covered. A criterion
// kept passes only on a covered circle and, where whole turns were asked, on as many: never a
// pass from part of a turn, nor from fewer turns than asked.
MountingVerdict JudgeMounting(const RingProfile& profile, const MountingReport& report,
                              const Tolerances& tolerances,
                              const std::optional<TurnsRead>& turns = std::nullopt);

// For people, numbers with `separators`: a line per criterion, "Eccentricity 12.3 µm (at most
// 20.0 µm): PASS", "Signal level least 480 at 200° (at least 500): FAIL", "Air gap 208 µm at
// 20° to 329 µm at 200° (150–350 µm): not judged: 15 % of the circle read" (and why: the
// circle, the eccentricity not fitted, "1 of 3 whole turns read"); then "Verdict: PASS" (or
// FAIL, not judged and why); then for a correction: "Correction: turn the shaft to 200.0°,
// where the gap is widest, then move the ring towards the reading head by 60.0 µm".
std::string VerdictText(const MountingVerdict& verdict, const Tolerances& tolerances,
                        const RingProfile& profile, const platform::NumberSeparators& separators);

// A mounting against an earlier one: the change of eccentricity (µm, and of its angle, -180 to
// 180°) and of each harmonic's amplitude (in its quantity's unit) and peak angle (within
// ±180/k°), of the air gap and the signal level; nothing where either side is not fitted.
struct HarmonicChange {
  std::optional<double> amplitude;  // after minus before
  std::optional<double> peakDegrees;
};
struct MountingChange {
  std::optional<double> eccentricity;  // µm, after minus before
  std::optional<double> eccentricityDegrees;
  std::array<HarmonicChange, HarmonicFit::kMaxOrder> airGap, signalLevel;
};
MountingChange CompareMountings(const MountingReport& before, const MountingReport& after);
// "Eccentricity 60.0 → 20.0 µm (−40.0 µm), at 200.0° → 90.0° (−110.0°)", then a line per
// harmonic of each quantity.
std::string ChangeText(const MountingReport& before, const MountingReport& after,
                       const platform::NumberSeparators& separators);

}  // namespace recording

/*
 * Parses the eccentricity limit, judges a mounting report against the tolerances, and writes the
 * verdict and the change between two reports as text. JudgeMounting builds the criteria, their
 * overall judgement and the correction. VerdictText reads that verdict back with the tolerances
 * and ring profile to print one line per criterion, then the overall verdict and any correction.
 * CompareMountings and ChangeText pair each value fitted in both a before and an after report,
 * wrapping peak differences to the shortest way round with Wrapped.
 */
#include "core/mounting/mounting_judgement.h"

#include <charconv>
#include <cmath>

namespace recording {

std::optional<double> MaxEccentricityLimit(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and takes no leading '+', so " 1" and "+1" are refused. So is "1
  // µm", whose stop falls short of end; "inf" and "nan" parse but fail isfinite.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value) || value < 0)
    return std::nullopt;
  // -0 gets past the value < 0 test, so it is turned to 0 here.
  return value == 0 ? 0.0 : value;  // -0 as 0
}

std::string TurnsReadText(const TurnsRead& turns) {
  // For example, whole 2 and asked 3 gives "2 of 3 whole turns read"; with no count asked, the
  // whole turns stand for both.
  return std::to_string(turns.whole) + " of " + std::to_string(turns.asked.value_or(turns.whole)) +
         " whole turns read";
}

MountingVerdict JudgeMounting(const RingProfile& profile, const MountingReport& report,
                              const Tolerances& tolerances, const std::optional<TurnsRead>& turns) {
  MountingVerdict v;
  v.circle = JudgeCircle(profile, tolerances.minSignal, tolerances.airGap);
  v.eccentricity = report.eccentricity;
  v.turns = turns;
  // Without a limit the eccentricity stays nullopt and adds no criterion. With one, an uncovered
  // circle or a missing fit gives kNotJudged, and otherwise the fit passes at or below the limit.
  if (tolerances.maxEccentricity)
    v.eccentricityJudged = !v.circle.covered || !v.eccentricity ? Judgement::kNotJudged
                           : v.eccentricity->micrometres <= *tolerances.maxEccentricity
                               ? Judgement::kPass
                               : Judgement::kFail;
  // Fewer whole turns than asked: what was read and failed fails, nothing passes.
  const auto turnsOnly = [&](std::optional<Judgement> j) -> std::optional<Judgement> {
    return j == Judgement::kPass && turns && turns->Short() ? Judgement::kNotJudged : j;
  };
  v.eccentricityJudged = turnsOnly(v.eccentricityJudged);
  using Name = MountingCriterion::Name;
  if (v.eccentricityJudged) v.criteria.push_back({Name::kEccentricity, *v.eccentricityJudged});
  // The circle's criteria follow the eccentricity, each only where JudgeCircle gave a judgement.
  if (v.circle.signal) v.criteria.push_back({Name::kSignalLevel, *turnsOnly(v.circle.signal)});
  if (v.circle.airGap) v.criteria.push_back({Name::kAirGap, *turnsOnly(v.circle.airGap)});
  // kFail overrides everything and kNotJudged overrides only kPass. Pass, NotJudged, Fail steps
  // from Pass to NotJudged to Fail, while Fail then NotJudged stays Fail. With no criteria,
  // overall keeps MountingVerdict's default.
  if (!v.criteria.empty()) v.overall = Judgement::kPass;
  for (const MountingCriterion& c : v.criteria)
    if (c.judgement == Judgement::kFail ||
        (c.judgement == Judgement::kNotJudged && v.overall == Judgement::kPass))
      v.overall = c.judgement;
  // The head faces the widest gap once the shaft stands at the eccentricity's angle; moving the
  // ring there towards the head by the eccentricity takes e·cos(θ − φ) off every gap.
  if (v.eccentricity && (!v.eccentricityJudged || *v.eccentricityJudged == Judgement::kFail))
    v.correction = Correction{v.eccentricity->degrees, v.eccentricity->micrometres};
  return v;
}

namespace {

const std::string kMicrometres = " \u00B5m";
const std::string kDegree = "\u00B0";
const std::string kNone = "\u2014";
const std::string kNotJudgedText = "not judged";

std::string Micrometres(double value, const platform::NumberSeparators& s) {
  return protocol::NumberText(value, 9, 1, s);
}
std::string Degrees(double value, const platform::NumberSeparators& s) {
  return protocol::NumberText(value, 9, 1, s) + kDegree;
}
// An air gap as check writes it: whole µm.
std::string Gap(long double value, const platform::NumberSeparators& s) {
  return protocol::NumberText(value, 5, 0, s);
}

// "480 at 200°": a worst bin, at its first degree.
template <class T, class Text>
std::string At(const std::optional<WorstBin<T>>& worst, Text text) {
  // A missing worst bin prints as the dash.
  return worst ? text(worst->value) + " at " + std::to_string(worst->bin) + kDegree : kNone;
}

// PASS, FAIL, or "not judged: " and why: the circle not covered, the eccentricity not fitted
// (where `fitted` matters), fewer whole turns than asked.
std::string JudgementText(Judgement judgement, const MountingVerdict& verdict,
                          const RingProfile& profile, bool fitted) {
  switch (judgement) {
    case Judgement::kPass:
      return "PASS";
    case Judgement::kFail:
      return "FAIL";
    case Judgement::kNotJudged:
      break;
  }
  // Coverage comes first as the reason, then the missing fit where fitted is false; a short turn
  // count is added to either. Covered, fitted, 1 of 3 turns gives "not judged: 1 of 3 whole turns
  // read".
  std::string why = !CircleCovered(profile) ? CircleReadText(profile)
                    : !fitted               ? "the eccentricity not fitted"
                                            : "";
  if (verdict.turns && verdict.turns->Short())
    why += (why.empty() ? "" : ", ") + TurnsReadText(*verdict.turns);
  return kNotJudgedText + (why.empty() ? std::string() : ": " + why);
}

}  // namespace

std::string VerdictText(const MountingVerdict& verdict, const Tolerances& tolerances,
                        const RingProfile& profile, const platform::NumberSeparators& separators) {
  const auto& s = separators;
  // Only the eccentricity line may give a missing fit as its reason; the others pass fitted ||
  // !needsFit as true.
  const bool fitted = verdict.eccentricity.has_value();
  std::string text;
  for (const MountingCriterion& c : verdict.criteria) {
    std::string line;
    bool needsFit = false;
    switch (c.name) {
      case MountingCriterion::Name::kEccentricity:
        line =
            "Eccentricity " +
            (verdict.eccentricity ? Micrometres(verdict.eccentricity->micrometres, s) + kMicrometres
                                  : kNone) +
            " (at most " + Micrometres(tolerances.maxEccentricity.value_or(0), s) + kMicrometres +
            ")";
        needsFit = true;
        break;
      case MountingCriterion::Name::kSignalLevel:
        line = "Signal level least " +
               At(verdict.circle.leastSignal, [](uint16_t v) { return std::to_string(v); }) +
               " (at least " + std::to_string(tolerances.minSignal.value_or(0)) + ")";
        break;
      case MountingCriterion::Name::kAirGap: {
        const auto [low, high] = tolerances.airGap.value_or(std::pair{0.0, 0.0});
        const auto gap = [&](long double v) { return Gap(v, s) + kMicrometres; };
        line =
            "Air gap " +
            (verdict.circle.narrowestGap && verdict.circle.widestGap
                 ? At(verdict.circle.narrowestGap, gap) + " to " + At(verdict.circle.widestGap, gap)
                 : kNone) +
            " (" + Gap(low, s) + "\u2013" + Gap(high, s) + kMicrometres + ")";
        break;
      }
    }
    // Each line ends in its criterion's judgement, with the reason when not judged.
    text += line + ": " + JudgementText(c.judgement, verdict, profile, fitted || !needsFit) + "\n";
  }
  // Not judged overall: the eccentricity's fit said where it is the criterion not judged.
  bool fitMissing = false;
  // The overall reason names the missing fit only when the eccentricity criterion is itself not
  // judged for want of one; otherwise a not-judged overall is explained by the circle or the
  // turns.
  for (const MountingCriterion& c : verdict.criteria)
    fitMissing = fitMissing || (c.name == MountingCriterion::Name::kEccentricity && !fitted &&
                                c.judgement == Judgement::kNotJudged);
  text += "Verdict: ";
  if (verdict.criteria.empty()) {
    // And what the report lacks besides: "; 46 % of the circle read, 1 of 3 whole turns read".
    const std::string lacks =
        JudgementText(Judgement::kNotJudged, verdict, profile, true).substr(kNotJudgedText.size());
    text += "not judged: no tolerance given" + (lacks.empty() ? "" : ";" + lacks.substr(1));
  } else {
    text += JudgementText(verdict.overall, verdict, profile, !fitMissing);
  }
  // The correction is written whenever JudgeMounting set one, even with no criteria.
  if (verdict.correction)
    text += "\nCorrection: turn the shaft to " + Degrees(verdict.correction->turnToDegrees, s) +
            ", where the gap is widest, then move the ring towards the reading head by " +
            Micrometres(verdict.correction->moveMicrometres, s) + kMicrometres;
  return text;
}

namespace {

// `degrees` as the shortest way round a circle of `period` degrees: -period/2 to period/2.
double Wrapped(double degrees, double period) {
  // std::remainder subtracts the nearest multiple of period, so 340 in 360 gives −20 and 160 in
  // 180 gives −20.
  return std::remainder(degrees, period);
}

}  // namespace

MountingChange CompareMountings(const MountingReport& before, const MountingReport& after) {
  MountingChange change;
  if (before.eccentricity && after.eccentricity) {
    // The eccentricity change is set only where both reports have a fit; otherwise the fields keep
    // their defaults.
    change.eccentricity = after.eccentricity->micrometres - before.eccentricity->micrometres;
    change.eccentricityDegrees =
        Wrapped(after.eccentricity->degrees - before.eccentricity->degrees, 360);
  }
  const auto harmonics = [](const HarmonicFit& b, const HarmonicFit& a,
                            std::array<HarmonicChange, HarmonicFit::kMaxOrder>& out) {
    for (int k = 1; k <= HarmonicFit::kMaxOrder; ++k) {
      const auto i = static_cast<size_t>(k - 1);
      // An order missing on either side leaves its change entry at its default.
      if (!b.harmonics[i] || !a.harmonics[i]) continue;
      out[i].amplitude = a.harmonics[i]->amplitude - b.harmonics[i]->amplitude;
      out[i].peakDegrees =
          Wrapped(a.harmonics[i]->peakDegrees - b.harmonics[i]->peakDegrees, 360.0 / k);
    }
  };
  harmonics(before.airGap, after.airGap, change.airGap);
  harmonics(before.signalLevel, after.signalLevel, change.signalLevel);
  return change;
}

namespace {

// "+40.0", "−110.0", "0.0": a change, its sign always shown.
std::string Signed(double value, const platform::NumberSeparators& s) {
  const std::string magnitude = protocol::NumberText(std::abs(value), 9, 1, s);
  // A magnitude printed with no nonzero digit, such as "0.0", gets no sign, so a tiny negative
  // change never reads "−0.0".
  if (magnitude.find_first_of("123456789") == std::string::npos) return magnitude;
  // The minus sign is U+2212, not a hyphen.
  return (value < 0 ? "\u2212" : "+") + magnitude;
}

// "60.0 → 20.0 µm (−40.0 µm), at 200.0° → 90.0° (−110.0°)"; a side not fitted as a dash, and
// then no change.
std::string ChangeLine(const std::optional<double>& amplitudeBefore,
                       const std::optional<double>& peakBefore,
                       const std::optional<double>& amplitudeAfter,
                       const std::optional<double>& peakAfter, double period,
                       const std::string& unit, const platform::NumberSeparators& s) {
  const auto figure = [&](const std::optional<double>& v) {
    return v ? protocol::NumberText(*v, 9, 1, s) : kNone;
  };
  const auto angle = [&](const std::optional<double>& v) { return v ? Degrees(*v, s) : kNone; };
  // The changes in parentheses need both amplitudes. Each caller takes amplitude and peak from the
  // same optional, so the peaks are present then too.
  const bool both = amplitudeBefore && amplitudeAfter;
  std::string line = figure(amplitudeBefore) + " \u2192 " + figure(amplitudeAfter) + unit;
  if (both) line += " (" + Signed(*amplitudeAfter - *amplitudeBefore, s) + unit + ")";
  line += ", at " + angle(peakBefore) + " \u2192 " + angle(peakAfter);
  // The peak shift is wrapped by the harmonic's period, which is 360 for the eccentricity.
  if (both) line += " (" + Signed(Wrapped(*peakAfter - *peakBefore, period), s) + kDegree + ")";
  return line;
}

}  // namespace

std::string ChangeText(const MountingReport& before, const MountingReport& after,
                       const platform::NumberSeparators& separators) {
  const auto& s = separators;
  const auto amplitude = [](const std::optional<Eccentricity>& e) {
    return e ? std::optional(e->micrometres) : std::nullopt;
  };
  const auto peak = [](const std::optional<Eccentricity>& e) {
    return e ? std::optional(e->degrees) : std::nullopt;
  };
  std::string text =
      "Eccentricity " + ChangeLine(amplitude(before.eccentricity), peak(before.eccentricity),
                                   amplitude(after.eccentricity), peak(after.eccentricity), 360,
                                   kMicrometres, s);
  const auto harmonics = [&](const char* name, const HarmonicFit& b, const HarmonicFit& a,
                             const std::string& unit) {
    // A line is written for every order up to kMaxOrder; an order fitted on neither side reads as
    // dashes with no changes.
    for (int k = 1; k <= HarmonicFit::kMaxOrder; ++k) {
      const std::optional<Harmonic>& x = b.harmonics[static_cast<size_t>(k - 1)];
      const std::optional<Harmonic>& y = a.harmonics[static_cast<size_t>(k - 1)];
      // Reads one member of the harmonic through a pointer to member, or nullopt where the
      // harmonic is absent.
      const auto field = [](const std::optional<Harmonic>& h, double Harmonic::*member) {
        return h ? std::optional((*h).*member) : std::nullopt;
      };
      text += "\n" + std::string(name) + " harmonic " + std::to_string(k) + ": " +
              ChangeLine(field(x, &Harmonic::amplitude), field(x, &Harmonic::peakDegrees),
                         field(y, &Harmonic::amplitude), field(y, &Harmonic::peakDegrees),
                         360.0 / k, unit, s);
    }
  };
  harmonics("Air gap", before.airGap, after.airGap, kMicrometres);
  // Signal levels carry no unit.
  harmonics("Signal level", before.signalLevel, after.signalLevel, "");
  return text;
}

}  // namespace recording

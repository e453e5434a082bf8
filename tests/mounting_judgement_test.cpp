// The mounting's verdict against its tolerances on synthetic rings, the correction that takes the
// eccentricity away, a mounting against an earlier one, and the ring report as JSON: written and
// read back, and refused where it is not one.
#include "core/mounting/mounting_judgement.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/mounting/ring_report.h"
#include "core/recording/format.h"
#include "tests/ring_readings.h"

namespace {

using recording::Judgement;
using recording::MountingCriterion;
using recording::RingProfile;
using recording::Tolerances;
using Name = MountingCriterion::Name;

// Converts degrees to radians for std::cos.
constexpr double kRadians = std::numbers::pi / 180;

// amplitude·cos(order·(θ − peak)).
struct Wave {
  // The amplitude is in the curve's own units: µm for a gap, whole levels for a signal level.
  double amplitude = 0;
  // The degree at which an order-1 wave is largest. An order-n wave is also largest every 360/n
  // degrees after it.
  double peak = 0;
  // The harmonic number. Order 2 repeats every 180°, so its peak only matters modulo 180.
  int order = 1;
  // For example, Wave{60, 200}.At(20) = 60·cos(−180°) = −60, the narrowest gap of the eccentric
  // ring.
  double At(double degrees) const {
    return amplitude * std::cos(order * (degrees - peak) * kRadians);
  }
};

// A ring read once at the middle of each of its first `bins` degrees: the air gap 268 µm and the
// level 500 with their waves, as the simulator's eccentric ring has them
// (gap(θ) = gap0 + e·cos(θ − φ)).
RingProfile Ring(const std::vector<Wave>& gap, const std::vector<Wave>& level = {},
                 int bins = RingProfile::kBins) {
  // Only the first `bins` degrees are read, one reading each at the middle of its degree. A ring
  // with fewer bins feeds the coverage tests. The level is rounded to a whole number with lround,
  // so level harmonics come back only to within about half a level.
  RingProfile profile;
  for (int bin = 0; bin < bins; ++bin) {
    const double degrees = bin + 0.5;
    double g = 268, l = 500;
    for (const Wave& w : gap) g += w.At(degrees);
    for (const Wave& w : level) l += w.At(degrees);
    profile.Add(At(degrees, static_cast<uint16_t>(std::lround(l)), g));
  }
  return profile;
}

// 60 µm off centre, widest at 200°; the level least (480) at 200° too.
RingProfile Eccentric(int bins = RingProfile::kBins) {
  // The gap is 268 ± 60 µm: 208 at 20° and 328 at 200°. The level is 500 + 20·cos(θ − 20°): 520 at
  // 20° and 480 at 200°.
  return Ring({{60, 200}}, {{20, 20}}, bins);
}

// Only a plain, finite, non-negative decimal is taken, with an exponent allowed, and "-0" counts
// as 0. Refused: a negative value, an empty string, inf or nan, a trailing unit, a leading space,
// an overflow such as 1e400, hex, and a decimal comma.
TEST(MountingJudgementTest, TheEccentricityLimitIsANumberOfMicrometres) {
  struct Row {
    const char* text;
    std::optional<double> limit;
  };
  const Row rows[] = {{"20", 20},  {"12.5", 12.5}, {"0", 0},     {"1e3", 1000}, {"-0", 0},
                      {"-1", {}},  {"", {}},       {"inf", {}},  {"nan", {}},   {"20um", {}},
                      {" 20", {}}, {"1e400", {}},  {"0x10", {}}, {"20,5", {}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(recording::MaxEccentricityLimit(r.text), r.limit);
  }
}

TEST(MountingJudgementTest, EachCriterionPassesAtItsLimitAndFailsBeyondIt) {
  // The ring's figures: eccentricity 60.0 µm, least level 480, gap 208.0 to 328.0 µm.
  const std::pair<double, double> gap{208, 328};
  struct Row {
    const char* what;
    Tolerances tolerances;
    std::vector<MountingCriterion> criteria;
    Judgement overall;
    bool correction;
  };
  // The correction column is false exactly in the rows whose eccentricity limit passes. With no
  // limit given, or with the limit broken, the fitted 60 µm at 200° is offered.
  const Row rows[] = {
      {"none", {}, {}, Judgement::kNotJudged, true},
      {"eccentricity within",
       {60.01, {}, {}},
       {{Name::kEccentricity, Judgement::kPass}},
       Judgement::kPass,
       false},
      {"eccentricity beyond",
       {59.99, {}, {}},
       {{Name::kEccentricity, Judgement::kFail}},
       Judgement::kFail,
       true},
      {"level at least",
       {{}, 480, {}},
       {{Name::kSignalLevel, Judgement::kPass}},
       Judgement::kPass,
       true},
      {"level below",
       {{}, 481, {}},
       {{Name::kSignalLevel, Judgement::kFail}},
       Judgement::kFail,
       true},
      {"gap within", {{}, {}, gap}, {{Name::kAirGap, Judgement::kPass}}, Judgement::kPass, true},
      {"gap too narrow",
       {{}, {}, std::pair{208.01, 328.0}},
       {{Name::kAirGap, Judgement::kFail}},
       Judgement::kFail,
       true},
      {"gap too wide",
       {{}, {}, std::pair{208.0, 327.99}},
       {{Name::kAirGap, Judgement::kFail}},
       Judgement::kFail,
       true},
      {"all within",
       {61, 470, gap},
       {{Name::kEccentricity, Judgement::kPass},
        {Name::kSignalLevel, Judgement::kPass},
        {Name::kAirGap, Judgement::kPass}},
       Judgement::kPass,
       false},
      {"one beyond",
       {61, 490, gap},
       {{Name::kEccentricity, Judgement::kPass},
        {Name::kSignalLevel, Judgement::kFail},
        {Name::kAirGap, Judgement::kPass}},
       Judgement::kFail,
       false},
  };
  // The fit recovers the gap's first-harmonic wave: 60 µm with its widest point at 200°.
  const RingProfile ring = Eccentric();
  const recording::MountingReport report = recording::Mounting(ring);
  ASSERT_TRUE(report.eccentricity);
  EXPECT_NEAR(report.eccentricity->micrometres, 60, 0.001);
  EXPECT_NEAR(report.eccentricity->degrees, 200, 0.001);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The ring supplies what was read, for coverage and the figures, and the report supplies the
    // fit. The same pair is judged under each row's tolerances.
    const recording::MountingVerdict v = recording::JudgeMounting(ring, report, r.tolerances);
    EXPECT_EQ(v.criteria, r.criteria);
    EXPECT_EQ(v.overall, r.overall);
    ASSERT_EQ(v.correction.has_value(), r.correction);
    if (r.correction) {
      EXPECT_NEAR(v.correction->turnToDegrees, 200, 0.001);
      EXPECT_NEAR(v.correction->moveMicrometres, 60, 0.001);
    }
  }
}

// The eccentricity is fitted to the whole circle: judged only once it is covered. A limit of the
// level or the gap broken in a degree read fails before.
TEST(MountingJudgementTest, TheEccentricityWaitsForTheCircleABrokenLimitDoesNot) {
  // Each tolerance broken, and the eccentricity fitted all the same.
  const Tolerances broken{10, 490, std::pair{250.0, 300.0}};
  // One bin short of kJudgedBins is 341 degrees (94 %), one more is 342. Both are over 180, so the
  // eccentricity is fitted either way, but it is judged only at kJudgedBins. The level and gap
  // breaches fail in both cases.
  for (const int bins : {recording::kJudgedBins - 1, recording::kJudgedBins}) {
    SCOPED_TRACE(bins);
    const RingProfile ring = Eccentric(bins);
    const recording::MountingReport report = recording::Mounting(ring);
    ASSERT_TRUE(report.eccentricity);
    const recording::MountingVerdict v = recording::JudgeMounting(ring, report, broken);
    // Whether this run reached the judged coverage; it selects both the eccentricity verdict and
    // whether a correction is expected.
    const bool covered = bins >= recording::kJudgedBins;
    EXPECT_EQ(v.criteria,
              (std::vector<MountingCriterion>{
                  {Name::kEccentricity, covered ? Judgement::kFail : Judgement::kNotJudged},
                  {Name::kSignalLevel, Judgement::kFail},
                  {Name::kAirGap, Judgement::kFail}}));
    EXPECT_EQ(v.overall, Judgement::kFail);
    // No correction from an eccentricity not judged against its tolerance.
    EXPECT_EQ(v.correction.has_value(), covered);
    // kMachineNumbers writes a decimal point. The text gives one line per criterion, then the
    // verdict line, and a correction line only when there is a correction.
    const std::string text = recording::VerdictText(v, broken, ring, recording::kMachineNumbers);
    if (!covered) {
      EXPECT_EQ(
          text,
          "Eccentricity 60.0 \u00B5m (at most 10.0 \u00B5m): not judged: 94 % of the circle "
          "read\n"
          "Signal level least 480 at 187\u00B0 (at least 490): FAIL\n"
          "Air gap 208 \u00B5m at 19\u00B0 to 328 \u00B5m at 199\u00B0 (250\u2013300 \u00B5m): "
          "FAIL\n"
          "Verdict: FAIL");
    } else {
      EXPECT_EQ(
          text,
          "Eccentricity 60.0 \u00B5m (at most 10.0 \u00B5m): FAIL\n"
          "Signal level least 480 at 187\u00B0 (at least 490): FAIL\n"
          "Air gap 208 \u00B5m at 19\u00B0 to 328 \u00B5m at 199\u00B0 (250\u2013300 \u00B5m): "
          "FAIL\n"
          "Verdict: FAIL\n"
          "Correction: turn the shaft to 200.0\u00B0, where the gap is widest, then move "
          "the ring towards the reading head by 60.0 \u00B5m");
    }
  }
}

// The eccentric ring read over `count` degrees from `first`.
RingProfile EccentricPart(int first, int count) {
  // The modulo wraps the reading round the circle. For example, first 300 with count 140 reads
  // 300–359 and then 0–79.
  RingProfile profile;
  for (int i = 0; i < count; ++i) {
    const double degrees = (first + i) % RingProfile::kBins + 0.5;
    const double gap = 268 + Wave{60, 200}.At(degrees), level = 500 + Wave{20, 20}.At(degrees);
    profile.Add(At(degrees, static_cast<uint16_t>(std::lround(level)), gap));
  }
  return profile;
}

// The verdict table of a mounting: how much of the circle and how many of the whole turns asked
// were read, against what breaks a tolerance. A breach read fails; a criterion kept passes only
// on a covered circle and on the turns asked; the eccentricity is judged on a covered circle
// only. The verdict's line says why it is not judged.
TEST(MountingJudgementTest, TheVerdictTableOfCoverageAndTurnsAgainstBreach) {
  // The ring: eccentricity 60.0 µm, least level 480 at 187–213° (below 490 from 140° to 260°),
  // gap 208 µm at 20° to 328 µm at 200°.
  const Tolerances kept{70, 470, std::pair{200.0, 340.0}};
  // Each of these three differs from `kept` in a single tolerance. `low` requires level 490, which
  // the ring breaks from 140° to 260°.
  const Tolerances low{70, 490, std::pair{200.0, 340.0}};
  // An eccentricity limit of 50 µm, which the ring's 60 µm breaks.
  const Tolerances eccentric{50, 470, std::pair{200.0, 340.0}};
  // A gap floor of 220 µm, which the narrowest gap, 208 µm near 20°, breaks.
  const Tolerances narrow{70, 470, std::pair{220.0, 340.0}};
  constexpr Judgement P = Judgement::kPass, F = Judgement::kFail, N = Judgement::kNotJudged;
  using recording::TurnsRead;
  struct Row {
    const char* what;
    int first, count;  // the degrees read
    std::optional<TurnsRead> turns;
    Tolerances tolerances;
    Judgement eccentricity, signal, gap, overall;
    bool correction;
    std::string verdict;  // its line
  };
  // The percentage is floored: 140 of 360 degrees is 38.9 %, shown as 38 %. The half row, 150–329,
  // contains the weak 140–260° stretch, so its level fails without the whole circle. When too few
  // turns are read, a covered circle still fails on its eccentricity breach and still gets a
  // correction. Passing, however, needs the turns asked.
  const Row rows[] = {
      {"whole, kept", 0, 360, {}, kept, P, P, P, P, false, "Verdict: PASS"},
      {"whole, the level low", 0, 360, {}, low, P, F, P, F, false, "Verdict: FAIL"},
      {"whole, eccentric", 0, 360, {}, eccentric, F, P, P, F, true, "Verdict: FAIL"},
      {"half, its weak degrees read", 150, 180, {}, low, N, F, N, F, false, "Verdict: FAIL"},
      {"38 %, kept where read",
       300,
       140,
       {},
       low,
       N,
       N,
       N,
       N,
       false,
       "Verdict: not judged: 38 % of the circle read"},
      {"38 %, the gap narrow where read", 300, 140, {}, narrow, N, N, F, F, false, "Verdict: FAIL"},
      {"94 %, kept",
       0,
       341,
       {},
       kept,
       N,
       N,
       N,
       N,
       false,
       "Verdict: not judged: 94 % of the circle read"},
      {"95 %, kept", 0, 342, {}, kept, P, P, P, P, false, "Verdict: PASS"},
      {"1 of 3 turns, kept", 0, 360, TurnsRead{1, 3}, kept, N, N, N, N, false,
       "Verdict: not judged: 1 of 3 whole turns read"},
      {"1 of 3 turns, the level low", 0, 360, TurnsRead{1, 3}, low, N, F, N, F, false,
       "Verdict: FAIL"},
      {"1 of 3 turns, eccentric", 0, 360, TurnsRead{1, 3}, eccentric, F, N, N, F, true,
       "Verdict: FAIL"},
      {"3 of 3 turns, kept", 0, 360, TurnsRead{3, 3}, kept, P, P, P, P, false, "Verdict: PASS"},
      {"5 turns, none asked", 0, 360, TurnsRead{5, {}}, kept, P, P, P, P, false, "Verdict: PASS"},
      {"38 %, 0 of 3 turns", 300, 140, TurnsRead{0, 3}, kept, N, N, N, N, false,
       "Verdict: not judged: 38 % of the circle read, 0 of 3 whole turns read"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const RingProfile ring = EccentricPart(r.first, r.count);
    const recording::MountingReport report = recording::Mounting(ring);
    // The eccentricity is fitted only from more than 180 degrees. The 140-degree and 180-degree
    // parts have no fit, and 341 degrees do.
    EXPECT_EQ(report.eccentricity.has_value(), r.count > 180);  // not from half a circle
    const recording::MountingVerdict v =
        recording::JudgeMounting(ring, report, r.tolerances, r.turns);
    EXPECT_EQ(v.criteria, (std::vector<MountingCriterion>{{Name::kEccentricity, r.eccentricity},
                                                          {Name::kSignalLevel, r.signal},
                                                          {Name::kAirGap, r.gap}}));
    EXPECT_EQ(v.overall, r.overall);
    EXPECT_EQ(v.correction.has_value(), r.correction);
    const std::string text =
        recording::VerdictText(v, r.tolerances, ring, recording::kMachineNumbers);
    // Only the verdict line is compared; its reasons come after "not judged:" joined by ", ".
    const size_t at = text.find("Verdict: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at, text.find('\n', at) - at), r.verdict) << text;
  }

  // Without a tolerance: not judged, and what the report lacks besides.
  const auto firstLine = [](const RingProfile& ring, std::optional<TurnsRead> turns) {
    const std::string text =
        recording::VerdictText(recording::JudgeMounting(ring, recording::Mounting(ring), {}, turns),
                               {}, ring, recording::kMachineNumbers);
    return text.substr(0, text.find('\n'));
  };
  EXPECT_EQ(firstLine(EccentricPart(0, 360), TurnsRead{1, 3}),
            "Verdict: not judged: no tolerance given; 1 of 3 whole turns read");
  EXPECT_EQ(firstLine(EccentricPart(0, 341), std::nullopt),
            "Verdict: not judged: no tolerance given; 94 % of the circle read");
  EXPECT_EQ(firstLine(EccentricPart(0, 360), TurnsRead{3, 3}),
            "Verdict: not judged: no tolerance given");

  // Not judged, what was read is said all the same, with where.
  const RingProfile part = EccentricPart(300, 140);
  const auto v = recording::JudgeMounting(part, recording::Mounting(part), low);
  EXPECT_EQ(recording::VerdictText(v, low, part, recording::kMachineNumbers),
            "Eccentricity \u2014 (at most 70.0 \u00B5m): not judged: 38 % of the circle read\n"
            "Signal level least 504 at 300\u00B0 (at least 490): not judged: 38 % of the circle "
            "read\n"
            "Air gap 208 \u00B5m at 19\u00B0 to 257 \u00B5m at 300\u00B0 (200\u2013340 \u00B5m): "
            "not judged: 38 % of the circle read\n"
            "Verdict: not judged: 38 % of the circle read");
}

// Turned to the correction's angle, the head faces the widest gap; the ring moved towards it by
// the correction's µm takes move·cos(θ − turnTo) off the gap at every θ. What is left has no
// first harmonic, whatever else the ring holds.
TEST(MountingJudgementTest, TheCorrectionTakesTheFirstHarmonicAway) {
  // The peaks include 0 and 359, so the fit and the correction are checked across the wrap. The
  // second and third harmonics must survive the correction unchanged.
  for (const double peak : {0.0, 45.0, 200.0, 359.0}) {
    SCOPED_TRACE(peak);
    const std::vector<Wave> gap = {{60, peak}, {8, 30, 2}, {3, 10, 3}};
    const RingProfile ring = Ring(gap);
    const recording::MountingReport report = recording::Mounting(ring);
    const auto v = recording::JudgeMounting(ring, report, {20.0, {}, {}});
    ASSERT_EQ(v.overall, Judgement::kFail);
    ASSERT_TRUE(v.correction);
    // The ring moved: a wave against its first harmonic.
    std::vector<Wave> moved = gap;
    // A wave of negative amplitude at turnTo subtracts move·cos(θ − turnTo) from the gap at every
    // degree, as moving the ring would.
    moved.push_back({-v.correction->moveMicrometres, v.correction->turnToDegrees});
    const RingProfile after = Ring(moved);
    const recording::MountingReport fixed = recording::Mounting(after);
    ASSERT_TRUE(fixed.eccentricity);
    EXPECT_LT(fixed.eccentricity->micrometres, 0.01);
    // harmonics[1] is the second harmonic; index 0 is the first, as CompareMountings' airGap[0]
    // equalling the eccentricity change below shows.
    ASSERT_TRUE(fixed.airGap.harmonics[1]);
    EXPECT_NEAR(fixed.airGap.harmonics[1]->amplitude, 8, 0.01);
    const auto judged = recording::JudgeMounting(after, fixed, {20.0, {}, {}});
    EXPECT_EQ(judged.overall, Judgement::kPass);
    EXPECT_FALSE(judged.correction);
  }
}

// How far apart two angles are round a circle of `period` degrees.
double Apart(double a, double b, double period = 360) {
  // std::remainder returns a − b in [−period/2, period/2], so the shortest distance follows. For
  // example, Apart(350, 10) = 20. Use period 180 for a second harmonic, whose peak repeats every
  // half turn.
  return std::abs(std::remainder(a - b, period));
}

// A change is after minus before, with the angle taken the short way round and kept within ±180°,
// or within ±90° for the second harmonic.
TEST(MountingJudgementTest, AMountingComparesWithAnEarlierOneTheShortWayRound) {
  struct Row {
    std::vector<Wave> gapBefore, gapAfter, levelBefore, levelAfter;
    double eccentricity, degrees;  // the change
    double second, secondDegrees;  // the air gap's second harmonic
    double level, levelDegrees;    // the level's first harmonic
  };
  // Row 1: eccentricity 60 at 200° to 20 at 90° is −40 and −110°. The second harmonic, 5 at 10° to
  // 7 at 170°, is +2, and its +160° is −20° in a 180° period. The level, 30 at 20° to 10 at 350°,
  // is −20 and −30°, not +330°. Row 2 crosses 0° (350° to 10°) as +20°. Row 3's level moves
  // exactly 180°, where either sign is accepted.
  const Row rows[] = {
      {{{60, 200}, {5, 10, 2}},
       {{20, 90}, {7, 170, 2}},
       {{30, 20}},
       {{10, 350}},
       -40,
       -110,
       2,
       -20,
       -20,
       -30},
      {{{10, 350}, {5, 100, 2}},
       {{15, 10}, {5, 100, 2}},
       {{10, 10}},
       {{10, 10}},
       5,
       20,
       0,
       0,
       0,
       0},
      {{{15, 10}, {4, 5, 2}},
       {{10, 350}, {4, 175, 2}},
       {{10, 0}},
       {{12, 180}},
       -5,
       -20,
       0,
       -10,
       2,
       180},
  };
  for (const Row& r : rows) {
    const auto before = recording::Mounting(Ring(r.gapBefore, r.levelBefore));
    const auto after = recording::Mounting(Ring(r.gapAfter, r.levelAfter));
    const recording::MountingChange c = recording::CompareMountings(before, after);
    ASSERT_TRUE(c.eccentricity && c.eccentricityDegrees);
    EXPECT_NEAR(*c.eccentricity, r.eccentricity, 0.01);
    EXPECT_NEAR(*c.eccentricityDegrees, r.degrees, 0.01);
    EXPECT_LE(std::abs(*c.eccentricityDegrees), 180);
    ASSERT_TRUE(c.airGap[0].amplitude && c.airGap[1].amplitude && c.airGap[1].peakDegrees);
    EXPECT_NEAR(*c.airGap[0].amplitude, r.eccentricity, 0.01);
    EXPECT_NEAR(*c.airGap[1].amplitude, r.second, 0.01);
    EXPECT_LE(Apart(*c.airGap[1].peakDegrees, r.secondDegrees, 180), 0.01);
    EXPECT_LE(std::abs(*c.airGap[1].peakDegrees), 90);
    ASSERT_TRUE(c.signalLevel[0].amplitude && c.signalLevel[0].peakDegrees);
    // The levels were rounded to whole numbers when the rings were built, so the fitted level wave
    // is off by a fraction of a level.
    EXPECT_NEAR(*c.signalLevel[0].amplitude, r.level, 0.6);  // whole levels
    EXPECT_LE(Apart(*c.signalLevel[0].peakDegrees, r.levelDegrees), 2);
  }

  const auto before = recording::Mounting(Ring({{60, 200}}));
  const auto after = recording::Mounting(Ring({{20, 90}}));
  // With a decimal comma the numbers read 60,0, and a negative change uses the minus sign U+2212,
  // not a hyphen.
  const std::string text = recording::ChangeText(before, after, {",", "."});
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Eccentricity 60,0 \u2192 20,0 \u00B5m (\u221240,0 \u00B5m), at 200,0\u00B0 \u2192 "
            "90,0\u00B0 (\u2212110,0\u00B0)");
  EXPECT_NE(text.find("\nAir gap harmonic 1: 60,0 \u2192 20,0 \u00B5m"), std::string::npos);
  EXPECT_NE(text.find("\nSignal level harmonic 4: "), std::string::npos);

  // A side not fitted: no change.
  const recording::MountingReport none = recording::Mounting(RingProfile());
  const recording::MountingChange c = recording::CompareMountings(none, after);
  EXPECT_FALSE(c.eccentricity || c.eccentricityDegrees || c.airGap[0].amplitude ||
               c.signalLevel[0].peakDegrees);
  EXPECT_EQ(recording::ChangeText(none, after, recording::kMachineNumbers)
                .substr(0, std::string("Eccentricity \u2014 \u2192 20.0 \u00B5m, at").size()),
            "Eccentricity \u2014 \u2192 20.0 \u00B5m, at");
}

// --- The report as JSON.

const auto kAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797096601123));

// The tolerances allow 59.5 µm, just under a 60 µm ring, so a covered eccentric ring fails and
// gets a correction. The nonzero calibration fields make the report count the self-calibration as
// run.
recording::RingReport Report(const RingProfile& ring) {
  protocol::CalibrationStatus cal;
  cal.status = 0x21;
  cal.eccentricity = 50;
  cal.angle = 212;
  cal.shift = -12;
  const recording::RingSpan span{3, 7, kAt - std::chrono::seconds(9), kAt};
  return recording::MakeRingReport("A12345", "QRA03-1B18M-CC14", "1.4.2.317", kAt, span, ring,
                                   {59.5, 470, std::pair{200.0, 330.5}}, cal);
}

// Serializes without whitespace, so a report's size is only what its values need.
QByteArray Written(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TEST(MountingJudgementTest, AReportReadBackGivesTheSameFiguresAndVerdict) {
  // Readings spread within their bins, some bins empty, some readings left out.
  RingProfile ring;
  // Three readings per degree at i/3 + 0.1. Degrees whose whole part leaves 7 modulo 40 (7, 47, …,
  // 327; nine of them) stay empty, leaving 351 covered. The (i % 7)·0.1 noise and the level 500 +
  // i % 13 make each bin's mean and minimum differ from its single readings.
  for (int i = 0; i < 3 * 360; ++i) {
    const double degrees = i / 3.0 + 0.1;
    if (static_cast<int>(degrees) % 40 == 7) continue;
    const double gap = 268 + 60 * std::cos((degrees - 200) * kRadians) +
                       4 * std::cos(2 * (degrees - 15) * kRadians) + (i % 7) * 0.1;
    ring.Add(At(degrees, static_cast<uint16_t>(500 + i % 13), gap));
  }
  ring.Add(At(10, 500, 268, true));
  // 351 degrees is above the 342 that the verdict table judges, so the eccentricity is judged
  // here.
  ASSERT_EQ(ring.CoveredBins(), 351);
  const recording::RingReport report = Report(ring);
  ASSERT_EQ(report.verdict.overall, Judgement::kFail);  // 60 µm against 59.5
  const QJsonObject json = recording::RingReportJson(report);
  EXPECT_EQ(json["verdict"], "fail");
  // The bins array has one entry per degree, including the nine empty ones.
  EXPECT_EQ(json["bins"].toArray().size(), 360);
  EXPECT_NEAR(json["correction"]["move_um"].toDouble(), 60, 0.2);
  EXPECT_NEAR(json["correction"]["turn_to_deg"].toDouble(), 200, 0.2);

  const auto back = recording::RingReportFromJson(Written(json));
  ASSERT_TRUE(std::holds_alternative<recording::RingReport>(back)) << std::get<std::string>(back);
  const recording::RingReport& r = std::get<recording::RingReport>(back);
  EXPECT_EQ(r.serialNumber, "A12345");
  EXPECT_EQ(r.partNumber, "QRA03-1B18M-CC14");
  EXPECT_EQ(r.firmware, "1.4.2.317");
  EXPECT_EQ(r.at, kAt);
  EXPECT_EQ(r.span, report.span);
  EXPECT_EQ(r.tolerances, report.tolerances);
  ASSERT_TRUE(r.calibration);
  EXPECT_EQ(r.calibration->status, 0x21);
  EXPECT_EQ(r.calibration->shift, -12);
  EXPECT_EQ(r.profile.Count(), ring.Count());
  EXPECT_EQ(r.profile.Skipped(), 1u);
  // Means written as doubles come back within 1e-12 bin by bin, and counts and signal levels come
  // back exactly.
  for (int bin = 0; bin < RingProfile::kBins; ++bin) {
    const recording::RingCell a = ring.Cell(bin), b = r.profile.Cell(bin);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.minSignal, b.minSignal);
    EXPECT_EQ(a.meanSignal, b.meanSignal);
    EXPECT_NEAR(a.meanDegrees, b.meanDegrees, 1e-12);
    EXPECT_NEAR(a.meanAirGap, b.meanAirGap, 1e-12);
  }
  EXPECT_EQ(r.verdict.criteria, report.verdict.criteria);
  EXPECT_EQ(r.verdict.overall, report.verdict.overall);
  EXPECT_EQ(r.verdict.correction.has_value(), report.verdict.correction.has_value());
  // The same report again: every figure as it was written.
  EXPECT_EQ(recording::RingReportJson(r), json);
}

// Whom the report is for and the whole turns it rests on, written and read back; a report of an
// earlier version, without them, read as it was.
TEST(MountingJudgementTest, AReportKeepsItsWorkOrderAndItsWholeTurns) {
  // The work order strings include a slash, a non-ASCII letter and a backslash, which must all
  // survive writing and reading back.
  const recording::RingSpan span{1, 2, kAt - std::chrono::seconds(9), kAt};
  const recording::WorkOrder order{"W-17/2027", "M\u00FCller GmbH", "Line 2\\Press 4", "J. Doe"};
  const recording::RingReport report =
      recording::MakeRingReport("A12345", "QRA03-1B18M-CC14", "1.4.2.317", kAt, span, Eccentric(),
                                {70.0, 470, std::pair{200.0, 340.0}}, protocol::CalibrationStatus{},
                                recording::TurnsRead{1, 3}, order);
  // Only 1 of the 3 turns asked were read, and nothing in this ring breaks the tolerances, so
  // every criterion stays not judged.
  EXPECT_EQ(report.verdict.overall, Judgement::kNotJudged);
  const QJsonObject json = recording::RingReportJson(report);
  EXPECT_EQ(json["work_order"], "W-17/2027");
  EXPECT_EQ(json["customer"], QString::fromUtf8("M\u00FCller GmbH"));
  EXPECT_EQ(json["machine"], "Line 2\\Press 4");
  EXPECT_EQ(json["operator"], "J. Doe");
  EXPECT_EQ(json["whole_turns"], 1);
  EXPECT_EQ(json["turns_asked"], 3);
  EXPECT_EQ(json["verdict"], "not judged");
  for (const QJsonValue& c : json["criteria"].toArray()) EXPECT_EQ(c["verdict"], "not judged");
  // An encoder that never ran its self-calibration answers with every field 0.
  EXPECT_EQ(json["calibration"]["run"], false);
  // Report() sets nonzero calibration fields, unlike the all-zero CalibrationStatus above.
  const QJsonObject run = recording::RingReportJson(Report(Eccentric()));
  EXPECT_EQ(run["calibration"]["run"], true);

  const auto back = recording::RingReportFromJson(Written(json));
  ASSERT_TRUE(std::holds_alternative<recording::RingReport>(back)) << std::get<std::string>(back);
  const recording::RingReport& r = std::get<recording::RingReport>(back);
  EXPECT_EQ(r.order, order);
  EXPECT_EQ(r.turns, (recording::TurnsRead{1, 3}));
  EXPECT_EQ(r.verdict.overall, Judgement::kNotJudged);
  EXPECT_EQ(recording::RingReportJson(r), json);

  // Of an earlier version: no fields, the whole turns not known, the verdict as it was.
  QJsonObject earlier = json;
  for (const char* key :
       {"work_order", "customer", "machine", "operator", "whole_turns", "turns_asked"})
    earlier.remove(key);
  const auto old = recording::RingReportFromJson(Written(earlier));
  ASSERT_TRUE(std::holds_alternative<recording::RingReport>(old)) << std::get<std::string>(old);
  EXPECT_EQ(std::get<recording::RingReport>(old).order, recording::WorkOrder{});
  EXPECT_FALSE(std::get<recording::RingReport>(old).turns.has_value());
  EXPECT_EQ(std::get<recording::RingReport>(old).verdict.overall, Judgement::kPass);

  // From outside: refused where wrong, said where.
  struct Row {
    const char* key;
    QJsonValue value;
    std::string said;
  };
  // Each value is checked: whole_turns must be a non-negative number, not text; turns_asked may
  // not be 0; the text fields must be strings without control characters.
  const Row rows[] = {
      {"whole_turns", -1, "whole_turns"},
      {"whole_turns", "3", "whole_turns"},
      {"turns_asked", 0, "turns_asked"},
      {"customer", "ACME\u001B[2J", "customer: a control character"},
      {"operator", 7, "operator"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    QJsonObject o = json;
    o[row.key] = row.value;
    const auto wrong = recording::RingReportFromJson(Written(o));
    ASSERT_TRUE(std::holds_alternative<std::string>(wrong));
    EXPECT_NE(std::get<std::string>(wrong).find(row.said), std::string::npos)
        << std::get<std::string>(wrong);
  }
  // A field longer than a field can be is cut.
  QJsonObject longer = json;
  longer["machine"] = QString(300, 'M');
  const auto cut = recording::RingReportFromJson(Written(longer));
  ASSERT_TRUE(std::holds_alternative<recording::RingReport>(cut));
  EXPECT_LE(std::get<recording::RingReport>(cut).order.machine.size(), recording::kWorkOrderChars);
}

// The limit is 64 characters, not bytes: 64 ü (128 bytes) are taken, and a backslash counts as one
// character. Refused: a newline, a tab, ESC, the U+202E direction override, and 0xFF, which is not
// UTF-8.
TEST(MountingJudgementTest, AWorkOrdersFieldIsALineOfPrintableCharacters) {
  struct Row {
    std::string text;
    bool taken;
  };
  std::string umlauts;
  for (int i = 0; i < 64; ++i) umlauts += "\u00FC";
  const Row rows[] = {
      {"W-17", true},
      {"", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {umlauts, true},
      {umlauts + "x", false},
      {"Line 2\\Press 4", true},
      {std::string(63, 'x') + "\\", true},
      {std::string(64, 'x') + "\\", false},
      {"two\nlines", false},
      {"a\tb", false},
      {"\x1B[2J", false},
      {"A1\u202E54321", false},
      {"\xFF", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(recording::WorkOrderField(r.text), r.taken ? std::optional(r.text) : std::nullopt);
  }
}

// The report from a file of outside: what is wrong is said, and nothing is read.
TEST(MountingJudgementTest, WhatIsNotARingReportIsRefused) {
  // Every broken case starts from a valid report and changes one thing, so the message can only
  // come from that change.
  const QJsonObject good = recording::RingReportJson(Report(Eccentric()));
  const auto edited = [&](const std::function<void(QJsonObject&)>& edit) {
    QJsonObject o = good;
    edit(o);
    return Written(o);
  };
  // Returns an edit that replaces one key of the bin at index `at`, writing the modified bin and
  // array back, since QJsonArray and QJsonObject are values.
  const auto bin = [](int at, const char* key, QJsonValue value) {
    return [=](QJsonObject& o) {
      QJsonArray bins = o["bins"].toArray();
      QJsonObject b = bins[at].toObject();
      b[key] = value;
      bins[at] = b;
      o["bins"] = bins;
    };
  };
  // Spaces after the closing brace keep the JSON valid while making it one byte longer than
  // kMaxReportBytes.
  QByteArray large = Written(good);
  large.append(QByteArray(recording::kMaxReportBytes - large.size() + 1, ' '));
  struct Row {
    const char* what;
    QByteArray json;
    std::string said;  // a part of what is said
  };
  // Messages name the path to the fault, such as bins[12].count. A count of −1 or 1.5 is refused.
  // A mean angle of 13.5 lies outside bin 12's degree. An air gap whose mean of 400 exceeds its
  // max of 300 is refused.
  const Row rows[] = {
      {"not JSON", "{\"report\": ", "not JSON"},
      {"an array", "[1, 2]", "not a ring report"},
      {"another kind", edited([](QJsonObject& o) { o["report"] = "tovra2 check"; }),
       "not a ring report"},
      {"another version", edited([](QJsonObject& o) { o["version"] = 2; }), "version"},
      {"no bins", edited([](QJsonObject& o) { o.remove("bins"); }), "bins: missing"},
      {"359 bins", edited([](QJsonObject& o) {
         QJsonArray bins = o["bins"].toArray();
         bins.removeLast();
         o["bins"] = bins;
       }),
       "bins: 359 where 360 are expected"},
      {"a count below 0", edited(bin(12, "count", -1)), "bins[12].count"},
      {"a count of a fraction", edited(bin(12, "count", 1.5)), "bins[12].count"},
      {"an angle outside its bin", edited(bin(12, "mean_deg", 13.5)), "bins[12].mean_deg"},
      {"a level as text",
       edited(bin(40, "signal", QJsonObject{{"min", "480"}, {"mean", 500}, {"max", 520}})),
       "bins[40].signal.min"},
      {"a level beyond 65535",
       edited(bin(40, "signal", QJsonObject{{"min", 1}, {"mean", 500}, {"max", 70000}})),
       "bins[40].signal.max"},
      {"a mean beyond the extremes",
       edited(bin(40, "air_gap", QJsonObject{{"min", 200}, {"mean", 400}, {"max", 300}})),
       "bins[40].air_gap"},
      {"too large", large, "larger than"},
      {"a control character",
       edited([](QJsonObject& o) { o["serial_number"] = "A12\u001B[2J345"; }),
       "serial_number: a control character"},
      {"a bad time", edited([](QJsonObject& o) { o["utc"] = "yesterday"; }), "utc"},
      {"tolerances a number", edited([](QJsonObject& o) { o["tolerances"] = 5; }), "tolerances"},
      {"a gap tolerance reversed", edited([](QJsonObject& o) {
         o["tolerances"] = QJsonObject{{"max_eccentricity_um", QJsonValue()},
                                       {"min_signal", QJsonValue()},
                                       {"air_gap", QJsonObject{{"min", 300}, {"max", 200}}}};
       }),
       "tolerances.air_gap"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto back = recording::RingReportFromJson(r.json);
    ASSERT_TRUE(std::holds_alternative<std::string>(back));
    const std::string& said = std::get<std::string>(back);
    EXPECT_NE(said.find(r.said), std::string::npos) << said;
    // Each message stays under 200 characters, including the case where the whole input is
    // oversized.
    EXPECT_LT(said.size(), 200u) << said;
  }

  // Texts shown as plain text: a direction override written out, a long one cut.
  const QByteArray odd = edited([](QJsonObject& o) {
    o["serial_number"] = "A1\u202E54321";
    o["part_number"] = QString(500, 'Q');
  });
  const auto back = recording::RingReportFromJson(odd);
  ASSERT_TRUE(std::holds_alternative<recording::RingReport>(back));
  const recording::RingReport& r = std::get<recording::RingReport>(back);
  EXPECT_EQ(r.serialNumber.find("\u202E"), std::string::npos) << r.serialNumber;
  EXPECT_LE(r.partNumber.size(), 70u);
}

}  // namespace

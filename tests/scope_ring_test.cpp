// The scope's ring view offscreen: the curves it draws per degree and the values that break a
// limit, the value range and the limits' bands, the coverage and the mounting report in the
// C and the German locale, and the view itself: accumulated, redrawn only on a change while it
// shows, cleared by its action.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QLocale>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/record.h"
#include "scope/mounting_panel.h"
#include "scope/ring_view.h"
#include "system/locale.h"

namespace {

using scope::ValueSpan;

// A reading at `degrees` with an air gap of `gap` µm and a signal level of `level`.
recording::Record At(double degrees, double gap, uint16_t level) {
  recording::Record r;
  r.degrees = degrees;
  r.airGap = gap;
  r.signalLevel = level;
  return r;
}

// A ring `eccentricity` µm off centre, widest at `angle`: one reading every `step` degrees
// round the circle.
recording::RingProfile Eccentric(double eccentricity, double angle, double step = 0.5) {
  recording::RingProfile profile;
  for (double d = 0; d < 360; d += step) {
    const double gap =
        250 + eccentricity * std::cos((d + step / 2 - angle) * std::numbers::pi / 180);
    profile.Add(At(d + step / 2, gap, static_cast<uint16_t>(1500 - 4 * gap)));
  }
  return profile;
}

TEST(RingCurvesTest, EachDegreeReadAndTheValuesBreakingALimit) {
  recording::RingProfile profile;
  profile.Add(At(10.2, 200, 900));
  profile.Add(At(10.7, 260, 1100));  // the same degree: 200 to 260 µm, 900 to 1100
  profile.Add(At(20.5, 350, 700));   // above MAX, below the least level
  profile.Add(At(30.5, 90, 1200));   // below MIN
  const scope::RingLimits limits{800, std::pair(100.0, 300.0)};
  const scope::RingCurves gap = scope::CurvesOf(profile, recording::RingQuantity::kAirGap, limits);
  const scope::RingCurves level =
      scope::CurvesOf(profile, recording::RingQuantity::kSignalLevel, limits);

  EXPECT_EQ(gap.min[10], 200);
  EXPECT_EQ(gap.mean[10], 230);
  EXPECT_EQ(gap.max[10], 260);
  EXPECT_EQ(level.min[10], 900);
  EXPECT_EQ(level.mean[10], 1000);
  EXPECT_EQ(level.max[10], 1100);
  EXPECT_TRUE(std::isnan(gap.broken[10]) && std::isnan(level.broken[10]));
  EXPECT_EQ(gap.broken[20], 350);  // its greatest, above MAX
  EXPECT_EQ(level.broken[20], 700);
  EXPECT_EQ(gap.broken[30], 90);  // its least, below MIN
  EXPECT_TRUE(std::isnan(level.broken[30]));
  // A degree without readings: nothing drawn.
  for (const double* v : {&gap.min[11], &gap.mean[11], &gap.max[11], &gap.broken[11]})
    EXPECT_TRUE(std::isnan(*v));
  // Without limits nothing breaks.
  const scope::RingCurves free = scope::CurvesOf(profile, recording::RingQuantity::kAirGap, {});
  for (const double v : free.broken) EXPECT_TRUE(std::isnan(v));
}

TEST(RingCurvesTest, RangeTakesTheCurvesAndTheLimitsAndBandsLieOutsideTheLimits) {
  recording::RingProfile profile;
  profile.Add(At(1.5, 200, 1000));
  profile.Add(At(2.5, 300, 1000));
  const scope::RingCurves gap = scope::CurvesOf(profile, recording::RingQuantity::kAirGap, {});
  const scope::RingCurves level =
      scope::CurvesOf(profile, recording::RingQuantity::kSignalLevel, {});
  const scope::RingCurves none = scope::CurvesOf({}, recording::RingQuantity::kAirGap, {});

  struct RangeCase {
    const char* what;
    const scope::RingCurves& curves;
    std::optional<double> low, high;
    ValueSpan range;
  };
  const RangeCase ranges[] = {
      {"the curves, a tenth more either side", gap, {}, {}, {190, 310}},
      {"a limit beyond them", gap, 100.0, 300.0, {80, 320}},
      {"one value", level, {}, {}, {999, 1001}},
      {"nothing read", none, {}, {}, {0, 1}},
      {"nothing read, limits", none, 100.0, 300.0, {80, 320}},
  };
  // A recording's values as far apart as doubles go: a range within them.
  recording::RingProfile wide;
  wide.Add(At(1.5, -1.7e308, 1000));
  wide.Add(At(2.5, 1.7e308, 1000));
  const ValueSpan huge =
      scope::RangeOf(scope::CurvesOf(wide, recording::RingQuantity::kAirGap, {}), {}, {});
  EXPECT_TRUE(std::isfinite(huge.from) && std::isfinite(huge.to));
  EXPECT_LE(huge.from, -1.7e308);
  EXPECT_GE(huge.to, 1.7e308);
  for (const RangeCase& c : ranges)
    EXPECT_EQ(scope::RangeOf(c.curves, c.low, c.high), c.range) << c.what;

  struct BandCase {
    const char* what;
    std::optional<double> low, high;
    std::vector<ValueSpan> bands;
  };
  const ValueSpan range{80, 320};
  const BandCase bands[] = {
      {"no limits", {}, {}, {}},
      {"a least level", 100.0, {}, {{80, 100}}},
      {"MIN:MAX", 100.0, 300.0, {{80, 100}, {300, 320}}},
      {"limits outside the range", 50.0, 400.0, {}},
      {"a least value above the range", 500.0, {}, {{80, 320}}},
  };
  for (const BandCase& c : bands) {
    const std::vector<ValueSpan> got = scope::LimitBands(range, c.low, c.high);
    EXPECT_EQ(got, c.bands) << c.what;
  }
}

TEST(MountingTextTest, TheReportInTheLocalesNumbers) {
  const recording::MountingReport eccentric = recording::Mounting(Eccentric(40, 123));
  const recording::MountingReport scarce = recording::Mounting(Eccentric(40, 123, 30));
  recording::RingProfile partial;
  for (double d = 0.5; d < 90; d += 1) partial.Add(At(d, 250, 1000));
  struct Case {
    const char* what;
    QLocale locale;
    const recording::MountingReport& report;
    std::vector<QString> lines;
  };
  const Case cases[] = {
      {"C",
       QLocale::c(),
       eccentric,
       {"Mounting, from 360 of 360 degrees read", "Eccentricity  40.0 µm at 123.0°",
        "Harmonic      Air gap            Signal level",
        "1             40.0 µm at 123.0°  160.0 at 303.0°", "2             0.0 µm at "}},
      {"de_DE",
       QLocale(QLocale::German, QLocale::Germany),
       eccentric,
       {"Eccentricity  40,0 µm at 123,0°", "1             40,0 µm at 123,0°  160,0 at 303,0°"}},
      // Twelve degrees read: the first harmonic alone.
      {"a harmonic fitted, the others not",
       QLocale::c(),
       scarce,
       {"Mounting, from 12 of 360 degrees read", "Eccentricity  40.0 µm at 123.0°",
        "2             —                  —", "4             —                  —"}},
      // A quarter of the circle holds no harmonic of the turn.
      {"nothing fitted",
       QLocale::c(),
       recording::Mounting(partial),
       {"Mounting, from 90 of 360 degrees read", "Eccentricity  —", "1             —        —"}},
  };
  for (const Case& c : cases) {
    const QString text = scope::MountingText(c.report, platform::SeparatorsOf(c.locale));
    for (const QString& line : c.lines)
      EXPECT_TRUE(text.contains(line)) << c.what << ": " << line.toStdString() << " in\n"
                                       << text.toStdString();
  }

  EXPECT_EQ(scope::CalibrationText(std::nullopt), "The encoder's last self-calibration\nnot read");
  protocol::CalibrationStatus status;
  status.status = 0x02;
  status.eccentricity = 1234;
  status.angle = 212;
  status.shift = -12;
  // Whole numbers as the encoder gives them: plain digits in every locale.
  EXPECT_EQ(scope::CalibrationText(status),
            QString::fromUtf8("The encoder's last self-calibration\n"
                              "Eccentricity  1234 µm\n"
                              "Angle         212°\n"
                              "Radial shift  -12 µm\n"
                              "Counter       2"));
}

// The view as it shows: its numbers in the locale the program runs in, redrawn only when
// something changed, cleared by Ctrl+L's action.
TEST(RingViewTest, AccumulatesRedrawsOnAChangeAndClears) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    scope::RingView view;
    view.resize(900, 600);
    view.SetLimits({1200, std::pair(100.0, 300.0)});
    view.show();
    EXPECT_FALSE(view.Refresh()) << "nothing changed since it was shown";
    for (double d = 0.25; d < 360; d += 0.5)
      view.Add(At(d, 250 + 40 * std::cos((d - 123) * std::numbers::pi / 180), 1000));
    view.Add(At(std::nan(""), 250, 1000));  // no position
    EXPECT_TRUE(view.Refresh());
    EXPECT_FALSE(view.Refresh());
    EXPECT_EQ(view.Profile().Count(), 720u);
    EXPECT_EQ(view.Coverage().toStdString(),
              "360 of 360° read (100,0 %), 720 readings; 1 without a position left out");
    EXPECT_TRUE(view.ReportText().contains(QString::fromUtf8("Eccentricity  40,0 µm at 123,0°")))
        << view.ReportText().toStdString();
    EXPECT_TRUE(view.ReportText().endsWith("not read"));
    // A degree per point, the air gap's means on the lower chart.
    QCustomPlot& plot = view.Unrolled();
    ASSERT_EQ(plot.axisRectCount(), 2);
    const QList<QCPGraph*> lower = plot.axisRect(1)->graphs();
    ASSERT_FALSE(lower.isEmpty());
    for (QCPGraph* graph : lower) EXPECT_EQ(graph->dataCount(), 360);

    protocol::CalibrationStatus status;
    status.eccentricity = 50;
    view.SetCalibration(status);
    EXPECT_TRUE(view.Refresh());
    EXPECT_TRUE(view.ReportText().contains(QString::fromUtf8("Eccentricity  50 µm")));

    // Hidden, it waits: drawn when shown again.
    view.hide();
    view.Add(At(5.5, 250, 1000));
    EXPECT_FALSE(view.Refresh());
    view.show();
    EXPECT_FALSE(view.Refresh()) << "drawn as it was shown";

    EXPECT_EQ(view.ClearAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    view.ClearAction().trigger();
    EXPECT_EQ(view.Profile().Count(), 0u);
    EXPECT_EQ(view.Coverage().toStdString(), "0 of 360° read (0,0 %), 0 readings");
    EXPECT_TRUE(view.ReportText().contains(QString::fromUtf8("Eccentricity  —")));
  }
  QLocale::setDefault(before);
}

// A shaft turning 1.5° a reading, read every 10 ms from 2027-01-15 08:00:00 UTC, past a ring
// `eccentricity` µm off centre, widest at `angle`: readings `from` to `to` (not included).
void Turn(scope::RingView& view, int from, int to, double eccentricity, double angle) {
  using namespace std::chrono;
  const system_clock::time_point start(milliseconds(1'800'000'000'000));
  for (int i = from; i < to; ++i) {
    const double degrees = 0.35 + 1.5 * i;
    recording::Record r = At(
        degrees, 250 + eccentricity * std::cos((degrees - angle) * std::numbers::pi / 180), 1000);
    r.utc = start + milliseconds(10 * i);
    view.Add(r);
  }
}

// The view starts again where the encoder is found again and where the ring is re-mounted
// while reading, and its report says which turns and times it covers: in the local time and
// the numbers of the locale the program runs in.
TEST(RingViewTest, StartsAgainWhenFoundAgainAndWhenTheMountingChanges) {
  const QLocale before;
  struct Case {
    const char* locale;
    const char* zone;
    const char* firstTurns;  // 240 readings a turn
    const char* foundAgain;
    const char* remounted;
    const char* eccentricity;
  };
  const Case cases[] = {
      {"C", "UTC", "Turns 1–10, 2027-01-15 08:00:00–08:00:23 UTC",
       "Turns 11–20, 2027-01-15 08:00:24–08:00:47 UTC, since the encoder was found again",
       "Turns 22–30, 2027-01-15 08:00:50–08:01:11 UTC, since the mounting changed",
       "Eccentricity  20.0 µm at 90.0°"},
      {"de_DE", "Europe/Berlin", "Turns 1–10, 2027-01-15 09:00:00–09:00:23 UTC+01:00",
       "Turns 11–20, 2027-01-15 09:00:24–09:00:47 UTC+01:00, since the encoder was found "
       "again",
       "Turns 22–30, 2027-01-15 09:00:50–09:01:11 UTC+01:00, since the mounting changed",
       "Eccentricity  20,0 µm at 90,0°"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    QLocale::setDefault(QLocale(c.locale));
    scope::RingView view;
    view.resize(900, 600);
    view.show();
    const auto report = [&] { return view.ReportText().toStdString(); };
    Turn(view, 0, 2400, 60, 200);
    EXPECT_NE(report().find(c.firstTurns), std::string::npos) << report();

    // Found again: nothing of before, and the turns from the next reading on.
    view.Add(recording::Event{{}, std::nullopt, recording::Found{"sim0", 115200, "A1", "P"}});
    EXPECT_EQ(view.Profile().Count(), 0u);
    EXPECT_NE(report().find("No turn read yet, since the encoder was found again"),
              std::string::npos)
        << report();
    // A loss, an operation: nothing starts again.
    view.Add(recording::Event{{}, std::nullopt, recording::Lost{"gone"}});
    Turn(view, 2400, 4800, 60, 200);
    EXPECT_NE(report().find(c.foundAgain), std::string::npos) << report();

    // Re-mounted half way through turn 21: started again with turn 22, once turn 23 agreed.
    Turn(view, 4800, 4920, 60, 200);
    Turn(view, 4920, 7200, 20, 90);
    EXPECT_EQ(view.Mounting().Changes(), 1u);
    EXPECT_NE(report().find(c.remounted), std::string::npos) << report();
    EXPECT_NE(report().find(c.eccentricity), std::string::npos) << report();
    EXPECT_TRUE(view.Refresh());
    EXPECT_EQ(view.Profile().Count(), 7200u - 5040u);

    // Cleared: said so.
    view.ClearAction().trigger();
    EXPECT_NE(report().find("No turn read yet, since cleared"), std::string::npos) << report();
  }
  QLocale::setDefault(before);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// What a profile covers, said of one turn, of turns across midnight and across a change of the
// zone's offset (summer time).
TEST(MountingTextTest, SaysTheTurnsAndTimesItCovers) {
  using namespace std::chrono;
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  struct Case {
    const char* what;
    int64_t fromMs, toMs;  // since the epoch
    const char* text;
  };
  const Case cases[] = {
      {"within a second", 1'800'000'000'000, 1'800'000'000'900,
       "Turn 1, 2027-01-15 09:00:00–09:00:00 UTC+01:00"},
      {"across midnight", 1'800'050'000'000, 1'800'056'000'000,
       "Turn 1, 2027-01-15 22:53:20 – 2027-01-16 00:33:20 UTC+01:00"},
      // Summer time begins on 2027-03-28 at 02:00.
      {"across summer time", 1'806'195'000'000, 1'806'199'000'000,
       "Turn 1, 2027-03-28 01:50:00 UTC+01:00 – 2027-03-28 03:56:40 UTC+02:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording::MountingProfile mounting;
    EXPECT_EQ(scope::CoversText(mounting).toStdString(), "No turn read yet");
    mounting.Add(At(10, 250, 1000), system_clock::time_point(milliseconds(c.fromMs)));
    mounting.Add(At(11, 250, 1000), system_clock::time_point(milliseconds(c.toMs)));
    EXPECT_EQ(scope::CoversText(mounting).toStdString(), c.text);
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

}  // namespace

// The scope's ring view offscreen: the curves it draws per degree and the values that break a
// limit, the value range and the limits' bands, the coverage and the mounting report in the
// C and the German locale, and the view itself: accumulated, redrawn only on a change while it
// shows, cleared by its action.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPolygonF>
#include <QProcess>
#include <QSvgGenerator>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "axis_labels.h"
#include "core/recording/record.h"
#include "scope/ring/mounting_panel.h"
#include "scope/ring/ring_view.h"
#include "scope/scope_window.h"
#include "system/locale.h"

namespace {

using scope::RingScale;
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

// The pixels of `colour` in `image` inside and outside `area` (logical pixels).
std::pair<int, int> Pixels(const QImage& image, QColor colour, QRect area) {
  const qreal ratio = image.devicePixelRatio();
  const QRect device(QPoint(std::lround(area.x() * ratio), std::lround(area.y() * ratio)),
                     area.size() * ratio);
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF))
        ++(device.contains(x, y) ? inside : outside);
  return {inside, outside};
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

// The value scales: round ends a round step apart, a tenth of the values to spare either side,
// from 0 rather than below it for values that cannot be negative; kept while the values stay
// within them. The ticks as far apart as their labels need.
TEST(RingCurvesTest, ScalesAreRoundAndKeptAndBandsLieOutsideTheLimits) {
  recording::RingProfile profile;
  profile.Add(At(1.5, 200, 1000));
  profile.Add(At(2.5, 300, 1000));
  const scope::RingCurves gap = scope::CurvesOf(profile, recording::RingQuantity::kAirGap, {});
  const scope::RingCurves level =
      scope::CurvesOf(profile, recording::RingQuantity::kSignalLevel, {});
  const scope::RingCurves none = scope::CurvesOf({}, recording::RingQuantity::kAirGap, {});
  EXPECT_EQ(scope::ExtentOf(level, {}, {}), (ValueSpan{1000, 1000}));
  EXPECT_EQ(scope::ExtentOf(gap, {}, {}), (ValueSpan{200, 300}));
  EXPECT_EQ(scope::ExtentOf(gap, 100.0, 350.0), (ValueSpan{100, 350}));
  EXPECT_EQ(scope::ExtentOf(none, {}, {}), std::nullopt);
  EXPECT_EQ(scope::ExtentOf(none, 100.0, {}), (ValueSpan{100, 100}));

  struct ScaleCase {
    const char* what;
    std::optional<ValueSpan> extent;
    RingScale scale;
  };
  const ScaleCase scales[] = {
      {"the values, a tenth more either side, in steps of 20", ValueSpan{200, 300}, {180, 320, 20}},
      {"a limit beyond them", ValueSpan{100, 300}, {50, 350, 50}},
      {"one value, a twentieth of it either side", ValueSpan{1000, 1000}, {940, 1060, 20}},
      {"a level near 0: from 0, not below", ValueSpan{5, 1000}, {0, 1200, 200}},
      {"0 alone", ValueSpan{0, 0}, {0, 0.6, 0.2}},
      {"values below 0 kept", ValueSpan{-10, 10}, {-15, 15, 5}},
      {"nothing read", std::nullopt, {0, 1, 0.2}},
  };
  for (const ScaleCase& c : scales) {
    const RingScale got = scope::RingScaleOf(c.extent);
    EXPECT_DOUBLE_EQ(got.from, c.scale.from) << c.what;
    EXPECT_DOUBLE_EQ(got.to, c.scale.to) << c.what;
    EXPECT_DOUBLE_EQ(got.step, c.scale.step) << c.what;
  }
  // A recording's values as far apart as doubles go: a scale within them.
  const RingScale huge = scope::RingScaleOf(ValueSpan{-1.7e308, 1.7e308});
  EXPECT_TRUE(std::isfinite(huge.from) && std::isfinite(huge.to));
  EXPECT_LE(huge.from, -1.7e308);
  EXPECT_GE(huge.to, 1.7e308);

  // Kept while the values stay within it; made afresh when they leave it.
  const RingScale shown{180, 320, 20};
  EXPECT_EQ(scope::KeptRingScale(shown, ValueSpan{181, 319}), shown);
  EXPECT_EQ(scope::KeptRingScale(shown, ValueSpan{180, 320}), shown);
  EXPECT_EQ(scope::KeptRingScale(shown, std::nullopt), shown);
  EXPECT_EQ(scope::KeptRingScale(shown, ValueSpan{200, 330}),
            scope::RingScaleOf(ValueSpan{200, 330}));
  EXPECT_EQ(scope::KeptRingScale(std::nullopt, ValueSpan{200, 300}),
            scope::RingScaleOf(ValueSpan{200, 300}));

  // Round steps; ticks at least two labels' heights apart.
  struct StepCase {
    double least, step;
  };
  for (const StepCase& c : {StepCase{0.3, 0.5}, StepCase{20, 20}, StepCase{21, 25},
                            StepCase{26, 50}, StepCase{1000, 1000}, StepCase{3e-7, 5e-7}})
    EXPECT_DOUBLE_EQ(scope::RingStep(c.least), c.step) << c.least;
  EXPECT_DOUBLE_EQ(scope::RingTickStep({180, 320}, 300, 15), 20);  // 140 over 10 labels' room
  EXPECT_DOUBLE_EQ(scope::RingTickStep({180, 320}, 100, 15), 50);
  for (const double pixels : {40.0, 97.0, 150.0, 400.0, 1000.0}) {
    const double step = scope::RingTickStep({0, 1500}, pixels, 16);
    EXPECT_GE(step / 1500 * pixels, 2 * 16) << pixels;
  }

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
  // An encoder that never ran one answers with every field 0: no figures to show.
  EXPECT_EQ(scope::CalibrationText(protocol::CalibrationStatus{}),
            "The encoder's last self-calibration\nnot run");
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
    // Every degree drawn: the signal level on the upper chart, every degree of it below the
    // least level and so marked; the air gap on the lower one.
    QCustomPlot& plot = view.Unrolled();
    ASSERT_EQ(plot.axisRectCount(), 2);
    const QImage shot = plot.grab().toImage();
    const struct {
      recording::RingQuantity quantity;
      QColor colour;
      int row;
    } rows[] = {{recording::RingQuantity::kSignalLevel, scope::kRingLimitColour, 0},
                {recording::RingQuantity::kAirGap, scope::kRingAirGapColour, 1}};
    for (const auto& r : rows) {
      const scope::RingCurves curves = scope::CurvesOf(view.Profile(), r.quantity, view.Limits());
      const scope::RingCurves& drawn = view.Across(r.quantity).Curves();
      for (size_t bin = 0; bin < 360; ++bin) {
        ASSERT_FALSE(std::isnan(drawn.mean[bin])) << bin;
        EXPECT_EQ(drawn.mean[bin], curves.mean[bin]) << bin;
      }
      const auto [inside, outside] = Pixels(shot, r.colour, plot.axisRect(r.row)->rect());
      EXPECT_GE(inside, 300) << r.row;
      EXPECT_EQ(outside, 0) << r.row;
    }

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

// The area of a region, in pixels.
int64_t AreaOf(const QRegion& region) {
  int64_t area = 0;
  for (const QRect& r : region) area += int64_t{r.width()} * r.height();
  return area;
}

// A ring 40 µm off centre read over the degrees [from, to), two readings a degree, the signal
// level following the air gap.
void Read(recording::RingProfile& profile, double from, double to) {
  for (double d = from + 0.25; d < to; d += 0.5) {
    const double gap = 250 + 40 * std::cos((d - 123) * std::numbers::pi / 180);
    profile.Add(At(d, gap, static_cast<uint16_t>(2000 - 4 * gap)));
  }
}

// A picture redrawn where bins changed is the picture drawn whole from the same bins, pixel for
// pixel, polar and unrolled, at 1 and 2 device pixels a pixel, refresh after refresh; only the
// bins that changed are drawn again.
TEST(RingPictureTest, ChangedBinsComeOutAsAWholeRedraw) {
  recording::RingProfile profile;
  Read(profile, 0, 120);
  const scope::RingLimits limits{1000, std::pair(215.0, 285.0)};
  // The curves of both quantities after each step.
  std::vector<std::array<scope::RingCurves, 2>> steps;
  const auto step = [&] {
    steps.push_back({scope::CurvesOf(profile, recording::RingQuantity::kSignalLevel, limits),
                     scope::CurvesOf(profile, recording::RingQuantity::kAirGap, limits)});
  };
  step();
  // A third of the circle read; then a bin changed (now breaking a limit), bins read for the
  // first time, and the last degree, where the means' line goes round to the first.
  profile.Add(At(10.5, 300, 800));
  profile.Add(At(150.2, 240, 1100));
  profile.Add(At(299.7, 230, 1050));
  profile.Add(At(330.5, 226, 1100));
  profile.Add(At(331.5, 227, 1096));
  profile.Add(At(359.5, 229, 1084));
  step();
  // Then a few readings at a time anywhere, with noise.
  uint32_t random = 7;
  const auto next = [&](int below) {
    random = random * 1103515245 + 12345;
    return static_cast<int>((random >> 8) % static_cast<uint32_t>(below));
  };
  for (int k = 0; k < 30; ++k) {
    for (int i = 1 + next(5); i > 0; --i) {
      const double d = next(36000) / 100.0;
      const double gap =
          250 + 40 * std::cos((d - 123) * std::numbers::pi / 180) + (next(200) - 100) / 4.0;
      profile.Add(At(d, gap, static_cast<uint16_t>(2000 - 4 * gap + next(20))));
    }
    step();
  }
  const std::optional<double> lows[] = {1000.0, 215.0}, highs[] = {std::nullopt, 285.0};

  QFont font = QApplication::font();
  font.setPixelSize(13);
  const QSize size(331, 277);
  for (const qreal ratio : {1.0, 2.0})
    for (const bool polar : {true, false})
      for (size_t q = 0; q < 2; ++q) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio << (polar ? ", polar" : ", unrolled")
                                        << ", quantity " << q);
        const scope::RingScale scale =
            scope::RingScaleOf(scope::ExtentOf(steps.back()[q], lows[q], highs[q]));
        const auto make = [&]() -> std::unique_ptr<scope::RingPicture> {
          std::unique_ptr<scope::RingPicture> picture;
          if (polar) {
            auto ring = std::make_unique<scope::PolarPicture>("Air gap", scope::kRingAirGapColour);
            ring->SetStyle(font, QApplication::palette());
            ring->SetBands(scope::LimitBands(scale.Span(), lows[q], highs[q]));
            picture = std::move(ring);
          } else {
            picture = std::make_unique<scope::UnrolledPicture>(scope::kRingSignalColour);
          }
          picture->Resize(size, ratio);
          picture->SetScale(scale);
          return picture;
        };
        const std::unique_ptr<scope::RingPicture> changed = make();
        EXPECT_EQ(AreaOf(changed->Show(steps[0][q])), size.width() * size.height());
        for (size_t n = 1; n < steps.size(); ++n) {
          SCOPED_TRACE(testing::Message() << "step " << n);
          const scope::RingCurves& before = steps[n - 1][q];
          const scope::RingCurves& after = steps[n][q];
          ASSERT_TRUE(scale.Holds(*scope::ExtentOf(after, lows[q], highs[q])));
          const QImage last = changed->Image();
          const QRegion area = changed->Show(after);
          const std::unique_ptr<scope::RingPicture> whole = make();
          whole->Show(after);
          ASSERT_EQ(changed->Image().size(), size * ratio);
          int bins = 0;
          for (int bin = 0; bin < 360; ++bin) bins += after.SameBin(before, bin) ? 0 : 1;
          EXPECT_GE(bins, 1);
          if (n == 1) {
            EXPECT_EQ(bins, 6);
            EXPECT_NE(changed->Image(), last);
          }
          EXPECT_EQ(changed->BinsRedrawn(), bins);
          EXPECT_EQ(whole->BinsRedrawn(), 360);
          EXPECT_GT(AreaOf(area), 0);
          EXPECT_LT(AreaOf(area), size.width() * size.height() / 4);
          if (changed->Image() != whole->Image()) {
            int differ = 0;
            const QImage& a = changed->Image();
            const QImage& b = whole->Image();
            for (int y = 0; y < a.height(); ++y)
              for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
            ADD_FAILURE() << differ << " pixels differ from the picture drawn whole";
          }
        }
        // Nothing changed: nothing drawn.
        EXPECT_TRUE(changed->Show(steps.back()[q]).isEmpty());
        EXPECT_EQ(changed->BinsRedrawn(), 0);
      }
}

// A degree read alone, its neighbours not, shows: its mean as a line across it, polar and
// unrolled.
TEST(RingPictureTest, ADegreeReadAloneShows) {
  recording::RingProfile profile;
  const int alone[] = {10, 100, 200, 359};
  for (const int d : alone) profile.Add(At(d + 0.5, 250, 1000));
  const scope::RingCurves curves = scope::CurvesOf(profile, recording::RingQuantity::kAirGap, {});
  const scope::RingScale scale = scope::RingScaleOf(scope::ExtentOf(curves, {}, {}));
  scope::PolarPicture polar("Air gap", scope::kRingAirGapColour);
  polar.SetStyle(QApplication::font(), QApplication::palette());
  scope::UnrolledPicture across(scope::kRingAirGapColour);
  for (scope::RingPicture* picture :
       {static_cast<scope::RingPicture*>(&polar), static_cast<scope::RingPicture*>(&across)}) {
    picture->Resize(QSize(720, 720), 1);
    picture->SetScale(scale);
    picture->Show(curves);
  }
  for (const int d : alone) {
    SCOPED_TRACE(d);
    // Unrolled: two pixels a degree.
    EXPECT_GE(Pixels(across.Image(), scope::kRingAirGapColour, QRect(2 * d, 0, 2, 720)).first, 2);
    // Polar: about the middle of the degree, halfway out.
    const double a = (d + 0.5) * std::numbers::pi / 180;
    const double r = (polar.Inner() + polar.Outer()) / 2;
    const QPoint at(static_cast<int>(polar.Centre().x() + r * std::sin(a)),
                    static_cast<int>(polar.Centre().y() - r * std::cos(a)));
    EXPECT_GE(Pixels(polar.Image(), scope::kRingAirGapColour, QRect(at - QPoint(3, 3), QSize(7, 7)))
                  .first,
              2);
  }
}

// After readings in a few degrees, a refresh draws those degrees again and nothing else: the
// area about their bins in each plot, a small share of the view.
TEST(RingViewTest, ARefreshRepaintsOnlyTheDegreesThatChanged) {
  scope::RingView view;
  view.resize(900, 600);
  view.show();
  for (double d = 0.25; d < 360; d += 0.5)
    view.Add(At(d, 250 + 40 * std::cos((d - 123) * std::numbers::pi / 180), 1000));
  ASSERT_TRUE(view.Refresh());
  view.Add(At(10.5, 251, 1001));
  view.Add(At(11.5, 252, 1002));
  view.Add(At(200.5, 253, 1003));
  ASSERT_TRUE(view.Refresh());
  const double changed[] = {10, 11, 200};
  for (const auto q : {recording::RingQuantity::kSignalLevel, recording::RingQuantity::kAirGap}) {
    SCOPED_TRACE(static_cast<int>(q));
    // Polar: within the sectors of the bins and the bins beside them.
    const scope::PolarPicture& polar = view.Polar(q);
    EXPECT_EQ(polar.BinsRedrawn(), 3);
    QRegion allowed;
    for (const double bin : changed) {
      QPolygonF corners;
      for (double d = bin - 1; d <= bin + 2; d += 0.25)
        for (const double r : {polar.Inner(), polar.Outer()})
          corners << QPointF(polar.Centre().x() + r * std::sin(d * std::numbers::pi / 180),
                             polar.Centre().y() - r * std::cos(d * std::numbers::pi / 180));
      allowed += corners.boundingRect().toAlignedRect().adjusted(-4, -4, 4, 4);
    }
    EXPECT_FALSE(polar.Drawn().isEmpty());
    EXPECT_TRUE((polar.Drawn() - allowed).isEmpty());
    // Unrolled: within the columns of the bins and the bins beside them.
    const scope::UnrolledPicture& across = view.Across(q);
    EXPECT_EQ(across.BinsRedrawn(), 3);
    QRegion columns;
    const double width = across.Size().width();
    for (const double bin : changed)
      columns += QRect(static_cast<int>((bin - 1) / 360 * width) - 4, 0,
                       static_cast<int>(3 / 360.0 * width) + 9, across.Size().height());
    EXPECT_FALSE(across.Drawn().isEmpty());
    EXPECT_TRUE((across.Drawn() - columns).isEmpty());
  }
  // A small share of the view asked to be painted.
  EXPECT_GT(AreaOf(view.Repainted()), 0);
  EXPECT_LT(AreaOf(view.Repainted()), 900 * 600 / 20);
  EXPECT_FALSE(view.Refresh()) << "nothing changed";
}

// The view drawn for an SVG drawing holds paths and text and no pictures: the plots, the
// coverage and the mounting report. Grabbed, it holds the report too.
TEST(RingViewTest, DrawnInVectorsAndGrabbedWhole) {
  scope::RingView view;
  view.resize(960, 600);
  view.SetLimits({1200, std::pair(215.0, 285.0)});
  view.show();
  for (double d = 0.25; d < 360; d += 0.5)
    view.Add(At(d, 250 + 40 * std::cos((d - 123) * std::numbers::pi / 180), 1000));
  ASSERT_TRUE(view.Refresh());
  QApplication::processEvents();

  QBuffer svg;
  QSvgGenerator generator;
  generator.setOutputDevice(&svg);
  generator.setSize(view.size());
  generator.setViewBox(QRect(QPoint(0, 0), view.size()));
  {
    QCPPainter painter(&generator);
    view.Render(painter);
  }
  const QString drawing = QString::fromUtf8(svg.data());
  EXPECT_GT(drawing.count("<path"), 10);
  EXPECT_FALSE(drawing.contains("<image")) << "a picture in the drawing";
  for (const char* words : {"360 of 360", "Eccentricity", "self-calibration", "Signal level",
                            "Circles", "Angle", "270"})
    EXPECT_TRUE(drawing.contains(QString::fromUtf8(words))) << words;

  // Grabbed, as a PNG export takes it: the view at its size, the report's text in it.
  const QImage shot = view.grab().toImage();
  EXPECT_EQ(shot.size(), view.size() * shot.devicePixelRatio());
  const auto* panel = view.findChild<scope::MountingPanel*>();
  ASSERT_NE(panel, nullptr);
  const QRect report(panel->mapTo(&view, QPoint(0, 0)), panel->size());
  EXPECT_TRUE(view.rect().contains(report));
  int dark = 0;
  for (int y = report.top(); y <= report.bottom(); ++y)
    for (int x = report.left(); x <= report.right(); ++x)
      dark += qGray(shot.pixel(QPoint(x, y) * shot.devicePixelRatio())) < 100;
  EXPECT_GT(dark, 500) << "no report in the picture";
}

// The Ring tab legible at the sizes the scope is used at, 960×720, 1024×600, 1920×1080 and
// 1920×1080 at scale 2 (run by this test in a program of its own): no two tick labels of the
// unrolled plots overlap, nor any two texts of the polar plots, which lie outside their outer
// circle and inside the plot; the level's scale starts at 0 or above; the whole tab in the
// window, its mounting report whole.
TEST(RingLegibleTest, TheRingTabAtEachSize) {
  const bool scaled = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
  const std::vector<QSize> sizes =
      scaled ? std::vector<QSize>{QSize(960, 540)}
             : std::vector<QSize>{QSize(960, 720), QSize(1024, 600), QSize(1920, 1080)};
  for (const QSize size : sizes) {
    SCOPED_TRACE(testing::Message()
                 << size.width() << "x" << size.height() << (scaled ? " at scale 2" : ""));
    scope::ScopeWindow window(60);
    window.resize(size);
    window.show();
    window.ShowRing();
    scope::RingView& ring = window.Ring();
    ring.SetLimits({990, std::pair(215.0, 285.0)});
    for (double d = 0.25; d < 360; d += 0.5) {
      const double gap = 250 + 40 * std::cos((d - 123) * std::numbers::pi / 180);
      ring.Add(At(d, gap, static_cast<uint16_t>(2000 - 4 * gap)));
    }
    // Laid out (the polar plots side by side or one above the other, as the room is), drawn.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ring.Refresh();
    QCustomPlot& plot = ring.Unrolled();
    plot.replot();
    QApplication::processEvents();
    EXPECT_EQ(window.size(), size);

    const std::vector<axis_labels::Label> labels = axis_labels::Labels(plot);
    EXPECT_TRUE(axis_labels::Apart(labels));
    EXPECT_TRUE(axis_labels::Within(labels, QRectF(QPointF(0, 0), QSizeF(plot.size()))));
    for (int row = 0; row < plot.axisRectCount(); ++row) {
      const QCPAxis& values = *plot.axisRect(row)->axis(QCPAxis::atLeft);
      EXPECT_GE(axis_labels::Labels(values).size(), 2u) << row;
      EXPECT_GE(values.range().lower, 0) << row;
    }
    for (const auto q : {recording::RingQuantity::kSignalLevel, recording::RingQuantity::kAirGap}) {
      const scope::PolarPicture& polar = ring.Polar(q);
      EXPECT_EQ(polar.Ratio(), scaled ? 2 : 1);
      const std::vector<QRectF>& boxes = polar.LabelBoxes();
      ASSERT_EQ(boxes.size(), 10u);  // the title, the scale, eight angles
      for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(polar.Size())).contains(boxes[i])) << i;
        for (size_t j = i + 1; j < boxes.size(); ++j)
          EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
        // Clear of the circles: the box's nearest point further out than the outer circle.
        const QPointF c = polar.Centre();
        const double dx = std::max({boxes[i].left() - c.x(), 0.0, c.x() - boxes[i].right()});
        const double dy = std::max({boxes[i].top() - c.y(), 0.0, c.y() - boxes[i].bottom()});
        EXPECT_GT(std::hypot(dx, dy), polar.Outer() + 2) << i;
      }
      EXPECT_GE(polar.Outer(), 40);
    }
    // The tab whole in the window, the report's lines whole in the tab.
    EXPECT_TRUE(window.rect().contains(QRect(ring.mapTo(&window, QPoint(0, 0)), ring.size())));
    const auto* panel = ring.findChild<scope::MountingPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(ring.rect().contains(QRect(panel->mapTo(&ring, QPoint(0, 0)), panel->size())));
    for (const QLabel* label : panel->findChildren<QLabel*>()) {
      EXPECT_GE(label->width(), label->sizeHint().width());
      EXPECT_GE(label->height(), label->sizeHint().height());
    }
  }
  if (scaled) return;
  // Again at scale 2, in a program of its own.
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_SCALE_FACTOR", "2");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=RingLegibleTest.TheRingTabAtEachSize"});
  ASSERT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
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

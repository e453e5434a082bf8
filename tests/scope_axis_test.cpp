// The charts' axes: dates on the time axis where a view needs them, round value ranges that
// stay while live data stays inside them, whole turns, and labels that never run into each
// other on plots from 400 to 1900 pixels wide and 40 to 200 high.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "scope/time/time_axis.h"
#include "tests/axis_labels.h"
#include "tests/local_zone.h"

namespace {

using scope::AxisSpace;
using scope::Quantity;
using scope::TimeAxisRoom;
using scope::TimeTicks;
using scope::ValueScale;

// Seconds since the epoch of a local time.
double Local(int year, int month, int day, int hour, int minute, int second = 0) {
  // Qt::LocalTime reads the date and time in the process's current zone, so the same arguments
  // give other instants once a LocalZone is set. The milliseconds are divided by 1000, so
  // fractions of a second survive.
  return static_cast<double>(
             QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime)
                 .toMSecsSinceEpoch()) /
         1000;
}

// An axis `pixels` long with room for half a label either side, as under the charts.
TimeAxisRoom Room(int pixels) {
  // Only the length differs from axis to axis in these tests; the other two values are the same
  // for every time axis built here.
  return {pixels, 60, 10};
}

// A default QFont is used, so how many labels fit on `pixels` depends on the platform's default
// font metrics.
TimeTicks Ticks(double fromS, double toS, int pixels, const QLocale& locale) {
  return scope::MakeTimeTicks(fromS, toS, Room(pixels), QFont(), locale);
}

// An empty label is a tick drawn without text. After filtering, indices in the result no longer
// line up with ticks.ticks, so callers that need positions walk ticks.labels themselves.
std::vector<QString> Shown(const TimeTicks& ticks) {
  std::vector<QString> shown;
  for (const QString& label : ticks.labels)
    if (!label.isEmpty()) shown.push_back(label);
  return shown;
}

// Removing the year takes the separator that joins it to the day or month with it, whether the
// year leads ("yyyy-MM-dd" to "MM-dd") or trails ("dd.MM.yy" to "dd.MM."). A quoted suffix after a
// trailing year goes too. The full-year form only widens yy to yyyy. Quoted text and formats with
// no year are left as they are.
TEST(TimeAxisTest, DateFormatsWithoutTheirYear) {
  struct Case {
    const char* format;
    const char* withoutYear;
    const char* withFullYear;
  };
  // The cases cover the year first and last, two- and four-digit years, a trailing quoted word, a
  // quoted y, and no year at all.
  const Case cases[] = {
      {"dd.MM.yy", "dd.MM.", "dd.MM.yyyy"},
      {"M/d/yy", "M/d", "M/d/yyyy"},
      {"yyyy-MM-dd", "MM-dd", "yyyy-MM-dd"},
      {"dd/MM/yyyy", "dd/MM", "dd/MM/yyyy"},
      {"yy. M. d.", "M. d.", "yyyy. M. d."},
      {"dd. MM. yyyy.", "dd. MM.", "dd. MM. yyyy."},
      {"d.MM.yy 'г'.", "d.MM.", "d.MM.yyyy 'г'."},
      {"d MMM yyyy", "d MMM", "d MMM yyyy"},
      {"'y' d/M", "'y' d/M", "'y' d/M"},  // a quoted y is text
      {"dd/MM", "dd/MM", "dd/MM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scope::DateWithoutYear(c.format), c.withoutYear) << c.format;
    EXPECT_EQ(scope::DateWithFullYear(c.format), c.withFullYear) << c.format;
  }
}

// Each locale's own short date format, stripped of its year, is applied to 15 January.
TEST(TimeAxisTest, LocalesShortDatesWithoutTheirYear) {
  struct Case {
    const char* locale;
    const char* date;  // 15 January
  };
  const Case cases[] = {
      {"C", "15 Jan"},    {"de_DE", "15.01."}, {"en_US", "1/15"},  {"en_GB", "15/01"},
      {"fr_FR", "15/01"}, {"pl_PL", "15.01."}, {"ja_JP", "01/15"}, {"sv_SE", "01-15"},
  };
  for (const Case& c : cases) {
    const QLocale locale(c.locale);
    // The format comes from the locale data at run time, so these expected strings follow the
    // platform's locale tables.
    const QString format = scope::DateWithoutYear(locale.dateFormat(QLocale::ShortFormat));
    EXPECT_EQ(locale.toString(QDate(2027, 1, 15), format), c.date) << c.locale;
  }
}

// A dated label holds two lines: the time, then the date. Only the first label shown and each
// midnight carry a date. Within one year the date drops the year. Across a new year it is written
// in full ("31.12.2026" from the de_DE short "dd.MM.yy").
TEST(TimeAxisTest, DatesWhereTheViewCrossesMidnight) {
  struct Dated {
    const char* time;  // "": any
    const char* date;
  };
  struct Case {
    const char* name;
    double fromS, toS;
    const char* locale;
    std::vector<Dated> dated;  // the labels with a date, in order
  };
  const Case cases[] = {
      {"within a day", Local(2027, 1, 15, 10, 5), Local(2027, 1, 15, 11, 55), "C", {}},
      {"within a day", Local(2027, 1, 15, 0, 0), Local(2027, 1, 15, 23, 59), "de_DE", {}},
      {"across midnight",
       Local(2027, 1, 14, 22, 10),
       Local(2027, 1, 15, 1, 50),
       "C",
       {{"", "14 Jan"}, {"00:00", "15 Jan"}}},
      {"across midnight",
       Local(2027, 1, 14, 22, 10),
       Local(2027, 1, 15, 1, 50),
       "de_DE",
       {{"", "14.01."}, {"00:00", "15.01."}}},
      {"across midnight",
       Local(2027, 1, 14, 22, 10),
       Local(2027, 1, 15, 1, 50),
       "en_US",
       {{"", "1/14"}, {"00:00", "1/15"}}},
      {"across years",
       Local(2026, 12, 31, 22, 10),
       Local(2027, 1, 1, 1, 50),
       "C",
       {{"", "31 Dec 2026"}, {"00:00", "1 Jan 2027"}}},
      {"across years",
       Local(2026, 12, 31, 22, 10),
       Local(2027, 1, 1, 1, 50),
       "de_DE",
       {{"", "31.12.2026"}, {"00:00", "01.01.2027"}}},
      {"three days",
       Local(2027, 1, 14, 10, 10),
       Local(2027, 1, 17, 9, 50),
       "C",
       {{"", "14 Jan"}, {"00:00", "15 Jan"}, {"00:00", "16 Jan"}, {"00:00", "17 Jan"}}},
  };
  // The same dates are expected at every width, however many ticks fit between them.
  for (const int pixels : {400, 960, 1900}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + c.locale + " at " + std::to_string(pixels));
      std::vector<QString> dated;
      for (const QString& label : Shown(Ticks(c.fromS, c.toS, pixels, QLocale(c.locale))))
        if (label.contains('\n')) dated.push_back(label);
      ASSERT_EQ(dated.size(), c.dated.size())
          << QStringList(dated.begin(), dated.end()).join(" | ").toStdString();
      for (size_t i = 0; i < dated.size(); ++i) {
        const QStringList lines = dated[i].split('\n');
        ASSERT_EQ(lines.size(), 2);
        // An empty time accepts any time on the first dated label, whose tick depends on the
        // width.
        if (*c.dated[i].time) {
          EXPECT_EQ(lines[0], c.dated[i].time);
        }
        EXPECT_EQ(lines[1], c.dated[i].date);
      }
    }
  }
}

// Label precision follows the tick step. Views of 1 or 2 s show milliseconds, with the locale's
// decimal separator (a comma in de_DE). A minute shows seconds, two hours show minutes, and 40
// days show the date alone.
TEST(TimeAxisTest, TimeLabelsShowWhatTheStepNeeds) {
  struct Case {
    double lengthS;
    int pixels;
    const char* locale;
    const char* label;  // a pattern every label matches
  };
  const Case cases[] = {
      {1, 400, "C", R"(^\d\d:\d\d:\d\d\.\d\d\d$)"},
      {2, 960, "C", R"(^\d\d:\d\d:\d\d\.\d\d\d$)"},
      {2, 960, "de_DE", R"(^\d\d:\d\d:\d\d,\d\d\d$)"},
      {60, 400, "C", R"(^\d\d:\d\d:\d\d$)"},
      {60, 960, "de_DE", R"(^\d\d:\d\d:\d\d$)"},
      {7200, 400, "C", R"(^\d\d:\d\d$)"},
      {7200, 1900, "de_DE", R"(^\d\d:\d\d$)"},
      // Steps of days: the date alone.
      {40 * 86400, 960, "C", R"(^\d\d? [A-Z][a-z][a-z]$)"},
      {40 * 86400, 960, "de_DE", R"(^\d\d\.\d\d\.$)"},
  };
  // 10:17:03.123 lies on no whole second, minute or hour, so the view's ends are never themselves
  // round instants.
  const double from = Local(2027, 3, 1, 10, 17, 3) + 0.123;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lengthS) + " s at " + std::to_string(c.pixels) + " in " +
                 c.locale);
    const std::vector<QString> shown =
        Shown(Ticks(from, from + c.lengthS, c.pixels, QLocale(c.locale)));
    // At least two labels, so the pattern check below cannot pass on an empty axis.
    EXPECT_GE(shown.size(), 2u);
    for (const QString& label : shown)
      EXPECT_TRUE(QRegularExpression(c.label).match(label).hasMatch()) << label.toStdString();
  }
}

// In Kolkata (UTC+05:30) whole local hours fall on half UTC hours. In Berlin on 28 March the local
// 02:00 never occurs, and on 31 October it occurs twice. Every label must still read a whole local
// hour, and the ticks must keep rising.
TEST(TimeAxisTest, TicksAtWholeLocalHours) {
  struct Case {
    const char* zone;
    int month, day;  // of 2027
    const char* label;
  };
  const Case cases[] = {
      {"Asia/Kolkata", 1, 15, R"(^\d\d:00$)"},             // UTC+05:30
      {"Europe/Berlin", 3, 28, R"(^(0[013-9]|1\d):00$)"},  // 02:00 is skipped
      {"Europe/Berlin", 10, 31, R"(^\d\d:00$)"},           // 02:00 comes twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const LocalZone zone(c.zone);
    // 00:10 to 09:50 local time takes in the night's change of offset in both Berlin cases.
    const TimeTicks ticks = Ticks(Local(2027, c.month, c.day, 0, 10),
                                  Local(2027, c.month, c.day, 9, 50), 400, QLocale::c());
    ASSERT_GE(Shown(ticks).size(), 3u);
    for (const QString& label : Shown(ticks))
      EXPECT_TRUE(QRegularExpression(c.label).match(label.split('\n').front()).hasMatch())
          << label.toStdString();
    // Strictly rising: the repeated hour must yield no tick that goes back or repeats an instant.
    for (qsizetype i = 1; i < ticks.ticks.size(); ++i)
      EXPECT_LT(ticks.ticks[i - 1], ticks.ticks[i]);
  }
}

// The night the clock goes back, in two zones: ticks and labels in each pass of the hour that
// comes twice, stepped through the instants, the passes told apart by their offsets from UTC
// where a view holds both; a view within either pass has its own.
TEST(TimeAxisTest, TicksInEachPassOfTheRepeatedHour) {
  // The trailing Z makes Qt read these strings as UTC, so the instants do not depend on the zone
  // being tested.
  const auto utc = [](const char* text) {
    return static_cast<double>(QDateTime::fromString(text, Qt::ISODate).toMSecsSinceEpoch()) / 1000;
  };
  struct Case {
    const char* zone;
    const char* firstPass;  // its start, UTC; it lasts an hour, the second pass the next
    const char* repeated;   // the local hour that comes twice
    const char* before;     // the offsets, before and after
    const char* after;
  };
  const Case cases[] = {
      {"Europe/Berlin", "2027-10-31T00:00:00Z", "02", "UTC+02:00", "UTC+01:00"},
      {"America/New_York", "2027-11-07T05:00:00Z", "01", "UTC-04:00", "UTC-05:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const LocalZone zone(c.zone);
    // The first pass's start as seconds since the epoch, comparable with what Local and
    // MakeTimeTicks use.
    const double first = utc(c.firstPass);
    const QString hour = c.repeated;
    // Within each pass: labels of that hour, at its instants.
    for (const double pass : {first, first + 3600}) {
      for (const int pixels : {400, 960}) {
        SCOPED_TRACE(std::to_string(pass - first) + " s in, " + std::to_string(pixels));
        // From 5 minutes after a pass begins to 5 minutes before it ends, so every tick lies
        // inside that one pass and every label must read the repeated hour.
        const TimeTicks ticks = Ticks(pass + 300, pass + 3300, pixels, QLocale::c());
        ASSERT_GE(Shown(ticks).size(), 2u);
        for (const QString& label : Shown(ticks))
          EXPECT_TRUE(label.startsWith(hour + ":")) << label.toStdString();
        for (const double tick : ticks.ticks) {
          EXPECT_GE(tick, pass + 300);
          EXPECT_LE(tick, pass + 3300);
        }
      }
    }
    // Across the night: the hour's label twice, an hour apart, the second under the offset after
    // the change; the first label under the offset before it; ticks never back.
    for (const int pixels : {960, 1900}) {
      SCOPED_TRACE(pixels);
      // From 2.5 h before the first pass to 4.5 h after it. For Berlin that is 21:30Z to 04:30Z,
      // which holds both passes and hours either side.
      const TimeTicks ticks = Ticks(first - 2.5 * 3600, first + 4.5 * 3600, pixels, QLocale::c());
      std::vector<double> twice;
      QStringList shown, hours;  // every label drawn; the hour's
      for (qsizetype i = 0; i < ticks.ticks.size(); ++i) {
        if (i > 0) {
          EXPECT_LT(ticks.ticks[i - 1], ticks.ticks[i]);
        }
        if (ticks.labels[i].isEmpty()) continue;
        shown << ticks.labels[i];
        // Only labels at the repeated hour's :00 are kept, one per pass if the ticker tells the
        // passes apart.
        if (!ticks.labels[i].startsWith(hour + ":00")) continue;
        twice.push_back(ticks.ticks[i]);
        hours << ticks.labels[i];
      }
      const std::string all = shown.join(" | ").toStdString();
      ASSERT_EQ(twice.size(), 2u) << all;
      // Exact equality: each hour tick must sit on the exact UTC instant its pass begins, 3600 s
      // apart.
      EXPECT_EQ(twice[0], first);
      EXPECT_EQ(twice[1], first + 3600);
      // The offset appears at the end of a label's second line. The first label shown carries the
      // offset in force before the change. The first :00 label of the repeated hour does not carry
      // the later offset. The second does, and it is the only label that names it.
      EXPECT_TRUE(shown.front().contains('\n') && shown.front().endsWith(c.before)) << all;
      EXPECT_FALSE(hours[0].contains(c.after)) << all;
      EXPECT_TRUE(hours[1].endsWith(QString("\n") + c.after)) << all;
      EXPECT_EQ(shown.filter(c.after).size(), 1) << all;
    }
  }
}

// ---- Values ----

constexpr Quantity kAny{}, kCounts{false, 1}, kLevel{true, 1}, kGap{true, 0};

// A scale's step as mantissa × 10^n: the mantissa.
double Mantissa(double step) {
  // A step of 250 gives floor(log10 250) = 2 and a mantissa of 2.5. The added 1e-9 keeps an exact
  // power of ten such as 1000, whose log10 may come out a hair under 3, from being read as 10 ×
  // 10^2.
  return step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
}

// What every scale of the values [least, most] on `space` is.
void ExpectSound(const ValueScale& scale, double least, double most, AxisSpace space,
                 Quantity quantity) {
  // These checks hold for every scale RoundScale or FollowScale returns, whatever the case.
  ASSERT_GT(scale.step, 0);
  EXPECT_LE(scale.lower, least);
  EXPECT_GE(scale.upper, most);
  EXPECT_GT(scale.upper, scale.lower);
  // A non-negative quantity whose data starts at or above 0 must not get a range reaching below 0.
  if (quantity.nonNegative && least >= 0) {
    EXPECT_GE(scale.lower, 0);
  }
  // Steps are 1, 2, 2.5 or 5 times a power of ten.
  const double mantissa = Mantissa(scale.step);
  EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 ||
              std::abs(mantissa - 2.5) < 1e-6 || std::abs(mantissa - 5) < 1e-6)
      << scale.step;
  // A quantity with a resolution (1 for counts and levels) only gets steps that are whole
  // multiples of it, so no label falls between two possible values.
  if (quantity.resolution > 0) {
    EXPECT_NEAR(std::remainder(scale.step, quantity.resolution), 0, 1e-9) << scale.step;
  }
  // The first label is a multiple of the step, so labels sit on round values.
  EXPECT_NEAR(std::remainder(scale.first, scale.step), 0, 1e-9 * scale.step);
  EXPECT_LE(scale.first, scale.last + 1e-9 * scale.step);
  // Pixels per unit of value on this axis. Neighbouring labels must be at least kLabelSpacing
  // label heights apart. The outer labels must stay half a label height inside the range, so their
  // text does not cross the chart's edge.
  const double perUnit = space.pixels / (scale.upper - scale.lower);
  if (scale.last > scale.first) {
    EXPECT_GE(scale.step * perUnit, scope::kLabelSpacing * space.labelHeight - 1e-9);
  }
  EXPECT_GE((scale.first - scale.lower) * perUnit, space.labelHeight / 2);
  EXPECT_GE((scale.upper - scale.last) * perUnit, space.labelHeight / 2);
}

// Trace of the first case: 21 to 34 on 80 px becomes 15 to 35, i.e. 4 px per unit. A step of 10
// puts 40 px between labels 20 and 30, and each is 20 px from an end. On 200 px the same values
// get 19 to 35 at 12.5 px per unit: a step of 2 is 25 px apart, and labels 20 and 34 are 12.5 px
// from the ends.
TEST(ValueAxisTest, RoundRanges) {
  struct Case {
    const char* name;
    double least, most;
    Quantity quantity;
    double pixels;
    // Expected where given: range, step, first and last label.
    std::optional<std::array<double, 5>> expected;
  };
  // Flat data still gets a range. Counts at 0 spread to -1.5 to 1.5, but a non-negative level at 0
  // stays at 0 to 1.5 with the single label 1. The air gap keeps 0 as its lower end yet labels
  // from 50, since a label at 0 would have no room below it.
  const Case cases[] = {
      {"temperature", 21, 34, kCounts, 80, std::array<double, 5>{15, 35, 10, 20, 30}},
      {"temperature", 21, 34, kCounts, 200, std::array<double, 5>{19, 35, 2, 20, 34}},
      {"flat temperature", 30, 30, kCounts, 80, std::array<double, 5>{28.5, 31.5, 1, 29, 31}},
      {"flat speed at rest", 0, 0, kCounts, 80, std::array<double, 5>{-1.5, 1.5, 1, -1, 1}},
      {"flat signal level at 0", 0, 0, kLevel, 80, std::array<double, 5>{0, 1.5, 1, 1, 1}},
      {"flat signal level", 1000, 1000, kLevel, 80,
       std::array<double, 5>{985, 1015, 10, 990, 1010}},
      {"air gap from 0", 0, 412.5, kGap, 200, std::array<double, 5>{0, 425, 50, 50, 400}},
      {"air gap from 0", 0, 412.5, kGap, 40, std::nullopt},
      {"signal level", 880, 1130, kLevel, 40, std::nullopt},
      {"signal level", 880, 1130, kLevel, 200, std::nullopt},
      {"air gap below 0 in the data", -12, 300, kGap, 80, std::nullopt},
      {"speed both ways", -70000, 65000, kCounts, 80, std::nullopt},
      {"speed both ways", -70000, 65000, kCounts, 200, std::nullopt},
      {"small", 0.001, 0.0013, kAny, 80, std::nullopt},
      {"small", 0.001, 0.0013, kAny, 200, std::nullopt},
      {"large", 3e9, 3.2e9, kAny, 40, std::nullopt},
      {"tiny chart", 5, 95, kAny, 18, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.pixels));
    const AxisSpace space{c.pixels, 14};
    const ValueScale scale = scope::RoundScale(c.least, c.most, space, c.quantity);
    ExpectSound(scale, c.least, c.most, space, c.quantity);
    if (!c.expected) continue;
    const std::array<double, 5> made = {scale.lower, scale.upper, scale.step, scale.first,
                                        scale.last};
    for (size_t i = 0; i < made.size(); ++i) EXPECT_NEAR(made[i], (*c.expected)[i], 1e-9) << i;
  }
}

// With limits given, the range covers them as well as the values. With no values (least above
// most) it is the same range the limits alone give.
TEST(ValueAxisTest, LimitsInRange) {
  const double limits[] = {200, 600};
  const AxisSpace space{80, 14};
  const ValueScale scale = scope::RoundScale(250, 300, space, kGap, limits);
  ExpectSound(scale, 200, 600, space, kGap);
  // No values yet: the limits alone.
  EXPECT_EQ(scope::RoundScale(1, 0, space, kGap, limits), scale);
}

// The case names may not match the code; go by the figures. 110 to 160 keeps the start range,
// while 150 to 151 is narrow enough to get a new one. A value outside the range always forces a
// new one. No values keep it.
TEST(ValueAxisTest, FollowedRangeStaysWhileTheValuesStayInside) {
  const AxisSpace space{80, 14};
  const ValueScale start = scope::RoundScale(100, 200, space, kLevel);
  struct Case {
    const char* name;
    double least, most;
    bool kept;
  };
  const Case cases[] = {
      {"the same", 100, 200, true},        {"inside", 120, 180, true},
      {"more than half", 110, 160, true},  {"less than half", 150, 151, false},
      {"out at the top", 100, 230, false}, {"out at the bottom", 40, 200, false},
      {"no values", 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ValueScale next = scope::FollowScale(start, c.least, c.most, space, kLevel);
    EXPECT_EQ(next == start, c.kept);
    if (c.least <= c.most) ExpectSound(next, c.least, c.most, space, kLevel);
  }
  // A little lower or higher: the same range while its labels fit; much higher: finer ticks.
  for (const double pixels : {70.0, 90.0}) {
    // At 70 and 90 px the start range's ends are kept and its labels still fit. At 30 and 200 px
    // the result is exactly what RoundScale would make from scratch.
    const ValueScale kept = scope::FollowScale(start, 120, 180, {pixels, 14}, kLevel);
    EXPECT_EQ(kept.lower, start.lower);
    EXPECT_EQ(kept.upper, start.upper);
    ExpectSound(kept, 120, 180, {pixels, 14}, kLevel);
  }
  for (const double pixels : {30.0, 200.0}) {
    const AxisSpace other{pixels, 14};
    EXPECT_EQ(scope::FollowScale(start, 120, 180, other, kLevel),
              scope::RoundScale(120, 180, other, kLevel));
  }
  // Out at the top: room above for values going on up.
  const ValueScale grown = scope::FollowScale(start, 100, 230, space, kLevel);
  // On growing past the top, at least a fifth of the old span is left above the new highest value.
  EXPECT_GE(grown.upper - 230, 0.2 * (start.upper - start.lower));
}

TEST(ValueAxisTest, FollowedRangeChangesRarelyOnLiveValues) {
  // A temperature rising 40 °C in steps of 1 with noise, the view the last 60 readings; and a
  // signal level wandering about 1000. A range of their own each time changes 16 to 178 times.
  struct Case {
    const char* name;
    std::vector<double> values;
    Quantity quantity;
    int changes;  // at most
  };
  std::vector<double> rising, wandering;
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator, so every run sees the same data. The top 24 of the
  // 32 bits over 2^24 give [0, 1); minus 0.5 gives [-0.5, 0.5).
  const auto noise = [&] {
    seed = seed * 1664525 + 1013904223;
    return static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
  };
  for (int i = 0; i < 2000; ++i) {
    // The rising series climbs one degree every 50 readings from 20, about 40 degrees over the
    // 2000. The wandering one swings ±30 about 1000 with ±5 of noise, rounded to whole counts.
    rising.push_back(20 + std::round(i / 50.0 + noise()));
    wandering.push_back(std::round(1000 + 30 * std::sin(i / 200.0) + 10 * noise()));
  }
  const Case cases[] = {
      {"rising", rising, kCounts, 15},
      {"wandering", wandering, kLevel, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double pixels : {40.0, 80.0, 200.0}) {
      const AxisSpace space{pixels, 14};
      ValueScale scale, own;
      // Starting at -1 keeps the first step away from the default-constructed scale out of both
      // counts.
      int changes = -1, baseline = -1;
      for (size_t i = 0; i < c.values.size(); ++i) {
        // The window ends at reading i and holds up to 61 readings.
        const auto begin = c.values.begin() + static_cast<std::ptrdiff_t>(i > 60 ? i - 60 : 0);
        const auto end = c.values.begin() + static_cast<std::ptrdiff_t>(i + 1);
        const double least = *std::min_element(begin, end), most = *std::max_element(begin, end);
        const ValueScale next = scope::FollowScale(scale, least, most, space, c.quantity);
        if (!(next == scale)) ++changes;
        // As often as a range of their own each time changes, at most.
        const ValueScale fresh = scope::RoundScale(least, most, space, c.quantity);
        if (!(fresh == own)) ++baseline;
        own = fresh;
        scale = next;
        ASSERT_LE(scale.lower, least);
        ASSERT_GE(scale.upper, most);
      }
      EXPECT_LE(changes, c.changes) << pixels;
      // Following must never change the range more often than recomputing it from scratch each
      // time.
      EXPECT_LE(changes, baseline) << pixels;
    }
  }
}

// 0 to 360 with steps in whole multiples of 90. Labels sit 7 px (half the 14 px label height)
// inside each end and 21 px apart. On 200 px, 90° is 50 px, so 0 and 360 have no room and the
// labels run 90 to 270. On 40 px, 90° is only 10 px, so the step grows, but at least one label
// remains.
TEST(ValueAxisTest, FixedRangeLabelsInside) {
  for (const double pixels : {40.0, 80.0, 200.0}) {
    SCOPED_TRACE(pixels);
    const AxisSpace space{pixels, 14};
    const ValueScale angle = scope::FixedScale(0, 360, 90, space);
    EXPECT_EQ(angle.lower, 0);
    EXPECT_EQ(angle.upper, 360);
    EXPECT_NEAR(std::remainder(angle.step, 90), 0, 1e-9);
    const double perUnit = pixels / 360;
    EXPECT_GE(angle.first * perUnit, 7);
    EXPECT_GE((360 - angle.last) * perUnit, 7);
    if (angle.last > angle.first) {
      EXPECT_GE(angle.step * perUnit, 21);
    }
    EXPECT_GE(angle.last, angle.first);  // one label at least
  }
  EXPECT_EQ(scope::FixedScale(0, 360, 90, {200, 14}).first, 90);
  EXPECT_EQ(scope::FixedScale(0, 360, 90, {200, 14}).last, 270);
}

// For counts, ticks and subticks are whole numbers and no label has a decimal point. This holds
// for ranges only one unit wide, such as 0.5 to 1.5, and for any requested tick count.
TEST(ValueAxisTest, WholeNumberTickerNeverHalves) {
  QCustomPlot plot;
  plot.resize(300, 200);
  for (const char* name : {"C", "de_DE"}) {
    const QLocale locale(name);
    scope::ValueTicker whole(kCounts);
    const std::pair<double, double> ranges[] = {{-0.5, 2.5}, {0, 1},       {-3.5, 7.5},
                                                {0.5, 1.5},  {-2, 100000}, {2.5, 3.5}};
    for (const auto& [lower, upper] : ranges) {
      for (const int count : {2, 3, 5, 10}) {
        SCOPED_TRACE(std::to_string(lower) + ".." + std::to_string(upper) + " " + name);
        whole.setTickCount(count);
        QVector<double> ticks, subTicks;
        QVector<QString> labels;
        whole.generate(QCPRange(lower, upper), locale, 'g', 6, ticks, &subTicks, &labels);
        EXPECT_FALSE(ticks.isEmpty());
        for (const double tick : ticks + subTicks) EXPECT_EQ(tick, std::round(tick));
        for (const QString& label : labels) EXPECT_FALSE(label.contains(locale.decimalPoint()));
      }
    }
    // With a scale of its own.
    whole.Set(scope::RoundScale(-1, 2, {200, 14}, kCounts));
    QVector<double> ticks, subTicks;
    QVector<QString> labels;
    whole.generate(QCPRange(whole.Scale().lower, whole.Scale().upper), locale, 'g', 6, ticks,
                   &subTicks, &labels);
    EXPECT_EQ(labels, QVector<QString>({"-1", "0", "1", "2"}));
    for (const double tick : subTicks) EXPECT_EQ(tick, std::round(tick));
  }
}

TEST(ValueAxisTest, LabelsInTheLocale) {
  struct Case {
    double value;
    int decimals;
    const char* c;
    const char* de;
  };
  // -0.0001 at two decimals reads "0.00" with no minus sign. Group separators are switched off in
  // both locales, so 12000 carries none.
  const Case cases[] = {
      {2.5, 1, "2.5", "2,5"},
      {-0.0001, 2, "0.00", "0,00"},
      {12000, 0, "12000", "12000"},
      {0.75, 2, "0.75", "0,75"},
  };
  QLocale c = QLocale::c(), de("de_DE");
  c.setNumberOptions(QLocale::OmitGroupSeparator);
  de.setNumberOptions(QLocale::OmitGroupSeparator);
  for (const Case& x : cases) {
    EXPECT_EQ(scope::ValueText(x.value, x.decimals, c), x.c);
    EXPECT_EQ(scope::ValueText(x.value, x.decimals, de), x.de);
  }
}

// ---- On a plot ----

// Charts stacked as the scope stacks them, `height` pixels each, 6 pixels above and below, on
// one time axis labelled under the last; the first has whole turns on the right.
class Stack {
 public:
  // Each chart gets `height` plus 12 px for its 6 px margins, and the plot gets 60 px more for the
  // time labels. The default layout is cleared first. Equal minimum and maximum sizes pin every
  // chart to `height`. The shared margin group lines up the left and right axes. Only the last
  // chart sizes its bottom margin, since it alone shows time labels.
  Stack(int width, int height, size_t charts, const QLocale& locale) {
    plot_.setLocale(locale);
    plot_.resize(width, static_cast<int>(charts) * (height + 12) + 60);
    plot_.show();
    plot_.plotLayout()->clear();
    plot_.plotLayout()->setRowSpacing(0);
    auto* margins = new QCPMarginGroup(&plot_);
    for (size_t i = 0; i < charts; ++i) {
      auto* rect = new QCPAxisRect(&plot_);
      plot_.plotLayout()->addElement(static_cast<int>(i), 0, rect);
      const bool last = i + 1 == charts;
      rect->setAutoMargins(QCP::msLeft | QCP::msRight | (last ? QCP::msBottom : QCP::msNone));
      rect->setMargins(QMargins(0, 6, 0, 6));
      rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
      rect->setMinimumSize(0, height);
      rect->setMaximumSize(QWIDGETSIZE_MAX, height);
      rects_.push_back(rect);
    }
    // One time ticker serves every bottom axis, built on the last chart's axis, the one whose
    // labels are drawn.
    time_ = QSharedPointer<scope::TimeTicker>::create(rects_.back()->axis(QCPAxis::atBottom));
    scope::KeepFitted(plot_, time_);
    for (QCPAxisRect* rect : rects_) {
      rect->axis(QCPAxis::atBottom)->setTicker(time_);
      rect->axis(QCPAxis::atBottom)->setTickLabels(rect == rects_.back());
      values_.push_back(QSharedPointer<scope::ValueTicker>::create());
      rect->axis(QCPAxis::atLeft)->setTicker(values_.back());
    }
    turns_ = QSharedPointer<scope::ValueTicker>::create(kCounts);
    rects_.front()->axis(QCPAxis::atRight)->setVisible(true);
    rects_.front()->axis(QCPAxis::atRight)->setTicker(turns_);
    plot_.replot();  // laid out
  }

  // The view and each chart's values, scaled for the charts' heights; replotted.
  void Show(double fromS, double toS, const std::vector<std::pair<double, double>>& values,
            Quantity quantity, std::pair<double, double> turns) {
    for (QCPAxisRect* rect : rects_) rect->axis(QCPAxis::atBottom)->setRange(fromS, toS);
    for (size_t i = 0; i < rects_.size(); ++i) {
      QCPAxis* axis = rects_[i]->axis(QCPAxis::atLeft);
      // Value ranges are reused in turn when there are fewer than charts; the two-chart test
      // passes one range for both.
      const ValueScale scale = scope::RoundScale(
          values[i % values.size()].first, values[i % values.size()].second, Space(axis), quantity);
      values_[i]->Set(scale);
      axis->setRange(scale.lower, scale.upper);
    }
    QCPAxis* right = rects_.front()->axis(QCPAxis::atRight);
    const ValueScale scale = scope::RoundScale(turns.first, turns.second, Space(right), kCounts);
    turns_->Set(scale);
    right->setRange(scale.lower, scale.upper);
    plot_.replot();
  }

  // The chart's laid-out height and the tick font's line height, so each scale is sized for the
  // room and font it is drawn with.
  static AxisSpace Space(const QCPAxis* axis) {
    return {static_cast<double>(axis->axisRect()->height()),
            static_cast<double>(QFontMetrics(axis->tickLabelFont()).height())};
  }

  // Every label apart, the values' inside their charts' heights, all inside the plot.
  void ExpectLabelsFit() const {
    const std::vector<axis_labels::Label> all = axis_labels::Labels(plot_);
    for (const QCPAxisRect* rect : rects_)
      EXPECT_FALSE(axis_labels::Labels(*rect->axis(QCPAxis::atLeft)).empty());
    EXPECT_GE(axis_labels::Labels(*rects_.back()->axis(QCPAxis::atBottom)).size(), 2u);
    EXPECT_TRUE(axis_labels::Apart(all));
    EXPECT_TRUE(axis_labels::Within(all, plot_.viewport()));
    // Left and right labels must stay within a band as tall as their own chart and as wide as the
    // plot, so none spills onto a neighbouring chart.
    for (const QCPAxisRect* rect : rects_)
      for (const auto type : {QCPAxis::atLeft, QCPAxis::atRight}) {
        const QRect r = rect->rect();
        EXPECT_TRUE(axis_labels::Within(axis_labels::Labels(*rect->axis(type)),
                                        QRectF(0, r.top(), plot_.width(), r.height())));
      }
    // After the replot the shared time ticker must not report itself stale.
    EXPECT_FALSE(time_->Stale());
  }

  QCustomPlot& Plot() { return plot_; }
  const std::vector<QCPAxisRect*>& Rects() const { return rects_; }

 private:
  QCustomPlot plot_;
  std::vector<QCPAxisRect*> rects_;
  QSharedPointer<scope::TimeTicker> time_;
  std::vector<QSharedPointer<scope::ValueTicker>> values_;
  QSharedPointer<scope::ValueTicker> turns_;
};

struct View {
  const char* name;
  double fromS, toS;
};

std::vector<View> Views() {
  // 09:30:07.25 starts the short views off any round second. The list runs from two seconds to two
  // months and crosses midnight and a new year.
  const double at = Local(2027, 1, 15, 9, 30, 7) + 0.25;
  return {
      {"two seconds", at, at + 2},
      {"ten minutes", at, at + 600},
      {"across midnight", Local(2027, 1, 14, 21, 3), Local(2027, 1, 15, 2, 57)},
      {"across years", Local(2026, 12, 31, 23, 1), Local(2027, 1, 1, 0, 59)},
      {"three days", Local(2027, 1, 12, 7, 0), Local(2027, 1, 15, 7, 0)},
      {"two months", Local(2027, 1, 2, 0, 0), Local(2027, 3, 3, 0, 0)},
  };
}

struct Values {
  const char* name;
  std::vector<std::pair<double, double>> charts;
  Quantity quantity;
};

std::vector<Values> ChartValues() {
  // Each set mixes a spread range, a flat or nearly flat one, and an extreme one: long labels such
  // as -70000, 0 to 4095, or values of a thousandth.
  return {
      {"counts", {{21, 34}, {-70000, 65000}, {0, 0}}, kCounts},
      {"levels", {{880, 1130}, {1000, 1000}, {0, 4095}}, kLevel},
      {"gaps", {{0, 412.5}, {250.1, 250.4}, {0.001, 0.0013}}, kGap},
  };
}

// 2 locales × 2 widths × 3 heights × 6 views × 3 value sets. One Stack serves every view and value
// set at a given size, so each Show replaces what the previous one drew.
TEST(AxisLabelsTest, LabelsNeverOverlap) {
  for (const char* name : {"C", "de_DE"}) {
    QLocale locale(name);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    for (const int width : {400, 1900}) {
      for (const int height : {40, 80, 200}) {
        Stack stack(width, height, 3, locale);
        // Confirms the pinned height holds, so every case really is tested at the height it names.
        ASSERT_EQ(stack.Rects().front()->height(), height);
        for (const View& view : Views()) {
          for (const Values& values : ChartValues()) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(width) + "x" +
                         std::to_string(height) + " " + view.name + " " + values.name);
            stack.Show(view.fromS, view.toS, values.charts, values.quantity, {-2, 3});
            stack.ExpectLabelsFit();
          }
        }
      }
    }
  }
}

TEST(AxisLabelsTest, FirstFrameAtANewWidthFits) {
  Stack stack(1900, 80, 2, QLocale::c());
  const View view = Views()[1];
  stack.Show(view.fromS, view.toS, {{0, 100}}, kAny, {0, 1});
  stack.ExpectLabelsFit();
  // Shrinking from 1900 to 400 px with a single replot: the first frame at the new width must
  // already fit, without labels spaced for the wider plot.
  stack.Plot().resize(400, stack.Plot().height());
  stack.Plot().replot();
  stack.ExpectLabelsFit();
}

}  // namespace

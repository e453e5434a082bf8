// The scope's charts offscreen: the flags' lanes, the markers of flags coming on and of
// events, and the cursor's readout; counted in pixel columns and items drawn, not in time.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "scope/reading/flag_edges.h"
#include "scope/reading/history.h"
#include "scope/time/charts.h"
#include "scope/time/cursor.h"

namespace {

using scope::FlagEdges;
using scope::TimeSpan;

constexpr int64_t kStart = 1'800'000'000'000;  // 2027-01-15 08:00:00 UTC
constexpr uint16_t kSignalLost = 0x0020, kSignalLow = 0x0040, kWarning = 0x0100;
constexpr uint16_t kError = 0x0200;
// The flags' indexes in kStatusFlags, so their lanes from the top.
constexpr size_t kSignalLostLane = 9, kSignalLowLane = 8, kWarningLane = 7;

std::chrono::system_clock::time_point Ms(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

recording::Record RecordAt(int64_t ms, uint16_t status = 0) {
  recording::Record r;
  r.utc = Ms(ms);
  r.status = status;
  r.degrees = static_cast<double>(ms % 360'000) / 1000;
  r.speed = 65536;
  r.temperature = 30;
  r.signalLevel = 1000;
  r.airGap = 250;
  return r;
}

// The charts of `history` at 800×700, laid out, showing `view`, redrawn.
struct Shown {
  explicit Shown(const scope::History& history, TimeSpan view) : charts(history) {
    charts.resize(800, 700);
    charts.show();
    QApplication::processEvents();
    charts.Plot().replot();  // laid out: its charts' widths known
    charts.SetBounds(view);
    charts.SetView(view);
    EXPECT_TRUE(charts.Refresh());
    charts.Plot().replot();
  }
  scope::Charts charts;
};

TEST(FlagEdgesTest, TakesTheFlagsComingOnAndGroupsThemByTime) {
  FlagEdges edges;
  const std::vector<std::pair<int64_t, uint16_t>> records = {
      {0, kWarning},                  // on at the first record
      {10, kWarning},                 // still on
      {20, kWarning | kSignalLow},    // another one comes on
      {30, 0},                        // both off
      {40, kSignalLow | kSignalLost}  // two at once: one edge
  };
  for (const auto& [ms, status] : records) edges.Add(ms, status);
  EXPECT_EQ(edges.Groups(0, 100, 1),
            (std::vector<FlagEdges::Group>{
                {0, 1, kWarning}, {20, 1, kSignalLow}, {40, 1, kSignalLow | kSignalLost}}));
  EXPECT_EQ(edges.Groups(0, 100, 25),
            (std::vector<FlagEdges::Group>{{0, 2, kWarning | kSignalLow},
                                           {40, 1, kSignalLow | kSignalLost}}));
  EXPECT_EQ(edges.Groups(20, 40, 1), (std::vector<FlagEdges::Group>{{20, 1, kSignalLow}}));
  // After a loss the flags still on count as coming on again.
  edges.Forget();
  edges.Add(50, kSignalLost);
  EXPECT_EQ(edges.Count(), 4u);

  // Many edges: each group's flags as a plain walk over the edges finds them.
  FlagEdges many;
  std::vector<std::pair<int64_t, uint16_t>> on;
  std::mt19937 random(7);
  uint16_t last = 0;
  for (int64_t ms = 0; ms < 200'000; ms += 10) {
    const auto status =
        static_cast<uint16_t>(random() % 23 == 0 ? kError : kSignalLow * (ms / 10 % 2));
    many.Add(ms, status);
    if (status & ~last) on.emplace_back(ms, status & ~last);
    last = status;
  }
  ASSERT_EQ(many.Count(), on.size());
  for (const auto& [from, to, span] : std::vector<std::tuple<int64_t, int64_t, double>>{
           {0, 200'000, 250}, {1234, 98'765, 3333.3}, {5, 6, 1}, {0, 200'000, 1e9}}) {
    size_t edge = 0, counted = 0;
    for (const FlagEdges::Group& group : many.Groups(from, to, span)) {
      while (on[edge].first < group.timeMs) ++edge;
      uint16_t flags = 0;
      for (size_t i = 0; i < group.count; ++i) flags |= on[edge + i].second;
      EXPECT_EQ(group.flags, flags) << from << " " << to << " " << span << " " << group.timeMs;
      EXPECT_LT(on[edge + group.count - 1].first, group.timeMs + std::ceil(span));
      counted += group.count;
    }
    size_t inside = 0;
    for (const auto& [ms, flags] : on) inside += ms >= from && ms < to;
    EXPECT_EQ(counted, inside) << from << " " << to;
  }
}

// Runs from the status words of columns: a flag on across empty columns where the lines join
// the columns with records beside them, not across a loss or a longer stretch.
TEST(FlagLanesTest, RunsAFlagOnAcrossTheColumnsTheLinesJoin) {
  using recording::FlagSpan;
  const FlagSpan none{}, on{true, kSignalLost, kSignalLost}, some{true, kSignalLost, 0},
      off{true, 0, 0};
  struct Case {
    const char* what;
    std::vector<FlagSpan> columns;  // 10 ms each from 0
    double joinMs;
    std::vector<double> breaks;
    std::vector<std::pair<size_t, size_t>> on, some;  // the runs on throughout, and in some
  };
  const std::vector<Case> cases = {
      {"on, off, on", {on, off, on}, 1000, {}, {{0, 1}, {2, 3}}, {}},
      {"on across empty columns", {on, none, none, on, off}, 1000, {}, {{0, 4}}, {}},
      {"not across more than the join", {on, none, none, on}, 15, {}, {{0, 1}, {3, 4}}, {}},
      {"not across a loss", {on, none, none, on}, 1000, {25}, {{0, 1}, {3, 4}}, {}},
      {"off after the empty columns", {on, none, off, on}, 1000, {}, {{0, 1}, {3, 4}}, {}},
      {"on in some records, then throughout", {some, none, on}, 1000, {}, {{2, 3}}, {{0, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<scope::FlagRun> want;
    for (const auto& [from, to] : c.on) want.push_back({kSignalLostLane, from, to, true});
    for (const auto& [from, to] : c.some) want.push_back({kSignalLostLane, from, to, false});
    std::sort(want.begin(), want.end(),
              [](const scope::FlagRun& a, const scope::FlagRun& b) { return a.from < b.from; });
    const TimeSpan span{0, 10.0 * static_cast<double>(c.columns.size())};
    EXPECT_EQ(scope::FlagRuns(c.columns, span, c.joinMs, c.breaks), want) << c.what;
  }
}

// A day of records, one a second: a flag on in one record shows at the widest zoom as a bar one
// column wide; one on for the last hour as one bar on throughout; one turning on and off every
// record for an hour as one bar on in some records of its columns.
TEST(FlagLanesTest, ShowsAFlagOfOneRecordInADayAsOneColumn) {
  scope::History history;
  constexpr int64_t kDay = 86'400;
  const int64_t lone = kDay / 2 + 17;
  for (int64_t s = 0; s < kDay; ++s) {
    uint16_t status = s == lone ? kSignalLost : 0;
    if (s >= kDay - 3600) status |= kWarning;
    if (s >= 3600 && s < 7200 && s % 2) status |= kSignalLow;
    history.Add(RecordAt(kStart + 1000 * s, status));
  }
  const TimeSpan day{static_cast<double>(kStart), static_cast<double>(kStart + 1000 * kDay)};
  Shown shown(history, day);
  scope::Charts& charts = shown.charts;
  const auto columns = static_cast<size_t>(charts.Columns());
  ASSERT_GT(columns, 400u);
  // A record's column: slice k holds the records of its times.
  const auto column = [&](int64_t s) {
    return static_cast<size_t>(s * static_cast<int64_t>(columns) / kDay);
  };
  std::vector<scope::FlagRun> warning, low, lost;
  for (const scope::FlagRun& run : charts.Runs())
    (run.flag == kWarningLane ? warning : run.flag == kSignalLowLane ? low : lost).push_back(run);
  EXPECT_EQ(
      lost,
      (std::vector<scope::FlagRun>{{kSignalLostLane, column(lone), column(lone) + 1, false}}));
  EXPECT_EQ(low,
            (std::vector<scope::FlagRun>{{kSignalLowLane, column(3600), column(7199) + 1, false}}));
  // On throughout to the end; in some records of the first column where it shares it.
  ASSERT_FALSE(warning.empty());
  EXPECT_EQ(warning.back().to, columns);
  EXPECT_TRUE(warning.back().throughout);
  EXPECT_EQ(warning.front().from, column(kDay - 3600));
  EXPECT_LE(warning.size(), 2u);
  EXPECT_EQ(charts.Runs().size(), 2 + warning.size());

  // A lane for each flag that was on, in their order, and one row for the other eleven.
  EXPECT_EQ(charts.FlagRows(),
            (std::vector<size_t>{kWarningLane, kSignalLowLane, kSignalLostLane}));
  EXPECT_TRUE(charts.Folded());
  // In the pixels: the lone record's column is red in the Signal Lost lane, beside it is not.
  const QImage image = charts.grab().toImage();
  QCPAxisRect* lanes = charts.Plot().axisRects().back();
  const auto y = static_cast<int>(lanes->axis(QCPAxis::atLeft)->coordToPixel(1 + 0.5));
  const int x = lanes->left() + static_cast<int>(column(lone));
  EXPECT_EQ(image.pixelColor(x, y), scope::kFlagErrorColour);
  EXPECT_NE(image.pixelColor(x + 3, y), scope::kFlagErrorColour);
}

// A shaft turning 72 °/s for an hour, a record every 10 ms: at the widest zoom every column of
// the angle's chart holds whole turns, and every pixel column of it is stroked from 0° to 360°,
// none left out by the column's place falling half a pixel in.
TEST(ChartsTest, StrokesEveryPixelColumnOfADenseLine) {
  scope::History history;
  for (int64_t i = 0; i < 360'000; ++i) {
    recording::Record r = RecordAt(kStart + 10 * i);
    r.degrees = std::fmod(static_cast<double>(i) * 0.72, 360);
    history.Add(r);
  }
  Shown shown(history, {static_cast<double>(kStart), static_cast<double>(kStart + 3'600'000)});
  QCustomPlot& plot = shown.charts.Plot();
  const QImage image = shown.charts.grab().toImage();
  QCPAxisRect* angle = plot.axisRects()[1];
  const auto middle = static_cast<int>(angle->axis(QCPAxis::atLeft)->coordToPixel(180));
  std::vector<int> unstroked;
  for (int x = angle->left(); x < angle->right(); ++x)
    if (image.pixelColor(x, middle) != scope::kLanes.front().colour) unstroked.push_back(x);
  EXPECT_TRUE(unstroked.empty()) << unstroked.size() << " pixel columns, the first at "
                                 << unstroked.front() - angle->left();
}

// Markers: a flag turning on every other record is one marker with a count per few pixels at
// the widest zoom, each edge its own marker zoomed in; events with their texts and colours.
TEST(MarkersTest, MarksFlagsComingOnAndEventsMergedWhenDense) {
  scope::History history;
  const int64_t records = 100'000;  // 1000 s
  for (int64_t i = 0; i < records; ++i) {
    if (i == 50'000)
      history.Add({Ms(kStart + 10 * i), std::nullopt,
                   recording::Operation{"zero", recording::Operation::Stage::kStarted, ""}});
    if (i == 50'100)
      history.Add({Ms(kStart + 10 * i), std::nullopt,
                   recording::Operation{"zero", recording::Operation::Stage::kFinished, "done"}});
    if (i == 69'990)
      history.Add({Ms(kStart + 10 * i), std::nullopt, recording::Found{"sim0", 9600, "A1", "P"}});
    if (i == 70'000)
      history.Add({Ms(kStart + 10 * i), std::nullopt, recording::Lost{"no whole reply"}});
    history.Add(RecordAt(kStart + 10 * i, i % 4 < 2 ? 0 : kSignalLow));
  }
  EXPECT_EQ(history.FlagOns().Count(), static_cast<size_t>(records / 4));
  const TimeSpan whole{static_cast<double>(kStart), static_cast<double>(kStart + 10 * records)};
  Shown shown(history, whole);
  scope::Charts& charts = shown.charts;
  const auto columns = static_cast<size_t>(charts.Columns());
  const std::vector<scope::Marker> markers = charts.Markers();
  EXPECT_LE(markers.size(), columns / static_cast<size_t>(scope::kMergePixels) + 1 + 3);
  EXPECT_GE(markers.size(), columns / static_cast<size_t>(scope::kMergePixels) / 2);
  QStringList events;
  std::vector<QColor> colours;
  for (const scope::Marker& m : markers) {
    if (m.text.startsWith("Signal Low on")) {
      EXPECT_TRUE(QRegularExpression("^Signal Low on \\(\\d+\u00D7\\)$").match(m.text).hasMatch())
          << m.text.toStdString();
      EXPECT_EQ(m.colour, scope::kFlagWarningColour);
    } else {
      events << m.text;
      colours.push_back(m.colour);
    }
  }
  // The operation's start and end are 1 s apart, a finding and a loss 100 ms: each pair within
  // a pixel at this zoom, drawn as one, with the first's text, in a loss's colour where one is.
  EXPECT_EQ(events.join('|').toStdString(),
            "zero started (+1 more)|found sim0 at 9600 baud, A1 (+1 more)");
  EXPECT_EQ(colours, (std::vector<QColor>{scope::kOperationColour, scope::kLostColour}));

  // 400 ms about the operation's end: an edge every 40 ms, a marker each.
  charts.SetView(
      {static_cast<double>(kStart + 501'000 - 200), static_cast<double>(kStart + 501'000 + 200)});
  ASSERT_TRUE(charts.Refresh());
  size_t flags = 0;
  for (const scope::Marker& m : charts.Markers()) {
    if (m.text == "Signal Low on") {
      ++flags;
      continue;
    }
    EXPECT_EQ(m.text.toStdString(), "zero: done");
    EXPECT_EQ(m.colour, scope::kOperationColour);
    EXPECT_EQ(m.timeMs, kStart + 501'000);
  }
  EXPECT_EQ(flags, 10u);
}

// Text from outside as the scope shows it: as it is where printable (markup too: it is shown
// as text), controls and format characters as \xNN, backslashes as they are, cut at 64.
TEST(ShownTest, OutsideTextIsPrintableAndBounded) {
  const std::string sixtyOne(61, 'x');
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"<b><font color=green size=6>PASS</font></b><!--",
       "<b><font color=green size=6>PASS</font></b><!--"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\\x1B as a device's field has it, C:\\dir", "\\x1B as a device's field has it, C:\\dir"},
      {"right to left \u202E", "right to left \\xe2\\x80\\xae"},
      {"na\u00EFve \u00B5m", "na\u00EFve \u00B5m"},
      {"\xff\xfe", "\\xff\\xfe"},
      {std::string(100, 'x'), sixtyOne + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(scope::Shown(c.text).toStdString(), c.shown) << c.text;
  EXPECT_EQ(scope::Shown(std::string(1000, 'y'), 500).size(), 500);

  const std::string html = "<b><font color=green size=6>PASS: check passed</font></b><!--";
  using Stage = recording::Operation::Stage;
  const recording::Event found{
      Ms(kStart), 5, recording::Found{html, 9600, std::string(5000, 'A'), "<a href=x>\x07</a>"}};
  const auto shown = std::get<recording::Found>(scope::Shown(found).what);
  EXPECT_EQ(shown,
            (recording::Found{html, 9600, std::string(61, 'A') + "...", "<a href=x>\\x07</a>"}));
  EXPECT_EQ(scope::Shown(found).utc, found.utc);
  EXPECT_EQ(scope::Shown(found).elapsedMs, 5u);
  const recording::Event lost{Ms(0), {}, recording::Lost{"<h1>\n</h1>"}};
  EXPECT_EQ(std::get<recording::Lost>(scope::Shown(lost).what).what, "<h1>\\x0a</h1>");
  const recording::Event done{
      Ms(0), {}, recording::Operation{"<i>zero</i>\t", Stage::kFinished, "\x1b"}};
  EXPECT_EQ(std::get<recording::Operation>(scope::Shown(done).what),
            (recording::Operation{"<i>zero</i>\\x09", Stage::kFinished, "\\x1b"}));
}

// The events' markers, drawn as text: their texts from outside printable and bounded.
TEST(MarkersTest, ShowOutsideTextPrintableAndBounded) {
  const std::string html = "<b><font color=green size=6>PASS: check passed</font></b><!--";
  using Stage = recording::Operation::Stage;
  scope::History history;
  for (int64_t i = 0; i < 1'000; ++i) {
    const int64_t at = kStart + 1'000 * i;
    if (i == 100)
      history.Add({Ms(at), std::nullopt,
                   recording::Found{html, 9600, std::string(5000, 'A') + "\x1b[2J", "P"}});
    if (i == 300) history.Add({Ms(at), std::nullopt, recording::Lost{"<h1>gone</h1>\n\u202E"}});
    if (i == 500)
      history.Add({Ms(at), std::nullopt, recording::Operation{"<i>zero</i>", Stage::kStarted, ""}});
    if (i == 700)
      history.Add({Ms(at), std::nullopt,
                   recording::Operation{"<i>zero</i>", Stage::kFinished, "<u>done</u>"}});
    history.Add(RecordAt(at));
  }
  Shown shown(history, {static_cast<double>(kStart), static_cast<double>(kStart + 1'000'000)});
  QStringList texts;
  for (const scope::Marker& m : shown.charts.Markers()) texts << m.text;
  EXPECT_EQ(texts.join('|').toStdString(),
            "found " + html + " at 9600 baud, " + std::string(61, 'A') +
                "...|lost: <h1>gone</h1>\\x0a\\xe2\\x80\\xae|<i>zero</i> started|<i>zero</i>: "
                "<u>done</u>");
}

// The readout in two locales set here, and where no record is near.
TEST(CursorTest, ReadsEverySeriesAndTheFlagsAtATime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  scope::History history;
  recording::Record r = RecordAt(kStart + 5'400'250, kSignalLow | kWarning);
  r.degrees = 123.456;
  r.multiturn = -3;
  r.speed = -65536;
  r.temperature = -5;
  r.signalLevel = 1234;
  r.airGap = 250.5;
  history.Add(RecordAt(kStart + 5'400'000));
  history.Add(r);
  recording::Record hole = RecordAt(kStart + 5'401'000);
  hole.speed.reset();
  history.Add(hole);
  history.Add({Ms(kStart + 5'401'500), std::nullopt, recording::Lost{"gone"}});
  history.Add(RecordAt(kStart + 5'405'000));

  struct Case {
    const char* locale;
    double ms;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      {"C",
       kStart + 5'400'700.4,
       {"2027-01-15 09:30:00.700 UTC", "Angle 123.46 \u00B0", "Multiturn -3",
        "Speed -65536 counts/s", "Temperature -5 \u00B0C", "Signal level 1234",
        "Air gap 250.5 \u00B5m", "Flags: Warning, Signal Low"}},
      {"de_DE",
       kStart + 5'400'700.4,
       {"2027-01-15 09:30:00,700 UTC", "Angle 123,46 \u00B0", "Multiturn -3",
        "Speed -65536 counts/s", "Temperature -5 \u00B0C", "Signal level 1234",
        "Air gap 250,5 \u00B5m", "Flags: Warning, Signal Low"}},
      {"C",
       kStart + 5'401'200,
       {"2027-01-15 09:30:01.200 UTC", "Angle 1.00 \u00B0", "Multiturn 0", "Speed not read",
        "Temperature 30 \u00B0C", "Signal level 1000", "Air gap 250.0 \u00B5m", "Flags: none"}},
      {"C", kStart + 5'401'600, {"2027-01-15 09:30:01.600 UTC", "No record"}},  // lost between
      {"C", kStart + 5'399'999, {"2027-01-15 09:29:59.999 UTC", "No record"}},  // before the first
      {"de_DE",
       kStart + 5'416'000,
       {"2027-01-15 09:30:16,000 UTC", "No record"}},  // 11 s after the last
  };
  for (const Case& c : cases)
    EXPECT_EQ(scope::CursorLines(history, c.ms, QLocale(c.locale)).join('|').toStdString(),
              c.lines.join('|').toStdString());
  // Another zone: its offset from UTC.
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(scope::TimeText(kStart, QLocale("de_DE")), "2027-01-15 09:00:00,000 UTC+01:00");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// The charts' numbers in the locale they are made in: the values' ticks and the time's.
TEST(CursorTest, LabelsTheTicksInTheLocale) {
  scope::History history;
  for (int64_t i = 0; i < 500; ++i) {
    recording::Record r = RecordAt(kStart + 10 * i);
    r.airGap = 25 + static_cast<double>(i % 5) / 10;
    history.Add(r);
  }
  for (const char* name : {"C", "de_DE"}) {
    const QLocale before;
    QLocale::setDefault(QLocale(name));
    {
      // A second: ticks of fractions of a second.
      Shown shown(history, {static_cast<double>(kStart), static_cast<double>(kStart + 1000)});
      const QString decimal = QLocale(name).decimalPoint();
      const QString other = decimal == "." ? "," : ".";
      QCPAxisRect* airGap = shown.charts.Plot().axisRects()[5];
      QCPAxisRect* flags = shown.charts.Plot().axisRects().back();
      for (QCPAxis* axis : {airGap->axis(QCPAxis::atLeft), flags->axis(QCPAxis::atBottom)}) {
        const QVector<QString> labels = axis->tickVectorLabels();
        ASSERT_FALSE(labels.isEmpty()) << name;
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [&](const QString& l) { return l.contains(decimal); }))
            << name << " " << labels.join(' ').toStdString();
        for (const QString& label : labels)
          EXPECT_FALSE(label.contains(other)) << name << " " << label.toStdString();
      }
    }
    QLocale::setDefault(before);
  }
}

// The cursor follows the mouse over the columns: the plot is never redrawn for it, and the
// columns are repainted only about where it was and where it is.
TEST(CursorTest, MovesWithoutRedrawingTheCharts) {
  scope::History history;
  for (int64_t i = 0; i < 10'000; ++i)
    history.Add(RecordAt(kStart + 10 * i, i > 5000 ? kWarning : 0));
  Shown shown(history, {static_cast<double>(kStart), static_cast<double>(kStart + 100'000)});
  scope::Charts& charts = shown.charts;
  QCustomPlot& plot = charts.Plot();
  QApplication::processEvents();
  QSignalSpy replots(&plot, &QCustomPlot::afterReplot);
  QSignalSpy read(&charts, &scope::Charts::CursorRead);
  QCPAxisRect* angle = plot.axisRects()[1];
  const auto move = [&](QPoint at) {
    QMouseEvent event(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&plot, &event);
  };
  for (int x : {angle->left() + 10, angle->center().x(), angle->right() - 10}) {
    move({x, angle->center().y()});
    const double ms = angle->axis(QCPAxis::atBottom)->pixelToCoord(x) * 1000;
    EXPECT_EQ(charts.Readout().join('|').toStdString(),
              scope::CursorLines(history, ms, plot.locale()).join('|').toStdString());
  }
  EXPECT_EQ(read.count(), 3);
  EXPECT_TRUE(charts.Readout().last() == "Flags: Warning")
      << charts.Readout().join('|').toStdString();
  // Drawn over the columns: the cursor's line in the pixels, at the mouse.
  const QImage shot = charts.grab().toImage();
  EXPECT_EQ(shot.pixelColor(angle->right() - 10, angle->top() + 2), QColor(0x40, 0x40, 0x40));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&plot, &leave);
  EXPECT_TRUE(charts.Readout().isEmpty());
  ASSERT_EQ(read.count(), 4);
  EXPECT_EQ(read.last().front().toString(), "");
  QApplication::processEvents();
  EXPECT_EQ(replots.count(), 0) << "the charts were redrawn for the cursor";
}

// The limits of tovra2-cli check as lines in their charts, within the charts' ranges; the
// multiturn counter beside the angle only where the view holds a turn other than 0.
TEST(ChartsTest, DrawsTheLimitsAndTheTurnsWhereThereAreAny) {
  scope::History history;
  for (int64_t i = 0; i < 2'000; ++i) {
    recording::Record r = RecordAt(kStart + 10 * i);
    r.multiturn = static_cast<int16_t>(i < 1'000 ? 0 : -3);
    history.Add(r);
  }
  Shown shown(history, {static_cast<double>(kStart), static_cast<double>(kStart + 10'000)});
  scope::Charts& charts = shown.charts;
  QCustomPlot& plot = charts.Plot();
  const int items = plot.itemCount();
  charts.SetLimits(800, std::pair(200.0, 300.0));
  EXPECT_EQ(plot.itemCount(), items + 3);
  charts.SetLimits(std::nullopt, std::pair(200.0, 300.0));  // set anew, not added
  EXPECT_EQ(plot.itemCount(), items + 2);
  charts.SetLimits(800, std::pair(200.0, 300.0));
  ASSERT_TRUE(charts.Refresh());
  QCPAxis* signal = plot.axisRects()[4]->axis(QCPAxis::atLeft);
  QCPAxis* gap = plot.axisRects()[5]->axis(QCPAxis::atLeft);
  EXPECT_TRUE(signal->range().contains(800) && signal->range().contains(1000));
  EXPECT_TRUE(gap->range().contains(200) && gap->range().contains(300));

  QCPAxis* turns = plot.axisRects()[1]->axis(QCPAxis::atRight);
  // The counter's line: a layer of the canvas in its colour, with strokes.
  const auto counter = [&] {
    plot.replot();
    for (const scope::ColumnCanvas::Layer& layer : charts.Canvas().Layers())
      if (layer.colour == scope::kTurnsColour)
        return std::count_if(layer.strokes.begin(), layer.strokes.end(),
                             [](const scope::Stroke& s) { return !s.Empty(); });
    return std::ptrdiff_t{-1};
  };
  EXPECT_FALSE(turns->visible()) << "no turn in the first 10 s";
  EXPECT_EQ(counter(), -1);
  charts.SetBounds({static_cast<double>(kStart), static_cast<double>(kStart + 20'000)});
  charts.SetView({static_cast<double>(kStart + 5'000), static_cast<double>(kStart + 15'000)});
  ASSERT_TRUE(charts.Refresh());
  EXPECT_TRUE(turns->visible());
  EXPECT_GT(counter(), charts.Columns() / 2);
  EXPECT_TRUE(turns->range().contains(-3) && turns->range().contains(0));
}

}  // namespace

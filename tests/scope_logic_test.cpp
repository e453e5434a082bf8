// The scope's own logic: the envelope's columns as a line, the time shown, what it keeps of a
// recording, the status line and the markers' texts, its command line; and the charts fed from
// the envelope, as many points as pixel columns whatever the records, redrawn only on a change.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/recording/format.h"
#include "scope/options.h"
#include "scope/reading/history.h"
#include "scope/reading/live_source.h"
#include "scope/time/charts.h"
#include "scope/time/columns.h"
#include "scope/time/time_view.h"
#include "tests/local_zone.h"

namespace {

using recording::Extent;
using scope::LinePoint;
using scope::TimeSpan;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN equal to NaN: a break in the line.
bool SameLine(const std::vector<LinePoint>& a, const std::vector<LinePoint>& b) {
  // Lines of different lengths differ at once, so the loop below can index both vectors by one i.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Times must match exactly; a break point carries a real time, the next point's, and only its
    // value is NaN.
    if (a[i].timeMs != b[i].timeMs) return false;
    // A NaN on one side only is a difference; where both are NaN the value check below is skipped,
    // which is what makes two breaks equal, since NaN never equals NaN under ==.
    if (std::isnan(a[i].value) != std::isnan(b[i].value)) return false;
    if (!std::isnan(a[i].value) && a[i].value != b[i].value) return false;
  }
  return true;
}

// Writes every point as "(time, value) " so a failing case prints the whole line computed, not
// just that it differed.
std::string Shown(const std::vector<LinePoint>& line) {
  std::string text;
  for (const LinePoint& p : line)
    text += "(" + std::to_string(p.timeMs) + ", " + std::to_string(p.value) + ") ";
  return text;
}

// A value-initialised Extent, its flag false: a column where nothing was held, which ColumnLine
// does not stroke in any case below.
const Extent kGap{};
// A column holding one value, its least and greatest the same, so ColumnLine draws it as one point
// (see "a lone value").
Extent At(double v) {
  return {true, v, v};
}
// A column whose values span min to max; ColumnLine strokes it as two points at the column's
// middle.
Extent From(double min, double max) {
  return {true, min, max};
}

// Four columns of 10 ms from 0 (middles at 5, 15, 25, 35) unless said.
struct LineCase {
  // Named in the failure message, next to the line computed.
  const char* what;
  // One Extent per column, each 10 ms wide as the loop below lays them out.
  std::vector<Extent> columns;
  // The widest run of empty columns still joined, in ms: with At(1) and At(2) in the first and
  // last of four columns, the two empty columns span 20 ms, so a joinMs of 20 joins them and 19
  // breaks the line.
  double joinMs;
  // Times at which records were lost, in ms from 0: a loss at 22 between the held columns, or at 0
  // inside the earlier one, breaks the line; 9.5 before the earlier one, 20 at the later one's
  // start and 30 after it do not.
  std::vector<double> breaks;
  // The expected points; a break is a point at the next point's time with a NaN value, followed by
  // that point itself.
  std::vector<LinePoint> line;
};

TEST(ColumnLineTest, StrokesEachColumnAndBreaksOnlyAtGaps) {
  // Each held column is a vertical stroke at its middle, the first begun from its least; each
  // later one from the end nearer the previous point: in the falling case the first column ends at
  // 4, so From(2, 3) starts at its 3, not its 2.
  const std::vector<LineCase> cases = {
      {"nothing held", {kGap, kGap, kGap, kGap}, 1000, {}, {}},
      {"a lone value", {kGap, At(7), kGap, kGap}, 1000, {}, {{15, 7}}},
      {"rising: each column from its least",
       {From(0, 1), From(1, 2), From(2, 3), At(3)},
       1000,
       {},
       {{5, 0}, {5, 1}, {15, 1}, {15, 2}, {25, 2}, {25, 3}, {35, 3}}},
      {"falling: each column from the end nearer the last point",
       {From(3, 4), From(2, 3), From(1, 2), At(1)},
       1000,
       {},
       {{5, 3}, {5, 4}, {15, 3}, {15, 2}, {25, 2}, {25, 1}, {35, 1}}},
      {"sparser than the columns: joined across empty ones",
       {At(1), kGap, kGap, At(2)},
       1000,
       {},
       {{5, 1}, {35, 2}}},
      {"empty ones spanning more than joined: a break",
       {At(1), kGap, kGap, At(2)},
       19,
       {},
       {{5, 1}, {35, kNaN}, {35, 2}}},
      {"empty ones spanning as much as joined: no break",
       {At(1), kGap, kGap, At(2)},
       20,
       {},
       {{5, 1}, {35, 2}}},
      {"next to each other, however wide: no break", {At(1), At(2)}, 1, {}, {{5, 1}, {15, 2}}},
      {"lost between them: a break",
       {At(1), kGap, kGap, At(2)},
       1000,
       {22},
       {{5, 1}, {35, kNaN}, {35, 2}}},
      {"lost in the first one's column: a break",
       {At(1), At(2)},
       1000,
       {0},
       {{5, 1}, {15, kNaN}, {15, 2}}},
      {"lost before or after them: no break",
       {kGap, At(1), At(2), kGap},
       1000,
       {9.5, 20, 30},
       {{15, 1}, {25, 2}}},
  };
  for (const LineCase& c : cases) {
    // The span grows with the case's count of columns so that each stays 10 ms wide: two columns
    // give {0, 20}, middles at 5 and 15.
    const double to = 10.0 * static_cast<double>(c.columns.size());
    const std::vector<LinePoint> line = scope::ColumnLine(c.columns, {0, to}, c.joinMs, c.breaks);
    // SameLine rather than EXPECT_EQ because of the NaN break points; Shown prints what came out.
    EXPECT_TRUE(SameLine(line, c.line)) << c.what << ": " << Shown(line);
  }
}

// The join is three mean spacings of the records, never less than 2000 ms: 11 records over 10,000
// ms have 10 spacings of 1000 ms, so 3000; 3 records over 600,000 ms have 2 spacings of 300,000
// ms, so 900,000.
TEST(ColumnLineTest, JoinsRecordsUpToThreeMeanSpacingsAndTwoSecondsAtLeast) {
  // With no records and no range, or one record at a single instant, there is no spacing to take,
  // and the floor of 2000 ms is what comes back.
  EXPECT_EQ(scope::JoinMs(0, std::nullopt), 2000);
  EXPECT_EQ(scope::JoinMs(1, recording::TimeRange{5, 5}), 2000);
  // Ten spacings of 100 ms give 300 ms, below the floor, so 2000.
  EXPECT_EQ(scope::JoinMs(11, recording::TimeRange{0, 1000}), 2000);       // every 100 ms
  EXPECT_EQ(scope::JoinMs(11, recording::TimeRange{0, 10'000}), 3000);     // every second
  EXPECT_EQ(scope::JoinMs(3, recording::TimeRange{0, 600'000}), 900'000);  // every 5 min
}

TEST(TimeViewTest, FollowsAndKeepsAPausedViewWithinWhatWasRead) {
  // Following ends the view at the newest time and reaches back one span: 100,000 less 60,000
  // gives 40,000.
  EXPECT_EQ(scope::Following(100'000, 60'000), (TimeSpan{40'000, 100'000}));
  // From the first held, or from the earliest given where that is earlier.
  EXPECT_EQ(scope::Bounds(std::nullopt, 40'000, 100'000), (TimeSpan{40'000, 100'000}));
  EXPECT_EQ(scope::Bounds(90'000.0, 40'000, 100'000), (TimeSpan{40'000, 100'000}));
  EXPECT_EQ(scope::Bounds(1'000.0, 40'000, 100'000), (TimeSpan{1'000, 100'000}));

  // The view asked, the bounds read, and the view Within should keep.
  struct Case {
    const char* what;
    TimeSpan view, bounds, kept;
  };
  // Within keeps a view's width and slides it inside the bounds (9000 to 13000, 4000 wide, becomes
  // 6000 to 10000); wider than the bounds, it becomes the bounds; narrower than 100 ms it is
  // widened to 100 about its middle (1000 to 1010, middle 1005, gives 955 to 1055), even past
  // bounds shorter than that (0 to 50 gives 0 to 100).
  const std::vector<Case> cases = {
      {"inside", {2000, 4000}, {0, 10000}, {2000, 4000}},
      {"dragged past the end", {9000, 13000}, {0, 10000}, {6000, 10000}},
      {"dragged before the start", {-3000, 1000}, {0, 10000}, {0, 4000}},
      {"zoomed out past all", {-5000, 25000}, {0, 10000}, {0, 10000}},
      {"zoomed in below the shortest, about its middle", {1000, 1010}, {0, 5000}, {955, 1055}},
      {"bounds shorter than the shortest", {0, 10}, {0, 50}, {0, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(scope::Within(c.view, c.bounds), c.kept) << c.what;
}

// Milliseconds since the epoch as a system_clock time point, the form in which records and events
// carry their times here.
std::chrono::system_clock::time_point Ms(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// A record with only its time and angle set; every other field keeps Record's default.
recording::Record RecordAt(int64_t ms, double degrees) {
  recording::Record r;
  r.utc = Ms(ms);
  r.degrees = degrees;
  return r;
}

TEST(HistoryTest, TakesARecordingsRecordsAndEventsInFileOrder) {
  recording::Recording file;
  // Five records, one every 100 ms from 1000 to 1400.
  for (int i = 0; i < 5; ++i) file.records.push_back(RecordAt(1000 + 100 * i, i));
  // Two losses and a find among the records, in time order.
  file.events = {{Ms(1150), std::nullopt, recording::Lost{"gone"}},
                 {Ms(1250), std::nullopt, recording::Found{"sim0", 115200, "A1", "P"}},
                 {Ms(1500), std::nullopt, recording::Lost{"again"}}};
  // One count per event, in the events' order; the last, 5, puts the loss at 1500 after all five
  // records.
  file.recordsBefore = {2, 3, 5};
  scope::History history;
  history.Load(file);
  EXPECT_EQ(history.Records().Count(), 5u);
  EXPECT_EQ(history.Events().size(), 3u);
  // Only the losses are breaks, at 1150 and 1500; the Found at 1250 is not one.
  EXPECT_EQ(history.BreaksMs(), (std::vector<double>{1150, 1500}));
  EXPECT_EQ(history.FirstMs(), 1000);
  // The last time is the last event's, 1500, later than the last record at 1400.
  EXPECT_EQ(history.LastMs(), 1500);
  ASSERT_TRUE(history.LastFound());
  EXPECT_EQ(history.LastFound()->port, "sim0");
  // The loss at 1500 comes after the last find, so the encoder counts as lost since then, with
  // that loss's text.
  ASSERT_TRUE(history.LostSince());
  EXPECT_EQ(history.LostSince()->what, "again");
}

TEST(HistoryTest, TellsEventsAndTheSourceInTheStatusLine) {
  const recording::Found found{"sim0", 115200, "A12345", "QRA03-1B18M-CC14"};
  // Each kind of event has its own phrase: an Operation with no stage reads as started, a finished
  // one as its name and its result.
  EXPECT_EQ(scope::EventText({Ms(0), std::nullopt, found}), "found sim0 at 115200 baud, A12345");
  EXPECT_EQ(scope::EventText({Ms(0), std::nullopt, recording::Lost{"no reply"}}), "lost: no reply");
  EXPECT_EQ(scope::EventText({Ms(0), std::nullopt, recording::Gap{Ms(0), Ms(1)}}), "gap");
  EXPECT_EQ(scope::EventText({Ms(0), std::nullopt, recording::Operation{"zero", {}, {}}}),
            "zero started");
  EXPECT_EQ(scope::EventText(
                {Ms(0), std::nullopt,
                 recording::Operation{"zero", recording::Operation::Stage::kFinished, "done"}}),
            "zero: done");

  scope::History history;
  scope::Source live;
  // Nothing held and the live source not yet told of any search: the search is still going on.
  EXPECT_EQ(scope::StatusText(history, live, QLocale::c()), "Searching for the encoder\u2026");
  // Once a search has ended with no encoder, the status counts the ports and names those not
  // searched, with why.
  live.nothingFoundOn = 3;
  live.notUsed = {{{"ttyS0", "", "/dev/ttyS0", ""}, {"in use by minicom", "close that program"}}};
  EXPECT_EQ(
      scope::StatusText(history, live, QLocale::c()),
      "No encoder found on 3 port(s); not searched: ttyS0 in use by minicom; searching again");
  // After a find and a record, the status is the encoder's port, rate, serial and product joined
  // by middle dots, then the count, here in the singular.
  history.Add({Ms(0), std::nullopt, found});
  history.Add(RecordAt(10, 1));
  EXPECT_EQ(scope::StatusText(history, live, QLocale::c()),
            "sim0 \u00B7 115200 baud \u00B7 serial A12345 \u00B7 QRA03-1B18M-CC14 \u00B7 1 record");
  // A loss after the find turns the status into the port, the loss's text and the renewed search,
  // keeping the count.
  history.Add({Ms(20), std::nullopt, recording::Lost{"no whole reply"}});
  EXPECT_EQ(scope::StatusText(history, live, QLocale::c()),
            "sim0: lost (no whole reply), searching again \u00B7 1 record");

  scope::Source file;
  file.file = "night.jsonl";
  // The lines not read: how many, the first one and what is wrong with it; the others shown.
  file.malformed = recording::Malformed{17, "temperature_C: missing"};
  // A single line not read is named by its number and its fault.
  file.malformedLines = 1;
  EXPECT_EQ(scope::StatusText(history, file, QLocale::c()),
            "night.jsonl \u00B7 sim0 \u00B7 115200 baud \u00B7 serial A12345 \u00B7 "
            "QRA03-1B18M-CC14 \u00B7 1 record \u00B7 line 17 not read: temperature_C: missing; "
            "the other lines are shown");
  // Many lines not read: their count in the locale's grouping, 1.250 in German, then the first of
  // them.
  file.malformedLines = 1250;
  EXPECT_EQ(scope::StatusText(history, file, QLocale(QLocale::German, QLocale::Germany)),
            "night.jsonl \u00B7 sim0 \u00B7 115200 baud \u00B7 serial A12345 \u00B7 "
            "QRA03-1B18M-CC14 \u00B7 1 record \u00B7 1.250 lines not read, the first line 17: "
            "temperature_C: missing; the other lines are shown");
  file.malformedLines = 0;
  // The count as the locale writes it.
  for (int i = 1; i < 1234; ++i) history.Add(RecordAt(100 + i, 1));
  file.malformed.reset();
  EXPECT_EQ(scope::StatusText(history, file, QLocale(QLocale::German, QLocale::Germany)),
            "night.jsonl \u00B7 sim0 \u00B7 115200 baud \u00B7 serial A12345 \u00B7 "
            "QRA03-1B18M-CC14 \u00B7 1.234 records");
  EXPECT_TRUE(scope::StatusText(history, file, QLocale::c()).ends_with(" 1234 records"));
  file.malformed = recording::Malformed{0, "/x/night.jsonl: No such file or directory"};
  EXPECT_EQ(scope::StatusText(history, file, QLocale::c()),
            "/x/night.jsonl: No such file or directory");
}

// A search that found no encoder: each port it could not search where an encoder may be (held
// by another program, locked, no permission) named with why in the status line, a few of them;
// every port not used, with what to do, in the lines of its tip.
TEST(HistoryTest, NamesEachPortHeldAndWhoHoldsIt) {
  // A port not searched: its name and path under /dev, then the reason, what to do and the holding
  // process, 0 for none.
  const auto port = [](const std::string& name, const std::string& reason,
                       const std::string& fix = "", int64_t holder = 0) {
    return PortNotSearched{{name, "", "/dev/" + name, ""}, {reason, fix, holder}};
  };
  // The console is not counted among ports that may hide an encoder: it stays out of the "not
  // searched" list and is named in brackets after the count only where it is the one port not
  // used.
  const PortNotSearched console = port("ttyS0", "the system's console, left alone",
                                       "take console=ttyS0 off the kernel's command line");
  const PortNotSearched minicom =
      port("ttyUSB0", "in use by process 4711 (minicom)", "close that program", 4711);
  const PortNotSearched cli =
      port("sim1", "in use by process 815 (tovra2-cli)", "close that program", 815);
  const PortNotSearched lock = port("ttyUSB1", "locked by a process that no longer runs",
                                    "remove /run/lock/LCK..ttyUSB1 as root");
  const PortNotSearched access =
      port("ttyACM0", "permission denied", "add yourself to the dialout group");
  struct Case {
    const char* what;
    std::vector<PortNotSearched> notUsed;
    std::string status;
  };
  // Six ports, as nothingFoundOn is set below.
  const std::string no = "No encoder found on 6 port(s)";
  // At most four ports are named in the status; beyond that, "and 2 more" counts the rest.
  const std::vector<Case> cases = {
      {"every port usable", {}, no + "; searching again"},
      {"none that may hide an encoder",
       {console},
       no + " (ttyS0: the system's console, left alone); searching again"},
      {"each held, locked or denied, not the console",
       {console, minicom, cli, lock},
       no + "; not searched: ttyUSB0 in use by process 4711 (minicom), sim1 in use by process 815 "
            "(tovra2-cli), ttyUSB1 locked by a process that no longer runs; searching again"},
      {"four named, the others counted",
       {minicom, cli, lock, access, port("sim2", "in use by process 9 (x)", "", 9),
        port("sim3", "in use by process 10 (y)", "", 10)},
       no + "; not searched: ttyUSB0 in use by process 4711 (minicom), sim1 in use by process 815 "
            "(tovra2-cli), ttyUSB1 locked by a process that no longer runs, ttyACM0 permission "
            "denied, and 2 more; searching again"},
  };
  // An empty history throughout, so the status speaks only of the search.
  scope::History history;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scope::Source live;
    live.nothingFoundOn = 6;
    live.notUsed = c.notUsed;
    EXPECT_EQ(scope::StatusText(history, live, QLocale::c()), c.status);
  }

  scope::Source live;
  live.nothingFoundOn = 4;
  // A port name with an escape, a bell and a newline in it is written with lower-case \x escapes,
  // the newline as \x0a, so it cannot add a line of its own to the tip.
  live.notUsed = {console, minicom, port("sim\x1b]0;x\x07\n9", "in use by process 1 (a)", "", 1)};
  // Every port not used, the console too, one per line: name, reason, then the fix after a
  // semicolon where there is one.
  EXPECT_EQ(scope::PortsNotUsedText(live),
            "ttyS0: the system's console, left alone; take console=ttyS0 off the kernel's command "
            "line\n"
            "ttyUSB0: in use by process 4711 (minicom); close that program\n"
            "sim\\x1b]0;x\\x07\\x0a9: in use by process 1 (a)");
  // Bounded: so many lines, and how many more.
  live.notUsed.assign(scope::kPortLinesShown + 3, minicom);
  // kPortLinesShown + 3 ports give kPortLinesShown lines, each ended by a newline, and a last line
  // counting the 3 left out.
  const std::string many = scope::PortsNotUsedText(live);
  EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), static_cast<long>(scope::kPortLinesShown));
  EXPECT_TRUE(many.ends_with("\nand 3 more")) << many;
  // With no search ended without a find, there is nothing to explain, so the tip is empty.
  live.nothingFoundOn.reset();  // found since
  EXPECT_EQ(scope::PortsNotUsedText(live), "");
}

TEST(HistoryTest, TellsTheStoryOfWhatItHoldsAnewForOtherLimits) {
  // A record at ms with a signal level; its other fields are RecordAt's.
  const auto level = [](int64_t ms, uint16_t signal) {
    recording::Record r = RecordAt(ms, 0);
    r.signalLevel = signal;
    return r;
  };
  const recording::Found encoder{"sim0", 115200, "A1", "P"};
  scope::History history;
  // A find, two readings, a loss, another encoder seen, then the same encoder found again.
  history.Add({Ms(1000), std::nullopt, encoder});
  history.Add(level(1010, 900));
  history.Add(level(1020, 400));
  history.Add({Ms(1030), std::nullopt, recording::Lost{"gone"}});
  history.Add({Ms(1040), std::nullopt,
               recording::Another{{"sim1", 115200, "B2", "P"}, recording::Another::Stage::kSeen}});
  history.Add({Ms(1050), std::nullopt, encoder});
  history.Add(level(-5000, 400));  // its time runs back: a seam, a clock event at 1050
  // The next reading, 10 ms after the one before it.
  history.Add(level(-4990, 900));
  // The story before any limit is set, kept to compare with once the limits are cleared.
  const std::vector<recording::StoryEvent> told = history.Story().Events();

  using K = recording::StoryKind;
  // Each story entry as its kind and time, enough to check the order.
  const auto kinds = [&history] {
    std::vector<std::pair<K, int64_t>> out;
    for (const auto& entry : history.Story().Events()) out.emplace_back(entry.kind, entry.atMs);
    return out;
  };
  EXPECT_EQ(kinds(), (std::vector<std::pair<K, int64_t>>{{K::kFound, 1000},
                                                         {K::kLost, 1030},
                                                         {K::kAnother, 1040},
                                                         {K::kFound, 1050},
                                                         {K::kClock, 1050}}));
  // A least signal of 500: the 400 read at 1020 breaks it, and the readings after the seam are
  // placed on from 1050, so -5000 breaks it at 1050 and -4990, with 900, keeps it at 1060.
  history.SetLimits({500, std::nullopt});
  EXPECT_EQ(kinds(), (std::vector<std::pair<K, int64_t>>{{K::kFound, 1000},
                                                         {K::kLimitBroken, 1020},
                                                         {K::kLost, 1030},
                                                         {K::kAnother, 1040},
                                                         {K::kFound, 1050},
                                                         {K::kLimitBroken, 1050},
                                                         {K::kClock, 1050},
                                                         {K::kLimitKept, 1060}}));
  // The entries' events are History's.
  const auto& entries = history.Story().Events();
  // The seventh entry, the clock step, points at History's fifth event: Found, Lost, Another and
  // Found were added here, and the ClockStep at index 4 is the one History added at the seam.
  EXPECT_EQ(entries[6].event, 4u);
  EXPECT_TRUE(std::holds_alternative<recording::ClockStep>(history.Events()[4].what));
  // Empty limits give back the very story told before any were set.
  history.SetLimits({});
  EXPECT_EQ(history.Story().Events(), told);
}

TEST(FieldTextTest, ShowsADevicesFieldWithoutItsPaddingAndControls) {
  EXPECT_EQ(recording::FieldText("A12345"), "A12345");
  // Trailing spaces, the device's padding, are trimmed.
  EXPECT_EQ(recording::FieldText("QRA03-1B18M     "), "QRA03-1B18M");
  // The literal is split in two because a hex escape takes every hex digit after it: "\x1b2" would
  // be one escape, not ESC then 2. A control byte is shown as \x and two upper-case hex digits.
  EXPECT_EQ(recording::FieldText("A1\x1b"
                                 "2"),
            "A1\\x1B2");
  // A byte above 0x7F is read as Latin-1, 0xB5 becoming µ.
  EXPECT_EQ(recording::FieldText("\xB5m"), "\u00B5m");  // Latin-1
}

TEST(OptionsTest, TakesThePortRateIntervalSpanOrARecording) {
  QStringList none;
  // Without arguments: no port or rate, a poll interval of 10 ms, a span of 60 s, and no file.
  const auto plain = std::get<scope::Options>(scope::ParseOptions(none));
  EXPECT_EQ(plain.port, "");
  EXPECT_FALSE(plain.baud);
  EXPECT_EQ(plain.intervalMs, 10u);
  EXPECT_EQ(plain.spanSeconds, 60u);
  EXPECT_FALSE(plain.spanGiven);  // the span remembered goes first
  EXPECT_TRUE(plain.file.isEmpty());

  // A value is taken either as the next argument or after =, and an interval of 0 is allowed.
  const auto live = std::get<scope::Options>(scope::ParseOptions(
      {"--port", "/dev/ttyUSB0", "--baud", "921600", "--interval=0", "--span", "5"}));
  EXPECT_EQ(live.port, "/dev/ttyUSB0");
  EXPECT_EQ(live.baud, 921600u);
  EXPECT_EQ(live.intervalMs, 0u);
  EXPECT_EQ(live.spanSeconds, 5u);
  EXPECT_TRUE(live.spanGiven);
  EXPECT_FALSE(live.anyEncoder);
  EXPECT_TRUE(std::get<scope::Options>(scope::ParseOptions({"--any-encoder"})).anyEncoder);
  // A bare argument is the recording to show, and the span may be given with it.
  const auto file = std::get<scope::Options>(scope::ParseOptions({"--span", "30", "run.csv"}));
  EXPECT_EQ(file.file, "run.csv");
  EXPECT_FALSE(plain.minSignal || plain.airGap || plain.ringTab || plain.mountingAtExit);
  // The limits the ring view draws, as tovra2-cli check takes them; the tab shown first.
  const auto limits = std::get<scope::Options>(scope::ParseOptions(
      {"--min-signal", "800", "--air-gap=120.5:300", "--tab", "ring", "--mounting-at-exit"}));
  // The air-gap range splits at the colon into its least and greatest, 120.5 and 300 µm.
  EXPECT_EQ(limits.minSignal, 800u);
  EXPECT_EQ(limits.airGap, std::make_pair(120.5, 300.0));
  EXPECT_TRUE(limits.ringTab && limits.mountingAtExit);
  // --tab time is accepted and leaves ringTab false.
  EXPECT_FALSE(std::get<scope::Options>(scope::ParseOptions({"--tab", "time"})).ringTab);
  // Recorded from the start; a time shown, paused.
  const auto asked = std::get<scope::Options>(
      scope::ParseOptions({"--record", "night.jsonl", "--from", "2026-12-13T03:11:00.000Z",
                           "--to=2026-12-13T03:13:00.500Z"}));
  EXPECT_EQ(asked.record, "night.jsonl");
  EXPECT_FALSE(asked.append);
  const auto adding =
      std::get<scope::Options>(scope::ParseOptions({"--record", "night.jsonl", "--append"}));
  EXPECT_TRUE(adding.append);
  ASSERT_TRUE(asked.from && asked.to);
  // ShownSpan with UTC and no recording's times: 03:11:00.000 to 03:13:00.500 is 120,500 ms.
  const auto span = scope::ShownSpan(asked, QTimeZone::utc(), {}, {});
  // Index 0 holds the span; the other alternative is an error text.
  ASSERT_EQ(span.index(), 0u);
  EXPECT_EQ(std::get<0>(span).second - std::get<0>(span).first, std::chrono::milliseconds(120500));
  EXPECT_TRUE(std::get<scope::Options>(scope::ParseOptions({"--help"})).help);
  EXPECT_TRUE(std::get<scope::Options>(scope::ParseOptions({"--version"})).version);

  struct Case {
    QStringList arguments;
    const char* error;  // the start of it
  };
  // Each bad command line is refused with an error whose start is given, so the rest of its text
  // may change without breaking these cases.
  const std::vector<Case> wrong = {
      {{"--baud", "9600"}, "--baud: \"9600\" is not one of the rates"},
      {{"--baud", "fast"}, "--baud: \"fast\" is not one of the rates"},
      {{"--interval", "-1"}, "--interval: \"-1\" is not a whole number of ms"},
      {{"--interval", "60001"}, "--interval: \"60001\" is not a whole number of ms"},
      {{"--span", "0"}, "--span: \"0\" is not a whole number of seconds"},
      {{"--port", ""}, "--port: \"\" is not a port"},
      {{"--port", "a", "--port", "a"}, "--port a is given twice"},
      {{"--colour"}, "Unknown option 'colour'."},
      {{"--min-signal", "65536"}, "--min-signal: \"65536\" is not a level from 0 to 65535"},
      {{"--min-signal", "-1"}, "--min-signal: \"-1\" is not a level from 0 to 65535"},
      {{"--air-gap", "300:100"},
       "--air-gap: \"300:100\" is not MIN:MAX in \u00B5m, MIN not above MAX"},
      {{"--air-gap", "100"}, "--air-gap: \"100\" is not MIN:MAX"},
      {{"--air-gap", "nan:300"}, "--air-gap: \"nan:300\" is not MIN:MAX"},
      {{"--air-gap", "1:inf"}, "--air-gap: \"1:inf\" is not MIN:MAX"},
      {{"--air-gap", "1:2", "--air-gap", "3:4"}, "--air-gap is given twice"},
      {{"--tab", "polar"}, "--tab: \"polar\" is not time or ring"},
      {{"a.csv", "b.csv"}, "one recording at a time"},
      {{"--port", "sim0", "a.csv"}, "a recording is shown without the encoder"},
      {{"--record", "b.csv", "a.csv"}, "a recording is shown without the encoder"},
      {{"--any-encoder", "a.csv"}, "a recording is shown without the encoder"},
      {{"--record", ""}, "--record: \"\" is not a file's name"},
      {{"--append"}, "--append adds to the file --record names: give one"},
      {{"--append", "a.csv"}, "--append adds to the file --record names: give one"},
      {{"--from", "3.12", "--to", "04:00"},
       "--from: \"3.12\" is not a time such as 03:12, 03:12:05, 2026-12-12 03:12:05"},
      {{"--from", "03:12", "--to", "2026-12-13T03:11:00.000ZZ"}, "--to: \"2026-12-13T03:11"},
      {{"--from", "2026-12-13 04:00", "--to", "2026-12-13 03:00"}, "--from must come before --to"},
      {{"--from", "2026-12-13T03:11:00.000Z"}, "--from and --to go together"},
      {{"--from", "2026-12-13T03:11:00.000Z", "--to", "2026-12-13T03:11:00.000Z"},
       "--from must come before --to"},
  };
  for (const Case& c : wrong) {
    const auto parsed = scope::ParseOptions(c.arguments);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
    // starts_with: the --to case gives only the error's first words.
    EXPECT_TRUE(std::get<std::string>(parsed).starts_with(c.error))
        << std::get<std::string>(parsed);
  }
}

// A station on the command line: each --port and --serial an encoder, --all every one; and
// the encoders to read from what the survey of the ports found, two with one serial number
// refused with both ports named.
TEST(OptionsTest, NamesTheEncodersOfAStation) {
  using Asked = std::vector<scope::EncoderAsked>;
  struct Parsed {
    QStringList arguments;
    Asked encoders;
    std::string port;  // the one encoder's, as before
    // Whether --all was given.
    bool all;
  };
  // --port values come first in the order given, then --serial values in theirs; port is set only
  // in the case with one --port and nothing else.
  const std::vector<Parsed> right = {
      {{}, {}, "", false},
      {{"--port", "sim0"}, {{"sim0", ""}}, "sim0", false},
      {{"--port", "sim0", "--port=/dev/ttyUSB1"}, {{"sim0", ""}, {"/dev/ttyUSB1", ""}}, "", false},
      {{"--serial", "A12345"}, {{"", "A12345"}}, "", false},
      {{"--serial", "B2", "--port", "sim0", "--serial", "C3"},
       {{"sim0", ""}, {"", "B2"}, {"", "C3"}},
       "",
       false},
      {{"--all"}, {}, "", true},
      {{"--all", "--record", "station.jsonl"}, {}, "", true},
      {{"--port", "sim0", "--serial", "B2", "--record", "station.jsonl"},
       {{"sim0", ""}, {"", "B2"}},
       "",
       false},
  };
  for (const Parsed& c : right) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const auto parsed = scope::ParseOptions(c.arguments);
    // A refused case prints its error before stopping the loop.
    ASSERT_TRUE(std::holds_alternative<scope::Options>(parsed)) << std::get<std::string>(parsed);
    const auto& o = std::get<scope::Options>(parsed);
    EXPECT_EQ(o.encoders, c.encoders);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.all, c.all);
  }
  struct Wrong {
    QStringList arguments;
    const char* error;  // the start of it
  };
  // A serial number must not be empty or hold control characters; TOOLONG1, eight characters, is
  // refused as too long while six-character ones pass.
  const std::vector<Wrong> wrong = {
      {{"--serial", ""}, "--serial: \"\" is not a serial number"},
      {{"--serial", "TOOLONG1"}, "--serial: \"TOOLONG1\" is not a serial number"},
      {{"--serial", "A\x1b"}, "--serial: \"A\\x1b\" is not a serial number"},
      {{"--serial", "A1", "--serial", "A1"}, "--serial A1 is given twice"},
      {{"--port", "sim0", "--port", "sim0"}, "--port sim0 is given twice"},
      {{"--all", "--port", "sim0"}, "--all reads every encoder on the machine"},
      {{"--all", "--serial", "A1"}, "--all reads every encoder on the machine"},
      {{"--serial", "A1", "run.jsonl"}, "a recording is shown without the encoder"},
      {{"--all", "run.jsonl"}, "a recording is shown without the encoder"},
      {{"--port", "sim0", "--port", "sim1", "--record", "two.csv"},
       "--record: a CSV file holds one encoder's records"},
  };
  for (const Wrong& c : wrong) {
    const auto parsed = scope::ParseOptions(c.arguments);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
    EXPECT_TRUE(std::get<std::string>(parsed).starts_with(c.error))
        << std::get<std::string>(parsed);
  }
  // A CSV file is refused for two encoders but not for one; a JSON lines file takes three.
  EXPECT_FALSE(scope::StationRecordRefused(recording::FileFormat::kCsv, 1));
  EXPECT_FALSE(scope::StationRecordRefused(recording::FileFormat::kJsonLines, 3));
  EXPECT_TRUE(scope::StationRecordRefused(recording::FileFormat::kCsv, 2));

  // What a survey found: two encoders with one serial number on ttyUSB3 and ttyUSB4.
  const auto at = [](const std::string& port, const std::string& serial) {
    // An encoder as a survey finds it: port name and path, rate and serial, nothing else set.
    EncoderAt e;
    e.port.designation = port;
    e.port.path = "/dev/" + port;
    e.rate = 115200;
    e.identity.serial = serial;
    return e;
  };
  // Four encoders, two of them clones sharing C00007 on ttyUSB3 and ttyUSB4.
  StationSurvey survey;
  survey.encoders = {at("ttyUSB0", "P10001"), at("ttyUSB3", "C00007"), at("ttyUSB4", "C00007"),
                     at("ttyUSB5", "P20002")};
  const auto station = [&](const QStringList& arguments) {
    return scope::StationToRead(std::get<scope::Options>(scope::ParseOptions(arguments)), survey);
  };
  // What each live source is asked: "port|serial|where the survey found it".
  const auto asked = [&](const QStringList& arguments) {
    // One "port|serial|found on" text per live source, or the refusal as the only element.
    std::vector<std::string> told;
    const auto read = station(arguments);
    if (const auto* error = std::get_if<std::string>(&read)) return std::vector{*error};
    for (const scope::LiveSource::Settings& s : std::get<scope::StationAsked>(read).encoders)
      told.push_back(s.port + "|" + s.serial + "|" + (s.at ? s.at->port.designation : ""));
    return told;
  };
  // No arguments: one source with neither port nor serial, not placed by the survey.
  EXPECT_EQ(asked({}), std::vector<std::string>{"||"});
  // Ports before serials again; P20002 is placed on ttyUSB5 where the survey found it, while X9,
  // not found, and sim0, asked by port, go unplaced.
  EXPECT_EQ(asked({"--serial", "P20002", "--serial", "X9", "--port", "sim0"}),
            (std::vector<std::string>{"sim0||", "|P20002|ttyUSB5", "|X9|"}));
  // Clones read each on its own port with --all, and said; refused by --serial, both named.
  EXPECT_EQ(asked({"--all"}), (std::vector<std::string>{"|P10001|ttyUSB0", "ttyUSB3||ttyUSB3",
                                                        "ttyUSB4||ttyUSB4", "|P20002|ttyUSB5"}));
  // The said text counts the clones, names both ports and tells how they are read.
  EXPECT_EQ(std::get<scope::StationAsked>(station({"--all"})).said,
            "2 encoders have the serial number C00007, on ttyUSB3 and ttyUSB4: each is read on "
            "its own port");
  // Asking for a clone by its serial number is refused, naming both of its ports.
  EXPECT_EQ(asked({"--serial", "P10001", "--serial", "C00007"}),
            std::vector<std::string>{"--serial C00007: more than one encoder has this serial "
                                     "number: on ttyUSB3, on ttyUSB4; name one with --port"});
  // Clones in one recording would be one encoder: refused.
  EXPECT_EQ(asked({"--all", "--record", "station.jsonl"}),
            std::vector<std::string>{"--record: 2 encoders have the serial number C00007, on "
                                     "ttyUSB3 and ttyUSB4, and a recording tells its encoders by "
                                     "serial number: record them one at a time with --port"});
  // ttyUSB5 and P20002 are the same encoder in the survey, so naming it both ways is refused.
  EXPECT_EQ(asked({"--port", "ttyUSB5", "--serial", "P20002"}),
            std::vector<std::string>{"--port ttyUSB5 and --serial P20002 name one encoder: give "
                                     "one of them"});
  // --all finding nothing: the first that answers, as without it.
  EXPECT_EQ(
      scope::StationToRead(std::get<scope::Options>(scope::ParseOptions({"--all"})), {}).index(),
      0u);
  // --all asks for the survey before reading; a named port does not.
  EXPECT_TRUE(scope::SurveyFirst(std::get<scope::Options>(scope::ParseOptions({"--all"}))));
  EXPECT_FALSE(scope::SurveyFirst(std::get<scope::Options>(scope::ParseOptions({"--port", "a"}))));
}

// The charts offscreen: a day of records at 10 ms drawn from as many points as there are pixel
// columns, and redrawn only when something changed.
TEST(OptionsTest, ShowsTheTimeAskedWithinTheRecordingLocalOrUtc) {
  // Berlin must be in the system's zone data, else the local times below have no meaning.
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  // A recording through a night in December, Berlin an hour ahead of UTC.
  const auto first = recording::ParseIsoUtc("2026-12-12T21:00:00.000Z");
  const auto last = recording::ParseIsoUtc("2026-12-13T05:00:00.000Z");
  ASSERT_TRUE(first && last);
  struct Case {
    const char* from;
    const char* to;
    const char* shown;  // from and to in UTC, or the error
  };
  // Times without a date are Berlin's within the recording: 03:12 is 02:12Z; a --to earlier on the
  // clock than --from, 00:30 after 23:30, falls on the next day; a Z suffix reads the time as UTC.
  const Case cases[] = {
      {"03:12", "03:13", "2026-12-13T02:12:00.000Z 2026-12-13T02:13:00.000Z"},
      {"23:30", "00:30", "2026-12-12T22:30:00.000Z 2026-12-12T23:30:00.000Z"},
      {"2026-12-13 03:12", "03:14:30.5", "2026-12-13T02:12:00.000Z 2026-12-13T02:14:30.500Z"},
      {"03:12Z", "2026-12-13T03:13:00.000Z", "2026-12-13T03:12:00.000Z 2026-12-13T03:13:00.000Z"},
      {"04:00", "2026-12-13 03:00", "--from must come before --to"},
      {"03:12", "03:12", "--from must come before --to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.to);
    const auto parsed = scope::ParseOptions({"--from", c.from, "--to", c.to, "night.jsonl"});
    ASSERT_TRUE(std::holds_alternative<scope::Options>(parsed));
    const auto& options = std::get<scope::Options>(parsed);
    // ShownSpan returns the span or a string saying why none can be shown.
    const auto span = scope::ShownSpan(options, berlin, *first, *last);
    if (const auto* error = std::get_if<std::string>(&span))
      EXPECT_EQ(*error, c.shown);
    else
      EXPECT_EQ(recording::IsoUtc(std::get<0>(span).first) + " " +
                    recording::IsoUtc(std::get<0>(span).second),
                c.shown);
  }
}

// A recording's time asked for by its records' own times, where its axis has them: two runs
// added to one file with the clock set back 20 minutes between them (09:10 to 09:20, then 09:00
// to 09:10 in Berlin), and a night the clock goes back; a time outside it is said, never shown
// empty.
TEST(OptionsTest, ShowsTheTimeAskedWhereItsRecordsAre) {
  const LocalZone inBerlin("Europe/Berlin");
  const QTimeZone berlin("Europe/Berlin");
  // An ISO UTC text as ms since the epoch.
  const auto ms = [](const char* utc) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               recording::ParseIsoUtc(utc)->time_since_epoch())
        .count();
  };
  // count records 10 s apart from first, their elapsed time counting from 0, each appended at its
  // own time.
  const auto run = [](recording::Store& store, int64_t first, int count) {
    for (int k = 0; k < count; ++k) {
      recording::Record r;
      r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(first + 10'000 * k));
      r.elapsedMs = static_cast<uint64_t>(10'000 * k);
      store.Append(first + 10'000 * k, r);
    }
  };
  recording::Store back, night;
  // 61 records cover ten minutes, 08:10 to 08:20Z; the second run's stamps, 08:00 to 08:10Z, lie
  // behind the first's.
  run(back, ms("2027-01-15T08:10:00.000Z"), 61);
  run(back, ms("2027-01-15T08:00:00.000Z"), 61);
  // 1081 records cover three hours from 23:30Z, through the night Berlin goes from UTC+02:00 to
  // UTC+01:00, as the last case's text shows.
  run(night, ms("2027-10-30T23:30:00.000Z"), 1081);
  struct Case {
    const recording::Store* store;
    const char* from;
    const char* to;
    const char* shown;  // the places from and to, or what is said
  };
  const Case cases[] = {
      // Stamped 09:05, placed 20 minutes on after the first run.
      {&back, "09:05", "09:06", "2027-01-15T08:25:00.000Z 2027-01-15T08:26:00.000Z"},
      {&back, "09:12", "09:13", "2027-01-15T08:12:00.000Z 2027-01-15T08:13:00.000Z"},
      {&back, "11:00", "12:00",
       "the time asked, 2027-01-15 11:00:00\u201312:00:00 UTC+01:00, is outside the recording "
       "(2027-01-15 09:00:00\u201309:20:00 UTC+01:00)"},
      {&night, "02:30", "02:15", "2027-10-31T00:30:00.000Z 2027-10-31T01:15:00.000Z"},
      {&night, "2027-10-30 12:00", "2027-10-30 13:00",
       "the time asked, 2027-10-30 12:00:00\u201313:00:00 UTC+02:00, is outside the recording "
       "(2027-10-31 01:30:00 UTC+02:00 \u2013 2027-10-31 03:30:00 UTC+01:00)"},
  };
  // In the night, --from is placed at the first 02:30 (00:30Z) and --to at the 02:15 after the
  // clock went back (01:15Z), so a --to earlier on the clock still follows --from.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.to);
    const auto parsed = scope::ParseOptions({"--from", c.from, "--to", c.to, "night.jsonl"});
    ASSERT_TRUE(std::holds_alternative<scope::Options>(parsed));
    // Asked within the whole of the store's range.
    const auto shown = scope::ShownInRecording(std::get<scope::Options>(parsed), berlin, *c.store,
                                               {}, *c.store->Range());
    const auto iso = [](int64_t at) {
      return recording::IsoUtc(
          std::chrono::system_clock::time_point(std::chrono::milliseconds(at)));
    };
    // A time outside comes back as text naming both the time asked and the recording's, with their
    // UTC offsets.
    if (const auto* said = std::get_if<std::string>(&shown))
      EXPECT_EQ(*said, c.shown);
    else
      EXPECT_EQ(iso(std::get<0>(shown).first) + " " + iso(std::get<0>(shown).second), c.shown);
  }
}

TEST(ChartsTest, DrawsAsManyPointsAsColumnsAndOnlyWhenSomethingChanged) {
  scope::History history;
  // 1,800,000,000,000 ms since the epoch.
  const int64_t start = 1'800'000'000'000;
  const int64_t records = 200'000;  // 2000 s
  // Angles climb from 0 to 359 and wrap, one every 10 ms.
  for (int64_t i = 0; i < records; ++i)
    history.Add(RecordAt(start + 10 * i, std::fmod(static_cast<double>(i), 360.0)));
  scope::Charts charts(history);
  // 800 by 600, shown offscreen.
  charts.resize(800, 600);
  charts.show();
  QApplication::processEvents();
  charts.Plot().replot();  // laid out: its charts' widths known
  // The bounds and the view both span every record read.
  const TimeSpan whole{static_cast<double>(start), static_cast<double>(start + 10 * records)};
  charts.SetBounds(whole);
  charts.SetView(whole);
  // Refresh reports whether it redrew.
  ASSERT_TRUE(charts.Refresh());
  // The charts' width in pixel columns, over 100 at this size.
  const auto columns = static_cast<size_t>(charts.Columns());
  ASSERT_GT(columns, 100u);
  // The angle is 0 to 359 in every column; the speed was never read (all holes).
  EXPECT_EQ(charts.Line(0).size(), 2 * columns);
  EXPECT_EQ(charts.Line(1).size(), 0u);
  // The other charts' (the multiturn counter, never other than 0 here, is not drawn).
  for (int g = 2; g < static_cast<int>(scope::kLanes.size()); ++g)
    EXPECT_EQ(charts.Line(static_cast<size_t>(g)).size(), columns) << g;
  // Neither view nor history changed since the last Refresh, so it must not redraw.
  EXPECT_FALSE(charts.Refresh()) << "redrawn with nothing changed";
  // A minute from the start: a new view, so one redraw, then none.
  charts.SetView({whole.fromMs, whole.fromMs + 60'000});
  EXPECT_TRUE(charts.Refresh());
  EXPECT_FALSE(charts.Refresh());
  // A record appended after the last, told by HistoryChanged, is a change worth a redraw.
  history.Add(RecordAt(start + 10 * records, 1));
  charts.HistoryChanged();
  EXPECT_TRUE(charts.Refresh());
  // Dragged or zoomed past what was read: kept within it.
  charts.SetView({whole.toMs - 1000, whole.toMs + 1000});
  // The 2000 ms view keeps its width and is slid back to end where the bounds given to SetBounds
  // end.
  EXPECT_EQ(charts.View(), (TimeSpan{whole.toMs - 2000, whole.toMs}));
}

}  // namespace

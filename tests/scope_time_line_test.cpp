// One time line in the scope: a recording whose times run back (an hour, as a clock set back
// while an older version recorded) shown whole after Home, its seam marked, and exported with
// every record's own time; the live source telling a wall clock stepped under it as an event,
// its records' times going on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/recording/format.h"
#include "core/recording/time_line.h"
#include "scope/reading/live_source.h"
#include "scope/scope_window.h"
#include "scope/time/charts.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "system/qt_comm.h"
#include "tests/scope_fixture.h"

namespace {

using namespace std::chrono_literals;
using scope::ScopeWindow;

constexpr int kWaitMs = 30000;  // a guard against a hang, not a figure

// Record `i` of a shaft turning, ten a second, read `i` * 100 ms into the run; its time as the
// wall clock said it, set back by `back` from record `from` on.
recording::Record RecordAt(std::chrono::system_clock::time_point start, int i, int from,
                           std::chrono::milliseconds back) {
  recording::Record r;
  r.utc = start + std::chrono::milliseconds(i * 100) - (i >= from ? back : 0ms);
  r.elapsedMs = static_cast<uint64_t>(i * 100);
  r.counts = i * 1000;
  r.degrees = (i * 9) % 360 + 0.25;
  r.multiturn = static_cast<int16_t>(i / 40);
  r.status = i % 13 == 0 ? 0x0300 : 0;
  if (i % 11 != 0) r.speed = 65536 - i;
  r.temperature = static_cast<int8_t>(30 + i % 5);
  r.signalLevel = static_cast<uint16_t>(1000 + i);
  r.airGap = 250 + i % 8;
  return r;
}

class ScopeTimeLineTest : public ScopeFolderTest {};

// Twenty minutes of records, the wall clock set back by an hour after ten of them (a file of an
// older version): after Home the charts span the whole run, each of their columns holds records,
// the seam is marked, and "Export visible range as CSV" writes every record with its own time.
TEST_F(ScopeTimeLineTest, AClockSetBackShowsEveryRecordAndExportsItsOwnTime) {
  constexpr int kRecords = 12'000, kFrom = 6000;
  const auto start =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now() - 3h);
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  for (int i = 0; i < kRecords; ++i) file.records.push_back(RecordAt(start, i, kFrom, 1h));
  ScopeWindow window(60);
  window.show();
  window.ShowRecording(Path("night.jsonl"), file);
  window.Chart().SetView({0, 1});  // elsewhere first
  window.ShowAll();

  const scope::TimeSpan view = window.Chart().View();
  const double first = static_cast<double>(scope::EpochMs(start));
  EXPECT_LE(view.fromMs, first);
  EXPECT_GT(view.toMs, first + (kRecords - 1) * 100.0);
  const recording::Store& store = window.Read().Records();
  ASSERT_EQ(store.Count(), static_cast<size_t>(kRecords));
  const auto [begin, end] =
      store.IndicesIn(static_cast<int64_t>(view.fromMs), static_cast<int64_t>(view.toMs) + 1);
  EXPECT_EQ(begin, 0u);
  EXPECT_EQ(end, static_cast<size_t>(kRecords));
  // What the charts draw: a slice per pixel column over the records' span, none of them empty.
  const int columns = window.Chart().Columns();
  ASSERT_GT(columns, 100);
  const auto extents =
      store.Envelope(recording::Series::kSignalLevel, static_cast<int64_t>(first),
                     static_cast<int64_t>(first) + kRecords * 100, static_cast<size_t>(columns));
  for (size_t k = 0; k < extents.size(); ++k) EXPECT_TRUE(extents[k].any) << "column " << k;

  // The seam marked where the records' times ran back.
  window.Chart().Refresh();
  int marked = 0;
  for (const scope::Marker& m : window.Chart().Markers())
    if (m.text == "clock set back by 3600.0 s") {
      ++marked;
      EXPECT_EQ(m.timeMs, first + kFrom * 100.0);
    }
  EXPECT_EQ(marked, 1);

  // The visible range exported: every record, each with its own time.
  std::string expected = recording::CsvHeader() + "\n";
  for (const recording::Record& r : file.records) expected += recording::CsvLine(r) + "\n";
  QSignalSpy exported(&window, &ScopeWindow::CsvExported);
  ASSERT_TRUE(window.ExportCsv(Path("all.csv")));
  ASSERT_TRUE(exported.wait(kWaitMs));
  EXPECT_EQ(exported.last(), (QList<QVariant>{Path("all.csv"), true}));
  EXPECT_EQ(FileText(Path("all.csv")), expected);

  // A view of a minute past the seam: its records, with their times set back.
  window.Chart().SetView({first + 700'000, first + 760'000});
  expected = recording::CsvHeader() + "\n";
  for (int i = 7000; i <= 7600; ++i) expected += recording::CsvLine(file.records[i]) + "\n";
  ASSERT_TRUE(window.ExportCsv(Path("minute.csv")));
  ASSERT_TRUE(exported.wait(kWaitMs));
  EXPECT_EQ(FileText(Path("minute.csv")), expected);
}

// Two runs added to one file, the clock set back by half an hour between them: the second run
// shown after the first, in file order, not over it; the clock event a time line wrote is marked
// as it says, and not twice.
TEST_F(ScopeTimeLineTest, RunsAddedWithTheClockSetBackBetweenThemFollowEachOther) {
  const auto start =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now() - 3h);
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  for (int i = 0; i < 600; ++i) file.records.push_back(RecordAt(start, i, 600, 0ms));
  // The second run: from 0 again, its wall clock half an hour behind the first's end.
  for (int i = 0; i < 600; ++i) file.records.push_back(RecordAt(start + 60s - 30min, i, 600, 0ms));
  // In the second run, its time line saw the wall clock go forward by 5 s.
  file.events.push_back({file.records[900].utc, 30'000, recording::ClockStep{0, 5000}});
  file.recordsBefore.push_back(901);
  ScopeWindow window(60);
  window.show();
  window.ShowRecording(Path("two.jsonl"), file);
  window.ShowAll();
  const recording::Store& store = window.Read().Records();
  ASSERT_EQ(store.Count(), 1200u);
  const int64_t first = scope::EpochMs(start);
  EXPECT_EQ(store.PlaceOf(599), first + 59'900);
  EXPECT_EQ(store.PlaceOf(600), first + 59'900);  // straight after, where it cannot say more
  EXPECT_EQ(store.PlaceOf(1199), first + 59'900 + 59'900);
  for (size_t i = 0; i < file.records.size(); ++i) ASSERT_EQ(store.At(i).utc, file.records[i].utc);
  window.Chart().Refresh();
  QStringList texts;
  for (const scope::Marker& m : window.Chart().Markers())
    if (!m.flag) texts << m.text;
  EXPECT_EQ(texts, (QStringList{"clock set back by 1799.9 s", "clock set forward by 5.0 s"}));
}

// The live source on the simulator with a wall clock of the test's, set back by an hour while
// it reads: a clock event with both offsets before the next record, and the records' times going
// on as before.
TEST(LiveTimeLineTest, AWallClockSetBackIsAnEventAndTheTimesGoOn) {
  char folder[] = "/tmp/tovra2-scope-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string runtime = folder;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  platform::SystemComm().SetListSystemPorts(false);
  platform::CommBackend* before = platform::SetCommBackend(&platform::SystemComm());
  {
    sim::EncoderConfig turning;
    turning.degreesPerSecond = 90;
    sim::PtyHost host(turning, 115200);
    host.SetWireTime(true);
    ASSERT_TRUE(host.Start());
    const std::string link = sim::RegisterVirtualPort("sim0", host.SlavePath());
    ASSERT_FALSE(link.empty());

    std::atomic<int64_t> backMs{0};
    recording::Clocks clocks = recording::MachineClocks();
    clocks.wall = [&backMs] {
      return std::chrono::system_clock::now() - std::chrono::milliseconds(backMs.load());
    };
    // What the source told, in order.
    std::vector<recording::Record> records;
    std::vector<recording::Event> events;
    std::vector<size_t> recordsBefore;
    scope::LiveSource source({"sim0", std::nullopt, 10}, nullptr, clocks);
    QObject::connect(&source, &scope::LiveSource::RecordRead,
                     [&](const recording::Record& r) { records.push_back(r); });
    QObject::connect(&source, &scope::LiveSource::EventHappened, [&](const recording::Event& e) {
      events.push_back(e);
      recordsBefore.push_back(records.size());
    });
    source.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.size() >= 5; }, kWaitMs));
    backMs = 3'600'000;
    // The window's clock is the same time line: an hour ahead of the wall clock now.
    EXPECT_GT(source.Now(), clocks.wall() + 59min);
    const size_t atStep = records.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.size() >= atStep + 5; }, kWaitMs));
    source.Stop();
    sim::UnregisterVirtualPort(link, host.SlavePath());

    ASSERT_EQ(events.size(), 2u);  // found, then the clock
    EXPECT_TRUE(std::holds_alternative<recording::Found>(events[0].what));
    const auto* step = std::get_if<recording::ClockStep>(&events[1].what);
    ASSERT_NE(step, nullptr);
    EXPECT_LE(std::abs(step->oldOffsetMs), 1000);
    EXPECT_LE(std::abs(step->newOffsetMs + 3'600'000), 1000);
    ASSERT_GE(recordsBefore[1], atStep);
    ASSERT_LT(recordsBefore[1], records.size());
    const recording::Record& next = records[recordsBefore[1]];
    EXPECT_GE(next.utc, events[1].utc);
    EXPECT_GE(events[1].utc, records[recordsBefore[1] - 1].utc);
    for (size_t i = 1; i < records.size(); ++i) {
      EXPECT_GE(records[i].utc, records[i - 1].utc) << i;
      // On one line: its time less its elapsed time the same for all.
      EXPECT_EQ(records[i].utc - std::chrono::milliseconds(records[i].elapsedMs),
                records[0].utc - std::chrono::milliseconds(records[0].elapsedMs))
          << i;
    }
  }
  platform::SetCommBackend(before);
  platform::SystemComm().SetListSystemPorts(true);
  ::unsetenv("XDG_RUNTIME_DIR");
  std::system(("rm -rf '" + runtime + "'").c_str());
}

}  // namespace

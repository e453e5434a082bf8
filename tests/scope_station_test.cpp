// A station in one window, offscreen: three encoders, a reading each fed records directly, listed
// beside the charts and drawn over one time axis in three colours with a legend of their serial
// numbers; one unchecked leaves the charts; the one selected shows its ring and its story; an
// encoder met and not read has a row of its own; recorded into one file of JSON lines, each
// line with its serial number; and such a file, its encoders' lines interleaved, opened as
// three encoders again.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTreeWidget>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/recording/format.h"
#include "core/recording/reader.h"
#include "scope/reading/event_colours.h"
#include "scope/reading/reading.h"
#include "scope/ring/ring_view.h"
#include "scope/scope_window.h"
#include "scope/station/encoder_list.h"
#include "scope/story/events_panel.h"
#include "scope/time/charts.h"
#include "tests/scope_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10000;  // a guard against a hang, not a figure
const auto kStart = std::chrono::system_clock::time_point(1'800'000'000'000ms);
const std::vector<std::string> kSerials = {"P10001", "P20002", "P30003"};

// Record `i` of encoder `e`: each a level of its own, ten a second.
recording::Record RecordOf(size_t e, int i) {
  recording::Record r;
  r.utc = kStart + std::chrono::milliseconds(100 * i);
  r.elapsedMs = static_cast<uint64_t>(100 * i);
  r.degrees = 1.5 * (i % 240) + 0.25;
  r.temperature = static_cast<int8_t>(30 + e);
  r.signalLevel = static_cast<uint16_t>(1000 + 100 * e + i % 7);
  r.airGap = 250 + static_cast<double>(10 * e);
  return r;
}

recording::Event FoundOf(size_t e) {
  return {kStart - 1ms, 0,
          recording::Found{"sim" + std::to_string(e), 115200, kSerials[e], "QRA03-1B18M-CC14"}};
}

// The colours the charts' lines are drawn in, over every chart.
std::set<QRgb> LineColours(const scope::Charts& charts) {
  std::set<QRgb> colours;
  for (const scope::ColumnCanvas::Layer& layer : charts.Canvas().Layers())
    for (const scope::Stroke& stroke : layer.strokes)
      if (!stroke.Empty()) {
        colours.insert(layer.colour.rgb());
        break;
      }
  return colours;
}

class StationTest : public ScopeFolderTest {
 protected:
  // A window of three encoders, 200 records each (encoder 1 found twice, lost at the end).
  void Feed(scope::ScopeWindow& window) {
    window.AddReading();
    window.AddReading();
    for (size_t e = 0; e < 3; ++e) {
      scope::Reading& reading = window.ReadingAt(e);
      reading.TakeEvent(FoundOf(e));
      if (e == 1) reading.TakeEvent(FoundOf(e));
      for (int i = 0; i < 200; ++i) reading.TakeRecord(RecordOf(e, i));
    }
    window.ReadingAt(1).TakeEvent({kStart + 20s, 0, recording::Lost{"no whole reply"}});
  }
  static void Show(scope::ScopeWindow& window) {
    window.resize(1200, 800);
    window.show();
    window.ShowAll();
    QApplication::processEvents();
    window.Chart().Refresh();
    window.Chart().Plot().replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
  }
};

TEST_F(StationTest, ThreeEncodersListedAndDrawnOverOneTimeAxisEachInItsColour) {
  scope::ScopeWindow window(60);
  // One encoder: as ever, no list, the lanes' own colours.
  EXPECT_FALSE(window.Encoders().isVisibleTo(&window));
  EXPECT_TRUE(window.Chart().Encoders().empty());
  Feed(window);
  Show(window);
  ASSERT_EQ(window.Readings(), 3u);
  EXPECT_TRUE(window.Encoders().isVisible());

  // The list: a row each, its serial number, port and state.
  scope::EncoderList& list = window.Encoders();
  ASSERT_EQ(list.Rows(), 3);
  const std::vector<std::string> states = {"recorded", "lost", "recorded"};
  for (int e = 0; e < 3; ++e) {
    const scope::EncoderRow row = list.Row(e);
    EXPECT_EQ(row.serial.toStdString(), kSerials[static_cast<size_t>(e)]);
    EXPECT_EQ(row.port.toStdString(), "sim" + std::to_string(e));
    EXPECT_EQ(row.state.toStdString(), states[static_cast<size_t>(e)]);
    EXPECT_FALSE(row.verdict.isEmpty());  // its ring holds records
    EXPECT_EQ(list.Colour(static_cast<size_t>(e)), scope::EncoderColour(static_cast<size_t>(e)));
  }
  // The lost one's time without it, up to the end of what was read.
  EXPECT_EQ(list.Row(1).without.toStdString(), "0.0 s");
  EXPECT_NE(list.Row(0).without, QString());

  // Three series over one time axis, in three colours, and a legend of three serial numbers.
  const scope::Charts& charts = window.Chart();
  ASSERT_EQ(charts.Encoders().size(), 3u);
  std::vector<std::string> legend;
  for (const auto& [name, colour] : charts.Legend()) legend.push_back(name.toStdString());
  EXPECT_EQ(legend, kSerials);
  const std::set<QRgb> drawn = LineColours(charts);
  for (size_t e = 0; e < 3; ++e) {
    EXPECT_TRUE(drawn.count(scope::EncoderColour(e).rgb())) << e;
    EXPECT_FALSE(charts.OverlaidLine(e, 3).empty());  // the signal level's
  }
  // Every line is an encoder's: none in the temperature's own colour, which none of them has.
  EXPECT_EQ(drawn.count(scope::kLanes[2].colour.rgb()), 0u);
  // The cursor reads each encoder on a line of its own.
  const QRect area = window.Chart().Plot().axisRects()[1]->rect();
  window.Chart().PointAt(area.center());
  const QStringList readout = charts.Readout();
  ASSERT_EQ(readout.size(), 4) << readout.join('\n').toStdString();
  for (size_t e = 0; e < 3; ++e)
    EXPECT_TRUE(readout[static_cast<qsizetype>(e + 1)].startsWith(
        QString::fromStdString(kSerials[e]) + ": Angle"))
        << readout[static_cast<qsizetype>(e + 1)].toStdString();

  // Unchecked in the list: off the charts and the legend.
  list.SetChecked(1, false);
  Show(window);
  ASSERT_EQ(charts.Encoders().size(), 2u);
  legend.clear();
  for (const auto& [name, colour] : charts.Legend()) legend.push_back(name.toStdString());
  EXPECT_EQ(legend, (std::vector<std::string>{kSerials[0], kSerials[2]}));
  const std::set<QRgb> left = LineColours(charts);
  EXPECT_FALSE(left.count(scope::EncoderColour(1).rgb()));
  EXPECT_TRUE(left.count(scope::EncoderColour(0).rgb()));
  EXPECT_TRUE(left.count(scope::EncoderColour(2).rgb()));
  // One stays.
  list.SetChecked(0, false);
  list.SetChecked(2, false);
  EXPECT_TRUE(list.Checked(2));
  Show(window);
  ASSERT_EQ(charts.Encoders().size(), 1u);
  EXPECT_EQ(charts.Encoders()[0].name.toStdString(), kSerials[2]);
  for (const size_t e : {0, 1}) list.SetChecked(e, true);
  Show(window);
  EXPECT_EQ(charts.Encoders().size(), 3u);
}

TEST_F(StationTest, TheEncoderSelectedShowsItsRingAndItsStory) {
  scope::ScopeWindow window(60);
  Feed(window);
  Show(window);
  EXPECT_EQ(window.SelectedReading(), 0u);
  EXPECT_EQ(&window.Ring().Mounting(), &window.ReadingAt(0).Mounting());
  // Encoder 1: found twice and lost.
  window.Encoders().Select(1);
  EXPECT_EQ(window.SelectedReading(), 1u);
  EXPECT_EQ(&window.Reading(), &window.ReadingAt(1));
  EXPECT_EQ(&window.Ring().Mounting(), &window.ReadingAt(1).Mounting());
  EXPECT_EQ(&window.Chart().ShownHistory(), &window.ReadingAt(1).Read());
  window.Events().Update();
  EXPECT_EQ(window.Events().Model().rowCount(),
            static_cast<int>(window.ReadingAt(1).Read().Story().Events().size()));
  EXPECT_NE(window.ReadingAt(1).Read().Story().Events().size(),
            window.ReadingAt(0).Read().Story().Events().size());
  // Its mounting report names it.
  EXPECT_EQ(window.MountingReport().serialNumber, kSerials[1]);
}

// Another encoder met while one was searched for, and not read: a row of its own, until it left.
TEST_F(StationTest, AnEncoderMetAndNotReadHasARowOfItsOwn) {
  scope::ScopeWindow window(60);
  Feed(window);
  Show(window);
  using Stage = recording::Another::Stage;
  const recording::Found other{"sim1", 115200, "Z99999", "QRA03-1B18M-CC14"};
  window.ReadingAt(2).TakeEvent({kStart + 21s, 0, recording::Another{other, Stage::kSeen}});
  // One of the station's own, met by another's search, is read: no row of its own.
  window.ReadingAt(0).TakeEvent(
      {kStart + 21s, 0,
       recording::Another{std::get<recording::Found>(FoundOf(2).what), Stage::kSeen}});
  Show(window);
  scope::EncoderList& list = window.Encoders();
  ASSERT_EQ(list.Rows(), 4);
  EXPECT_EQ(list.Row(3).serial, "Z99999");
  EXPECT_EQ(list.Row(3).port, "sim1");
  EXPECT_EQ(list.Row(3).state, "found on sim1, not read");
  window.ReadingAt(2).TakeEvent({kStart + 22s, 0, recording::Another{other, Stage::kLeft}});
  Show(window);
  ASSERT_EQ(list.Rows(), 4);
  EXPECT_EQ(list.Row(3).state, "left sim1, not read");
}

// Who each line of a file is of, as the reader tells it.
struct Whose : recording::RecordingSink {
  void From(const std::string& serial) override { now = serial; }
  void Take(const recording::Record&) override { ++records[now]; }
  void Take(const recording::Event&) override { ++events[now]; }
  std::string now;
  std::map<std::string, int> records, events;
};

// Recorded: one file of JSON lines, every line with its serial number; CSV refused, said.
TEST_F(StationTest, RecordsEveryEncoderIntoOneFileOfJsonLines) {
  scope::ScopeWindow window(60);
  window.AddReading();
  window.AddReading();
  for (size_t e = 0; e < 3; ++e) window.ReadingAt(e).TakeEvent(FoundOf(e));
  EXPECT_FALSE(window.RecordTo(Path("station.csv")));
  EXPECT_FALSE(QFile::exists(Path("station.csv")));
  ASSERT_TRUE(window.RecordTo(Path("station.jsonl")));
  for (int i = 0; i < 30; ++i)
    for (size_t e = 0; e < 3; ++e)
      if (i % (e + 1) == 0) window.ReadingAt(e).TakeRecord(RecordOf(e, i));
  window.ReadingAt(2).TakeEvent({kStart + 5s, 0, recording::Lost{"no whole reply"}});
  window.StopRecording();
  EXPECT_EQ(window.Recording(), nullptr);
  for (size_t e = 0; e < 3; ++e) EXPECT_EQ(window.ReadingAt(e).Recording(), nullptr);

  Whose whose;
  QFile file(Path("station.jsonl"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const recording::ReadOutcome outcome = recording::ReadRecording(file, whose);
  EXPECT_EQ(outcome.malformedLines, 0);
  EXPECT_EQ(whose.records,
            (std::map<std::string, int>{{kSerials[0], 30}, {kSerials[1], 15}, {kSerials[2], 10}}));
  EXPECT_EQ(whose.events, (std::map<std::string, int>{{kSerials[2], 1}}));
  // Every line says whose it is.
  const QStringList lines =
      QString::fromStdString(FileText(Path("station.jsonl"))).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), 56);
  for (const QString& line : lines)
    EXPECT_TRUE(line.contains("\"serial_number\":\"P")) << line.toStdString();
}

// A recording of three encoders, their lines interleaved in no order of theirs: opened as three
// encoders, each with its own records.
TEST_F(StationTest, AFileOfThreeEncodersInterleavedOpensAsThree) {
  std::string text;
  std::map<std::string, int> counts;
  for (size_t e = 0; e < 3; ++e) text += recording::EventJsonLine(FoundOf(e), kSerials[e]) + "\n";
  // 30,000 lines: half of them P10001's, a third P20002's, a sixth P30003's, over many batches.
  for (int i = 0; i < 30'000; ++i) {
    const size_t e = i % 2 == 0 ? 0 : i % 6 == 5 ? 2 : 1;
    text += recording::JsonLine(RecordOf(e, i / 3), kSerials[e]) + "\n";
    ++counts[kSerials[e]];
  }
  QFile file(Path("station.jsonl"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.data(), static_cast<qint64>(text.size()));
  file.close();

  scope::ScopeWindow window(60);
  window.resize(1200, 800);
  window.show();
  QSignalSpy shown(&window, &scope::ScopeWindow::FileShown);
  window.LoadRecording(Path("station.jsonl"));
  ASSERT_TRUE(shown.wait(kWaitMs));
  ASSERT_EQ(shown.count(), 1);
  QApplication::processEvents();

  ASSERT_EQ(window.Readings(), 3u);
  std::map<std::string, int> read;
  for (size_t e = 0; e < 3; ++e) {
    const scope::Reading& reading = window.ReadingAt(e);
    read[reading.Serial()] = static_cast<int>(reading.Read().Records().Count());
    EXPECT_EQ(reading.Read().Events().size(), 1u) << reading.Serial();
    EXPECT_EQ(reading.Read().LastFound()->serialNumber, reading.Serial());
    EXPECT_FALSE(reading.Loading());
  }
  EXPECT_EQ(read, counts);
  EXPECT_EQ(window.Encoders().Rows(), 3);
  EXPECT_TRUE(window.Encoders().isVisible());
  EXPECT_EQ(window.Chart().Encoders().size(), 3u);
}

}  // namespace

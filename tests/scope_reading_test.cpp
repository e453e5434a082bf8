// One encoder's reading as one object: fed in file order, its texts as the scope shows them,
// its ring's profile started again where the encoder is found again; and a window handed a
// reading that holds records already shows them in its views.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <memory>
#include <vector>

#include "scope/reading/reading.h"
#include "scope/ring/ring_view.h"
#include "scope/scope_window.h"
#include "tests/scope_fixture.h"

namespace {

using namespace std::chrono_literals;

const auto kStart = std::chrono::system_clock::time_point(1'800'000'000'000ms);

recording::Record RecordAt(int i) {
  recording::Record r;
  r.utc = kStart + std::chrono::milliseconds(10 * i);
  r.elapsedMs = static_cast<uint64_t>(10 * i);
  r.degrees = 1.5 * (i % 240) + 0.25;
  r.signalLevel = static_cast<uint16_t>(1000 + i % 7);
  r.airGap = 250 + i % 5;
  return r;
}

recording::Event FoundAt(int i, const std::string& serial) {
  return {kStart + std::chrono::milliseconds(10 * i) - 1ms, std::nullopt,
          recording::Found{"/dev/ttyUSB0", 115200, serial, "T2-100"}};
}

// 300 records, the encoder found before the first and again before record 200 (its serial
// number from the line holding a control character).
recording::Recording Batch() {
  recording::Recording batch;
  batch.format = recording::FileFormat::kJsonLines;
  for (int i = 0; i < 300; ++i) batch.records.push_back(RecordAt(i));
  batch.events = {FoundAt(0, "A1"), FoundAt(200,
                                            "B\x07"
                                            "2")};
  batch.recordsBefore = {0, 200};
  return batch;
}

class ReadingTest : public ScopeFolderTest {};

TEST_F(ReadingTest, ABatchIsTakenInFileOrderAndTheRingStartsAgainWhereTheEncoderIsFound) {
  scope::Reading reading;
  QSignalSpy grew(&reading, &scope::Reading::FileGrew);
  QSignalSpy ended(&reading, &scope::Reading::FileEnded);
  QSignalSpy events(&reading, &scope::Reading::EventTaken);
  reading.BeginFile("/tmp/run.jsonl");
  reading.TakeFile(Batch());
  reading.EndFile(std::nullopt, 0, false);

  EXPECT_EQ(reading.Read().Records().Count(), 300u);
  ASSERT_EQ(reading.Read().Events().size(), 2u);
  // Each event after the records before it; the text from the line made fit to show.
  const auto* again = std::get_if<recording::Found>(&reading.Read().Events()[1].what);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->serialNumber, "B\\x072");
  // The ring holds the records since the encoder was found again, and says so.
  EXPECT_EQ(reading.Mounting().Profile().Count(), 100u);
  EXPECT_EQ(reading.Mounting().Started(), recording::RingStart::kFoundAgain);
  EXPECT_EQ(reading.FileName(), "run.jsonl");
  EXPECT_FALSE(reading.Live());
  EXPECT_EQ(reading.LatestMs(), static_cast<double>(recording::EpochMs(RecordAt(299).utc)) + 1);
  EXPECT_EQ(grew.count(), 1);
  EXPECT_EQ(events.count(), 2);
  ASSERT_EQ(ended.count(), 1);
  EXPECT_FALSE(ended.at(0).at(0).toBool());
}

TEST_F(ReadingTest, AWindowHandedAReadingShowsWhatItHoldsAndWhatItTakesThen) {
  auto reading = std::make_unique<scope::Reading>();
  scope::Reading* held = reading.get();
  held->BeginFile("run.jsonl");
  held->TakeFile(Batch());
  held->EndFile(std::nullopt, 0, false);

  scope::ScopeWindow window(60, nullptr, std::move(reading));
  EXPECT_EQ(&window.Reading(), held);
  EXPECT_EQ(&window.Read(), &held->Read());
  // The ring view shows the reading's profile, not one of its own.
  EXPECT_EQ(&window.Ring().Mounting(), &held->Mounting());
  EXPECT_EQ(window.Ring().Profile().Count(), 100u);
  EXPECT_TRUE(window.Status().contains("run.jsonl")) << window.Status().toStdString();

  // A record the reading takes from then on reaches the views through its signals.
  window.TakeRecord(RecordAt(300));
  EXPECT_EQ(held->Read().Records().Count(), 301u);
  EXPECT_EQ(window.Ring().Profile().Count(), 101u);
  EXPECT_EQ(window.MountingReport().profile.Count(), 101u);
}

}  // namespace

// A recording by its records' own times where the axis goes on past them: two runs added to one
// file with the clock set back between them, so that their times overlap; where a stretch of
// those times lies on the axis, and the statistics of the records stamped in it.
#include "core/recording/own_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/recording/statistics.h"

namespace {

using recording::AxisPiece;
using recording::Record;
using recording::Statistics;
using recording::Store;
using recording::TimeRange;

constexpr int64_t kStart = 1'800'000'000'000;  // run A's first record
constexpr int64_t kS = 1000;
constexpr size_t kSignalLow = 8;  // in protocol::kStatusFlags

std::pair<int64_t, int64_t> Ends(const std::optional<TimeRange>& range) {
  return range ? std::pair(range->firstMs, range->lastMs) : std::pair<int64_t, int64_t>(-1, -1);
}

Record RecordAt(int64_t ms, uint64_t elapsedMs, uint16_t signal, uint16_t status) {
  Record r;
  r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  r.elapsedMs = elapsedMs;
  r.signalLevel = signal;
  r.status = status;
  return r;
}

// Run A stamped 0 to 9 s, a record a second; run B, begun afresh with the clock set back, stamped
// 5 to 14 s: placed after A, 4 s on from its own times. Signal Low on in A's 5 and 6 s and in all
// of B; the signal level the record's second (A) or 100 more (B).
struct TwoRuns : ::testing::Test {
  void SetUp() override {
    for (int64_t k = 0; k < 10; ++k)
      store.Append(kStart + k * kS,
                   RecordAt(kStart + k * kS, static_cast<uint64_t>(k * kS),
                            static_cast<uint16_t>(k), k == 5 || k == 6 ? 0x0040 : 0));
    for (int64_t k = 0; k < 10; ++k)
      store.Append(kStart + (5 + k) * kS,
                   RecordAt(kStart + (5 + k) * kS, static_cast<uint64_t>(k * kS),
                            static_cast<uint16_t>(105 + k), 0x0040));
    axis = *store.Range();
  }
  Store store;
  TimeRange axis;
};

TEST_F(TwoRuns, OwnTimesAndWhereAStretchOfThemLies) {
  ASSERT_EQ(store.Seams().size(), 1u);
  EXPECT_EQ(store.Seams()[0].shiftMs, 4 * kS);
  EXPECT_EQ(axis.lastMs, kStart + 18 * kS);
  EXPECT_EQ(Ends(recording::OwnTimes(store, {})), std::pair(kStart, kStart + 14 * kS));
  const recording::Event late{
      std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart + 20 * kS)),
      std::nullopt, recording::Lost{"no whole reply"}};
  EXPECT_EQ(Ends(recording::OwnTimes(store, {&late, 1})), std::pair(kStart, kStart + 20 * kS));

  struct Case {
    const char* name;
    int64_t from, to;  // own times, s after kStart
    std::vector<AxisPiece> pieces;
  };
  const auto piece = [](int64_t from, int64_t to, size_t first, size_t end) {
    return AxisPiece{kStart + from, kStart + to, first, end};
  };
  const Case cases[] = {
      {"stamped twice",
       5 * kS,
       7 * kS,
       {piece(5 * kS, 7 * kS, 5, 7), piece(9 * kS, 11 * kS, 10, 12)}},
      {"only in B", 10 * kS, 12 * kS, {piece(14 * kS, 16 * kS, 15, 17)}},
      {"only in A", 1 * kS, 3 * kS, {piece(1 * kS, 3 * kS, 1, 3)}},
      // The whole: A up to where B begins (its last record there, at B's first place), then B
      // to just past the axis's end.
      {"the whole", 0, 14 * kS + 1, {piece(0, 9 * kS, 0, 10), piece(9 * kS, 18 * kS + 1, 10, 20)}},
      {"before it", -60 * kS, -1 * kS, {}},
      {"after it", 15 * kS, 60 * kS, {}},
      {"empty", 6 * kS, 6 * kS, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recording::AxisPieces(store, axis, kStart + c.from, kStart + c.to), c.pieces);
    const auto span = recording::AxisSpan(store, axis, *recording::OwnTimes(store, {}),
                                          kStart + c.from, kStart + c.to);
    if (c.pieces.empty())
      EXPECT_FALSE(span);
    else
      EXPECT_EQ(span, std::pair(c.pieces.front().fromMs, c.pieces.back().toMs));
  }
  // Each place's own time: A's as placed, B's 4 s before.
  EXPECT_EQ(recording::OwnTimeAt(store, kStart + 3 * kS), kStart + 3 * kS);
  EXPECT_EQ(recording::OwnTimeAt(store, kStart + 12 * kS + 500), kStart + 8 * kS + 500);
}

// The statistics of the records stamped in a stretch, from both runs where it was stamped twice.
TEST_F(TwoRuns, StatisticsOfTheRecordsStampedInAStretch) {
  ASSERT_EQ(protocol::kStatusFlags[kSignalLow].mask, 0x0040);
  const recording::Limits limits{120u, std::nullopt};
  const auto byOwnTimes = [&](int64_t from, int64_t to) {
    recording::Measuring measuring(store, {}, {}, limits, from, to,
                                   recording::AxisPieces(store, axis, from, to));
    while (!measuring.Step(1)) {
    }
    return measuring.Result();
  };
  // 5 to 7 s: A's 5 and 6, B's first two (105, 106), Signal Low on all along.
  const Statistics twice = byOwnTimes(kStart + 5 * kS, kStart + 7 * kS);
  EXPECT_EQ(twice.fromMs, kStart + 5 * kS);
  EXPECT_EQ(twice.toMs, kStart + 7 * kS);
  EXPECT_EQ(twice.ms, 4 * kS);
  EXPECT_EQ(twice.records, 4u);
  const auto& signal = twice.series[static_cast<size_t>(recording::Series::kSignalLevel)];
  EXPECT_EQ(signal.count, 4u);
  EXPECT_EQ(signal.least, 5);
  EXPECT_EQ(signal.greatest, 106);
  EXPECT_DOUBLE_EQ(signal.mean, (5 + 6 + 105 + 106) / 4.0);
  EXPECT_EQ(twice.flags[kSignalLow], (recording::Spell{4 * kS, 2}));  // on in each part
  // Below 120 all along, from before each part: begun in neither.
  EXPECT_EQ(twice.signalBelow, (recording::Spell{4 * kS, 0}));
  // The records by their own times, one by one: the same.
  uint64_t count = 0;
  double sum = 0;
  for (size_t i = 0; i < store.Count(); ++i) {
    const Record r = store.At(i);
    const auto own =
        std::chrono::duration_cast<std::chrono::milliseconds>(r.utc.time_since_epoch());
    if (own.count() < kStart + 5 * kS || own.count() >= kStart + 7 * kS) continue;
    ++count;
    sum += r.signalLevel;
  }
  EXPECT_EQ(twice.records, count);
  EXPECT_DOUBLE_EQ(signal.mean, sum / static_cast<double>(count));

  // The encoders of both runs, each found at its run's first place; the CSV's length the time
  // measured.
  const auto foundAt = [](int64_t ms, const char* serial) {
    return recording::Event{std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)),
                            std::nullopt, recording::Found{"sim0", 115200, serial, "P"}};
  };
  const std::vector<recording::Event> events = {foundAt(kStart, "A"),
                                                foundAt(kStart + 5 * kS, "B")};
  const std::vector<double> places = {static_cast<double>(kStart),
                                      static_cast<double>(kStart + 9 * kS)};
  recording::Measuring both(store, events, places, limits, kStart + 5 * kS, kStart + 7 * kS,
                            recording::AxisPieces(store, axis, kStart + 5 * kS, kStart + 7 * kS));
  while (!both.Step(1)) {
  }
  EXPECT_EQ(both.Result().serialNumbers, (std::vector<std::string>{"A", "B"}));
  EXPECT_NE(recording::StatisticsCsv(both.Result(), "back.csv").find("\nlength_ms,4000\n"),
            std::string::npos);

  // Stamped once, in B: as measured where B lies, but for the stretch said.
  Statistics once = byOwnTimes(kStart + 10 * kS, kStart + 12 * kS);
  Statistics there = recording::Measure(store, {}, {}, limits, kStart + 14 * kS, kStart + 16 * kS);
  EXPECT_EQ(once.fromMs, kStart + 10 * kS);
  EXPECT_EQ(once.records, 2u);
  once.fromMs = there.fromMs;
  once.toMs = there.toMs;
  EXPECT_EQ(once, there);
}

// Where the times never run back, a stretch is its own piece of the axis, and a view of it is
// shown as asked wherever it meets the recording.
TEST(OwnTimesTest, TimesThatNeverRunBackAreTheAxis) {
  Store store;
  for (int64_t k = 0; k < 10; ++k)
    store.Append(kStart + k * kS, RecordAt(kStart + k * kS, static_cast<uint64_t>(k * kS), 0, 0));
  const TimeRange axis = *store.Range();
  const TimeRange own = *recording::OwnTimes(store, {});
  EXPECT_EQ(Ends(own), Ends(axis));
  EXPECT_EQ(recording::AxisPieces(store, axis, kStart + 2500, kStart + 4 * kS),
            (std::vector<AxisPiece>{{kStart + 2500, kStart + 4 * kS, 3, 4}}));
  EXPECT_EQ(recording::AxisSpan(store, axis, own, kStart - 60 * kS, kStart + 1),
            std::pair(kStart - 60 * kS, kStart + 1));
  EXPECT_FALSE(recording::AxisSpan(store, axis, own, kStart - 60 * kS, kStart));
  EXPECT_FALSE(recording::AxisSpan(store, axis, own, kStart + 9 * kS + 1, kStart + 60 * kS));
  EXPECT_FALSE(recording::AxisSpan(store, axis, own, kStart + kS, kStart + kS));
  EXPECT_EQ(recording::OwnTimeAt(store, kStart + 5 * kS), kStart + 5 * kS);
}

}  // namespace

// The recording store against brute force over the records it was given.
#include "core/recording/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using recording::Extent;
using recording::FlagSpan;
using recording::Series;
using recording::Store;

constexpr Series kSeries[] = {Series::kDegrees,     Series::kMultiturn,   Series::kSpeed,
                              Series::kTemperature, Series::kSignalLevel, Series::kAirGap};
constexpr size_t kSeriesCount = std::size(kSeries);

// A record as the store keeps it.
struct Kept {
  int64_t time = 0;
  protocol::CycleReading reading;
};

std::optional<double> ValueOf(const protocol::CycleReading& r, Series series) {
  switch (series) {
    case Series::kDegrees:
      return static_cast<float>(r.degrees);
    case Series::kMultiturn:
      return r.multiturn;
    case Series::kSpeed:
      if (!r.speed) return std::nullopt;
      return *r.speed;
    case Series::kTemperature:
      return r.temperature;
    case Series::kSignalLevel:
      return r.signalLevel;
    case Series::kAirGap:
      return static_cast<float>(r.airGap);
  }
  return std::nullopt;
}

// Every series' slices and the flags' of [t0, t1), record by record.
struct Slices {
  std::vector<Extent> extents[kSeriesCount];
  std::vector<FlagSpan> flags;
};

Slices BruteForce(const std::vector<Kept>& records, int64_t t0, int64_t t1, size_t columns) {
  Slices slices;
  for (auto& extents : slices.extents) extents.assign(columns, {});
  slices.flags.assign(columns, {});
  if (t1 <= t0) return slices;
  auto record = std::lower_bound(records.begin(), records.end(), t0,
                                 [](const Kept& r, int64_t t) { return r.time < t; });
  for (; record != records.end() && record->time < t1; ++record) {
    const auto k =
        static_cast<size_t>((record->time - t0) * static_cast<int64_t>(columns) / (t1 - t0));
    for (size_t s = 0; s < kSeriesCount; ++s) {
      const std::optional<double> value = ValueOf(record->reading, kSeries[s]);
      if (!value) continue;
      Extent& extent = slices.extents[s][k];
      extent.min = extent.any ? std::min(extent.min, *value) : *value;
      extent.max = extent.any ? std::max(extent.max, *value) : *value;
      extent.any = true;
    }
    FlagSpan& flags = slices.flags[k];
    const uint16_t word = record->reading.status;
    flags.anyOn = flags.any ? flags.anyOn | word : word;
    flags.allOn = flags.any ? flags.allOn & word : word;
    flags.any = true;
  }
  return slices;
}

std::string Describe(const Extent& e) {
  return e.any ? "[" + std::to_string(e.min) + ", " + std::to_string(e.max) + "]" : "gap";
}
std::string Describe(const FlagSpan& f) {
  return f.any ? "or " + std::to_string(f.anyOn) + " and " + std::to_string(f.allOn) : "gap";
}
bool Same(const Extent& a, const Extent& b) {
  return a.any == b.any && a.min == b.min && a.max == b.max;
}
bool Same(const FlagSpan& a, const FlagSpan& b) {
  return a.any == b.any && a.anyOn == b.anyOn && a.allOn == b.allOn;
}

// The store's slices of [t0, t1) against brute force, for every series and the flags.
testing::AssertionResult SameSlices(const Store& store, const std::vector<Kept>& records,
                                    int64_t t0, int64_t t1, size_t columns) {
  const Slices expected = BruteForce(records, t0, t1, columns);
  const std::string query = "[" + std::to_string(t0) + ", " + std::to_string(t1) + ") in " +
                            std::to_string(columns) + " columns";
  auto compare = [&](const auto& got, const auto& want,
                     const std::string& lane) -> testing::AssertionResult {
    if (got.size() != want.size()) return testing::AssertionFailure() << lane << ": size";
    for (size_t k = 0; k < want.size(); ++k)
      if (!Same(got[k], want[k]))
        return testing::AssertionFailure()
               << lane << " " << query << ", column " << k << ": " << Describe(got[k])
               << ", expected " << Describe(want[k]);
    return testing::AssertionSuccess();
  };
  for (size_t s = 0; s < kSeriesCount; ++s) {
    auto result = compare(store.Envelope(kSeries[s], t0, t1, columns), expected.extents[s],
                          "series " + std::to_string(s));
    if (!result) return result;
  }
  if (auto result = compare(store.Flags(t0, t1, columns), expected.flags, "flags"); !result)
    return result;
  // The same slices found once for every series.
  const std::vector<size_t> edges = store.SliceEdges(t0, t1, columns);
  if (edges.size() != columns + 1 || !std::is_sorted(edges.begin(), edges.end()))
    return testing::AssertionFailure() << "edges " << query;
  std::vector<Extent> extents(columns);
  std::vector<FlagSpan> flags(columns);
  for (size_t s = 0; s < kSeriesCount; ++s) {
    store.Envelope(kSeries[s], edges, extents);
    auto result = compare(extents, expected.extents[s], "edges, series " + std::to_string(s));
    if (!result) return result;
  }
  store.Flags(edges, flags);
  return compare(flags, expected.flags, "edges, flags");
}

// The record at or before `time` (the first when none is), by brute force.
testing::AssertionResult SameValueAt(const Store& store, const std::vector<Kept>& records,
                                     int64_t time) {
  auto after = std::upper_bound(records.begin(), records.end(), time,
                                [](int64_t t, const Kept& r) { return t < r.time; });
  const Kept& want = after == records.begin() ? records.front() : *(after - 1);
  for (Series series : kSeries) {
    const auto got = store.ValueAt(series, time);
    if (!got || got->timeMs != want.time || got->value != ValueOf(want.reading, series))
      return testing::AssertionFailure() << "ValueAt(" << static_cast<int>(series) << ", " << time
                                         << ") at " << (got ? got->timeMs : -1);
  }
  const auto status = store.StatusAt(time);
  if (!status || status->timeMs != want.time || status->status != want.reading.status)
    return testing::AssertionFailure() << "StatusAt(" << time << ")";
  return testing::AssertionSuccess();
}

// Poll cycles of an encoder turning: noise, one-record spikes, runs of cycles without a speed,
// rare flags and runs of them, usually 10 ms apart, sometimes at the same time or after a gap
// of hours.
class Recording {
 public:
  explicit Recording(uint64_t seed) : random_(seed) {}

  Kept Next() {
    time_ += Chance(20000) ? Between(3'600'000, 5 * 3'600'000)
             : Chance(50)  ? 0
             : Chance(20)  ? Between(1, 40)
                           : 10;
    protocol::CycleReading& r = reading_;
    angle_ = std::fmod(angle_ + 0.36 + Between(-5, 5) * 0.001, 360.0);
    if (angle_ < 0.36) ++r.multiturn;
    r.degrees = Chance(5000) ? Between(-1000, 1000) : angle_;
    if (holesLeft_ > 0) {
      --holesLeft_;
    } else if (Chance(3000)) {
      holesLeft_ = Between(1, 3000);
    }
    r.positionError = holesLeft_ > 0;
    r.speed = r.positionError
                  ? std::nullopt
                  : std::optional<int32_t>(Chance(5000) ? Between(-2'000'000'000, 2'000'000'000)
                                                        : Between(5900, 6100));
    if (Chance(200)) r.temperature = static_cast<int8_t>(Between(-128, 127));
    r.signalLevel = static_cast<uint16_t>(Chance(4000) ? Between(0, 65535) : Between(1900, 2100));
    r.airGap = Chance(4000) ? Between(0, 5000) : 800 + Between(-100, 100) * 0.01f;
    if (Chance(400)) heldFlags_ = static_cast<uint16_t>(1u << Between(0, 15));
    if (Chance(300)) heldFlags_ = 0;
    r.status = static_cast<uint16_t>(heldFlags_ | (Chance(1000) ? 1u << Between(0, 15) : 0u));
    return {time_, r};
  }

 private:
  bool Chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random_) == 1; }
  int32_t Between(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random_);
  }

  std::mt19937_64 random_;
  int64_t time_ = 1'700'000'000'000;
  double angle_ = 0;
  int holesLeft_ = 0;
  uint16_t heldFlags_ = 0;
  protocol::CycleReading reading_;
};

TEST(StoreTest, SummariesMatchBruteForceAtEveryZoom) {
  Recording recording(20240611);
  std::mt19937_64 random(7);
  Store store;
  std::vector<Kept> records;
  // The store grows between the queries: appends after queries, tails of every length, and at
  // the end more than 16^5 records, so that every layer has whole entries.
  for (size_t total : {1, 2, 17, 300, 4097, 70'000, 300'000, 1'100'000}) {
    while (records.size() < total) {
      records.push_back(recording.Next());
      ASSERT_EQ(store.Append(records.back().time, records.back().reading), records.back().time);
    }
    ASSERT_EQ(store.Count(), records.size());
    const int64_t first = records.front().time, last = records.back().time;
    ASSERT_EQ(store.Range()->firstMs, first);
    ASSERT_EQ(store.Range()->lastMs, last);

    // The whole recording, from one column to more columns than milliseconds.
    for (size_t columns : {1, 2, 3, 1920, 100'000})
      EXPECT_TRUE(SameSlices(store, records, first, last + 1, columns));

    // Zooms of 0.3 to a million records a column, anywhere, also beyond the ends.
    auto logUniform = [&](double lo, double hi) {
      return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(random));
    };
    for (int i = 0; i < 30; ++i) {
      const auto columns = static_cast<size_t>(logUniform(1, 4096));
      const double perColumn = logUniform(0.3, 1.5 * static_cast<double>(records.size()) / columns);
      const auto width = std::max<int64_t>(1, std::llround(perColumn * columns * 10));
      const int64_t t0 = std::uniform_int_distribution<int64_t>(first - width / 4, last)(random);
      EXPECT_TRUE(SameSlices(store, records, t0, t0 + width, columns));
    }

    for (int i = 0; i < 200; ++i)
      EXPECT_TRUE(SameValueAt(
          store, records, std::uniform_int_distribution<int64_t>(first - 100, last + 100)(random)));
    for (const Kept& record : {records.front(), records[records.size() / 2], records.back()})
      EXPECT_TRUE(SameValueAt(store, records, record.time));
  }
}

TEST(StoreTest, EdgeCases) {
  Store store;
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_FALSE(store.Range());
  EXPECT_FALSE(store.ValueAt(Series::kDegrees, 0));
  EXPECT_FALSE(store.StatusAt(0));
  for (const Extent& e : store.Envelope(Series::kSpeed, 0, 1000, 8)) EXPECT_FALSE(e.any);
  for (const FlagSpan& f : store.Flags(0, 1000, 8)) EXPECT_FALSE(f.any);
  EXPECT_TRUE(store.Envelope(Series::kSpeed, 0, 1000, 0).empty());

  // One record, at 1000.
  protocol::CycleReading reading;
  reading.degrees = 12.5;
  reading.speed = 42;
  reading.status = 0x0101;
  std::vector<Kept> records = {{1000, reading}};
  store.Append(1000, reading);
  struct Query {
    int64_t t0, t1;
    size_t columns;
  };
  for (const Query& q : std::initializer_list<Query>{
           {1000, 1001, 1},   // exactly its millisecond
           {0, 2000, 4},      // in the third of four slices
           {1001, 2000, 3},   // after it
           {0, 1000, 5},      // before it: the end is not in the span
           {1000, 1000, 3},   // an empty span
           {2000, 0, 2},      // a reversed one
           {990, 1010, 1000}  // more columns than milliseconds
       })
    EXPECT_TRUE(SameSlices(store, records, q.t0, q.t1, q.columns));
  EXPECT_EQ(store.Envelope(Series::kDegrees, 0, 2000, 4)[2].max, 12.5);
  EXPECT_EQ(store.Flags(0, 2000, 4)[2].anyOn, 0x0101);
  for (int64_t t : {0, 1000, 5000}) EXPECT_TRUE(SameValueAt(store, records, t));

  // A time before the last one, without an elapsed time, is placed at the last one, and keeps
  // its own time; a speed of INT32_MIN is no hole.
  reading.speed = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(store.Append(500, reading), 1000);
  EXPECT_EQ(store.Range()->firstMs, 1000);
  EXPECT_EQ(store.Range()->lastMs, 1000);
  EXPECT_EQ(store.ValueAt(Series::kSpeed, 1000)->value, std::numeric_limits<int32_t>::min() + 1);
  EXPECT_EQ(store.At(1).utc, std::chrono::system_clock::time_point(std::chrono::milliseconds(500)));
  EXPECT_EQ(store.At(0).utc,
            std::chrono::system_clock::time_point(std::chrono::milliseconds(1000)));

  // Gaps longer than 2^32 ms within a block of records keep their times exactly.
  constexpr int64_t kDay = 86'400'000;
  records = {};
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  for (int64_t t : {-5 * kDay, int64_t{0}, int64_t{7}, 60 * kDay, 60 * kDay + 3, 400 * kDay}) {
    reading.degrees = static_cast<double>(t % 360);
    reading.speed = std::nullopt;
    records.push_back({t, reading});
    store.Append(t, reading);
  }
  for (const Kept& record : records) EXPECT_TRUE(SameValueAt(store, records, record.time));
  EXPECT_TRUE(SameSlices(store, records, -6 * kDay, 401 * kDay, 1));
  EXPECT_TRUE(SameSlices(store, records, -6 * kDay, 401 * kDay, 1000));
  EXPECT_FALSE(store.Envelope(Series::kSpeed, -6 * kDay, 401 * kDay, 1)[0].any);  // holes only
}

// Records read back whole, over more than one block and with elapsed times that go back (a file
// added to), and the records of a time span by their indices.
TEST(StoreTest, RecordsReadBackWholeAndFoundByTime) {
  Store store;
  std::vector<recording::Record> records;
  for (int i = 0; i < 9000; ++i) {
    recording::Record r;
    r.utc = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1'700'000'000'000 + i * 10));
    r.elapsedMs = i < 5000 ? static_cast<uint64_t>(i * 10) : static_cast<uint64_t>((i - 5000) * 10);
    if (i == 8000) r.elapsedMs = uint64_t{1} << 40;
    r.counts = i * 29 - 100000;
    r.degrees = (i % 720) * 0.5;
    r.multiturn = static_cast<int16_t>(i - 4000);
    r.positionError = i % 3 == 0;
    r.status = static_cast<uint16_t>(i * 7);
    if (i % 5 != 0) r.speed = i * (i % 2 ? -3 : 3);
    r.temperature = static_cast<int8_t>(i % 100 - 40);
    r.signalLevel = static_cast<uint16_t>(i);
    r.airGap = 200 + i % 64 * 0.25;
    records.push_back(r);
    store.Append(
        std::chrono::duration_cast<std::chrono::milliseconds>(r.utc.time_since_epoch()).count(), r);
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const recording::Record kept = store.At(i);
    const recording::Record& r = records[i];
    ASSERT_EQ(kept.utc, r.utc) << i;
    EXPECT_EQ(kept.elapsedMs, r.elapsedMs) << i;
    EXPECT_EQ(kept.counts, r.counts) << i;
    EXPECT_EQ(kept.degrees, r.degrees) << i;  // exact in a float
    EXPECT_EQ(kept.multiturn, r.multiturn) << i;
    EXPECT_EQ(kept.positionError, r.positionError) << i;
    EXPECT_EQ(kept.status, r.status) << i;
    EXPECT_EQ(kept.speed, r.speed) << i;
    EXPECT_EQ(kept.temperature, r.temperature) << i;
    EXPECT_EQ(kept.signalLevel, r.signalLevel) << i;
    EXPECT_EQ(kept.airGap, r.airGap) << i;
  }
  // A reading appended without a record's elapsed time reads back as 0.
  Store bare;
  bare.Append(5, static_cast<const protocol::CycleReading&>(records[3]));
  EXPECT_EQ(bare.At(0).elapsedMs, 0u);
  EXPECT_EQ(bare.At(0).counts, records[3].counts);

  constexpr int64_t t = 1'700'000'000'000;
  struct Case {
    int64_t t0, t1;
    size_t begin, end;
  };
  for (const Case& c : std::initializer_list<Case>{
           {t, t + 10, 0, 1},                     // the first record's millisecond
           {t + 1, t + 31, 1, 4},                 // from after the first to just after the fourth
           {t - 100, t, 0, 0},                    // before them all: the end is not in the span
           {t + 89'990, t + 99'999, 8999, 9000},  // the last
           {t + 90'000, t + 99'999, 9000, 9000},  // after them
           {t + 50, t + 50, 5, 5},                // empty
           {t + 50, t + 20, 5, 5},                // reversed
       }) {
    const auto [begin, end] = store.IndicesIn(c.t0, c.t1);
    EXPECT_EQ(begin, c.begin) << c.t0 - t << ".." << c.t1 - t;
    EXPECT_EQ(end, c.end) << c.t0 - t << ".." << c.t1 - t;
  }
}

// Recordings whose times run back (a clock set back while an older version recorded, runs added
// to one file with the clock set back between them): every record kept, each placed on an axis
// that never goes back, found by every query there, and read back with its own time.
TEST(StoreTest, RecordsWhoseTimesRunBackAreAllKeptAndPlaced) {
  constexpr int64_t t = 1'765'560'600'000, kHour = 3'600'000;
  // A record's own time and elapsed time, and where it is expected on the axis.
  struct Timed {
    int64_t utc;
    uint64_t elapsed;
    int64_t place;
  };
  // Records every 100 ms from `first` (own time, elapsed, place), `count` of them, each + 100.
  const auto run = [](int64_t utc, uint64_t elapsed, int64_t place, int count) {
    std::vector<Timed> records;
    for (int i = 0; i < count; ++i)
      records.push_back({utc + i * 100, elapsed + static_cast<uint64_t>(i) * 100, place + i * 100});
    return records;
  };
  const auto join = [](std::vector<std::vector<Timed>> parts) {
    std::vector<Timed> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<Timed> records;
    std::vector<Store::Seam> seams;
  };
  const Case cases[] = {
      {"one run, the clock set back by an hour: placed by the elapsed time",
       join({run(t, 0, t, 5000), run(t + 500'000 - kHour, 500'000, t + 500'000, 5000)}),
       {{5000, kHour}}},
      {"set back by an hour, then forward again: at their own times once they fit",
       join({run(t, 0, t, 300), run(t + 30'000 - kHour, 30'000, t + 30'000, 300),
             run(t + 60'000, 60'000, t + 60'000, 300)}),
       {{300, kHour}, {600, 0}}},
      {"set back by an hour, then forward by half of it: by the elapsed time throughout",
       join({run(t, 0, t, 300), run(t + 30'000 - kHour, 30'000, t + 30'000, 300),
             run(t + 60'000 - kHour / 2, 60'000, t + 60'000, 300)}),
       {{300, kHour}, {600, kHour / 2}}},
      {"two runs in one file, the clock set back by 30 min between them: the second from the "
       "first's end",
       join({run(t, 0, t, 6000), run(t + 600'000 - kHour / 2, 0, t + 599'900, 6000)}),
       {{6000, kHour / 2 - 100}}},
      {"the clock set back by 150 ms while recording",
       join({run(t, 0, t, 10), run(t + 850, 1000, t + 1000, 10)}),
       {{10, 150}}},
      {"records at the same time, and a gap of an hour: at their own times",
       join({run(t, 0, t, 10), {{t + 900, 1000, t + 900}}, run(t + kHour, kHour, t + kHour, 10)}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    std::vector<Kept> placed;
    for (size_t i = 0; i < c.records.size(); ++i) {
      const Timed& timed = c.records[i];
      recording::Record r;
      r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(timed.utc));
      r.elapsedMs = timed.elapsed;
      r.degrees = static_cast<double>(i % 360);
      r.signalLevel = static_cast<uint16_t>(i);
      r.status = static_cast<uint16_t>(i % 7 == 0 ? 0x0100 : 0);
      ASSERT_EQ(store.Append(timed.utc, r), timed.place) << i;
      placed.push_back({timed.place, r});
    }
    ASSERT_EQ(store.Count(), c.records.size());
    EXPECT_EQ(store.Range()->firstMs, c.records.front().place);
    EXPECT_EQ(store.Range()->lastMs, c.records.back().place);
    ASSERT_EQ(store.Seams().size(), c.seams.size());
    for (size_t k = 0; k < c.seams.size(); ++k) {
      EXPECT_EQ(store.Seams()[k].first, c.seams[k].first) << k;
      EXPECT_EQ(store.Seams()[k].shiftMs, c.seams[k].shiftMs) << k;
    }
    for (size_t i = 0; i < c.records.size(); ++i) {
      const recording::Record kept = store.At(i);
      ASSERT_EQ(kept.utc.time_since_epoch(), std::chrono::milliseconds(c.records[i].utc)) << i;
      ASSERT_EQ(kept.elapsedMs, c.records[i].elapsed) << i;
      ASSERT_EQ(store.PlaceOf(i), c.records[i].place) << i;
    }
    // Every query sees every record at its place.
    const int64_t first = c.records.front().place, last = c.records.back().place + 1;
    EXPECT_EQ(store.IndicesIn(first, last), std::pair(size_t{0}, c.records.size()));
    for (size_t columns : {size_t{1}, size_t{7}, size_t{1000}})
      EXPECT_TRUE(SameSlices(store, placed, first, last, columns));
    for (const Kept& record : placed) ASSERT_TRUE(SameValueAt(store, placed, record.time));
  }
}

// Events among the records are placed on the same axis: one whose time runs back opens the seam
// the records after it keep.
TEST(StoreTest, PlacesEventsAmongTheRecords) {
  constexpr int64_t t = 1'765'560'600'000, kHour = 3'600'000;
  Store store;
  recording::Record r;
  for (int i = 0; i < 3; ++i) {
    r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(t + i * 100));
    r.elapsedMs = static_cast<uint64_t>(i) * 100;
    store.Append(t + i * 100, r);
  }
  // A loss after the clock was set back, then the records.
  EXPECT_EQ(store.Place(t + 250 - kHour, 250), t + 250);
  EXPECT_EQ(store.ShiftMs(), kHour);
  r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(t + 5000 - kHour));
  r.elapsedMs = 5000;
  EXPECT_EQ(store.Append(t + 5000 - kHour, r), t + 5000);
  // An event without an elapsed time, where the records are.
  EXPECT_EQ(store.Place(t + 5000 - kHour), t + 5000);
  ASSERT_EQ(store.Seams().size(), 1u);
  EXPECT_EQ(store.Seams()[0].first, 3u);
  EXPECT_EQ(store.At(3).utc, r.utc);
  // Emptied, it places anew.
  store.Clear();
  EXPECT_EQ(store.Place(5), 5);
  EXPECT_EQ(store.ShiftMs(), 0);
  EXPECT_TRUE(store.Seams().empty());
}

// Times and elapsed times at the ends of their ranges: elapsed times across INT64_MAX within a
// block read back exactly; times beyond the system clock's range taken as its ends, placed on an
// axis that still never goes back and stays within that range, each read back as taken.
TEST(StoreTest, TimesAndElapsedTimesAtTheEndsOfTheirRangesAreKept) {
  constexpr uint64_t kTop = std::numeric_limits<int64_t>::max();
  Store elapsed;
  const uint64_t times[] = {
      kTop - 1, kTop, kTop + 1, kTop + 2, std::numeric_limits<uint64_t>::max(), 0, 7, kTop};
  for (size_t i = 0; i < std::size(times); ++i) {
    recording::Record r;
    r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(1000 + i));
    r.elapsedMs = times[i];
    EXPECT_EQ(elapsed.Append(static_cast<int64_t>(1000 + i), r), static_cast<int64_t>(1000 + i));
  }
  for (size_t i = 0; i < std::size(times); ++i) EXPECT_EQ(elapsed.At(i).elapsedMs, times[i]) << i;

  constexpr int64_t kFar = recording::kFarthestMs;
  const struct {
    int64_t time;
    uint64_t elapsed;
    int64_t taken, place;
  } cases[] = {
      {kFar - 1, 0, kFar - 1, kFar - 1},
      {std::numeric_limits<int64_t>::max(), 1000, kFar, kFar},   // beyond: at the end
      {std::numeric_limits<int64_t>::min(), 2000, -kFar, kFar},  // back across the whole range
      {-kFar + 5, 3000, -kFar + 5, kFar},
      {0, kTop, 0, kFar},
  };
  Store store;
  std::vector<Kept> placed;
  for (const auto& c : cases) {
    recording::Record r;
    r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(c.taken));
    r.elapsedMs = c.elapsed;
    r.degrees = static_cast<double>(placed.size());
    EXPECT_EQ(store.Append(c.time, r), c.place) << c.time;
    placed.push_back({c.place, r});
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(store.PlaceOf(i), cases[i].place) << i;
    EXPECT_EQ(store.At(i).utc.time_since_epoch(), std::chrono::milliseconds(cases[i].taken)) << i;
    EXPECT_EQ(store.At(i).elapsedMs, cases[i].elapsed) << i;
  }
  EXPECT_EQ(store.IndicesIn(-kFar, kFar + 1), std::pair(size_t{0}, std::size(cases)));
  for (size_t columns : {size_t{1}, size_t{7}})
    EXPECT_TRUE(SameSlices(store, placed, -kFar, kFar + 1, columns));
  EXPECT_TRUE(SameValueAt(store, placed, kFar));
}

}  // namespace

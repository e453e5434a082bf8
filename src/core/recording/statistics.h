// Statistics over a stretch of a recording's time axis: per series the least, mean and greatest
// value, the standard deviation and the count of records; the time without the encoder and the
// gaps; the time beyond each limit; each status flag's time on and how often it came on. The
// same for the scope's cursors and for tovra2-cli stats. Plain C++ over the store.
#pragma once

#include <QJsonObject>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/number_text.h"
#include "core/recording/event.h"
#include "core/recording/store.h"
#include "core/recording/story.h"

namespace recording {

// The series there are, in the order of Series.
inline constexpr size_t kSeriesCount = 6;

// One series over the records of the stretch that hold a value of it (a speed not read is left
// out). Without records every figure is 0. The standard deviation is the population's (over n).
struct SeriesStatistics {
  uint64_t count = 0;
  double least = 0;
  double mean = 0;
  double greatest = 0;
  double deviation = 0;
  bool operator==(const SeriesStatistics&) const = default;
};

// Time, in ms of the axis, and how often something began in the stretch.
struct Spell {
  int64_t ms = 0;
  uint64_t count = 0;
  bool operator==(const Spell&) const = default;
};

// A record stands for the time from its place to the next record's, but not past a loss (a lost
// event) or the start of a gap (a gap event) between them, and not past the stretch's end: that
// is the time its status word and its readings count for. The last record of the recording
// stands for no time. Times of things that began before the stretch count from its start.
struct Statistics {
  int64_t fromMs = 0;  // the stretch [fromMs, toMs) of the time axis
  int64_t toMs = 0;
  uint64_t records = 0;
  std::array<SeriesStatistics, kSeriesCount> series;  // by Series
  // The encoder gone, as WithoutEncoder counts it: from a loss to the next record (one still
  // going on up to the recording's end), and the gap events' own spans, within the stretch; the
  // count of losses and gap events that began in it.
  Spell withoutEncoder;
  // Beyond each limit given (nothing for one not given): the time of records that broke it, and
  // how often a run of them began in the stretch: each break, a run of records beyond the limit
  // (for the air gap, a run below or a run above it). The story counts the same breaks, but
  // gathers those that follow within a turn into one kLimitBroken entry that says how many it
  // holds (Story::TallyOf): the breaks are the sum of its entries' tallies.
  std::optional<Spell> signalBelow;    // below --min-signal
  std::optional<Spell> airGapOutside;  // outside --air-gap MIN:MAX, below or above
  // Each flag of protocol::kStatusFlags: the time of records with it on, and how often it came on
  // in the stretch (as Story counts kFlagOn).
  std::array<Spell, std::size(protocol::kStatusFlags)> flags;
  bool operator==(const Statistics&) const = default;
};

// Statistics of `store`'s records in [fromMs, toMs) worked out a slice at a time, so that a day
// of records does not hold up a window: Step until it says done. The store may grow meanwhile
// (records appended after toMs change nothing); `events` with their places, in the order of the
// places, as the store's events. `endMs`: where the recording ends, up to which a loss still
// going on counts (live, now); nothing: its last place, a record's or an event's.
class Measuring {
 public:
  Measuring(const Store& store, std::span<const Event> events, std::span<const double> placesMs,
            const Limits& limits, int64_t fromMs, int64_t toMs,
            std::optional<int64_t> endMs = std::nullopt);
  // Takes up to `records` more records; true when all are taken.
  bool Step(size_t records);
  // The share taken, 0 to 1.
  double Share() const;
  // The statistics once Step said done.
  const Statistics& Result() const { return result_; }

 private:
  // Takes record `i`: its time, and its values where it is in the stretch.
  void Take(size_t i, bool inStretch);

  const Store& store_;
  std::span<const Event> events_;
  std::span<const double> placesMs_;
  Limits limits_;
  Statistics result_;
  size_t first_ = 0, next_ = 0, end_ = 0;  // record indexes
  size_t count_ = 0;                       // the records when measuring began
  // Where a record's time ends early: the losses' places and the gaps' starts, in order; the
  // losses' places alone, for the first record after one.
  std::vector<int64_t> cuts_, losses_;
  size_t nextCut_ = 0, nextLoss_ = 0;
  // The running sums, from the first value (for their precision), and what the record before
  // the next one said.
  struct Sums {
    long double origin = 0, sum = 0, squares = 0;
  };
  std::array<Sums, kSeriesCount> sums_{};
  std::optional<uint16_t> lastStatus_;
  bool lastSignalBelow_ = false;
  int lastAirGapSide_ = 0;  // -1 below, 1 above, 0 within
  bool done_ = false;
};

// The time without the encoder alone, as Measuring works it out (Statistics::withoutEncoder), up
// to `endMs` for a loss still going on: cheap, from the events (for a live figure that grows).
Spell WithoutEncoderIn(const Store& store, std::span<const Event> events,
                       std::span<const double> placesMs, int64_t fromMs, int64_t toMs,
                       int64_t endMs);

// All at once.
Statistics Measure(const Store& store, std::span<const Event> events,
                   std::span<const double> placesMs, const Limits& limits, int64_t fromMs,
                   int64_t toMs, std::optional<int64_t> endMs = std::nullopt);

// The series' names and units as the statistics write them: "angle" "°", "multiturn" "turns",
// "speed" "counts/s", "temperature" "°C", "signal_level" "", "air_gap" "µm".
const char* SeriesKey(Series series);
const char* SeriesUnit(Series series);

// For people: the stretch (from, to, length), then a line per series, the encoder's time away,
// the limits and the flags that were on, numbers with `separators`.
std::string StatisticsText(const Statistics& statistics,
                           const platform::NumberSeparators& separators);
// For programs: one CSV table ("quantity,unit,count,least,mean,greatest,deviation,ms" with a row
// per series, then per limit and per flag), and a JSON object ("from", "to" as recordings write
// times, "records", "series" {key: {...}}, "without_encoder" {"ms", "count"}, "limits", "flags").
std::string StatisticsCsv(const Statistics& statistics);
QJsonObject StatisticsJson(const Statistics& statistics);

}  // namespace recording

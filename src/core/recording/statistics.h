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
#include <string_view>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/number_text.h"
#include "core/recording/event.h"
#include "core/recording/own_times.h"
#include "core/recording/store.h"
#include "core/recording/story.h"

namespace recording {

// The series there are, in the order of Series.
inline constexpr size_t kSeriesCount = 6;

// One series over the records of the stretch that hold a value of it (a speed not read is left
// out). Without records every figure is 0. The standard deviation is the population's (over n).
//
// The angle is circular, its figures in [0°, 360°) (one that would be written as 360, to the
// decimals the statistics write, is 0): the mean is the mean direction, the angle of the sum of
// the readings as unit vectors; the deviation the circular standard deviation sqrt(-2 ln R) in
// degrees, R the length of that sum over the count (1: all alike; for a small spread about the
// linear standard deviation). Where the readings balance round the circle (R below kBalanced)
// there is no mean direction: `balanced`, mean and deviation 0 and not written. Least and
// greatest are the ends of the arc the readings cover, going up round the circle from least to
// greatest (through 0° where least is the larger: 359.90 to 0.10), where that arc is shorter
// than a half circle; else (the readings all round) the lowest and the highest reading.
struct SeriesStatistics {
  uint64_t count = 0;
  double least = 0;
  double mean = 0;
  double greatest = 0;
  double deviation = 0;
  bool balanced = false;
  bool operator==(const SeriesStatistics&) const = default;
};

// The angle's R below which its readings are taken to balance round the circle: far above what
// rounding leaves of readings that truly balance, far below any spread worth a mean.
inline constexpr double kBalanced = 1e-9;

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
  int64_t fromMs = 0;  // the stretch [fromMs, toMs) of the time axis, or of the records' own times
  int64_t toMs = 0;
  int64_t ms = 0;  // the time of the axis measured: toMs - fromMs, or its pieces' (AxisPieces)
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
  // The limits measured against, and the serial numbers of the encoders read in the stretch:
  // the one last found at or before its start and each found in it, once each, as found (none
  // where the recording says none, as a CSV recording).
  Limits limits;
  std::vector<std::string> serialNumbers;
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
  // The records' own times [fromMs, toMs), over the pieces of the axis they lie in (AxisPieces).
  Measuring(const Store& store, std::span<const Event> events, std::span<const double> placesMs,
            const Limits& limits, int64_t fromMs, int64_t toMs, std::vector<AxisPiece> pieces,
            std::optional<int64_t> endMs = std::nullopt);
  // Takes up to `records` more records; true when all are taken.
  bool Step(size_t records);
  // The share taken, 0 to 1.
  double Share() const;
  // The statistics once Step said done.
  const Statistics& Result() const { return result_; }

 private:
  // Takes record `i`: its time in the piece, and its values where it is in the stretch.
  void Take(size_t i, bool inStretch);
  // The angle's figures from its sums and degrees.
  void FinishAngle(SeriesStatistics& out) const;
  // Begins piece `piece_`: the record before it counts from its start.
  void BeginPiece();

  const Store& store_;
  std::span<const Event> events_;
  std::span<const double> placesMs_;
  Limits limits_;
  Statistics result_;
  std::vector<AxisPiece> pieces_;
  size_t piece_ = 0;                         // the piece under way
  size_t next_ = 0, taken_ = 0, total_ = 0;  // record indexes, and records taken of all
  size_t count_ = 0;                         // the records when measuring began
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
  // The angle's: the sums of its readings' cosines and sines, and in each degree of the circle
  // the least and greatest reading (the arc the readings cover is found from those).
  long double cosines_ = 0, sines_ = 0;
  struct Degree {
    double least, greatest;
  };
  std::array<Degree, 360> degrees_;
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
// The same over several stretches of the axis, in order and apart (the pieces of AxisPieces).
Spell WithoutEncoderIn(const Store& store, std::span<const Event> events,
                       std::span<const double> placesMs,
                       std::span<const std::pair<int64_t, int64_t>> stretches, int64_t endMs);

// All at once.
Statistics Measure(const Store& store, std::span<const Event> events,
                   std::span<const double> placesMs, const Limits& limits, int64_t fromMs,
                   int64_t toMs, std::optional<int64_t> endMs = std::nullopt);

// The series' names and units as the statistics write them: "angle" "°", "multiturn" "turns",
// "speed" "counts/s", "temperature" "°C", "signal_level" "", "air_gap" "µm".
const char* SeriesKey(Series series);
const char* SeriesUnit(Series series);

// For people: a local time to the ms with its offset from UTC, "2026-12-12 03:12:05.250
// UTC+01:00"; a length of time, "3.500 s", "2 min 03.500 s", "1 h 02 min 03.500 s".
std::string LocalTimeText(int64_t ms, const platform::NumberSeparators& separators);
std::string LengthText(int64_t ms, const platform::NumberSeparators& separators);

// For people: the stretch (from, to, length), then a line per series and what the angle's
// figures are, the encoder's time away, the limits and the flags that were on, numbers with
// `separators`.
std::string StatisticsText(const Statistics& statistics,
                           const platform::NumberSeparators& separators);
// For programs, of the recording `source` (its name; empty: read live).
//
// CSV, for a spreadsheet and a script alike: first a block of "key,value" lines, always these,
// in this order: "source" (the name, or "live"), "serial_number" (a field each, none where none
// was found), "from" and "to" (as recordings write times), "length_ms", "records",
// "min_signal", "air_gap_min_um", "air_gap_max_um" (empty where not given) and "angle_figures"
// (what its figures are); a blank line; then the table "quantity,unit,count,least,mean,greatest,
// deviation,ms" with a row per series, then per limit and per flag. Every line ends in a
// newline. Texts from outside (the name, the serial numbers) printable, bounded and quoted as
// CSV needs, one that a spreadsheet would take for a formula after a "'".
//
// JSON: an object of "source" (null: live), "serial_numbers", "from", "to", "ms", "records",
// "series" {key: {"unit", "count", "least", "mean", "greatest", "deviation"}, the angle's with
// "circular": true}, "without_encoder" {"ms", "count"}, "limits" {"signal_below" {"ms",
// "count", "min"}, "air_gap_outside" {"ms", "count", "min", "max"}, null where not given},
// "flags" {name: {"ms", "count"}}.
std::string StatisticsCsv(const Statistics& statistics, std::string_view source = {});
QJsonObject StatisticsJson(const Statistics& statistics, std::string_view source = {});

// What the angle's figures are, a line of plain ASCII (the CSV's "angle_figures").
extern const char* const kAngleFigures;

}  // namespace recording

// The recording of an encoder's readings: one record per poll cycle with its time (UTC), kept as
// columns of compact values with layers of summaries over them, so that a chart of any
// span, from a few records to a whole day of them, is drawn from a number of values in
// proportion to its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/recording/record.h"

namespace recording {

// The values a record keeps, each a column of its own. The status word has its own queries
// (`Flags`, `StatusAt`).
enum class Series {
  kDegrees,      // the angle, as float
  kMultiturn,    // int16
  kSpeed,        // int32; a hole where the cycle read none (position in error)
  kTemperature,  // °C, int8
  kSignalLevel,  // uint16
  kAirGap,       // µm, as float
};

// A slice of a chart: the least and greatest value of the records whose time falls in it.
// Without `any` (no record in the slice, or only holes) it is a gap, and min and max are 0.
struct Extent {
  bool any = false;
  double min = 0;
  double max = 0;
};

// A slice's status words: the flags on in any record of it, and those on in all of them.
// Without `any` no record falls in the slice, and both are 0.
struct FlagSpan {
  bool any = false;
  uint16_t anyOn = 0;  // OR of the words
  uint16_t allOn = 0;  // AND of the words
};

// One record's value of a series and its time; no value where the record has a hole.
struct Sample {
  int64_t timeMs = 0;
  std::optional<double> value;
};

struct StatusSample {
  int64_t timeMs = 0;
  uint16_t status = 0;
};

// The places held: those of the first and the last record (both included).
struct TimeRange {
  int64_t firstMs = 0;
  int64_t lastMs = 0;
};

// The records of one recording, in the order they were appended, each at its place on a time
// axis that never goes back (ms since the epoch); every query but `At` is over the axis.
//
// A record's place is its own time (UTC) wherever that does not run back. Where it runs back (a
// wall clock set back while a recording of an older version went on, or runs added to one file
// with the clock set back between them), the axis goes on from the last place by the record's
// elapsed time where that runs on from the last one's (the same run), else from the last place
// itself, and the records after it keep that shift (the axis minus their own time) until their
// own times fit again, or, in the same run, run ahead of their elapsed time by more than
// kClockStepMs (time_line.h: the clock set forward again: the shift shrinks to what their elapsed
// time says). A shift is a seam, kept in a small table; `At` gives every record's own time
// unchanged. Nothing is dropped or merged; records may share a place, and there may be gaps of
// any length between them. Times beyond kFarthestMs either way are taken as that, and places go
// no further: every place and time is one the system clock holds. Elapsed times are kept as
// given, any uint64_t.
//
// A record costs about 33.7 bytes: 4 for its place (a 32-bit offset from the first place of its
// block of 4096 records; a block spanning more than 49 days keeps full times), 19 for its
// values, 2.5 for the summaries, 8.1 for what only reading it back whole needs (its counts, its
// elapsed time kept as its place is, its position error bit); 16 bytes a seam. Storage grows a
// block of 4096 at a time, never copied.
//
// Not thread-safe: append and query from one thread, or guard the store.
class Store {
 public:
  // Records to a summary entry, and entries of one layer to an entry of the next.
  static constexpr size_t kFactor = 16;

  Store();
  ~Store();
  // A store moved from may only be destroyed or assigned to.
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;

  // Appends the reading of a cycle read at `timeMs`; returns its place (Place). Degrees and air
  // gap are kept as float; a speed of exactly INT32_MIN is kept as INT32_MIN + 1. Amortised
  // O(1).
  int64_t Append(int64_t timeMs, const protocol::CycleReading& reading);
  // The same, keeping the record's elapsed time too, to be read back whole (At), and placing
  // it by that elapsed time where its own time runs back.
  int64_t Append(int64_t timeMs, const Record& record);

  // The place of a time `timeMs` of the recording, `elapsedMs` after its run began (where
  // known), after the records and places before it, as the class comment says; a seam where
  // the shift changes. Append places its records so; an event among them is placed so too,
  // and the records after it keep its shift.
  int64_t Place(int64_t timeMs, std::optional<uint64_t> elapsedMs = std::nullopt);
  // The shift of the last place: its place minus its own time (0 where they agree, never less).
  int64_t ShiftMs() const;
  // Where the axis leaves the records' own times: from record `first` on (up to the next seam),
  // a record's place is its own time plus `shiftMs`.
  struct Seam {
    size_t first = 0;
    int64_t shiftMs = 0;
  };
  // The seams, in order; none where every record is at its own time.
  const std::vector<Seam>& Seams() const;

  size_t Count() const;
  bool Empty() const { return Count() == 0; }
  // The places of the first and last record; nothing while the store is empty.
  std::optional<TimeRange> Range() const;
  // Drops every record and gives back the memory.
  void Clear();
  // The memory the store holds, in bytes.
  size_t Bytes() const;

  // `out.size()` equal slices of the places [t0, t1): slice k holds the records at places t with
  // floor((t - t0) * out.size() / (t1 - t0)) == k. Each slice's min and max are exactly those of
  // its records, read from the summaries: O(out.size() * (kFactor * layers + log n)). All
  // slices are gaps when t1 <= t0. Fewer than 2^32 slices.
  void Envelope(Series series, int64_t t0, int64_t t1, std::span<Extent> out) const;
  std::vector<Extent> Envelope(Series series, int64_t t0, int64_t t1, size_t columns) const;

  // The status words in the same slices as `Envelope`.
  void Flags(int64_t t0, int64_t t1, std::span<FlagSpan> out) const;
  std::vector<FlagSpan> Flags(int64_t t0, int64_t t1, size_t columns) const;

  // The slices of `Envelope` found once for several series: slice k of `columns` holds the
  // records [edges[k], edges[k + 1]); columns + 1 edges. O(columns * log n).
  std::vector<size_t> SliceEdges(int64_t t0, int64_t t1, size_t columns) const;
  // `Envelope` and `Flags` over the slices `edges` give (out.size() + 1 of them):
  // O(out.size() * kFactor * layers).
  void Envelope(Series series, std::span<const size_t> edges, std::span<Extent> out) const;
  void Flags(std::span<const size_t> edges, std::span<FlagSpan> out) const;

  // The record placed at `timeMs` or the last before it (of records at the same place, the last
  // one appended), or the first record when `timeMs` is before all of them, with its place;
  // nothing while the store is empty. O(log n).
  std::optional<Sample> ValueAt(Series series, int64_t timeMs) const;
  std::optional<StatusSample> StatusAt(int64_t timeMs) const;

  // The records whose places t are in [t0, t1): the index of the first and the index after the
  // last (equal where there is none). O(log n).
  std::pair<size_t, size_t> IndicesIn(int64_t t0, int64_t t1) const;
  // Record `i` (below Count) as kept: its own time to the ms (not its place), its degrees and
  // air gap as float. O(log seams).
  Record At(size_t i) const;
  // The place of record `i` (below Count).
  int64_t PlaceOf(size_t i) const;

 private:
  int64_t Append(int64_t timeMs, const protocol::CycleReading& reading,
                 std::optional<uint64_t> elapsedMs);

  class Columns;
  std::unique_ptr<Columns> columns_;
};

}  // namespace recording

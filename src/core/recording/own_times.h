// A recording's stretch by the times its records and events were stamped with (their own times),
// and where that lies on the store's time axis, which goes on where those times run back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/recording/event.h"
#include "core/recording/store.h"

namespace recording {

// The earliest and the latest own time of the records of `store` and of `events`; nothing where
// there are none.
std::optional<TimeRange> OwnTimes(const Store& store, std::span<const Event> events);

// A part of the time axis, and the records of the stretch in it.
struct AxisPiece {
  int64_t fromMs = 0, toMs = 0;  // [fromMs, toMs) of the axis
  size_t first = 0, end = 0;     // the records [first, end)
  bool operator==(const AxisPiece&) const = default;
};

// Where the records and the time stamped in [fromMs, toMs) lie on the axis of `store`, whose
// places, of its records and events, run from `axis.firstMs` to `axis.lastMs`: a piece in each
// run of records at one shift from their own times (Store::Seams) that the stretch meets, in
// order; one, [fromMs, toMs) cut to the axis, where the times never run back. A run's piece of
// the axis reaches from its first record's place (or the axis's start) to the next run's (or just
// past the axis's end). None where the stretch is empty or meets nothing of the recording.
std::vector<AxisPiece> AxisPieces(const Store& store, TimeRange axis, int64_t fromMs, int64_t toMs);

// The own time of the place `placeMs` of the axis: the place less the shift of the run of records
// whose piece of the axis holds it (AxisPieces).
int64_t OwnTimeAt(const Store& store, int64_t placeMs);

// Where a view of the own times [fromMs, toMs) lies on the axis: from its first piece's start to
// its last piece's end (a clock set back may place its records apart), or [fromMs, toMs) itself
// where the times never run back; nothing where it is empty or lies outside `own`, the
// recording's own times (OwnTimes), and so would show nothing of it.
std::optional<std::pair<int64_t, int64_t>> AxisSpan(const Store& store, TimeRange axis,
                                                    TimeRange own, int64_t fromMs, int64_t toMs);

}  // namespace recording

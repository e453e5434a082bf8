#include "core/recording/own_times.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace recording {

namespace {

// The runs of records at one shift: the first record of each and its shift, in order (a shift
// taken after the last record, by an event, has no records yet and is left out).
std::vector<Store::Seam> Runs(const Store& store) {
  std::vector<Store::Seam> runs{{0, 0}};
  for (const Store::Seam& seam : store.Seams()) {
    if (seam.first >= store.Count()) break;
    if (seam.first == 0)
      runs.front().shiftMs = seam.shiftMs;
    else
      runs.push_back(seam);
  }
  return runs;
}

}  // namespace

std::optional<TimeRange> OwnTimes(const Store& store, std::span<const Event> events) {
  std::optional<TimeRange> own;
  const auto take = [&own](int64_t ms) {
    own =
        own ? TimeRange{std::min(own->firstMs, ms), std::max(own->lastMs, ms)} : TimeRange{ms, ms};
  };
  // A run's own times go on as its places do: its first and last record are its earliest and
  // latest.
  const std::vector<Store::Seam> runs = Runs(store);
  for (size_t k = 0; k < runs.size(); ++k) {
    const size_t end = k + 1 < runs.size() ? runs[k + 1].first : store.Count();
    if (runs[k].first >= end) continue;
    take(HeldMinus(store.PlaceOf(runs[k].first), runs[k].shiftMs));
    take(HeldMinus(store.PlaceOf(end - 1), runs[k].shiftMs));
  }
  for (const Event& event : events) take(EpochMs(event.utc));
  return own;
}

std::vector<AxisPiece> AxisPieces(const Store& store, TimeRange axis, int64_t fromMs,
                                  int64_t toMs) {
  std::vector<AxisPiece> pieces;
  if (toMs <= fromMs) return pieces;
  const std::vector<Store::Seam> runs = Runs(store);
  for (size_t k = 0; k < runs.size(); ++k) {
    const bool last = k + 1 == runs.size();
    const size_t first = runs[k].first, end = last ? store.Count() : runs[k + 1].first;
    const int64_t runFrom = k == 0 ? axis.firstMs : store.PlaceOf(first);
    const int64_t runTo = last ? HeldPlus(axis.lastMs, 1) : store.PlaceOf(end);
    const int64_t shift = runs[k].shiftMs;
    const int64_t from = HeldPlus(fromMs, shift), to = HeldPlus(toMs, shift);
    // The run's records stamped in the stretch: those placed in it shifted.
    auto [i0, i1] = store.IndicesIn(from, to);
    i0 = std::clamp(i0, first, end);
    i1 = std::clamp(i1, i0, end);
    AxisPiece piece{std::max(from, runFrom), std::min(to, runTo), i0, i1};
    if (piece.toMs <= piece.fromMs && i1 == i0) continue;
    // A record at the next run's first place: its place, without time.
    piece.toMs = std::max(piece.toMs, piece.fromMs);
    pieces.push_back(piece);
  }
  return pieces;
}

int64_t OwnTimeAt(const Store& store, int64_t placeMs) {
  int64_t shift = 0;
  for (const Store::Seam& run : Runs(store)) {
    if (run.first > 0 && store.PlaceOf(run.first) > placeMs) break;
    shift = run.shiftMs;
  }
  return HeldMinus(placeMs, shift);
}

std::optional<std::pair<int64_t, int64_t>> AxisSpan(const Store& store, TimeRange axis,
                                                    TimeRange own, int64_t fromMs, int64_t toMs) {
  if (toMs <= fromMs || toMs <= own.firstMs || fromMs > own.lastMs) return std::nullopt;
  if (const std::vector<Store::Seam> runs = Runs(store); runs.size() == 1 && runs[0].shiftMs == 0)
    return std::pair(fromMs, toMs);
  const std::vector<AxisPiece> pieces = AxisPieces(store, axis, fromMs, toMs);
  if (pieces.empty()) return std::nullopt;
  return std::pair(pieces.front().fromMs, pieces.back().toMs);
}

}  // namespace recording

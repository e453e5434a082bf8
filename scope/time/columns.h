// A series drawn from the store's envelope: one least/greatest pair per pixel column, as a
// line that strokes each column from its least to its greatest value and goes on to the next
// column with records, across empty columns where records are sparser than pixels, and breaks
// where the encoder was lost or records are too far apart.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/recording/store.h"
#include "scope/reading/history.h"
#include "scope/time/time_view.h"

namespace scope {

// A point of the line; a value that is NaN breaks it there.
struct LinePoint {
  double timeMs = 0;
  double value = 0;
  bool operator==(const LinePoint&) const = default;
};

// The line through `columns`, the envelope of the times [span.fromMs, span.toMs) in equal
// slices. A column with records is drawn at its middle: one point where its least and greatest
// are equal, else two, the one nearer the line's last point first, so that the line strokes
// the column without crossing back. Two columns with records and only empty ones between are
// joined unless the empty ones span more than `joinMs`, or a time of `breaksMs` (sorted) falls
// from the first's start to the second's: then a NaN point lies between them.
std::vector<LinePoint> ColumnLine(std::span<const recording::Extent> columns, TimeSpan span,
                                  double joinMs, std::span<const double> breaksMs);

// Whether the line joins two columns with records that start at `fromMs` and `toMs`, with
// `emptyMs` of empty columns between them (see ColumnLine).
bool Joined(double fromMs, double toMs, double emptyMs, double joinMs,
            std::span<const double> breaksMs);

// The longest time between records that the charts join: `shortestMs`, or three times the
// records' mean spacing where that is longer.
double JoinMs(size_t records, std::optional<recording::TimeRange> range, double shortestMs = 2000);

// The lines of `series` of `reference` as the charts draw them over `view` (the shown's times,
// whole ms) in `columns` pixel columns: its records of the same columns `offsetMs` earlier, each
// point placed `offsetMs` later. `lines` gets one line per series.
void ReferenceLines(const History& reference, double offsetMs, TimeSpan view, size_t columns,
                    std::span<const recording::Series> series,
                    std::span<std::vector<LinePoint>> lines);

}  // namespace scope

/*
 * ColumnLine walks the envelope's columns in order, placing one or two points at the middle of
 * each column with records and asking Joined whether the gap back to the previous such column is
 * bridged or broken by a NaN point. JoinMs derives that gap limit from the records' mean spacing.
 * ReferenceLines shifts the view back by an offset, slices the reference store into the same
 * number of columns, builds each series' line from its envelope and shifts every point forward
 * again, so the reference lies under the shown one.
 */
#include "scope/time/columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scope {

std::vector<LinePoint> ColumnLine(std::span<const recording::Extent> columns, TimeSpan span,
                                  double joinMs, std::span<const double> breaksMs) {
  std::vector<LinePoint> line;
  // The negated test also rejects a NaN length, as well as zero or negative spans.
  if (columns.empty() || !(span.Length() > 0)) return line;
  const double width = span.Length() / static_cast<double>(columns.size());
  const auto start = [&](size_t k) { return span.fromMs + static_cast<double>(k) * width; };
  line.reserve(columns.size() * 2);
  std::optional<size_t> last;  // the last column with records
  for (size_t k = 0; k < columns.size(); ++k) {
    const recording::Extent& e = columns[k];
    if (!e.any) continue;
    const double middle = start(k) + width / 2;
    if (last) {
      // Time covered by the empty columns between the two: columns 2 and 5 at a width of 10 ms
      // leave columns 3 and 4, so 20 ms.
      const double empty = static_cast<double>(k - *last - 1) * width;
      if (!Joined(start(*last), start(k), empty, joinMs, breaksMs))
        line.push_back({middle, std::numeric_limits<double>::quiet_NaN()});
    }
    if (e.min == e.max) {
      line.push_back({middle, e.min});
    } else {
      // With a last point of 8, least 2 and greatest 9, the greatest is nearer, so the line runs
      // 8, 9, 2; at the start or after a NaN the least comes first.
      const bool maxFirst =
          !line.empty() && !std::isnan(line.back().value) &&
          std::abs(line.back().value - e.max) < std::abs(line.back().value - e.min);
      line.push_back({middle, maxFirst ? e.max : e.min});
      line.push_back({middle, maxFirst ? e.min : e.max});
    }
    last = k;
  }
  return line;
}

bool Joined(double fromMs, double toMs, double emptyMs, double joinMs,
            std::span<const double> breaksMs) {
  // First break at or after the earlier column's start; breaksMs must be sorted for this search.
  const auto broken = std::lower_bound(breaksMs.begin(), breaksMs.end(), fromMs);
  return emptyMs <= joinMs && (broken == breaksMs.end() || *broken >= toMs);
}

double JoinMs(size_t records, std::optional<recording::TimeRange> range, double shortestMs) {
  // Fewer than two records give no spacing to average.
  if (records < 2 || !range) return shortestMs;
  // Eleven records over 10000 ms give a mean of 1000 ms, so 3000 ms beats the default 2000.
  const double mean =
      static_cast<double>(range->lastMs - range->firstMs) / static_cast<double>(records - 1);
  return std::max(shortestMs, 3 * mean);
}

void ReferenceLines(const History& reference, double offsetMs, TimeSpan view, size_t columns,
                    std::span<const recording::Series> series,
                    std::span<std::vector<LinePoint>> lines) {
  const recording::Store& store = reference.Records();
  // Rounded once so the view and the points shift by the same whole milliseconds.
  const auto offset = static_cast<int64_t>(std::llround(offsetMs));
  const auto from = static_cast<int64_t>(view.fromMs) - offset;
  const auto to = static_cast<int64_t>(view.toMs) - offset;
  const TimeSpan own{static_cast<double>(from), static_cast<double>(to)};
  const double join = JoinMs(store.Count(), store.Range());
  const std::vector<size_t> edges = store.SliceEdges(from, to, columns);
  std::vector<recording::Extent> extents(columns);
  for (size_t s = 0; s < series.size() && s < lines.size(); ++s) {
    store.Envelope(series[s], edges, extents);
    lines[s] = ColumnLine(extents, own, join, reference.BreaksMs());
    // Back into the shown history's times.
    for (LinePoint& point : lines[s]) point.timeMs += static_cast<double>(offset);
  }
}

}  // namespace scope

// Which stretch of time the charts show: the latest seconds while following, or wherever the
// user has zoomed and dragged to while paused, kept over what has been read. Times in ms since
// the epoch (UTC), as doubles so that a zoom keeps fractions of a millisecond.
#pragma once

#include <cstdint>
#include <optional>

#include "scope/reading/time_span.h"

namespace scope {

// The shortest span a zoom reaches.
inline constexpr double kShortestSpanMs = 100;

// While following: the `lengthMs` up to `latestMs`.
TimeSpan Following(double latestMs, double lengthMs);
// While following by pages: `view` while it is `lengthMs` long and holds `latestMs`; else the
// next page, with the latest time at kPageAt of it and room for what comes after it. The axes
// stay still between pages, so that only the new pixel columns are drawn.
inline constexpr double kPageAt = 0.75;
TimeSpan Paging(TimeSpan view, double latestMs, double lengthMs);

// Where a paused view may go: from the first record or event held (`firstMs`; none: nothing
// held), or from `earliestMs` where that is earlier, to `latestMs` (the clock while live, the
// last held otherwise).
TimeSpan Bounds(std::optional<double> firstMs, double earliestMs, double latestMs);

// `view` kept within `bounds`: at least `shortestMs` and at most as long as `bounds` (where
// its length changes, about its middle), then moved inside them. A bounds shorter than
// `shortestMs` puts the view at its start.
TimeSpan Within(TimeSpan view, TimeSpan bounds, double shortestMs = kShortestSpanMs);

}  // namespace scope

/*
 * Span arithmetic for the view: a window that ends at the latest time, pages that stand still
 * until the latest time leaves them, how far a paused view may reach, and clamping a view into
 * that reach.
 */
#include "scope/time/time_view.h"

#include <algorithm>

namespace scope {

TimeSpan Following(double latestMs, double lengthMs) {
  return {latestMs - lengthMs, latestMs};
}

TimeSpan Paging(TimeSpan view, double latestMs, double lengthMs) {
  if (view.Length() == lengthMs && view.fromMs <= latestMs && latestMs < view.toMs) return view;
  // E.g. 10000 ms pages at 0.75: latest 50000 gives 42500 to 52500.
  const double from = latestMs - lengthMs * kPageAt;
  return {from, from + lengthMs};
}

TimeSpan Bounds(std::optional<double> firstMs, double earliestMs, double latestMs) {
  return {firstMs ? std::min(*firstMs, earliestMs) : earliestMs, latestMs};
}

TimeSpan Within(TimeSpan view, TimeSpan bounds, double shortestMs) {
  double length = std::max(view.Length(), shortestMs);
  if (length > bounds.Length()) length = std::max(bounds.Length(), shortestMs);
  double from = view.fromMs;
  if (length != view.Length()) from = (view.fromMs + view.toMs) / 2 - length / 2;
  // The end is clamped first and the start last, so bounds that are too short keep the view at
  // their start.
  from = std::min(from, bounds.toMs - length);
  from = std::max(from, bounds.fromMs);
  return {from, from + length};
}

}  // namespace scope

// A stretch of a reading's time, as a view shows it: in ms since the epoch (UTC), as doubles so
// that a zoom keeps fractions of a millisecond.
#pragma once

namespace scope {

struct TimeSpan {
  double fromMs = 0;
  double toMs = 0;
  double Length() const { return toMs - fromMs; }
  bool operator==(const TimeSpan&) const = default;
};

}  // namespace scope

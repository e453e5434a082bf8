/*
 * Keeps two lists of Found. seen_ holds each encoder told as seen until a whole search misses it,
 * and met_ holds those met since the last whole search. Met, SearchEnded and Clear move entries
 * between the two lists.
 */
#include "core/recording/other_encoders.h"

#include <algorithm>

namespace recording {

namespace {
bool Holds(const std::vector<Found>& encoders, const Found& found) {
  return std::find(encoders.begin(), encoders.end(), found) != encoders.end();
}
}  // namespace

bool OtherEncoders::Met(const Found& found) {
  if (!Holds(met_, found)) met_.push_back(found);
  if (Holds(seen_, found)) return false;
  seen_.push_back(found);
  return true;
}

std::vector<Found> OtherEncoders::SearchEnded() {
  std::vector<Found> left;
  std::erase_if(seen_, [&](const Found& found) {
    if (Holds(met_, found)) return false;
    left.push_back(found);
    return true;
  });
  met_.clear();
  return left;
}

void OtherEncoders::Clear() {
  seen_.clear();
  met_.clear();
}

}  // namespace recording

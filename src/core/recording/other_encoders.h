// The other encoders met while the encoder lost is searched for, for the faces that search
// (tovra2-cli read --reconnect, the scope): each told as seen when it first answers, and as left
// when a whole search no longer met it where it was.
#pragma once

#include <vector>

#include "core/recording/event.h"

namespace recording {

class OtherEncoders {
 public:
  // Another encoder answered now (where, at what rate, which one; as FoundOf gives it): true
  // where it is new, to be told as seen.
  bool Met(const Found& found);
  // A search went through every port without taking an encoder: those seen that it did not meet
  // (their port gone, silent, or another encoder there), in the order they were seen, to be told
  // as left; forgotten. A search stopped short (a port appeared) is not whole: what it met counts
  // towards the next.
  std::vector<Found> SearchEnded();
  // The search is over (the encoder lost was found again): every one forgotten, not told as
  // left. Those met on the next searches are new again.
  void Clear();

 private:
  std::vector<Found> seen_;  // told as seen, not left
  std::vector<Found> met_;   // met since the last whole search
};

}  // namespace recording

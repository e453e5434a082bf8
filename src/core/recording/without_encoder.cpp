/*
 * Keeps each loss and gap as a span on the time axis, plus the place where each began. A loss
 * given without a place to end opens a loss in open_, which Record closes; Gap and Lost with a
 * place add ended spans at once. Ms merges every span into one sorted union and clips it to each
 * stretch asked about. Began counts starts separately from spans, so a loss still open counts as
 * begun.
 */
#include "core/recording/without_encoder.h"

#include <algorithm>
#include <limits>

namespace recording {

void WithoutEncoder::Lost(int64_t atMs) {
  starts_.push_back(atMs);
  // A loss within one still open: the time is the open one's already.
  open_ = std::min(open_.value_or(atMs), atMs);
}

void WithoutEncoder::Lost(int64_t atMs, std::optional<int64_t> readAgainMs) {
  // A loss with a known end never touches open_, so it neither ends nor moves a loss that is
  // already open.
  if (!readAgainMs) return Lost(atMs);
  starts_.push_back(atMs);
  spans_.emplace_back(atMs, *readAgainMs);
}

void WithoutEncoder::Record(int64_t atMs) {
  // A record with no open loss does nothing, so a run of records costs nothing.
  if (!open_) return;
  spans_.emplace_back(*open_, atMs);
  open_.reset();
}

void WithoutEncoder::Gap(int64_t fromMs, int64_t toMs) {
  starts_.push_back(fromMs);
  spans_.emplace_back(fromMs, toMs);
}

int64_t WithoutEncoder::Ms(int64_t fromMs, int64_t toMs, int64_t endMs) const {
  const std::pair<int64_t, int64_t> stretch{fromMs, toMs};
  return Ms({&stretch, 1}, endMs);
}

uint64_t WithoutEncoder::Began(int64_t fromMs, int64_t toMs) const {
  const std::pair<int64_t, int64_t> stretch{fromMs, toMs};
  return Began({&stretch, 1});
}

int64_t WithoutEncoder::Ms(std::span<const std::pair<int64_t, int64_t>> stretches,
                           int64_t endMs) const {
  // The spans' union, in order, then each stretch's share of it.
  std::vector<std::pair<int64_t, int64_t>> spans;
  spans.reserve(spans_.size() + 1);
  for (const auto& [from, to] : spans_)
    if (to > from) spans.emplace_back(from, to);
  // The open loss counts only up to endMs; an endMs at or before its start adds nothing.
  if (open_ && endMs > *open_) spans.emplace_back(*open_, endMs);
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int64_t, int64_t>> joined;
  for (const auto& [from, to] : spans) {
    // Touching spans join as well: [0,10) and [10,20) become [0,20).
    if (!joined.empty() && from <= joined.back().second)
      joined.back().second = std::max(joined.back().second, to);
    else
      joined.emplace_back(from, to);
  }
  int64_t ms = 0;
  size_t next = 0;
  for (const auto& [fromMs, toMs] : stretches) {
    while (next < joined.size() && joined[next].second <= fromMs) ++next;
    for (size_t j = next; j < joined.size() && joined[j].first < toMs; ++j)
      ms += std::max<int64_t>(0,
                              std::min(joined[j].second, toMs) - std::max(joined[j].first, fromMs));
  }
  return ms;
}

uint64_t WithoutEncoder::Began(std::span<const std::pair<int64_t, int64_t>> stretches) const {
  std::vector<int64_t> starts = starts_;
  std::sort(starts.begin(), starts.end());
  uint64_t began = 0;
  for (const auto& [fromMs, toMs] : stretches)
    if (toMs > fromMs)
      began += static_cast<uint64_t>(std::lower_bound(starts.begin(), starts.end(), toMs) -
                                     std::lower_bound(starts.begin(), starts.end(), fromMs));
  return began;
}

}  // namespace recording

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
  if (!readAgainMs) return Lost(atMs);
  starts_.push_back(atMs);
  spans_.emplace_back(atMs, *readAgainMs);
}

void WithoutEncoder::Record(int64_t atMs) {
  if (!open_) return;
  spans_.emplace_back(*open_, atMs);
  open_.reset();
}

void WithoutEncoder::Gap(int64_t fromMs, int64_t toMs) {
  starts_.push_back(fromMs);
  spans_.emplace_back(fromMs, toMs);
}

int64_t WithoutEncoder::Ms(int64_t fromMs, int64_t toMs, int64_t endMs) const {
  std::vector<std::pair<int64_t, int64_t>> spans;
  spans.reserve(spans_.size() + 1);
  const auto keep = [&](int64_t from, int64_t to) {
    from = std::max(from, fromMs);
    to = std::min(to, toMs);
    if (to > from) spans.emplace_back(from, to);
  };
  for (const auto& [from, to] : spans_) keep(from, to);
  if (open_) keep(*open_, endMs);
  std::sort(spans.begin(), spans.end());
  int64_t ms = 0;
  int64_t covered = std::numeric_limits<int64_t>::min();  // the union so far ends here
  for (const auto& [from, to] : spans) {
    const int64_t start = std::max(from, covered);
    if (to > start) {
      ms += to - start;
      covered = to;
    }
  }
  return ms;
}

uint64_t WithoutEncoder::Began(int64_t fromMs, int64_t toMs) const {
  return static_cast<uint64_t>(std::count_if(
      starts_.begin(), starts_.end(), [&](int64_t at) { return at >= fromMs && at < toMs; }));
}

}  // namespace recording

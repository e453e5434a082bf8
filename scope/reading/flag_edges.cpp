/*
 * Keeps the times at which status bits came on, and finds them again by span. Add keeps only the
 * bits newly on and appends its time. Push ORs those bits into a tree of layers, kFan entries per
 * node. Groups binary-searches the times and asks Flags for each group's union.
 */
#include "scope/reading/flag_edges.h"

#include <algorithm>
#include <cmath>

namespace scope {

void FlagEdges::Add(int64_t timeMs, uint16_t status) {
  // If the last word was 0b0101 and the new one 0b0110, `on` is 0b0010. After Forget, every bit
  // set counts as on.
  const auto on = static_cast<uint16_t>(status & ~last_.value_or(0));
  last_ = status;
  if (on == 0) return;
  timesMs_.push_back(timeMs);
  ever_ |= on;
  Push(on);
}

void FlagEdges::Push(uint16_t flags) {
  // Each layer divides the index by kFan: entry 37 sits in slot 2 of layer 1 and slot 0 of layer
  // 2.
  size_t at = layers_[0].size();
  layers_[0].push_back(flags);
  for (size_t k = 1;; ++k) {
    at /= kFan;
    // A new top layer is made only once the old top has two entries; the single top node then
    // covers the rest.
    if (k == layers_.size()) {
      if (layers_[k - 1].size() <= 1) return;
      // A layer over the one below, which has just outgrown one entry.
      layers_.emplace_back(1, static_cast<uint16_t>(layers_[k - 1][0] | layers_[k - 1][1]));
      continue;
    }
    std::vector<uint16_t>& layer = layers_[k];
    if (layer.size() <= at) layer.push_back(0);
    layer[at] |= flags;
  }
}

uint16_t FlagEdges::Flags(size_t layer, size_t from, size_t to) const {
  uint16_t flags = 0;
  const std::vector<uint16_t>& entries = layers_[layer];
  // Unaligned ends are read on this layer and the aligned middle one layer up. From 3 to 40,
  // entries 3–15 and 32–39 are read here, and 16–31 as one entry above.
  for (; from < to && from % kFan != 0; ++from) flags |= entries[from];
  for (; from < to && to % kFan != 0; --to) flags |= entries[to - 1];
  if (from < to) flags |= Flags(layer + 1, from / kFan, to / kFan);
  return flags;
}

std::vector<FlagEdges::Group> FlagEdges::Groups(int64_t t0, int64_t t1, double spanMs) const {
  std::vector<Group> groups;
  auto at = std::lower_bound(timesMs_.begin(), timesMs_.end(), t0);
  const auto end = std::lower_bound(at, timesMs_.end(), t1);
  const auto span = static_cast<int64_t>(std::max(1.0, std::ceil(spanMs)));
  while (at != end) {
    // With edges at 100, 101, 104 and 110 and a span of 5, the first group takes 100, 101 and 104,
    // and 110 starts the next.
    const auto next = std::lower_bound(at, end, *at + span);
    const auto from = static_cast<size_t>(at - timesMs_.begin());
    const auto to = static_cast<size_t>(next - timesMs_.begin());
    groups.push_back({*at, to - from, Flags(0, from, to)});
    at = next;
  }
  return groups;
}

}  // namespace scope

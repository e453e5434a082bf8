// The time without the encoder, one rule for every face: tovra2-cli read's summary and stats, the
// scope's events list and its statistics panel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace recording {

// The time no readings came. A loss (a lost event) lasts from its place until the next record,
// when readings came again (an encoder found again without a record yet does not end it); with
// no record after it, up to the end asked about (a recording's last place; live, now). A gap
// event lasts its own span. Where these overlap, the time counts once. Places are ms of the time
// axis; a loss and a gap count where they begin.
class WithoutEncoder {
 public:
  // A loss at `atMs`, open until a record comes (Record).
  void Lost(int64_t atMs);
  // A loss at `atMs` with the place of the first record after it, where there is one (nothing:
  // it stays open).
  void Lost(int64_t atMs, std::optional<int64_t> readAgainMs);
  // A record at `atMs`: an open loss ends there.
  void Record(int64_t atMs);
  // No records from `fromMs` to `toMs`.
  void Gap(int64_t fromMs, int64_t toMs);

  // The time within [fromMs, toMs), an open loss counted up to `endMs`.
  int64_t Ms(int64_t fromMs, int64_t toMs, int64_t endMs) const;
  // The losses and gaps that began within [fromMs, toMs).
  uint64_t Began(int64_t fromMs, int64_t toMs) const;
  // The same over several stretches, in order on the axis and apart: their sums, in one pass.
  int64_t Ms(std::span<const std::pair<int64_t, int64_t>> stretches, int64_t endMs) const;
  uint64_t Began(std::span<const std::pair<int64_t, int64_t>> stretches) const;

 private:
  std::vector<std::pair<int64_t, int64_t>> spans_;  // ended
  std::vector<int64_t> starts_;                     // of every loss and gap
  std::optional<int64_t> open_;                     // where the open loss began
};

}  // namespace recording

// The times status flags came on, taken from the records as they arrive: a flag comes on in a
// record whose status word has it while the record before did not, or where no record came
// before since reading began or the encoder was lost. Kept with layers of summaries, so that
// the markers of any span are found in proportion to the markers drawn, not to the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace scope {

class FlagEdges {
 public:
  // A record's status word at `timeMs` (never before the last one's).
  void Add(int64_t timeMs, uint16_t status);
  // The next record's flags all count as coming on.
  void Forget() { last_.reset(); }

  // How many times flags came on (a record turning several on counts once).
  size_t Count() const { return timesMs_.size(); }
  // The flags that ever came on.
  uint16_t EverOn() const { return ever_; }

  // The edges at times in [t0, t1) in groups: a group starts at the first edge not yet taken
  // and takes every edge before its time + `spanMs`.
  struct Group {
    int64_t timeMs = 0;  // of its first edge
    size_t count = 0;    // edges
    uint16_t flags = 0;  // those that came on in any of them
    bool operator==(const Group&) const = default;
  };
  std::vector<Group> Groups(int64_t t0, int64_t t1, double spanMs) const;

 private:
  static constexpr size_t kFan = 16;
  void Push(uint16_t flags);
  // The flags of entries [from, to) of layer `layer`.
  uint16_t Flags(size_t layer, size_t from, size_t to) const;

  std::vector<int64_t> timesMs_;
  // [0]: the flags of each edge; [k]: those of kFan entries of [k - 1] each.
  std::vector<std::vector<uint16_t>> layers_{1};
  std::optional<uint16_t> last_;
  uint16_t ever_ = 0;
};

}  // namespace scope

// The story of a recording, or of a live run, as a list of what happened: the encoder lost and
// found again (and how long no readings came), another encoder found or met while searching, a
// status flag on and off (and how long it stayed on), a limit broken and kept again (breaks a
// turn apart gathered into one entry), an operation and its outcome, the clock stepped, a time
// without records. Built a record and an event at a time, in the order of the
// time axis, so that a live run's list grows as it is read. Plain C++ over the records.
#pragma once

#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/recording/event.h"
#include "core/recording/record.h"
#include "system/locale.h"

namespace recording {

// The limits a reading is judged against, as tovra2-cli check takes them: the signal level below
// `--min-signal N`, the air gap outside `--air-gap MIN:MAX` (µm).
struct Limits {
  std::optional<uint32_t> minSignal;
  std::optional<std::pair<double, double>> airGap;
  bool operator==(const Limits&) const = default;
};

enum class StoryKind : uint8_t {
  // The encoder stopped answering; its duration: until readings came again (the next record, as
  // WithoutEncoder counts it).
  kLost,
  kFound,  // the encoder (the same one) answered
  // Another encoder: taken, a found event naming another serial or part number; or met while the
  // one lost was searched for and not read (an another event), its duration: while it was seen
  // (until it left, or the search ended).
  kAnother,
  kFlagOn,   // a status flag came on; its duration: while it stayed on
  kFlagOff,  // ... and went off again
  // A reading broke a limit; its duration: while the readings broke it, or from the first break
  // to the last kept of breaks a turn apart (StoryTally).
  kLimitBroken,
  kLimitKept,     // ... and the readings kept it again
  kOperation,     // an operation started; its duration: until it finished
  kOperationEnd,  // ... and finished, with its outcome
  kClock,         // the wall clock stepped
  kGap,           // a time without records; its duration: the gap
  // Not a kind listed: a kLimitKept taken back, the limit broken again within a turn (its entry
  // gathers both breaks). No mask has it; Story::Withdrawn tells which.
  kWithdrawn,
};
// The kinds listed (kWithdrawn is not one).
inline constexpr size_t kStoryKinds = 11;

// The kind's name as the list shows it and its filter offers it: "lost", "found", "another
// encoder", "flag on", "flag off", "limit broken", "limit kept", "operation", "operation
// finished", "clock step", "gap".
const char* StoryKindName(StoryKind kind);

// Which limit a kLimitBroken / kLimitKept is about.
enum class LimitKind : uint8_t { kSignal, kAirGapLow, kAirGapHigh };

// Which other encoder a kAnother is about.
enum class AnotherKind : uint8_t {
  kTaken,  // found in place of the one lost and read (--any-encoder)
  kSeen,   // met while the one lost was searched for, not read
};

// A value or nothing, in the room of the value alone: `kNone` stands for nothing. Read as a
// std::optional is (has_value, bool, *, value_or, == nullopt); a story may hold millions of
// entries (a flag flapping all day).
template <std::integral T, T kNone>
class Packed {
 public:
  constexpr Packed() = default;
  constexpr Packed(std::nullopt_t) {}
  template <std::integral U>
  constexpr Packed(U value) : value_(static_cast<T>(value)) {}
  template <std::integral U>
  constexpr Packed(const std::optional<U>& value)
      : value_(value ? static_cast<T>(*value) : kNone) {}
  constexpr bool has_value() const { return value_ != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr T operator*() const { return value_; }
  constexpr T value() const {
    if (!has_value()) throw std::bad_optional_access();
    return value_;
  }
  constexpr T value_or(T other) const { return has_value() ? value_ : other; }
  constexpr void reset() { value_ = kNone; }
  constexpr explicit operator std::optional<T>() const {
    return has_value() ? std::optional<T>(value_) : std::nullopt;
  }
  constexpr bool operator==(const Packed&) const = default;
  constexpr bool operator==(std::nullopt_t) const { return !has_value(); }

 private:
  T value_ = kNone;
};

// One entry of the list: compact (32 bytes), its text made when shown (StoryText).
struct StoryEvent {
  StoryKind kind = StoryKind::kFound;
  // kFlagOn / kFlagOff: the flag's index in protocol::kStatusFlags; kLimitBroken / kLimitKept
  // / kWithdrawn: a LimitKind; kAnother: an AnotherKind; else 0.
  uint8_t detail = 0;
  int64_t atMs = 0;  // its place on the time axis, ms since the epoch
  // Its end's place, for the kinds with a duration once it ended (the duration is endMs - atMs);
  // nothing while it has not ended (yet), or for the kinds without one.
  Packed<int64_t, INT64_MIN> endMs;
  // kLost, kFound, kAnother, kOperation, kOperationEnd, kClock, kGap: the index of the event it
  // was made from, in the order the events were added (Story::Add); kLimitBroken that gathers
  // more than one break: the index of its tally (Story::TallyOf); else none.
  Packed<uint32_t, UINT32_MAX> event;
  bool operator==(const StoryEvent&) const = default;
};

// Whether `entry` lasts a while, its duration known once it ended (endMs): kLost, kFlagOn,
// kLimitBroken, kOperation, kGap, and kAnother met while searching.
bool Lasts(const StoryEvent& entry);

// The breaks a kLimitBroken entry holds: how many, and the time the readings broke the limit in
// all (of the breaks that ended; the one going on not yet counted).
struct StoryTally {
  uint32_t times = 1;
  int64_t brokenMs = 0;
  bool operator==(const StoryTally&) const = default;
};

// The list, built as the records and events come, in the order of their places on the time
// axis (never back). A flag on in the first record, or in the first after a loss, counts as
// coming on there; a flag or a broken limit still on when the encoder is lost ends at the loss,
// without an off or kept entry. A limit is judged on each record that read the quantity (the
// signal level and the air gap are read in every cycle).
//
// A limit broken again within a turn of being kept (an eccentric ring breaks it once a turn)
// takes up its last entry again instead of a new one: the kept entry between is withdrawn, the
// entry lasts from its first break to its last kept, and its tally counts the breaks. A turn is
// the time the shaft took for its last whole turn, counted as the ring view counts turns
// (MountingProfile: from a reading until every twelfth of the circle was read and the angle is
// back in the twelfth it began in), over the records since the encoder was last found. A shaft at
// rest, or turning too slowly to make a whole turn, has no turn: nothing is gathered then, nor
// once the turn under way has taken twice the last (the shaft stopped). A loss ends what is
// broken and gathers nothing across it.
class Story {
 public:
  explicit Story(Limits limits = {});

  // A record at `placeMs`.
  void Add(int64_t placeMs, const Record& record);
  // An event at `placeMs`; kept (a copy) for the texts of its entries.
  void Add(int64_t placeMs, const Event& event);

  const std::vector<StoryEvent>& Events() const { return entries_; }
  // The breaks entry `entry` (a kLimitBroken) holds.
  StoryTally TallyOf(size_t entry) const;
  // Whether entry `entry` stays as it is: ended, or of a kind without a duration, and not an entry
  // a later break may take up again. A list watches the others for changes.
  bool Settled(size_t entry) const;
  // The entries withdrawn (kWithdrawn), in the order they were; each was listed before.
  const std::vector<uint32_t>& Withdrawn() const { return withdrawn_; }
  const std::vector<Event>& Sources() const { return sources_; }
  const Limits& LimitsJudged() const { return limits_; }

  // The entries of the kinds in `kinds` (a bit per StoryKind), by index into Events(), next
  // after (or before) the place `atMs`: the first one later than it, or the last one earlier.
  std::optional<size_t> Next(int64_t atMs, uint32_t kinds) const;
  std::optional<size_t> Previous(int64_t atMs, uint32_t kinds) const;

 private:
  Limits limits_;
  std::vector<StoryEvent> entries_;
  std::vector<Event> sources_;
  // The entries open now: a flag's on (by flag), a limit's broken (by LimitKind), the loss, the
  // operations started.
  std::vector<std::optional<size_t>> openFlags_;
  std::vector<std::optional<size_t>> openLimits_;
  std::optional<size_t> openLoss_;
  std::vector<size_t> openOperations_;
  std::vector<size_t> openOthers_;  // kAnother met while searching, not left
  // Each limit's last entry and where its last break ended, while a break within a turn may take
  // it up again (none after a loss); the kept entry that ended it, where one was told; where the
  // break under way began.
  std::vector<std::optional<size_t>> lastLimits_;
  std::vector<int64_t> limitKeptMs_;
  std::vector<std::optional<size_t>> limitKeptEntries_;
  std::vector<int64_t> limitFromMs_;
  std::vector<StoryTally> tallies_;
  std::vector<uint32_t> withdrawn_;
  // The turns of the records since found (see the class comment).
  struct Turns {
    std::optional<int64_t> lastMs;  // how long the last whole turn took
    std::bitset<12> visited;        // the twelfths of the circle read in the turn under way
    int first = -1;                 // the twelfth it began in; -1: none under way
    int64_t fromMs = 0;             // where it began
    void Add(int64_t atMs, double degrees);
    // The last whole turn's time while the shaft still turns at `atMs`: the turn under way not
    // yet twice as long; none at rest.
    std::optional<int64_t> Turn(int64_t atMs) const;
  } turns_;
  std::optional<uint16_t> lastStatus_;  // of the last record since found
  std::optional<Found> found_;          // the encoder read
  // The entries of each kind, by index into entries_, for Next and Previous.
  std::vector<uint32_t> byKind_[kStoryKinds];

  void Push(StoryEvent entry);
  // Ends the flags on and the limits broken at `atMs`, without an entry; forgets the turns.
  void EndOpen(int64_t atMs);
  // Ends the other encoders met at `atMs`: the search is over.
  void EndOthers(int64_t atMs);
  // Ends limit `l`'s break under way at `atMs`; `kept`, the kept entry told for it.
  void EndBreak(size_t l, int64_t atMs, std::optional<size_t> kept);
  friend std::string StoryText(const Story& story, const StoryEvent& entry,
                               const platform::NumberSeparators& separators);
};

// Every kind, as a mask of Story::Next.
inline constexpr uint32_t kAllStoryKinds = (1u << kStoryKinds) - 1;
inline constexpr uint32_t StoryMask(StoryKind kind) {
  return 1u << static_cast<unsigned>(kind);
}

// What an entry says, texts from outside made printable: "lost: no whole reply to "s" within
// 200 ms", "found sim0 at 115200 baud, A12345", "another encoder: B22222 on sim1", "another
// encoder: B22222 (QRA03-1B16M-CC14) on sim1, not read", "Signal Low on", "Signal Low off",
// "signal level below 500", "signal level 500 or above again", "air gap below 150 µm", "air gap
// above 350 µm", "air gap within 150–350 µm again", "zero started", "zero: done", "clock set back
// by 3600.0 s", "no records". An entry that gathers breaks says how many, over how long and for
// how long in all: "signal level below 500, broken 36 times over 3 min 10 s, 41.0 s in all" (while
// broken again: "signal level below 500, broken 36 times so far"), its durations as the events
// list writes them, with the decimal separator of `separators` (a point in the first form).
std::string StoryText(const Story& story, const StoryEvent& entry);
std::string StoryText(const Story& story, const StoryEvent& entry,
                      const platform::NumberSeparators& separators);

}  // namespace recording

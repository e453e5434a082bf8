/*
 * Builds the list of what happened from records and events added in time order. Add for a record
 * opens and closes flag and limit entries; Add for an event handles found, lost, gaps, operations,
 * clock steps and other encoders. Open entries are held by index in the open* members, and each
 * gets its endMs when it closes. Push also files each entry by kind in byKind_, which Next and
 * Previous binary-search; this works only because places never go back. A limit broken again
 * within a turn, as Turns measures it, reuses its last entry through lastLimits_, tallies_ and
 * withdrawn_, and StoryText makes an entry's text only when it is shown.
 */
#include "core/recording/story.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "core/protocol/measurement.h"
#include "core/recording/format.h"
#include "core/recording/time_line.h"
#include "system/printable.h"

namespace recording {

namespace {

constexpr size_t kFlags = std::size(protocol::kStatusFlags);
// Limit indices match LimitKind: 0 the signal level, 1 the air gap too low, 2 the air gap too
// high.
constexpr size_t kLimitKinds = 3;

// A limit's number as programs write it: the shortest text that reads back as it, with a point.
std::string Number(double value) {
  char text[32];
  // std::to_chars without a format gives the shortest text that reads back the same value and
  // ignores the locale, so 150.0 prints as "150" and 150.5 as "150.5"; 32 characters is more than
  // any double needs.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The air gap as the store keeps it (float), so that a story told anew from the store judges
// each record as it was judged when it came.
double KeptAirGap(long double micrometres) {
  // Rounding through float makes a value just past a limit compare the same way here as when the
  // stored float is read back.
  return static_cast<double>(static_cast<float>(micrometres));
}

// Only the serial or part number decides; the same encoder on another port or at another baud rate
// is not another one.
bool Other(const Found& found, const Found& before) {
  return found.serialNumber != before.serialNumber || found.partNumber != before.partNumber;
}

// A length of time as the events list writes a duration: "250 ms", "41.5 s", "3 min 10 s",
// "2 h 03 min 10 s".
std::string Words(int64_t ms, const platform::NumberSeparators& separators) {
  // A negative span, from places out of order, reads as "0 ms".
  ms = std::max<int64_t>(ms, 0);
  if (ms < 1000) return std::to_string(ms) + " ms";
  // Rounded to tenths: 41,549 ms gives 415 tenths, "41.5 s"; 59,950 ms gives 600 tenths, falls
  // through and prints as "1 min 00 s".
  const int64_t tenths = (ms + 50) / 100;
  if (tenths < 600)
    return std::to_string(tenths / 10) + separators.decimal + std::to_string(tenths % 10) + " s";
  const int64_t seconds = (ms + 500) / 1000;
  const auto two = [](int64_t n) {
    std::string text = std::to_string(n);
    if (n < 10) text.insert(text.begin(), '0');
    return text;
  };
  // 190,000 ms gives 190 s, "3 min 10 s".
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + two(seconds % 60) + " s";
  // 7,390,000 ms gives 7390 s: 2 h, 123 min mod 60 = 03, 10 s.
  return std::to_string(seconds / 3600) + " h " + two(seconds / 60 % 60) + " min " +
         two(seconds % 60) + " s";
}

}  // namespace

// True for the kinds whose entries get an endMs. A kAnother made from a found event carries detail
// 0 (taken) and has no duration; only one seen while searching lasts.
bool Lasts(const StoryEvent& entry) {
  switch (entry.kind) {
    case StoryKind::kLost:
    case StoryKind::kFlagOn:
    case StoryKind::kLimitBroken:
    case StoryKind::kOperation:
    case StoryKind::kGap:
      return true;
    case StoryKind::kAnother:
      return entry.detail == static_cast<uint8_t>(AnotherKind::kSeen);
    default:
      return false;
  }
}

void Story::Turns::Add(int64_t atMs, double degrees) {
  // Brings any angle into [0, 360): -30 gives -30 from fmod, then 330.
  if (degrees < 0 || degrees >= 360) {
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) degrees += 360;
  }
  // Twelve sectors of 30°; the clamp keeps an angle that rounds up to 12 in sector 11.
  const int sector = std::clamp(static_cast<int>(degrees * (1.0 / 30)), 0, 11);
  // A whole turn ends once every sector was read and the angle is back in the starting one. Its
  // length is kept, and a new turn then starts from this same reading.
  if (first >= 0 && visited.all() && sector == first) {
    lastMs = atMs - fromMs;
    first = -1;
  }
  if (first < 0) {
    first = sector;
    fromMs = atMs;
    visited.reset();
  }
  visited.set(static_cast<size_t>(sector));
}

std::optional<int64_t> Story::Turns::Turn(int64_t atMs) const {
  // None before the first whole turn, or once the turn under way has run more than twice the last:
  // with a last turn of 1000 ms begun at 5000, a query at 7001 gives 2001 > 2000, so none.
  if (!lastMs || first < 0 || atMs - fromMs > 2 * *lastMs) return std::nullopt;
  return lastMs;
}

const char* StoryKindName(StoryKind kind) {
  switch (kind) {
    case StoryKind::kLost:
      return "lost";
    case StoryKind::kFound:
      return "found";
    case StoryKind::kAnother:
      return "another encoder";
    case StoryKind::kFlagOn:
      return "flag on";
    case StoryKind::kFlagOff:
      return "flag off";
    case StoryKind::kLimitBroken:
      return "limit broken";
    case StoryKind::kLimitKept:
      return "limit kept";
    case StoryKind::kOperation:
      return "operation";
    case StoryKind::kOperationEnd:
      return "operation finished";
    case StoryKind::kClock:
      return "clock step";
    case StoryKind::kGap:
      return "gap";
    case StoryKind::kWithdrawn:
      return "withdrawn";
  }
  return "";
}

// The per-flag and per-limit vectors are sized here and indexed by flag index and limit index
// everywhere else.
Story::Story(Limits limits)
    : limits_(limits),
      openFlags_(kFlags),
      openLimits_(kLimitKinds),
      lastLimits_(kLimitKinds),
      limitKeptMs_(kLimitKinds),
      limitKeptEntries_(kLimitKinds),
      limitFromMs_(kLimitKinds) {}

void Story::Push(StoryEvent entry) {
  // The index is taken before the push, so it is the new entry's own. Only listed kinds are
  // pushed; kWithdrawn is set later on an existing entry, so byKind_ needs no slot for it.
  byKind_[static_cast<size_t>(entry.kind)].push_back(static_cast<uint32_t>(entries_.size()));
  entries_.push_back(entry);
}

// Flags and breaks end without off or kept entries. Clearing lastLimits_ stops gathering across a
// loss. Clearing lastStatus_ makes the next record's flags count as coming on.
void Story::EndOpen(int64_t atMs) {
  for (std::optional<size_t>& entry : openFlags_) {
    if (entry) entries_[*entry].endMs = atMs;
    entry.reset();
  }
  for (size_t l = 0; l < kLimitKinds; ++l) {
    if (openLimits_[l]) EndBreak(l, atMs, std::nullopt);
    lastLimits_[l].reset();
  }
  lastStatus_.reset();
  turns_ = {};
}

void Story::EndOthers(int64_t atMs) {
  for (const size_t entry : openOthers_) entries_[entry].endMs = atMs;
  openOthers_.clear();
}

void Story::EndBreak(size_t l, int64_t atMs, std::optional<size_t> kept) {
  const size_t entry = *openLimits_[l];
  entries_[entry].endMs = atMs;
  // Only a gathered entry has a tally; a first break's time is added when its tally is made.
  if (const auto tally = entries_[entry].event) tallies_[*tally].brokenMs += atMs - limitFromMs_[l];
  openLimits_[l].reset();
  // The kept place and entry are kept so a break within a turn can take the entry up again and
  // withdraw the kept one.
  limitKeptMs_[l] = atMs;
  limitKeptEntries_[l] = kept;
}

StoryTally Story::TallyOf(size_t entry) const {
  const StoryEvent& e = entries_[entry];
  if (e.kind != StoryKind::kLimitBroken) return {};
  // A gathered entry returns its stored tally. A single break counts once, lasting until its end,
  // or 0 while still open.
  if (e.event && *e.event < tallies_.size()) return tallies_[*e.event];
  return {1, e.endMs ? *e.endMs - e.atMs : 0};
}

bool Story::Settled(size_t entry) const {
  const StoryEvent& e = entries_[entry];
  if (Lasts(e) && !e.endMs) return false;
  // An ended break that is still its limit's last entry may be reopened, so it is not settled.
  return std::find(lastLimits_.begin(), lastLimits_.end(), entry) == lastLimits_.end();
}

void Story::Add(int64_t placeMs, const Record& record) {
  // Any record ends an open loss at its own place.
  if (openLoss_) {
    entries_[*openLoss_].endMs = placeMs;
    openLoss_.reset();
  }

  // The flags that changed, in the order of the flags.
  const uint16_t before = lastStatus_.value_or(0);
  // With no status since found or lost, the previous status counts as 0, so every flag set in this
  // record gets an on entry.
  if (!lastStatus_ || record.status != before) {
    for (size_t f = 0; f < kFlags; ++f) {
      const uint16_t mask = protocol::kStatusFlags[f].mask;
      const bool was = before & mask, is = record.status & mask;
      if (was == is) continue;
      const auto detail = static_cast<uint8_t>(f);
      if (is) {
        // Set before Push, so this is the index of the entry about to be pushed.
        openFlags_[f] = entries_.size();
        Push({StoryKind::kFlagOn, detail, placeMs, std::nullopt, std::nullopt});
      } else {
        if (openFlags_[f]) entries_[*openFlags_[f]].endMs = placeMs;
        openFlags_[f].reset();
        Push({StoryKind::kFlagOff, detail, placeMs, std::nullopt, std::nullopt});
      }
    }
  }
  lastStatus_ = record.status;
  // The turns, for the limits alone.
  const auto degrees = static_cast<double>(record.degrees);
  // Turns are tracked only when a limit is judged, and only from readings with a good position and
  // a finite angle.
  if ((limits_.minSignal || limits_.airGap) && !record.positionError && std::isfinite(degrees))
    turns_.Add(placeMs, degrees);

  // The limits, each broken or kept by this record.
  bool broken[kLimitKinds] = {};
  // With minSignal 500, a level of 499 breaks the limit and 500 keeps it.
  if (limits_.minSignal) broken[0] = record.signalLevel < *limits_.minSignal;
  if (limits_.airGap) {
    const double gap = KeptAirGap(record.airGap);
    broken[1] = gap < limits_.airGap->first;
    broken[2] = gap > limits_.airGap->second;
  }
  // A limit that stops being broken by the other limit's breaking (an air gap below its range
  // one record, above it the next) ends without a kept entry.
  const bool anyBroken[kLimitKinds] = {broken[0], broken[1] || broken[2], broken[1] || broken[2]};
  // Breaks end before new ones open, so a kept entry comes before any broken entry at the same
  // place.
  for (size_t l = 0; l < kLimitKinds; ++l) {
    const auto detail = static_cast<uint8_t>(l);
    if (openLimits_[l] && !broken[l]) {
      std::optional<size_t> kept;
      if (!anyBroken[l]) {
        kept = entries_.size();
        Push({StoryKind::kLimitKept, detail, placeMs, std::nullopt, std::nullopt});
      }
      EndBreak(l, placeMs, kept);
    }
  }
  for (size_t l = 0; l < kLimitKinds; ++l) {
    std::optional<size_t>& open = openLimits_[l];
    if (open || !broken[l]) continue;
    limitFromMs_[l] = placeMs;
    const std::optional<size_t> last = lastLimits_[l];
    const std::optional<int64_t> turn = turns_.Turn(placeMs);
    // Gathered when the break comes within one turn of the last kept: with a 1000 ms turn, kept at
    // 10,000 and broken at 10,800, 800 ≤ 1000 takes the entry up again. limitKeptMs_ is set even
    // when a break ended without a kept entry.
    if (last && turn && placeMs - limitKeptMs_[l] <= *turn) {
      // Broken again within a turn: the last entry taken up again, its kept withdrawn.
      StoryEvent& entry = entries_[*last];
      // The first time an entry is taken up, its tally starts with the first break's length; the
      // increment below then makes it 2.
      if (!entry.event) {
        entry.event = static_cast<uint32_t>(tallies_.size());
        tallies_.push_back({1, limitKeptMs_[l] - entry.atMs});
      }
      ++tallies_[*entry.event].times;
      entry.endMs.reset();
      // The kept entry changes kind and leaves the kLimitKept index; it is searched from the back
      // because it is usually the latest.
      if (const auto kept = limitKeptEntries_[l]) {
        entries_[*kept].kind = StoryKind::kWithdrawn;
        std::vector<uint32_t>& of = byKind_[static_cast<size_t>(StoryKind::kLimitKept)];
        const auto at = std::find(of.rbegin(), of.rend(), static_cast<uint32_t>(*kept));
        if (at != of.rend()) of.erase(std::next(at).base());
        withdrawn_.push_back(static_cast<uint32_t>(*kept));
      }
      // limitFromMs_ was already set above, so the next EndBreak adds this break's length to the
      // tally.
      open = last;
      continue;
    }
    // A new entry becomes the limit's last, which a later break within a turn may take up.
    open = entries_.size();
    lastLimits_[l] = open;
    Push({StoryKind::kLimitBroken, static_cast<uint8_t>(l), placeMs, std::nullopt, std::nullopt});
  }
}

void Story::Add(int64_t placeMs, const Event& event) {
  // The source's index, stored in the entry's event field, lets StoryText find it again.
  const size_t index = sources_.size();
  sources_.push_back(event);
  if (const auto* found = std::get_if<Found>(&event.what)) {
    // Found again: what was on before counts from the first record now; the loss lasts until it
    // (the next record); the search is over.
    EndOpen(placeMs);
    EndOthers(placeMs);
    // The first found has nothing to compare against, so it is always kFound.
    const bool another = found_ && Other(*found, *found_);
    Push({another ? StoryKind::kAnother : StoryKind::kFound, 0, placeMs, std::nullopt, index});
    found_ = *found;
  } else if (std::holds_alternative<Lost>(event.what)) {
    // A second loss with no record between ends the earlier one here.
    if (openLoss_) entries_[*openLoss_].endMs = placeMs;
    EndOpen(placeMs);
    EndOthers(placeMs);
    openLoss_ = entries_.size();
    Push({StoryKind::kLost, 0, placeMs, std::nullopt, index});
  } else if (const auto* gap = std::get_if<Gap>(&event.what)) {
    // A gap's end is known at once; a reversed span counts as 0 ms.
    const int64_t ms = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(gap->to - gap->from).count());
    Push({StoryKind::kGap, 0, placeMs, placeMs + ms, index});
  } else if (const auto* operation = std::get_if<Operation>(&event.what)) {
    if (operation->stage == Operation::Stage::kStarted) {
      openOperations_.push_back(entries_.size());
      Push({StoryKind::kOperation, 0, placeMs, std::nullopt, index});
    } else {
      // The latest of that name started and not finished.
      const auto started =
          std::find_if(openOperations_.rbegin(), openOperations_.rend(), [&](size_t entry) {
            return std::get<Operation>(sources_[*entries_[entry].event].what).name ==
                   operation->name;
          });
      if (started != openOperations_.rend()) {
        entries_[*started].endMs = placeMs;
        openOperations_.erase(std::next(started).base());
      }
      Push({StoryKind::kOperationEnd, 0, placeMs, std::nullopt, index});
    }
  } else if (std::holds_alternative<ClockStep>(event.what)) {
    Push({StoryKind::kClock, 0, placeMs, std::nullopt, index});
  } else if (const auto* another = std::get_if<recording::Another>(&event.what)) {
    // Leaving adds no entry; it only ends the seen entry.
    if (another->stage == recording::Another::Stage::kSeen) {
      openOthers_.push_back(entries_.size());
      Push({StoryKind::kAnother, static_cast<uint8_t>(AnotherKind::kSeen), placeMs, std::nullopt,
            index});
    } else {
      // The one seen that left.
      const auto seen = std::find_if(openOthers_.begin(), openOthers_.end(), [&](size_t entry) {
        return std::get<recording::Another>(sources_[*entries_[entry].event].what).encoder ==
               another->encoder;
      });
      if (seen != openOthers_.end()) {
        entries_[*seen].endMs = placeMs;
        openOthers_.erase(seen);
      }
    }
  }
}

std::optional<size_t> Story::Next(int64_t atMs, uint32_t kinds) const {
  std::optional<size_t> next;
  for (size_t k = 0; k < kStoryKinds; ++k) {
    if (!(kinds & (1u << k))) continue;
    const std::vector<uint32_t>& of = byKind_[k];
    // upper_bound finds each kind's first entry strictly later than atMs. The smallest index over
    // all kinds is the earliest, since indices follow time: with entries at 100, 200, 200, 300,
    // Next(200) gives the one at 300.
    const auto it = std::upper_bound(of.begin(), of.end(), atMs, [this](int64_t at, uint32_t e) {
      return at < entries_[e].atMs;
    });
    if (it != of.end() && (!next || *it < *next)) next = *it;
  }
  return next;
}

std::optional<size_t> Story::Previous(int64_t atMs, uint32_t kinds) const {
  std::optional<size_t> previous;
  for (size_t k = 0; k < kStoryKinds; ++k) {
    if (!(kinds & (1u << k))) continue;
    const std::vector<uint32_t>& of = byKind_[k];
    // lower_bound finds the first entry not earlier than atMs, so the one before it is the last
    // strictly earlier. The largest index wins: Previous(200) gives the one at 100.
    const auto it = std::lower_bound(of.begin(), of.end(), atMs, [this](uint32_t e, int64_t at) {
      return entries_[e].atMs < at;
    });
    if (it != of.begin() && (!previous || *std::prev(it) > *previous)) previous = *std::prev(it);
  }
  return previous;
}

std::string StoryText(const Story& story, const StoryEvent& entry) {
  // Uses the machine separators, a point as the decimal mark.
  return StoryText(story, entry, kMachineNumbers);
}

std::string StoryText(const Story& story, const StoryEvent& entry,
                      const platform::NumberSeparators& separators) {
  const Event* event =
      entry.event && *entry.event < story.sources_.size() ? &story.sources_[*entry.event] : nullptr;
  const Limits& limits = story.limits_;
  switch (entry.kind) {
    case StoryKind::kLost:
      if (const auto* lost = event ? std::get_if<Lost>(&event->what) : nullptr)
        return "lost: " + platform::Printable(lost->what);
      return "lost";
    case StoryKind::kFound:
      if (const auto* found = event ? std::get_if<Found>(&event->what) : nullptr)
        return "found " + platform::Printable(found->port) + " at " +
               std::to_string(found->baudRate) + " baud, " +
               platform::Printable(found->serialNumber);
      return "found";
    case StoryKind::kAnother: {
      if (const auto* another = event ? std::get_if<recording::Another>(&event->what) : nullptr)
        return "another encoder: " + platform::Printable(another->encoder.serialNumber) + " (" +
               platform::Printable(another->encoder.partNumber) + ") on " +
               platform::Printable(another->encoder.port) + ", not read";
      // A kAnother made from a found event names the encoder taken in place of the lost one.
      const Found* found = event ? std::get_if<Found>(&event->what) : nullptr;
      if (!found) return "another encoder";
      return "another encoder: " + platform::Printable(found->serialNumber) + " on " +
             platform::Printable(found->port);
    }
    case StoryKind::kFlagOn:
    case StoryKind::kFlagOff: {
      // A flag index out of range says "a flag".
      const std::string name =
          entry.detail < kFlags ? FlagName(protocol::kStatusFlags[entry.detail]) : "a flag";
      return name + (entry.kind == StoryKind::kFlagOn ? " on" : " off");
    }
    case StoryKind::kLimitBroken:
    case StoryKind::kLimitKept: {
      const bool kept = entry.kind == StoryKind::kLimitKept;
      // Breaks gathered: how many, over how long, how long in all.
      std::string breaks;
      // Only gathered entries say how many breaks. An ended one gives its span and its total; one
      // broken again says "so far".
      if (entry.event && *entry.event < story.tallies_.size()) {
        const StoryTally& tally = story.tallies_[*entry.event];
        breaks = ", broken " + std::to_string(tally.times) + " times";
        breaks += entry.endMs ? " over " + Words(*entry.endMs - entry.atMs, separators) + ", " +
                                    Words(tally.brokenMs, separators) + " in all"
                              : " so far";
      }
      if (entry.detail == static_cast<uint8_t>(LimitKind::kSignal)) {
        const std::string level = limits.minSignal ? std::to_string(*limits.minSignal) : "?";
        return kept ? "signal level " + level + " or above again"
                    : "signal level below " + level + breaks;
      }
      const std::string least = limits.airGap ? Number(limits.airGap->first) : "?";
      const std::string most = limits.airGap ? Number(limits.airGap->second) : "?";
      // A kept entry states the whole range, whichever side was broken.
      if (kept) return "air gap within " + least + "\u2013" + most + " \u00B5m again";
      if (entry.detail == static_cast<uint8_t>(LimitKind::kAirGapLow))
        return "air gap below " + least + " \u00B5m" + breaks;
      return "air gap above " + most + " \u00B5m" + breaks;
    }
    case StoryKind::kOperation:
    case StoryKind::kOperationEnd:
      if (const auto* operation = event ? std::get_if<Operation>(&event->what) : nullptr) {
        if (entry.kind == StoryKind::kOperation)
          return platform::Printable(operation->name) + " started";
        return platform::Printable(operation->name) + ": " +
               platform::Printable(operation->outcome);
      }
      return StoryKindName(entry.kind);
    case StoryKind::kClock:
      if (const auto* step = event ? std::get_if<ClockStep>(&event->what) : nullptr)
        return ClockStepText(*step);
      return "clock step";
    case StoryKind::kGap:
      return "no records";
    case StoryKind::kWithdrawn:
      return "withdrawn: broken again within a turn";
  }
  return "";
}

}  // namespace recording

#include "core/recording/story.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/recording/reader.h"
#include "core/recording/statistics.h"
#include "core/recording/store.h"

namespace {

using recording::LimitKind;
using recording::Story;
using recording::StoryEvent;
using recording::StoryKind;
using recording::StoryMask;
using std::nullopt;

constexpr int64_t kT0 = 1'800'000'000'000;  // ms since the epoch
constexpr uint8_t kSignalLow = 8;           // index of 0x0040 in protocol::kStatusFlags
constexpr uint8_t kMultiturnErr = 0;        // 0x8000

std::chrono::system_clock::time_point Utc(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(kT0 + ms));
}

// An event's time, ms after kT0.
int64_t Ms(const recording::Event& event) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(event.utc.time_since_epoch())
             .count() -
         kT0;
}

recording::Record Reading(uint16_t status, uint16_t signal, double airGap) {
  recording::Record r;
  r.status = status;
  r.signalLevel = signal;
  r.airGap = airGap;
  return r;
}

// A recording whose story is known: what was fed (a record or an event at a place, ms after
// kT0), and the entries it tells.
struct Step {
  int64_t at;
  std::variant<recording::Record, recording::Event> what;
};

std::vector<Step> Recording() {
  using recording::Event;
  const auto event = [](int64_t at, decltype(Event::what) what) {
    return Step{at, Event{Utc(at), nullopt, std::move(what)}};
  };
  const auto record = [](int64_t at, uint16_t status, uint16_t signal, double gap) {
    return Step{at, Reading(status, signal, gap)};
  };
  return {
      event(0, recording::Found{"sim0", 115200, "A12345", "P-1"}),
      record(100, 0, 800, 250),
      record(200, 0x0040, 450, 250),  // Signal Low on, the signal below 500
      record(300, 0x0040, 450, 250),
      record(400, 0, 800, 250),  // both end
      record(500, 0, 800, 100),  // the air gap below its range
      record(600, 0, 800, 400),  // ... and straight above it
      record(700, 0, 800, 250),  // ... and within again
      event(800, recording::Operation{"zero", recording::Operation::Stage::kStarted, ""}),
      event(900, recording::Operation{"zero", recording::Operation::Stage::kFinished, "done"}),
      record(1000, 0x8000, 800, 250),  // Multiturn Err on
      event(1100, recording::Lost{"no whole reply to \"s\" within 200 ms"}),
      event(5100, recording::Found{"sim1", 115200, "B22222", "P-1"}),
      record(5200, 0x8000, 800, 250),  // on again, the first record after the loss
      event(5300, recording::ClockStep{0, -3'600'000}),
      event(5400, recording::Gap{Utc(5400), Utc(65400)}),
      record(65400, 0, 800, 250),
  };
}

Story Told(const recording::Limits& limits) {
  Story story(limits);
  for (const Step& step : Recording())
    std::visit([&](const auto& what) { story.Add(kT0 + step.at, what); }, step.what);
  return story;
}

const recording::Limits kLimits{500, std::pair{150.0, 350.0}};

StoryEvent Entry(StoryKind kind, uint8_t detail, int64_t at, std::optional<int64_t> end,
                 std::optional<size_t> event) {
  return {kind, detail, kT0 + at, end ? std::optional(kT0 + *end) : nullopt, event};
}

// The entries Recording() tells with kLimits, and what each says.
struct Said {
  StoryEvent entry;
  std::string text;
};
std::vector<Said> Expected() {
  const auto signal = static_cast<uint8_t>(LimitKind::kSignal);
  const auto low = static_cast<uint8_t>(LimitKind::kAirGapLow);
  const auto high = static_cast<uint8_t>(LimitKind::kAirGapHigh);
  using K = StoryKind;
  return {
      {Entry(K::kFound, 0, 0, nullopt, 0), "found sim0 at 115200 baud, A12345"},
      {Entry(K::kFlagOn, kSignalLow, 200, 400, nullopt), "Signal Low on"},
      {Entry(K::kLimitBroken, signal, 200, 400, nullopt), "signal level below 500"},
      {Entry(K::kFlagOff, kSignalLow, 400, nullopt, nullopt), "Signal Low off"},
      {Entry(K::kLimitKept, signal, 400, nullopt, nullopt), "signal level 500 or above again"},
      {Entry(K::kLimitBroken, low, 500, 600, nullopt), "air gap below 150 \u00B5m"},
      {Entry(K::kLimitBroken, high, 600, 700, nullopt), "air gap above 350 \u00B5m"},
      {Entry(K::kLimitKept, high, 700, nullopt, nullopt),
       "air gap within 150\u2013350 \u00B5m again"},
      {Entry(K::kOperation, 0, 800, 900, 1), "zero started"},
      {Entry(K::kOperationEnd, 0, 900, nullopt, 2), "zero: done"},
      // Ends at the loss, without an off.
      {Entry(K::kFlagOn, kMultiturnErr, 1000, 1100, nullopt), "Multiturn Err on"},
      // Until readings came again: the first record after it, not the found.
      {Entry(K::kLost, 0, 1100, 5200, 3), "lost: no whole reply to \"s\" within 200 ms"},
      {Entry(K::kAnother, 0, 5100, nullopt, 4), "another encoder: B22222 on sim1"},
      {Entry(K::kFlagOn, kMultiturnErr, 5200, 65400, nullopt), "Multiturn Err on"},
      {Entry(K::kClock, 0, 5300, nullopt, 5), "clock set back by 3600.0 s"},
      {Entry(K::kGap, 0, 5400, 65400, 6), "no records"},
      {Entry(K::kFlagOff, kMultiturnErr, 65400, nullopt, nullopt), "Multiturn Err off"},
  };
}

TEST(StoryTest, TellsAKnownRecordingsEventsInOrderWithTheirDurations) {
  const Story story = Told(kLimits);
  const std::vector<Said> expected = Expected();
  ASSERT_EQ(story.Events().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(story.Events()[i], expected[i].entry);
    EXPECT_EQ(StoryText(story, story.Events()[i]), expected[i].text);
  }
  EXPECT_EQ(story.Sources().size(), 7u);
}

TEST(StoryTest, WithoutLimitsTellsNoLimitsAndTheRestAlike) {
  const Story story = Told({});
  std::vector<StoryEvent> expected;
  for (const Said& told : Expected())
    if (told.entry.kind != StoryKind::kLimitBroken && told.entry.kind != StoryKind::kLimitKept)
      expected.push_back(told.entry);
  EXPECT_EQ(story.Events(), expected);
}

TEST(StoryTest, AnotherEncoderNotReadLeavesTheLossOpenAndTheEncoderReadTheSame) {
  Story story;
  const recording::Found first{"sim0", 115200, "A12345", "P-1"};
  story.Add(kT0, recording::Event{Utc(0), nullopt, first});
  story.Add(kT0 + 100, recording::Event{Utc(100), nullopt, recording::Lost{"gone"}});
  story.Add(kT0 + 300, recording::Event{Utc(300), nullopt,
                                        recording::Another{{"sim2", 9600, "C\x1b[31m", "P-2"},
                                                           recording::Another::Stage::kSeen}});
  story.Add(kT0 + 500, recording::Event{Utc(500), nullopt, first});  // the same one again
  story.Add(kT0 + 600, Reading(0, 900, 250));
  const auto& entries = story.Events();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1], Entry(StoryKind::kLost, 0, 100, 600, 1));
  EXPECT_EQ(entries[2], Entry(StoryKind::kAnother,
                              static_cast<uint8_t>(recording::AnotherKind::kSeen), 300, 500, 2));
  EXPECT_EQ(StoryText(story, entries[2]), "another encoder: C\\x1b[31m (P-2) on sim2, not read");
  EXPECT_EQ(entries[3].kind, StoryKind::kFound);
}

TEST(StoryTest, NextAndPreviousFindTheEntriesOfTheKindsAsked) {
  const Story story = Told(kLimits);
  const uint32_t all = recording::kAllStoryKinds;
  const uint32_t flagOn = StoryMask(StoryKind::kFlagOn);
  const uint32_t dropouts = StoryMask(StoryKind::kLost) | StoryMask(StoryKind::kGap);
  struct Case {
    int64_t at;
    uint32_t kinds;
    std::optional<size_t> next, previous;
  };
  const Case cases[] = {
      {-1, all, 0, nullopt},
      {0, all, 1, nullopt},  // strictly after; the first of those sharing a place
      {200, all, 3, 0},
      {199, flagOn | StoryMask(StoryKind::kLimitBroken), 1, nullopt},
      {200, dropouts, 11, nullopt},
      {1100, dropouts, 15, nullopt},
      {65400, dropouts, nullopt, 15},
      {5200, flagOn | StoryMask(StoryKind::kLimitBroken), nullopt, 10},
      {5201, flagOn, nullopt, 13},
      {100'000, all, nullopt, 16},
      {300, 0, nullopt, nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(story.Next(kT0 + c.at, c.kinds), c.next);
    EXPECT_EQ(story.Previous(kT0 + c.at, c.kinds), c.previous);
  }
}

TEST(StoryTest, NextAndPreviousAgreeWithALookAtEveryEntry) {
  // A story of many flags and limits on and off, asked at every place for a few masks.
  std::mt19937 random(7);
  Story story(kLimits);
  for (int64_t at = 0; at < 3000; at += 1 + static_cast<int64_t>(random() % 3)) {
    if (random() % 50 == 0)
      story.Add(at, recording::Event{Utc(at), nullopt, recording::Lost{"gone"}});
    story.Add(at, Reading(static_cast<uint16_t>(random() % 8 == 0 ? 0x0140 : 0),
                          static_cast<uint16_t>(random() % 6 == 0 ? 400 : 900),
                          random() % 7 == 0 ? 100.0 : 250.0));
  }
  const auto& entries = story.Events();
  ASSERT_GT(entries.size(), 300u);
  for (const uint32_t kinds : {recording::kAllStoryKinds, StoryMask(StoryKind::kLost),
                               StoryMask(StoryKind::kFlagOff) | StoryMask(StoryKind::kLimitKept)}) {
    for (int64_t at = -1; at <= 3001; ++at) {
      std::optional<size_t> next, previous;
      for (size_t i = 0; i < entries.size(); ++i) {
        if (!(kinds & StoryMask(entries[i].kind))) continue;
        if (entries[i].atMs > at && !next) next = i;
        if (entries[i].atMs < at) previous = i;
      }
      ASSERT_EQ(story.Next(at, kinds), next) << at;
      ASSERT_EQ(story.Previous(at, kinds), previous) << at;
    }
  }
}

// Another encoder met while the one lost is searched for: an entry from when it was seen until
// it left, or until the search ended (the one lost found again); "left" makes no entry of its
// own. The same told live, event by event, and from the lines a read writes.
TEST(StoryTest, AnotherEncoderMetWhileSearchingLastsUntilItLeftOrTheSearchEnded) {
  using Stage = recording::Another::Stage;
  const recording::Found a{"sim0", 115200, "A12345", "P-1"};
  const recording::Found b{"sim1", 115200, "B22222", "P-2"};
  const recording::Found c{"sim2", 9600, "C<b>3", "P-3"};
  const auto event = [](int64_t at, decltype(recording::Event::what) what) {
    return recording::Event{Utc(at), static_cast<uint64_t>(at), std::move(what)};
  };
  const std::vector<recording::Event> events = {
      event(0, a),
      event(100, recording::Lost{"gone"}),
      event(300, recording::Another{b, Stage::kSeen}),
      event(400, recording::Another{c, Stage::kSeen}),
      event(700, recording::Another{b, Stage::kLeft}),
      event(900, a),  // found again: the search is over, c no longer looked at
  };
  using K = StoryKind;
  const auto seen = static_cast<uint8_t>(recording::AnotherKind::kSeen);
  const std::vector<StoryEvent> expected = {
      Entry(K::kFound, 0, 0, nullopt, 0),    Entry(K::kLost, 0, 100, 1000, 1),
      Entry(K::kAnother, seen, 300, 700, 2), Entry(K::kAnother, seen, 400, 900, 3),
      Entry(K::kFound, 0, 900, nullopt, 5),
  };

  // Live: open until it left.
  Story live;
  for (size_t i = 0; i < 4; ++i) live.Add(kT0 + Ms(events[i]), events[i]);
  ASSERT_EQ(live.Events().size(), 4u);
  EXPECT_TRUE(recording::Lasts(live.Events()[2]));
  EXPECT_FALSE(live.Events()[2].endMs);
  EXPECT_FALSE(live.Settled(2));
  for (size_t i = 4; i < events.size(); ++i) live.Add(kT0 + Ms(events[i]), events[i]);
  live.Add(kT0 + 1000, Reading(0, 900, 250));
  EXPECT_EQ(live.Events(), expected);
  EXPECT_TRUE(live.Settled(2) && live.Settled(3));
  EXPECT_EQ(StoryText(live, live.Events()[2]), "another encoder: B22222 (P-2) on sim1, not read");
  EXPECT_EQ(StoryText(live, live.Events()[3]), "another encoder: C<b>3 (P-3) on sim2, not read");
  EXPECT_EQ(live.Next(kT0 + 100, StoryMask(K::kAnother)), 2u);

  // From a file: the same.
  std::string lines;
  for (const recording::Event& e : events) lines += recording::EventJsonLine(e) + "\n";
  QByteArray bytes = QByteArray::fromStdString(lines);
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  const recording::Recording read = recording::ReadRecording(file);
  ASSERT_FALSE(read.malformed) << read.malformed->what;
  Story told;
  for (const recording::Event& e : read.events) told.Add(kT0 + Ms(e), e);
  told.Add(kT0 + 1000, Reading(0, 900, 250));
  EXPECT_EQ(told.Events(), expected);
}

// A limit broken again within a turn of being kept: one entry from its first break to its last
// kept, the kept entries between withdrawn, its tally the breaks. A turn is the time the last
// whole turn took (here 3.6 s: 10° a record, a record each 100 ms); none at rest, nor once the
// shaft stopped; none gathered across a loss. The statistics count the same breaks and the same
// time.
TEST(StoryTest, ALimitBrokenAgainWithinATurnExtendsOneEntry) {
  using K = StoryKind;
  struct Told {
    K kind;
    int64_t at;
    std::optional<int64_t> end;
    uint32_t times = 1;  // of a broken entry
    bool operator==(const Told&) const = default;
  };
  struct Case {
    const char* what;
    double degreesPerRecord;
    std::vector<std::pair<int64_t, int64_t>> below;  // [from, to): the signal below 500
    std::optional<int64_t> lost;                     // a loss there, found again 200 ms on
    std::vector<Told> told;                          // the limit's entries, withdrawn too
    std::string text;                                // of the first
    std::optional<int64_t> restsFrom = nullopt;      // the shaft still from there on
  };
  const Case cases[] = {
      {"within a turn",
       10,
       {{4000, 4500}, {6000, 6500}, {8000, 8500}},
       nullopt,
       {{K::kLimitBroken, 4000, 8500, 3},
        {K::kWithdrawn, 4500, nullopt},
        {K::kWithdrawn, 6500, nullopt},
        {K::kLimitKept, 8500, nullopt}},
       "signal level below 500, broken 3 times over 4.5 s, 1.5 s in all"},
      {"after a turn",
       10,
       {{4000, 4500}, {8500, 9000}},
       nullopt,
       {{K::kLimitBroken, 4000, 4500},
        {K::kLimitKept, 4500, nullopt},
        {K::kLimitBroken, 8500, 9000},
        {K::kLimitKept, 9000, nullopt}},
       "signal level below 500"},
      {"shaft at rest",
       0,
       {{4000, 4500}, {4600, 4700}},
       nullopt,
       {{K::kLimitBroken, 4000, 4500},
        {K::kLimitKept, 4500, nullopt},
        {K::kLimitBroken, 4600, 4700},
        {K::kLimitKept, 4700, nullopt}},
       "signal level below 500"},
      // A turn of 3.6 s, then still from 3.7 s: once the turn under way has taken 7.2 s, none.
      {"turned, then at rest",
       10,
       {{10900, 11200}, {11400, 11700}},
       nullopt,
       {{K::kLimitBroken, 10900, 11200},
        {K::kLimitKept, 11200, nullopt},
        {K::kLimitBroken, 11400, 11700},
        {K::kLimitKept, 11700, nullopt}},
       "signal level below 500",
       3700},
      {"loss in between",
       10,
       {{4000, 4500}, {6000, 6500}},
       5000,
       {{K::kLimitBroken, 4000, 4500},
        {K::kLimitKept, 4500, nullopt},
        {K::kLimitBroken, 6000, 6500},
        {K::kLimitKept, 6500, nullopt}},
       "signal level below 500"},
  };
  const recording::Limits limits{500, nullopt};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Story story(limits);
    recording::Store store;
    std::vector<recording::Event> events;
    std::vector<double> places;
    const auto add = [&](const recording::Event& e) {
      const int64_t place = store.Place(kT0 + Ms(e), e.elapsedMs);
      events.push_back(e);
      places.push_back(static_cast<double>(place));
      story.Add(place, e);
    };
    add({Utc(0), 0, recording::Found{"sim0", 115200, "A12345", "P-1"}});
    for (int64_t t = 0; t <= 12000; t += 100) {
      if (c.lost && t == *c.lost) add({Utc(t), static_cast<uint64_t>(t), recording::Lost{"gone"}});
      if (c.lost && t >= *c.lost && t < *c.lost + 200) continue;
      if (c.lost && t == *c.lost + 200)
        add({Utc(t), static_cast<uint64_t>(t), recording::Found{"sim0", 115200, "A12345", "P-1"}});
      const bool below = std::any_of(c.below.begin(), c.below.end(), [t](const auto& run) {
        return t >= run.first && t < run.second;
      });
      recording::Record r = Reading(0, below ? 400 : 900, 250);
      r.utc = Utc(t);
      r.elapsedMs = static_cast<uint64_t>(t);
      const int64_t turned = c.restsFrom ? std::min(t, *c.restsFrom) : t;
      r.degrees = std::fmod(static_cast<double>(turned / 100) * c.degreesPerRecord, 360.0);
      story.Add(store.Append(kT0 + t, r), r);
    }
    std::vector<Told> told;
    std::optional<size_t> first;
    uint64_t breaks = 0;
    int64_t brokenMs = 0;
    for (size_t e = 0; e < story.Events().size(); ++e) {
      const StoryEvent& entry = story.Events()[e];
      if (entry.kind != K::kLimitBroken && entry.kind != K::kLimitKept &&
          entry.kind != K::kWithdrawn)
        continue;
      if (!first) first = e;
      const recording::StoryTally tally = story.TallyOf(e);
      told.push_back({entry.kind, entry.atMs - kT0,
                      entry.endMs ? std::optional(*entry.endMs - kT0) : nullopt,
                      entry.kind == K::kLimitBroken ? tally.times : 1});
      if (entry.kind == K::kLimitBroken) {
        breaks += tally.times;
        brokenMs += tally.brokenMs;
      }
    }
    EXPECT_EQ(told, c.told);
    ASSERT_TRUE(first);
    EXPECT_EQ(StoryText(story, story.Events()[*first]), c.text);
    // Withdrawn entries are listed nowhere, nor jumped to.
    std::vector<uint32_t> withdrawn;
    for (size_t e = 0; e < story.Events().size(); ++e)
      if (story.Events()[e].kind == K::kWithdrawn) withdrawn.push_back(static_cast<uint32_t>(e));
    EXPECT_EQ(story.Withdrawn(), withdrawn);
    for (const uint32_t e : withdrawn) {
      EXPECT_NE(story.Next(story.Events()[e].atMs - 1, recording::kAllStoryKinds), e);
      EXPECT_NE(story.Previous(story.Events()[e].atMs + 1, recording::kAllStoryKinds), e);
    }
    // The statistics: the same breaks, the same time.
    const recording::Statistics statistics =
        recording::Measure(store, events, places, limits, kT0, kT0 + 12001);
    EXPECT_EQ(statistics.signalBelow->count, breaks);
    EXPECT_EQ(statistics.signalBelow->ms, brokenMs);
  }
}

// Told as the records come: an entry taken up again is not ended, and says so, while its break
// goes on; the last entry of a limit may be taken up again, so it is not settled.
TEST(StoryTest, AnEntryTakenUpAgainGoesOnUntilKeptAgain) {
  Story story({500, nullopt});
  int64_t t = 0;
  const auto read = [&](int64_t until, uint16_t signal) {
    for (; t < until; t += 100) {
      recording::Record r = Reading(0, signal, 250);
      r.degrees = std::fmod(static_cast<double>(t / 100) * 10, 360.0);
      story.Add(kT0 + t, r);
    }
  };
  read(4000, 900);
  read(4500, 400);
  read(5000, 900);
  ASSERT_EQ(story.Events().size(), 2u);
  EXPECT_FALSE(story.Settled(0));  // may be taken up again
  EXPECT_TRUE(story.Settled(1));
  read(5200, 400);
  ASSERT_EQ(story.Events().size(), 2u);
  EXPECT_EQ(story.Events()[0].endMs, nullopt);
  EXPECT_EQ(story.Events()[1].kind, StoryKind::kWithdrawn);
  EXPECT_EQ(StoryText(story, story.Events()[0]), "signal level below 500, broken 2 times so far");
  EXPECT_EQ(story.TallyOf(0), (recording::StoryTally{2, 500}));
  read(5300, 900);
  EXPECT_EQ(story.Events()[0].endMs, kT0 + 5200);
  EXPECT_EQ(story.TallyOf(0), (recording::StoryTally{2, 700}));
  // Durations in the list's numbers.
  platform::NumberSeparators german{",", "."};
  EXPECT_EQ(StoryText(story, story.Events()[0], german),
            "signal level below 500, broken 2 times over 1,2 s, 700 ms in all");
}

TEST(StoryTest, KindsAreNamedForTheList) {
  std::vector<std::string> names;
  for (size_t k = 0; k < recording::kStoryKinds; ++k)
    names.push_back(recording::StoryKindName(static_cast<StoryKind>(k)));
  EXPECT_EQ(names, (std::vector<std::string>{"lost", "found", "another encoder", "flag on",
                                             "flag off", "limit broken", "limit kept", "operation",
                                             "operation finished", "clock step", "gap"}));
}

}  // namespace

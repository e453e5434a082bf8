#include "core/recording/story.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <variant>
#include <vector>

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
      {Entry(K::kLost, 0, 1100, 5100, 3), "lost: no whole reply to \"s\" within 200 ms"},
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
  story.Another(kT0 + 300, {"sim2", 9600, "C\x1b[31m", "P-2"});
  story.Add(kT0 + 500, recording::Event{Utc(500), nullopt, first});  // the same one again
  const auto& entries = story.Events();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1], Entry(StoryKind::kLost, 0, 100, 500, 1));
  EXPECT_EQ(entries[2], Entry(StoryKind::kAnother, 0, 300, nullopt, nullopt));
  EXPECT_EQ(StoryText(story, entries[2]), "another encoder: C\\x1b[31m on sim2");
  EXPECT_EQ(StoryText(story, StoryEvent(entries[2])), "another encoder: C\\x1b[31m on sim2");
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

TEST(StoryTest, KindsAreNamedForTheList) {
  std::vector<std::string> names;
  for (size_t k = 0; k < recording::kStoryKinds; ++k)
    names.push_back(recording::StoryKindName(static_cast<StoryKind>(k)));
  EXPECT_EQ(names, (std::vector<std::string>{"lost", "found", "another encoder", "flag on",
                                             "flag off", "limit broken", "limit kept", "operation",
                                             "operation finished", "clock step", "gap"}));
}

}  // namespace

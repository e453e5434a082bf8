// Statistics over a stretch of a recording against brute force, a millisecond at a time, on
// random records with losses, gaps, flags and both limits; the same a slice at a time; the
// counts as the story counts; the time without the encoder by its one rule; and the text, CSV
// and JSON of a small recording.
#include "core/recording/statistics.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/recording/format.h"
#include "core/recording/story.h"
#include "core/recording/without_encoder.h"
#include "system/locale.h"

namespace {

using recording::Event;
using recording::Limits;
using recording::Record;
using recording::Series;
using recording::Spell;
using recording::Statistics;
using recording::Store;
using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr size_t kFlags = std::size(protocol::kStatusFlags);
constexpr int64_t kStart = 1765560600000;  // 2025-12-12T17:30:00Z

system_clock::time_point At(int64_t ms) {
  return system_clock::time_point(milliseconds(ms));
}

int64_t Ms(system_clock::time_point at) {
  return std::chrono::duration_cast<milliseconds>(at.time_since_epoch()).count();
}

// A recording as a file holds it: records and events in file order, and the store they go
// into, events placed among the records.
struct Recorded {
  struct Item {
    std::optional<Record> record;
    std::optional<Event> event;
    int64_t place = 0;
  };
  std::vector<Item> items;
  Store store;
  std::vector<Event> events;
  std::vector<double> places;

  void Add(const Record& r) { items.push_back({r, std::nullopt, store.Append(Ms(r.utc), r)}); }
  void Add(const Event& e) {
    const int64_t place = store.Place(Ms(e.utc), e.elapsedMs);
    items.push_back({std::nullopt, e, place});
    events.push_back(e);
    places.push_back(static_cast<double>(place));
  }
};

Event Lost(int64_t ms) {
  return {At(ms), std::nullopt, recording::Lost{"no whole reply"}};
}

// Random records: runs of flags on, the signal level and the air gap wandering across the
// limits and now and then leaping across both, speeds not read; jumps with a loss (the encoder
// found again or not, the loss at the last record's place at times), a gap event written at its
// end, or an operation.
void RandomRecording(uint32_t seed, Recorded& out) {
  std::mt19937 random(seed);
  const auto uniform = [&](int64_t from, int64_t to) {
    return std::uniform_int_distribution<int64_t>(from, to)(random);
  };
  const uint16_t wandering[] = {0x0040, 0x0100, 0x2000, 0x0001};
  uint16_t status = 0;
  int64_t signal = 500;
  int64_t gap = 250;
  int64_t t = kStart;
  if (uniform(0, 1))
    out.Add(Event{At(t - 5), std::nullopt, recording::Found{"sim0", 115200, "A12345", "P1"}});
  const int records = static_cast<int>(uniform(50, 400));
  for (int i = 0; i < records; ++i) {
    if (i > 0) {
      const int64_t chance = uniform(0, 99);
      int64_t step = chance < 5 ? 0 : chance < 88 ? uniform(1, 30) : uniform(100, 600);
      if (step >= 100) {
        switch (uniform(0, 3)) {
          case 0:
          case 1: {
            const int64_t lost = t + (uniform(0, 3) == 0 ? 0 : uniform(1, step / 2));
            out.Add(Lost(lost));
            if (uniform(0, 1))
              out.Add(Event{At(lost + uniform(1, step / 2 - 1)), std::nullopt,
                            recording::Found{"sim0", 115200, "A12345", "P1"}});
            break;
          }
          case 2: {
            const int64_t from = t + uniform(0, step / 3), to = t + step - uniform(1, step / 3);
            out.Add(Event{At(to), std::nullopt, recording::Gap{At(from), At(to)}});
            break;
          }
          default:
            out.Add(Event{At(t + 1), std::nullopt,
                          recording::Operation{"zero", recording::Operation::Stage::kStarted, ""}});
        }
      }
      t += step;
    }
    for (const uint16_t flag : wandering)
      if (uniform(0, 99) < 15) status ^= flag;
    signal = std::clamp<int64_t>(signal + uniform(-60, 60), 300, 700);
    gap = uniform(0, 19) == 0 ? uniform(50, 450)
                              : std::clamp<int64_t>(gap + uniform(-50, 50), 50, 450);
    Record r;
    r.utc = At(t);
    r.elapsedMs = static_cast<uint64_t>(t - kStart);
    r.degrees = static_cast<long double>(uniform(0, 35999)) / 100;
    r.multiturn = static_cast<int16_t>(uniform(-3, 3));
    r.positionError = uniform(0, 9) == 0;
    if (!r.positionError) r.speed = static_cast<int32_t>(uniform(-200000, 200000));
    r.temperature = static_cast<int8_t>(uniform(-20, 80));
    r.status = status;
    r.signalLevel = static_cast<uint16_t>(signal);
    r.airGap = gap;
    out.Add(r);
  }
  // Lost at the end, and found again or not, without records after.
  if (uniform(0, 2) == 0) {
    const int64_t lost = t + uniform(0, 50);
    out.Add(Lost(lost));
    if (uniform(0, 1))
      out.Add(Event{At(lost + uniform(1, 100)), std::nullopt,
                    recording::Found{"sim0", 115200, "A12345", "P1"}});
  }
}

// Per millisecond of the recording's time and around it: the record that stands for it (-1:
// none) and whether the encoder was away, by the rule's own words.
struct Timeline {
  int64_t begin = 0;
  std::vector<int64_t> standing;
  std::vector<bool> away;
  std::vector<int64_t> losses, gapStarts;
  std::vector<Record> records;  // as the store keeps them
};

Timeline TimelineOf(const Recorded& rec) {
  const Store& store = rec.store;
  const size_t n = store.Count();
  std::vector<int64_t> cuts;
  std::vector<std::pair<int64_t, int64_t>> away;
  Timeline line;
  for (size_t j = 0; j < n; ++j) line.records.push_back(store.At(j));
  int64_t last = store.PlaceOf(n - 1);
  for (const double place : rec.places) last = std::max(last, static_cast<int64_t>(place));
  for (size_t e = 0; e < rec.events.size(); ++e) {
    const auto place = static_cast<int64_t>(rec.places[e]);
    if (std::holds_alternative<recording::Lost>(rec.events[e].what)) {
      line.losses.push_back(place);
      cuts.push_back(place);
      int64_t found = last;  // the next record placed after it, else the recording's end
      for (size_t j = 0; j < n; ++j)
        if (store.PlaceOf(j) > place) {
          found = store.PlaceOf(j);
          break;
        }
      away.emplace_back(place, found);
    } else if (const auto* gap = std::get_if<recording::Gap>(&rec.events[e].what)) {
      const int64_t shift = place - Ms(rec.events[e].utc);
      line.gapStarts.push_back(Ms(gap->from) + shift);
      cuts.push_back(Ms(gap->from) + shift);
      away.emplace_back(Ms(gap->from) + shift, Ms(gap->to) + shift);
    }
  }
  line.begin =
      std::min(store.PlaceOf(0),
               rec.places.empty() ? store.PlaceOf(0) : static_cast<int64_t>(rec.places[0])) -
      100;
  const int64_t end = last + 100;
  size_t j = 0;  // records placed at or before t
  for (int64_t t = line.begin; t < end; ++t) {
    while (j < n && store.PlaceOf(j) <= t) ++j;
    int64_t standing = -1;
    // The last record at or before t, a record after it, and no loss or gap begun between.
    if (j > 0 && j < n) {
      const int64_t from = store.PlaceOf(j - 1);
      if (std::none_of(cuts.begin(), cuts.end(), [&](int64_t c) { return c >= from && c <= t; }))
        standing = static_cast<int64_t>(j - 1);
    }
    line.standing.push_back(standing);
    line.away.push_back(std::any_of(away.begin(), away.end(), [&](const auto& span) {
      return t >= span.first && t < span.second;
    }));
  }
  return line;
}

int AirGapSide(const Record& r, const Limits& limits) {
  return r.airGap < limits.airGap->first ? -1 : r.airGap > limits.airGap->second ? 1 : 0;
}

// The angle's figures by their definitions: the mean direction and sqrt(-2 ln R) from the unit
// vectors; least and greatest from the readings in order round the circle, cut at the widest gap
// between two of them where it is wider than a half circle (else at 0°).
recording::SeriesStatistics CircularBruteForce(std::vector<double> v) {
  recording::SeriesStatistics out;
  out.count = v.size();
  double c = 0, s = 0;
  for (const double x : v) {
    c += std::cos(x * std::numbers::pi / 180);
    s += std::sin(x * std::numbers::pi / 180);
  }
  const double length = std::hypot(c, s) / static_cast<double>(v.size());
  out.balanced = length < recording::kBalanced;
  if (!out.balanced) {
    out.mean = std::fmod(std::atan2(s, c) * 180 / std::numbers::pi + 360, 360);
    out.deviation = std::sqrt(std::max(0.0, -2 * std::log(length))) * 180 / std::numbers::pi;
  }
  std::sort(v.begin(), v.end());
  out.least = v.front();
  out.greatest = v.back();
  double widest = v.front() + 360 - v.back();
  size_t after = 0;
  for (size_t k = 1; k < v.size(); ++k)
    if (v[k] - v[k - 1] > widest) {
      widest = v[k] - v[k - 1];
      after = k;
    }
  if (widest > 180) {
    out.least = v[after];
    out.greatest = v[(after + v.size() - 1) % v.size()];
  }
  return out;
}

// How far apart two angles are round the circle.
double Apart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360);
  return std::min(d, 360 - d);
}

Statistics BruteForce(const Recorded& rec, const Timeline& line, const Limits& limits, int64_t from,
                      int64_t to) {
  const Store& store = rec.store;
  Statistics s;
  s.fromMs = from;
  s.toMs = to;
  s.ms = std::max<int64_t>(0, to - from);
  if (limits.minSignal) s.signalBelow = Spell{};
  if (limits.airGap) s.airGapOutside = Spell{};
  for (int64_t t = from; t < to; ++t) {
    const int64_t k = t - line.begin;
    if (k < 0 || k >= static_cast<int64_t>(line.standing.size())) continue;
    s.withoutEncoder.ms += line.away[k];
    if (line.standing[k] < 0) continue;
    const Record& r = line.records[static_cast<size_t>(line.standing[k])];
    for (size_t f = 0; f < kFlags; ++f)
      s.flags[f].ms += (r.status & protocol::kStatusFlags[f].mask) != 0;
    if (limits.minSignal) s.signalBelow->ms += r.signalLevel < *limits.minSignal;
    if (limits.airGap) s.airGapOutside->ms += AirGapSide(r, limits) != 0;
  }
  for (const int64_t at : line.losses) s.withoutEncoder.count += at >= from && at < to;
  for (const int64_t at : line.gapStarts) s.withoutEncoder.count += at >= from && at < to;

  std::vector<double> values[recording::kSeriesCount];
  for (size_t j = 0; j < store.Count(); ++j) {
    const int64_t place = store.PlaceOf(j);
    if (place < from || place >= to) continue;
    const Record r = store.At(j);
    ++s.records;
    values[0].push_back(static_cast<double>(r.degrees));
    values[1].push_back(r.multiturn);
    if (r.speed) values[2].push_back(*r.speed);
    values[3].push_back(r.temperature);
    values[4].push_back(r.signalLevel);
    values[5].push_back(static_cast<double>(r.airGap));
    // Came on: on here, and not on in the record before, or none is before (the first record,
    // or the first after a loss).
    std::optional<Record> before;
    if (j > 0) {
      const int64_t previous = store.PlaceOf(j - 1);
      if (std::none_of(line.losses.begin(), line.losses.end(),
                       [&](int64_t q) { return q >= previous && q < place; }))
        before = store.At(j - 1);
    }
    for (size_t f = 0; f < kFlags; ++f) {
      const uint16_t mask = protocol::kStatusFlags[f].mask;
      s.flags[f].count += (r.status & mask) && !(before && (before->status & mask));
    }
    if (limits.minSignal) {
      const auto below = [&](const Record& x) { return x.signalLevel < *limits.minSignal; };
      s.signalBelow->count += below(r) && !(before && below(*before));
    }
    if (limits.airGap) {
      const int side = AirGapSide(r, limits);
      s.airGapOutside->count += side != 0 && !(before && AirGapSide(*before, limits) == side);
    }
  }
  s.limits = limits;
  // The encoder of the stretch's start, then each found in it.
  std::optional<std::string> atStart;
  for (size_t e = 0; e < rec.events.size(); ++e)
    if (const auto* found = std::get_if<recording::Found>(&rec.events[e].what);
        found && rec.places[e] <= static_cast<double>(from))
      atStart = found->serialNumber;
  if (atStart) s.serialNumbers.push_back(*atStart);
  for (size_t e = 0; e < rec.events.size(); ++e)
    if (const auto* found = std::get_if<recording::Found>(&rec.events[e].what);
        found && rec.places[e] > static_cast<double>(from) &&
        rec.places[e] < static_cast<double>(to) &&
        std::find(s.serialNumbers.begin(), s.serialNumbers.end(), found->serialNumber) ==
            s.serialNumbers.end())
      s.serialNumbers.push_back(found->serialNumber);
  for (size_t i = 0; i < recording::kSeriesCount; ++i) {
    const std::vector<double>& v = values[i];
    auto& out = s.series[i];
    out.count = v.size();
    if (v.empty()) continue;
    if (static_cast<Series>(i) == Series::kDegrees) {
      out = CircularBruteForce(v);
      continue;
    }
    out.least = *std::min_element(v.begin(), v.end());
    out.greatest = *std::max_element(v.begin(), v.end());
    double sum = 0;
    for (const double x : v) sum += x;
    out.mean = sum / static_cast<double>(v.size());
    double squares = 0;
    for (const double x : v) squares += (x - out.mean) * (x - out.mean);
    out.deviation = std::sqrt(squares / static_cast<double>(v.size()));
  }
  return s;
}

// The measured against the expected: everything exactly, but the means and deviations to their
// rounding.
void ExpectAlike(const Statistics& measured, const Statistics& expected) {
  Statistics m = measured, e = expected;
  for (size_t i = 0; i < recording::kSeriesCount; ++i) {
    const double scale = std::max(1.0, std::fabs(e.series[i].mean));
    if (static_cast<Series>(i) == Series::kDegrees)
      EXPECT_NEAR(Apart(m.series[i].mean, e.series[i].mean), 0, 1e-9 * scale) << "angle";
    else
      EXPECT_NEAR(m.series[i].mean, e.series[i].mean, 1e-9 * scale)
          << recording::SeriesKey(Series(i));
    EXPECT_NEAR(m.series[i].deviation, e.series[i].deviation, 1e-6 * scale)
        << recording::SeriesKey(Series(i));
    m.series[i].mean = e.series[i].mean;
    m.series[i].deviation = e.series[i].deviation;
  }
  EXPECT_EQ(m, e);
}

// The story's count of flags coming on and of limits broken in [from, to): by flag, then the
// signal level's and the air gap's (below or above), each entry's breaks (its tally). The limits'
// counts are nothing where an entry that gathers breaks reaches across `from` or `to`: its
// breaks are not told apart.
std::vector<std::optional<uint64_t>> StoryCounts(const recording::Story& story, int64_t from,
                                                 int64_t to) {
  std::vector<std::optional<uint64_t>> counts(kFlags + 2, uint64_t{0});
  bool across = false;
  const auto& entries = story.Events();
  for (size_t e = 0; e < entries.size(); ++e) {
    const recording::StoryEvent& entry = entries[e];
    const bool in = entry.atMs >= from && entry.atMs < to;
    const recording::StoryTally tally = story.TallyOf(e);
    // Its breaks begin from its place until its end (its last kept).
    const int64_t end = entry.endMs.value_or(INT64_MAX);
    if (entry.kind == recording::StoryKind::kLimitBroken && tally.times > 1 && !(in && end <= to) &&
        !(end <= from || entry.atMs >= to))
      across = true;
    if (!in) continue;
    if (entry.kind == recording::StoryKind::kFlagOn) ++*counts[entry.detail];
    if (entry.kind == recording::StoryKind::kLimitBroken)
      *counts[kFlags +
              (entry.detail == static_cast<uint8_t>(recording::LimitKind::kSignal) ? 0 : 1)] +=
          tally.times;
  }
  if (across) counts[kFlags].reset(), counts[kFlags + 1].reset();
  return counts;
}

// The same of the statistics, the limits' counts only where the story's are known.
std::vector<std::optional<uint64_t>> Counts(const Statistics& s,
                                            const std::vector<std::optional<uint64_t>>& story) {
  std::vector<std::optional<uint64_t>> counts;
  for (const Spell& flag : s.flags) counts.push_back(flag.count);
  counts.push_back(story[kFlags] ? std::optional(s.signalBelow->count) : std::nullopt);
  counts.push_back(story[kFlags + 1] ? std::optional(s.airGapOutside->count) : std::nullopt);
  return counts;
}

TEST(Statistics, AgreeWithBruteForceOnRandomRecordingsAndStretches) {
  const Limits limits{500u, std::pair(150.0, 350.0)};
  size_t gathered = 0;  // story entries that gather breaks, in all the recordings
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Recorded rec;
    RandomRecording(seed, rec);
    const Timeline line = TimelineOf(rec);
    recording::Story story(limits);
    for (const Recorded::Item& item : rec.items) {
      if (item.record) story.Add(item.place, *item.record);
      if (item.event) story.Add(item.place, *item.event);
    }
    for (size_t e = 0; e < story.Events().size(); ++e) gathered += story.TallyOf(e).times > 1;
    const int64_t first = line.begin, last = line.begin + static_cast<int64_t>(line.away.size());
    std::mt19937 random(seed * 7919);
    const auto uniform = [&](int64_t a, int64_t b) {
      return std::uniform_int_distribution<int64_t>(a, b)(random);
    };
    // Random stretches; the whole; those from within a loss or gap and within a flag's run;
    // a stretch between two records and one with its end before its start.
    std::vector<std::pair<int64_t, int64_t>> stretches = {{first, last}, {last, first}};
    for (int i = 0; i < 12; ++i) {
      const int64_t a = uniform(first, last), b = uniform(first, last);
      stretches.emplace_back(std::min(a, b), std::max(a, b));
    }
    // From within a time away and within a run of Signal Low, a few of each.
    std::vector<int64_t> away, flagged;
    for (size_t k = 0; k < line.away.size(); ++k) {
      const int64_t t = line.begin + static_cast<int64_t>(k);
      if (line.away[k]) away.push_back(t);
      if (line.standing[k] >= 0 &&
          (rec.store.At(static_cast<size_t>(line.standing[k])).status & 0x0040))
        flagged.push_back(t);
    }
    for (const auto* within : {&away, &flagged})
      for (int i = 0; i < 3 && !within->empty(); ++i) {
        const int64_t from = (*within)[static_cast<size_t>(uniform(0, within->size() - 1))];
        stretches.emplace_back(from, uniform(from, last));
      }
    for (size_t j = 0; j + 1 < rec.store.Count(); ++j)
      if (rec.store.PlaceOf(j + 1) - rec.store.PlaceOf(j) > 2) {
        stretches.emplace_back(rec.store.PlaceOf(j) + 1, rec.store.PlaceOf(j + 1));
        break;
      }
    for (const auto& [from, to] : stretches) {
      SCOPED_TRACE("from " + std::to_string(from - kStart) + " to " + std::to_string(to - kStart));
      const Statistics measured =
          recording::Measure(rec.store, rec.events, rec.places, limits, from, to);
      ExpectAlike(measured, BruteForce(rec, line, limits, from, to));
      const auto told = StoryCounts(story, from, to);
      EXPECT_EQ(Counts(measured, told), told);
      // Over the whole recording every break is the story's.
      if (from == first && to == last) {
        EXPECT_TRUE(told[kFlags] && told[kFlags + 1]);
      }

      // A slice at a time, in slices of random sizes: the same.
      recording::Measuring measuring(rec.store, rec.events, rec.places, limits, from, to);
      double share = 0;
      while (!measuring.Step(static_cast<size_t>(uniform(1, 40)))) {
        EXPECT_GE(measuring.Share(), share);
        share = measuring.Share();
      }
      EXPECT_EQ(measuring.Share(), 1.0);
      EXPECT_EQ(measuring.Result(), measured);
    }
  }
  EXPECT_GT(gathered, 0u);
}

// The lines of `csv`, each without its newline; the last one must have one.
std::vector<std::string> CsvLines(const std::string& csv) {
  EXPECT_TRUE(csv.ends_with('\n'));
  std::vector<std::string> out;
  for (size_t at = 0; at < csv.size();) {
    const size_t end = std::min(csv.find('\n', at), csv.size());
    out.push_back(csv.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The cells of the table's row for `series`, a blank between each.
std::string Row(const std::string& text, const std::string& series) {
  const size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', at + 1);
  std::string row;
  for (size_t i = at + 1 + series.size(); i < end; ++i)
    if (text[i] != ' ' || (!row.empty() && row.back() != ' ')) row += text[i];
  return row;
}

// The angle round the circle, near 0°/360° above all: the mean direction, the circular deviation
// sqrt(-2 ln R), least to greatest the arc of the readings where it is shorter than a half circle.
// The same whole and a record or two at a time, and as the text, the CSV and the JSON write it.
TEST(Statistics, TheAngleIsCircular) {
  const auto repeated = [](std::vector<double> values, int times) {
    std::vector<double> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), values.begin(), values.end());
    return all;
  };
  const auto circle = [] {
    std::vector<double> all;
    for (int d = 0; d < 360; ++d) all.push_back(d);
    return all;
  };
  const struct {
    const char* what;
    std::vector<double> degrees;
    std::optional<double> mean;  // none: the readings balance round the circle
    double deviation;
    float least, greatest;
    const char* row;  // the text's row after "angle (°)"
  } cases[] = {
      {"at rest on 0°, 359.9° and 0.1° in turn", repeated({359.9, 0.1}, 50), 0.0, 0.100003, 359.9f,
       0.1f, "100 359.90 0.000 0.10 0.100"},
      {"spread round 0°",
       {350, 355, 0, 5, 10},
       0.0,
       7.076917,
       350,
       10,
       "5 350.00 0.000 10.00 7.077"},
      {"an arc across 0° of 120°",
       {300, 330, 0, 30, 60},
       0.0,
       43.821348,
       300,
       60,
       "5 300.00 0.000 60.00 43.821"},
      {"spread round 180°: as a line",
       {170, 180, 190},
       180.0,
       8.175368,
       170,
       190,
       "3 170.00 180.000 190.00 8.175"},
      {"beyond a half circle: the lowest and highest",
       {0, 100, 200},
       100.0,
       100.070794,
       0,
       200,
       "3 0.00 100.000 200.00 100.071"},
      {"all round the circle: no mean", circle(), std::nullopt, 0, 0, 359, "360 0.00 - 359.00 -"},
      {"a single reading", {123.45}, 123.45f, 0, 123.45f, 123.45f, "1 123.45 123.450 123.45 0.000"},
      {"one written as 360.00 is 0",
       {359.9996, 360},
       0.0,
       0.000198,
       0,
       0,
       "2 0.00 0.000 0.00 0.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorded rec;
    for (size_t i = 0; i < c.degrees.size(); ++i) {
      Record r;
      r.utc = At(kStart + 100 * static_cast<int64_t>(i));
      r.degrees = c.degrees[i];
      rec.Add(r);
    }
    const int64_t to = kStart + 100 * static_cast<int64_t>(c.degrees.size());
    const Statistics whole = recording::Measure(rec.store, rec.events, rec.places, {}, kStart, to);
    const recording::SeriesStatistics& angle = whole.series[0];
    EXPECT_EQ(angle.count, c.degrees.size());
    EXPECT_EQ(angle.balanced, !c.mean);
    if (c.mean) {
      EXPECT_NEAR(Apart(angle.mean, *c.mean), 0, 1e-6) << angle.mean;
      EXPECT_GE(angle.mean, 0);
      EXPECT_LT(angle.mean, 360);
      EXPECT_NEAR(angle.deviation, c.deviation, 1e-5);
    }
    EXPECT_EQ(angle.least, c.least);
    EXPECT_EQ(angle.greatest, c.greatest);
    for (size_t slice : {size_t{1}, size_t{3}}) {
      recording::Measuring measuring(rec.store, rec.events, rec.places, {}, kStart, to);
      while (!measuring.Step(slice)) {
      }
      EXPECT_EQ(measuring.Result(), whole) << slice;
    }

    const std::string text = recording::StatisticsText(whole, platform::SeparatorsOf(QLocale::c()));
    EXPECT_EQ(Row(text, "angle (\u00B0)"), c.row) << text;
    EXPECT_NE(text.find("\nangle: circular mean and deviation sqrt(-2 ln R)"), std::string::npos);
    EXPECT_EQ(text.find("no mean: the readings balance round the circle") != std::string::npos,
              !c.mean);
    const QJsonObject json =
        recording::StatisticsJson(whole)["series"].toObject()["angle"].toObject();
    EXPECT_EQ(json["mean"].isNull(), !c.mean);
    EXPECT_EQ(json["deviation"].isNull(), !c.mean);
    EXPECT_EQ(json["least"].toDouble(), std::round(double{c.least} * 100) / 100);
    const std::vector<std::string> csv = CsvLines(recording::StatisticsCsv(whole));
    const std::string cells = c.row;  // the text's, without its thousands
    std::string row = "angle,\u00B0";
    for (size_t at = 0; at <= cells.size();) {
      const size_t end = std::min(cells.find(' ', at), cells.size());
      const std::string cell = cells.substr(at, end - at);
      row += "," + (cell == "-" ? std::string() : cell);
      at = end + 1;
    }
    EXPECT_EQ(csv[12], row + ",");
  }
}

// Without limits, no time beyond them; records appended while measuring change nothing.
TEST(Statistics, ALimitNotGivenIsNotMeasuredAndRecordsAddedMeanwhileChangeNothing) {
  Recorded rec;
  RandomRecording(99, rec);
  const int64_t last = rec.store.Range()->lastMs;
  const int64_t from = rec.store.Range()->firstMs, to = last + 1;
  const Statistics before = recording::Measure(rec.store, rec.events, rec.places, {}, from, to);
  EXPECT_FALSE(before.signalBelow);
  EXPECT_FALSE(before.airGapOutside);
  EXPECT_EQ(before.records, rec.store.Count());

  recording::Measuring measuring(rec.store, rec.events, rec.places, {}, from, to);
  int64_t t = last;
  while (!measuring.Step(7)) {
    Record r;
    r.utc = At(t += 10);
    r.status = 0xFFFF;
    rec.store.Append(Ms(r.utc), r);
  }
  EXPECT_EQ(measuring.Result(), before);
}

// The time without the encoder, one rule for every face: a loss lasts until the next record (a
// found alone does not end it), one still going on up to the end given; a gap its own span;
// overlaps once; the losses and gaps counted where they began.
TEST(WithoutEncoder, FromALossToTheNextRecordCountedOnce) {
  struct Case {
    const char* what;
    const char* fed;  // in the order of the axis: L a loss, R a record, G a gap, at ms
    int64_t from, to, end;
    int64_t ms;
    uint64_t began;
  };
  const Case cases[] = {
      {"a loss, then a record", "R0 L100 R400", 0, 1000, 1000, 300, 1},
      {"still going on: up to the end", "R0 L100", 0, 1000, 700, 600, 1},
      {"... and not past the stretch", "L100", 0, 500, 700, 400, 1},
      {"a loss again before a record", "L100 L200 R300", 0, 1000, 1000, 200, 2},
      {"a gap within a loss counts once", "L100 G150-250 R300", 0, 1000, 1000, 200, 2},
      {"a gap beside a loss", "L100 R200 G500-800", 0, 1000, 1000, 400, 2},
      {"from within a loss: it began before the stretch", "L100 R400", 300, 1000, 1000, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording::WithoutEncoder without;
    std::istringstream fed(c.fed);
    for (std::string step; fed >> step;) {
      const int64_t at = std::stoll(step.substr(1));
      if (step[0] == 'L') without.Lost(at);
      if (step[0] == 'R') without.Record(at);
      if (step[0] == 'G') without.Gap(at, std::stoll(step.substr(step.find('-') + 1)));
    }
    EXPECT_EQ(without.Ms(c.from, c.to, c.end), c.ms);
    EXPECT_EQ(without.Began(c.from, c.to), c.began);
  }
}

// A loss with no record after it counts up to the recording's end (its last place, a record's or
// an event's) unless an end is given: live, now. Found again without a record yet: still without.
TEST(Statistics, ALossGoingOnCountsUpToTheEndGiven) {
  Recorded rec;
  Record r;
  r.utc = At(kStart);
  rec.Add(r);
  rec.Add(Lost(kStart + 100));
  rec.Add(Event{At(kStart + 400), std::nullopt, recording::Found{"sim0", 115200, "A1", "P"}});
  const auto without = [&](std::optional<int64_t> end) {
    return recording::Measure(rec.store, rec.events, rec.places, {}, kStart, kStart + 10'000, end)
        .withoutEncoder;
  };
  EXPECT_EQ(without(std::nullopt), (Spell{300, 1}));
  EXPECT_EQ(without(kStart + 2'500), (Spell{2'400, 1}));
  EXPECT_EQ(recording::WithoutEncoderIn(rec.store, rec.events, rec.places, kStart, kStart + 10'000,
                                        kStart + 2'500),
            (Spell{2'400, 1}));
  r.utc = At(kStart + 900);
  rec.Add(r);
  EXPECT_EQ(without(kStart + 2'500), (Spell{800, 1}));
}

// A small recording whose figures are worked out by hand: a loss between the fourth and fifth
// record; Signal Low on in the second, third and fifth; the signal level below 500 there; the
// air gap above 350 in the third, below 150 in the last.
struct Small : ::testing::Test {
  void SetUp() override {
    const struct {
      int64_t ms;
      uint16_t status, signal;
      double gap, degrees;
      std::optional<int32_t> speed;
    } rows[] = {
        {0, 0, 600, 200, 10, 100000},         {100, 0x0040, 450, 200, 20, std::nullopt},
        {200, 0x0040, 450, 400, 30, 300000},  {300, 0, 600, 200, 40, 400000},
        {1000, 0x0040, 450, 200, 50, 500000}, {1100, 0, 600, 100, 60, 600000},
    };
    for (const auto& row : rows) {
      if (row.ms == 1000) rec.Add(Lost(kStart + 350));
      Record r;
      r.utc = At(kStart + row.ms);
      r.elapsedMs = static_cast<uint64_t>(row.ms);
      r.status = row.status;
      r.signalLevel = row.signal;
      r.airGap = row.gap;
      r.degrees = row.degrees;
      r.speed = row.speed;
      r.positionError = !row.speed;
      r.temperature = 21;
      rec.Add(r);
    }
    statistics = recording::Measure(rec.store, rec.events, rec.places,
                                    Limits{500u, std::pair(150.0, 350.0)}, kStart, kStart + 1200);
  }
  Recorded rec;
  Statistics statistics;
};

TEST_F(Small, JsonHoldsTheFiguresWorkedOutByHand) {
  const QJsonObject j = recording::StatisticsJson(statistics);
  EXPECT_EQ(j["from"].toString().toStdString(), "2025-12-12T17:30:00.000Z");
  EXPECT_EQ(j["to"].toString().toStdString(), "2025-12-12T17:30:01.200Z");
  EXPECT_EQ(j["ms"].toInteger(), 1200);
  EXPECT_EQ(j["records"].toInteger(), 6);
  const QJsonObject series = j["series"].toObject();
  EXPECT_EQ(series.keys(),
            (QStringList{"air_gap", "angle", "multiturn", "signal_level", "speed", "temperature"}));
  const QJsonObject angle = series["angle"].toObject();
  EXPECT_EQ(angle["unit"].toString(), QString::fromUtf8("\u00B0"));
  EXPECT_EQ(angle["count"].toInteger(), 6);
  EXPECT_EQ(angle["least"].toDouble(), 10);
  EXPECT_EQ(angle["mean"].toDouble(), 35);
  EXPECT_EQ(angle["greatest"].toDouble(), 60);
  EXPECT_EQ(angle["deviation"].toDouble(), 17.16);  // sqrt(-2 ln R): R = 0.956143
  EXPECT_EQ(angle["circular"], true);
  const QJsonObject speed = series["speed"].toObject();
  EXPECT_EQ(speed["count"].toInteger(), 5);  // one not read
  EXPECT_EQ(speed["mean"].toDouble(), 380000);
  EXPECT_EQ(speed["deviation"].toDouble(), 172046.5);  // sqrt(29600) * 1000
  using Pair = std::pair<qint64, qint64>;
  const auto spell = [](const QJsonValue& v) {
    return Pair(v["ms"].toInteger(), v["count"].toInteger());
  };
  EXPECT_EQ(spell(j["without_encoder"]), Pair(650, 1));
  EXPECT_EQ(spell(j["limits"]["signal_below"]), Pair(300, 2));
  EXPECT_EQ(spell(j["limits"]["air_gap_outside"]), Pair(100, 2));
  // The limits themselves, the source and the encoders (none found in this one).
  EXPECT_EQ(j["limits"]["signal_below"]["min"], 500);
  EXPECT_EQ(j["limits"]["air_gap_outside"]["min"], 150);
  EXPECT_EQ(j["limits"]["air_gap_outside"]["max"], 350);
  EXPECT_TRUE(j["source"].isNull());
  EXPECT_EQ(j["serial_numbers"], QJsonArray());
  EXPECT_EQ(recording::StatisticsJson(statistics, "night.jsonl")["source"], "night.jsonl");
  EXPECT_EQ(j["flags"].toObject().size(), static_cast<qsizetype>(kFlags));
  EXPECT_EQ(spell(j["flags"]["Signal Low"]), Pair(300, 2));
  EXPECT_EQ(spell(j["flags"]["Warning"]), Pair(0, 0));

  statistics.signalBelow.reset();
  statistics.series[static_cast<size_t>(Series::kSpeed)] = {};
  const QJsonObject without = recording::StatisticsJson(statistics);
  EXPECT_TRUE(without["limits"]["signal_below"].isNull());
  EXPECT_TRUE(without["series"]["speed"]["mean"].isNull());
}

// What the figures are of in "key,value" lines, a blank line, then the table: a row a series,
// spell, limit and flag; every line ended.
TEST_F(Small, CsvHasWhatTheFiguresAreOfThenARowASeriesSpellLimitAndFlag) {
  const std::vector<std::string> lines =
      CsvLines(recording::StatisticsCsv(statistics, "night.jsonl"));
  constexpr size_t kHead = 11;  // ten lines and a blank one
  ASSERT_EQ(lines.size(), kHead + 1 + recording::kSeriesCount + 3 + kFlags);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + kHead),
            (std::vector<std::string>{
                "source,night.jsonl", "serial_number", "from,2025-12-12T17:30:00.000Z",
                "to,2025-12-12T17:30:01.200Z", "length_ms,1200", "records,6", "min_signal,500",
                "air_gap_min_um,150", "air_gap_max_um,350",
                std::string("angle_figures,") + recording::kAngleFigures, ""}));
  const auto table = lines.begin() + kHead;
  EXPECT_EQ(table[0], "quantity,unit,count,least,mean,greatest,deviation,ms");
  EXPECT_EQ(table[1], "angle,\u00B0,6,10.00,35.000,60.00,17.160,");
  EXPECT_EQ(table[3], "speed,counts/s,5,100000,380000.0,600000,172046.5,");
  EXPECT_EQ(table[7], "without_encoder,,1,,,,,650");
  EXPECT_EQ(table[8], "signal_below,,2,,,,,300");
  EXPECT_EQ(table[9], "air_gap_outside,,2,,,,,100");
  EXPECT_NE(std::find(table, lines.end(), "Signal Low,,2,,,,,300"), lines.end());
  // No commas in what the angle's figures are: one field.
  EXPECT_EQ(std::string(recording::kAngleFigures).find_first_of(",\"\n"), std::string::npos);

  // Read live, without limits, the air gap's given in tenths.
  statistics.limits = Limits{std::nullopt, std::pair(150.5, 350.25)};
  const std::vector<std::string> live = CsvLines(recording::StatisticsCsv(statistics));
  EXPECT_EQ(live[0], "source,live");
  EXPECT_EQ(live[6], "min_signal,");
  EXPECT_EQ(live[7], "air_gap_min_um,150.5");
  EXPECT_EQ(live[8], "air_gap_max_um,350.25");
}

// The encoders of the stretch, the one at its start first, each once; names and serial numbers
// from outside made printable, bounded and quoted, a formula made text.
TEST(Statistics, CsvNamesTheSourceAndTheEncodersOfTheStretch) {
  Recorded rec;
  const auto found = [&](int64_t ms, const std::string& serial) {
    rec.Add(Event{At(kStart + ms), std::nullopt, recording::Found{"sim0", 115200, serial, "P1"}});
  };
  const auto record = [&](int64_t ms) {
    Record r;
    r.utc = At(kStart + ms);
    r.elapsedMs = static_cast<uint64_t>(ms);
    rec.Add(r);
  };
  found(0, "OLD1");
  found(5, "A12345");  // the one at the start: the last found before it
  record(10);
  found(20, "=HYPERLINK(\"x\")");
  record(30);
  found(40, "B 6,7");
  found(50, "A12345");  // again: once
  record(60);
  found(200, "LATER");  // after the stretch
  record(210);
  const Statistics s =
      recording::Measure(rec.store, rec.events, rec.places, {}, kStart + 10, kStart + 100);
  EXPECT_EQ(s.serialNumbers, (std::vector<std::string>{"A12345", "=HYPERLINK(\"x\")", "B 6,7"}));
  const std::vector<std::string> lines = CsvLines(
      recording::StatisticsCsv(s, "-rec,\"night\"\x1b[2J" + std::string(300, 'x') + ".jsonl"));
  // Quoted, a quote doubled, the escape written out, cut short.
  EXPECT_TRUE(lines[0].starts_with("source,\"'-rec,\"\"night\"\"\\x1b[2Jxxx")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("xxx...\"")) << lines[0];
  EXPECT_LE(lines[0].size(), 140u);
  EXPECT_EQ(lines[1], "serial_number,A12345,\"'=HYPERLINK(\"\"x\"\")\",\"B 6,7\"");
  const QJsonObject j = recording::StatisticsJson(s);
  EXPECT_EQ(j["serial_numbers"], (QJsonArray{"A12345", "=HYPERLINK(\"x\")", "B 6,7"}));

  // Only the one of the start; none where none was found before or in the stretch.
  EXPECT_EQ(recording::Measure(rec.store, rec.events, rec.places, {}, kStart + 60, kStart + 61)
                .serialNumbers,
            std::vector<std::string>{"A12345"});
  EXPECT_EQ(recording::Measure(rec.store, rec.events, rec.places, {}, kStart - 10, kStart - 5)
                .serialNumbers,
            std::vector<std::string>{});
}

// For people: in each locale's numbers, the same lines.
TEST_F(Small, TextForPeopleInTheLocalesNumbers) {
  const struct {
    const char* locale;
    const char* speed;     // the speed's row after its name
    const char* duration;  // the time without the encoder
    char decimal;
  } cases[] = {
      {"C", "5 100,000 380,000.0 600,000 172,046.5", "0.650 s", '.'},
      {"de_DE", "5 100.000 380.000,0 600.000 172.046,5", "0,650 s", ','},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const std::string text =
        recording::StatisticsText(statistics, platform::SeparatorsOf(QLocale(c.locale)));
    const std::string d(1, c.decimal);
    EXPECT_TRUE(std::regex_search(
        text, std::regex("^from    \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:00" + d + "000 UTC")))
        << text;
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\nto      \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:01" + d + "200 UTC")))
        << text;
    EXPECT_NE(text.find("\nlength  1" + d + "200 s, 6 records\n"), std::string::npos) << text;
    EXPECT_EQ(Row(text, "speed (counts/s)"), c.speed) << text;
    EXPECT_NE(text.find(std::string("\nwithout the encoder: ") + c.duration + ", 1 time\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nsignal level below the limit: 0" + d + "300 s, 2 times\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nair gap outside the limits: 0" + d + "100 s, 2 times\n"),
              std::string::npos)
        << text;
    // Only the flags that were on.
    EXPECT_NE(text.find("\nflags on:\n  Signal Low: 0" + d + "300 s, 2 times"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
  }
  // Longer times in hours and minutes.
  for (const auto& [ms, said] : {std::pair<int64_t, std::string>(123500, "2 min 03.500 s"),
                                 {3723500, "1 h 02 min 03.500 s"},
                                 {90000000, "25 h 00 min 00.000 s"}}) {
    statistics.withoutEncoder.ms = ms;
    EXPECT_NE(recording::StatisticsText(statistics, platform::SeparatorsOf(QLocale::c()))
                  .find("\nwithout the encoder: " + said + ", 1 time\n"),
              std::string::npos)
        << said;
  }
}

}  // namespace

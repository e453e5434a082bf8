// tovra2-cli check: an end-of-line test of the encoder.
#include <fnmatch.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/station.h"
#include "cli/terminal_line.h"
#include "core/mounting/ring_verdict.h"
#include "core/protocol/measurement.h"

namespace cli {

namespace {

using recording::Judgement;

// A criterion as the result gives it. In JSON every one has the same keys: "name", "unit",
// "limit" {"min", "max", "pattern", "flags"}, "measured" {"min", "max", "min_at_deg",
// "max_at_deg", "text", "flags"}, "pass" (null: not judged) and "covered" (the share of the
// circle read, for the criteria judged round it); null where a key does not apply.
struct Criterion {
  // The measured text starts as given and may be replaced once the circle's extremes are known.
  Criterion(std::string n, std::string limits, std::string value)
      : name(std::move(n)), limitText(std::move(limits)), measuredText(std::move(value)) {}
  std::string name;
  std::string limitText, measuredText;  // for people
  Judgement judgement = Judgement::kPass;
  QJsonValue unit;
  // Every key starts as null, so each criterion's JSON has the same keys; a criterion sets only
  // the keys that apply to it.
  QJsonObject limit{{"min", QJsonValue()},
                    {"max", QJsonValue()},
                    {"pattern", QJsonValue()},
                    {"flags", QJsonValue()}};
  QJsonObject measured{{"min", QJsonValue()},        {"max", QJsonValue()},
                       {"min_at_deg", QJsonValue()}, {"max_at_deg", QJsonValue()},
                       {"text", QJsonValue()},       {"flags", QJsonValue()}};
  QJsonValue covered;
};

// Not judged maps to JSON null; otherwise the value is true for pass and false for fail.
QJsonValue Judged(Judgement j) {
  return j == Judgement::kNotJudged ? QJsonValue() : QJsonValue(j == Judgement::kPass);
}

QJsonArray Names(const std::vector<std::string>& names) {
  QJsonArray array;
  for (const std::string& name : names) array.append(Q(name));
  return array;
}

// {"a", "b", "c"} gives "a, b, c"; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// What was measured round the circle, where no degree was read.
const std::string kNothing = "nothing read";

// Degrees(213) gives "213°".
std::string Degrees(int bin) {
  return std::to_string(bin) + "\u00B0";
}

}  // namespace

// --- check

int CheckOn(const Options& o, Session& session) {
  const std::string serial = recording::FieldText(session.Identity().serial);
  const std::string part = recording::FieldText(session.Identity().partNumber);
  // The --samples cycles: the extremes of what does not vary round the circle, and the flags
  // seen in any. Their angles go into the ring profile as well.
  int32_t maxTemperature = std::numeric_limits<int32_t>::min();
  // Both start at the opposite extreme, so the first sample replaces both of them.
  int32_t minTemperature = std::numeric_limits<int32_t>::max();
  // The status words are ORed across cycles, so a flag set in any single cycle counts as seen.
  uint16_t seen = 0;
  bool positionError = false;
  recording::RingProfile ring;
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < o.samples; ++i) {
    Record r;
    // A failing cycle returns its status at once, before any criterion is built or printed.
    if (const int status = session.Cycle(r, o.interval, start); status != kExitOk) return status;
    maxTemperature = std::max<int32_t>(maxTemperature, r.temperature);
    minTemperature = std::min<int32_t>(minTemperature, r.temperature);
    seen |= r.status;
    positionError = positionError || r.positionError;
    // The sample cycles also go into the ring profile, so they count toward covering the circle.
    ring.Add(r);
  }
  // The signal level and the air gap vary round the circle: read, as fast as the line allows,
  // until the turns have covered it or --max-time is gone, and judged on the worst bin.
  const bool circle = o.minSignal || o.airGap;
  int64_t circleCycles = 0;
  if (circle) {
    const Clock::time_point begun = Clock::now();
    // --max-time is in seconds as a double; for example, 2.5 gives a deadline 2.5 s after begun.
    const auto deadline = begun + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(o.maxTime));
    // This makes the note about what is still awaited print once, 2 s into the circle reading.
    bool told = false;
    while (!recording::CircleCovered(ring)) {
      ShowProgress(session.Port().designation + ": " + CircleProgressText(ring) + ", " +
                   TimeLeftText(deadline));
      if (!told && Clock::now() - begun >= std::chrono::seconds(2)) {
        Say(session.Port().designation + ": " + recording::CircleReadText(ring) + " so far: " +
            (!o.airGap     ? "the signal level is"
             : o.minSignal ? "the signal level and the air gap are"
                           : "the air gap is") +
            " judged once the shaft has turned through " + CircleWanted(o));
        told = true;
      }
      Record r;
      // An interval of 0 reads back to back, and the deadline lets the cycle be cut when time runs
      // out.
      const int status = session.Cycle(r, 0, start, deadline);
      // A cut that is not an interrupt means the deadline has passed, so the loop stops and judges
      // what has been covered. An interrupt falls through to the next line and returns its status.
      if (status == kCycleCut && !Interrupted()) break;  // --max-time
      if (status != kExitOk) return status;
      ring.Add(r);
      ++circleCycles;
    }
    ClearProgress();
  }
  // This judges over every cycle read, the --samples cycles and the circle cycles alike.
  const recording::CircleVerdict round = recording::JudgeCircle(ring, o.minSignal, o.airGap);
  const QJsonValue covered = circle ? QJsonValue(recording::CoveredShare(ring)) : QJsonValue();
  const std::string coveredText =
      "over " + std::to_string(recording::CoveredPercent(ring)) + " % of the circle";

  std::vector<Criterion> criteria;
  // JSON always gets machine number formatting; text gets the user's formatting.
  const auto& s = o.json ? kMachineNumbers : UserNumbers();
  auto gap = [&](long double v) { return protocol::NumberText(v, 5, 0, s); };
  auto gapNumber = [](long double v) { return recording::MachineNumber(v, 5, 0); };
  if (!o.part.empty()) {
    Criterion c{"part number", o.part, part};
    // fnmatch with no flags matches a shell-style pattern and returns 0 on a match; for example,
    // "P-*" matches "P-1".
    c.judgement =
        ::fnmatch(o.part.c_str(), part.c_str(), 0) == 0 ? Judgement::kPass : Judgement::kFail;
    c.limit["pattern"] = Q(o.part);
    c.measured["text"] = Q(part);
    criteria.push_back(c);
  }
  if (o.minSignal) {
    Criterion c{"signal level", "at least " + std::to_string(*o.minSignal), kNothing};
    c.judgement = *round.signal;
    c.limit["min"] = static_cast<qint64>(*o.minSignal);
    if (round.leastSignal && round.greatestSignal) {
      c.measured["min"] = round.leastSignal->value;
      c.measured["max"] = round.greatestSignal->value;
      c.measured["min_at_deg"] = round.leastSignal->bin;
      c.measured["max_at_deg"] = round.greatestSignal->bin;
      // The text gives only the lowest level and its bin; the JSON gives both extremes.
      c.measuredText =
          std::to_string(round.leastSignal->value) + " at " + Degrees(round.leastSignal->bin);
    }
    c.covered = covered;
    criteria.push_back(c);
  }
  if (o.maxTemperature) {
    Criterion c{"temperature", "at most " + std::to_string(*o.maxTemperature) + " \u00B0C",
                std::to_string(maxTemperature) + " \u00B0C"};
    // Only the highest temperature is judged; the lowest is reported in the JSON.
    c.judgement = maxTemperature <= *o.maxTemperature ? Judgement::kPass : Judgement::kFail;
    c.unit = "\u00B0C";
    c.limit["max"] = *o.maxTemperature;
    c.measured["min"] = minTemperature;
    c.measured["max"] = maxTemperature;
    criteria.push_back(c);
  }
  if (o.airGap) {
    Criterion c{"air gap", gap(o.airGap->first) + " to " + gap(o.airGap->second) + " \u00B5m",
                kNothing};
    c.judgement = *round.airGap;
    c.unit = "\u00B5m";
    c.limit["min"] = o.airGap->first;
    c.limit["max"] = o.airGap->second;
    if (round.narrowestGap && round.widestGap) {
      c.measured["min"] = gapNumber(round.narrowestGap->value);
      c.measured["max"] = gapNumber(round.widestGap->value);
      c.measured["min_at_deg"] = round.narrowestGap->bin;
      c.measured["max_at_deg"] = round.widestGap->bin;
      c.measuredText = gap(round.narrowestGap->value) + " \u00B5m at " +
                       Degrees(round.narrowestGap->bin) + " to " + gap(round.widestGap->value) +
                       " \u00B5m at " + Degrees(round.widestGap->bin);
    }
    c.covered = covered;
    criteria.push_back(c);
  }
  // Flags: those named, or every error flag, and the position's error bit.
  uint16_t forbidden = o.forbidden.value_or(0);
  // Without --forbidden, every flag marked as an error is forbidden. A --forbidden value replaces
  // that default completely, even when it is 0.
  if (!o.forbidden)
    for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
      if (flag.error) forbidden |= flag.mask;
  std::vector<std::string> names, set;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags) {
    if (forbidden & flag.mask) names.push_back(FlagName(flag));
    // These are the forbidden flags seen in at least one cycle.
    if (forbidden & seen & flag.mask) set.push_back(FlagName(flag));
  }
  {
    // The flag and position criteria are always added, so the list of criteria is never empty.
    Criterion c{"status flags", "none of " + Joined(names), set.empty() ? "none" : Joined(set)};
    c.judgement = set.empty() ? Judgement::kPass : Judgement::kFail;
    c.limit["flags"] = Names(names);
    c.measured["flags"] = Names(set);
    criteria.push_back(c);
  }
  {
    Criterion c{"position error", "never", positionError ? "seen" : "never"};
    c.judgement = positionError ? Judgement::kFail : Judgement::kPass;
    c.limit["flags"] = QJsonArray{"position error"};
    c.measured["flags"] = positionError ? QJsonArray{"position error"} : QJsonArray{};
    criteria.push_back(c);
  }

  // A criterion failed: FAIL, whatever was not judged; else not judged where one was not.
  Judgement verdict = Judgement::kPass;
  // A fail always wins, and not judged replaces only a pass. Pass, not judged, fail gives fail;
  // not judged, pass gives not judged.
  for (const Criterion& c : criteria)
    if (c.judgement == Judgement::kFail ||
        (c.judgement == Judgement::kNotJudged && verdict == Judgement::kPass))
      verdict = c.judgement;
  // Not judged: only round the circle, nothing failed.
  const std::string notJudged = "not judged: " + recording::CircleReadText(ring);
  if (o.json) {
    QJsonArray list;
    for (const Criterion& c : criteria)
      list.append(QJsonObject{{"name", Q(c.name)},
                              {"unit", c.unit},
                              {"limit", c.limit},
                              {"measured", c.measured},
                              {"pass", Judged(c.judgement)},
                              {"covered", c.covered}});
    QJsonObject j;
    j["port"] = Q(session.Port().designation);
    j["serial"] = Q(serial);
    j["part_number"] = Q(part);
    j["samples"] = static_cast<qint64>(o.samples);
    // This is null when the circle was not read, in the same way as "covered".
    j["circle_cycles"] = circle ? QJsonValue(static_cast<qint64>(circleCycles)) : QJsonValue();
    j["covered"] = covered;
    j["criteria"] = list;
    j["pass"] = Judged(verdict);
    j["verdict"] = verdict == Judgement::kPass   ? "pass"
                   : verdict == Judgement::kFail ? "fail"
                                                 : "not judged";
    if (!Print(QJsonDocument(j).toJson(QJsonDocument::Compact).toStdString())) return kExitOutput;
  } else {
    std::string text =
        "encoder " + serial + ", " + part + ", on " + session.Port().designation + ", " +
        std::to_string(o.samples) + " cycles" +
        (circle ? " and " + std::to_string(circleCycles) + " round the circle" : "") + "\n";
    // What was measured, judged or not: "----  signal level: 486 at 213° (at least 800), over
    // 51 % of the circle: not judged".
    for (const Criterion& c : criteria) {
      // covered is non-null only for the signal and air gap criteria when the circle was read, so
      // only those lines get the coverage text.
      const bool roundTheCircle = !c.covered.isNull();
      text += (c.judgement == Judgement::kPass   ? "PASS  "
               : c.judgement == Judgement::kFail ? "FAIL  "
                                                 : "----  ") +
              c.name + ": " + c.measuredText + " (" + c.limitText + ")" +
              (roundTheCircle ? ", " + coveredText : "") +
              (c.judgement == Judgement::kNotJudged ? ": not judged" : "") + "\n";
    }
    // The last line is the verdict, or, when not judged, how much of the circle was read.
    text += verdict == Judgement::kPass ? "PASS" : verdict == Judgement::kFail ? "FAIL" : notJudged;
    if (!Print(text)) return kExitOutput;
  }
  // The exit status follows the verdict, so scripts can tell pass, fail and not judged apart
  // without parsing the output.
  return verdict == Judgement::kPass   ? kExitOk
         : verdict == Judgement::kFail ? kExitFailed
                                       : kExitNotJudged;
}

int Check(const Options& o) {
  // OnEncoders runs CheckOn once for each encoder's session; the index it passes is ignored.
  return OnEncoders(o, [&o](Session& session, size_t) { return CheckOn(o, session); });
}

}  // namespace cli

// tovra2-cli check: an end-of-line test of the encoder.
#include <fnmatch.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "cli/session.h"
#include "core/protocol/measurement.h"

namespace cli {

// --- check

int Check(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  const std::string part = recording::FieldText(session.Identity().partNumber);
  // Every cycle's readings, their extremes and the flags seen in any.
  uint32_t minSignal = std::numeric_limits<uint32_t>::max();
  int32_t maxTemperature = std::numeric_limits<int32_t>::min();
  long double minGap = std::numeric_limits<long double>::max();
  long double maxGap = std::numeric_limits<long double>::lowest();
  uint16_t seen = 0;
  bool positionError = false;
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < o.samples; ++i) {
    Record r;
    if (const int status = session.Cycle(r, o.interval, start); status != kExitOk) return status;
    minSignal = std::min<uint32_t>(minSignal, r.signalLevel);
    maxTemperature = std::max<int32_t>(maxTemperature, r.temperature);
    minGap = std::min(minGap, r.airGap);
    maxGap = std::max(maxGap, r.airGap);
    seen |= r.status;
    positionError = positionError || r.positionError;
  }

  struct Criterion {
    std::string name, limit, measured;
    bool pass;
    QJsonValue value;  // what was measured, for a program
  };
  std::vector<Criterion> criteria;
  const auto& s = o.json ? kMachineNumbers : UserNumbers();
  auto gap = [&](long double v) { return protocol::NumberText(v, 5, 0, s); };
  if (!o.part.empty())
    criteria.push_back(
        {"part number", o.part, part, ::fnmatch(o.part.c_str(), part.c_str(), 0) == 0, Q(part)});
  if (o.minSignal)
    criteria.push_back({"signal level", "at least " + std::to_string(*o.minSignal),
                        std::to_string(minSignal), minSignal >= *o.minSignal,
                        static_cast<qint64>(minSignal)});
  if (o.maxTemperature)
    criteria.push_back({"temperature", "at most " + std::to_string(*o.maxTemperature) + " °C",
                        std::to_string(maxTemperature) + " °C", maxTemperature <= *o.maxTemperature,
                        maxTemperature});
  if (o.airGap)
    criteria.push_back({"air gap", gap(o.airGap->first) + " to " + gap(o.airGap->second) + " µm",
                        gap(minGap) + " to " + gap(maxGap) + " µm",
                        minGap >= o.airGap->first && maxGap <= o.airGap->second,
                        QJsonArray{MachineNumber(minGap, 5, 0), MachineNumber(maxGap, 5, 0)}});
  // Flags: those named, or every error flag, and the position's error bit.
  uint16_t forbidden = o.forbidden.value_or(0);
  if (!o.forbidden)
    for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
      if (flag.error) forbidden |= flag.mask;
  std::string names, set;
  QJsonArray setNames;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags) {
    if (forbidden & flag.mask) names += (names.empty() ? "" : ", ") + FlagName(flag);
    if (forbidden & seen & flag.mask) {
      set += (set.empty() ? "" : ", ") + FlagName(flag);
      setNames.append(Q(FlagName(flag)));
    }
  }
  criteria.push_back({"status flags", "none of " + names, set.empty() ? "none" : set,
                      (seen & forbidden) == 0, setNames});
  criteria.push_back(
      {"position error", "never", positionError ? "seen" : "never", !positionError, positionError});

  bool pass = true;
  for (const Criterion& c : criteria) pass = pass && c.pass;
  if (o.json) {
    QJsonArray list;
    for (const Criterion& c : criteria) {
      QJsonObject j;
      j["name"] = Q(c.name);
      j["limit"] = Q(c.limit);
      j["measured"] = c.value;
      j["pass"] = c.pass;
      list.append(j);
    }
    QJsonObject j;
    j["port"] = Q(session.Port().designation);
    j["serial"] = Q(recording::FieldText(session.Identity().serial));
    j["part_number"] = Q(part);
    j["samples"] = static_cast<qint64>(o.samples);
    j["criteria"] = list;
    j["pass"] = pass;
    if (!PrintJson(QJsonDocument(j))) return kExitOutput;
  } else {
    std::string text = "encoder " + recording::FieldText(session.Identity().serial) + ", " + part +
                       ", on " + session.Port().designation + ", " + std::to_string(o.samples) +
                       " cycles\n";
    for (const Criterion& c : criteria)
      text += (c.pass ? "PASS  " : "FAIL  ") + c.name + ": " + c.measured + " (" + c.limit + ")\n";
    if (!Print(text + (pass ? "PASS" : "FAIL"))) return kExitOutput;
  }
  return pass ? kExitOk : kExitFailed;
}

}  // namespace cli

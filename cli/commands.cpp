#include "cli/commands.h"

#include <fnmatch.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>

#include "cli/records.h"
#include "cli/session.h"
#include "platform/locale.h"
#include "platform/port_list.h"
#include "protocol/calibration.h"
#include "protocol/measurement.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

void Print(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void PrintJson(const QJsonDocument& document) {
  std::string text = document.toJson(QJsonDocument::Indented).toStdString();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  Print(text);
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Device bytes as text (their 8-bit characters as Latin-1), without the blanks that pad them.
std::string Field(const ByteString& bytes) {
  std::string text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                         .trimmed()
                         .toStdString();
  return text;
}

const protocol::NumberSeparators& UserNumbers() {
  return platform::LocaleSeparators();
}

// --- ports

int Ports(const Options& o) {
  QJsonArray all;
  auto show = [&](const platform::PortInfo& port, const std::string& state,
                  const platform::PortProblem& problem) {
    if (o.json) {
      QJsonObject p;
      p["port"] = Q(port.designation);
      p["path"] = Q(port.path);
      p["description"] = Q(port.description);
      p["state"] = Q(state);
      if (!problem.reason.empty()) p["reason"] = Q(problem.reason);
      if (!problem.fix.empty()) p["fix"] = Q(problem.fix);
      all.append(p);
      return;
    }
    std::string line = port.designation + "  " + port.path + "  " + state;
    if (!problem.reason.empty()) line += ": " + problem.reason;
    if (!problem.fix.empty()) line += "; " + problem.fix;
    Print(line);
  };
  // What the search tries, in its order: opened and closed again, nothing written.
  for (const platform::PortInfo& port : platform::ListSerialPorts()) {
    const platform::THandle h = platform::CreateFileW(port.path);
    if (h != platform::INVALID_HANDLE_VALUE) {
      platform::CloseHandle(h);
      show(port, "usable", {});
    } else {
      platform::PortProblem problem = platform::LastOpenProblem();
      if (problem.reason.empty()) problem.reason = "gone";
      show(port, "not usable", problem);
    }
  }
  // Registered, but never searched: where the way to them is not safe, or leads to no terminal.
  for (const platform::RegisteredPort& r : platform::RegisteredPorts(platform::VirtualPortsDir()))
    if (!r.problem.reason.empty()) show(r.port, "not searched", r.problem);
  if (o.json) PrintJson(QJsonDocument(all));
  return kExitOk;
}

// --- find, info

int Info(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  const protocol::Identity& id = session.Identity();
  const protocol::DeviceProfile& p = session.Profile();
  const bool ringKnown = p.PremerKodeRinga < 1.0e8f;
  if (o.json) {
    QJsonObject profile;
    profile["resolution_bits"] = p.resolucija_bitov;
    profile["counts_per_revolution"] = p.Enkoder_CPR;
    profile["multiturn"] = p.Multiturn == 1;
    profile["ring_diameter_mm"] =
        ringKnown ? QJsonValue(ShortestOf(p.PremerKodeRinga)) : QJsonValue();
    profile["code_length_class"] = p.EncDolzinaKode;
    profile["air_gap_k"] = ShortestOf(p.AirGapK);
    profile["air_gap_n"] = ShortestOf(p.AirGapN);
    profile["selfcal_limit_s"] = p.SelfCalTimeout;
    QJsonObject r;
    r["port"] = Q(session.Port().designation);
    r["path"] = Q(session.Port().path);
    r["baud"] = static_cast<qint64>(session.Rate());
    r["header"] = Q(Field(id.header));
    r["serial"] = Q(Field(id.serial));
    r["part_number"] = Q(Field(id.partNumber));
    r["firmware"] = Q(protocol::FirmwareText(id));
    r["profile"] = profile;
    PrintJson(QJsonDocument(r));
    return kExitOk;
  }
  const auto& s = UserNumbers();
  Print("port:           " + session.Port().designation + " (" + session.Port().path + ")");
  Print("rate:           " + std::to_string(session.Rate()) + " baud");
  Print("header:         " + Field(id.header));
  Print("serial number:  " + Field(id.serial));
  Print("part number:    " + Field(id.partNumber));
  Print("firmware:       " + protocol::FirmwareText(id));
  Print("resolution:     " + std::to_string(p.resolucija_bitov) + " bit, " +
        std::to_string(p.Enkoder_CPR) + " counts per revolution");
  Print(std::string("turns:          ") + (p.Multiturn == 1 ? "multiturn" : "single-turn"));
  Print("ring diameter:  " +
        (ringKnown ? protocol::NumberText(p.PremerKodeRinga, 5, 1, s) + " mm" : "unknown"));
  Print("air gap:        " + protocol::NumberText(p.AirGapK, 6, 2, s) + " × ln(level) + " +
        protocol::NumberText(p.AirGapN, 6, 1, s) + " µm (code length class " +
        std::to_string(p.EncDolzinaKode) + ")");
  Print("self-cal limit: " + std::to_string(p.SelfCalTimeout) + " s");
  return kExitOk;
}

// --- read, watch

// Whether reading is to go on after `records` records.
bool More(const Options& o, int64_t records, Clock::time_point start) {
  if (o.count >= 0 && records >= o.count) return false;
  if (o.duration > 0 && Clock::now() - start >= std::chrono::duration<double>(o.duration))
    return false;
  return true;
}

int Read(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  std::ofstream file;
  if (!o.output.empty()) {
    file.open(o.output, std::ios::out | std::ios::trunc);
    if (!file) {
      Say(o.output + ": cannot be written");
      return kExitFailed;
    }
  }
  std::ostream& out = o.output.empty() ? std::cout : file;
  auto write = [&](const std::string& line) {
    out << line << '\n' << std::flush;
    if (!out) {
      Say((o.output.empty() ? std::string("standard output") : o.output) +
          ": writing failed; the records end before this one");
      return false;
    }
    return true;
  };
  if (o.format == Format::kCsv && !write(CsvHeader())) return kExitFailed;
  const Clock::time_point start = Clock::now();
  for (int64_t records = 0; More(o, records, start); ++records) {
    Record r;
    const int status = session.Cycle(r, o.interval, start);
    if (status != kExitOk) return status;
    const std::string line = o.format == Format::kCsv         ? CsvLine(r)
                             : o.format == Format::kJsonLines ? JsonLine(r)
                                                              : TextLine(r, UserNumbers());
    if (!write(line)) return kExitFailed;
  }
  return kExitOk;
}

int Watch(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  const bool terminal = ::isatty(STDOUT_FILENO);
  const Clock::time_point start = Clock::now();
  int status = kExitOk;
  for (int64_t records = 0; More(o, records, start); ++records) {
    Record r;
    status = session.Cycle(r, o.interval, start);
    if (status != kExitOk) break;
    // The line rewritten in place, what is left of a longer one cleared.
    const std::string line = TextLine(r, UserNumbers()).substr(26);
    std::fputs(terminal ? ("\r" + line + "\x1b[K").c_str() : (line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  if (terminal) std::fputs("\n", stdout);
  return status;
}

// --- zero, mt-reset, factory-reset

int Configure(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  // As the window's operations: polling off, so the poll steps begin the cycle anew.
  session.RestartCycle();
  if (o.command == "zero") {
    session.PollStep();  // a position to check first: none in error is made zero
    if (!session.Lost() && session.PositionInError()) {
      Say(session.Port().designation + ": the encoder reports a position error: no zero set");
      return kExitFailed;
    }
    session.RestartCycle();
    SetZeroSequence(session);
  } else if (o.command == "mt-reset") {
    MultiturnResetSequence(session);
  } else {
    FactoryResetSequence(session);
  }
  if (session.Lost()) return kExitLost;
  if (Interrupted()) return kExitInterrupted;
  for (const std::string& failure : session.Failures()) Say(failure);
  if (!session.Failures().empty()) return kExitFailed;

  // Read back: did it take?
  session.RestartCycle();
  session.PollStep();
  if (session.Lost()) return kExitLost;
  const protocol::Reading& r = session.LastReading();
  const int32_t cpr = session.Profile().Enkoder_CPR;
  const int32_t off = std::min(r.ST_value, cpr - r.ST_value);  // counts from 0, either side
  bool took = true;
  std::string result;
  if (o.command == "zero") {
    took = !r.Encoder_Error && off <= 3;
    result = "the position reads " + std::to_string(r.ST_value) + " counts";
  } else if (o.command == "mt-reset") {
    took = r.MT_value == 0;
    result = session.Profile().Multiturn == 1
                 ? "the multiturn counter reads " + std::to_string(r.MT_value)
                 : "a single-turn encoder: its multiturn counter is always 0";
  } else {
    result = "the encoder answers";
  }
  if (o.json) {
    QJsonObject j;
    j["command"] = Q(o.command);
    j["port"] = Q(session.Port().designation);
    j["took"] = took;
    j["counts"] = r.ST_value;
    j["degrees"] = MachineNumber(r.degrees, 8, 2);
    j["multiturn"] = r.MT_value;
    j["position_error"] = r.Encoder_Error;
    PrintJson(QJsonDocument(j));
  } else {
    Print(o.command + ": " + (took ? "took" : "did not take") + ": " + result);
  }
  return took ? kExitOk : kExitFailed;
}

// --- selfcal

int SelfCal(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  session.RestartCycle();
  const CalibrationOutcome outcome =
      SelfCalibrationSequence(session, session.Profile().SelfCalTimeout);
  if (session.Lost() || outcome.failed) return kExitLost;
  const CalibrationPass& pass = session.LastPass();
  const protocol::CalibrationStatus& status = pass.status;
  std::vector<std::string> flags;
  for (const protocol::CalibrationFlag& flag : protocol::kCalibrationFlags)
    if (status.status & flag.mask) flags.push_back(flag.name);
  const float diameter = session.Profile().PremerKodeRinga;
  const auto accuracy = protocol::EstimateAccuracy(
      status.eccentricity, diameter, (status.status & protocol::kCalNoCorrection) != 0);
  const std::string outcomeText = pass.succeeded  ? "successful"
                                  : pass.finished ? "finished, not successful"
                                  : Interrupted() ? "interrupted"
                                                  : "not finished within the time limit";
  if (o.json) {
    QJsonArray names;
    for (const std::string& f : flags) names.append(Q(f));
    QJsonObject j;
    j["port"] = Q(session.Port().designation);
    j["finished"] = pass.finished;
    j["successful"] = pass.succeeded;
    j["counter"] = status.Counter();
    j["flags"] = names;
    j["eccentricity_um"] = status.eccentricity;
    j["eccentricity_angle_deg"] = status.angle;
    j["radial_shift_um"] = status.shift;
    j["accuracy_before_deg"] =
        accuracy ? QJsonValue(MachineNumber(accuracy->before, 5, 3)) : QJsonValue();
    j["accuracy_after_deg"] =
        accuracy ? QJsonValue(MachineNumber(accuracy->after, 5, 3)) : QJsonValue();
    j["elapsed_s"] = pass.progress / 10.0;
    PrintJson(QJsonDocument(j));
  } else {
    Print("self-calibration: " + outcomeText);
    std::string line = "flags: ";
    for (size_t i = 0; i < flags.size(); ++i) line += (i ? ", " : "") + flags[i];
    Print(flags.empty() ? "flags: none" : line);
    // The window's report, line for line.
    std::string report = protocol::CalibrationReport(status, diameter, UserNumbers());
    for (size_t at; (at = report.find("\r\n")) != std::string::npos;) report.replace(at, 2, "\n");
    Print(report);
  }
  if (Interrupted()) return kExitInterrupted;
  return pass.succeeded ? kExitOk : kExitFailed;
}

// --- check

int Check(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  const std::string part = Field(session.Identity().partNumber);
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
  uint16_t forbidden = 0;
  std::vector<std::string> unknown;
  for (const std::string& name : o.forbid) {
    bool found = false;
    for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
      if (FlagKey(flag.name) == FlagKey(name)) {
        forbidden |= flag.mask;
        found = true;
      }
    if (!found) unknown.push_back(name);
  }
  if (!unknown.empty()) {
    Say("--forbid: \"" + unknown.front() + "\" is no status flag (see --help)");
    return kExitUsage;
  }
  if (o.forbid.empty())
    for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
      if (flag.error) forbidden |= flag.mask;
  std::string names, set;
  QJsonArray setNames;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags) {
    if (forbidden & flag.mask) names += (names.empty() ? "" : ", ") + std::string(flag.name);
    if (forbidden & seen & flag.mask) {
      set += (set.empty() ? "" : ", ") + std::string(flag.name);
      setNames.append(flag.name);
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
    j["serial"] = Q(Field(session.Identity().serial));
    j["part_number"] = Q(part);
    j["samples"] = static_cast<qint64>(o.samples);
    j["criteria"] = list;
    j["pass"] = pass;
    PrintJson(QJsonDocument(j));
  } else {
    Print("encoder " + Field(session.Identity().serial) + ", " + part + ", on " +
          session.Port().designation + ", " + std::to_string(o.samples) + " cycles");
    for (const Criterion& c : criteria)
      Print((c.pass ? "PASS  " : "FAIL  ") + c.name + ": " + c.measured + " (" + c.limit + ")");
    Print(pass ? "PASS" : "FAIL");
  }
  return pass ? kExitOk : kExitFailed;
}

}  // namespace

int RunCommand(const Options& o) {
  if (o.command == "ports") return Ports(o);
  if (o.command == "find" || o.command == "info") return Info(o);
  if (o.command == "read") return Read(o);
  if (o.command == "watch") return Watch(o);
  if (o.command == "zero" || o.command == "mt-reset" || o.command == "factory-reset")
    return Configure(o);
  if (o.command == "selfcal") return SelfCal(o);
  if (o.command == "check") return Check(o);
  return kExitUsage;
}

}  // namespace cli

/*
 * Holds what the commands share: results written whole to standard output as text or indented
 * JSON, the progress texts of a circle being read, and the tests that end reading by --count or
 * --duration. It also holds the ports, find --all and info commands, and the entry point that
 * chooses a command. RunCommand first tells SayTheTime whether the command is one that runs for a
 * while, then runs the command Run picks by comparing names. A failure of standard output then
 * overrides an OK or a failed-check status. Ports and FindAll build all their text first and hand
 * it to one Write, so a write failure is met once, after the work is done.
 */
#include "cli/commands.h"

#include <fnmatch.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "cli/session.h"
#include "core/link/search.h"
#include "core/link/survey.h"
#include "core/mounting/ring_verdict.h"
#include "core/protocol/calibration.h"
#include "core/protocol/measurement.h"
#include "core/recording/event.h"
#include "system/locale.h"
#include "system/port_list.h"
#include "system/text_columns.h"

namespace cli {

// Print adds the final newline itself, so callers pass text without one. The result is whatever
// StandardOutput().Write reports, and a false result leads each command to kExitOutput.
bool Print(const std::string& lines) {
  return StandardOutput().Write(lines + "\n");
}

bool PrintJson(const QJsonDocument& document) {
  std::string text = document.toJson(QJsonDocument::Indented).toStdString();
  // toJson(Indented) ends its text with a newline. It is taken off so that Print's own newline
  // does not leave a blank line after the document.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return Print(text);
}

// Qt's JSON values take QString, and every text placed in them passes through here; fromStdString
// reads the bytes as UTF-8.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

const platform::NumberSeparators& UserNumbers() {
  return platform::LocaleSeparators();
}

// Shows the judged share as integer percent: kJudgedBins * 100 / kBins rounds down, so 343 bins of
// 360 would read 95, not 95.3.
std::string CircleWanted(const Options& o) {
  // A whole --max-time is shown with no decimals ("30 s"), any other with three ("2.500 s"). Both
  // go through NumberText in the user's locale.
  const double whole = std::floor(o.maxTime);
  return std::to_string(recording::kJudgedBins * 100 / recording::RingProfile::kBins) +
         " % of the circle, within " +
         protocol::NumberText(o.maxTime, 9, o.maxTime == whole ? 0 : 3, UserNumbers()) + " s";
}

// Shows the covered share from CoveredPercent next to the share a verdict needs, the latter
// computed as in CircleWanted.
std::string CircleProgressText(const recording::RingProfile& ring) {
  return std::to_string(recording::CoveredPercent(ring)) + " % of the circle (" +
         std::to_string(recording::kJudgedBins * 100 / recording::RingProfile::kBins) +
         " % needed)";
}

std::string TimeLeftText(Clock::time_point deadline) {
  // ceil rounds a part second up, so 1.2 s remaining reads "2 s left". Once the deadline has
  // passed the count is negative and is held at 0.
  const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now());
  return std::to_string(std::max<int64_t>(left.count(), 0)) + " s left";
}

// Each test ends reading on its own. A negative count sets no limit; a count of 3 stops once
// records reaches 3. A duration not above 0 sets no time limit; otherwise time is measured from
// `start`.
bool More(const Options& o, int64_t records, Clock::time_point start) {
  if (o.count >= 0 && records >= o.count) return false;
  if (o.duration > 0 && Clock::now() - start >= std::chrono::duration<double>(o.duration))
    return false;
  return true;
}

std::optional<Clock::time_point> Deadline(const Options& o, Clock::time_point start) {
  // Uses the same test as More, so a deadline exists exactly when More can stop on time. The
  // negated comparison also yields no deadline for a NaN duration.
  if (!(o.duration > 0)) return std::nullopt;
  // duration_cast turns the double seconds into the clock's tick type, cutting any fraction below
  // one tick.
  return start +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration));
}

// --- ports

int Ports(const Options& o) {
  // Ports collects everything before writing: one JSON array in `all`, or text lines in `lines`,
  // chosen by --json inside `show`.
  QJsonArray all;
  std::string lines;
  // In JSON, "reason" and the remedy key appear only when not empty. In text they are appended
  // after ": " and "; ".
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
    lines += line + "\n";
  };
  // What the search tries, in its order: opened and closed again, nothing written.
  for (const platform::PortInfo& port : platform::ListSerialPorts()) {
    // The port is opened and closed at once; only whether the open succeeds decides "usable".
    // Nothing is sent to the port.
    const platform::THandle h = platform::CreateFileW(port.path);
    if (h != platform::INVALID_HANDLE_VALUE) {
      platform::CloseHandle(h);
      show(port, "usable", {});
    } else {
      // The problem is read straight after the failed open, before any other call can change it. A
      // failed open that reports no reason is still listed, as "gone".
      platform::PortProblem problem = platform::LastOpenProblem();
      if (problem.reason.empty()) problem.reason = "gone";
      show(port, "not usable", problem);
    }
  }
  // Registered, but never searched: where the way to them is not safe, or leads to no terminal;
  // or the folder of virtual ports itself, where it is one the programs will not use.
  platform::PortProblem folder;
  // An empty dir with a reason means the virtual-port folder itself was refused. It is listed once
  // as a port named "virtual" with an empty path.
  const std::string dir = platform::VirtualPortsDir(&folder);
  if (dir.empty() && !folder.reason.empty()) show({"virtual", "", "", ""}, "not searched", folder);
  for (const platform::RegisteredPort& r : platform::RegisteredPorts(dir))
    if (!r.problem.reason.empty()) show(r.port, "not searched", r.problem);
  if (o.json) return PrintJson(QJsonDocument(all)) ? kExitOk : kExitOutput;
  return StandardOutput().Write(lines) ? kExitOk : kExitOutput;
}

// --- find, info

int FindAll(const Options& o) {
  // With no --port, PortsToSearch is asked once with an empty name. Ports from several --port
  // names are gathered into one list, in the order given.
  std::vector<platform::PortInfo> ports;
  for (const std::string& named : o.ports.empty() ? std::vector<std::string>{""} : o.ports)
    for (const platform::PortInfo& port : PortsToSearch(named)) ports.push_back(port);
  // The interrupt callback lets the survey stop early. A stopped survey writes nothing and returns
  // kExitOk; the signal ending is left to main.
  const StationSurvey survey =
      SurveyPorts(ports, RatesToSearch(o.baud), [] { return Interrupted(); });
  if (survey.stopped) return kExitOk;
  std::string lines;
  std::vector<std::vector<std::string>> rows;
  for (const EncoderAt& e : survey.encoders) {
    const std::string serial = recording::FieldText(e.identity.serial);
    const std::string part = recording::FieldText(e.identity.partNumber);
    const std::string firmware = protocol::FirmwareText(e.identity);
    // JSON here is JSON lines, one compact object per encoder, not one array. This lets a script
    // read each line on its own.
    if (o.json)
      lines += QJsonDocument(QJsonObject{{"port", Q(e.port.designation)},
                                         {"baud_rate", static_cast<qint64>(e.rate)},
                                         {"serial_number", Q(serial)},
                                         {"part_number", Q(part)},
                                         {"firmware", Q(firmware)}})
                   .toJson(QJsonDocument::Compact)
                   .toStdString() +
               "\n";
    else
      rows.push_back({e.port.designation, std::to_string(e.rate), serial, part, firmware});
  }
  // In text mode `lines` is still empty here, and the rows are aligned into columns before the
  // unusable ports are appended.
  if (!o.json) lines = platform::TextColumns(rows);
  for (const PortNotUsed& p : survey.notUsed) {
    // An empty reason is reported as "gone", as Ports does.
    const std::string reason = p.problem.reason.empty() ? "gone" : p.problem.reason;
    if (o.json) {
      QJsonObject j{{"port", Q(p.port.designation)}, {"not_usable", Q(reason)}};
      if (!p.problem.fix.empty()) j["fix"] = Q(p.problem.fix);
      lines += QJsonDocument(j).toJson(QJsonDocument::Compact).toStdString() + "\n";
    } else {
      lines += p.port.designation + ": not usable: " + reason +
               (p.problem.fix.empty() ? "" : "; " + p.problem.fix) + "\n";
    }
  }
  // The whole listing is written before the message that no encoder was found, and a failed write
  // takes precedence over that status.
  if (!StandardOutput().Write(lines)) return kExitOutput;
  if (survey.encoders.empty()) {
    // The message tells apart a machine with no serial port to search from ports searched without
    // an answer, e.g. "no encoder found on 4 port(s)".
    Say(ports.empty() ? "no encoder found: there is no serial port to search"
                      : "no encoder found on " + std::to_string(ports.size()) + " port(s)");
    return kExitNoEncoder;
  }
  return kExitOk;
}

int Info(const Options& o) {
  // Connect returns an exit status; Identity and Profile are read from the session only after it
  // returned kExitOk.
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  const protocol::Identity& id = session.Identity();
  const protocol::DeviceProfile& p = session.Profile();
  // A ring diameter of 1.0e8 or more is taken as unknown: null in JSON, "unknown" in text.
  const bool ringKnown = p.PremerKodeRinga < 1.0e8f;
  // A code the profile does not know leaves the resolution at what it is given.
  const bool resolutionKnown = protocol::DeriveProfile(id.partNumber, 0, 0).resolucija_bitov != 0;
  // The code is the two characters from offset 8 of the part number. The min keeps substr from
  // throwing on a part number shorter than 8, and substr itself clips the length, so a 9-character
  // part number gives a one-character code.
  const std::string code =
      recording::FieldText(id.partNumber.substr(std::min<size_t>(8, id.partNumber.size()), 2));
  if (o.json) {
    QJsonObject profile;
    profile["resolution_code"] = Q(code);
    // Unknown values become JSON null rather than the numbers the session reads positions with.
    // The text form still shows those numbers, marked as unknown.
    profile["resolution_bits"] = resolutionKnown ? QJsonValue(p.resolucija_bitov) : QJsonValue();
    profile["counts_per_revolution"] = resolutionKnown ? QJsonValue(p.Enkoder_CPR) : QJsonValue();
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
    r["header"] = Q(recording::FieldText(id.header));
    r["serial"] = Q(recording::FieldText(id.serial));
    r["part_number"] = Q(recording::FieldText(id.partNumber));
    r["firmware"] = Q(protocol::FirmwareText(id));
    r["profile"] = profile;
    return PrintJson(QJsonDocument(r)) ? kExitOk : kExitOutput;
  }
  // Text for people uses the user's locale separators through NumberText; the JSON numbers above
  // do not.
  const auto& s = UserNumbers();
  const std::string resolution = resolutionKnown
                                     ? std::to_string(p.resolucija_bitov) + " bit, " +
                                           std::to_string(p.Enkoder_CPR) + " counts per revolution"
                                     : "unknown: the part number's code \"" + code +
                                           "\" is none of 16 to 20; positions are read as " +
                                           std::to_string(p.resolucija_bitov) + " bit, " +
                                           std::to_string(p.Enkoder_CPR) + " counts per revolution";
  const std::string text =
      "port:           " + session.Port().designation + " (" + session.Port().path + ")\n" +
      "rate:           " + std::to_string(session.Rate()) + " baud\n" +
      "header:         " + recording::FieldText(id.header) + "\n" +
      "serial number:  " + recording::FieldText(id.serial) + "\n" +
      "part number:    " + recording::FieldText(id.partNumber) + "\n" +
      "firmware:       " + protocol::FirmwareText(id) + "\n" + "resolution:     " + resolution +
      "\n" + "turns:          " + (p.Multiturn == 1 ? "multiturn" : "single-turn") + "\n" +
      "ring diameter:  " +
      (ringKnown ? protocol::NumberText(p.PremerKodeRinga, 5, 1, s) + " mm" : "unknown") + "\n" +
      "air gap:        " + protocol::NumberText(p.AirGapK, 6, 2, s) + " × ln(level) + " +
      protocol::NumberText(p.AirGapN, 6, 1, s) + " µm (code length class " +
      std::to_string(p.EncDolzinaKode) + ")\n" +
      "self-cal limit: " + std::to_string(p.SelfCalTimeout) + " s";
  return Print(text) ? kExitOk : kExitOutput;
}

namespace {

// Order matters: "find" with --all must reach FindAll before the plain find/info test. Any name
// not matched gives kExitUsage.
int Run(const Options& o) {
  if (o.command == "ports") return Ports(o);
  if (o.command == "find" && o.all) return FindAll(o);
  if (o.command == "find" || o.command == "info") return Info(o);
  if (o.command == "read") return Read(o);
  if (o.command == "watch") return Watch(o);
  if (o.command == "zero" || o.command == "mt-reset" || o.command == "factory-reset")
    return Configure(o);
  if (o.command == "selfcal") return SelfCal(o);
  if (o.command == "check") return Check(o);
  if (o.command == "ring") return Ring(o);
  if (o.command == "stats") return Stats(o);
  return kExitUsage;
}

}  // namespace

int RunCommand(const Options& o) {
  // Only read, watch, check, ring and selfcal are flagged as running for a while.
  SayTheTime(o.command == "read" || o.command == "watch" || o.command == "check" ||
             o.command == "ring" || o.command == "selfcal");
  const int status = Run(o);
  // Results not written are neither a success nor a check's failure.
  if (StandardOutput().Failed() && (status == kExitOk || status == kExitFailed)) return kExitOutput;
  return status;
}

}  // namespace cli

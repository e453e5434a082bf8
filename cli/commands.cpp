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
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "cli/records.h"
#include "cli/session.h"
#include "core/protocol/calibration.h"
#include "core/protocol/measurement.h"
#include "core/recording/event.h"
#include "system/locale.h"
#include "system/port_list.h"

namespace cli {

namespace {

// The lines of a result, written whole in one go; false when they could not be.
bool Print(const std::string& lines) {
  return StandardOutput().Write(lines + "\n");
}

bool PrintJson(const QJsonDocument& document) {
  std::string text = document.toJson(QJsonDocument::Indented).toStdString();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return Print(text);
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

const platform::NumberSeparators& UserNumbers() {
  return platform::LocaleSeparators();
}

// --- ports

int Ports(const Options& o) {
  QJsonArray all;
  std::string lines;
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
  // Registered, but never searched: where the way to them is not safe, or leads to no terminal;
  // or the folder of virtual ports itself, where it is one the programs will not use.
  platform::PortProblem folder;
  const std::string dir = platform::VirtualPortsDir(&folder);
  if (dir.empty() && !folder.reason.empty()) show({"virtual", "", "", ""}, "not searched", folder);
  for (const platform::RegisteredPort& r : platform::RegisteredPorts(dir))
    if (!r.problem.reason.empty()) show(r.port, "not searched", r.problem);
  if (o.json) return PrintJson(QJsonDocument(all)) ? kExitOk : kExitOutput;
  return StandardOutput().Write(lines) ? kExitOk : kExitOutput;
}

// --- find, info

int Info(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  const protocol::Identity& id = session.Identity();
  const protocol::DeviceProfile& p = session.Profile();
  const bool ringKnown = p.PremerKodeRinga < 1.0e8f;
  // A code the profile does not know leaves the resolution at what it is given.
  const bool resolutionKnown = protocol::DeriveProfile(id.partNumber, 0, 0).resolucija_bitov != 0;
  const std::string code =
      recording::FieldText(id.partNumber.substr(std::min<size_t>(8, id.partNumber.size()), 2));
  if (o.json) {
    QJsonObject profile;
    profile["resolution_code"] = Q(code);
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

// --- read, watch

// Whether reading is to go on after `records` records.
bool More(const Options& o, int64_t records, Clock::time_point start) {
  if (o.count >= 0 && records >= o.count) return false;
  if (o.duration > 0 && Clock::now() - start >= std::chrono::duration<double>(o.duration))
    return false;
  return true;
}

// When reading ends by --duration, if it does.
std::optional<Clock::time_point> Deadline(const Options& o, Clock::time_point start) {
  if (!(o.duration > 0)) return std::nullopt;
  return start +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration));
}

// The lines --reconnect adds to JSON lines, and its summary.
struct Reconnections {
  int64_t records = 0;
  int gaps = 0;
  Clock::duration without{};  // the time without the encoder

  void Summary() const {
    const double seconds = std::chrono::duration<double>(without).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    Say(std::to_string(records) + " record(s), " + std::to_string(gaps) + " gap(s), " + text +
        " s without the encoder");
  }
};

recording::Event Now(decltype(recording::Event::what) what, Clock::time_point start) {
  return {std::chrono::system_clock::now(),
          static_cast<uint64_t>(
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()),
          std::move(what)};
}

int Read(const Options& o) {
  // A file that cannot be written is told before the port is touched; so is one that cannot be
  // added to.
  Output file;
  if (!o.output.empty()) {
    if (const auto error = file.Open(o.output, o.append)) {
      Say(*error);
      return kExitOutput;
    }
  }
  std::optional<std::string> header;  // the first line of the file added to
  if (o.append && o.format == Format::kCsv) {
    header = file.FirstLine(4096);
    if (header && *header != CsvHeader()) {
      Say(o.output +
          ": its first line is not this program's CSV header: records are not added "
          "to it");
      return kExitOutput;
    }
  }
  Output& out = o.output.empty() ? StandardOutput() : file;
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  if (!(o.append ? out.BeginAppending() : out.Begin())) return kExitOutput;
  if (o.format == Format::kCsv && !header && !out.Write(CsvHeader() + "\n")) return kExitOutput;
  const Clock::time_point start = Clock::now();
  const auto deadline = Deadline(o, start);
  Reconnections back;
  int status = kExitOk;
  while (More(o, back.records, start)) {
    Record r;
    status = session.Cycle(r, o.interval, start, deadline);
    if (status == kExitLost && o.reconnect) {
      const Clock::time_point lost = Clock::now();
      if (o.format == Format::kJsonLines &&
          !out.Write(recording::EventJsonLine(Now(recording::Lost{session.LostWhat()}, start)) +
                     "\n"))
        return kExitOutput;
      status = session.Reconnect(deadline);
      back.without += Clock::now() - lost;
      ++back.gaps;
      if (status != kExitOk) break;
      const recording::Found found =
          recording::FoundOf(session.Port().designation, session.Rate(), session.Identity());
      if (o.format == Format::kJsonLines &&
          !out.Write(recording::EventJsonLine(Now(found, start)) + "\n"))
        return kExitOutput;
      continue;
    }
    if (status != kExitOk) break;
    const std::string line = o.format == Format::kCsv         ? CsvLine(r)
                             : o.format == Format::kJsonLines ? JsonLine(r)
                                                              : TextLine(r, UserNumbers());
    if (!out.Write(line + "\n")) return kExitOutput;
    ++back.records;
  }
  if (o.reconnect) back.Summary();
  return status == kCycleCut ? kExitOk : status;
}

// The terminal's width in columns: its window's, else $COLUMNS, else 80.
size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    size_t n = 0;
    const std::string text = columns;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error == std::errc{} && end == text.data() + text.size() && n > 0 && n <= 10000) return n;
  }
  return 80;
}

// How many characters UTF-8 `text` holds.
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// UTF-8 `text` cut to its first `n` characters.
std::string FirstCharacters(const std::string& text, size_t n) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == n) break;
  return text.substr(0, at);
}

int Watch(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  Output& out = StandardOutput();
  // On a terminal the line is rewritten in place; the rest of a longer one cleared by an escape
  // sequence, or by blanks on a terminal that takes none. A line a cycle elsewhere.
  const bool terminal = ::isatty(STDOUT_FILENO);
  const char* term = std::getenv("TERM");
  const bool escapes = terminal && term && *term && std::string(term) != "dumb";
  size_t shown = 0;  // characters of the line on the terminal
  const Clock::time_point start = Clock::now();
  const auto deadline = Deadline(o, start);
  int status = kExitOk;
  for (int64_t records = 0; More(o, records, start); ++records) {
    Record r;
    status = session.Cycle(r, o.interval, start, deadline);
    if (status == kCycleCut) {
      status = kExitOk;
      break;
    }
    if (status != kExitOk) break;
    std::string line = TextLine(r, UserNumbers()).substr(26);
    if (terminal) {
      // Short of the last column, so the cursor never wraps to the next line.
      const size_t width = std::max<size_t>(TerminalColumns(), 2) - 1;
      line = FirstCharacters(line, width);
      const size_t length = Characters(line);
      line = "\r" + line +
             (escapes ? "\x1b[K" : std::string(shown > length ? shown - length : 0, ' '));
      shown = length;
    } else {
      line += "\n";
    }
    if (!out.Write(line)) return kExitOutput;
  }
  if (terminal && shown > 0 && !out.Write("\n")) return kExitOutput;
  return status;
}

// --- zero, mt-reset, factory-reset

int Configure(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  // As the window's operations: polling off, so the poll steps begin the cycle anew.
  session.RestartCycle();
  const Clock::time_point begun = Clock::now();
  if (o.command == "zero") {
    session.PollStep();  // a position to check first: none in error is made zero
    if (!session.Lost() && !ZeroAllowed(session)) {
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
  if (Interrupted()) return kExitOk;  // ended by the signal
  for (const std::string& failure : session.Failures()) Say(failure);
  if (!session.Failures().empty()) return kExitFailed;

  // Read back: did it take? After the window's pause between steps, the encoder's time to take
  // the last frame.
  session.Pause(100);
  if (Interrupted()) return kExitOk;
  session.RestartCycle();
  session.PollStep();
  if (session.Lost()) return kExitLost;
  const protocol::Reading r = session.LastReading();
  const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  ZeroReadBack zero = ZeroReadBack::kTook;
  std::optional<int32_t> speed;
  std::string result;
  if (o.command == "zero") {
    // The speed as well: a turning shaft is off zero by the time its position is read back.
    for (int step = 2; step <= 4 && !session.Lost(); ++step) session.PollStep();
    if (session.Lost()) return kExitLost;
    speed = session.LastReading().speed;
    zero = JudgeZero(r.ST_value, r.Encoder_Error, speed, session.Profile().Enkoder_CPR, seconds);
    result = "the position reads " + std::to_string(r.ST_value) + " counts";
    if (zero == ZeroReadBack::kTurned)
      result = "the shaft turns at " + std::to_string(*speed) + " counts/s; " + result;
  } else if (o.command == "mt-reset") {
    if (r.MT_value != 0) zero = ZeroReadBack::kNotTaken;
    result = session.Profile().Multiturn == 1
                 ? "the multiturn counter reads " + std::to_string(r.MT_value)
                 : "a single-turn encoder: its multiturn counter is always 0";
  } else {
    result = "the encoder answers";
  }
  const char* outcome = zero == ZeroReadBack::kTook       ? "took"
                        : zero == ZeroReadBack::kNotTaken ? "did not take"
                                                          : "not confirmed";
  bool written;
  if (o.json) {
    QJsonObject j;
    j["command"] = Q(o.command);
    j["port"] = Q(session.Port().designation);
    j["outcome"] = outcome;
    j["took"] =
        zero == ZeroReadBack::kTurned ? QJsonValue() : QJsonValue(zero == ZeroReadBack::kTook);
    j["counts"] = r.ST_value;
    j["degrees"] = MachineNumber(r.degrees, 8, 2);
    j["multiturn"] = r.MT_value;
    j["position_error"] = r.Encoder_Error;
    if (o.command == "zero") j["speed_counts_per_s"] = speed ? QJsonValue(*speed) : QJsonValue();
    written = PrintJson(QJsonDocument(j));
  } else {
    written = Print(o.command + ": " + outcome + ": " + result);
  }
  if (!written) return kExitOutput;
  return zero == ZeroReadBack::kTook       ? kExitOk
         : zero == ZeroReadBack::kNotTaken ? kExitFailed
                                           : kExitUnconfirmed;
}

// --- selfcal

int SelfCal(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  session.RestartCycle();
  const CalibrationOutcome outcome =
      SelfCalibrationSequence(session, session.Profile().SelfCalTimeout);
  session.EndProgress();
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
    if (!PrintJson(QJsonDocument(j))) return kExitOutput;
  } else {
    std::string line = "flags: ";
    for (size_t i = 0; i < flags.size(); ++i) line += (i ? ", " : "") + flags[i];
    // The window's report, line for line.
    std::string report = protocol::CalibrationReport(status, diameter, UserNumbers());
    for (size_t at; (at = report.find("\r\n")) != std::string::npos;) report.replace(at, 2, "\n");
    if (!Print("self-calibration: " + outcomeText + "\n" + (flags.empty() ? "flags: none" : line) +
               "\n" + report))
      return kExitOutput;
  }
  return pass.succeeded ? kExitOk : kExitFailed;
}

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

int Run(const Options& o) {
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

}  // namespace

int RunCommand(const Options& o) {
  const int status = Run(o);
  // Results not written are neither a success nor a check's failure.
  if (StandardOutput().Failed() && (status == kExitOk || status == kExitFailed)) return kExitOutput;
  return status;
}

}  // namespace cli

// tovra2-cli zero, mt-reset, factory-reset and selfcal.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/operation_log.h"
#include "cli/records.h"
#include "cli/session.h"
#include "core/operations/sequences.h"
#include "core/protocol/calibration.h"

namespace cli {

namespace {
// The log made ready before the port is opened, the encoder found, the operation's start
// logged: kExitOk, or the exit status.
int Begin(const Options& o, Session& session, OperationLog& log) {
  // The log is opened before the port, so a --log file that cannot be written ends the command
  // before the encoder is contacted. An empty --log path opens nothing and succeeds.
  if (!log.Open(o.log)) return kExitOutput;
  if (const int status = session.Connect(); status != kExitOk) return status;
  // The "started" event is written only once the encoder is connected, so the log never holds an
  // operation on an encoder that was not found.
  if (!log.Started(OperationLog::NameOf(o.command), session)) return kExitOutput;
  return kExitOk;
}
}  // namespace

// --- zero, mt-reset, factory-reset

int Configure(const Options& o) {
  Session session(o);
  OperationLog log;
  if (const int status = Begin(o, session, log); status != kExitOk) return status;
  // As the window's operations: polling off, so the poll steps begin the cycle anew.
  session.RestartCycle();
  // Time is counted from before the sequence. The seconds passed to JudgeZero cover the whole
  // operation and its read-back.
  const Clock::time_point begun = Clock::now();
  if (o.command == "zero") {
    session.PollStep();  // a position to check first: none in error is made zero
    // When the poll step lost the connection, the refusal is skipped so that the lost status below
    // is returned instead.
    if (!session.Lost() && !ZeroAllowed(session)) {
      Say(session.Unit() + ": the encoder reports a position error: no zero set");
      log.Finished("refused: the encoder reports a position error");
      return kExitFailed;
    }
    // The cycle is restarted after the check's poll step, so SetZeroSequence begins from the start
    // of a cycle as the other two sequences do.
    session.RestartCycle();
    SetZeroSequence(session);
  } else if (o.command == "mt-reset") {
    MultiturnResetSequence(session);
  } else {
    FactoryResetSequence(session);
  }
  // The order gives the status: lost first, then interrupted (reported as OK, the log's destructor
  // writing "interrupted"), then the encoder's failures.
  if (session.Lost()) return kExitLost;
  if (Interrupted()) return kExitOk;  // ended by the signal
  // Every failure is said, but the log's outcome names only the first.
  for (const std::string& failure : session.Failures()) Say(failure);
  if (!session.Failures().empty()) {
    log.Finished("failed: " + session.Failures().front());
    return kExitFailed;
  }

  // Read back: did it take? After the window's pause between steps, the encoder's time to take
  // the last frame.
  session.Pause(100);
  // A signal during the pause ends the command with nothing read back. The log still closes
  // through its destructor.
  if (Interrupted()) return kExitOk;
  session.RestartCycle();
  // One poll step after a restart supplies the reading judged below. For zero, the further steps
  // add only the speed.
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
    // JudgeZero weighs the position, its error bit, the speed, the counts per revolution and the
    // elapsed seconds. A shaft that turned makes the result kTurned rather than kNotTaken.
    zero = JudgeZero(r.ST_value, r.Encoder_Error, speed, session.Profile().Enkoder_CPR, seconds);
    result = "the position reads " + std::to_string(r.ST_value) + " counts";
    if (zero == ZeroReadBack::kTurned)
      result = "the shaft turns at " + std::to_string(*speed) + " counts/s; " + result;
  } else if (o.command == "mt-reset") {
    // Any nonzero counter after mt-reset means it did not take. A single-turn encoder always reads
    // 0 and so is reported as having taken.
    if (r.MT_value != 0) zero = ZeroReadBack::kNotTaken;
    result = session.Profile().Multiturn == 1
                 ? "the multiturn counter reads " + std::to_string(r.MT_value)
                 : "a single-turn encoder: its multiturn counter is always 0";
  } else {
    // For factory-reset, the poll step's answer alone is the read-back, and `zero` stays kTook.
    result = "the encoder answers";
  }
  const char* outcome = zero == ZeroReadBack::kTook       ? "took"
                        : zero == ZeroReadBack::kNotTaken ? "did not take"
                                                          : "not confirmed";
  // The log's outcome is written before the result is printed, so the log holds it even when
  // standard output then fails.
  const bool logged = log.Finished(std::string(outcome) + ": " + result);
  bool written;
  if (o.json) {
    QJsonObject j;
    j["command"] = Q(o.command);
    j["port"] = Q(session.Port().designation);
    j["serial"] = Q(recording::FieldText(session.Identity().serial));
    j["part_number"] = Q(recording::FieldText(session.Identity().partNumber));
    j["outcome"] = outcome;
    // "took" is null when the read-back could not confirm the zero, true or false otherwise.
    j["took"] =
        zero == ZeroReadBack::kTurned ? QJsonValue() : QJsonValue(zero == ZeroReadBack::kTook);
    j["counts"] = r.ST_value;
    j["degrees"] = MachineNumber(r.degrees, 8, 2);
    j["multiturn"] = r.MT_value;
    j["position_error"] = r.Encoder_Error;
    // "speed_counts_per_s" appears only for zero; it is null if no speed was read.
    if (o.command == "zero") j["speed_counts_per_s"] = speed ? QJsonValue(*speed) : QJsonValue();
    written = PrintJson(QJsonDocument(j));
  } else {
    written = Print(session.Unit() + "\n" + o.command + ": " + outcome + ": " + result);
  }
  // A failed write of either the result or the log wins over the outcome's own status.
  if (!written || !logged) return kExitOutput;
  // The three read-back results map to three statuses: OK, a failed check, and kExitUnconfirmed
  // for a shaft that turned.
  return zero == ZeroReadBack::kTook       ? kExitOk
         : zero == ZeroReadBack::kNotTaken ? kExitFailed
                                           : kExitUnconfirmed;
}

// --- selfcal

int SelfCal(const Options& o) {
  Session session(o);
  OperationLog log;
  if (const int status = Begin(o, session, log); status != kExitOk) return status;
  session.RestartCycle();
  // The time limit given to the sequence is the profile's SelfCalTimeout, the figure info shows as
  // "self-cal limit".
  const CalibrationOutcome outcome =
      SelfCalibrationSequence(session, session.Profile().SelfCalTimeout);
  // Any progress line is ended before results or errors are written.
  session.EndProgress();
  // A failed outcome returns kExitLost just as a lost connection does. Nothing is printed, and the
  // log closes through its destructor.
  if (session.Lost() || outcome.failed) return kExitLost;
  const CalibrationPass& pass = session.LastPass();
  const protocol::CalibrationStatus& status = pass.status;
  std::vector<std::string> flags;
  // Flags are named in kCalibrationFlags' order, each whose mask bit is set in the status word.
  for (const protocol::CalibrationFlag& flag : protocol::kCalibrationFlags)
    if (status.status & flag.mask) flags.push_back(flag.name);
  const float diameter = session.Profile().PremerKodeRinga;
  // EstimateAccuracy may give no estimate. Both accuracy fields are then null in the JSON.
  const auto accuracy = protocol::EstimateAccuracy(
      status.eccentricity, diameter, (status.status & protocol::kCalNoCorrection) != 0);
  // The first true case wins: succeeded, then finished, then interrupted, else the time limit ran
  // out.
  const std::string outcomeText = pass.succeeded  ? "successful"
                                  : pass.finished ? "finished, not successful"
                                  : Interrupted() ? "interrupted"
                                                  : "not finished within the time limit";
  std::string named;
  // The flags become ": a, b" after the outcome in the log, and add nothing when there are none.
  for (const std::string& f : flags) named += (named.empty() ? ": " : ", ") + f;
  const bool logged = log.Finished(outcomeText + named);
  if (o.json) {
    QJsonArray names;
    for (const std::string& f : flags) names.append(Q(f));
    QJsonObject j;
    j["port"] = Q(session.Port().designation);
    j["serial"] = Q(recording::FieldText(session.Identity().serial));
    j["part_number"] = Q(recording::FieldText(session.Identity().partNumber));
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
    // elapsed_s treats progress as tenths of a second: 153 gives 15.3.
    j["elapsed_s"] = pass.progress / 10.0;
    if (!PrintJson(QJsonDocument(j))) return kExitOutput;
  } else {
    std::string line = "flags: ";
    for (size_t i = 0; i < flags.size(); ++i) line += (i ? ", " : "") + flags[i];
    // The window's report, line for line.
    std::string report = protocol::CalibrationReport(status, diameter, UserNumbers());
    // The report's CRLF line ends become LF so the output has one kind of line end.
    for (size_t at; (at = report.find("\r\n")) != std::string::npos;) report.replace(at, 2, "\n");
    if (!Print(session.Unit() + "\nself-calibration: " + outcomeText + "\n" +
               (flags.empty() ? "flags: none" : line) + "\n" + report))
      return kExitOutput;
  }
  // The log's failure is reported only after the result has been printed.
  if (!logged) return kExitOutput;
  // A pass that finished without success, an interrupted one and one out of time all give
  // kExitFailed.
  return pass.succeeded ? kExitOk : kExitFailed;
}

}  // namespace cli

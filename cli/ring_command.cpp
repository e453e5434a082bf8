// tovra2-cli ring: the code ring's mounting over whole turns, judged against tolerances, and
// which way to move the ring.
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/station.h"
#include "cli/terminal_line.h"
#include "core/link/exchange.h"
#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring.h"
#include "core/mounting/ring_report.h"
#include "core/mounting/ring_verdict.h"
#include "core/protocol/calibration.h"
#include "core/protocol/profile.h"
#include "system/text_columns.h"

namespace cli {

namespace {

using recording::Judgement;

// A leading blank, so the unit follows a number directly, as in "12.3 µm".
const std::string kMicrometres = " \u00B5m";
// Put in place of any value the report does not have: a mean, a fit or a harmonic.
const std::string kNone = "\u2014";

// Every quantity of the ring report is formatted by this one call, with the user's separators `s`,
// so the figures all agree in form.
std::string Number(double value, const platform::NumberSeparators& s) {
  return protocol::NumberText(value, 9, 1, s);
}

// A harmonic that was not fitted shows only the dash; otherwise its amplitude with `unit`, then
// "at" and the angle of its peak in degrees.
std::string HarmonicText(const std::optional<recording::Harmonic>& h, const std::string& unit,
                         const platform::NumberSeparators& s) {
  if (!h) return kNone;
  return Number(h->amplitude, s) + unit + " at " + Number(h->peakDegrees, s) + "\u00B0";
}

// The turns read: "Turns 1–4, 3 whole of 3 asked, in 6.2 s: 1,234 readings, 2 left out; 100 % of
// the circle read".
std::string TurnsText(const recording::MountingProfile& mounting, int64_t asked,
                      const platform::NumberSeparators& s) {
  const recording::RingProfile& profile = mounting.Profile();
  const std::optional<recording::RingSpan> span = mounting.Span();
  std::string text;
  // With no span, the turn range and the time are left out, but the counts and the circle's
  // coverage below still follow.
  if (!span) {
    text = "No reading with an angle";
  } else {
    // The seconds between the first and the last reading of the span, as a fraction.
    const double seconds = std::chrono::duration<double>(span->to - span->from).count();
    // A single turn reads "Turn 3"; several read "Turns 1–4", joined by an en dash.
    text = (span->firstTurn == span->lastTurn ? "Turn " + std::to_string(span->firstTurn)
                                              : "Turns " + std::to_string(span->firstTurn) +
                                                    "\u2013" + std::to_string(span->lastTurn)) +
           ", " + std::to_string(mounting.WholeTurnsHeld()) + " whole of " + std::to_string(asked) +
           " asked, in " + protocol::NumberText(seconds, 9, 1, s) + " s";
  }
  text += ": " + protocol::NumberText(profile.Count(), 20, 0, s) + " readings, " +
          protocol::NumberText(profile.Skipped(), 20, 0, s) + " left out; " +
          recording::CircleReadText(profile);
  // Says that the turns shown are only those read after the mounting changed, not all read since
  // the start.
  if (mounting.Started() == recording::RingStart::kChanged)
    text += "; since the mounting changed while reading";
  return text;
}

// The mounting: the means, the eccentricity and the harmonics of the air gap and the level.
std::string MountingText(const recording::MountingReport& m, const platform::NumberSeparators& s) {
  // Each mean is optional on its own, so a missing gap mean and a present level mean can show side
  // by side.
  std::string text =
      "Mean air gap " + (m.airGap.mean ? Number(*m.airGap.mean, s) + kMicrometres : kNone) +
      ", mean signal level " + (m.signalLevel.mean ? Number(*m.signalLevel.mean, s) : kNone) + "\n";
  // Without a fitted eccentricity the line reads "Eccentricity — (not fitted)".
  text += "Eccentricity " +
          (m.eccentricity ? Number(m.eccentricity->micrometres, s) + kMicrometres + " at " +
                                Number(m.eccentricity->degrees, s) +
                                "\u00B0, where the gap is "
                                "widest"
                          : kNone + " (not fitted)") +
          "\n";
  // A header row, then one row for each order from 1 to kMaxOrder; both harmonic arrays are
  // indexed by order minus one.
  std::vector<std::vector<std::string>> rows = {{"Harmonic", "Air gap", "Signal level"}};
  for (int k = 1; k <= recording::HarmonicFit::kMaxOrder; ++k) {
    const auto at = static_cast<size_t>(k - 1);
    rows.push_back({std::to_string(k), HarmonicText(m.airGap.harmonics[at], kMicrometres, s),
                    HarmonicText(m.signalLevel.harmonics[at], "", s)});
  }
  // The table is appended under the two lines of means and eccentricity.
  return text + platform::TextColumns(rows);
}

// Three cases: no status at all (the request did not complete), a status that reports no run, or
// the encoder's figures printed as whole numbers.
std::string CalibrationText(const std::optional<protocol::CalibrationStatus>& status) {
  if (!status) return "The encoder's last self-calibration: not read";
  if (!status->Reported()) return "The encoder's last self-calibration: not run";
  return "The encoder's last self-calibration: eccentricity " +
         std::to_string(status->eccentricity) + kMicrometres + " at " +
         std::to_string(status->angle) + "\u00B0, radial shift " + std::to_string(status->shift) +
         kMicrometres + ", counter " + std::to_string(status->Counter());
}

// "Work order W-17, customer ACME, machine Press 4, operator J. Doe\n", the fields given.
std::string WorkOrderText(const recording::WorkOrder& order) {
  // Empty fields are skipped and the rest are joined by ", ". With only the customer "ACME" given,
  // the result is "Customer ACME\n".
  std::string text;
  for (const auto& [name, field] :
       {std::pair{"work order", &order.number}, std::pair{"customer", &order.customer},
        std::pair{"machine", &order.machine}, std::pair{"operator", &order.operatorName}})
    if (!field->empty()) text += (text.empty() ? "" : ", ") + std::string(name) + " " + *field;
  // With no field given, nothing is added, so the report gets no blank line.
  if (text.empty()) return text;
  // Only the first letter of the first field's name is raised to upper case.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + "\n";
}

}  // namespace

// --- ring

int RingOn(const Options& o, Session& session) {
  // The encoder's own figures of the ring's mounting: a read, as the window's status request.
  std::optional<protocol::CalibrationStatus> calibration;
  ByteString reply;
  // A status request that fails does not stop the ring: `calibration` stays empty and the report
  // says "not read".
  if (session.StatusRequest(reply) == kReplyComplete)
    calibration = protocol::ReadCalibrationStatus(reply);

  // Whole turns, as fast as the line allows, until there are enough of them and they cover the
  // circle, or --max-time is gone.
  recording::MountingProfile mounting;
  const Clock::time_point start = Clock::now();
  // --max-time is in seconds as a double and is converted to the clock's own duration.
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.maxTime));
  const auto asked = static_cast<uint64_t>(o.turns);
  // Both conditions must hold: enough whole turns, and the circle covered.
  const auto enough = [&] {
    return mounting.WholeTurnsHeld() >= asked && recording::CircleCovered(mounting.Profile());
  };
  // The note on what the mounting is judged on is said once, two seconds in, and only if the turns
  // are not yet enough.
  bool told = false;
  while (!enough()) {
    ShowProgress(session.Port().designation + ": " + CircleProgressText(mounting.Profile()) + ", " +
                 std::to_string(mounting.WholeTurnsHeld()) + " of " + std::to_string(asked) +
                 " whole turns, " + TimeLeftText(deadline));
    if (!told && Clock::now() - start >= std::chrono::seconds(2)) {
      Say(session.Port().designation + ": " + recording::CircleReadText(mounting.Profile()) +
          " so far, " + std::to_string(mounting.WholeTurnsHeld()) +
          " whole turn(s): the mounting is judged on " + std::to_string(o.turns) +
          " whole turn(s) over " + CircleWanted(o));
      told = true;
    }
    Record r;
    // An interval of 0 cycles as fast as the line allows.
    const int status = session.Cycle(r, 0, start, deadline);
    // A cut with no end signal means the deadline passed, so what was read is still reported; a
    // cut by a signal returns on the next line.
    if (status == kCycleCut && !Interrupted()) break;  // --max-time
    if (status != kExitOk) return status;
    mounting.Add(r, r.utc);
  }
  // The progress line is cleared before the messages below, so they do not share its line.
  ClearProgress();
  // Turns short of those asked are said on standard error, and also make the overall judgement
  // below "not judged" when no tolerance is given.
  const recording::TurnsRead turns{mounting.WholeTurnsHeld(), asked};
  if (turns.Short())
    Say(session.Port().designation + ": " + std::to_string(turns.whole) + " of " +
        std::to_string(o.turns) + " whole turn(s) read within --max-time");
  if (mounting.Changes() > 0)
    Say(session.Port().designation +
        ": the mounting changed while reading: the report holds the turns since");

  const protocol::Identity& id = session.Identity();
  // Tolerances that are not set give the verdict no criteria, which the overall judgement below
  // relies on.
  const recording::Tolerances tolerances{o.maxEccentricity, o.minSignal, o.airGap};
  const recording::RingReport report = recording::MakeRingReport(
      recording::FieldText(id.serial), recording::FieldText(id.partNumber),
      protocol::FirmwareText(id), std::chrono::system_clock::now(), mounting.Span(),
      mounting.Profile(), tolerances, calibration, turns,
      {o.workOrder, o.customer, o.machine, o.operatorName});
  const recording::MountingVerdict& verdict = report.verdict;

  // --json prints the whole report as one compact JSON line; otherwise the text report has the
  // same parts.
  if (o.json) {
    if (!Print(QJsonDocument(recording::RingReportJson(report))
                   .toJson(QJsonDocument::Compact)
                   .toStdString()))
      return kExitOutput;
  } else {
    // The text uses the user's number separators, as the window shows them.
    const auto& s = UserNumbers();
    const std::string text = session.Unit() + "\n" + WorkOrderText(report.order) +
                             TurnsText(mounting, o.turns, s) + "\n" +
                             MountingText(report.mounting, s) + CalibrationText(calibration) +
                             "\n" + recording::VerdictText(verdict, tolerances, report.profile, s);
    // A failure to print ends the command with kExitOutput, before any judgement.
    if (!Print(text)) return kExitOutput;
  }
  // Without a tolerance nothing fails: the report is whole once the circle is covered by the
  // whole turns asked.
  const Judgement overall = !verdict.criteria.empty() ? verdict.overall
                            : recording::CircleCovered(report.profile) && !turns.Short()
                                ? Judgement::kPass
                                : Judgement::kNotJudged;
  // Pass gives kExitOk, fail gives kExitFailed, and anything else gives kExitNotJudged.
  return overall == Judgement::kPass   ? kExitOk
         : overall == Judgement::kFail ? kExitFailed
                                       : kExitNotJudged;
}

// OnEncoders runs RingOn for each encoder chosen; the encoder's index is not used.
int Ring(const Options& o) {
  return OnEncoders(o, [&o](Session& session, size_t) { return RingOn(o, session); });
}

}  // namespace cli

// tovra2-cli read and watch: records as they come.
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/terminal_line.h"
#include "core/recording/event.h"
#include "core/recording/time_line.h"
#include "core/recording/without_encoder.h"

namespace cli {

namespace {

using recording::EpochMs;

// --- read, watch

// The lines --reconnect adds to JSON lines, and its summary.
struct Reconnections {
  int64_t records = 0;
  int gaps = 0;
  // The time without the encoder, from the times the records and events are stamped with, as
  // stats counts it in the file.
  recording::WithoutEncoder without;

  // The summary at `nowMs`, the end of the run: a loss still going on counts up to it.
  void Summary(int64_t nowMs) const {
    const int64_t ms = without.Ms(INT64_MIN, INT64_MAX, nowMs);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    Say(std::to_string(records) + " record(s), " + std::to_string(gaps) + " gap(s), " + text +
        " s without the encoder");
  }
};

// An event now on the time line `session`'s records of the run from `start` are stamped from.
recording::Event Now(decltype(recording::Event::what) what, Session& session,
                     Clock::time_point start) {
  return session.TimeLineFrom(start).Stamped(std::move(what));
}

// The wall clock's steps seen since: clock events in JSON lines; said on standard error for CSV
// and text, which hold no events. False when the output could not be written.
bool TellClockSteps(Session& session, Clock::time_point start, Format format, Output& out) {
  for (const recording::Event& step : session.TimeLineFrom(start).TakeSteps()) {
    if (format == Format::kJsonLines) {
      if (!out.Write(recording::EventJsonLine(step) + "\n")) return false;
    } else {
      Say(recording::ClockStepText(std::get<recording::ClockStep>(step.what)) +
          ": the records' times go on from the run's own clock");
    }
  }
  return true;
}

}  // namespace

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
  if (o.append) {
    if (const auto refused = file.Appendable(FileFormatOf(o.format))) {
      Say(*refused);
      return kExitOutput;
    }
  }
  Output& out = o.output.empty() ? StandardOutput() : file;
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  if (!(o.append ? out.BeginAppending() : out.Begin())) return kExitOutput;
  if (o.format == Format::kCsv && out.HeaderDue() && !out.Write(CsvHeader() + "\n"))
    return kExitOutput;
  const Clock::time_point start = Clock::now();
  const auto deadline = Deadline(o, start);
  Reconnections back;
  int status = kExitOk;
  while (More(o, back.records, start)) {
    Record r;
    status = session.Cycle(r, o.interval, start, deadline);
    if (status == kExitLost && o.reconnect) {
      const recording::Event lost = Now(recording::Lost{session.LostWhat()}, session, start);
      back.without.Lost(EpochMs(lost.utc));
      ++back.gaps;
      if (o.format == Format::kJsonLines && !out.Write(recording::EventJsonLine(lost) + "\n"))
        return kExitOutput;
      const protocol::Identity was = session.Identity();
      // Other encoders met meanwhile: events in JSON lines (standard error names them for all).
      status = session.Reconnect(deadline, [&](const recording::Another& another) {
        return o.format != Format::kJsonLines ||
               out.Write(recording::EventJsonLine(Now(another, session, start)) + "\n");
      });
      if (status != kExitOk) break;
      // Only JSON lines say whose the records are (--any-encoder).
      if (!SameEncoder(session.Identity(), was) && o.format != Format::kJsonLines) {
        Say(std::string(o.format == Format::kCsv ? "the CSV" : "the text") +
            " ends here: its records cannot say which encoder they are of (JSON lines can: "
            "--format jsonl)");
        status = kExitAnother;
        break;
      }
      const recording::Found found =
          recording::FoundOf(session.Port().designation, session.Rate(), session.Identity());
      if (o.format == Format::kJsonLines &&
          !out.Write(recording::EventJsonLine(Now(found, session, start)) + "\n"))
        return kExitOutput;
      continue;
    }
    if (status != kExitOk) break;
    if (!TellClockSteps(session, start, o.format, out)) return kExitOutput;
    const std::string line = o.format == Format::kCsv         ? CsvLine(r)
                             : o.format == Format::kJsonLines ? JsonLine(r)
                                                              : TextLine(r, UserNumbers());
    if (!out.Write(line + "\n")) return kExitOutput;
    ++back.records;
    back.without.Record(EpochMs(r.utc));
  }
  if (o.reconnect) back.Summary(EpochMs(session.TimeLineFrom(start).Now().utc));
  return status == kCycleCut ? kExitOk : status;
}

int Watch(const Options& o) {
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  Output& out = StandardOutput();
  // On a terminal the line is rewritten in place; a line a cycle elsewhere.
  TerminalLine terminal(STDOUT_FILENO);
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
    const std::string line = TextLine(r, UserNumbers()).substr(26);
    if (!out.Write(terminal.OnTerminal() ? terminal.Rewritten(line) : line + "\n"))
      return kExitOutput;
  }
  if (const std::string end = terminal.Ended(); !end.empty() && !out.Write(end)) return kExitOutput;
  return status;
}

}  // namespace cli

// tovra2-cli read and watch: records as they come.
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/station.h"
#include "cli/terminal_line.h"
#include "core/recording/event.h"
#include "core/recording/file_rules.h"
#include "core/recording/format.h"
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

  // The summary at `nowMs`, the end of the run: a loss still going on counts up to it. `whose`:
  // the encoder it is of, where several were read.
  void Summary(int64_t nowMs, const std::string& whose = {}) const {
    const int64_t ms = without.Ms(INT64_MIN, INT64_MAX, nowMs);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    Say((whose.empty() ? "" : whose + ": ") + std::to_string(records) + " record(s), " +
        std::to_string(gaps) + " gap(s), " + text + " s without the encoder");
  }
};

// Where one encoder's lines go: an output of its own, or a station's one file of JSON lines,
// which a line at a time takes from each encoder, every line naming its encoder.
struct Lines {
  Output& out;
  std::mutex* shared = nullptr;
  std::string serial;  // on every line of a station's one file

  bool Write(const std::string& text) {
    if (!shared) return out.Write(text);
    const std::lock_guard<std::mutex> lock(*shared);
    return out.Write(text);
  }
  bool Write(const recording::Event& event) {
    return Write(recording::EventJsonLine(event, serial) + "\n");
  }
};

// An event now on the time line `session`'s records of the run from `start` are stamped from.
recording::Event Now(decltype(recording::Event::what) what, Session& session,
                     Clock::time_point start) {
  return session.TimeLineFrom(start).Stamped(std::move(what));
}

// The wall clock's steps seen since: clock events in JSON lines; said on standard error for CSV
// and text, which hold no events. False when the output could not be written.
bool TellClockSteps(Session& session, Clock::time_point start, Format format, Lines& out) {
  for (const recording::Event& step : session.TimeLineFrom(start).TakeSteps()) {
    if (format == Format::kJsonLines) {
      if (!out.Write(step)) return false;
    } else {
      Say(recording::ClockStepText(std::get<recording::ClockStep>(step.what)) +
          ": the records' times go on from the run's own clock");
    }
  }
  return true;
}

// Reads `session`'s encoder into `out` from `start` until the options say to stop: its status.
int ReadRecords(const Options& o, Session& session, Lines& out, Reconnections& back,
                Clock::time_point start) {
  const auto deadline = Deadline(o, start);
  int status = kExitOk;
  while (More(o, back.records, start)) {
    Record r;
    status = session.Cycle(r, o.interval, start, deadline);
    if (status == kExitLost && o.reconnect) {
      const recording::Event lost = Now(recording::Lost{session.LostWhat()}, session, start);
      back.without.Lost(EpochMs(lost.utc));
      ++back.gaps;
      if (o.format == Format::kJsonLines && !out.Write(lost)) return kExitOutput;
      const protocol::Identity was = session.Identity();
      // Other encoders met meanwhile: events in JSON lines (standard error names them for all);
      // a station's file holds only its own encoders' lines.
      status = session.Reconnect(deadline, [&](const recording::Another& another) {
        return o.format != Format::kJsonLines || !out.serial.empty() ||
               out.Write(Now(another, session, start));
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
      if (o.format == Format::kJsonLines && !out.Write(Now(found, session, start)))
        return kExitOutput;
      continue;
    }
    if (status != kExitOk) break;
    if (!TellClockSteps(session, start, o.format, out)) return kExitOutput;
    const std::string line = o.format == Format::kCsv         ? CsvLine(r)
                             : o.format == Format::kJsonLines ? JsonLine(r, out.serial)
                                                              : TextLine(r, UserNumbers());
    if (!out.Write(line + "\n")) return kExitOutput;
    ++back.records;
    back.without.Record(EpochMs(r.utc));
  }
  return status == kCycleCut ? kExitOk : status;
}

// Makes `out`, opened on `path` (empty: standard output), ready for the records: emptied, or
// made ready to add to (--append), with a CSV's header. False, said, when it cannot be.
bool Ready(const Options& o, Output& out) {
  if (!(o.append ? out.BeginAppending() : out.Begin())) return false;
  return o.format != Format::kCsv || !out.HeaderDue() || out.Write(CsvHeader() + "\n");
}

// Opens the file `path` for the records (told before any port is touched by a single encoder's
// read): false, said, when it cannot be written or added to.
bool OpenFor(const Options& o, const std::string& path, Output& file) {
  if (const auto error = file.Open(path, o.append)) {
    Say(*error);
    return false;
  }
  if (o.append) {
    if (const auto refused = file.Appendable(FileFormatOf(o.format))) {
      Say(*refused);
      return false;
    }
  }
  return true;
}

// read of several encoders: JSON lines into one file (or standard output), every line naming
// its encoder; or a file per encoder, named by its serial number.
int ReadStation(const Options& o) {
  auto chosen = StationEncoders(o);
  if (const int* status = std::get_if<int>(&chosen))
    return *status == kCycleCut ? kExitOk : *status;
  const std::vector<EncoderAt> encoders = std::get<std::vector<EncoderAt>>(std::move(chosen));
  const bool perEncoder = recording::NamesAFilePerEncoder(o.output);
  std::vector<std::unique_ptr<Output>> files;
  std::vector<std::string> paths;
  for (const EncoderAt& encoder : encoders) {
    if (!perEncoder && !files.empty()) break;
    const std::string path =
        perEncoder ? recording::PathForEncoder(o.output, SerialOf(encoder)) : o.output;
    if (std::count(paths.begin(), paths.end(), path)) {
      Say("--output: two encoders' serial numbers give one file, " + path +
          ": name the files by something else as well");
      return kExitUsage;
    }
    paths.push_back(path);
    files.push_back(std::make_unique<Output>());
    if (!path.empty() && !OpenFor(o, path, *files.back())) return kExitOutput;
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!Ready(o, paths[i].empty() ? StandardOutput() : *files[i])) return kExitOutput;

  std::mutex shared;
  // Each encoder's summary, said in the station's order at the end: an encoder plugged in while
  // the others are read (--all) has a place after theirs.
  std::mutex summaries;
  std::map<size_t, std::pair<Reconnections, int64_t>> ended;
  Station station(o, encoders);
  const Clock::time_point start = Clock::now();
  const std::vector<int> statuses = station.RunTakingLater([&](Session& session, size_t i) -> int {
    const std::string serial = SerialOf(station.Encoder(i));
    // A file of its own for one plugged in later, opened now.
    Output later;
    if (perEncoder && i >= files.size()) {
      const std::string path = recording::PathForEncoder(o.output, serial);
      if (std::count(paths.begin(), paths.end(), path)) {
        Say("--output: two encoders' serial numbers give one file, " + path + ": " + serial +
            " is not read");
        return kExitUsage;
      }
      if (!OpenFor(o, path, later) || !Ready(o, later)) return kExitOutput;
    }
    Output& file = perEncoder         ? (i < files.size() ? *files[i] : later)
                   : paths[0].empty() ? StandardOutput()
                                      : *files[0];
    Lines out{file, perEncoder ? nullptr : &shared, perEncoder ? std::string() : serial};
    Reconnections back;
    const int status = ReadRecords(o, session, out, back, start);
    if (status == kExitOutput && !perEncoder) station.Halt();  // the one file is the others' too
    const std::lock_guard<std::mutex> lock(summaries);
    ended[i] = {back, EpochMs(session.TimeLineFrom(start).Now().utc)};
    return status;
  });
  for (const auto& [place, summary] : ended)
    summary.first.Summary(summary.second, SerialOf(station.Encoder(place)));
  // The first failure to write, else the first other.
  if (std::count(statuses.begin(), statuses.end(), kExitOutput)) return kExitOutput;
  for (const int status : statuses)
    if (status != kExitOk) return status;
  return kExitOk;
}

}  // namespace

int Read(const Options& o) {
  if (o.Station()) return ReadStation(o);
  // A file that cannot be written is told before the port is touched; so is one that cannot be
  // added to.
  Output file;
  if (!o.output.empty()) {
    const std::string path = recording::NamesAFilePerEncoder(o.output) ? std::string() : o.output;
    if (!path.empty() && !OpenFor(o, path, file)) return kExitOutput;
  }
  Session session(o);
  if (const int status = session.Connect(); status != kExitOk) return status;
  // A file named by the encoder's serial number, once that is known.
  if (recording::NamesAFilePerEncoder(o.output) &&
      !OpenFor(o,
               recording::PathForEncoder(o.output, recording::FieldText(session.Identity().serial)),
               file))
    return kExitOutput;
  Output& out = o.output.empty() ? StandardOutput() : file;
  if (!Ready(o, out)) return kExitOutput;
  const Clock::time_point start = Clock::now();
  Reconnections back;
  Lines lines{out, nullptr, {}};
  const int status = ReadRecords(o, session, lines, back, start);
  if (o.reconnect && status != kExitOutput)
    back.Summary(EpochMs(session.TimeLineFrom(start).Now().utc));
  return status;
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

// tovra2-cli read and watch: records as they come.
#include <sys/ioctl.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "cli/session.h"
#include "core/recording/event.h"
#include "core/recording/time_line.h"
#include "core/recording/without_encoder.h"

namespace cli {

namespace {

// --- read, watch

int64_t EpochMs(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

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

}  // namespace cli

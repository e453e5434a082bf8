// tovra2-cli stats: statistics of a recording, or of a stretch of it.
#include <QJsonDocument>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "core/recording/own_times.h"
#include "core/recording/reader.h"
#include "core/recording/statistics.h"
#include "core/recording/store.h"
#include "core/recording/typed_time.h"
#include "system/printable.h"

namespace cli {

namespace {

using std::chrono::system_clock;

using recording::EpochMs;

// Epoch milliseconds as a system_clock point, the form the stretch and time-text helpers take.
system_clock::time_point At(int64_t ms) {
  return system_clock::time_point(std::chrono::milliseconds(ms));
}

// A recording read into the store as the scope holds it: the records on its time axis, each
// event placed among them.
class Placing : public recording::RecordingSink {
 public:
  // Each record is appended at its UTC time in epoch milliseconds.
  void Take(const recording::Record& record) override { store.Append(EpochMs(record.utc), record); }
  void Take(const recording::Event& event) override {
    // The event's place on the store's axis, from its UTC time and elapsed milliseconds; `places`
    // and `events` share their index.
    places.push_back(static_cast<double>(store.Place(EpochMs(event.utc), event.elapsedMs)));
    events.push_back(event);
  }

  recording::Store store;
  std::vector<recording::Event> events;
  std::vector<double> places;
};

// A whole number of up to 20 digits, no decimals, with the user's separators.
std::string NumberOf(int64_t n) {
  return protocol::NumberText(static_cast<long double>(n), 20, 0, UserNumbers());
}

// "1 record", "2,000 records".
std::string Counted(int64_t n, const std::string& what) {
  return NumberOf(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

int Stats(const Options& o) {
  const std::string name = platform::Printable(o.file, platform::kShownPathChars);
  Placing read;
  const recording::ReadOutcome outcome =
      recording::ReadRecording(QString::fromLocal8Bit(o.file), read);
  if (outcome.malformed && outcome.malformed->line == 0) {
    Say(outcome.malformed->what);
    return kExitOutput;
  }
  // Not a recording: the first bad line's reason is given where there is one, else the file was
  // empty.
  if (outcome.format == recording::FileFormat::kUnknown) {
    Say(name + ": not a recording (CSV or JSON lines as tovra2-cli read writes them)" +
        (outcome.malformed
             ? ": line " + std::to_string(outcome.malformed->line) + ": " + outcome.malformed->what
             : std::string(": nothing in it")));
    return kExitOutput;
  }
  if (outcome.malformed) {
    const std::string line = "line " + std::to_string(outcome.malformed->line);
    Say(name + ": " +
        (outcome.malformedLines == 1
             ? line + " not read: "
             : NumberOf(outcome.malformedLines) + " lines not read, the first " + line + ": ") +
        outcome.malformed->what + "; the other lines are read");
  }
  // The recording's stretch of the time axis, from its first place to its last, events too;
  // and of the records' and events' own times, which may run back where the axis does not.
  std::optional<recording::TimeRange> axis;
  if (const auto range = read.store.Range()) axis = *range;
  for (const double place : read.places) {
    // Each event place, cut to whole milliseconds, widens the records' range: records 1000 to 5000
    // and an event at 6200.7 give 1000 to 6200.
    const auto at = static_cast<int64_t>(place);
    axis = recording::TimeRange{std::min(axis ? axis->firstMs : at, at),
                                std::max(axis ? axis->lastMs : at, at)};
  }
  const std::optional<recording::TimeRange> own = recording::OwnTimes(read.store, read.events);
  // Both ranges are needed below; without records or events there is nothing to measure.
  if (!axis || !own) {
    Say(name + ": no record or event in it");
    return kExitOutput;
  }
  // Times as typed, in the local zone, by the records' own times: --from within the recording,
  // --to the first such time at or after --from. The stretch runs to just after the last time
  // unless --to says otherwise.
  const QTimeZone zone = QTimeZone::systemTimeZone();
  std::optional<recording::TypedTime> typedFrom, typedTo;
  if (o.from) typedFrom = recording::ParseTypedTime(*o.from);
  if (o.to) typedTo = recording::ParseTypedTime(*o.to);
  const recording::TypedStretch stretch =
      recording::ResolveStretch(typedFrom, typedTo, zone, At(own->firstMs), At(own->lastMs + 1));
  int64_t fromMs = EpochMs(stretch.from), toMs = EpochMs(stretch.to);
  const auto typed = [](const char* option, const std::optional<std::string>& time,
                        const char* otherwise) {
    return time ? std::string(option) + " " + platform::Printable(*time, platform::kShownChars)
                : std::string(otherwise);
  };
  const std::string fromText = typed("--from", o.from, "the recording's start");
  const std::string toText = typed("--to", o.to, "the recording's end");
  const auto skipped = [&](const std::optional<recording::TypedTime>& time, int64_t ms) {
    // The note is added only for a typed time that fell into a gap where the clock jumped forward.
    return time && recording::Skipped(*time, zone, At(ms)) ? ", the clock set forward past it" : "";
  };
  // An end before the start is a usage error, not an empty result.
  if (toMs < fromMs) {
    Say(toText + " (" + recording::IsoUtc(At(toMs)) + ") is not after " + fromText + " (" +
        recording::IsoUtc(At(fromMs)) + ")");
    return kExitUsage;
  }
  if (toMs == fromMs) {
    Say(fromText + " (" + recording::IsoUtc(At(fromMs)) + skipped(typedFrom, fromMs) + ") and " +
        toText + " (" + recording::IsoUtc(At(toMs)) + skipped(typedTo, toMs) +
        ") are the same instant: the stretch is empty");
    return kExitUsage;
  }
  const platform::NumberSeparators& numbers = UserNumbers();
  const auto local = [&](int64_t ms) { return recording::LocalTimeText(ms, numbers); };
  // With own times 1000 to 5000, --to 1000 or --from 6000 lies wholly outside; the end is
  // exclusive, so --to 1000 takes nothing.
  if (toMs <= own->firstMs || fromMs > own->lastMs) {
    Say(fromText + " " + toText + " (" + local(fromMs) + " to " + local(toMs) +
        ") is outside the recording (" + local(own->firstMs) + " to " + local(own->lastMs) + ")");
    return kExitUsage;
  }
  // A stretch reaching past the recording's ends: said, and cut to them.
  if (fromMs < own->firstMs) {
    Say(fromText + " is " + local(fromMs) + ", " +
        recording::LengthText(own->firstMs - fromMs, numbers) +
        " before the recording begins: the stretch begins with it");
    // With own times starting at 1000, --from 400 is said to be 600 ms early and then starts at
    // 1000.
    fromMs = own->firstMs;
  }
  if (toMs > own->lastMs + 1) {
    Say(toText + " is " + local(toMs) + ", " + recording::LengthText(toMs - own->lastMs, numbers) +
        " after the recording ends (" + local(own->lastMs) + "): the stretch ends with it");
    // The end is cut to one past the last own time, keeping the last record in the stretch.
    toMs = own->lastMs + 1;
  }
  // The records stamped in it, wherever the axis placed them.
  std::vector<recording::AxisPiece> pieces = recording::AxisPieces(read.store, *axis, fromMs, toMs);
  // More than one piece means the records' own times within the stretch lie in several places on
  // the axis.
  if (pieces.size() > 1)
    Say(name + ": its times run back (the clock was set back while it was recorded): the " +
        "stretch is taken by the records' own times, in " +
        NumberOf(static_cast<int64_t>(pieces.size())) + " parts");

  const recording::Limits limits{o.minSignal, o.airGap};
  recording::Measuring measuring(read.store, read.events, read.places, limits, fromMs, toMs,
                                 std::move(pieces));
  // The largest step measures the whole stretch in one call before the result is read.
  measuring.Step(std::numeric_limits<size_t>::max());
  const recording::Statistics& statistics = measuring.Result();
  if (o.json)
    return PrintJson(QJsonDocument(recording::StatisticsJson(statistics, o.file))) ? kExitOk
                                                                                   : kExitOutput;
  if (o.format == Format::kCsv) {
    std::string csv = recording::StatisticsCsv(statistics, o.file);
    // The CSV text ends with a newline, which is dropped so the line is not ended twice.
    csv.pop_back();  // Print ends the line
    return Print(csv) ? kExitOk : kExitOutput;
  }
  // The counts are those the reader took from the file as a whole, not only those in the stretch.
  std::string text = name + ": " + Counted(outcome.records, "record") + ", " +
                     Counted(outcome.events, "event") + "\n";
  if (o.minSignal) text += "limit: signal level at least " + NumberOf(*o.minSignal) + "\n";
  if (o.airGap)
    text += "limits: air gap " + protocol::NumberText(o.airGap->first, 5, 0, UserNumbers()) +
            " to " + protocol::NumberText(o.airGap->second, 5, 0, UserNumbers()) + " \u00B5m\n";
  text += recording::StatisticsText(statistics, UserNumbers());
  return Print(text) ? kExitOk : kExitOutput;
}

}  // namespace cli

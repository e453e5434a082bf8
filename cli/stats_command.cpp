// tovra2-cli stats: statistics of a recording, or of a stretch of it.
#include <QJsonDocument>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands_p.h"
#include "cli/records.h"
#include "core/recording/reader.h"
#include "core/recording/statistics.h"
#include "core/recording/store.h"
#include "core/recording/typed_time.h"
#include "system/printable.h"

namespace cli {

namespace {

using std::chrono::system_clock;

constexpr int64_t kDayMs = 24 * 3600 * 1000;

int64_t EpochMs(system_clock::time_point at) {
  return std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

system_clock::time_point At(int64_t ms) {
  return system_clock::time_point(std::chrono::milliseconds(ms));
}

// A recording read into the store as the scope holds it: the records on its time axis, each
// event placed among them.
class Placing : public recording::RecordingSink {
 public:
  void Take(const recording::Record& record) override { store.Append(EpochMs(record.utc), record); }
  void Take(const recording::Event& event) override {
    places.push_back(static_cast<double>(store.Place(EpochMs(event.utc), event.elapsedMs)));
    events.push_back(event);
  }

  recording::Store store;
  std::vector<recording::Event> events;
  std::vector<double> places;
};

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
  // The recording's stretch of the time axis: from its first place to its last, events too.
  std::optional<int64_t> first, last;
  if (const auto range = read.store.Range()) {
    first = range->firstMs;
    last = range->lastMs;
  }
  for (const double place : read.places) {
    const auto at = static_cast<int64_t>(place);
    first = std::min(first.value_or(at), at);
    last = std::max(last.value_or(at), at);
  }
  if (!first) {
    Say(name + ": no record or event in it");
    return kExitOutput;
  }
  // Times as typed, in the local zone: --from within the recording, --to the first after
  // --from (a day on at most). The stretch runs to just after the last place unless --to says
  // otherwise.
  const QTimeZone zone = QTimeZone::systemTimeZone();
  int64_t fromMs = *first, toMs = *last + 1;
  if (o.from)
    fromMs = EpochMs(
        recording::Resolve(*recording::ParseTypedTime(*o.from), zone, At(*first), At(*last)));
  if (o.to)
    toMs = EpochMs(recording::Resolve(*recording::ParseTypedTime(*o.to), zone, At(fromMs + 1),
                                      At(std::max(fromMs, *last) + kDayMs)));
  if (toMs <= fromMs) {
    const auto typed = [](const char* option, const std::optional<std::string>& time,
                          const char* otherwise) {
      return time ? std::string(option) + " " + platform::Printable(*time, platform::kShownChars)
                  : std::string(otherwise);
    };
    Say(typed("--to", o.to, "the recording's end") + " (" + recording::IsoUtc(At(toMs)) +
        ") is not after " + typed("--from", o.from, "the recording's start") + " (" +
        recording::IsoUtc(At(fromMs)) + ")");
    return kExitUsage;
  }

  const recording::Limits limits{o.minSignal, o.airGap};
  const recording::Statistics statistics =
      recording::Measure(read.store, read.events, read.places, limits, fromMs, toMs);
  if (o.json)
    return PrintJson(QJsonDocument(recording::StatisticsJson(statistics, o.file))) ? kExitOk
                                                                                   : kExitOutput;
  if (o.format == Format::kCsv) {
    std::string csv = recording::StatisticsCsv(statistics, o.file);
    csv.pop_back();  // Print ends the line
    return Print(csv) ? kExitOk : kExitOutput;
  }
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

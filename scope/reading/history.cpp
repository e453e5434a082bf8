/*
 * Keeps a reading's records and events in step with the views made from them. Each record goes to
 * the store, the story, seam detection and the flag edges. Each event is placed on the store's
 * axis and noted with the count of records before it, and it updates the encoder last found or
 * lost. When limits change, a separate Retelling replays records and events in their original
 * order, a chunk per TellOn call, and replaces story_ only once everything is told. The status and
 * port texts are built from here too.
 */
#include "scope/reading/history.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/recording/time_line.h"
#include "system/printable.h"

namespace scope {

int64_t History::Add(const recording::Record& record) {
  // Read before Append, which may change the shift, so MarkSeam can compare the two.
  const int64_t shift = store_.ShiftMs();
  const int64_t at = store_.Append(EpochMs(record.utc), record);
  // The record told before its seam, as SetLimits tells them again.
  story_.Add(at, record);
  MarkSeam(shift, at, record.elapsedMs);
  flagOns_.Add(at, record.status);
  return at;
}

void History::MarkSeam(int64_t shiftBefore, int64_t at, std::optional<uint64_t> elapsedMs) {
  const int64_t shift = store_.ShiftMs();
  // A seam is kept only when the shift moved by more than kClockStepMs; the step carries both
  // shifts negated.
  if (std::abs(shift - shiftBefore) <= recording::kClockStepMs) return;
  Keep({std::chrono::system_clock::time_point(std::chrono::milliseconds(at)), elapsedMs,
        recording::ClockStep{-shiftBefore, -shift}},
       at);
}

void History::Keep(const recording::Event& event, int64_t place) {
  events_.push_back(event);
  eventPlacesMs_.push_back(static_cast<double>(place));
  // Counts the records already stored, this event's own record included when it comes from Add.
  // TellUpTo then replays the event right after exactly these records.
  eventRecordsBefore_.push_back(store_.Count());
  story_.Add(place, event);
}

void History::Add(const recording::Event& event) {
  const int64_t shift = store_.ShiftMs();
  const int64_t place = store_.Place(EpochMs(event.utc), event.elapsedMs);
  // An incoming ClockStep is kept as it is, without a second seam check.
  if (!std::holds_alternative<recording::ClockStep>(event.what))
    MarkSeam(shift, place, event.elapsedMs);
  const auto at = static_cast<double>(place);
  // The first event time is the first one added; the last is the largest seen.
  if (!firstEventMs_) firstEventMs_ = at;
  lastEventMs_ = std::max(lastEventMs_.value_or(at), at);
  if (const auto* found = std::get_if<recording::Found>(&event.what)) {
    found_ = *found;
    lost_.reset();
  } else if (const auto* lost = std::get_if<recording::Lost>(&event.what)) {
    lost_ = *lost;
    // The first record after a loss counts all of its flags as coming on.
    flagOns_.Forget();
    // Breaks stay sorted, and an equal time goes after those already kept.
    breaksMs_.insert(std::upper_bound(breaksMs_.begin(), breaksMs_.end(), at), at);
  }
  Keep(event, place);
}

void History::SetLimits(const recording::Limits& limits) {
  BeginLimits(limits);
  // SIZE_MAX tells every stored record in this one call.
  TellOn(SIZE_MAX);
}

void History::BeginLimits(const recording::Limits& limits) {
  // Limits equal to those already judged drop any retelling in progress.
  if (limits == story_.LimitsJudged()) {
    retelling_.reset();
    return;
  }
  // The same limits as the retelling in progress continue it instead of restarting it.
  if (retelling_ && limits == retelling_->story.LimitsJudged()) return;
  retelling_.emplace(Retelling{recording::Story(limits)});
}

void History::TellUpTo(Retelling& retelling, size_t records) {
  // Each event after the records that came before it, as they came.
  for (size_t& event = retelling.events;
       event < events_.size() && eventRecordsBefore_[event] <= records; ++event)
    retelling.story.Add(static_cast<int64_t>(eventPlacesMs_[event]), events_[event]);
}

bool History::TellOn(size_t records) {
  if (!retelling_) return true;
  Retelling& retelling = *retelling_;
  const size_t count = store_.Count();
  // Written so that no sum overflows: told 30,000 of 50,000 with a chunk of 10,000 gives an end of
  // 40,000, and SIZE_MAX gives `count`.
  const size_t end = count - retelling.records > records ? retelling.records + records : count;
  for (size_t& i = retelling.records; i < end; ++i) {
    TellUpTo(retelling, i);
    retelling.story.Add(store_.PlaceOf(i), store_.At(i));
  }
  if (retelling.records < count) return false;
  // Tells the events that came after the last record before the new story takes over.
  TellUpTo(retelling, count);
  story_ = std::move(retelling.story);
  retelling_.reset();
  return true;
}

std::optional<recording::Limits> History::LimitsTelling() const {
  if (!retelling_) return std::nullopt;
  return retelling_->story.LimitsJudged();
}

double History::ShareTold() const {
  const size_t count = store_.Count();
  // With no records, the retelling counts as complete.
  if (!retelling_ || count == 0) return 1;
  return static_cast<double>(retelling_->records) / static_cast<double>(count);
}

void History::Load(const recording::Recording& recording) {
  size_t next = 0;  // the next record of the file
  for (size_t e = 0; e < recording.events.size(); ++e) {
    // Before event e come exactly recordsBefore[e] records, as in the file.
    for (; next < recording.recordsBefore[e]; ++next) Add(recording.records[next]);
    Add(recording.events[e]);
  }
  for (; next < recording.records.size(); ++next) Add(recording.records[next]);
}

std::optional<double> History::FirstMs() const {
  const auto range = store_.Range();
  // With an empty store, only the events bound the range.
  if (!range) return firstEventMs_;
  const double first = static_cast<double>(range->firstMs);
  return firstEventMs_ ? std::min(first, *firstEventMs_) : first;
}

std::optional<double> History::LastMs() const {
  const auto range = store_.Range();
  if (!range) return lastEventMs_;
  const double last = static_cast<double>(range->lastMs);
  return lastEventMs_ ? std::max(last, *lastEventMs_) : last;
}

std::string EventText(const recording::Event& event) {
  if (const auto* found = std::get_if<recording::Found>(&event.what))
    return "found " + found->port + " at " + std::to_string(found->baudRate) + " baud, " +
           found->serialNumber;
  if (const auto* lost = std::get_if<recording::Lost>(&event.what)) return "lost: " + lost->what;
  if (std::holds_alternative<recording::Gap>(event.what)) return "gap";
  if (const auto* step = std::get_if<recording::ClockStep>(&event.what))
    return recording::ClockStepText(*step);
  if (const auto* another = std::get_if<recording::Another>(&event.what))
    return "another encoder, " + another->encoder.serialNumber +
           (another->stage == recording::Another::Stage::kSeen ? ", on " : ", left ") +
           another->encoder.port;
  const auto& operation = std::get<recording::Operation>(event.what);
  if (operation.stage == recording::Operation::Stage::kStarted) return operation.name + " started";
  return operation.name + ": " + operation.outcome;
}

namespace {
constexpr const char* kDot = " \u00B7 ";

std::string Identity(const recording::Found& found) {
  return found.port + kDot + std::to_string(found.baudRate) + " baud" + kDot + "serial " +
         found.serialNumber + kDot + found.partNumber;
}

std::string Count(size_t records, const QLocale& locale) {
  return locale.toString(static_cast<qulonglong>(records)).toStdString() +
         (records == 1 ? " record" : " records");
}
}  // namespace

std::string StatusText(const History& history, const Source& source, const QLocale& locale) {
  const std::string records = Count(history.Records().Count(), locale);
  const auto& found = history.LastFound();
  if (!source.file.empty()) {
    if (source.malformed && source.malformed->line == 0) return source.malformed->what;
    std::string text = source.file + kDot;
    if (found) text += Identity(*found) + kDot;
    text += records;
    if (source.malformed) {
      // The reading went on past them.
      const std::string line = "line " + std::to_string(source.malformed->line);
      const int64_t lines = std::max<int64_t>(source.malformedLines, 1);
      text += kDot +
              (lines == 1 ? line + " not read: "
                          : locale.toString(static_cast<qlonglong>(lines)).toStdString() +
                                " lines not read, the first " + line + ": ") +
              source.malformed->what + "; the other lines are shown";
    }
    return text;
  }
  // The encoder was found earlier and has been lost since.
  if (found && history.LostSince())
    return found->port + ": lost (" + history.LostSince()->what + "), searching again" + kDot +
           records;
  if (found) return Identity(*found) + kDot + records;
  if (source.nothingFoundOn) {
    std::string text = "No encoder found on " + std::to_string(*source.nothingFoundOn) + " port(s)";
    // Each port an encoder may be behind (another program holds it, a lock, no permission),
    // with why; else the first reason a port was not used.
    std::vector<std::string> hiding;
    for (const PortNotSearched& port : source.notUsed)
      if (MayHideAnEncoder(port.problem))
        hiding.push_back(port.port.designation + " " + port.problem.reason);
    // The first port's reason is given only when no port could be hiding an encoder.
    if (hiding.empty() && !source.notUsed.empty())
      text += " (" + source.notUsed.front().port.designation + ": " +
              source.notUsed.front().problem.reason + ")";
    constexpr size_t kNamed = 4;
    for (size_t i = 0; i < hiding.size() && i < kNamed; ++i)
      text += (i == 0 ? "; not searched: " : ", ") + hiding[i];
    // At most four ports are named; with six, two are left for "and 2 more".
    if (hiding.size() > kNamed) text += ", and " + std::to_string(hiding.size() - kNamed) + " more";
    return text + "; searching again";
  }
  return "Searching for the encoder\u2026";
}

std::string PortsNotUsedText(const Source& source) {
  if (!source.nothingFoundOn) return {};
  std::string text;
  size_t lines = 0;
  for (const PortNotSearched& port : source.notUsed) {
    // After kPortLinesShown lines, the rest are given only as a count.
    if (lines == kPortLinesShown) {
      text += "\nand " + std::to_string(source.notUsed.size() - lines) + " more";
      break;
    }
    // Names from the system and the user's links: printable, a line each.
    text += (lines++ == 0 ? "" : "\n") +
            platform::Printable(port.port.designation + ": " + port.problem.reason +
                                    (port.problem.fix.empty() ? "" : "; " + port.problem.fix),
                                platform::kShownPathChars * 2);
  }
  return text;
}

}  // namespace scope

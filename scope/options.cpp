#include "scope/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <algorithm>

#include "core/link/search.h"
#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring.h"
#include "core/mounting/ring_report.h"
#include "core/recording/format.h"
#include "core/recording/own_times.h"
#include "scope/reading/time_text.h"
#include "system/printable.h"

namespace scope {

namespace {

std::string Rates() {
  std::string text;
  for (const uint32_t rate : kBaudRates) text += (text.empty() ? "" : ", ") + std::to_string(rate);
  return text;
}

std::string Bad(const QString& option, const QString& value, const std::string& expected) {
  return "--" + option.toStdString() + ": \"" + value.toStdString() + "\" is not " + expected;
}

// A whole number from `least` to `most`, plain digits.
std::optional<uint32_t> Whole(const QString& text, uint32_t least, uint32_t most) {
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  for (const QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  const qulonglong value = text.toULongLong();
  if (value < least || value > most) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

std::variant<Options, std::string> ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption port("port", {}, "port");
  const QCommandLineOption baud("baud", {}, "rate");
  const QCommandLineOption interval("interval", {}, "ms");
  const QCommandLineOption span("span", {}, "seconds");
  const QCommandLineOption minSignal("min-signal", {}, "level");
  const QCommandLineOption airGap("air-gap", {}, "range");
  const QCommandLineOption maxEccentricity("max-eccentricity", {}, "um");
  const QCommandLineOption reportFrom("report-from", {}, "file");
  const QCommandLineOption pdf("pdf", {}, "file");
  const QCommandLineOption record("record", {}, "file");
  const QCommandLineOption from("from", {}, "time");
  const QCommandLineOption to("to", {}, "time");
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption version("version");
  const QCommandLineOption tab("tab", {}, "tab");
  const QCommandLineOption mountingAtExit("mounting-at-exit");
  const QCommandLineOption anyEncoder("any-encoder");
  const QCommandLineOption append("append");
  const QCommandLineOption reference("reference", {}, "file");
  const QCommandLineOption workOrder("work-order", {}, "text");
  const QCommandLineOption customer("customer", {}, "text");
  const QCommandLineOption machine("machine", {}, "text");
  const QCommandLineOption operatorName("operator", {}, "text");
  parser.addOptions({port, baud, interval, span, minSignal, airGap, record, from, to, help, version,
                     tab, mountingAtExit, anyEncoder, append});
  parser.addOptions({maxEccentricity, reportFrom, pdf});
  parser.addOption(reference);
  parser.addOptions({workOrder, customer, machine, operatorName});
  QStringList all = arguments;
  all.prepend("tovra2-scope");
  if (!parser.parse(all)) return parser.errorText().toStdString() + " (see --help)";

  Options o;
  o.help = parser.isSet(help);
  o.version = parser.isSet(version);
  o.mountingAtExit = parser.isSet(mountingAtExit);
  o.anyEncoder = parser.isSet(anyEncoder);
  for (const QCommandLineOption& option :
       {port, baud, interval, span, minSignal, airGap, record, from, to, tab, maxEccentricity,
        reportFrom, pdf, workOrder, customer, machine, operatorName})
    if (parser.values(option).size() > 1)
      return "--" + option.names().front().toStdString() + " is given twice";
  if (parser.isSet(port)) {
    const QString v = parser.value(port);
    if (v.isEmpty()) return Bad("port", v, "a port");
    o.port = v.toStdString();
  }
  if (parser.isSet(baud)) {
    const QString v = parser.value(baud);
    const auto rate = Whole(v, 1, UINT32_MAX);
    if (!rate || std::find(kBaudRates.begin(), kBaudRates.end(), *rate) == kBaudRates.end())
      return Bad("baud", v, "one of the rates the encoder is searched at: " + Rates());
    o.baud = *rate;
  }
  if (parser.isSet(interval)) {
    const QString v = parser.value(interval);
    const auto ms = Whole(v, 0, 60000);
    if (!ms) return Bad("interval", v, "a whole number of ms from 0 to 60000");
    o.intervalMs = *ms;
  }
  if (parser.isSet(span)) {
    const QString v = parser.value(span);
    const auto seconds = Whole(v, 1, 86400);
    if (!seconds) return Bad("span", v, "a whole number of seconds from 1 to 86400");
    o.spanSeconds = *seconds;
    o.spanGiven = true;
  }
  if (parser.isSet(minSignal)) {
    const QString v = parser.value(minSignal);
    o.minSignal = recording::MinSignalLimit(v.toStdString());
    if (!o.minSignal) return Bad("min-signal", v, recording::kMinSignalLimitIs);
  }
  if (parser.isSet(airGap)) {
    const QString v = parser.value(airGap);
    o.airGap = recording::AirGapLimit(v.toStdString());
    if (!o.airGap) return Bad("air-gap", v, recording::kAirGapLimitIs);
  }
  if (parser.isSet(maxEccentricity)) {
    const QString v = parser.value(maxEccentricity);
    o.maxEccentricity = recording::MaxEccentricityLimit(v.toStdString());
    if (!o.maxEccentricity) return Bad("max-eccentricity", v, recording::kMaxEccentricityIs);
  }
  if (parser.isSet(reportFrom) || parser.isSet(pdf)) {
    if (!parser.isSet(reportFrom) || !parser.isSet(pdf))
      return "--report-from and --pdf go together";
    o.reportFrom = parser.value(reportFrom);
    o.pdf = parser.value(pdf);
    if (o.reportFrom.isEmpty()) return Bad("report-from", o.reportFrom, "a file's name");
    if (o.pdf.isEmpty()) return Bad("pdf", o.pdf, "a file's name");
    // The report is printed as it was made: its own tolerances, no window; the work order's
    // fields given in place of its own.
    const QStringList fields = {"work-order", "customer", "machine", "operator"};
    for (const QString& name : parser.optionNames())
      if (name != "report-from" && name != "pdf" && !fields.contains(name))
        return "--report-from prints the report as tovra2-cli ring wrote it: it takes only "
               "--pdf and the work order's --work-order, --customer, --machine, --operator";
    if (!parser.positionalArguments().isEmpty())
      return "--report-from prints the report as tovra2-cli ring wrote it: it takes no "
             "recording";
    for (const auto& [option, field] :
         {std::pair{&workOrder, &o.workOrder.number}, std::pair{&customer, &o.workOrder.customer},
          std::pair{&machine, &o.workOrder.machine},
          std::pair{&operatorName, &o.workOrder.operatorName}}) {
      if (!parser.isSet(*option)) continue;
      const QString v = parser.value(*option);
      *field = recording::WorkOrderField(v.toStdString());
      if (!*field)
        return "--" + option->names().front().toStdString() + ": \"" +
               platform::Printable(v.toStdString()) + "\" is not " + recording::kWorkOrderFieldIs;
    }
  }
  for (const QCommandLineOption* option : {&workOrder, &customer, &machine, &operatorName})
    if (parser.isSet(*option) && !parser.isSet(reportFrom))
      return "--" + option->names().front().toStdString() +
             " is for the report --report-from prints (the window asks for it with File > "
             "Mounting report\u2026)";
  if (parser.isSet(reference)) {
    if (parser.values(reference).size() > 1) return "--reference is given twice";
    o.reference = parser.value(reference);
    if (o.reference.isEmpty()) return Bad("reference", o.reference, "a file's name");
  }
  if (parser.isSet(record)) {
    o.record = parser.value(record);
    if (o.record.isEmpty()) return Bad("record", o.record, "a file's name");
  }
  o.append = parser.isSet(append);
  if (o.append && !parser.isSet(record))
    return "--append adds to the file --record names: give one";
  for (const auto& [option, time] : {std::pair{&from, &o.from}, std::pair{&to, &o.to}}) {
    if (!parser.isSet(*option)) continue;
    const QString v = parser.value(*option);
    *time = recording::ParseTypedTime(v.toStdString());
    if (!*time) return Bad(option->names().front(), v, recording::kTypedTimeIs);
  }
  if (o.from.has_value() != o.to.has_value()) return "--from and --to go together";
  // Two dates: told at once; a time of day once its day is known.
  if (o.from && !ShownSpanNeedsRange(o)) {
    const auto zone = QTimeZone::systemTimeZone();
    const auto span = ShownSpan(o, zone, {}, {});
    if (const auto* wrong = std::get_if<std::string>(&span)) return *wrong;
  }
  if (parser.isSet(tab)) {
    const QString v = parser.value(tab);
    if (v != "time" && v != "ring") return Bad("tab", v, "time or ring");
    o.ringTab = v == "ring";
  }

  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) return "one recording at a time: \"" + files[1].toStdString() + "\"";
  if (!files.isEmpty()) {
    o.file = files.front();
    if (o.file.isEmpty()) return "the recording's name is empty";
    if (parser.isSet(port) || parser.isSet(baud) || parser.isSet(interval) ||
        parser.isSet(record) || o.anyEncoder)
      return "a recording is shown without the encoder: it takes no --port, --baud, "
             "--interval, --record or --any-encoder";
  }
  return o;
}

std::variant<std::pair<TimePoint, TimePoint>, std::string> ShownSpan(const Options& options,
                                                                     const QTimeZone& zone,
                                                                     TimePoint first,
                                                                     TimePoint last) {
  // --to the first at or after --from, so that 23:00 to 01:00 crosses midnight.
  const recording::TypedStretch stretch =
      recording::ResolveStretch(options.from, options.to, zone, first, last);
  if (stretch.from >= stretch.to) return "--from must come before --to";
  return std::pair{stretch.from, stretch.to};
}

std::variant<std::pair<int64_t, int64_t>, std::string> ShownInRecording(
    const Options& options, const QTimeZone& zone, const recording::Store& store,
    std::span<const recording::Event> events, recording::TimeRange axis) {
  const auto at = [](int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); };
  const auto ms = [](TimePoint at) { return recording::EpochMs(at); };
  const std::optional<recording::TimeRange> own = recording::OwnTimes(store, events);
  const recording::TimeRange range = own.value_or(axis);
  const auto span = ShownSpan(options, zone, at(range.firstMs), at(range.lastMs));
  if (const auto* wrong = std::get_if<std::string>(&span)) return *wrong;
  const auto& [from, to] = std::get<0>(span);
  if (const auto places = recording::AxisSpan(store, axis, range, ms(from), ms(to))) return *places;
  return "the time asked, " + TimeSpanText(from, to).toStdString() +
         ", is outside the recording (" +
         TimeSpanText(at(range.firstMs), at(range.lastMs)).toStdString() + ")";
}

bool ShownSpanNeedsRange(const Options& options) {
  return (options.from && !options.from->date) || (options.to && !options.to->date);
}

std::pair<TimePoint, TimePoint> Today(const QTimeZone& zone) {
  const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(zone).date();
  const auto at = [&](QDate day) {
    return TimePoint(std::chrono::milliseconds(day.startOfDay(zone).toMSecsSinceEpoch()));
  };
  return {at(today), at(today.addDays(1))};
}

std::string Usage() {
  return R"(Usage: tovra2-scope [OPTIONS]        charts of the encoder's readings, live
       tovra2-scope [--span S] [--from TIME --to TIME] FILE
                                       a recording of tovra2-cli read (CSV or JSON lines)
       tovra2-scope --report-from FILE.json --pdf OUT.pdf
                                       the mounting report of tovra2-cli ring --json printed
                                       as a one-page PDF, without a window

Live, the encoder is searched for as tovra2-cli searches it, polled a whole cycle of the six
requests at a time, and searched for again when it stops answering. Nothing is ever written
to its settings.

  --port NAME|PATH   a listed port, a virtual port's name or a device path (default: search
                     every port)
  --baud RATE        only this rate, one of )" +
         Rates() + R"( (default: each in turn)
  --interval MS      between requests (10); 0: as fast as the line allows
  --any-encoder      when the encoder is lost, read whichever encoder answers next (the
                     "found" event names it); without it only the encoder lost is read
                     again (the same serial and part numbers), and another one found is
                     named in the status line, not read
  --span S           the seconds shown while following the latest readings (60, or as
                     last zoomed to)
  --record FILE      record from the start into FILE: CSV, or JSON lines with the events
                     for a name ending in .jsonl or .json; a FILE with something in it
                     already is refused (status 2) unless --append
  --append           with --record: add to FILE, its last line taken off first where a
                     power loss cut it short; a FILE of another format is refused
  --from TIME --to TIME  show this time, paused: 03:12, 03:12:05.250, 2026-12-13 03:12
                     (local time) or 2026-12-13T03:12:00.000Z (UTC, as recordings write
                     it); a time of day within the recording, or today while live, --to's
                     the first after --from; reading goes on meanwhile
  --min-signal N     the least signal level, drawn on the ring view (as tovra2-cli check)
  --air-gap MIN:MAX  the air gap's range in µm, drawn on the ring view (as tovra2-cli check)
  --max-eccentricity UM  the code ring's eccentricity allowed, in µm; with the two above,
                     the tolerances the mounting's verdict judges (each as last set in the
                     Ring tab's Tolerances where not given)
  --work-order TEXT, --customer TEXT, --machine TEXT, --operator TEXT
                     with --report-from: whom and what the page is for, in place of what
                     the report holds (each a line of at most 64 printable characters)
  --reference FILE   a recording shown over the readings or FILE as a reference, for a
                     before and after: its lines paler under theirs, its ring's profile
                     under the ring's with the change of the mounting from it
  --help, --version

Space pauses and follows again. Paused, the mouse wheel zooms the time and dragging moves
along it, over everything read so far; reading goes on meanwhile. The File menu records to a
file (CSV or JSON lines, by the name's suffix), opens a recording and exports the view as PNG
or SVG and the records of its time span as CSV. The window's place and size, the span, the
last folder and the recording's format are remembered in ~/.config/tovra2/tovra2-scope.conf.

The Ring tab shows the signal level and the air gap against the shaft's angle, least, mean
and greatest per degree over every turn read, with the degrees outside the limits marked,
and the code ring's mounting from the air gap's once-a-turn swing beside the encoder's own
figures from its last self-calibration. Ctrl+L clears it. Against the tolerances it says
PASS or FAIL per criterion and, for an eccentric ring, the correction; File > Mounting
report... prints it all on a page (PDF) for a work order.
)";
}

}  // namespace scope

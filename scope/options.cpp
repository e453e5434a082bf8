/*
 * Turns the command line into Options, or into a message saying why it was refused, checking each
 * value and which options may go together. StationToRead runs after a port survey, which
 * SurveyFirst says is needed. It maps --all, --port and --serial to one LiveSource::Settings per
 * encoder and refuses ambiguous or conflicting choices. ShownSpan and ShownInRecording resolve
 * --from and --to into a time span, checked against the recording's own times or its axis;
 * ShownSpanNeedsRange tells whether that can only be done once a range is known. Usage builds its
 * list of baud rates from the same kBaudRates that the --baud check uses.
 */
#include "scope/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <algorithm>

#include "core/link/search.h"
#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring.h"
#include "core/mounting/ring_report.h"
#include "core/recording/file_rules.h"
#include "core/recording/format.h"
#include "core/recording/own_times.h"
#include "scope/reading/time_text.h"
#include "system/printable.h"

namespace scope {

namespace {

std::string Rates() {
  std::string text;
  // Gives the rates comma-separated, in kBaudRates' order, with no trailing separator.
  for (const uint32_t rate : kBaudRates) text += (text.empty() ? "" : ", ") + std::to_string(rate);
  return text;
}

std::string Bad(const QString& option, const QString& value, const std::string& expected) {
  // The message has the form: --baud: "12" is not one of the rates ….
  return "--" + option.toStdString() + ": \"" + value.toStdString() + "\" is not " + expected;
}

// A whole number from `least` to `most`, plain digits.
std::optional<uint32_t> Whole(const QString& text, uint32_t least, uint32_t most) {
  // Accepts at most ten characters, which is enough for UINT32_MAX (4294967295) and still small
  // enough that toULongLong cannot overflow. An empty text is refused.
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  // Only ASCII digits are accepted, so signs, spaces and decimal points are refused before any
  // conversion.
  for (const QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  const qulonglong value = text.toULongLong();
  // Both bounds are inclusive: with 0 to 60000, "60000" passes and "60001" is refused.
  if (value < least || value > most) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

std::variant<Options, std::string> ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  // Makes a single-dash word such as -port parse as --port rather than as a cluster of one-letter
  // options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption port("port", {}, "port");
  const QCommandLineOption serial("serial", {}, "number");
  const QCommandLineOption every("all");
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
  // Every option has to be registered here, or parse refuses it as unknown.
  parser.addOptions({port, baud, interval, span, minSignal, airGap, record, from, to, help, version,
                     tab, mountingAtExit, anyEncoder, append});
  parser.addOptions({maxEccentricity, reportFrom, pdf, serial, every});
  parser.addOption(reference);
  parser.addOptions({workOrder, customer, machine, operatorName});
  QStringList all = arguments;
  // The parser treats the first argument as the program's name, so one is put in front of
  // arguments that come without it.
  all.prepend("tovra2-scope");
  // Unknown options and missing values end here with the parser's own text.
  if (!parser.parse(all)) return parser.errorText().toStdString() + " (see --help)";

  Options o;
  o.help = parser.isSet(help);
  o.version = parser.isSet(version);
  o.mountingAtExit = parser.isSet(mountingAtExit);
  o.anyEncoder = parser.isSet(anyEncoder);
  // Each of these options takes a single value. --port and --serial may be repeated, and
  // --reference is checked on its own further down.
  for (const QCommandLineOption& option :
       {baud, interval, span, minSignal, airGap, record, from, to, tab, maxEccentricity, reportFrom,
        pdf, workOrder, customer, machine, operatorName})
    if (parser.values(option).size() > 1)
      return "--" + option.names().front().toStdString() + " is given twice";
  // An encoder each, each named once.
  for (const QString& v : parser.values(port)) {
    // The check against duplicates compares the strings exactly, so a port given once by its name
    // and once by its path passes here.
    if (v.isEmpty()) return Bad("port", v, "a port");
    const EncoderAsked asked{v.toStdString(), {}};
    if (std::find(o.encoders.begin(), o.encoders.end(), asked) != o.encoders.end())
      return "--port " + platform::Printable(v.toStdString()) + " is given twice";
    o.encoders.push_back(asked);
  }
  for (const QString& v : parser.values(serial)) {
    const std::string text = v.toStdString();
    // A serial must be non-empty, at most kSerialChars long, without spaces, and unchanged by
    // Printable, which means it has no characters that Printable would rewrite.
    if (text.empty() || text.size() > kSerialChars || platform::Printable(text) != text ||
        v.contains(u' '))
      return "--serial: \"" + platform::Printable(text) + "\" is not a serial number (1 to " +
             std::to_string(kSerialChars) + " characters, as the encoder shows it)";
    // A serial-only request leaves the port empty. Its port is found later by the survey in
    // StationToRead.
    const EncoderAsked asked{{}, text};
    if (std::find(o.encoders.begin(), o.encoders.end(), asked) != o.encoders.end())
      return "--serial " + text + " is given twice";
    o.encoders.push_back(asked);
  }
  o.all = parser.isSet(every);
  // --all reads whatever the survey finds, so any explicit encoder is a contradiction.
  if (o.all && !o.encoders.empty())
    return "--all reads every encoder on the machine: it takes no --port or --serial";
  // A single --port with no --serial is also kept as o.port.
  if (o.encoders.size() == 1 && o.encoders.front().serial.empty()) o.port = o.encoders.front().port;
  if (parser.isSet(baud)) {
    const QString v = parser.value(baud);
    // The value must be a plain whole number and also one of kBaudRates; a well-formed rate
    // outside that list is still refused.
    const auto rate = Whole(v, 1, UINT32_MAX);
    if (!rate || std::find(kBaudRates.begin(), kBaudRates.end(), *rate) == kBaudRates.end())
      return Bad("baud", v, "one of the rates the encoder is searched at: " + Rates());
    o.baud = *rate;
  }
  if (parser.isSet(interval)) {
    const QString v = parser.value(interval);
    // 0 is allowed here; the help text describes it as polling as fast as the line allows.
    const auto ms = Whole(v, 0, 60000);
    if (!ms) return Bad("interval", v, "a whole number of ms from 0 to 60000");
    o.intervalMs = *ms;
  }
  if (parser.isSet(span)) {
    const QString v = parser.value(span);
    const auto seconds = Whole(v, 1, 86400);
    if (!seconds) return Bad("span", v, "a whole number of seconds from 1 to 86400");
    o.spanSeconds = *seconds;
    // spanGiven records that --span was given, apart from the default value.
    o.spanGiven = true;
  }
  if (parser.isSet(minSignal)) {
    const QString v = parser.value(minSignal);
    // Each limit parser returns an empty optional for text it cannot read, and the matching k…Is
    // text names what it expects.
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
  // --report-from and --pdf form a mode of their own: both are needed, and nearly everything else
  // is refused with them.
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
    // optionNames lists the options in the form the user typed them, so any option outside the
    // four fields and the mode's own two refuses the mode.
    for (const QString& name : parser.optionNames())
      if (name != "report-from" && name != "pdf" && !fields.contains(name))
        return "--report-from prints the report as tovra2-cli ring wrote it: it takes only "
               "--pdf and the work order's --work-order, --customer, --machine, --operator";
    if (!parser.positionalArguments().isEmpty())
      return "--report-from prints the report as tovra2-cli ring wrote it: it takes no "
             "recording";
    // Each field given goes through WorkOrderField; a field not given keeps its default in
    // o.workOrder.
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
  // The four work-order options are only accepted together with --report-from.
  for (const QCommandLineOption* option : {&workOrder, &customer, &machine, &operatorName})
    if (parser.isSet(*option) && !parser.isSet(reportFrom))
      return "--" + option->names().front().toStdString() +
             " is for the report --report-from prints (the window asks for it with File > "
             "Mounting report\u2026)";
  if (parser.isSet(reference)) {
    // --reference is left out of the earlier once-only loop, so a repeat is caught here.
    if (parser.values(reference).size() > 1) return "--reference is given twice";
    o.reference = parser.value(reference);
    if (o.reference.isEmpty()) return Bad("reference", o.reference, "a file's name");
  }
  if (parser.isSet(record)) {
    o.record = parser.value(record);
    if (o.record.isEmpty()) return Bad("record", o.record, "a file's name");
    // The format is read from the file's name; only CSV with two or more encoders is refused.
    if (const auto refused =
            StationRecordRefused(recording::FormatOfName(o.record), o.encoders.size()))
      return *refused;
  }
  o.append = parser.isSet(append);
  // --append has no meaning without a --record file.
  if (o.append && !parser.isSet(record))
    return "--append adds to the file --record names: give one";
  for (const auto& [option, time] : {std::pair{&from, &o.from}, std::pair{&to, &o.to}}) {
    if (!parser.isSet(*option)) continue;
    const QString v = parser.value(*option);
    *time = recording::ParseTypedTime(v.toStdString());
    // The message names the option that failed, --from or --to.
    if (!*time) return Bad(option->names().front(), v, recording::kTypedTimeIs);
  }
  // One of --from and --to without the other is refused.
  if (o.from.has_value() != o.to.has_value()) return "--from and --to go together";
  // Two dates: told at once; a time of day once its day is known.
  if (o.from && !ShownSpanNeedsRange(o)) {
    const auto zone = QTimeZone::systemTimeZone();
    // The first and last times are default TimePoints; they are not needed here because both times
    // have dates.
    const auto span = ShownSpan(o, zone, {}, {});
    if (const auto* wrong = std::get_if<std::string>(&span)) return *wrong;
  }
  if (parser.isSet(tab)) {
    const QString v = parser.value(tab);
    // Only "time" and "ring" are accepted; any other value is refused.
    if (v != "time" && v != "ring") return Bad("tab", v, "time or ring");
    o.ringTab = v == "ring";
  }

  const QStringList files = parser.positionalArguments();
  // The message quotes the second recording name, which is the first one too many.
  if (files.size() > 1) return "one recording at a time: \"" + files[1].toStdString() + "\"";
  if (!files.isEmpty()) {
    o.file = files.front();
    if (o.file.isEmpty()) return "the recording's name is empty";
    // A recording excludes every live option. --span, --from, --to, --tab and --reference stay
    // allowed with it.
    if (parser.isSet(port) || parser.isSet(serial) || o.all || parser.isSet(baud) ||
        parser.isSet(interval) || parser.isSet(record) || o.anyEncoder)
      return "a recording is shown without the encoder: it takes no --port, --serial, --all, "
             "--baud, --interval, --record or --any-encoder";
  }
  return o;
}

bool SurveyFirst(const Options& options) {
  // A survey is needed for --all or for any serial, since only a survey can map serials to ports;
  // plain --port values need none.
  return options.all || std::any_of(options.encoders.begin(), options.encoders.end(),
                                    [](const EncoderAsked& e) { return !e.serial.empty(); });
}

std::variant<StationAsked, std::string> StationToRead(const Options& options,
                                                      const StationSurvey& survey) {
  // The settings every encoder starts from: the rate, the interval and --any-encoder.
  LiveSource::Settings plain;
  plain.baud = options.baud;
  plain.intervalMs = options.intervalMs;
  plain.anyEncoder = options.anyEncoder;
  StationAsked station;
  // Joins the ports' designations as "A", "A and B" or "A, B and C".
  const auto ports = [](const std::vector<const EncoderAt*>& encoders) {
    std::string text;
    for (size_t i = 0; i < encoders.size(); ++i)
      text += (i == 0                     ? ""
               : i + 1 == encoders.size() ? " and "
                                          : ", ") +
              platform::Printable(encoders[i]->port.designation);
    return text;
  };
  // The encoders the survey found with each serial number, in the ports' order.
  std::vector<std::pair<std::string, std::vector<const EncoderAt*>>> bySerial;
  // Groups the survey's encoders by serial, with the groups in the order their first member was
  // found.
  for (const EncoderAt& encoder : survey.encoders) {
    const std::string serial = SerialOf(encoder.identity);
    auto at = std::find_if(bySerial.begin(), bySerial.end(),
                           [&](const auto& s) { return s.first == serial; });
    if (at == bySerial.end()) at = bySerial.insert(bySerial.end(), {serial, {}});
    at->second.push_back(&encoder);
  }
  // Returns a copy of the group for a serial, or an empty list when the survey found none.
  const auto withSerial = [&](const std::string& serial) {
    for (const auto& [s, encoders] : bySerial)
      if (s == serial) return encoders;
    return std::vector<const EncoderAt*>{};
  };
  if (options.all) {
    // With --all, every encoder found gets its own settings, carrying the survey entry in
    // settings.at.
    for (const auto& [serial, encoders] : bySerial) {
      for (const EncoderAt* encoder : encoders) {
        LiveSource::Settings settings = plain;
        settings.at = *encoder;
        // One of several with the same serial number: read on its own port alone.
        if (encoders.size() > 1)
          settings.port = encoder->port.designation;
        else
          settings.serial = serial;
        station.encoders.push_back(std::move(settings));
      }
      // A file of several encoders tells them by serial number: clones in one would be one.
      if (encoders.size() > 1 && !options.record.isEmpty())
        return "--record: " + std::to_string(encoders.size()) +
               " encoders have the serial number " + platform::Printable(serial) + ", on " +
               ports(encoders) +
               ", and a recording tells its encoders by serial number: record them one at a "
               "time with --port";
      // Collects one note per shared serial, separated by "; ", for the caller to show.
      if (encoders.size() > 1)
        station.said += (station.said.empty() ? "" : "; ") + std::to_string(encoders.size()) +
                        " encoders have the serial number " + platform::Printable(serial) +
                        ", on " + ports(encoders) + ": each is read on its own port";
    }
    // In the ports' order, as the survey found them.
    std::stable_sort(station.encoders.begin(), station.encoders.end(),
                     [&](const auto& a, const auto& b) {
                       // The index of the survey entry on the same port; a port not found sorts
                       // last. Grouping by serial changed the order, so sorting restores it: A(X),
                       // B(Y), C(X) becomes X: A, C and Y: B, then is sorted back to A, B, C.
                       const auto place = [&](const LiveSource::Settings& s) {
                         for (size_t i = 0; i < survey.encoders.size(); ++i)
                           if (survey.encoders[i].port.designation == s.at->port.designation)
                             return i;
                         return survey.encoders.size();
                       };
                       return place(a) < place(b);
                     });
  }
  // --all takes no --port or --serial, so with it this loop finds nothing to add.
  for (const EncoderAsked& asked : options.encoders) {
    LiveSource::Settings settings = plain;
    // A port-only request is used as given, without a survey lookup.
    if (asked.serial.empty()) {
      settings.port = asked.port;
      station.encoders.push_back(std::move(settings));
      continue;
    }
    const std::vector<const EncoderAt*> found = withSerial(asked.serial);
    // Two or more encoders with the asked serial are refused.
    if (found.size() > 1) return SerialAmbiguous(asked.serial, survey.WithSerial(asked.serial));
    if (!found.empty()) {
      // Refuses a --port that names the found encoder's port, by designation or by path, since
      // that would read the encoder twice.
      for (const EncoderAsked& other : options.encoders)
        if (!other.port.empty() && (other.port == found.front()->port.designation ||
                                    other.port == found.front()->port.path))
          return "--port " + platform::Printable(other.port) + " and --serial " + asked.serial +
                 " name one encoder: give one of them";
      // settings.at is only set when the survey found the serial; otherwise only the serial is
      // kept to search by.
      settings.at = *found.front();
    }
    settings.serial = asked.serial;
    station.encoders.push_back(std::move(settings));
  }
  // With nothing asked, one default entry remains, which searches as a plain run does.
  if (station.encoders.empty()) station.encoders.push_back(plain);
  return station;
}

std::optional<std::string> StationRecordRefused(recording::FileFormat format, size_t encoders) {
  // One encoder, or any format other than CSV, is accepted.
  if (encoders < 2 || format != recording::FileFormat::kCsv) return std::nullopt;
  return "--record: a CSV file holds one encoder's records; several encoders are recorded into "
         "one file as JSON lines, each line with its serial number: name it .jsonl";
}

std::variant<std::pair<TimePoint, TimePoint>, std::string> ShownSpan(const Options& options,
                                                                     const QTimeZone& zone,
                                                                     TimePoint first,
                                                                     TimePoint last) {
  // --to the first at or after --from, so that 23:00 to 01:00 crosses midnight.
  const recording::TypedStretch stretch =
      recording::ResolveStretch(options.from, options.to, zone, first, last);
  // A span of zero length is refused along with a reversed one.
  if (stretch.from >= stretch.to) return "--from must come before --to";
  return std::pair{stretch.from, stretch.to};
}

std::variant<std::pair<int64_t, int64_t>, std::string> ShownInRecording(
    const Options& options, const QTimeZone& zone, const recording::Store& store,
    std::span<const recording::Event> events, recording::TimeRange axis) {
  const auto at = [](int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); };
  const auto ms = [](TimePoint at) { return recording::EpochMs(at); };
  // The recording's own times where it has them, otherwise the axis range.
  const std::optional<recording::TimeRange> own = recording::OwnTimes(store, events);
  const recording::TimeRange range = own.value_or(axis);
  const auto span = ShownSpan(options, zone, at(range.firstMs), at(range.lastMs));
  if (const auto* wrong = std::get_if<std::string>(&span)) return *wrong;
  const auto& [from, to] = std::get<0>(span);
  // AxisSpan returns nothing when the span does not overlap the recording; that case gets the
  // message below.
  if (const auto places = recording::AxisSpan(store, axis, range, ms(from), ms(to))) return *places;
  return "the time asked, " + TimeSpanText(from, to).toStdString() +
         ", is outside the recording (" +
         TimeSpanText(at(range.firstMs), at(range.lastMs)).toStdString() + ")";
}

bool ShownSpanNeedsRange(const Options& options) {
  // A range is needed as soon as either time lacks a date.
  return (options.from && !options.from->date) || (options.to && !options.to->date);
}

std::pair<TimePoint, TimePoint> Today(const QTimeZone& zone) {
  // Today's date in `zone`, taken from the current UTC time.
  const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(zone).date();
  const auto at = [&](QDate day) {
    // startOfDay uses `zone`, so on a daylight-saving day the span runs from midnight to the next
    // midnight and is not 24 hours.
    return TimePoint(std::chrono::milliseconds(day.startOfDay(zone).toMSecsSinceEpoch()));
  };
  return {at(today), at(today.addDays(1))};
}

std::string Usage() {
  // The baud list is filled in from Rates, so the help always matches what --baud accepts.
  return R"(Usage: tovra2-scope [OPTIONS]        charts of the encoder's readings, live
       tovra2-scope [--port NAME|PATH]... [--serial S]... [--all] [OPTIONS]
                                       several encoders side by side, live
       tovra2-scope [--span S] [--from TIME --to TIME] FILE
                                       a recording of tovra2-cli read (CSV or JSON lines;
                                       one of several encoders opens as several)
       tovra2-scope --report-from FILE.json --pdf OUT.pdf
                                       the mounting report of tovra2-cli ring --json printed
                                       as a one-page PDF, without a window

Live, the encoder is searched for as tovra2-cli searches it, polled a whole cycle of the six
requests at a time, and searched for again when it stops answering. Nothing is ever written
to its settings.

  --port NAME|PATH   a listed port, a virtual port's name or a device path (default: search
                     every port)
  --serial S         only the encoder with the serial number S, on whatever port it is (found
                     again by it after a replug onto another port); two encoders with one
                     serial number are refused (status 2), their ports named
  --all              every encoder on the machine
                     Several --port and --serial, or --all: a station, the encoders read side
                     by side in one window, a reading each, listed beside the charts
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
                     already is refused (status 2) unless --append; several encoders into
                     one file of JSON lines, each line with its serial number (not CSV)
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

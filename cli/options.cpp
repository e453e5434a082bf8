/*
 * Turns the command line into Options, or into the text of the first thing wrong with it. One pass
 * over the arguments takes the command word, stats' FILE and each option, checking every value as
 * it comes and recording each option name in `given`. After the pass, `given` is checked against
 * the command's own options, and combinations that cannot work together are refused. For read, the
 * format is settled from --json, --format and --output's name, and stations are checked last by
 * StationRefused. Usage holds the help text that --help writes.
 */
#include "cli/options.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include "cli/records.h"
#include "core/link/search.h"
#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring.h"
#include "core/mounting/ring_report.h"
#include "core/recording/file_rules.h"
#include "core/recording/reader.h"
#include "core/recording/typed_time.h"
#include "system/printable.h"

namespace cli {

namespace {

// The same names Run compares against; a word not in this set is refused as a command.
const std::set<std::string> kCommands = {"ports",   "find",  "info",     "read",
                                         "watch",   "zero",  "mt-reset", "factory-reset",
                                         "selfcal", "check", "ring",     "stats"};

// Options every command takes, and those only some take.
const std::set<std::string> kCommon = {"--port", "--serial", "--baud", "--json", "--verbose"};
// An option is known when it is in kFlags, kCommon or any command's set here. Whether it belongs
// to the command is checked only after the whole line is read, so options may come before the
// command word.
const std::map<std::string, std::set<std::string>> kOwn = {
    {"find", {"--all"}},
    {"read",
     {"--all", "--count", "--duration", "--interval", "--format", "--output", "--reconnect",
      "--append", "--any-encoder"}},
    {"watch", {"--count", "--duration", "--interval"}},
    {"zero", {"--log"}},
    {"mt-reset", {"--log"}},
    {"factory-reset", {"--yes", "--log"}},
    {"selfcal", {"--log"}},
    {"check",
     {"--all", "--part", "--min-signal", "--max-temp", "--air-gap", "--forbid", "--samples",
      "--interval", "--max-time"}},
    {"stats", {"--from", "--to", "--min-signal", "--air-gap", "--format"}},
    {"ring",
     {"--all", "--turns", "--max-time", "--max-eccentricity", "--min-signal", "--air-gap",
      "--report", "--work-order", "--customer", "--machine", "--operator"}},
};
// These take no value: "--json=1" is refused. Each sets one bool in Options.
const std::set<std::string> kFlags = {"--json",    "--verbose",     "--help",
                                      "--version", "--yes",         "--reconnect",
                                      "--append",  "--any-encoder", "--all"};
// The flags of one command or another, not of every one.
const std::set<std::string> kCommandFlags = {"--yes", "--reconnect", "--append", "--any-encoder",
                                             "--all"};
// Options that choose the device or where the results go: given once at most.
const std::set<std::string> kOnce = {"--baud",    "--format",  "--output",     "--log",
                                     "--from",    "--to",      "--work-order", "--customer",
                                     "--machine", "--operator"};

// The whole text must be a number: "12x", " 12" and "" are all refused, as are "+12" and any value
// out of T's range. from_chars ignores the locale, so "2.5" is read the same everywhere.
template <class T>
bool Number(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc{} && stop == end;
}

// Every value error reads the same way, e.g. --count: "0" is not a whole number above 0.
std::string Bad(const std::string& option, const std::string& value, const std::string& what) {
  return option + ": \"" + value + "\" is not " + what;
}

// What --format calls `format`.
std::string FormatWord(Format format) {
  // Used to name the format in errors, as --format spells it.
  return format == Format::kCsv ? "csv" : format == Format::kJsonLines ? "jsonl" : "text";
}

// A text from the command line as it is shown back: printable, bounded.
std::string Shown(const std::string& text) {
  // A value echoed in an error is made printable and cut to kShownPathChars, so control bytes in
  // an argument do not reach the terminal.
  return platform::Printable(text, platform::kShownPathChars);
}

// What is wrong with the encoders chosen: several for a command of one, or a station's output
// that cannot say whose its records are.
std::optional<std::string> StationRefused(const Options& o) {
  // This is checked before Station(), so --all with --serial is refused even for one encoder.
  if (o.all && !o.serials.empty())
    return "--all takes every encoder found: it conflicts with --serial";
  if (!o.Station()) return std::nullopt;
  // A command of one encoder takes each once (--all is not among its options).
  if (o.command != "read" && o.command != "check" && o.command != "ring" && o.command != "find")
    return std::string(o.ports.size() > 1 ? "--port" : "--serial") + " is given twice";
  // find with several encoders needs --all; find --all reaches FindAll.
  if (o.command == "find" && !o.all)
    return "find names one encoder: give one --port or --serial, or --all for every one";
  // From here on only read remains. check and ring take a station as it is.
  if (o.command != "read") return std::nullopt;
  if (o.anyEncoder)
    return "--any-encoder takes whichever encoder answers: a station reads each encoder by "
           "its serial number";
  // Several encoders in one output are allowed only as JSON lines, which name the encoder on every
  // record, or through a file name that names one file per encoder.
  const bool perEncoder = recording::NamesAFilePerEncoder(o.output);
  if (o.format != Format::kJsonLines && !perEncoder) {
    const std::string what = o.format == Format::kCsv ? "CSV" : "text";
    const std::string suffix = o.format == Format::kCsv ? "csv" : "txt";
    return "read of several encoders: a " + what + " " +
           (o.output.empty() ? std::string("output") : "file") +
           " cannot say whose its records are: write a file per encoder, " +
           std::string(recording::kSerialInName) + " in its name (--output run-" +
           std::string(recording::kSerialInName) + "." + suffix +
           "), or JSON lines, which say it on every line (--format jsonl" +
           (o.output.empty() ? std::string(")") : ", a .jsonl file)");
  }
  return std::nullopt;
}

// Lists the accepted rates for the --baud error, in kBaudRates' order.
std::string Rates() {
  std::string text;
  for (const uint32_t rate : kBaudRates) text += (text.empty() ? "" : ", ") + std::to_string(rate);
  return text;
}

}  // namespace

bool KnownCommand(const std::string& command) {
  return kCommands.count(command) != 0;
}

// Keeps letters and digits, lowercased, so "Ext Magn Field", "ext-magn-field" and "EXTMAGNFIELD"
// all give "extmagnfield".
std::string FlagKey(const std::string& name) {
  std::string key;
  for (const char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)))
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Returns 0 for no match, which ParseOptions treats as an unknown flag. The name is compared both
// with the panel caption and with FlagName's name.
uint16_t FlagMask(const std::string& name) {
  // The panel's caption, as older scripts give it, or the name the records use.
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
    if (FlagKey(name) == FlagKey(flag.name) || FlagKey(name) == FlagKey(FlagName(flag)))
      return flag.mask;
  return 0;
}

// Returns at the first error, so only one problem is ever reported, and earlier arguments are
// checked first.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> given;     // the options given, to check against the command
  std::optional<std::string> report;  // ring --report: refused, with what to do instead
  // After "--" every argument is a word, even one that begins with "-".
  bool options = true;                // until "--"
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    if (options && option == "--") {
      options = false;
      continue;
    }
    // "-h" is the only short option; it counts as --help only before "--".
    if (options && option == "-h") option = "--help";
    // Any other single-dash argument is refused, while "-" alone, being one character, is taken as
    // a word.
    if (options && option.size() > 1 && option[0] == '-' && option.rfind("--", 0) != 0)
      return "unknown option " + option + " (see --help)";
    // A word after "stats" becomes its FILE, once. Any other word is the command, and only while
    // no command has been given.
    if (!options || option.rfind("--", 0) != 0) {
      // An empty word is never taken as the FILE; it is refused as an unexpected argument or an
      // unknown command.
      if (o.command == "stats" && o.file.empty() && !option.empty()) {
        o.file = option;
        continue;
      }
      if (!o.command.empty()) return "unexpected argument \"" + option + "\"";
      if (!KnownCommand(option)) return "unknown command " + option + " (see --help)";
      o.command = option;
      continue;
    }
    std::optional<std::string> value;
    // "--name=value" splits at the first '=', so the value may hold more '='. "--port=" gives an
    // empty value, which is checked like any other rather than counted as missing.
    if (const size_t equals = option.find('='); equals != std::string::npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }
    const bool known = kFlags.count(option) || kCommon.count(option) ||
                       std::any_of(kOwn.begin(), kOwn.end(),
                                   [&](const auto& own) { return own.second.count(option); });
    if (!known) return "unknown option " + option + " (see --help)";
    // Only kOnce options are refused when repeated. Others such as --count simply keep the last
    // value, and --port and --serial collect theirs.
    if (kOnce.count(option) && std::count(given.begin(), given.end(), option))
      return option + " is given twice";
    // A name is recorded before its value is checked, so the option check after the pass sees even
    // options whose value came from the next argument.
    given.push_back(option);
    if (kFlags.count(option)) {
      if (value) return option + " takes no value";
      if (option == "--json") o.json = true;
      if (option == "--verbose") o.verbose = true;
      if (option == "--help") o.help = true;
      if (option == "--version") o.version = true;
      if (option == "--yes") o.yes = true;
      if (option == "--reconnect") o.reconnect = true;
      if (option == "--append") o.append = true;
      if (option == "--any-encoder") o.anyEncoder = true;
      if (option == "--all") o.all = true;
      continue;
    }
    // The next argument is the value even when it begins with "--": "--output --json" writes to a
    // file named "--json".
    if (!value) {
      if (i + 1 >= args.size()) return option + ": a value is missing";
      value = args[++i];
    }
    const std::string& v = *value;
    if (option == "--port") {
      if (v.empty()) return Bad(option, v, "a port");
      // The same port twice is refused, while o.port keeps the first one given.
      if (std::count(o.ports.begin(), o.ports.end(), v))
        return "--port " + Shown(v) + " is given twice";
      if (o.port.empty()) o.port = v;
      o.ports.push_back(v);
    } else if (option == "--serial") {
      // A serial must be non-empty, printable and at most kMaxSerialBytes long; a serial that
      // fails is echoed through Shown.
      if (v.empty() || v.size() > recording::kMaxSerialBytes || !platform::IsPrintable(v))
        return Bad(option, Shown(v), "a serial number");
      if (std::count(o.serials.begin(), o.serials.end(), v))
        return "--serial " + v + " is given twice";
      if (o.serial.empty()) o.serial = v;
      o.serials.push_back(v);
    } else if (option == "--baud") {
      uint32_t baud = 0;
      // Only rates in kBaudRates are accepted, e.g. "9600" is refused even though it is a number.
      if (!Number(v, baud) ||
          std::find(kBaudRates.begin(), kBaudRates.end(), baud) == kBaudRates.end())
        return Bad(option, v, "one of the rates the encoder is searched at: " + Rates());
      o.baud = baud;
    } else if (option == "--count") {
      // A count must be 1 or more. After a successful parse the bad value is still in o.count, but
      // the error return discards o.
      if (!Number(v, o.count) || o.count < 1) return Bad(option, v, "a whole number above 0");
    } else if (option == "--samples") {
      if (!Number(v, o.samples) || o.samples < 1 || o.samples > 100000)
        return Bad(option, v, "a whole number from 1 to 100000");
    } else if (option == "--turns") {
      if (!Number(v, o.turns) || o.turns < 1 || o.turns > 1000)
        return Bad(option, v, "a whole number from 1 to 1000");
    } else if (option == "--max-eccentricity") {
      // The limit's parser gives no value for a refused text. The same pattern serves --min-signal
      // and --air-gap below.
      o.maxEccentricity = recording::MaxEccentricityLimit(v);
      if (!o.maxEccentricity) return Bad(option, v, recording::kMaxEccentricityIs);
    } else if (option == "--report") {
      // --report is not refused here but after the option check. A --report given to a command
      // that does not take it is therefore reported as not its option first.
      report = v;
    } else if (option == "--work-order" || option == "--customer" || option == "--machine" ||
               option == "--operator") {
      // Each of the four fields is checked by WorkOrderField and stored in the member the ternary
      // picks.
      const auto field = recording::WorkOrderField(v);
      if (!field)
        return option + ": \"" + platform::Printable(v) + "\" is not " +
               recording::kWorkOrderFieldIs;
      (option == "--work-order" ? o.workOrder
       : option == "--customer" ? o.customer
       : option == "--machine"  ? o.machine
                                : o.operatorName) = *field;
    } else if (option == "--max-time") {
      // The negated comparison also refuses "nan", which from_chars reads as a number.
      if (!Number(v, o.maxTime) || !(o.maxTime > 0) || o.maxTime > 86400)
        return Bad(option, v, "a number of seconds above 0, at most 86400");
    } else if (option == "--log") {
      if (v.empty()) return Bad(option, v, "a file");
      o.log = v;
    } else if (option == "--duration") {
      // Accepted durations run from just above 0 up to 1e7 seconds; "nan" is refused as in
      // --max-time.
      if (!Number(v, o.duration) || !(o.duration > 0) || o.duration > 1e7)
        return Bad(option, v, "a number of seconds above 0");
    } else if (option == "--interval") {
      // The interval's lower bound of 0 comes from its type and Number; only the upper bound is
      // tested here.
      if (!Number(v, o.interval) || o.interval > 60000)
        return Bad(option, v, "a whole number of ms from 0 to 60000");
    } else if (option == "--format") {
      if (v == "text") {
        o.format = Format::kText;
      } else if (v == "csv") {
        o.format = Format::kCsv;
      } else if (v == "jsonl") {
        o.format = Format::kJsonLines;
      } else {
        return Bad(option, v, "text, csv or jsonl");
      }
    } else if (option == "--output") {
      if (v.empty()) return Bad(option, v, "a file");
      o.output = v;
    } else if (option == "--from" || option == "--to") {
      // The time is only validated here. The text itself is kept in from or to for stats.
      if (!recording::ParseTypedTime(v)) return Bad(option, v, recording::kTypedTimeIs);
      (option == "--from" ? o.from : o.to) = v;
    } else if (option == "--part") {
      o.part = v;
    } else if (option == "--min-signal") {
      o.minSignal = recording::MinSignalLimit(v);
      if (!o.minSignal) return Bad(option, v, recording::kMinSignalLimitIs);
    } else if (option == "--max-temp") {
      int32_t celsius = 0;
      // Read as int32_t so that values outside -128 to 127 are refused rather than wrapping.
      if (!Number(v, celsius) || celsius < -128 || celsius > 127)
        return Bad(option, v, "degrees Celsius from -128 to 127");
      o.maxTemperature = celsius;
    } else if (option == "--air-gap") {
      o.airGap = recording::AirGapLimit(v);
      if (!o.airGap) return Bad(option, v, recording::kAirGapLimitIs);
    } else if (option == "--forbid") {
      // Pieces are cut at commas up to and including the end, so the last piece is read. Empty
      // pieces are skipped, so "Error,,Signal Lost" gives two names.
      for (size_t at = 0; at <= v.size();) {
        const size_t comma = std::min(v.find(',', at), v.size());
        const std::string name = v.substr(at, comma - at);
        at = comma + 1;
        if (name.empty()) continue;
        const uint16_t mask = FlagMask(name);
        if (mask == 0) return "--forbid: \"" + name + "\" is no status flag (see --help)";
        o.forbid.push_back(name);
        // Masks are OR-ed into one word, which also gathers the names of several --forbid options.
        o.forbidden = static_cast<uint16_t>(o.forbidden.value_or(0) | mask);
      }
      // Refused when no name has been found so far, e.g. a value of "," alone.
      if (!o.forbidden) return Bad(option, v, "a list of flag names");
    }
  }
  // --help or --version skip every later check, even a missing command.
  if (o.help || o.version) return o;
  if (o.command.empty()) return "no command given (see --help)";
  const auto own = kOwn.find(o.command);
  for (const std::string& option : given) {
    // Common flags pass for every command; --yes, --reconnect, --append, --any-encoder and --all
    // must be among the command's own options.
    if (kFlags.count(option) && !kCommandFlags.count(option)) continue;
    if (kCommon.count(option)) continue;
    if (own != kOwn.end() && own->second.count(option)) continue;
    return option + " is not an option of " + o.command + " (see --help)";
  }
  // Checked after the option test, so only commands that take --report, that is ring, reach this
  // text.
  if (report)
    return "--report: the command line writes no PDF; write the report as JSON, and the scope "
           "prints it: tovra2-cli ring --json > REPORT.json, then tovra2-scope --report-from "
           "REPORT.json --pdf " +
           platform::Printable(*report, platform::kShownPathChars);
  // Refusing stats' --port or --baud here works because both are in kCommon.
  if (o.command == "ports" && (o.baud || !o.port.empty()))
    return "ports lists every port: it takes no --port or --baud";
  if (o.command == "stats" && (o.baud || !o.port.empty()))
    return "stats reads a recording: it takes no --port or --baud";
  if ((o.command == "ports" || o.command == "stats") && !o.serials.empty())
    return o.command + (o.command == "ports" ? " lists every port" : " reads a recording") +
           ": it takes no --serial";
  if (o.command == "stats" && o.file.empty())
    return "stats reads a recording: give its FILE (see --help)";
  // factory-reset never runs without --yes; the check comes after the options have been confirmed
  // as the command's own.
  if (o.command == "factory-reset" && !o.yes)
    return "factory-reset returns the encoder to its factory settings: confirm with --yes";
  // --append needs --output, and --any-encoder needs --reconnect.
  if (o.append && o.output.empty()) return "--append adds to the file --output names: give one";
  if (o.anyEncoder && !o.reconnect)
    return "--any-encoder says which encoder --reconnect takes: give --reconnect";
  // For stats, --format is checked only when it was given, since o.format also holds a default.
  if (o.command == "stats" && std::count(given.begin(), given.end(), "--format")) {
    if (o.format == Format::kJsonLines)
      return "--format: stats writes text or csv (--json: one JSON object)";
    if (o.json)
      return "--json writes one JSON object: it conflicts with --format " + FormatWord(o.format);
  }
  // For read, --json means JSON lines. A --format other than jsonl given with it is refused;
  // otherwise the format is forced to jsonl.
  if (o.command == "read" && o.json) {
    if (std::count(given.begin(), given.end(), "--format") && o.format != Format::kJsonLines)
      return "--json writes JSON lines: it conflicts with --format " +
             std::string(o.format == Format::kCsv ? "csv" : "text");
    o.format = Format::kJsonLines;
  }
  // When the format was asked for, FormatToWrite refuses a file named for another format.
  // Otherwise it picks the format from the name: "run.csv" gives CSV.
  if (o.command == "read" && !o.output.empty()) {
    // The format follows the file's name (.csv, .jsonl) unless --format says otherwise.
    const bool asked = o.json || std::count(given.begin(), given.end(), "--format");
    // fromLocal8Bit reads the name's bytes in the local encoding, as the file system takes them.
    const QString name = QString::fromLocal8Bit(o.output);
    const auto format = recording::FormatToWrite(
        name, asked ? std::optional(FileFormatOf(o.format)) : std::nullopt);
    if (!format)
      return (o.json ? std::string("--json") : "--format " + FormatWord(o.format)) + ": \"" +
             o.output + "\" is named as a " + recording::FormatName(recording::FormatOfName(name)) +
             " file: leave " + (o.json ? "--json" : "--format") +
             " out, or give the file another name";
    o.format = FormatOf(*format);
  }
  // Station checks come last because they depend on the format settled just above.
  if (const std::optional<std::string> wrong = StationRefused(o)) return *wrong;
  return o;
}

// A raw string, so the text is written exactly as it stands, ending with its own newline.
std::string Usage() {
  return R"(Usage: tovra2-cli COMMAND [OPTION]...
A Tovra-2 encoder on a serial line, from a script: the same search, requests and operations as
the tovra2 window.

Commands:
  ports          every port the search would try, in its order, and whether it can be used
  find, info     search for the encoder; its port, rate, identity and profile (find --all:
                 every encoder on the machine)
  read           poll as the window does: one record per cycle of the six requests
  watch          the latest readings on one line of the terminal, rewritten in place
  zero           make the current position the zero point, then read back
  mt-reset       reset the multiturn counter, then read back
  factory-reset  return the encoder to its factory settings (needs --yes)
  selfcal        run the self-calibration; its outcome, eccentricity and accuracy estimates
  check          an end-of-line test of the encoder against limits: PASS or FAIL each
  ring           the code ring's mounting over whole turns: its eccentricity and harmonics,
                 PASS or FAIL against tolerances, and which way to move the ring
  stats FILE     statistics of a recording (as read writes it), or of a stretch of it

Every command:
  --port NAME|PATH   a listed port, a virtual port's name or a device path (default: search
                     every port, as the window does)
  --serial S         only the encoder of serial number S, on whatever port it is: every port
                     is searched at once; found again by it where it is plugged in again. Two
                     encoders of one serial number are refused (status 2), both named; with
                     --port, only that port
  --baud RATE        only this rate, one of 115200, 128000, 230400, 256000, 500000, 1000000,
                     921600 (default: each in turn)
  --json             the result as one JSON record
  --verbose          each step of the search on standard error
  --help, --version
  --                 the end of the options

read, watch:
  --count N          stop after N records
  --duration S       stop S seconds after the first request; a cycle not complete by then
                     gives no record
  --interval MS      between requests, as the window's delay field (50); 0: as fast as the
                     line allows
read:
  --format text|csv|jsonl   text in the user's locale (default; with --output, as FILE's
                     name says: .csv CSV, .jsonl or .json JSON lines); csv and jsonl with a
                     decimal point and no thousands separators, whatever the locale
                     (--json: jsonl). A FILE named for another format is refused
  --output FILE      the records into FILE, each written whole as it comes; a FILE there
                     already is replaced once the encoder is found
  --append           add to FILE instead: a last line cut short (as by a power loss) is
                     taken off first, said in bytes; a FILE of another format or CSV header
                     is refused (status 5); a CSV file takes no second header
  --reconnect        when the encoder stops answering, search again — its own port and rate
                     first, then every port — and go on: the CSV goes on, JSON lines get a
                     "lost" and a "found" event; at the end, records, gaps and the time
                     without the encoder on standard error. Only the encoder lost is
                     taken (its serial and part numbers); another one found meanwhile is
                     named on standard error, not read (JSON lines: an "another" event when
                     it is seen, and when it left)
  --any-encoder      with --reconnect: take whichever encoder answers first. JSON lines get
                     a "found" event naming it; a CSV or text output, which cannot say whose
                     a record is, ends when another one is found (status 7)
factory-reset:
  --yes              confirm
zero, mt-reset, factory-reset, selfcal:
  --log FILE         add the operation's "started" and "finished" events (with its outcome)
                     to FILE, a recording of JSON lines (as read --format jsonl writes), for
                     the scope's markers; a file of another format is refused
A station of several encoders (find, read, check, ring):
  --all              every encoder found on the ports searched (every port, or those --port
                     names), all the ports searched at once
  several --port, --serial   each names one encoder of the station
  find --all         one line an encoder: port, rate, serial and part numbers, firmware
                     (--json: a JSON object a line, "port", "baud_rate", "serial_number",
                     "part_number", "firmware"); then each port not usable and why ("port",
                     "not_usable", "fix"); status 0 when one was found at least
  read               every encoder at once, each at its line's own rate, each searched for
                     again on its own (--reconnect) by its serial number. JSON lines into one
                     file or standard output, every record and event naming its encoder
                     ("serial_number"); CSV or text a file per encoder, {serial} in --output's
                     name (--output run-{serial}.csv): one CSV or text for several is refused.
                     An encoder plugged in meanwhile is read too with --all, else named on
                     standard error, not read. The summary of each encoder on standard error
  check, ring        a verdict each, naming its unit (--json: a line each); status 0 when
                     every one passes, 1 when any fails, 8 when none failed but some were not
                     judged
  Two encoders of one serial number in a station are refused (status 2), both named.
zero, mt-reset, factory-reset, selfcal, check, ring without --port or --serial: every port is
searched, and the command acts only on an encoder that is the only one that could be there;
with more than one, or a port that may hold one but could not be searched (in use, locked, no
permission), it refuses (status 2) and names them.
check:
  --part PATTERN     the part number matches PATTERN (* and ? as in the shell)
  --min-signal N     the signal level at least N all round the circle
  --max-temp C       the temperature at most C °C in every cycle
  --air-gap MIN:MAX  the air-gap estimate within MIN and MAX µm all round the circle
  --forbid FLAG,...  none of these status flags in any cycle (default: every error flag:
                     Multiturn Err, Ext Magn Field, Sensor Init, Sensor Err, No Calibration,
                     Error, Signal Lost, Supply Err, Wrong Reading, Acceleration Err), nor the
                     position's error bit; the window's captions Temerature and Accelerat Err
                     are taken too
  --samples N        cycles to read for the temperature, the flags and the position's
                     error (5)
  --interval MS      between their requests (50)
  --max-time S       the signal level and the air gap vary round the circle: they are read,
                     as fast as the line allows, until the turning shaft has covered 95 % of
                     it in one-degree steps, or S seconds have passed (30), and judged on the
                     worst step. A limit broken in a step read fails, however little was
                     read. A shaft that did not turn enough and broke none: "not judged: 15 %
                     of the circle read" (status 8), never PASS; what was read is said all
                     the same
ring:
  --turns N          whole turns to read at least (3), as fast as the line allows, and on
                     until they cover 95 % of the circle in one-degree steps
  --max-time S       stop reading after S seconds (30); a circle not covered, or fewer whole
                     turns than --turns, by then is not judged (status 8), but a limit of
                     the signal level or the air gap broken in a step read fails
  --max-eccentricity UM  the eccentricity (the air gap's first harmonic) at most UM µm
  --min-signal N     the signal level at least N all round the circle
  --air-gap MIN:MAX  the air-gap estimate within MIN and MAX µm all round the circle
  --work-order TEXT, --customer TEXT, --machine TEXT, --operator TEXT
                     whom and what the report is for, each a line of at most 64 printable
                     characters: in the text, the JSON and the page the scope prints
  Prints the turns read, the mounting (eccentricity, harmonics of the air gap and the signal
  level, the encoder's own self-calibration figures), PASS or FAIL per tolerance and the
  verdict; for an eccentric ring the correction: turn the shaft to the angle of the widest
  gap, then move the ring towards the reading head by the eccentricity. --json: the whole
  report as one JSON object, which tovra2-scope --report-from FILE --pdf OUT prints as a page
  (the command line writes no PDF: --report is refused). Without a tolerance: status 0 once
  the circle is covered by the whole turns asked.
On a terminal, check and ring show on standard error how far they are, a line rewritten in
place: the share of the circle read, the whole turns, the time left.
stats FILE:
  --from T, --to T   the stretch from T up to (not including) T: a time such as 03:12,
                     03:12:05.250, 2026-12-12 03:12:05 (local time) or 2026-12-12T03:12:05Z
                     (UTC); a time without a date is the first at that time of day in the
                     recording (--to: at or after --from, in either pass of an hour the
                     clock comes to twice), by the records' own times. Empty, or outside the
                     recording: status 2; past its ends: said, and cut to it. Default: the
                     whole recording
  --min-signal N     the time the signal level was below N, and how often it fell below
  --air-gap MIN:MAX  the time the air gap was outside MIN to MAX µm, and how often it left
  --format text|csv  text for people (default), or CSV: the file, serial numbers, stretch
                     and limits as "key,value" lines, a blank line, then a row a figure
  Per series (angle, multiturn, speed, temperature, signal level, air gap) the records,
  least, mean, greatest and standard deviation; the time without the encoder and the
  count of losses and gaps; each status flag's time on and how often it came on. The
  angle is circular: its mean direction and circular deviation sqrt(-2 ln R); least to
  greatest the arc of the readings going up round the circle where it is shorter than a
  half circle, else the lowest and highest. A record stands for the time until the next
  one, up to a loss or a gap. Lines not read are said on standard error and passed over.
  --json: one JSON object
Commands that run for a while (read, watch, check, ring, selfcal) give each line on standard
error the time in UTC: "tovra2-cli: 2026-12-13T18:20:01.123Z ttyUSB0: ...".

Records of read: UTC time, ms since start, counts, degrees, multiturn counter, position error,
status word and its flags, speed (counts/s), temperature (°C), signal level, air gap (µm).

Ctrl+C, a terminate or a hang-up signal stops a command after the exchange under way; the
port is closed and the output complete up to its last record, then the program ends by that
signal (status 128 + its number in the shell: 130 for Ctrl+C). The same signal again ends it
at once. A closed pipe ends the command at its next write by SIGPIPE (status 141 in the
shell); where SIGPIPE is ignored, with "Broken pipe" on standard error and status 5.

Exit status:
  0  success; every check passed
  1  a check failed, or the encoder reported a failed operation
  2  the command line is wrong (for stats also a stretch empty or outside the recording)
  3  no encoder found
  4  the connection was lost while the command ran
  5  standard output, the --output or the --log file could not be written, or the FILE of
     stats could not be read as a recording (the cause on standard error)
  6  zero done, but not confirmed: the shaft turned while it was read back
  7  read --reconnect --any-encoder to CSV or text: another encoder was found in place of
     the one read, and the output ends there
  8  check, ring: not judged, the circle not read enough for the signal level, the air gap
     or the eccentricity, or ring read fewer whole turns than --turns (nothing read failed)
)";
}

}  // namespace cli

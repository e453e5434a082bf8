// tovra2-cli's command line and the records it writes.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/options.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/station.h"

namespace {

// cli::ParseOptions gives back either an Options or the text of what is wrong; this test takes
// only the first kind, so every std::get<cli::Options> below relies on the parse having succeeded.
TEST(CliOptionsTest, CommandsAndTheirOptions) {
  // Both spellings of a value are taken in one command line: "--port=sim0" and "--count 10".
  // "--interval 0" is accepted here, while "--count 0" is refused in WhatIsWrongIsSaid.
  const auto parsed =
      cli::ParseOptions({"read", "--port=sim0", "--count", "10", "--duration", "2.5", "--interval",
                         "0", "--format", "csv", "--output", "/tmp/x.csv", "--verbose"});
  // Stopping here matters: std::get on an error string would throw instead of reporting a failed
  // assertion.
  ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed));
  const cli::Options& o = std::get<cli::Options>(parsed);
  EXPECT_EQ(o.command, "read");
  EXPECT_EQ(o.port, "sim0");
  EXPECT_EQ(o.count, 10);
  EXPECT_DOUBLE_EQ(o.duration, 2.5);
  EXPECT_EQ(o.interval, 0u);
  EXPECT_EQ(o.format, cli::Format::kCsv);
  EXPECT_EQ(o.output, "/tmp/x.csv");
  EXPECT_TRUE(o.verbose);
  // reconnect and append stay false when they are not given.
  EXPECT_FALSE(o.reconnect || o.append);
  // --append is accepted only together with --output; without it the parse is refused with
  // "--append adds to the file --output names".
  const auto again =
      cli::ParseOptions({"read", "--reconnect", "--append", "--output", "/tmp/x.csv"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(again));
  EXPECT_TRUE(std::get<cli::Options>(again).reconnect && std::get<cli::Options>(again).append);
  // anyEncoder is false unless given, and it is taken only alongside --reconnect.
  EXPECT_FALSE(std::get<cli::Options>(again).anyEncoder);
  const auto any = cli::ParseOptions({"read", "--reconnect", "--any-encoder"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(any));
  EXPECT_TRUE(std::get<cli::Options>(any).anyEncoder);

  // --air-gap "MIN:MAX" becomes a pair of doubles. --forbid is split at commas with each name kept
  // as typed. A negative --max-temp is accepted.
  const auto check = cli::ParseOptions({"check", "--air-gap", "120.5:300", "--forbid",
                                        "Ext Magn Field,signal-high", "--max-temp", "-5"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(check));
  const cli::Options& c = std::get<cli::Options>(check);
  EXPECT_EQ(c.airGap, std::make_pair(120.5, 300.0));
  EXPECT_EQ(c.forbid, (std::vector<std::string>{"Ext Magn Field", "signal-high"}));
  // FlagNames maps ext-magn-field to 0x4000, so the expected 0x6000 leaves 0x2000 for signal-high,
  // the two combined into one mask.
  EXPECT_EQ(c.forbidden, 0x6000);
  EXPECT_EQ(c.maxTemperature, -5);
  // FlagKey makes the panel spelling with spaces and capitals equal to the hyphenated lower-case
  // one, which is why either form matches in --forbid.
  EXPECT_EQ(cli::FlagKey("Ext Magn Field"), cli::FlagKey("ext-magn-field"));
  // read --json is JSON lines.
  EXPECT_EQ(std::get<cli::Options>(cli::ParseOptions({"read", "--json"})).format,
            cli::Format::kJsonLines);
  // --json together with --format jsonl agrees, so it is no conflict; with csv or text it is
  // refused.
  EXPECT_EQ(
      std::get<cli::Options>(cli::ParseOptions({"read", "--json", "--format", "jsonl"})).format,
      cli::Format::kJsonLines);
  // stats writes text or CSV.
  EXPECT_EQ(
      std::get<cli::Options>(cli::ParseOptions({"stats", "night.jsonl", "--format", "csv"})).format,
      cli::Format::kCsv);
  // Without --forbid the mask is 0. Without --max-time, check waits 30 s.
  EXPECT_FALSE(std::get<cli::Options>(cli::ParseOptions({"check"})).forbidden);
  EXPECT_DOUBLE_EQ(std::get<cli::Options>(cli::ParseOptions({"check"})).maxTime, 30);
  EXPECT_DOUBLE_EQ(
      std::get<cli::Options>(cli::ParseOptions({"check", "--max-time", "2.5"})).maxTime, 2.5);
  // --log takes its value after "=" as well, here for a command that also needs --yes.
  EXPECT_EQ(
      std::get<cli::Options>(cli::ParseOptions({"factory-reset", "--yes", "--log=o.jsonl"})).log,
      "o.jsonl");

  // ring: whom and what the report is for.
  const auto ring =
      cli::ParseOptions({"ring", "--work-order", "W-17", "--customer", "M\u00FCller GmbH",
                         "--machine", "Line 2\\Press 4", "--operator=J. Doe"});
  // The streamed message is built only when the assertion fails, and then the variant does hold
  // the error string.
  ASSERT_TRUE(std::holds_alternative<cli::Options>(ring)) << std::get<std::string>(ring);
  const cli::Options& r = std::get<cli::Options>(ring);
  // Values are kept verbatim: non-ASCII letters, a backslash, and a space inside a value given
  // after "=".
  EXPECT_EQ(r.workOrder, "W-17");
  EXPECT_EQ(r.customer, "M\u00FCller GmbH");
  EXPECT_EQ(r.machine, "Line 2\\Press 4");
  EXPECT_EQ(r.operatorName, "J. Doe");

  // "--" ends the options.
  const auto ended = cli::ParseOptions({"--port", "sim0", "--", "info"});
  // Options may come before the command. After "--", "info" is read as the command and not as an
  // option.
  ASSERT_TRUE(std::holds_alternative<cli::Options>(ended));
  EXPECT_EQ(std::get<cli::Options>(ended).command, "info");
  EXPECT_EQ(std::get<cli::Options>(ended).port, "sim0");
}

// Flag names in plain English, and as the window's panels spell them.
TEST(CliOptionsTest, FlagNames) {
  // Matching ignores case and accepts the misspellings the panels use ("Temerature", "Accelerat
  // Err"). A shortened name such as "Err" or "Temp", or an empty one, gives 0: there is no prefix
  // matching.
  const std::pair<std::string, uint16_t> rows[] = {
      {"Temperature", 0x0010},
      {"Temerature", 0x0010},
      {"TEMPERATURE", 0x0010},
      {"acceleration-err", 0x0001},
      {"Accelerat Err", 0x0001},
      {"ext-magn-field", 0x4000},
      {"Error", 0x0200},
      {"Err", 0},
      {"Temp", 0},
      {"", 0},
  };
  for (const auto& [name, mask] : rows) EXPECT_EQ(cli::FlagMask(name), mask) << name;
  // The expected order puts Temperature (0x0010) before Acceleration Err (0x0001), so the names do
  // not come lowest bit first.
  EXPECT_EQ(cli::FlagNames(0x0011), (std::vector<std::string>{"Temperature", "Acceleration Err"}));
}

TEST(CliOptionsTest, WhatIsWrongIsSaid) {
  // The whole message is compared, quoting included. A control character is shown escaped: "\n"
  // appears as \x0a. A value that is too long is cut: 65 x's show as 61 x's plus "...", 64
  // characters in all. Each --baud rate is listed in the order the search tries it.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{}, "no command given (see --help)"},
      {{"spin"}, "unknown command spin (see --help)"},
      {{"read", "--frob"}, "unknown option --frob (see --help)"},
      {{"read", "--count"}, "--count: a value is missing"},
      {{"read", "--count", "0"}, "--count: \"0\" is not a whole number above 0"},
      {{"read", "--format", "xml"}, "--format: \"xml\" is not text, csv or jsonl"},
      {{"info", "--count", "3"}, "--count is not an option of info (see --help)"},
      {{"zero", "--yes"}, "--yes is not an option of zero (see --help)"},
      {{"watch", "--reconnect"}, "--reconnect is not an option of watch (see --help)"},
      {{"read", "--append"}, "--append adds to the file --output names: give one"},
      {{"read", "--reconnect=yes"}, "--reconnect takes no value"},
      {{"read", "--any-encoder"},
       "--any-encoder says which encoder --reconnect takes: give --reconnect"},
      {{"check", "--any-encoder"}, "--any-encoder is not an option of check (see --help)"},
      {{"factory-reset"},
       "factory-reset returns the encoder to its factory settings: confirm with --yes"},
      {{"check", "--air-gap", "300:100"},
       "--air-gap: \"300:100\" is not MIN:MAX in \u00B5m, MIN not above MAX"},
      {{"ports", "--port", "sim0"}, "ports lists every port: it takes no --port or --baud"},
      {{"info", "extra"}, "unexpected argument \"extra\""},
      {{"info", "--", "--port"}, "unexpected argument \"--port\""},
      {{"read", "-c", "3"}, "unknown option -c (see --help)"},
      {{"read", "--json", "--format", "csv"},
       "--json writes JSON lines: it conflicts with --format csv"},
      {{"read", "--format", "text", "--json"},
       "--json writes JSON lines: it conflicts with --format text"},
      {{"read", "--format", "csv", "--format", "jsonl"}, "--format is given twice"},
      {{"stats", "a.csv", "--format", "jsonl"},
       "--format: stats writes text or csv (--json: one JSON object)"},
      {{"stats", "a.csv", "--format", "text", "--json"},
       "--json writes one JSON object: it conflicts with --format text"},
      {{"read", "--output", "a", "--output=a"}, "--output is given twice"},
      {{"info", "--port", "sim0", "--port", "sim1"}, "--port is given twice"},
      {{"check", "--forbid", "Error,Eror"}, "--forbid: \"Eror\" is no status flag (see --help)"},
      {{"check", "--forbid", ","}, "--forbid: \",\" is not a list of flag names"},
      {{"check", "--max-time", "0"},
       "--max-time: \"0\" is not a number of seconds above 0, at most 86400"},
      {{"check", "--max-time", "nan"},
       "--max-time: \"nan\" is not a number of seconds above 0, at most 86400"},
      {{"read", "--max-time", "5"}, "--max-time is not an option of read (see --help)"},
      {{"read", "--log", "ops.jsonl"}, "--log is not an option of read (see --help)"},
      {{"zero", "--log", ""}, "--log: \"\" is not a file"},
      {{"selfcal", "--log", "a", "--log", "b"}, "--log is given twice"},
      {{"ring", "--customer", "two\nlines"},
       "--customer: \"two\\x0alines\" is not a line of at most 64 printable characters"},
      {{"ring", "--operator", std::string(65, 'x')},
       "--operator: \"" + std::string(61, 'x') +
           "...\" is not a line of at most 64 printable characters"},
      {{"ring", "--machine", "a", "--machine", "b"}, "--machine is given twice"},
      {{"check", "--work-order", "W-17"}, "--work-order is not an option of check (see --help)"},
      {{"info", "--baud", "9600"},
       "--baud: \"9600\" is not one of the rates the encoder is searched at: 115200, 128000, "
       "230400, 256000, 500000, 1000000, 921600"},
  };
  // Each row must be refused with exactly its text; ASSERT stops before std::get would throw on an
  // accepted parse.
  for (const auto& [args, error] : rows) {
    const auto parsed = cli::ParseOptions(args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << error;
    EXPECT_EQ(std::get<std::string>(parsed), error);
  }
}

// One record is written three ways, CSV, JSON line and text, and then again with fields that were
// not read.
TEST(CliRecordsTest, MachineNumbersAndTheUsersNumbers) {
  cli::Record r;
  r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765560601123));
  r.elapsedMs = 310;
  r.counts = 33132;
  // 33132 counts × 360 / 262144 is 45.4998779296875; rounded to two places it is 45.50 in CSV and
  // text, and 45.5 in JSON.
  r.degrees = 45.4998779296875L;
  r.multiturn = -3;
  // 0x4001 is Ext Magn Field (0x4000) plus Acceleration Err (0x0001). CSV joins the names with ";"
  // inside quotes; text joins them with ", " inside parentheses.
  r.status = 0x4001;
  r.speed = 1234567;
  r.temperature = -25;
  r.signalLevel = 1000;
  // The air gap is written as a whole number, 1236.4 becoming 1236, in CSV and JSON alike.
  r.airGap = 1236.4L;
  // The millisecond part of the time point survives as ".123Z" in the ISO text.
  EXPECT_EQ(cli::IsoUtc(r.utc), "2025-12-12T17:30:01.123Z");
  // The column after the multiturn value, -3, is the position-error flag: 0 here, 1 once
  // positionError is set below. Status is written in hex before its quoted names.
  EXPECT_EQ(cli::CsvLine(r),
            "2025-12-12T17:30:01.123Z,310,33132,45.50,-3,0,0x4001,\"Ext Magn Field;Acceleration "
            "Err\",1234567,-25,1000,1236");
  const QJsonObject j =
      QJsonDocument::fromJson(QByteArray::fromStdString(cli::JsonLine(r))).object();
  EXPECT_DOUBLE_EQ(j["degrees"].toDouble(), 45.5);
  EXPECT_EQ(j["speed_counts_per_s"].toInt(), 1234567);
  EXPECT_EQ(j["air_gap_um"].toInt(), 1236);
  // The second argument gives the decimal mark, then the thousands mark. With "," and "." the
  // angle reads 45,50, the speed 1.234.567 and the air gap 1.236.
  EXPECT_EQ(cli::TextLine(r, {",", "."}),
            "2025-12-12T17:30:01.123Z  45,50 °  33132 counts  MT -3  status 0x4001 (Ext Magn "
            "Field, Acceleration Err)  Speed: 1.234.567  Temp: -25 °C  Signal level: 1000  "
            "Air gap: 1.236 (±20) µm");

  // Not read while the position is in error: empty, null, dashes.
  r.speed.reset();
  // With the position in error the angle is not shown, but the raw count of 33132 still is.
  r.positionError = true;
  // A speed that was not read leaves an empty CSV field between the flag names and the
  // temperature.
  EXPECT_NE(cli::CsvLine(r).find(",1,0x4001,\"Ext Magn Field;Acceleration Err\",,-25,"),
            std::string::npos);
  EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(cli::JsonLine(r)))
                  .object()["speed_counts_per_s"]
                  .isNull());
  // With "." and "," swapped in, dashes stand in the text for the values not read.
  EXPECT_NE(cli::TextLine(r, {".", ","}).find("  -  -  -  -  -  33132 counts"), std::string::npos);
  EXPECT_NE(cli::TextLine(r, {".", ","}).find("Speed: - - - - -"), std::string::npos);
}

// Whether a zero point took, by the position and the speed read back 0.8 s at most after it.
TEST(CliZeroTest, ATurningShaftIsNotConfirmedAStillOneOffZeroDidNotTake) {
  using cli::ZeroReadBack;
  struct Row {
    int32_t counts;
    bool inError;
    std::optional<int32_t> speed;
    ZeroReadBack expected;
  };
  // At 262144 counts per turn, positions near cpr lie just behind zero, so cpr - 3 is 3 counts
  // away from it.
  const int32_t cpr = 262144;
  // Within 3 counts of zero a still shaft took, and 4 counts does not. The speed bounds how far
  // the shaft could turn: 26214 × 0.8 s gives about 20971 counts, so 20000 in the direction of the
  // speed counts as turned, while 100000 does not. 400000 × 0.8 is 320000, more than one turn, so
  // any position can be reached.
  const Row rows[] = {
      {0, false, 0, ZeroReadBack::kTook},
      {3, false, 0, ZeroReadBack::kTook},
      {cpr - 3, false, 0, ZeroReadBack::kTook},
      {4, false, 0, ZeroReadBack::kNotTaken},  // still, off zero
      {cpr - 4, false, 0, ZeroReadBack::kNotTaken},
      {1000, false, std::nullopt, ZeroReadBack::kNotTaken},  // speed not read
      {0, true, 0, ZeroReadBack::kNotTaken},                 // in error
      {20000, false, 26214, ZeroReadBack::kTurned},          // as far as it turned
      {cpr - 20000, false, -26214, ZeroReadBack::kTurned},
      {cpr - 20000, false, 26214, ZeroReadBack::kNotTaken},  // behind zero, turning ahead
      {100000, false, 26214, ZeroReadBack::kNotTaken},       // farther than it turned
      {100000, false, 2, ZeroReadBack::kNotTaken},           // a still shaft's jitter
      {131072, false, 400000, ZeroReadBack::kTurned},        // more than a turn meanwhile
  };
  for (const Row& r : rows)
    EXPECT_EQ(cli::JudgeZero(r.counts, r.inError, r.speed, cpr, 0.8), r.expected)
        << r.counts << " " << r.speed.value_or(-1);
}

}  // namespace

namespace {
// Several encoders at once: which commands take them, and an output that cannot say whose its
// records are refused with what to do instead.
TEST(CliOptionsTest, AStationOfEncoders) {
  // Several --port, several --serial, or --all make a station. One --serial with one --port is
  // still a single encoder.
  const struct {
    std::vector<std::string> args;
    bool station;
    std::string refused;  // empty: taken
  } rows[] = {
      {{"read", "--all", "--output", "run.jsonl"}, true, ""},
      {{"read", "--port", "sim0", "--port", "sim1", "--json"}, true, ""},
      {{"read", "--serial", "P1", "--serial", "P2", "--output", "run-{serial}.csv"}, true, ""},
      {{"read", "--all", "--format", "text", "--output", "run-{serial}.txt"}, true, ""},
      {{"read", "--serial", "P1", "--port", "sim0"}, false, ""},
      {{"check", "--all"}, true, ""},
      {{"ring", "--serial", "P1", "--serial", "P2", "--json"}, true, ""},
      {{"find", "--all", "--json"}, true, ""},
      {{"info", "--serial", "P1"}, false, ""},
      {{"read", "--all", "--output", "run.csv"},
       true,
       "read of several encoders: a CSV file cannot say whose its records are: write a file per "
       "encoder, {serial} in its name (--output run-{serial}.csv), or JSON lines, which say it "
       "on every line (--format jsonl, a .jsonl file)"},
      {{"read", "--all"},
       true,
       "read of several encoders: a text output cannot say whose its records are: write a file "
       "per encoder, {serial} in its name (--output run-{serial}.txt), or JSON lines, which say "
       "it on every line (--format jsonl)"},
      {{"read", "--all", "--json", "--reconnect", "--any-encoder"},
       true,
       "--any-encoder takes whichever encoder answers: a station reads each encoder by its "
       "serial number"},
      {{"read", "--all", "--serial", "P1", "--json"},
       true,
       "--all takes every encoder found: it conflicts with --serial"},
      {{"zero", "--serial", "P1", "--serial", "P2"}, true, "--serial is given twice"},
      {{"zero", "--all"}, true, "--all is not an option of zero (see --help)"},
      {{"ports", "--serial", "P1"}, false, "ports lists every port: it takes no --serial"},
      {{"stats", "f.csv", "--serial", "P1"},
       false,
       "stats reads a recording: it takes no --serial"},
      {{"find", "--port", "a", "--port", "b"},
       true,
       "find names one encoder: give one --port or --serial, or --all for every one"},
      {{"read", "--serial", "P1", "--serial", "P1", "--json"}, true, "--serial P1 is given twice"},
      {{"info", "--serial", ""}, false, "--serial: \"\" is not a serial number"},
      {{"info", "--serial", "A\x1b"}, false, "--serial: \"A\\x1b\" is not a serial number"},
  };
  // The trace shows the command and its first argument, enough to tell the rows apart.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const auto parsed = cli::ParseOptions(row.args);
    if (!row.refused.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_EQ(std::get<std::string>(parsed), row.refused);
      continue;
    }
    // A station read to CSV or text is refused unless {serial} appears in the file name, since
    // JSON lines carry whose each record is.
    ASSERT_TRUE(std::holds_alternative<cli::Options>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<cli::Options>(parsed).Station(), row.station);
  }
  // Each --serial and --port kept, the first as the one of a single encoder.
  const cli::Options o = std::get<cli::Options>(
      cli::ParseOptions({"read", "--serial", "P1", "--port", "s0", "--serial", "P2", "--json"}));
  // Every --serial is kept in order. serial holds the first one, and port is kept beside them.
  EXPECT_EQ(o.serials, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(o.serial, "P1");
  EXPECT_EQ(o.port, "s0");
}
}  // namespace

namespace {
// A station's verdicts as one status: a failure seen is a failure; nothing failed but some not
// judged is not a pass.
TEST(CliOptionsTest, AStationsStatusFromItsVerdicts) {
  using namespace cli;
  // The rows rank Failed and Output above Lost, Lost above NotJudged, and NotJudged above Ok.
  // Failed and Output are never compared with each other here.
  const struct {
    std::vector<int> statuses;
    int status;
  } rows[] = {
      {{kExitOk, kExitOk, kExitOk}, kExitOk},
      {{kExitOk, kExitFailed, kExitNotJudged}, kExitFailed},
      {{kExitNotJudged, kExitOk}, kExitNotJudged},
      {{kExitOk, kExitLost, kExitNotJudged}, kExitLost},
      {{kExitLost, kExitFailed}, kExitFailed},
      {{kExitOk, kExitOutput, kExitLost}, kExitOutput},
  };
  // StationVerdict takes the per-encoder statuses in the order given; the rows place the deciding
  // status at different positions.
  for (const auto& row : rows) EXPECT_EQ(StationVerdict(row.statuses), row.status);
}
}  // namespace

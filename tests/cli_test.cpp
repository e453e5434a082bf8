// tovra2-cli as a script runs it, against the simulated encoder on pseudo-terminals in real
// time: its outputs, field by field, and its exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/recording/format.h"
#include "tests/cli_fixture.h"

namespace {

// Standard error without the time that the commands running for a while give after
// "tovra2-cli: ".
std::string Untimed(const std::string& err) {
  // Matches the stamp as a 24-character UTC time with milliseconds and a closing Z, plus the space
  // after it, only where it directly follows the program's "tovra2-cli: " prefix. Being static,
  // the pattern is compiled once for every call.
  static const std::regex time(R"(tovra2-cli: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
  // regex_replace changes every match, so each stamped line loses its time while lines without one
  // pass through unchanged; an error text with no stamp comes back as it was.
  return std::regex_replace(err, time, "tovra2-cli: ");
}

TEST_F(CliTest, InfoTellsTheEncodersIdentityAndProfile) {
  // The simulated encoder answers at 230400 baud, which is the rate the JSON and the text below
  // must report back.
  sim::PtyHost& host = Encoder("sim0", {}, 230400);
  const Run json = Cli({"info", "--port", "sim0", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const QJsonObject r = Json(json.out);
  EXPECT_EQ(r["port"].toString(), "sim0");
  // The port's path is the name registered under the test's runtime folder, in tovra2/ports, so it
  // differs between runs and is built from runtime rather than written out.
  EXPECT_EQ(r["path"].toString().toStdString(), runtime + "/tovra2/ports/sim0");
  EXPECT_EQ(r["baud"].toInt(), 230400);
  EXPECT_EQ(r["header"].toString(), "Tovra-2");
  EXPECT_EQ(r["serial"].toString(), "A12345");
  EXPECT_EQ(r["part_number"].toString(), "QRA03-1B18M-CC14");
  EXPECT_EQ(r["firmware"].toString(), "1.4.2.317");
  const QJsonObject p = r["profile"].toObject();
  EXPECT_EQ(p["resolution_code"].toString(), "18");
  EXPECT_EQ(p["resolution_bits"].toInt(), 18);
  // 262144 is 2 to the 18th, the counts per turn that follow from the resolution code "18" in the
  // part number.
  EXPECT_EQ(p["counts_per_revolution"].toInt(), 262144);
  EXPECT_TRUE(p["multiturn"].toBool());
  EXPECT_DOUBLE_EQ(p["ring_diameter_mm"].toDouble(), 33.4);
  EXPECT_EQ(p["code_length_class"].toInt(), 7);
  EXPECT_DOUBLE_EQ(p["air_gap_k"].toDouble(), -83.62);
  EXPECT_DOUBLE_EQ(p["air_gap_n"].toDouble(), 846.1);
  EXPECT_EQ(p["selfcal_limit_s"].toInt(), 40);

  // find is info; --baud asks at that rate only.
  const size_t before = host.RatesSeen().size();
  // Status 3 is the no-encoder-found status: the simulation listens at 230400, so one try at
  // 128000 gets no answer.
  EXPECT_EQ(Cli({"find", "--port", "sim0", "--baud", "128000"}).status, 3);
  const std::vector<uint32_t> rates = host.RatesSeen();
  // The rates added by that run must be exactly {128000}, which shows that --baud made the program
  // try that single rate instead of searching.
  EXPECT_EQ(std::vector<uint32_t>(rates.begin() + static_cast<long>(before), rates.end()),
            std::vector<uint32_t>{128000});
  // At the encoder's own rate the same command succeeds, and without --json it prints labels
  // padded to sixteen columns.
  const Run text = Cli({"find", "--port", "sim0", "--baud", "230400"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("part number:    QRA03-1B18M-CC14\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("rate:           230400 baud\n"), std::string::npos);
  EXPECT_NE(text.out.find("resolution:     18 bit, 262144 counts per revolution\n"),
            std::string::npos);
}

TEST_F(CliTest, InfoSaysSoWhenTheResolutionCodeIsUnknown) {
  sim::EncoderConfig config;
  config.partNumber = "QRA03-1B99M-CC14";
  Encoder("sim0", config);
  const Run text = Cli({"info", "--port", "sim0"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text names the unknown code, the accepted range 16 to 20, and the 18 bit it falls back on
  // for reading positions.
  EXPECT_NE(text.out.find("resolution:     unknown: the part number's code \"99\" is none of 16 "
                          "to 20; positions are read as 18 bit, "),
            std::string::npos)
      << text.out;
  const Run json = Cli({"info", "--port", "sim0", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const QJsonObject p = Json(json.out)["profile"].toObject();
  EXPECT_EQ(p["resolution_code"].toString(), "99");
  // In JSON the unknown resolution is null rather than the 18-bit fallback, and so are the counts
  // per revolution derived from it.
  EXPECT_TRUE(p["resolution_bits"].isNull());
  EXPECT_TRUE(p["counts_per_revolution"].isNull());
}

TEST_F(CliTest, ReadWritesCsvAndJsonLinesWithADecimalPointInEveryLocale) {
  // At rest, the encoder reports the whole count 33132 while the degrees keep two decimals.
  sim::EncoderConfig config = AtRest(33132.5);  // 45.50 degrees
  config.startTurns = -3;
  config.status = 0x0300;  // "Error", "Warning"
  config.temperature = -5;
  config.signalLevel = 1000;
  Encoder("sim0", config);
  const std::string file = runtime + "/cycle.csv";
  // de_DE uses a decimal comma, so this run checks that the CSV still writes "45.50" and not
  // "45,50", which would also break the comma-separated fields.
  const Run csv = Cli({"read", "--port", "sim0", "--count", "3", "--interval", "0", "--format",
                       "csv", "--output", file},
                      "de_DE.UTF-8");
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Four lines: the header and the three records asked for with --count.
  const std::vector<std::string> lines = Lines(FileText(file));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "utc,elapsed_ms,counts,degrees_deg,multiturn,position_error,status_hex,status_flags,"
            "speed_counts_per_s,temperature_C,signal_level,air_gap_um");
  const std::vector<std::string> f = Fields(lines[1]);
  ASSERT_EQ(f.size(), 12u) << lines[1];
  // The UTC field is a fixed 24 characters, date to milliseconds with a closing Z.
  EXPECT_EQ(f[0].size(), 24u);  // 2026-12-12T17:30:01.123Z
  EXPECT_EQ(f[0].back(), 'Z');
  EXPECT_EQ(f[2], "33132");
  EXPECT_EQ(f[3], "45.50");
  EXPECT_EQ(f[4], "-3");
  EXPECT_EQ(f[5], "0");
  EXPECT_EQ(f[6], "0x0300");
  EXPECT_EQ(f[7], "Error;Warning");
  EXPECT_EQ(f[8], "0");
  EXPECT_EQ(f[9], "-5");
  EXPECT_EQ(f[10], "1000");
  // Worked through: ln(1000) is about 6.908; times -83.62 gives about -577.6; plus 846.1 gives
  // about 268.5, which is written as the whole number 268.
  EXPECT_EQ(f[11], "268");  // ln(1000) * -83.62 + 846.1
  // elapsed_ms grows from the first record to the third, even with --interval 0.
  EXPECT_LT(std::stoll(Fields(lines[1])[1]), std::stoll(Fields(lines[3])[1]));

  // fr_FR also uses a decimal comma; if one leaked into a number, the record would stop being
  // valid JSON and Json would not yield these values.
  const Run jsonl =
      Cli({"read", "--port", "sim0", "--count", "2", "--format", "jsonl"}, "fr_FR.UTF-8");
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  const std::vector<std::string> records = Lines(jsonl.out);
  ASSERT_EQ(records.size(), 2u);
  const QJsonObject r = Json(records[1]);
  EXPECT_EQ(r["counts"].toInt(), 33132);
  EXPECT_DOUBLE_EQ(r["degrees"].toDouble(), 45.5);
  EXPECT_EQ(r["multiturn"].toInt(), -3);
  EXPECT_FALSE(r["position_error"].toBool());
  EXPECT_EQ(r["status"].toString(), "0x0300");
  // In JSON the flags are an array of names, where the CSV joins them with semicolons.
  EXPECT_EQ(r["status_flags"].toArray(), (QJsonArray{"Error", "Warning"}));
  EXPECT_EQ(r["speed_counts_per_s"].toInt(), 0);
  EXPECT_EQ(r["temperature_C"].toInt(), -5);
  EXPECT_EQ(r["signal_level"].toInt(), 1000);
  EXPECT_EQ(r["air_gap_um"].toInt(), 268);
  EXPECT_GT(r["elapsed_ms"].toInt(), Json(records[0])["elapsed_ms"].toInt());

  // Text in the user's locale, as the window shows it.
  const Run text = Cli({"read", "--port", "sim0", "--count", "1"}, "de_DE.UTF-8");
  ASSERT_EQ(text.status, 0) << text.err;
  // Plain text follows the user's locale, so here the degrees take a comma, and the flags are
  // listed with a comma and a space.
  EXPECT_NE(text.out.find("  45,50 \u00B0  33132 counts  MT -3  status 0x0300 (Error, Warning)"),
            std::string::npos)
      << text.out;
}

// The wait between requests ends at the deadline: a cycle of six requests a second apart is not
// begun anew, nor finished, after 2.5 s.
TEST_F(CliTest, ReadingEndsAtItsDurationWithinOneExchange) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  // With one second between requests and six requests per cycle, the 2.5 s limit falls inside the
  // first cycle.
  const Run run = Cli({"read", "--port", "sim0", "--duration", "2.5", "--interval", "1000"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Output stays empty: a cycle cut off by the deadline produces no partial record.
  EXPECT_EQ(run.out, "");  // no record of a cycle not complete
  // The encoder sees at most two polling requests, so the program neither kept waiting nor sent
  // more once the deadline was reached.
  EXPECT_LE(PollRequests(host), 2u);
}

TEST_F(CliTest, AnEncoderThatGoesAwayEndsTheReadWithItsRecordsComplete) {
  sim::EncoderConfig config = AtRest(1000);
  config.silentAfter = 1 + 6 * 4 + 3;  // identification, four cycles and half a fifth
  Encoder("sim0", config);
  const std::string file = runtime + "/lost.csv";
  const Run run =
      Cli({"read", "--port", "sim0", "--interval", "0", "--format", "csv", "--output", file});
  // Status 4 marks a lost connection: the encoder stops answering partway through the fifth cycle,
  // and the program gives up after 200 ms without a whole reply.
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("sim0: no whole reply to \"s\" within 200 ms: the connection is lost"),
            std::string::npos)
      << run.err;
  const std::string text = FileText(file);
  // The file ends in a newline, so the unfinished fifth cycle left no half-written line behind.
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  // The header and the four complete cycles; the fifth, cut off, adds no record.
  ASSERT_EQ(lines.size(), 1u + 4u);
  // Each line has exactly the twelve CSV fields, the header included.
  for (const std::string& line : lines) EXPECT_EQ(Fields(line).size(), 12u) << line;
}

// The encoder gone for 3 s mid-read and back under the same name: with --reconnect the read goes
// on in the same file to its --duration, as CSV and as JSON lines at once.
TEST_F(CliTest, WithReconnectAReadGoesOnWhenTheEncoderComesBack) {
  const std::vector<std::string> formats = {"csv", "jsonl"};
  std::vector<pid_t> programs;
  // One program per format, each on a port of its own, so both run at the same time through the
  // same unplugging.
  for (size_t i = 0; i < formats.size(); ++i) {
    Encoder("sim" + std::to_string(i), AtRest(1000));
    // Standard error of each into a file of its own.
    Setting setting;
    setting.outPath = runtime + "/out" + std::to_string(i);
    // O_TRUNC empties any earlier run's file, so only this program's standard error is read back
    // later.
    setting.err = ::open((runtime + "/err" + std::to_string(i)).c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    programs.push_back(Start(
        {"read", "--port", "sim" + std::to_string(i), "--reconnect", "--duration", "9",
         "--interval", "10", "--format", formats[i], "--output", runtime + "/back." + formats[i]},
        setting));
  }
  // Both files must hold four lines before the encoders are taken away, so each program is known
  // to be recording when the connection goes.
  for (const std::string& format : formats) AwaitLines(runtime + "/back." + format, 4);
  Unplug();  // both encoders gone, their ports with them
  // The 3 s gap falls well within the 9 s duration, which leaves time for records after the
  // encoders return.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // The encoders return at 2000 counts rather than 1000, so each record shows which side of the
  // gap it came from.
  for (size_t i = 0; i < formats.size(); ++i) Encoder("sim" + std::to_string(i), AtRest(2000));

  for (size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE(formats[i]);
    Run run = Wait(programs[i]);
    // Standard error went to the file opened above, so it is read from there rather than from the
    // Run.
    run.err = FileText(runtime + "/err" + std::to_string(i));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(FileText(runtime + "/back." + formats[i]));
    ASSERT_GE(lines.size(), 3u);
    std::vector<std::string> times;  // the records' UTC times, in file order
    std::vector<std::string> events;
    std::vector<int> counts;
    for (size_t n = 0; n < lines.size(); ++n) {
      if (formats[i] == "csv") {
        if (n == 0) {
          EXPECT_EQ(lines[n], recording::CsvHeader());
          continue;
        }
        const std::vector<std::string> f = Fields(lines[n]);
        ASSERT_EQ(f.size(), 12u) << lines[n];
        times.push_back(f[0]);
        counts.push_back(std::stoi(f[2]));
      } else {
        const QJsonObject j = Json(lines[n]);
        // JSON-lines output also holds event lines, which carry a 24-character UTC stamp but are
        // kept apart from the records.
        if (j.contains("event")) {
          events.push_back(j["event"].toString().toStdString());
          EXPECT_EQ(j["utc"].toString().size(), 24) << lines[n];
        } else {
          times.push_back(j["utc"].toString().toStdString());
          counts.push_back(j["counts"].toInt());
        }
      }
    }
    if (formats[i] == "jsonl") {
      // Exactly one loss and one recovery, in that order.
      EXPECT_EQ(events, (std::vector<std::string>{"lost", "found"}));
    }
    // The stamps are of fixed width and ordered from largest to smallest unit, so string order is
    // time order and sorting proves the file's order.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Records of the encoder before it went away and of the one that came back, in that order.
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 1000);
    EXPECT_EQ(counts.back(), 2000);
    // With sorted counts, every 1000 record comes before every 2000 one, so nothing from before
    // the gap appears after it.
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_NE(run.err.find(": found again"), std::string::npos) << run.err;
    // The summary must report exactly as many records as the file contains, together with the
    // single gap.
    EXPECT_NE(run.err.find(std::to_string(counts.size()) + " record(s), 1 gap(s), "),
              std::string::npos)
        << run.err;
  }
}

// --append adds records to a file, a CSV's without a second header; a CSV of another header is
// refused before the port is touched, and a last line cut short is ended first.
TEST_F(CliTest, AppendAddsToAFileAndRefusesACsvOfAnotherHeader) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  const std::string csv = runtime + "/log.csv";
  // Each call reads two records into the given path, adding --append only when asked.
  const auto read = [&](const std::string& path, const std::string& format, bool append) {
    std::vector<std::string> args = {"read",     "--port", "sim0",     "--count", "2",
                                     "--format", format,   "--output", path};
    if (append) args.push_back("--append");
    return Cli(args);
  };
  EXPECT_EQ(read(csv, "csv", false).status, 0);
  EXPECT_EQ(read(csv, "csv", true).status, 0);
  std::vector<std::string> lines = Lines(FileText(csv));
  // Five lines: one header and two records from each run, since the second run wrote no header.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], recording::CsvHeader());
  for (size_t n = 1; n < lines.size(); ++n) EXPECT_EQ(Fields(lines[n]).size(), 12u);

  // Into a file that does not exist yet: as without --append.
  const std::string fresh = runtime + "/fresh.csv";
  EXPECT_EQ(read(fresh, "csv", true).status, 0);
  // The header and two records: --append on a missing file acts like a normal first write.
  EXPECT_EQ(Lines(FileText(fresh)).size(), 3u);

  // A last line cut short: taken off, said, and the records added in its place.
  const std::string jsonl = runtime + "/log.jsonl";
  { std::ofstream(jsonl) << "{\"utc\": \"2026-12-1"; }
  const Run torn = read(jsonl, "jsonl", true);
  EXPECT_EQ(torn.status, 0);
  // The byte count in the message equals the length of the partial line written above.
  EXPECT_NE(torn.err.find("its last line is cut short (a power loss?): its 18 byte(s) are taken "
                          "off"),
            std::string::npos)
      << torn.err;
  lines = Lines(FileText(jsonl));
  // The partial line is gone; only the two new records are left, each whole.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Json(lines[0])["counts"].toInt(), 1000);
  EXPECT_EQ(Json(lines[1])["counts"].toInt(), 1000);

  // The number of frames the host has seen so far, taken before the run that must be refused.
  const size_t requests = host.Frames().size();
  const std::string other = runtime + "/other.csv";
  { std::ofstream(other) << "time,value\n1,2\n"; }
  const Run refused = read(other, "csv", true);
  // Status 5 is an output-file error; the file must remain as it was and the port unused.
  EXPECT_EQ(refused.status, 5);
  EXPECT_NE(refused.err.find("not this program's CSV header"), std::string::npos) << refused.err;
  EXPECT_EQ(FileText(other), "time,value\n1,2\n");
  // No frame reached the encoder, so the header was checked before the port was opened.
  EXPECT_EQ(host.Frames().size(), requests);
}

// The program ends by the signal itself, so that what runs it (a shell's loop) stops too.
TEST_F(CliTest, ASignalEndsAReadAfterTheExchangeUnderWayAndTheProgramByItself) {
  Encoder("sim0", AtRest(1000));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string file = runtime + "/stopped.jsonl";
    // Removed first, so AwaitLines counts only lines from this signal's run.
    std::remove(file.c_str());
    const pid_t pid = Start(
        {"read", "--port", "sim0", "--interval", "10", "--format", "jsonl", "--output", file});
    // Two records written means the read is under way when the signal arrives.
    AwaitLines(file, 2);
    ::kill(pid, signal);
    const Run run = Wait(pid);
    // The program ends through the signal itself, so its parent sees a death by signal rather than
    // a normal exit.
    EXPECT_EQ(run.signal, signal) << run.status << run.err;
    // For a death by signal the status follows the shell rule of 128 plus the signal number, for
    // example 130 for SIGINT (2).
    EXPECT_EQ(run.status, 128 + signal);
    const std::string text = FileText(file);
    ASSERT_FALSE(text.empty());
    // A final newline, and a parse check on every line below, show that the signal cut no record
    // in half.
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : Lines(text)) EXPECT_FALSE(Json(line).isEmpty()) << line;
    // The port was closed: it can be opened again.
    EXPECT_EQ(Cli({"info", "--port", "sim0"}).status, 0);
  }
}

TEST_F(CliTest, CtrlCStopsTheShellLoopAroundTheCommand) {
  Encoder("sim0", AtRest(1000));
  const std::string file = runtime + "/loop.jsonl";
  // Ctrl+C goes to the terminal's foreground group: the shell and the program.
  Setting setting;
  // The shell gets a process group of its own, so the negative pid below reaches the shell and the
  // program it runs, as Ctrl+C at a terminal would.
  setting.group = true;
  // The loop would run the read three times and then print "after"; each read would last up to 5
  // s.
  const pid_t shell = StartProgram(
      {"/bin/bash", "-c",
       "for i in 1 2 3; do '" TOVRA2_CLI "' read --port sim0 --duration 5 --interval 10 --format "
       "jsonl --output '" +
           file + "'; done; echo after"},
      setting);
  AwaitLines(file, 2);
  ::kill(-shell, SIGINT);
  const Run run = Wait(shell);
  // Bash dies of SIGINT itself once the child it was waiting for died of SIGINT, which it can only
  // do if the program ended through the signal rather than by exiting.
  EXPECT_EQ(run.signal, SIGINT) << run.status << run.err;
  // No "after" appears, so the loop did not carry on to the later reads.
  EXPECT_EQ(run.out, "");
}

TEST_F(CliTest, ASignalIgnoredAtStartStaysIgnored) {
  Encoder("sim0", AtRest(1000));
  const std::string file = runtime + "/nohup.jsonl";
  Setting nohup;
  // SIGHUP is ignored from the start, as under nohup; the program must leave it that way rather
  // than install its own handler.
  nohup.ignored = {SIGHUP};
  const pid_t pid = Start(
      {"read", "--port", "sim0", "--interval", "10", "--format", "jsonl", "--output", file}, nohup);
  AwaitLines(file, 2);
  ::kill(pid, SIGHUP);
  const size_t before = Lines(FileText(file)).size();
  // Two more records after the hang-up show the read carried on.
  AwaitLines(file, before + 2);  // reading goes on
  ::kill(pid, SIGTERM);
  // SIGTERM, which was not ignored, still ends the program through its own signal.
  EXPECT_EQ(Wait(pid).signal, SIGTERM);
  EXPECT_GE(Lines(FileText(file)).size(), before + 2);
}

// A full disk, a closed pipe: every command ends at its next write with the cause, status 5.
TEST_F(CliTest, OutputThatCannotBeWrittenEndsEveryCommandWithItsCause) {
  sim::EncoderConfig config = AtRest(1000);
  // A short calibration keeps the selfcal run in the loop below quick.
  config.calibrationMs = 300;
  Encoder("sim0", config);
  // Every write to /dev/full fails with "No space left on device", so each command fails at its
  // first output.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // The list covers the informational, reading, checking and resetting commands and --help, so
  // each has to notice a failed write.
  const std::vector<std::vector<std::string>> commands = {
      {"ports"},
      {"info", "--port", "sim0"},
      {"info", "--port", "sim0", "--json"},
      {"read", "--port", "sim0", "--interval", "0"},
      {"read", "--port", "sim0", "--interval", "0", "--format", "csv"},
      {"watch", "--port", "sim0", "--interval", "0"},
      {"check", "--port", "sim0", "--samples", "1", "--interval", "0"},
      {"mt-reset", "--port", "sim0"},
      {"selfcal", "--port", "sim0"},
      {"--help"},
  };
  for (const auto& args : commands) {
    // The trace names the command, plus its last argument when there are more than three, so that
    // "read 0" and "read csv" can be told apart.
    SCOPED_TRACE(args.front() + (args.size() > 3 ? " " + args.back() : ""));
    Setting setting;
    setting.out = full;
    Run run = Cli(args, setting);
    EXPECT_EQ(run.status, 5);
    // After the time is stripped, the message must be exactly this one line, naming standard
    // output and the system's text for the error.
    EXPECT_EQ(Untimed(run.err), "tovra2-cli: standard output: No space left on device\n");

    // A pipe whose reader is gone, where SIGPIPE is ignored (as under a service manager), or
    // not: then SIGPIPE ends it, as any program.
    for (const bool ignored : {true, false}) {
      int pipe[2];
      ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
      ::close(pipe[0]);
      setting.out = pipe[1];
      // The setting fixes the started program's SIGPIPE as ignored or default, which decides which
      // of the two outcomes below is expected.
      setting.ignored = ignored ? std::vector<int>{SIGPIPE} : std::vector<int>{};
      run = Cli(args, setting);
      ::close(pipe[1]);
      if (ignored) {
        EXPECT_EQ(run.status, 5);
        EXPECT_EQ(Untimed(run.err), "tovra2-cli: standard output: Broken pipe\n");
      } else {
        EXPECT_EQ(run.signal, SIGPIPE);
      }
    }
  }
  ::close(full);

  // Standard output not open: the port opened later does not take its place.
  Setting closed;
  // Descriptor 1 is closed before start; the next descriptor opened, such as the port's, would
  // otherwise take number 1 and receive the output.
  closed.closeOut = true;
  const Run run = Cli({"read", "--port", "sim0", "--count", "2"}, closed);
  EXPECT_EQ(run.status, 5);
  // Bad file descriptor shows the program found its standard output unusable and did not write
  // into whatever took its place.
  EXPECT_EQ(Untimed(run.err), "tovra2-cli: standard output: Bad file descriptor\n");
}

TEST_F(CliTest, AFileThatFillsUpKeepsItsRecordsWhole) {
  Encoder("sim0", AtRest(1000));
  // A file limit stands in for a full disk: a write that does not fit is written in part.
  // 150 bytes: the header line, and a part of the first record.
  Setting limited;
  // The limit causes a write that crosses 150 bytes to be written only in part, as on a disk that
  // fills up.
  limited.fileLimit = 150;
  // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the program,
  // so the program can report it and clean up.
  limited.ignored = {SIGXFSZ};
  const std::string file = runtime + "/limited.csv";
  Run run = Cli({"read", "--port", "sim0", "--interval", "0", "--format", "csv", "--output", file},
                limited);
  EXPECT_EQ(run.status, 5);
  // Worked through: the header is 139 characters plus a newline, so 140 bytes; the first record
  // gets only 10 bytes before the limit, and those are removed again.
  EXPECT_EQ(Untimed(run.err),
            "tovra2-cli: " + file +
                ": File too large; the part of the last record written is taken out "
                "again\n");
  // rfind at position 0 returning 0 means the file begins with the header.
  EXPECT_EQ(FileText(file).rfind("utc,elapsed_ms,counts,"), 0u);
  // A single line ending in a newline: the header is whole and nothing of the cut record remains.
  EXPECT_EQ(Lines(FileText(file)).size(), 1u);
  EXPECT_EQ(FileText(file).back(), '\n');

  // Standard output is not the program's to take back: the cut is said. Text records of equal
  // length, none ending at the limit (a prime).
  limited.fileLimit = 997;
  limited.outPath = runtime + "/limited.txt";
  run = Cli({"read", "--port", "sim0", "--interval", "0"}, limited);
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(Untimed(run.err).find("tovra2-cli: standard output: File too large; the last record "
                                  "is cut short after "),
            std::string::npos)
      << run.err;
  const std::string text = FileText(limited.outPath);
  // Exactly 997 bytes: the cut part written to standard output stays, and only the message reports
  // where the cut came.
  EXPECT_EQ(text.size(), 997u);
  // More than two lines, so at least two whole records came before the cut.
  EXPECT_GT(Lines(text).size(), 2u);
}

// What is wrong before the port is needed is said without touching it.
TEST_F(CliTest, AFileThatCannotBeOpenedOrAWrongFlagLeavesThePortUntouched) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Each case fails before the encoder is needed: an output file that cannot be created, an
  // unknown flag name, and a repeated option.
  const Case cases[] = {
      {{"read", "--output", runtime + "/none/x.csv"},
       5,
       "tovra2-cli: " + runtime + "/none/x.csv: cannot be written: No such file or directory\n"},
      {{"check", "--forbid", "Error,Warp"},
       2,
       "tovra2-cli: --forbid: \"Warp\" is no status flag (see --help)\n"},
      {{"read", "--output", "a.csv", "--output", "b.csv"},
       2,
       "tovra2-cli: --output is given twice\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The port goes last, so each error comes from the earlier arguments and not from a missing
    // port.
    args.insert(args.end(), {"--port", "sim0"});
    const Run run = Cli(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Untimed(run.err), c.err);
  }
  // No rate was tried on the port in any of the three cases, so it was never touched.
  EXPECT_TRUE(host.RatesSeen().empty());
  // A file that takes nothing: its own status, not a check's failure.
  const Run run = Cli({"read", "--port", "sim0", "--count", "1", "--output", "/dev/full"});
  EXPECT_EQ(run.status, 5);
  // Status 5 with the file's name: a write failure, told apart from a check's failure.
  EXPECT_EQ(Untimed(run.err), "tovra2-cli: /dev/full: No space left on device\n");
}

TEST_F(CliTest, NoEncoderAndABusyPortAreSaidWithTheirCause) {
  sim::EncoderConfig silent;
  // A silent encoder has a port but answers nothing, which gives status 3 with a no-encoder
  // message.
  silent.silent = true;
  Encoder("quiet0", silent);
  Run run = Cli({"info", "--port", "quiet0", "--baud", "115200"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("no encoder found on quiet0"), std::string::npos) << run.err;
  // An unregistered name is a different status-3 case: there is no device at all.
  run = Cli({"info", "--port", "nosuch0"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("nosuch0: no such device, or it is gone"), std::string::npos) << run.err;

  // Held by this process: its lock file names it.
  sim::PtyHost& host = Encoder("sim0");
  // The port is opened here through the platform's serial layer, which makes this test process the
  // holder the program should name.
  const platform::THandle held = platform::SystemComm().Open(host.SlavePath());
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
  run = Cli({"info", "--port", "sim0"});
  EXPECT_EQ(run.status, 3);
  // The message must name this test's own process id, taken from the lock file.
  EXPECT_NE(run.err.find("sim0: in use by process " + std::to_string(::getpid())),
            std::string::npos)
      << run.err;
  // Closing the handle releases the port for the later tests.
  platform::SystemComm().Close(held);
}

TEST_F(CliTest, PortsListsWhatTheSearchWouldTryAndWhy) {
  Encoder("sim0");
  const std::string file = runtime + "/file";
  std::ofstream(file) << "not a port";
  // A link in the ports folder that points at an ordinary file: it is listed but not searched,
  // because it is no device.
  ASSERT_EQ(::symlink(file.c_str(), (runtime + "/tovra2/ports/file0").c_str()), 0);
  const Run run = Cli({"ports", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const QJsonArray ports = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
  QJsonObject sim, bad;
  for (const QJsonValue& p : ports) {
    // The ports are found by name, since the list may also hold other entries.
    if (p["port"] == "sim0") sim = p.toObject();
    if (p["port"] == "file0") bad = p.toObject();
  }
  EXPECT_EQ(sim["state"].toString(), "usable");
  EXPECT_EQ(bad["state"].toString(), "not searched");
  // The reason names the file the link points to, not the link.
  EXPECT_EQ(bad["reason"].toString().toStdString(), file + " is not a device");
}

// Without XDG_RUNTIME_DIR the virtual ports are in /tmp/tovra2-<uid>, a folder anybody could
// have made first: one that is not the user's own, closed to others, is said to be not searched.
TEST_F(CliTest, PortsSaysWhenTheFolderOfVirtualPortsIsNotUsed) {
  // Only root can start the program as another user; otherwise the test is skipped.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr uid_t kNobody = 65534;
  const std::string base = "/tmp/tovra2-" + std::to_string(kNobody);
  struct stat st {};
  // An existing folder of that name cannot be removed safely, so the test is skipped instead.
  if (::lstat(base.c_str(), &st) == 0) GTEST_SKIP() << base << " is in use";
  ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so chmod sets 0777 explicitly: a folder open to
  // everyone, the case being tested.
  ASSERT_EQ(::chmod(base.c_str(), 0777), 0);
  Setting setting;
  setting.user = kNobody;
  ::unsetenv("XDG_RUNTIME_DIR");
  const pid_t pid = StartProgram({TOVRA2_CLI, "ports"}, setting);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::rmdir(base.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The started program's standard output is read back from the out file in the runtime folder.
  EXPECT_NE(FileText(runtime + "/out")
                .find("virtual    not searched: " + base +
                      " is not a folder of yours closed to others; set XDG_RUNTIME_DIR to a folder "
                      "of yours"),
            std::string::npos)
      << FileText(runtime + "/out") << FileText(runtime + "/err");
}

TEST_F(CliTest, ZeroAndTheResetsReadBackWhetherTheyTook) {
  // Half a count off a whole number and seven turns, so the reset of both position and turn
  // counter can be seen.
  sim::EncoderConfig config = AtRest(1000.5);
  config.startTurns = 7;
  Encoder("sim0", config);
  Run run = Cli({"zero", "--port", "sim0", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  QJsonObject r = Json(run.out);
  EXPECT_TRUE(r["took"].toBool());
  // After zeroing, the position read back may still be a few counts off; up to 3 passes.
  EXPECT_LE(r["counts"].toInt(), 3);
  EXPECT_EQ(r["multiturn"].toInt(), 0);  // set zero resets the counter too

  run = Cli({"mt-reset", "--port", "sim0"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The first line identifies the encoder; the second gives the outcome and the counter value read
  // back.
  EXPECT_EQ(run.out,
            "encoder A12345, QRA03-1B18M-CC14, on sim0\n"
            "mt-reset: took: the multiturn counter reads 0\n");

  run = Cli({"factory-reset", "--port", "sim0"});
  // Status 2, the command-line error, until --yes is given.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("confirm with --yes"), std::string::npos);
  run = Cli({"factory-reset", "--port", "sim0", "--yes"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// On a turning shaft the position read back is off zero by as far as the shaft went.
TEST_F(CliTest, ZeroOnATurningShaftIsNotConfirmedRatherThanFailed) {
  sim::EncoderConfig config;
  // Worked through: 36 degrees a second is a tenth of a turn, 262144 divided by 10, so 26214.4,
  // given as 26214 counts/s.
  config.degreesPerSecond = 36;
  Encoder("sim0", config);
  Run run = Cli({"zero", "--port", "sim0"});
  // Status 6 marks "not confirmed", separate from failure, because a turning shaft moves away from
  // the zero it was just set to.
  EXPECT_EQ(run.status, 6) << run.err;
  EXPECT_EQ(run.out.rfind("encoder A12345, QRA03-1B18M-CC14, on sim0\n"
                          "zero: not confirmed: the shaft turns at 26214 counts/s; the position "
                          "reads ",
                          0),
            0u)
      << run.out;
  run = Cli({"zero", "--port", "sim0", "--json"});
  EXPECT_EQ(run.status, 6) << run.err;
  const QJsonObject r = Json(run.out);
  EXPECT_EQ(r["outcome"].toString(), "not confirmed");
  // took is null rather than false when the outcome could not be confirmed.
  EXPECT_TRUE(r["took"].isNull());
  EXPECT_EQ(r["speed_counts_per_s"].toInt(), 26214);
}

TEST_F(CliTest, SelfCalibrationReportsTheWindowsNumbersAndItsOutcome) {
  sim::EncoderConfig config;
  // 800 ms keeps the calibration short, though not instantaneous.
  config.calibrationMs = 800;
  sim::PtyHost& host = Encoder("sim0", config);
  Run run = Cli({"selfcal", "--port", "sim0", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  QJsonObject r = Json(run.out);
  EXPECT_TRUE(r["finished"].toBool());
  EXPECT_TRUE(r["successful"].toBool());
  EXPECT_EQ(r["counter"].toInt(), 1);
  EXPECT_EQ(r["flags"].toArray(), QJsonArray{});
  EXPECT_EQ(r["eccentricity_um"].toInt(), 50);
  EXPECT_EQ(r["eccentricity_angle_deg"].toInt(), 212);
  EXPECT_EQ(r["radial_shift_um"].toInt(), -12);
  EXPECT_DOUBLE_EQ(r["accuracy_before_deg"].toDouble(), 0.187);
  EXPECT_DOUBLE_EQ(r["accuracy_after_deg"].toDouble(), 0.031);

  // Finished out of range: reported by name, exit 1; the text is the window's report.
  host.Configure([](sim::EncoderConfig& c) { c.calibrationStatus = 0x09; });
  run = Cli({"selfcal", "--port", "sim0"});
  // Exit status 1: the calibration finished but not successfully.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("self-calibration: finished, not successful\n"
                         "flags: Calibration out of range\n"
                         "Counter: 1\n"),
            std::string::npos)
      << run.out;
  // The accuracy uses the plus-minus sign and the degree sign, as in the window's report.
  EXPECT_NE(run.out.find("Est. accuracy after calib.: \u00B10.031\u00B0"), std::string::npos);
}

TEST_F(CliTest, CheckPassesAndFailsOnEachCriterion) {
  // Level 1000, 31 °C, air gap 268 µm. The signal level and the air gap are judged round the
  // circle: for them the shaft turns (20 rpm, a turn in 3 s).
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  // Each case gives the extra check arguments, the status word and position error the encoder
  // reports, the expected exit status, and the line expected for that criterion.
  struct Case {
    std::vector<std::string> args;
    uint16_t status;
    bool positionError;
    int exit;
    std::string line;  // the criterion's line
  };
  const Case cases[] = {
      {{"--part", "QRA03-*"}, 0, false, 0, "PASS  part number: QRA03-1B18M-CC14 (QRA03-*)"},
      {{"--part", "QS7*"}, 0, false, 1, "FAIL  part number: QRA03-1B18M-CC14 (QS7*)"},
      {{"--min-signal", "1000"}, 0, false, 0, "PASS  signal level: 1000 at "},
      {{"--min-signal", "1001"}, 0, false, 1, "FAIL  signal level: 1000 at "},
      {{"--max-temp", "31"}, 0, false, 0, "PASS  temperature: 31 \u00B0C (at most 31 \u00B0C)"},
      {{"--max-temp", "30"}, 0, false, 1, "FAIL  temperature: 31 \u00B0C (at most 30 \u00B0C)"},
      {{"--air-gap", "250:300"}, 0, false, 0, "PASS  air gap: 268 \u00B5m at "},
      {{"--air-gap", "100:200"}, 0, false, 1, "FAIL  air gap: 268 \u00B5m at "},
      {{}, 0x2100, false, 0, "PASS  status flags: none"},  // warnings only
      {{}, 0x4000, false, 1, "FAIL  status flags: Ext Magn Field"},
      {{"--forbid", "signal-high,Warning"},
       0x2100,
       false,
       1,
       "FAIL  status flags: Signal High, Warning (none of Signal High, Warning)"},
      {{}, 0, true, 1, "FAIL  position error: seen"},
      // Named in plain English; the window's captions are taken too.
      {{}, 0x0011, false, 1, "FAIL  status flags: Acceleration Err (none of "},
      {{"--forbid", "Temerature,accelerat-err"},
       0x0011,
       false,
       1,
       "FAIL  status flags: Temperature, Acceleration Err (none of Temperature, Acceleration "
       "Err)"},
      {{"--forbid", "temperature"}, 0x0001, false, 0, "PASS  status flags: none"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check", "--port",     "sim0", "--samples",
                                     "2",     "--interval", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.line);
    // Cases for signal level and air gap are picked out by their expected line; only they need the
    // shaft turning.
    const bool round = c.line.find("signal level") != std::string::npos ||
                       c.line.find("air gap") != std::string::npos;
    host.Configure([&](sim::EncoderConfig& e) {
      e.status = c.status;
      e.positionError = c.positionError;
      // Worked through: 120 degrees a second times 60, over 360, is 20 turns a minute, one turn
      // every 3 s.
      e.degreesPerSecond = round ? 120 : 0;
    });
    const Run run = Cli(args);
    // Exit 0 when every criterion passes and 1 when any fails.
    EXPECT_EQ(run.status, c.exit) << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    // The overall verdict stands on a line of its own after the criteria.
    EXPECT_NE(run.out.find(c.exit == 0 ? "\nPASS\n" : "\nFAIL\n"), std::string::npos);
  }
  host.Configure([](sim::EncoderConfig& e) { e.degreesPerSecond = 120; });
  // With --samples and --interval left at their defaults and a higher minimum signal, the JSON
  // report must show the failure.
  const Run json = Cli({"check", "--port", "sim0", "--min-signal", "2000", "--json"});
  EXPECT_EQ(json.status, 1);
  const QJsonObject r = Json(json.out);
  EXPECT_FALSE(r["pass"].toBool());
  EXPECT_EQ(r["verdict"].toString(), "fail");
  EXPECT_EQ(r["serial"].toString(), "A12345");
  // The test takes the first criterion to be the signal level, with its limit and the lowest level
  // measured.
  const QJsonObject signal = r["criteria"].toArray()[0].toObject();
  EXPECT_EQ(signal["name"].toString(), "signal level");
  EXPECT_EQ(signal["limit"].toObject()["min"].toInt(), 2000);
  EXPECT_EQ(signal["measured"].toObject()["min"].toInt(), 1000);
  EXPECT_FALSE(signal["pass"].toBool());
}

TEST_F(CliTest, WithoutAPortTheSearchGoesOverEveryPortAsTheWindowsDoes) {
  // Without a mount namespace, the machine's own serial ports could not be hidden, so the test is
  // skipped.
  if (std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a mount namespace to hide this machine's own ports";
  sim::EncoderConfig silent;
  silent.silent = true;
  Encoder("a-quiet", silent);
  // b-sim answers only at 921600, so the search has to go through its rates until it reaches that
  // one.
  Encoder("b-sim", {}, 921600);
  // The system's ports hidden: the registered ones are all there is.
  const int status = std::system(("cd / && unshare -m sh -c 'mount -t tmpfs none "
                                  "/sys/class/tty && exec " TOVRA2_CLI " find --verbose' > '" +
                                  runtime + "/out' 2> '" + runtime + "/err'")
                                     .c_str());
  const std::string err = FileText(runtime + "/err");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  EXPECT_NE(FileText(runtime + "/out").find("port:           b-sim"), std::string::npos);
  // The names are chosen so that a-quiet comes before b-sim; the verbose log shows a-quiet tried
  // and unanswered before the search goes on.
  EXPECT_NE(err.find("tovra2-cli: trying a-quiet\ntovra2-cli: a-quiet at 115200: no answer\n"),
            std::string::npos)
      << err;
  // The log shows b-sim failing at 1000000 before answering at 921600.
  EXPECT_NE(err.find("tovra2-cli: b-sim at 1000000: no answer\n"
                     "tovra2-cli: b-sim at 921600: a Tovra-2 encoder\n"),
            std::string::npos)
      << err;
}

TEST_F(CliTest, WatchWritesALineACycleWhereNoTerminalIs) {
  Encoder("sim0", AtRest(33132.5));
  // Standard output here is a captured stream rather than a terminal.
  const Run run = Cli({"watch", "--port", "sim0", "--count", "2", "--interval", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // With no terminal, each cycle produces a full line of its own instead of overwriting one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("45.50 \u00B0  33132 counts  MT 0  status 0x0000  Speed: 0", 0), 0u)
      << lines[0];
}

// A terminal of the test's own: what the program writes to it, `columns` wide (0: the size not
// set, as a new pseudo-terminal has it).
struct Terminal {
  explicit Terminal(unsigned short columns) {
    // openpty supplies both ends of a new pseudo-terminal; the test keeps the master and gives the
    // slave to the program.
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // 24 rows and the given columns; 0 columns leaves the size unset, so the program has to fall
    // back on COLUMNS or a default.
    const winsize size{24, columns, 0, 0};
    ::ioctl(slave, TIOCSWINSZ, &size);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  // Both ends close when the terminal goes out of scope.
  ~Terminal() {
    ::close(master);
    ::close(slave);
  }
  // Everything written so far.
  std::string Text() {
    // The master is non-blocking, so the loop stops once no more output is ready rather than
    // waiting.
    char buffer[4096];
    // Output piles up in text, so a later call returns everything written since the terminal was
    // opened.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  int master = -1, slave = -1;
  std::string text;
};

// Characters of UTF-8 text.
size_t Characters(const std::string& text) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted; the degree sign, C2 B0,
  // counts as one character.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST_F(CliTest, WatchFitsItsLineToTheTerminalAndSendsNoEscapesToADumbOne) {
  Encoder("sim0", AtRest(33132.5));
  struct Case {
    unsigned short columns;
    std::vector<std::string> env;
    size_t width;  // the line's, one column short of the terminal's
    bool escapes;
  };
  // Each case gives the terminal's column count, the environment, the expected widest line, and
  // whether escapes should appear.
  const Case cases[] = {
      {40, {"TERM=xterm"}, 39, true},
      {40, {"TERM=xterm", "COLUMNS=60"}, 39, true},  // the terminal knows best
      {0, {"TERM=dumb", "COLUMNS=50"}, 49, false},
      {0, {"TERM=vt100"}, 79, true},
      {0, {}, 79, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " " + (c.env.empty() ? "" : c.env.back()));
    Terminal terminal(c.columns);
    Setting setting;
    setting.out = terminal.slave;
    setting.env = c.env;
    const Run run = Cli({"watch", "--port", "sim0", "--count", "3", "--interval", "0"}, setting);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string text = terminal.Text();
    // Escapes appear only on a terminal named as able to handle them; dumb or unset TERM gets
    // none.
    EXPECT_EQ(text.find('\x1b') != std::string::npos, c.escapes) << text;
    // Each erase-to-end-of-line sequence is removed, so the widths below count only visible
    // characters.
    for (size_t at; (at = text.find("\x1b[K")) != std::string::npos;) text.erase(at, 3);
    size_t widest = 0, lines = 0;
    std::string line;
    // The extra newline closes the last line so it is measured too.
    for (const char ch : text + "\n") {
      // Carriage returns end lines as well, since watch redraws its line after a return.
      if (ch == '\r' || ch == '\n') {
        widest = std::max(widest, Characters(line));
        lines += !line.empty();
        line.clear();
      } else {
        line += ch;
      }
    }
    EXPECT_EQ(widest, c.width) << text;
    EXPECT_EQ(lines, 3u) << text;
    // The first line starts right after a leading carriage return, at position 1.
    EXPECT_EQ(text.rfind("45.50 \u00B0  33132 counts", 1), 1u) << text;  // after "\r"
  }
}

TEST_F(CliTest, SelfCalibrationEndsItsProgressLineBeforeTheOutcome) {
  sim::EncoderConfig config;
  // 1200 ms is long enough for the program to draw a progress line.
  config.calibrationMs = 1200;
  Encoder("sim0", config);
  Terminal terminal(80);
  Setting setting;
  // Standard output and standard error share the terminal, so the progress line and the outcome
  // are interleaved as a user sees them.
  setting.out = setting.err = terminal.slave;
  const Run run = Cli({"selfcal", "--port", "sim0"}, setting);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = terminal.Text();
  // The outcome, from the unit it judged.
  const size_t outcome = text.find(
      "encoder A12345, QRA03-1B18M-CC14, on sim0\r\n"
      "self-calibration: successful");
  ASSERT_NE(outcome, std::string::npos) << text;
  EXPECT_NE(text.find("self-calibration ["), std::string::npos) << text;  // the progress bar
  // The two bytes before the outcome are a line end, so the progress line was ended first and the
  // outcome starts on a fresh line.
  EXPECT_EQ(text.substr(outcome - 2, 2), "\r\n") << text;                 // a line of its own
}

TEST_F(CliTest, AWrongCommandLineSaysWhatIsWrong) {
  const Run run = Cli({"read", "--count", "x"});
  EXPECT_EQ(run.status, 2);
  // Status 2 and a single line naming the option, the value, and what it has to be.
  EXPECT_EQ(run.err, "tovra2-cli: --count: \"x\" is not a whole number above 0\n");
  EXPECT_EQ(Cli({"--help"}).status, 0);
}

}  // namespace

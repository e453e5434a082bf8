// tovra2-cli stats: a recording of the simulator's eccentric ring over whole turns; a small
// hand-written recording with a loss, a flag and a line that is not read, over stretches typed
// as people type them; files and times refused, with their exit statuses.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/recording/format.h"
#include "tests/cli_fixture.h"

namespace {

// The zone the program is run in: an hour ahead of UTC in December.
constexpr const char* kZone = "Europe/Berlin";

class CliStatsTest : public CliTest {
 protected:
  // In the zone, and the numbers of `locale`.
  static Setting InZone(const std::string& locale = "C") {
    Setting setting;
    setting.locale = locale;
    setting.env = {std::string("TZ=") + kZone};
    return setting;
  }
};

std::pair<qint64, qint64> Spell(const QJsonValue& spell) {
  return {spell["ms"].toInteger(), spell["count"].toInteger()};
}

// The gap widest at 200°, 60 µm off centre; the shaft turns once a second.
TEST_F(CliStatsTest, StatsOfAnEccentricRingOverWholeTurns) {
  sim::EncoderConfig ring;
  ring.ringEccentricityUm = 60;
  ring.ringEccentricityDegrees = 200;
  ring.degreesPerSecond = 360;
  Encoder("sim0", ring);
  const std::string path = runtime + "/ring.jsonl";
  Run run =
      Cli({"read", "--port", "sim0", "--interval", "0", "--duration", "3.5", "--output", path});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(FileText(path));
  ASSERT_GT(lines.size(), 100u);
  const auto first = recording::ParseIsoUtc(Json(lines.front())["utc"].toString().toStdString());
  ASSERT_TRUE(first);

  // Two whole turns, from a little after the first record: typed in UTC, and as local times
  // of day.
  const int64_t fromMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(first->time_since_epoch()).count() +
      250;
  const int64_t toMs = fromMs + 2000;
  const auto utc = [](int64_t ms) {
    return recording::IsoUtc(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
  };
  const auto local = [](int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(kZone))
        .toString("hh:mm:ss.zzz")
        .toStdString();
  };
  QJsonObject figures;
  for (const auto& [from, to] :
       {std::pair(utc(fromMs), utc(toMs)), std::pair(local(fromMs), local(toMs))}) {
    SCOPED_TRACE(from + " to " + to);
    run = Cli({"stats", path, "--from", from, "--to", to, "--json"}, InZone());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const QJsonObject j = Json(run.out);
    EXPECT_EQ(j["from"].toString().toStdString(), utc(fromMs));
    EXPECT_EQ(j["to"].toString().toStdString(), utc(toMs));
    if (figures.isEmpty()) figures = j;
    EXPECT_EQ(j, figures);  // the same stretch either way
  }
  const QJsonObject& all = figures;
  const QJsonValue gap = all["series"]["air_gap"];
  EXPECT_GT(gap["count"].toInteger(), 50);
  EXPECT_EQ(gap["count"], all["records"]);
  EXPECT_EQ(gap["unit"].toString(), QString::fromUtf8("\u00B5m"));
  // gap0 + 60·cos: 60 either way of the mean, a deviation of 60/√2.
  EXPECT_NEAR(gap["greatest"].toDouble() - gap["mean"].toDouble(), 60, 6);
  EXPECT_NEAR(gap["mean"].toDouble() - gap["least"].toDouble(), 60, 6);
  EXPECT_NEAR(gap["deviation"].toDouble(), 60 / std::sqrt(2.0), 4.2);
  EXPECT_NEAR(all["series"]["angle"]["greatest"].toDouble(), 360, 10);
  EXPECT_EQ(Spell(all["without_encoder"]), std::make_pair(0ll, 0ll));
  EXPECT_TRUE(all["limits"]["air_gap_outside"].isNull());

  // Outside 30 µm either way of the mean: where |cos| > 1/2, two thirds of each turn, and
  // once below and once above a turn.
  const long long mean = std::llround(gap["mean"].toDouble());
  run = Cli({"stats", path, "--from", utc(fromMs), "--to", utc(toMs), "--json", "--air-gap",
             std::to_string(mean - 30) + ":" + std::to_string(mean + 30)});
  ASSERT_EQ(run.status, 0) << run.err;
  const QJsonObject outside = Json(run.out);
  const auto [ms, count] = Spell(outside["limits"]["air_gap_outside"]);
  EXPECT_NEAR(ms, 2000 * 2 / 3, 150);
  EXPECT_GE(count, 4);
  EXPECT_LE(count, 5);
}

// 17:30:00.000Z to 17:30:01.500Z: Signal Low on from 0.1 s to the loss at 0.3 s and again from
// 1.0 s, found again at 0.9 s; the signal level below 500 while it is on.
const char* const kRecording =
    R"({"utc":"2026-12-12T17:30:00.000Z","elapsed_ms":0,"counts":1000,"degrees":10,"multiturn":0,"position_error":false,"status":"0x0000","status_flags":[],"speed_counts_per_s":100,"temperature_C":21,"signal_level":600,"air_gap_um":200}
{"utc":"2026-12-12T17:30:00.100Z","elapsed_ms":100,"counts":1000,"degrees":20,"multiturn":0,"position_error":false,"status":"0x0040","status_flags":["Signal Low"],"speed_counts_per_s":200,"temperature_C":21,"signal_level":450,"air_gap_um":200}
{"event":"lost","utc":"2026-12-12T17:30:00.300Z","elapsed_ms":300,"what":"no whole reply to \"s\" within 200 ms"}
a line of no recording
{"event":"found","utc":"2026-12-12T17:30:00.900Z","elapsed_ms":900,"port":"sim0","baud_rate":115200,"serial_number":"A12345","part_number":"QRA03-1B18M-CC14"}
{"utc":"2026-12-12T17:30:01.000Z","elapsed_ms":1000,"counts":1000,"degrees":30,"multiturn":0,"position_error":false,"status":"0x0040","status_flags":["Signal Low"],"speed_counts_per_s":300,"temperature_C":21,"signal_level":450,"air_gap_um":200}
{"utc":"2026-12-12T17:30:01.500Z","elapsed_ms":1500,"counts":1000,"degrees":40,"multiturn":0,"position_error":false,"status":"0x0000","status_flags":[],"speed_counts_per_s":400,"temperature_C":21,"signal_level":600,"air_gap_um":200}
)";

TEST_F(CliStatsTest, StatsOfAHandWrittenRecordingOverStretchesAsTyped) {
  const std::string path = runtime + "/night.jsonl";
  std::ofstream(path) << kRecording;
  using Pair = std::pair<qint64, qint64>;
  const struct {
    std::vector<std::string> stretch;
    const char *from, *to;
    qint64 records;
    Pair away, signalLow;
  } cases[] = {
      {{}, "2026-12-12T17:30:00.000Z", "2026-12-12T17:30:01.501Z", 4, {700, 1}, {700, 2}},
      {{"--from", "18:30:00.050", "--to", "2026-12-12T17:30:01.2Z"},
       "2026-12-12T17:30:00.050Z",
       "2026-12-12T17:30:01.200Z",
       2,
       {700, 1},
       {400, 2}},
      // From within the loss: it did not begin in the stretch; the flag on again in the first
      // record after it.
      {{"--from", "2026-12-12 18:30:00.5", "--to", "18:30:01.100"},
       "2026-12-12T17:30:00.500Z",
       "2026-12-12T17:30:01.100Z",
       1,
       {500, 0},
       {100, 1}},
      // Within the flag's run: it did not begin in the stretch.
      {{"--from", "17:30:00.2Z", "--to", "17:30:00.250Z"},
       "2026-12-12T17:30:00.200Z",
       "2026-12-12T17:30:00.250Z",
       0,
       {0, 0},
       {50, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::vector<std::string> args = {"stats", path, "--json", "--min-signal", "500"};
    args.insert(args.end(), c.stretch.begin(), c.stretch.end());
    const Run run = Cli(args, InZone());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "tovra2-cli: " + path +
                           ": line 4 not read: not JSON: illegal value at byte 2;"
                           " the other lines are read\n");
    const QJsonObject j = Json(run.out);
    EXPECT_EQ(j["from"].toString().toStdString(), c.from);
    EXPECT_EQ(j["to"].toString().toStdString(), c.to);
    EXPECT_EQ(j["records"].toInteger(), c.records);
    EXPECT_EQ(Spell(j["without_encoder"]), c.away);
    EXPECT_EQ(Spell(j["flags"]["Signal Low"]), c.signalLow);
    EXPECT_EQ(Spell(j["limits"]["signal_below"]), c.signalLow);
    EXPECT_TRUE(j["limits"]["air_gap_outside"].isNull());
  }

  // For people, in the user's numbers and local time.
  for (const auto& [locale, d] : {std::pair("C", "."), std::pair("de_DE.UTF-8", ",")}) {
    const Run run = Cli({"stats", path}, InZone(locale));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string point = d;
    for (const std::string& line :
         {path + ": 4 records, 2 events", "from    2026-12-12 18:30:00" + point + "000 UTC+01:00",
          "length  1" + point + "501 s, 4 records",
          "without the encoder: 0" + point + "700 s, 1 time",
          "  Signal Low: 0" + point + "700 s, 2 times"})
      EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
  }
}

// A shaft at rest on 0°, read as 359.9° and 0.1° in turn, and a line whose air gap no float
// holds: the angle's figures round the circle, said so, in text, JSON and CSV; the line not read
// and the air gap's figures of the others.
TEST_F(CliStatsTest, StatsOfAShaftAtRestOnZeroGoRoundTheCircle) {
  const std::string path = runtime + "/rest.jsonl";
  {
    std::ofstream file(path);
    file << R"({"event":"found","utc":"2026-12-12T17:29:59.900Z","elapsed_ms":0,"port":"sim0",)"
            R"("baud_rate":115200,"serial_number":"A12345","part_number":"QRA03-1B18M-CC14"})"
         << "\n";
    for (int i = 0; i < 101; ++i) {
      const std::string ms = std::to_string(100000 + i * 100).substr(1);  // 00000 to 10000
      file << R"({"utc":"2026-12-12T17:30:)" << ms.substr(0, 2) << "." << ms.substr(2)
           << R"(Z","elapsed_ms":)" << 100 + i * 100 << R"(,"counts":0,"degrees":)"
           << (i % 2 ? "0.1" : "359.9")
           << R"(,"multiturn":0,"position_error":false,"status":"0x0000","status_flags":[],)"
              R"("speed_counts_per_s":0,"temperature_C":21,"signal_level":1000,"air_gap_um":)"
           << (i == 50 ? "1e300" : "250") << "}\n";
    }
  }
  const std::string refused =
      "tovra2-cli: " + path +
      ": line 52 not read: air_gap_um: 1.0000000000000001e+300 is out of range (-3.4e+38 to "
      "3.4e+38); the other lines are read\n";

  Run run = Cli({"stats", path}, InZone());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, refused);
  // The table's rows, a blank between cells.
  std::vector<std::string> rows;
  for (const std::string& line : Lines(run.out)) {
    std::string row;
    for (const char c : line)
      if (c != ' ' || (!row.empty() && row.back() != ' ')) row += c;
    rows.push_back(row);
  }
  for (const std::string& row :
       {std::string("angle (\u00B0) 100 359.90 0.000 0.10 0.100"),
        std::string("air gap (\u00B5m) 100 250 250.0 250 0.0"),
        std::string("angle: circular mean and deviation sqrt(-2 ln R); least to greatest going up "
                    "round the")})
    EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row << "\n" << run.out;

  run = Cli({"stats", path, "--json"}, InZone());
  ASSERT_EQ(run.status, 0) << run.err;
  const QJsonObject j = Json(run.out);
  const QJsonValue angle = j["series"]["angle"];
  EXPECT_EQ(angle["circular"], true);
  EXPECT_EQ(angle["least"], 359.9);
  EXPECT_EQ(angle["mean"], 0);
  EXPECT_EQ(angle["greatest"], 0.1);
  EXPECT_EQ(angle["deviation"], 0.1);
  EXPECT_EQ(j["series"]["air_gap"]["greatest"], 250);
  EXPECT_EQ(j["source"], QString::fromStdString(path));
  EXPECT_EQ(j["serial_numbers"], QJsonArray{"A12345"});

  // CSV: what the figures are of, a blank line, the table; one newline at the end. The same in
  // any locale.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    run = Cli({"stats", path, "--format", "csv", "--from", "18:30:02", "--min-signal", "500"},
              InZone(locale));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GT(lines.size(), 13u) << run.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9),
              (std::vector<std::string>{
                  "source," + path, "serial_number,A12345", "from,2026-12-12T17:30:02.000Z",
                  "to,2026-12-12T17:30:10.001Z", "length_ms,8001", "records,80", "min_signal,500",
                  "air_gap_min_um,", "air_gap_max_um,"}));
    EXPECT_EQ(lines[9].rfind("angle_figures,circular mean and deviation sqrt(-2 ln R)", 0), 0u);
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "quantity,unit,count,least,mean,greatest,deviation,ms");
    EXPECT_EQ(lines[12], "angle,\u00B0,80,359.90,0.000,0.10,0.100,");
    EXPECT_EQ(lines[16], "signal_level,,80,1000,1000.0,1000,0.0,");
    EXPECT_TRUE(run.out.ends_with(",0\n")) << run.out;
  }
}

TEST_F(CliStatsTest, StatsRefusesWhatItCannotRead) {
  const std::string path = runtime + "/night.jsonl";
  std::ofstream(path) << kRecording;
  std::ofstream(runtime + "/notes.txt") << "nothing recorded here\n";
  std::ofstream(runtime + "/empty.jsonl") << "";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"stats", runtime + "/none.jsonl"}, 5, runtime + "/none.jsonl: No such file or directory"},
      {{"stats", runtime}, 5, runtime + ": "},
      {{"stats", runtime + "/notes.txt"},
       5,
       runtime + "/notes.txt: not a recording (CSV or JSON lines as tovra2-cli read writes them): "
                 "line 1: "},
      {{"stats", runtime + "/empty.jsonl"}, 5, runtime + "/empty.jsonl: not a recording"},
      {{"stats", path, "--from", "3 o'clock"},
       2,
       "--from: \"3 o'clock\" is not a time such as 03:12, "},
      {{"stats", path, "--to", "24:00"}, 2, "--to: \"24:00\" is not a time such as "},
      {{"stats", path, "--from", "18:30:01", "--to", "2026-12-12 18:30:00"},
       2,
       "--to 2026-12-12 18:30:00 (2026-12-12T17:30:00.000Z) is not after --from 18:30:01 "
       "(2026-12-12T17:30:01.000Z)"},
      {{"stats"}, 2, "stats reads a recording: give its FILE"},
      {{"stats", path, "--port", "sim0"}, 2, "stats reads a recording: it takes no --port"},
      {{"stats", path, "--count", "3"}, 2, "--count is not an option of stats"},
      {{"stats", path, "--format", "jsonl"},
       2,
       "--format: stats writes text or csv (--json: one JSON object)"},
      {{"stats", path, "--json", "--format", "csv"},
       2,
       "--json writes one JSON object: it conflicts with --format csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Run run = Cli(c.args, InZone());
    EXPECT_EQ(run.status, c.status) << run.err;
    // After the line not read, where the file has one.
    EXPECT_EQ(Lines(run.err).back().rfind("tovra2-cli: " + c.said, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A CSV recording of a record every 10 s: each run from its first time (UTC) for `count` records,
// its elapsed time from 0; runs added one after another as --append adds them, whatever their
// times.
std::string Runs(const std::vector<std::pair<const char*, int>>& runs) {
  std::string csv = recording::CsvHeader() + "\n";
  for (const auto& [first, count] : runs) {
    const auto start = recording::ParseIsoUtc(first);
    for (int k = 0; k < count; ++k) {
      recording::Record r;
      r.utc = *start + std::chrono::seconds(10 * k);
      r.elapsedMs = static_cast<uint64_t>(10'000 * k);
      r.degrees = 10.0 * (k % 36);
      r.signalLevel = static_cast<uint16_t>(600 + k);
      r.airGap = 200;
      csv += recording::CsvLine(r) + "\n";
    }
  }
  return csv;
}

// Two runs added to one file with the clock set back 20 minutes between them (Berlin, UTC+01:00):
// 09:10 to 09:20, then 09:00 to 09:10. The records are taken by their own times, wherever the
// time axis placed them; where a stretch's times were stamped in both runs, in both.
TEST_F(CliStatsTest, StatsTakesTheRecordsByTheirOwnTimesWhereTheClockWasSetBack) {
  const std::string back = runtime + "/back.csv", twice = runtime + "/twice.csv";
  std::ofstream(back) << Runs({{"2027-01-15T08:10:00.000Z", 61}, {"2027-01-15T08:00:00.000Z", 61}});
  // ... and 09:00 to 09:10, then 09:04 to 09:14: 09:05 stamped in both.
  std::ofstream(twice) << Runs(
      {{"2027-01-15T08:00:00.000Z", 61}, {"2027-01-15T08:04:00.000Z", 61}});
  const std::string runBack =
      ": its times run back (the clock was set back while it was recorded): the stretch is taken "
      "by the records' own times, in 2 parts";
  const struct {
    std::string file;
    std::vector<std::string> stretch;
    const char *from, *to;
    qint64 ms, records;
    bool parts;  // the times said to run back in it
  } cases[] = {
      {back,
       {"--from", "09:05", "--to", "09:06"},
       "2027-01-15T08:05:00.000Z",
       "2027-01-15T08:06:00.000Z",
       60'000,
       6,
       false},
      // The whole: its earliest and latest own times.
      {back, {}, "2027-01-15T08:00:00.000Z", "2027-01-15T08:20:00.001Z", 1'200'001, 122, true},
      {back,
       {"--from", "09:18"},
       "2027-01-15T08:18:00.000Z",
       "2027-01-15T08:20:00.001Z",
       120'000,
       13,
       false},
      {twice,
       {"--from", "09:05", "--to", "09:06"},
       "2027-01-15T08:05:00.000Z",
       "2027-01-15T08:06:00.000Z",
       120'000,
       12,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " from " + c.from);
    std::vector<std::string> args = {"stats", c.file, "--json"};
    args.insert(args.end(), c.stretch.begin(), c.stretch.end());
    const Run run = Cli(args, InZone());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.parts ? "tovra2-cli: " + c.file + runBack + "\n" : "");
    const QJsonObject j = Json(run.out);
    EXPECT_EQ(j["from"].toString().toStdString(), c.from);
    EXPECT_EQ(j["to"].toString().toStdString(), c.to);
    EXPECT_EQ(j["ms"].toInteger(), c.ms);
    EXPECT_EQ(j["records"].toInteger(), c.records);
    EXPECT_EQ(j["series"]["signal_level"]["count"].toInteger(), c.records);
  }
}

// Stretches typed on the nights the clocks change, and stretches that are empty, outside the
// recording or reaching past it: said, with status 2 where nothing of the recording is in them.
TEST_F(CliStatsTest, StatsSaysAStretchEmptyOrOutsideTheRecording) {
  const std::string berlinFall = runtime + "/berlin-fall.csv";
  const std::string berlinSpring = runtime + "/berlin-spring.csv";
  const std::string newYorkFall = runtime + "/new-york-fall.csv";
  const std::string minutes = runtime + "/three-minutes.csv";
  // 01:30 CEST to 03:30 CET; 01:00 CET to 04:00 CEST; 00:30 EDT to 02:30 EST; 02:48 to 02:51.
  std::ofstream(berlinFall) << Runs({{"2027-10-30T23:30:00.000Z", 1081}});
  std::ofstream(berlinSpring) << Runs({{"2027-03-28T00:00:00.000Z", 721}});
  std::ofstream(newYorkFall) << Runs({{"2027-11-07T04:30:00.000Z", 1081}});
  std::ofstream(minutes) << Runs({{"2027-01-15T01:48:00.000Z", 19}});
  const struct {
    const char* zone;
    std::string file;
    std::vector<std::string> stretch;
    int status;
    std::string said;       // standard error, after "tovra2-cli: "
    const char *from, *to;  // with status 0
    qint64 records;
  } cases[] = {
      // Back into the second 02:15, 45 minutes on (not the next day's).
      {"Europe/Berlin",
       berlinFall,
       {"--from", "02:30", "--to", "02:15"},
       0,
       "",
       "2027-10-31T00:30:00.000Z",
       "2027-10-31T01:15:00.000Z",
       270},
      {"America/New_York",
       newYorkFall,
       {"--from", "01:30", "--to", "01:15"},
       0,
       "",
       "2027-11-07T05:30:00.000Z",
       "2027-11-07T06:15:00.000Z",
       270},
      // Both ends skipped into the same jump.
      {"Europe/Berlin",
       berlinSpring,
       {"--from", "02:59:59", "--to", "03:00"},
       2,
       "--from 02:59:59 (2027-03-28T01:00:00.000Z, the clock set forward past it) and --to 03:00 "
       "(2027-03-28T01:00:00.000Z) are the same instant: the stretch is empty",
       "",
       "",
       0},
      {"Europe/Berlin",
       minutes,
       {"--from", "02:49", "--to", "02:49"},
       2,
       "--from 02:49 (2027-01-15T01:49:00.000Z) and --to 02:49 (2027-01-15T01:49:00.000Z) are the "
       "same instant: the stretch is empty",
       "",
       "",
       0},
      // Outside it, on its day or another.
      {"Europe/Berlin",
       minutes,
       {"--from", "11:00", "--to", "12:00"},
       2,
       "--from 11:00 --to 12:00 (2027-01-15 11:00:00.000 UTC+01:00 to 2027-01-15 12:00:00.000 "
       "UTC+01:00) is outside the recording (2027-01-15 02:48:00.000 UTC+01:00 to 2027-01-15 "
       "02:51:00.000 UTC+01:00)",
       "",
       "",
       0},
      {"Europe/Berlin",
       minutes,
       {"--from", "2027-01-14 02:00", "--to", "2027-01-14 03:00"},
       2,
       "--from 2027-01-14 02:00 --to 2027-01-14 03:00 (2027-01-14 02:00:00.000 UTC+01:00 to "
       "2027-01-14 03:00:00.000 UTC+01:00) is outside the recording",
       "",
       "",
       0},
      // Reaching past it: said, and cut to it.
      {"Europe/Berlin",
       minutes,
       {"--from", "02:50", "--to", "02:49"},
       0,
       "--to 02:49 is 2027-01-16 02:49:00.000 UTC+01:00, 23 h 58 min 00.000 s after the "
       "recording ends (2027-01-15 02:51:00.000 UTC+01:00): the stretch ends with it",
       "2027-01-15T01:50:00.000Z",
       "2027-01-15T01:51:00.001Z",
       7},
      {"Europe/Berlin",
       minutes,
       {"--from", "02:40", "--to", "02:49"},
       0,
       "--from 02:40 is 2027-01-15 02:40:00.000 UTC+01:00, 8 min 00.000 s before the recording "
       "begins: the stretch begins with it",
       "2027-01-15T01:48:00.000Z",
       "2027-01-15T01:49:00.000Z",
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.stretch[1] + " " + c.stretch.back());
    Setting setting;
    setting.env = {std::string("TZ=") + c.zone};
    std::vector<std::string> args = {"stats", c.file, "--json"};
    args.insert(args.end(), c.stretch.begin(), c.stretch.end());
    const Run run = Cli(args, setting);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.said.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind("tovra2-cli: " + c.said, 0), 0u) << run.err;
    }
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
      continue;
    }
    const QJsonObject j = Json(run.out);
    EXPECT_EQ(j["from"].toString().toStdString(), c.from);
    EXPECT_EQ(j["to"].toString().toStdString(), c.to);
    EXPECT_EQ(j["records"].toInteger(), c.records);
  }
}

}  // namespace

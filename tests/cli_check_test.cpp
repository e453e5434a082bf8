// tovra2-cli check on what varies round the circle: one verdict for an eccentric ring from
// every start angle, FAIL for a limit broken where read and "not judged" for the rest where the
// shaft did not turn enough, the JSON result of the same shape in every entry, and the progress
// on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli_fixture.h"

namespace {

// The simulator's ring 60 µm off centre, its widest gap at 212.5°: the gap swings 268 ± 60 µm
// and the level with it, least (about 485) at the widest gap.
sim::EncoderConfig EccentricRing(double startDegrees, double degreesPerSecond) {
  sim::EncoderConfig c;
  c.ringEccentricityUm = 60;
  c.ringEccentricityDegrees = 212.5;
  c.levelNoise = 3;
  c.startDegrees = startDegrees;
  c.degreesPerSecond = degreesPerSecond;
  return c;
}

QStringList Keys(const QJsonObject& o) {
  QStringList keys = o.keys();
  keys.sort();
  return keys;
}

// The result of check --json: one compact line; every criterion with the same keys, limits and
// measurements as numbers (or null), "pass" true, false or null where not judged, "covered" a
// share of the circle for the criteria judged round it.
QJsonObject CheckedShape(const std::string& out) {
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
  const QJsonObject r = document.object();
  EXPECT_EQ(Keys(r), (QStringList{"circle_cycles", "covered", "criteria", "part_number", "pass",
                                  "port", "samples", "serial", "verdict"}));
  const QStringList verdicts = {"pass", "fail", "not judged"};
  EXPECT_TRUE(verdicts.contains(r["verdict"].toString())) << out;
  EXPECT_EQ(r["pass"].isNull(), r["verdict"].toString() == "not judged");
  for (const QJsonValue& value : r["criteria"].toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c["name"].toString().toStdString());
    EXPECT_EQ(Keys(c), (QStringList{"covered", "limit", "measured", "name", "pass", "unit"}));
    EXPECT_EQ(Keys(c["limit"].toObject()), (QStringList{"flags", "max", "min", "pattern"}));
    EXPECT_EQ(Keys(c["measured"].toObject()),
              (QStringList{"flags", "max", "max_at_deg", "min", "min_at_deg", "text"}));
    for (const QJsonObject& part : {c["limit"].toObject(), c["measured"].toObject()})
      for (const char* key : {"min", "max", "min_at_deg", "max_at_deg"})
        EXPECT_TRUE(part[key].isNull() || part[key].isUndefined() || part[key].isDouble()) << key;
    EXPECT_TRUE(c["pass"].isBool() || c["pass"].isNull());
    const bool round = c["name"] == "signal level" || c["name"] == "air gap";
    EXPECT_EQ(c["covered"].isDouble(), round);
    if (round) {
      EXPECT_EQ(c["covered"], r["covered"]);
    }
  }
  return r;
}

QJsonObject Criterion(const QJsonObject& result, const QString& name) {
  for (const QJsonValue& value : result["criteria"].toArray())
    if (value.toObject()["name"] == name) return value.toObject();
  ADD_FAILURE() << "no criterion " << name.toStdString();
  return {};
}

// How far apart two angles are round the circle.
double Apart(double a, double b) {
  return std::abs(std::remainder(a - b, 360.0));
}

// The same encoder checked from six start angles, each on its own port: one verdict.
// Before, five cycles covered a part of the turn, and the verdict went with where it stood.
TEST_F(CliTest, CheckGivesTheSameRingOneVerdictFromEveryStartAngle) {
  const double starts[] = {0, 60, 150, 212.5, 270, 330};
  for (size_t i = 0; i < std::size(starts); ++i)
    Encoder("sim" + std::to_string(i), EccentricRing(starts[i], 120));  // 20 rpm
  struct Row {
    std::vector<std::string> limits;
    int status;
    const char* verdict;
  };
  const Row rows[] = {
      // The issue's check: the level falls below 500 at the widest gap.
      {{"--min-signal", "500", "--air-gap", "150:350"}, 1, "fail"},
      {{"--min-signal", "450", "--air-gap", "150:350"}, 0, "pass"},
  };
  // Two at a time: each reads as fast as its line allows, and a 2-core machine under load must
  // still answer every request within the 200 ms a reply may take.
  constexpr size_t kAtOnce = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.verdict);
    for (size_t first = 0; first < std::size(starts); first += kAtOnce) {
      const size_t last = std::min(first + kAtOnce, std::size(starts));
      std::vector<pid_t> programs(std::size(starts));
      for (size_t i = first; i < last; ++i) {
        Setting setting;
        setting.outPath = runtime + "/out" + std::to_string(i);
        setting.err = ::open((runtime + "/err" + std::to_string(i)).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> args = {"check", "--port", "sim" + std::to_string(i), "--json"};
        args.insert(args.end(), row.limits.begin(), row.limits.end());
        programs[i] = Start(args, setting);
        ::close(setting.err);
      }
      for (size_t i = first; i < last; ++i) {
        SCOPED_TRACE(::testing::Message() << "from " << starts[i] << "\u00B0");
        const Run run = Wait(programs[i]);
        const std::string out = FileText(runtime + "/out" + std::to_string(i));
        EXPECT_EQ(run.status, row.status) << FileText(runtime + "/err" + std::to_string(i));
        const QJsonObject r = CheckedShape(out);
        EXPECT_EQ(r["verdict"].toString(), row.verdict);
        EXPECT_GE(r["covered"].toDouble(), 0.95);
        const QJsonObject signal = Criterion(r, "signal level")["measured"].toObject();
        const QJsonObject gap = Criterion(r, "air gap")["measured"].toObject();
        // The least level and the widest gap where the ring is farthest, the narrowest gap
        // opposite, within the bins a covered circle may leave out.
        EXPECT_NEAR(signal["min"].toDouble(), 485, 8);
        EXPECT_LE(Apart(signal["min_at_deg"].toDouble(), 212.5), 20);
        EXPECT_NEAR(gap["max"].toDouble(), 328, 2);
        EXPECT_LE(Apart(gap["max_at_deg"].toDouble(), 212.5), 20);
        EXPECT_NEAR(gap["min"].toDouble(), 208, 2);
        EXPECT_LE(Apart(gap["min_at_deg"].toDouble(), 32.5), 20);
      }
    }
  }
}

// A shaft that does not turn through 95 % of the circle within --max-time: a limit broken in a
// degree read fails all the same (status 1); one kept is not judged (status 8), never PASS, and
// what was measured is said beside it, with where. Without such a criterion a still shaft is
// checked as ever.
TEST_F(CliTest, CheckFailsWhatItReadAndDoesNotJudgeTheRestWhereTheShaftDidNotTurnEnough) {
  sim::PtyHost& host = Encoder("sim0", EccentricRing(212.5, 0));
  // At rest at the widest gap: the level about 485, the gap about 328 µm.
  const std::string level = "4[6-9][0-9] at 21[0-4]\u00B0";
  const std::string gap = "3[23][0-9] \u00B5m at 21[0-4]\u00B0";
  struct Row {
    const char* what;
    double degreesPerSecond;
    std::vector<std::string> args;
    int status;
    std::string lastLine;            // a regular expression
    std::vector<std::string> lines;  // regular expressions, each a whole line
    // The criteria judged round the circle, as JSON gives them: true, false, null.
    std::vector<std::pair<QString, QJsonValue>> round;
  };
  const Row rows[] = {
      {"at rest, the level too low where it stands",
       0,
       {"--min-signal", "500", "--air-gap", "150:350", "--max-time", "1"},
       1,
       "FAIL",
       {"FAIL  signal level: " + level + " \\(at least 500\\), over 0 % of the circle",
        "----  air gap: " + gap + " to " + gap +
            " \\(150 to 350 \u00B5m\\), over 0 % of the circle: not judged",
        "PASS  status flags: none .*"},
       {{"signal level", false}, {"air gap", QJsonValue()}}},
      {"at rest, the gap too wide where it stands",
       0,
       {"--air-gap", "150:300", "--max-time", "0.5"},
       1,
       "FAIL",
       {"FAIL  air gap: " + gap + " to " + gap +
        " \\(150 to 300 \u00B5m\\), over 0 % of the circle"},
       {{"air gap", false}}},
      {"at rest, kept where it stands",
       0,
       {"--min-signal", "450", "--air-gap", "150:350", "--max-time", "1"},
       8,
       "not judged: 0 % of the circle read",
       {"----  signal level: " + level + " \\(at least 450\\), over 0 % of the circle: not judged",
        "----  air gap: " + gap + " to " + gap +
            " \\(150 to 350 \u00B5m\\), over 0 % of the circle: not judged"},
       {{"signal level", QJsonValue()}, {"air gap", QJsonValue()}}},
      {"at rest, too hot",
       0,
       {"--min-signal", "450", "--max-temp", "30", "--max-time", "0.5"},
       1,
       "FAIL",
       {"----  signal level: " + level + " \\(at least 450\\), over 0 % of the circle: not judged",
        "FAIL  temperature: 31 \u00B0C \\(at most 30 \u00B0C\\)"},
       {{"signal level", QJsonValue()}}},
      // 6 rpm for 1.5 s: some 15 % of a turn.
      {"6 rpm",
       36,
       {"--air-gap", "150:350", "--max-time", "1.5", "--samples", "1"},
       8,
       "not judged: ([5-9]|[1-2][0-9]) % of the circle read",
       {"----  air gap: [0-9]+ \u00B5m at [0-9]+\u00B0 to [0-9]+ \u00B5m at [0-9]+\u00B0 \\(150 to "
        "350 "
        "\u00B5m\\), over ([5-9]|[1-2][0-9]) % of the circle: not judged"},
       {{"air gap", QJsonValue()}}},
      {"at rest, nothing round the circle asked",
       0,
       {"--max-temp", "31", "--max-time", "0.1"},
       0,
       "PASS",
       {"PASS  temperature: 31 \u00B0C \\(at most 31 \u00B0C\\)"},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host.Configure([&](sim::EncoderConfig& e) { e.degreesPerSecond = row.degreesPerSecond; });
    std::vector<std::string> args = {"check", "--port", "sim0", "--interval", "0"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Run run = Cli(args);
    EXPECT_EQ(run.status, row.status) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(row.lastLine))) << run.out;
    for (const std::string& line : row.lines)
      EXPECT_TRUE(
          std::any_of(lines.begin(), lines.end(),
                      [&](const std::string& l) { return std::regex_match(l, std::regex(line)); }))
          << line << " in\n"
          << run.out;
    EXPECT_EQ(run.out.find("PASS  signal level"), std::string::npos);
    EXPECT_EQ(run.out.find("PASS  air gap"), std::string::npos);

    // The same as JSON: the share read as it was, in the text's figure; what was measured
    // round the circle there, judged or not.
    args.push_back("--json");
    const Run json = Cli(args);
    EXPECT_EQ(json.status, row.status) << json.err;
    const QJsonObject r = CheckedShape(json.out);
    EXPECT_EQ(r["verdict"].toString(), row.status == 0   ? "pass"
                                       : row.status == 1 ? "fail"
                                                         : "not judged");
    if (row.round.empty()) {
      EXPECT_TRUE(r["covered"].isNull());
      continue;
    }
    ASSERT_TRUE(r["covered"].isDouble());
    EXPECT_LT(r["covered"].toDouble(), 0.95);
    for (const auto& [name, pass] : row.round) {
      const QJsonObject c = Criterion(r, name);
      EXPECT_EQ(c["pass"], pass) << name.toStdString();
      EXPECT_EQ(c["covered"], r["covered"]);
      EXPECT_TRUE(c["measured"]["min"].isDouble() && c["measured"]["min_at_deg"].isDouble());
    }
  }
}

// On a terminal check shows on standard error how far it is, one line rewritten in place and no
// wider than the terminal, emptied before each line said there and at the end; its result on
// standard output as ever. On a pipe: no progress, the lines said as ever.
TEST_F(CliTest, CheckShowsItsProgressInPlaceOnATerminalOnly) {
  Encoder("sim0", EccentricRing(212.5, 0));  // at rest: read until --max-time
  const std::vector<std::string> args = {
      "check", "--port", "sim0", "--min-signal", "450", "--max-time", "2.5", "--samples", "1"};
  struct Row {
    const char* term;
    unsigned short columns;
  };
  for (const Row row : {Row{"xterm", 100}, Row{"dumb", 40}}) {
    SCOPED_TRACE(row.term);
    Setting setting;
    setting.env = {std::string("TERM=") + row.term};
    const Run run = CliWithStandardErrorOn(row.columns, args, setting);
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_EQ(Lines(run.out).back(), "not judged: 0 % of the circle read");
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.err.find("\x1b") == std::string::npos, row.term == std::string("dumb"))
        << run.err;
    const Screen screen = Shown(run.err);
    std::set<std::string> progress;
    for (const std::string& shown : screen.rewrites) {
      EXPECT_LE(CharactersOf(shown), row.columns - 1u) << shown;
      if (shown.find_first_not_of(' ') != std::string::npos) progress.insert(shown);
    }
    // The share read and the time left counted down; cut short on a narrow terminal.
    ASSERT_FALSE(progress.empty());
    const std::string wide = "sim0: 0 % of the circle \\(95 % needed\\), [0-3] s left *";
    const std::string cut = "sim0: 0 % of the circle \\(95 % needed\\), ";  // 39 characters
    for (const std::string& shown : progress)
      EXPECT_TRUE(std::regex_match(shown, std::regex(row.columns > 60 ? wide : cut))) << shown;
    if (row.columns > 60) {
      EXPECT_GE(progress.size(), 2u);
    }
    // Only what was said stays on the screen; the progress line empty at the end.
    for (size_t i = 0; i + 1 < screen.lines.size(); ++i)
      EXPECT_EQ(screen.lines[i].rfind("tovra2-cli: ", 0), 0u) << screen.lines[i];
    EXPECT_EQ(screen.lines.back().find_first_not_of(' '), std::string::npos) << screen.lines.back();
  }
  const Run piped = CliWithStandardErrorOn(0, args);
  EXPECT_EQ(piped.status, 8) << piped.err;
  EXPECT_EQ(piped.err.find_first_of("\r\x1b"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find("s left"), std::string::npos) << piped.err;
  for (const std::string& line : Lines(piped.err)) EXPECT_EQ(line.rfind("tovra2-cli: ", 0), 0u);
}

// Every criterion in JSON: the limits and what was measured as numbers, a pattern and flags
// where they apply, in entries of one shape.
TEST_F(CliTest, CheckWritesItsCriteriaAsNumbersInEntriesOfOneShape) {
  sim::EncoderConfig config = EccentricRing(0, 120);
  config.status = 0x4000;  // Ext Magn Field
  Encoder("sim0", config);
  const Run run = Cli({"check", "--port", "sim0", "--json", "--part", "QRA03-*", "--min-signal",
                       "150", "--max-temp", "60", "--air-gap", "150.5:350", "--forbid",
                       "ext-magn-field,signal-lost", "--samples", "2", "--interval", "0"});
  EXPECT_EQ(run.status, 1) << run.err;
  const QJsonObject r = CheckedShape(run.out);
  EXPECT_EQ(r["verdict"].toString(), "fail");
  EXPECT_EQ(r["serial"].toString(), "A12345");
  EXPECT_EQ(r["part_number"].toString(), "QRA03-1B18M-CC14");
  EXPECT_EQ(r["port"].toString(), "sim0");
  EXPECT_EQ(r["samples"].toInt(), 2);
  EXPECT_GT(r["circle_cycles"].toInt(), 0);

  const QJsonObject part = Criterion(r, "part number");
  EXPECT_EQ(part["limit"]["pattern"].toString(), "QRA03-*");
  EXPECT_EQ(part["measured"]["text"].toString(), "QRA03-1B18M-CC14");
  EXPECT_EQ(part["pass"], QJsonValue(true));

  const QJsonObject signal = Criterion(r, "signal level");
  EXPECT_EQ(signal["limit"]["min"], QJsonValue(150));
  EXPECT_TRUE(signal["limit"]["max"].isNull());
  EXPECT_EQ(signal["pass"], QJsonValue(true));

  const QJsonObject temperature = Criterion(r, "temperature");
  EXPECT_EQ(temperature["unit"].toString(), "\u00B0C");
  EXPECT_TRUE(temperature["limit"]["min"].isNull());
  EXPECT_EQ(temperature["limit"]["max"], QJsonValue(60));
  EXPECT_EQ(temperature["measured"]["max"], QJsonValue(31));
  EXPECT_TRUE(temperature["covered"].isNull());

  const QJsonObject gap = Criterion(r, "air gap");
  EXPECT_EQ(gap["unit"].toString(), "\u00B5m");
  EXPECT_EQ(gap["limit"]["min"], QJsonValue(150.5));
  EXPECT_EQ(gap["limit"]["max"], QJsonValue(350));
  EXPECT_TRUE(gap["measured"]["min"].isDouble());
  EXPECT_EQ(gap["pass"], QJsonValue(true));

  const QJsonObject flags = Criterion(r, "status flags");
  EXPECT_EQ(flags["limit"]["flags"], (QJsonArray{"Ext Magn Field", "Signal Lost"}));
  EXPECT_EQ(flags["measured"]["flags"], QJsonArray{"Ext Magn Field"});
  EXPECT_EQ(flags["pass"], QJsonValue(false));

  const QJsonObject position = Criterion(r, "position error");
  EXPECT_EQ(position["limit"]["flags"], QJsonArray{"position error"});
  EXPECT_EQ(position["measured"]["flags"], QJsonArray{});
  EXPECT_EQ(position["pass"], QJsonValue(true));
}

}  // namespace

// tovra2-cli ring against the simulator's eccentric ring: the eccentricity and its angle found,
// the verdict on each side of --max-eccentricity, the correction's direction and size, not
// judged for a shaft that does not turn or fewer whole turns than asked, the work order, the
// report the scope prints read back, and the progress on a terminal.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/mounting/ring_report.h"
#include "tests/cli_fixture.h"

namespace {

// 60 µm off centre, the gap widest at 200°. The shaft turns in 2.4 s: the cycles, read as fast
// as the line allows, come less than a degree apart, so that a turn covers the circle.
sim::EncoderConfig EccentricRing(double degreesPerSecond = 150) {
  sim::EncoderConfig c;
  c.ringEccentricityUm = 60;
  c.ringEccentricityDegrees = 200;
  c.levelNoise = 3;
  c.degreesPerSecond = degreesPerSecond;
  return c;
}

// How far apart two angles are round the circle.
double Apart(double a, double b) {
  return std::abs(std::remainder(a - b, 360.0));
}

TEST_F(CliTest, RingFindsTheEccentricityAndJudgesItAgainstItsTolerance) {
  Encoder("sim0", EccentricRing());
  struct Row {
    const char* maxEccentricity;
    const char* turns;
    int status;
    const char* verdict;
    bool correction;
  };
  const Row rows[] = {{"66", "2", 0, "pass", false}, {"54", "1", 1, "fail", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.maxEccentricity);
    const Run run = Cli({"ring", "--port", "sim0", "--json", "--turns", row.turns,
                         "--max-eccentricity", row.maxEccentricity});
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    const QJsonObject r = Json(run.out);
    EXPECT_EQ(r["report"], "tovra2 ring");
    EXPECT_EQ(r["serial_number"], "A12345");
    EXPECT_GE(r["covered"].toDouble(), 0.95);
    EXPECT_GE(r["turns"]["last"].toInt() - r["turns"]["first"].toInt(), std::stoi(row.turns));
    EXPECT_NEAR(r["eccentricity"]["um"].toDouble(), 60, 6);
    EXPECT_LE(Apart(r["eccentricity"]["deg"].toDouble(), 200), 3);
    EXPECT_EQ(r["verdict"], row.verdict);
    const QJsonArray criteria = r["criteria"].toArray();
    ASSERT_EQ(criteria.size(), 1);
    EXPECT_EQ(criteria[0]["name"], "eccentricity");
    EXPECT_EQ(criteria[0]["limit"]["max"].toDouble(), std::stod(row.maxEccentricity));
    EXPECT_EQ(criteria[0]["verdict"], row.verdict);
    // Turn the shaft to the widest gap, move the ring towards the head by the eccentricity.
    ASSERT_EQ(r["correction"].isObject(), row.correction) << run.out;
    if (row.correction) {
      EXPECT_LE(Apart(r["correction"]["turn_to_deg"].toDouble(), 200), 3);
      EXPECT_NEAR(r["correction"]["move_um"].toDouble(), 60, 6);
    }
    // The scope prints what it reads back: the same verdict.
    const auto back = recording::RingReportFromJson(QByteArray::fromStdString(run.out));
    ASSERT_TRUE(std::holds_alternative<recording::RingReport>(back)) << std::get<std::string>(back);
    EXPECT_EQ(recording::RingReportJson(std::get<recording::RingReport>(back))["verdict"],
              row.verdict);
  }
}

TEST_F(CliTest, RingSaysForPeopleWhatToDo) {
  Encoder("sim0", EccentricRing());
  const Run run =
      Cli({"ring", "--port", "sim0", "--turns", "1", "--max-eccentricity", "54", "--min-signal",
           "400", "--air-gap", "150:350", "--work-order", "W-17", "--operator", "J. Doe"});
  EXPECT_EQ(run.status, 1) << run.err;
  // The simulator's encoder has not run its self-calibration: its status reply is all 0.
  const std::string pattern =
      "encoder A12345, QRA03-1B18M-CC14, on sim0\n"
      "Work order W-17, operator J\\. Doe\n"
      "Turns? 1(\u2013[0-9]+)?, [1-9][0-9]* whole of 1 asked, in [0-9.]+ s: [0-9,]+ readings, 0 "
      "left out; (9[5-9]|100) % of the circle read\n"
      "Mean air gap 2[0-9][0-9]\\.[0-9] \u00B5m, mean signal level [0-9,.]+\n"
      "Eccentricity (5[4-9]|6[0-6])\\.[0-9] \u00B5m at (19[7-9]|20[0-3])\\.[0-9]\u00B0, where "
      "the gap is widest\n"
      "Harmonic  Air gap +Signal level\n"
      "(.*\n){4}"
      "The encoder's last self-calibration: not run\n"
      "Eccentricity [0-9.]+ \u00B5m \\(at most 54\\.0 \u00B5m\\): FAIL\n"
      "Signal level least [0-9]+ at [0-9]+\u00B0 \\(at least 400\\): PASS\n"
      "Air gap [0-9]+ \u00B5m at [0-9]+\u00B0 to [0-9]+ \u00B5m at [0-9]+\u00B0 "
      "\\(150\u2013350 \u00B5m\\): PASS\n"
      "Verdict: FAIL\n"
      "Correction: turn the shaft to (19[7-9]|20[0-3])\\.[0-9]\u00B0, where the gap is widest, "
      "then move the ring towards the reading head by (5[4-9]|6[0-6])\\.[0-9] \u00B5m\n";
  EXPECT_TRUE(std::regex_match(run.out, std::regex(pattern))) << run.out;
}

// A shaft that does not turn is never judged on what it kept: status 8; a limit broken where it
// stands fails (status 1), the eccentricity not judged all the same. The command line writes no
// PDF, and says how to get one.
TEST_F(CliTest, RingDoesNotJudgeAStillShaftButFailsWhatItReadAndLeavesThePageToTheScope) {
  Encoder("sim0", EccentricRing(0));
  struct Still {
    const char* minSignal;
    int status;
    const char *verdict, *signal;
  };
  for (const Still& row :
       {Still{"100", 8, "not judged", "not judged"}, Still{"2000", 1, "fail", "fail"}}) {
    SCOPED_TRACE(row.minSignal);
    const Run still = Cli({"ring", "--port", "sim0", "--json", "--max-time", "1",
                           "--max-eccentricity", "54", "--min-signal", row.minSignal});
    EXPECT_EQ(still.status, row.status) << still.err;
    const QJsonObject r = Json(still.out);
    EXPECT_EQ(r["verdict"], row.verdict);
    EXPECT_LT(r["covered"].toDouble(), 0.05);
    EXPECT_TRUE(r["correction"].isNull());
    const QJsonArray criteria = r["criteria"].toArray();
    ASSERT_EQ(criteria.size(), 2);
    EXPECT_EQ(criteria[0]["verdict"], "not judged");
    EXPECT_EQ(criteria[1]["verdict"], row.signal);
    EXPECT_TRUE(criteria[1]["measured"]["min"].isDouble());
    EXPECT_EQ(r["whole_turns"], 0);
    EXPECT_EQ(r["turns_asked"], 3);
    EXPECT_NE(still.err.find("0 of 3 whole turn(s)"), std::string::npos) << still.err;
  }

  struct Row {
    std::vector<std::string> args;
    std::string said;
  };
  const Row rows[] = {
      {{"ring", "--report", "unit.pdf"}, "tovra2-scope --report-from REPORT.json --pdf unit.pdf"},
      {{"ring", "--max-eccentricity", "-5"}, "--max-eccentricity: \"-5\" is not"},
      {{"ring", "--turns", "0"}, "--turns: \"0\" is not"},
      {{"check", "--turns", "3"}, "--turns is not an option of check"},
  };
  for (const Row& row : rows) {
    const Run run = Cli(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

// Fewer whole turns than --turns within --max-time: not judged (status 8), said in the text, the
// JSON and the report read back, though the circle is covered; what was read and broke a
// tolerance fails all the same. The fields of the work order kept in the JSON.
TEST_F(CliTest, RingDoesNotJudgeFewerWholeTurnsThanAsked) {
  Encoder("sim0", EccentricRing());  // a turn in 2.4 s
  // The level is below 1000 round half the circle, wherever the shaft started.
  struct Row {
    const char* minSignal;
    int status;
    const char* verdict;
  };
  for (const Row& row : {Row{"400", 8, "not judged"}, Row{"1000", 1, "fail"}}) {
    SCOPED_TRACE(row.minSignal);
    const std::vector<std::string> args = {"ring",
                                           "--port",
                                           "sim0",
                                           "--turns",
                                           "5",
                                           "--max-time",
                                           "5",
                                           "--max-eccentricity",
                                           "66",
                                           "--min-signal",
                                           row.minSignal,
                                           "--customer",
                                           "M\u00FCller GmbH",
                                           "--machine",
                                           "Line 2\\Press 4"};
    const Run text = Cli(args);
    EXPECT_EQ(text.status, row.status) << text.err;
    const std::regex turns("Turns? 1(\u2013[0-9]+)?, ([0-4]) whole of 5 asked, .*");
    std::smatch whole;
    ASSERT_TRUE(std::regex_search(text.out, whole, turns)) << text.out;
    EXPECT_NE(text.out.find("Customer M\u00FCller GmbH, machine Line 2\\Press 4\n"),
              std::string::npos)
        << text.out;
    if (row.status == 8) {
      EXPECT_NE(text.out.find(" of 5 whole turns read\nVerdict: not judged: "), std::string::npos)
          << text.out;
      EXPECT_TRUE(std::regex_search(
          text.out, std::regex("\nVerdict: not judged: (.* % of the circle read, )?[0-4] of 5 "
                               "whole turns read\n?$")))
          << text.out;
    } else {
      EXPECT_NE(text.out.find("): FAIL\nVerdict: FAIL\n"), std::string::npos) << text.out;
    }

    std::vector<std::string> json = args;
    json.push_back("--json");
    const Run run = Cli(json);
    EXPECT_EQ(run.status, row.status) << run.err;
    const QJsonObject r = Json(run.out);
    EXPECT_EQ(r["verdict"], row.verdict);
    EXPECT_LT(r["whole_turns"].toInt(), 5);
    EXPECT_EQ(r["turns_asked"], 5);
    EXPECT_EQ(r["customer"], QString::fromUtf8("M\u00FCller GmbH"));
    EXPECT_EQ(r["machine"], "Line 2\\Press 4");
    EXPECT_TRUE(r["work_order"].isNull());
    const auto back = recording::RingReportFromJson(QByteArray::fromStdString(run.out));
    ASSERT_TRUE(std::holds_alternative<recording::RingReport>(back)) << std::get<std::string>(back);
    EXPECT_EQ(recording::RingReportJson(std::get<recording::RingReport>(back))["verdict"],
              row.verdict);
  }
  // A field that is not a line of printable characters: refused before the port is touched.
  for (const char* bad : {"two\nlines", "\x1B[2J"}) {
    const Run run = Cli({"ring", "--port", "sim0", "--customer", bad});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--customer: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("is not a line of at most 64 printable characters"), std::string::npos);
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
  }
}

// On a terminal ring shows on standard error how far it is: the share of the circle, the whole
// turns, the time left, one line rewritten in place and emptied at the end; nothing of it on a
// pipe.
TEST_F(CliTest, RingShowsItsProgressInPlaceOnATerminalOnly) {
  Encoder("sim0", EccentricRing());
  const std::vector<std::string> args = {"ring", "--port", "sim0", "--turns", "2", "--json"};
  Setting setting;
  setting.env = {"TERM=xterm"};
  const Run run = CliWithStandardErrorOn(90, args, setting);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Json(run.out)["verdict"], "not judged");  // no tolerance given
  const Screen screen = Shown(run.err);
  std::set<std::string> turns;
  for (const std::string& shown : screen.rewrites) {
    EXPECT_LE(CharactersOf(shown), 89u) << shown;
    std::smatch m;
    if (std::regex_match(shown, m,
                         std::regex("sim0: [0-9]+ % of the circle \\(95 % needed\\), ([0-2]) of "
                                    "2 whole turns, [0-9]+ s left")))
      turns.insert(m[1]);
  }
  // The whole turns counted up as they were read.
  EXPECT_TRUE(turns.count("0") && turns.count("1")) << run.err;
  for (size_t i = 0; i + 1 < screen.lines.size(); ++i)
    EXPECT_EQ(screen.lines[i].rfind("tovra2-cli: ", 0), 0u) << screen.lines[i];
  EXPECT_EQ(screen.lines.back(), "");

  const Run piped = CliWithStandardErrorOn(0, args);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find_first_of("\r\x1b"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find("whole turns,"), std::string::npos) << piped.err;
}

}  // namespace

// tovra2-cli ring against the simulator's eccentric ring: the eccentricity and its angle found,
// the verdict on each side of --max-eccentricity, the correction's direction and size, not
// judged for a shaft that does not turn, and the report the scope prints read back.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "core/recording/ring_report.h"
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
  const Run run = Cli({"ring", "--port", "sim0", "--turns", "1", "--max-eccentricity", "54",
                       "--min-signal", "400", "--air-gap", "150:350"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string pattern =
      "encoder A12345, QRA03-1B18M-CC14, on sim0\n"
      "Turns? 1(\u2013[0-9]+)?, [0-9]+ whole, in [0-9.]+ s: [0-9,]+ readings, 0 left out; "
      "(9[5-9]|100) % of the circle read\n"
      "Mean air gap 2[0-9][0-9]\\.[0-9] \u00B5m, mean signal level [0-9,.]+\n"
      "Eccentricity (5[4-9]|6[0-6])\\.[0-9] \u00B5m at (19[7-9]|20[0-3])\\.[0-9]\u00B0, where "
      "the gap is widest\n"
      "Harmonic  Air gap +Signal level\n"
      "(.*\n){4}"
      "The encoder's last self-calibration: eccentricity 0 \u00B5m at 0\u00B0, radial shift 0 "
      "\u00B5m, counter 0\n"
      "Eccentricity [0-9.]+ \u00B5m \\(at most 54\\.0 \u00B5m\\): FAIL\n"
      "Signal level least [0-9]+ \\(at least 400\\): PASS\n"
      "Air gap [0-9]+\u2013[0-9]+ \u00B5m \\(150\u2013350 \u00B5m\\): PASS\n"
      "Verdict: FAIL\n"
      "Correction: turn the shaft to (19[7-9]|20[0-3])\\.[0-9]\u00B0, where the gap is widest, "
      "then move the ring towards the reading head by (5[4-9]|6[0-6])\\.[0-9] \u00B5m\n";
  EXPECT_TRUE(std::regex_match(run.out, std::regex(pattern))) << run.out;
}

// A shaft that does not turn is never judged: status 8, whatever its tolerances; the command
// line writes no PDF, and says how to get one.
TEST_F(CliTest, RingDoesNotJudgeAStillShaftAndLeavesThePageToTheScope) {
  Encoder("sim0", EccentricRing(0));
  const Run still = Cli({"ring", "--port", "sim0", "--json", "--max-time", "1",
                         "--max-eccentricity", "54", "--min-signal", "2000"});
  EXPECT_EQ(still.status, 8) << still.err;
  const QJsonObject r = Json(still.out);
  EXPECT_EQ(r["verdict"], "not judged");
  EXPECT_LT(r["covered"].toDouble(), 0.05);
  EXPECT_TRUE(r["correction"].isNull());
  for (const QJsonValue& c : r["criteria"].toArray()) EXPECT_EQ(c["verdict"], "not judged");
  EXPECT_NE(still.err.find("0 of 3 whole turn(s)"), std::string::npos) << still.err;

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

}  // namespace

// tovra2-cli for a station of encoders on pseudo-terminals in real time: every encoder found at
// once, chosen by serial number wherever it is, read side by side, and judged one by one.
#include <QJsonArray>
#include <functional>
#include <set>

#include "cli_fixture.h"

namespace {

bool Await(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class CliStationTest : public CliTest {
 protected:
  // The unit `serial` registered as `name`.
  sim::PtyHost& Unit(const std::string& name, const std::string& serial, int8_t temperature = 31) {
    sim::EncoderConfig config;
    config.serial = serial;
    config.temperature = temperature;
    return Encoder(name, config);
  }
  // The JSON lines of `path`, by the serial number each names ("" where none).
  std::map<std::string, std::vector<QJsonObject>> BySerial(const std::string& path) {
    std::map<std::string, std::vector<QJsonObject>> lines;
    for (const std::string& line : Lines(FileText(path))) {
      const QJsonObject j = Json(line);
      lines[j["serial_number"].toString().toStdString()].push_back(j);
    }
    return lines;
  }
};

TEST_F(CliStationTest, EveryEncoderFoundAtOnceAndClonesNamedAndRefused) {
  Unit("sim0", "P10001");
  Unit("sim1", "P20002");
  Unit("sim2", "C00007");
  Unit("sim3", "C00007");  // a clone: one serial number on two units
  const Run found = Cli({"find", "--all", "--json"});
  EXPECT_EQ(found.status, 0) << found.err;
  // The encoders first; then the machine's own ports, if any, each not usable and why.
  std::vector<std::string> lines = Lines(found.out);
  ASSERT_GE(lines.size(), 4u) << found.out;
  for (size_t i = 4; i < lines.size(); ++i)
    EXPECT_TRUE(Json(lines[i]).contains("not_usable")) << lines[i];
  lines.resize(4);
  const char* const ports[] = {"sim0", "sim1", "sim2", "sim3"};
  const char* const serials[] = {"P10001", "P20002", "C00007", "C00007"};
  for (size_t i = 0; i < 4; ++i) {
    const QJsonObject j = Json(lines[i]);
    EXPECT_EQ(j.keys(),
              (QStringList{"baud_rate", "firmware", "part_number", "port", "serial_number"}));
    EXPECT_EQ(j["port"], ports[i]);
    EXPECT_EQ(j["serial_number"], serials[i]);
    EXPECT_EQ(j["baud_rate"], 115200);
    EXPECT_EQ(j["firmware"], "1.4.2.317");
  }
  // Chosen by serial number: the clones both named, and refused.
  const std::string ambiguous =
      "--serial C00007: more than one encoder has this serial number: on sim2 "
      "(QRA03-1B18M-CC14), on sim3 (QRA03-1B18M-CC14); name one with --port";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", "--serial", "C00007"},
        std::vector<std::string>{"read", "--all", "--json", "--count", "1"},
        std::vector<std::string>{"check", "--serial", "P10001", "--serial", "C00007"}}) {
    SCOPED_TRACE(args[0]);
    const Run run = Cli(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(ambiguous), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // On one port, the clone there is the one.
  const Run one = Cli({"info", "--serial", "C00007", "--port", "sim3", "--json"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(Json(one.out)["port"], "sim3");
  const Run none = Cli({"info", "--serial", "X99999"});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find("no encoder with serial number X99999 found on"), std::string::npos)
      << none.err;
}

TEST_F(CliStationTest, ThreeEncodersReadAtOnceIntoOneFileOfJsonLinesOrAFileEach) {
  Unit("sim0", "P10001");
  Unit("sim1", "P10002");
  Unit("sim2", "P10003");
  const std::string file = runtime + "/station.jsonl";
  const Run all = Cli({"read", "--all", "--count", "20", "--interval", "0", "--output", file});
  EXPECT_EQ(all.status, 0) << all.err;
  const auto lines = BySerial(file);
  EXPECT_EQ(lines.size(), 3u);  // every line names its encoder
  for (const char* serial : {"P10001", "P10002", "P10003"}) {
    SCOPED_TRACE(serial);
    ASSERT_EQ(lines.count(serial), 1u);
    EXPECT_EQ(lines.at(serial).size(), 20u);
    // Each on one time line of its own that never runs back.
    int64_t elapsed = -1;
    for (const QJsonObject& record : lines.at(serial)) {
      EXPECT_GE(record["elapsed_ms"].toInteger(), elapsed);
      elapsed = record["elapsed_ms"].toInteger();
    }
    EXPECT_NE(all.err.find(std::string(serial) + ": 20 record(s), 0 gap(s)"), std::string::npos)
        << all.err;
  }

  // Two of them by serial number, a CSV file each; the third not read.
  const Run two = Cli({"read", "--serial", "P10003", "--serial", "P10001", "--count", "5",
                       "--output", runtime + "/run-{serial}.csv"});
  EXPECT_EQ(two.status, 0) << two.err;
  for (const char* serial : {"P10001", "P10003"}) {
    const std::vector<std::string> csv = Lines(FileText(runtime + "/run-" + serial + ".csv"));
    ASSERT_EQ(csv.size(), 6u) << serial;
    EXPECT_EQ(csv[0].rfind("utc,", 0), 0u);
  }
  EXPECT_FALSE(std::ifstream(runtime + "/run-P10002.csv").good());
  // One CSV for several: refused before any port is touched, nothing written.
  const Run one = Cli({"read", "--all", "--output", runtime + "/one.csv"});
  EXPECT_EQ(one.status, 2);
  EXPECT_FALSE(std::ifstream(runtime + "/one.csv").good());
}

// Read by serial number with --reconnect, the unit pulled and plugged in on another port: found
// again there, only it, and read on in the same file.
TEST_F(CliStationTest, AnEncoderChosenBySerialIsFoundAgainOnAnotherPort) {
  Unit("sim0", "P10001");
  Unit("sim1", "P20002");
  const std::string file = runtime + "/p2.jsonl";
  const pid_t program = Start({"read", "--serial", "P20002", "--reconnect", "--interval", "10",
                               "--format", "jsonl", "--output", file});
  ASSERT_TRUE(Await([&] { return Lines(FileText(file)).size() >= 5; }));
  Pull("sim1");
  ASSERT_TRUE(Await([&] { return FileText(file).find("\"lost\"") != std::string::npos; }));
  Unit("sim7", "P20002");
  ASSERT_TRUE(Await([&] { return FileText(file).find("\"sim7\"") != std::string::npos; }));
  const size_t before = Lines(FileText(file)).size();
  ASSERT_TRUE(Await([&] { return Lines(FileText(file)).size() >= before + 5; }));
  ::kill(program, SIGTERM);
  const Run run = Wait(program);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  EXPECT_NE(run.err.find("sim7 at 115200: found again"), std::string::npos) << run.err;
  std::vector<std::string> found;
  for (const std::string& line : Lines(FileText(file)))
    if (Json(line)["event"] == "found")
      found.push_back(Json(line)["port"].toString().toStdString());
  EXPECT_EQ(found, std::vector<std::string>{"sim7"});
}

// An encoder plugged in while a station is read: read too with --all, into the same file; named
// and not read where the encoders were named one by one.
TEST_F(CliStationTest, AnEncoderPluggedInWhileAStationIsReadIsReadTooOrNamed) {
  Unit("sim0", "P10001");
  Unit("sim1", "P20002");
  struct Case {
    std::vector<std::string> which;
    std::string said;
  };
  const Case cases[] = {
      {{"--all"}, "sim5: encoder P30003, QRA03-1B18M-CC14, plugged in: read too"},
      {{"--serial", "P10001", "--serial", "P20002"},
       "sim5: encoder P30003, QRA03-1B18M-CC14, plugged in: not read (--all reads every "
       "encoder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which[0]);
    const std::string file = runtime + "/later" + std::to_string(&c - cases) + ".jsonl";
    std::vector<std::string> args = {"read", "--interval", "10", "--output", file};
    args.insert(args.end(), c.which.begin(), c.which.end());
    const pid_t program = Start(args);
    ASSERT_TRUE(Await([&] { return BySerial(file).count("P20002") == 1; }));
    Unit("sim5", "P30003");
    ASSERT_TRUE(Await([&] { return FileText(runtime + "/err").find(c.said) != std::string::npos; }))
        << FileText(runtime + "/err");
    if (c.which[0] == "--all") {
      ASSERT_TRUE(Await([&] { return BySerial(file)["P30003"].size() >= 3; }));
    }
    const size_t before = BySerial(file)["P10001"].size();
    ASSERT_TRUE(Await([&] { return BySerial(file)["P10001"].size() >= before + 3; }));
    ::kill(program, SIGTERM);
    const Run run = Wait(program);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_EQ(BySerial(file).count("P30003"), c.which[0] == "--all" ? 1u : 0u);
    Pull("sim5");
  }
}

// One verdict per encoder, each naming its unit; the station's status from them all.
TEST_F(CliStationTest, CheckOfEveryEncoderGivesAVerdictEach) {
  Unit("sim0", "P10001", 30);
  Unit("sim1", "P20002", 60);  // too warm
  const Run run = Cli({"check", "--all", "--json", "--max-temp", "50"});
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<std::string, std::string> verdicts;
  for (const std::string& line : Lines(run.out))
    verdicts[Json(line)["serial"].toString().toStdString()] =
        Json(line)["verdict"].toString().toStdString();
  EXPECT_EQ(verdicts, (std::map<std::string, std::string>{{"P10001", "pass"}, {"P20002", "fail"}}));
  const Run text = Cli({"check", "--all", "--max-temp", "70"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("encoder P10001, QRA03-1B18M-CC14, on sim0"), std::string::npos);
  EXPECT_NE(text.out.find("encoder P20002, QRA03-1B18M-CC14, on sim1"), std::string::npos);
}

}  // namespace

// tovra2-cli as a script runs it, against the simulated encoder on pseudo-terminals in real
// time: its outputs, field by field, and its exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm.h"
#include "platform/qt_comm.h"
#include "sim/pty_host.h"
#include "sim/registration.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& csv) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (const char c : csv) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

QJsonObject Json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A runtime folder of the test's own, where simulated encoders register as virtual ports.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tovra2-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime = folder;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    hosts.clear();
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + runtime + "'").c_str());
  }

  // An encoder registered as `name`, hearing `baud`.
  sim::PtyHost& Encoder(const std::string& name, sim::EncoderConfig config = {},
                        uint32_t baud = 115200) {
    hosts.push_back(std::make_unique<sim::PtyHost>(config, baud));
    sim::PtyHost& host = *hosts.back();
    host.SetWireTime(true);
    EXPECT_TRUE(host.Start());
    EXPECT_FALSE(sim::RegisterVirtualPort(name, host.SlavePath()).empty());
    return host;
  }

  // At rest at `counts` of 2^18, an 18-bit multiturn device.
  static sim::EncoderConfig AtRest(double counts) {
    sim::EncoderConfig c;
    c.startDegrees = counts * 360.0 / 262144.0;
    c.degreesPerSecond = 0;
    return c;
  }

  struct Run {
    int status = -1;
    std::string out, err;
  };
  // Starts tovra2-cli with `args` (LC_ALL=`locale`), its output into files of the test's own.
  pid_t Start(const std::vector<std::string>& args, const std::string& locale = "C") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("LC_ALL=", 0) != 0) env.push_back(*e);
    env.push_back("LC_ALL=" + locale);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {TOVRA2_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (runtime + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (runtime + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return pid;
  }
  Run Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            FileText(runtime + "/out"), FileText(runtime + "/err")};
  }
  Run Cli(const std::vector<std::string>& args, const std::string& locale = "C") {
    return Wait(Start(args, locale));
  }

  std::string runtime;
  std::vector<std::unique_ptr<sim::PtyHost>> hosts;
};

TEST_F(CliTest, InfoTellsTheEncodersIdentityAndProfile) {
  sim::PtyHost& host = Encoder("sim0", {}, 230400);
  const Run json = Cli({"info", "--port", "sim0", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const QJsonObject r = Json(json.out);
  EXPECT_EQ(r["port"].toString(), "sim0");
  EXPECT_EQ(r["path"].toString().toStdString(), runtime + "/tovra2/ports/sim0");
  EXPECT_EQ(r["baud"].toInt(), 230400);
  EXPECT_EQ(r["header"].toString(), "Tovra-2");
  EXPECT_EQ(r["serial"].toString(), "A12345");
  EXPECT_EQ(r["part_number"].toString(), "QRA03-1B18M-CC14");
  EXPECT_EQ(r["firmware"].toString(), "1.4.2.317");
  const QJsonObject p = r["profile"].toObject();
  EXPECT_EQ(p["resolution_bits"].toInt(), 18);
  EXPECT_EQ(p["counts_per_revolution"].toInt(), 262144);
  EXPECT_TRUE(p["multiturn"].toBool());
  EXPECT_DOUBLE_EQ(p["ring_diameter_mm"].toDouble(), 33.4);
  EXPECT_EQ(p["code_length_class"].toInt(), 7);
  EXPECT_DOUBLE_EQ(p["air_gap_k"].toDouble(), -83.62);
  EXPECT_DOUBLE_EQ(p["air_gap_n"].toDouble(), 846.1);
  EXPECT_EQ(p["selfcal_limit_s"].toInt(), 40);

  // find is info; --baud asks at that rate only.
  const size_t before = host.RatesSeen().size();
  EXPECT_EQ(Cli({"find", "--port", "sim0", "--baud", "128000"}).status, 3);
  const std::vector<uint32_t> rates = host.RatesSeen();
  EXPECT_EQ(std::vector<uint32_t>(rates.begin() + static_cast<long>(before), rates.end()),
            std::vector<uint32_t>{128000});
  const Run text = Cli({"find", "--port", "sim0", "--baud", "230400"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("part number:    QRA03-1B18M-CC14\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("rate:           230400 baud\n"), std::string::npos);
}

TEST_F(CliTest, ReadWritesCsvAndJsonLinesWithADecimalPointInEveryLocale) {
  sim::EncoderConfig config = AtRest(33132.5);  // 45.50 degrees
  config.startTurns = -3;
  config.status = 0x0300;  // "Error", "Warning"
  config.temperature = -5;
  config.signalLevel = 1000;
  Encoder("sim0", config);
  const std::string file = runtime + "/cycle.csv";
  const Run csv = Cli({"read", "--port", "sim0", "--count", "3", "--interval", "0", "--format",
                       "csv", "--output", file},
                      "de_DE.UTF-8");
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> lines = Lines(FileText(file));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "utc,elapsed_ms,counts,degrees_deg,multiturn,position_error,status_hex,status_flags,"
            "speed_counts_per_s,temperature_C,signal_level,air_gap_um");
  const std::vector<std::string> f = Fields(lines[1]);
  ASSERT_EQ(f.size(), 12u) << lines[1];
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
  EXPECT_EQ(f[11], "268");  // ln(1000) * -83.62 + 846.1
  EXPECT_LT(std::stoll(Fields(lines[1])[1]), std::stoll(Fields(lines[3])[1]));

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
  EXPECT_EQ(r["status_flags"].toArray(), (QJsonArray{"Error", "Warning"}));
  EXPECT_EQ(r["speed_counts_per_s"].toInt(), 0);
  EXPECT_EQ(r["temperature_C"].toInt(), -5);
  EXPECT_EQ(r["signal_level"].toInt(), 1000);
  EXPECT_EQ(r["air_gap_um"].toInt(), 268);
  EXPECT_GT(r["elapsed_ms"].toInt(), Json(records[0])["elapsed_ms"].toInt());

  // Text in the user's locale, as the window shows it.
  const Run text = Cli({"read", "--port", "sim0", "--count", "1"}, "de_DE.UTF-8");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  45,50 \u00B0  33132 counts  MT -3  status 0x0300 (Error, Warning)"),
            std::string::npos)
      << text.out;
}

TEST_F(CliTest, AnEncoderThatGoesAwayEndsTheReadWithItsRecordsComplete) {
  sim::EncoderConfig config = AtRest(1000);
  config.silentAfter = 1 + 6 * 4 + 3;  // identification, four cycles and half a fifth
  Encoder("sim0", config);
  const std::string file = runtime + "/lost.csv";
  const Run run =
      Cli({"read", "--port", "sim0", "--interval", "0", "--format", "csv", "--output", file});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("sim0: no whole reply to \"s\" within 200 ms: the connection is lost"),
            std::string::npos)
      << run.err;
  const std::string text = FileText(file);
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 1u + 4u);
  for (const std::string& line : lines) EXPECT_EQ(Fields(line).size(), 12u) << line;
}

TEST_F(CliTest, CtrlCEndsAReadAfterTheExchangeUnderWay) {
  Encoder("sim0", AtRest(1000));
  const std::string file = runtime + "/stopped.jsonl";
  const pid_t pid =
      Start({"read", "--port", "sim0", "--interval", "10", "--format", "jsonl", "--output", file});
  for (int i = 0; i < 500 && Lines(FileText(file)).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  const Run run = Wait(pid);
  EXPECT_EQ(run.status, 130) << run.err;
  const std::string text = FileText(file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (const std::string& line : Lines(text)) EXPECT_FALSE(Json(line).isEmpty()) << line;
}

TEST_F(CliTest, NoEncoderAndABusyPortAreSaidWithTheirCause) {
  sim::EncoderConfig silent;
  silent.silent = true;
  Encoder("quiet0", silent);
  Run run = Cli({"info", "--port", "quiet0", "--baud", "115200"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("no encoder found on quiet0"), std::string::npos) << run.err;
  run = Cli({"info", "--port", "nosuch0"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("nosuch0: no such device, or it is gone"), std::string::npos) << run.err;

  // Held by this process: its lock file names it.
  sim::PtyHost& host = Encoder("sim0");
  const platform::THandle held = platform::SystemComm().Open(host.SlavePath());
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
  run = Cli({"info", "--port", "sim0"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("sim0: in use by process " + std::to_string(::getpid())),
            std::string::npos)
      << run.err;
  platform::SystemComm().Close(held);
}

TEST_F(CliTest, PortsListsWhatTheSearchWouldTryAndWhy) {
  Encoder("sim0");
  const std::string file = runtime + "/file";
  std::ofstream(file) << "not a port";
  ASSERT_EQ(::symlink(file.c_str(), (runtime + "/tovra2/ports/file0").c_str()), 0);
  const Run run = Cli({"ports", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const QJsonArray ports = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
  QJsonObject sim, bad;
  for (const QJsonValue& p : ports) {
    if (p["port"] == "sim0") sim = p.toObject();
    if (p["port"] == "file0") bad = p.toObject();
  }
  EXPECT_EQ(sim["state"].toString(), "usable");
  EXPECT_EQ(bad["state"].toString(), "not searched");
  EXPECT_EQ(bad["reason"].toString().toStdString(), file + " is not a device");
}

TEST_F(CliTest, ZeroAndTheResetsReadBackWhetherTheyTook) {
  sim::EncoderConfig config = AtRest(1000.5);
  config.startTurns = 7;
  Encoder("sim0", config);
  Run run = Cli({"zero", "--port", "sim0", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  QJsonObject r = Json(run.out);
  EXPECT_TRUE(r["took"].toBool());
  EXPECT_LE(r["counts"].toInt(), 3);
  EXPECT_EQ(r["multiturn"].toInt(), 0);  // set zero resets the counter too

  run = Cli({"mt-reset", "--port", "sim0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "mt-reset: took: the multiturn counter reads 0\n");

  run = Cli({"factory-reset", "--port", "sim0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("confirm with --yes"), std::string::npos);
  run = Cli({"factory-reset", "--port", "sim0", "--yes"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(CliTest, SelfCalibrationReportsTheWindowsNumbersAndItsOutcome) {
  sim::EncoderConfig config;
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
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("self-calibration: finished, not successful\n"
                         "flags: Calibration out of range\n"
                         "Counter: 1\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Est. accuracy after calib.: \u00B10.031\u00B0"), std::string::npos);
}

TEST_F(CliTest, CheckPassesAndFailsOnEachCriterion) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));  // level 1000, 31 °C, air gap 268 µm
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
      {{"--min-signal", "1000"}, 0, false, 0, "PASS  signal level: 1000 (at least 1000)"},
      {{"--min-signal", "1001"}, 0, false, 1, "FAIL  signal level: 1000 (at least 1001)"},
      {{"--max-temp", "31"}, 0, false, 0, "PASS  temperature: 31 \u00B0C (at most 31 \u00B0C)"},
      {{"--max-temp", "30"}, 0, false, 1, "FAIL  temperature: 31 \u00B0C (at most 30 \u00B0C)"},
      {{"--air-gap", "250:300"}, 0, false, 0, "PASS  air gap: 268 to 268 \u00B5m"},
      {{"--air-gap", "100:200"}, 0, false, 1, "FAIL  air gap: 268 to 268 \u00B5m"},
      {{}, 0x2100, false, 0, "PASS  status flags: none"},  // warnings only
      {{}, 0x4000, false, 1, "FAIL  status flags: Ext Magn Field"},
      {{"--forbid", "signal-high,Warning"},
       0x2100,
       false,
       1,
       "FAIL  status flags: Signal High, Warning (none of Signal High, Warning)"},
      {{}, 0, true, 1, "FAIL  position error: seen"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check", "--port",     "sim0", "--samples",
                                     "2",     "--interval", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.line);
    host.Configure([&](sim::EncoderConfig& e) {
      e.status = c.status;
      e.positionError = c.positionError;
    });
    const Run run = Cli(args);
    EXPECT_EQ(run.status, c.exit) << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.exit == 0 ? "\nPASS\n" : "\nFAIL\n"), std::string::npos);
  }
  const Run json = Cli({"check", "--port", "sim0", "--min-signal", "2000", "--json"});
  EXPECT_EQ(json.status, 1);
  const QJsonObject r = Json(json.out);
  EXPECT_FALSE(r["pass"].toBool());
  EXPECT_EQ(r["serial"].toString(), "A12345");
  const QJsonObject signal = r["criteria"].toArray()[0].toObject();
  EXPECT_EQ(signal["name"].toString(), "signal level");
  EXPECT_EQ(signal["measured"].toInt(), 1000);
  EXPECT_FALSE(signal["pass"].toBool());
}

TEST_F(CliTest, WithoutAPortTheSearchGoesOverEveryPortAsTheWindowsDoes) {
  if (std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a mount namespace to hide this machine's own ports";
  sim::EncoderConfig silent;
  silent.silent = true;
  Encoder("a-quiet", silent);
  Encoder("b-sim", {}, 921600);
  // The system's ports hidden: the registered ones are all there is.
  const int status = std::system(("cd / && unshare -m sh -c 'mount -t tmpfs none "
                                  "/sys/class/tty && exec " TOVRA2_CLI " find --verbose' > '" +
                                  runtime + "/out' 2> '" + runtime + "/err'")
                                     .c_str());
  const std::string err = FileText(runtime + "/err");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  EXPECT_NE(FileText(runtime + "/out").find("port:           b-sim"), std::string::npos);
  EXPECT_NE(err.find("tovra2-cli: trying a-quiet\ntovra2-cli: a-quiet at 115200: no answer\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("tovra2-cli: b-sim at 1000000: no answer\n"
                     "tovra2-cli: b-sim at 921600: a Tovra-2 encoder\n"),
            std::string::npos)
      << err;
}

TEST_F(CliTest, WatchWritesALineACycleWhereNoTerminalIs) {
  Encoder("sim0", AtRest(33132.5));
  const Run run = Cli({"watch", "--port", "sim0", "--count", "2", "--interval", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("45.50 \u00B0  33132 counts  MT 0  status 0x0000  Speed: 0", 0), 0u)
      << lines[0];
}

TEST_F(CliTest, AWrongCommandLineSaysWhatIsWrong) {
  const Run run = Cli({"read", "--count", "x"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tovra2-cli: --count: \"x\" is not a whole number above 0\n");
  EXPECT_EQ(Cli({"--help"}).status, 0);
}

}  // namespace

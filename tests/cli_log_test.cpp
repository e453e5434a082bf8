// The operations' events added to a recording (--log), the time on the standard-error lines of
// the commands that run for a while, and tovra2 answering --help and --version without a
// display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "core/recording/event.h"
#include "core/recording/format.h"
#include "core/recording/reader.h"
#include "tests/cli_fixture.h"

namespace {

using recording::Operation;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The operations' events of a recording, as "name: started" and "name: outcome".
std::vector<std::string> Operations(const recording::Recording& r) {
  std::vector<std::string> out;
  for (const recording::Event& e : r.events)
    if (const auto* o = std::get_if<Operation>(&e.what))
      out.push_back(o->name + ": " +
                    (o->stage == Operation::Stage::kStarted ? "started" : o->outcome));
  return out;
}

// Each operation adds "started" and "finished" with its outcome to the file, after what it
// held: a recording read whole afterwards, records and events, as the scope reads it.
TEST_F(CliTest, OperationsAddTheirStartAndOutcomeToARecording) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  sim::EncoderConfig leaving = AtRest(1000);
  leaving.silentAfter = 1;  // its identity, then nothing
  Encoder("sim1", leaving);
  const std::string path = runtime + "/night.jsonl";
  Run run = Cli({"read", "--port", "sim0", "--count", "2", "--interval", "0", "--format", "jsonl",
                 "--output", path});
  ASSERT_EQ(run.status, 0) << run.err;
  // A power loss in the middle of a third record: what was written of it.
  const std::string whole = FileText(path);
  const std::string last = Lines(whole).back();
  const std::string fragment = last.substr(0, last.size() / 2);
  WriteFile(path, whole + fragment);
  struct Row {
    std::vector<std::string> args;
    std::function<void(sim::EncoderConfig&)> encoder;  // sim0's
    int status;
    std::string outcome;  // its beginning
  };
  const Row rows[] = {
      {{"zero"}, [](sim::EncoderConfig&) {}, 0, "zero: took: the position reads 0 counts"},
      {{"mt-reset"},
       [](sim::EncoderConfig&) {},
       0,
       "multiturn reset: took: the multiturn counter reads 0"},
      {{"factory-reset", "--yes"},
       [](sim::EncoderConfig&) {},
       0,
       "factory reset: took: the encoder answers"},
      {{"zero"},
       [](sim::EncoderConfig& e) { e.positionError = true; },
       1,
       "zero: refused: the encoder reports a position error"},
      {{"selfcal"},
       [](sim::EncoderConfig& e) {
         e.positionError = false;
         e.calibrationMs = 300;
       },
       0,
       "self-calibration: successful"},
      {{"selfcal"},
       [](sim::EncoderConfig& e) { e.calibrationStatus = 0x09; },
       1,
       "self-calibration: finished, not successful: Calibration out of range"},
      // Gone in the middle: the outcome says so.
      {{"mt-reset", "--port", "sim1"},
       [](sim::EncoderConfig&) {},
       4,
       "multiturn reset: the connection is lost: "},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.outcome);
    host.Configure(row.encoder);
    std::vector<std::string> args = row.args;
    if (std::find(args.begin(), args.end(), "--port") == args.end())
      args.insert(args.end(), {"--port", "sim0"});
    args.insert(args.end(), {"--log", path});
    run = Cli(args);
    EXPECT_EQ(run.status, row.status) << run.err;
    if (&row == &rows[0]) {
      EXPECT_NE(run.err.find(path + ": its last line is cut short (a power loss?): its " +
                             std::to_string(fragment.size()) + " byte(s) are taken off"),
                std::string::npos)
          << run.err;
    }
    expected.push_back(row.outcome.substr(0, row.outcome.find(':')) + ": started");
    expected.push_back(row.outcome);
  }
  EXPECT_EQ(FileText(path).rfind(whole, 0), 0u);
  EXPECT_EQ(FileText(path).find(fragment + "{"), std::string::npos);
  const recording::Recording r = recording::ReadRecording(QString::fromStdString(path));
  EXPECT_FALSE(r.malformed) << r.malformed->what;
  EXPECT_EQ(r.format, recording::FileFormat::kJsonLines);
  EXPECT_EQ(r.records.size(), 2u);
  const std::vector<std::string> seen = Operations(r);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].rfind(expected[i], 0), 0u) << seen[i];
  // In order of time, after the records.
  for (size_t i = 0; i < r.events.size(); ++i) {
    EXPECT_EQ(r.recordsBefore[i], 2u);
    if (i > 0) {
      EXPECT_GE(r.events[i].utc, r.events[i - 1].utc);
    }
  }
  EXPECT_GE(r.events.front().utc, r.records.back().utc);
}

// A file the events cannot go to is said before the port is opened; one of another format is
// left as it was.
TEST_F(CliTest, AnOperationsLogOfAnotherFormatIsRefusedBeforeThePortIsOpened) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  const std::string csv = runtime + "/run.csv";
  WriteFile(csv, recording::CsvHeader() + "\n");
  const std::string text = runtime + "/run.txt";
  WriteFile(text, "2026-12-13T18:20:01.000Z  45.50 \u00B0  33132 counts\n");
  struct Row {
    std::string path;
    std::string err;
  };
  const Row rows[] = {
      {csv, csv + ": it holds CSV, not JSON lines"},
      {text, text + ": its first line is not a JSON object"},
      {runtime + "/none/x.jsonl", runtime + "/none/x.jsonl: cannot be written"},
  };
  for (const Row& row : rows) {
    const std::string before = FileText(row.path);
    const Run run = Cli({"zero", "--port", "sim0", "--log", row.path});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err.rfind("tovra2-cli: " + row.err, 0), 0u) << run.err;
    EXPECT_EQ(FileText(row.path), before);
  }
  EXPECT_TRUE(host.RatesSeen().empty());
}

// The commands that run for a while give the time, in UTC as the recordings write it, on each
// line of standard error; the others, and a wrong command line, do not.
TEST_F(CliTest, LongRunningCommandsSayWhenOnStandardError) {
  Encoder("sim0", AtRest(1000));
  struct Row {
    std::vector<std::string> args;
    bool timed;
  };
  const Row rows[] = {
      {{"read", "--port", "sim0", "--count", "1", "--output", "/dev/full"}, true},
      {{"watch", "--port", "sim0", "--count", "1", "--port", "sim0"}, false},  // given twice
      {{"check", "--port", "sim9", "--samples", "1"}, true},
      {{"selfcal", "--port", "sim9"}, true},
      {{"info", "--port", "sim9"}, false},
      {{"zero", "--port", "sim9"}, false},
  };
  const std::regex timed(R"(tovra2-cli: (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) \S.*)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    const auto before = std::chrono::system_clock::now();
    const Run run = Cli(row.args);
    const auto after = std::chrono::system_clock::now();
    EXPECT_NE(run.status, 0);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      std::smatch match;
      EXPECT_EQ(std::regex_match(line, match, timed), row.timed) << line;
      if (!row.timed || match.empty()) continue;
      const auto at = recording::ParseIsoUtc(match[1].str());
      ASSERT_TRUE(at.has_value());
      EXPECT_GE(*at, std::chrono::floor<std::chrono::milliseconds>(before));
      EXPECT_LE(*at, after);
    }
  }
}

// tovra2 --help and --version answer on standard output and end, with no display to open a
// window on: neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM set; a wrong command line is
// said on standard error, the same.
TEST_F(CliTest, TheWindowProgramAnswersHelpAndVersionWithoutADisplay) {
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  struct Row {
    std::string argument;
    std::string out;  // a regular expression
    int status;
    std::string err;
  };
  const Row rows[] = {
      {"--help", R"(Usage: tovra2 \[--help \| --version\]\n(.|\n)*--version(.|\n)*)", 0, ""},
      {"-h", R"(Usage: tovra2 (.|\n)*)", 0, ""},
      {"--version", R"(tovra2 \d+\.\d+\.\d+\.\d+\n)", 0, ""},
      {"--serial", "", 2, "tovra2: --serial: a value is missing\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    const Run run = Wait(StartProgram({TOVRA2_WINDOW, row.argument}, Setting()));
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(row.out))) << run.out;
    EXPECT_EQ(run.err, row.err);
  }
  for (const auto& [name, value] : kept)
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
}

}  // namespace

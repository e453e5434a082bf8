// tovra2-cli's command line and the records it writes.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/options.h"
#include "cli/records.h"

namespace {

TEST(CliOptionsTest, CommandsAndTheirOptions) {
  const auto parsed =
      cli::ParseOptions({"read", "--port=sim0", "--count", "10", "--duration", "2.5", "--interval",
                         "0", "--format", "csv", "--output", "/tmp/x.csv", "--verbose"});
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

  const auto check = cli::ParseOptions({"check", "--air-gap", "120.5:300", "--forbid",
                                        "Ext Magn Field,signal-high", "--max-temp", "-5"});
  ASSERT_TRUE(std::holds_alternative<cli::Options>(check));
  const cli::Options& c = std::get<cli::Options>(check);
  EXPECT_EQ(c.airGap, std::make_pair(120.5, 300.0));
  EXPECT_EQ(c.forbid, (std::vector<std::string>{"Ext Magn Field", "signal-high"}));
  EXPECT_EQ(c.maxTemperature, -5);
  EXPECT_EQ(cli::FlagKey("Ext Magn Field"), cli::FlagKey("ext-magn-field"));
  // read --json is JSON lines.
  EXPECT_EQ(std::get<cli::Options>(cli::ParseOptions({"read", "--json"})).format,
            cli::Format::kJsonLines);
}

TEST(CliOptionsTest, WhatIsWrongIsSaid) {
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{}, "no command given (see --help)"},
      {{"spin"}, "unknown command spin (see --help)"},
      {{"read", "--frob"}, "unknown option --frob (see --help)"},
      {{"read", "--count"}, "--count: a value is missing"},
      {{"read", "--count", "0"}, "--count: \"0\" is not a whole number above 0"},
      {{"read", "--format", "xml"}, "--format: \"xml\" is not text, csv or jsonl"},
      {{"info", "--count", "3"}, "--count is not an option of info (see --help)"},
      {{"zero", "--yes"}, "--yes is not an option of zero (see --help)"},
      {{"factory-reset"},
       "factory-reset returns the encoder to its factory settings: confirm with --yes"},
      {{"check", "--air-gap", "300:100"},
       "--air-gap: \"300:100\" is not MIN:MAX in \u00B5m, MIN not above MAX"},
      {{"ports", "--port", "sim0"}, "ports lists every port: it takes no --port or --baud"},
      {{"info", "extra"}, "unexpected argument \"extra\""},
  };
  for (const auto& [args, error] : rows) {
    const auto parsed = cli::ParseOptions(args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << error;
    EXPECT_EQ(std::get<std::string>(parsed), error);
  }
}

TEST(CliRecordsTest, MachineNumbersAndTheUsersNumbers) {
  cli::Record r;
  r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765560601123));
  r.elapsedMs = 310;
  r.counts = 33132;
  r.degrees = 45.4998779296875L;
  r.multiturn = -3;
  r.status = 0x4001;
  r.speed = 1234567;
  r.temperature = -25;
  r.signalLevel = 1000;
  r.airGap = 1236.4L;
  EXPECT_EQ(cli::IsoUtc(r.utc), "2025-12-12T17:30:01.123Z");
  EXPECT_EQ(cli::CsvLine(r),
            "2025-12-12T17:30:01.123Z,310,33132,45.50,-3,0,0x4001,\"Ext Magn Field;Accelerat "
            "Err\",1234567,-25,1000,1236");
  const QJsonObject j =
      QJsonDocument::fromJson(QByteArray::fromStdString(cli::JsonLine(r))).object();
  EXPECT_DOUBLE_EQ(j["degrees"].toDouble(), 45.5);
  EXPECT_EQ(j["speed_counts_per_s"].toInt(), 1234567);
  EXPECT_EQ(j["air_gap_um"].toInt(), 1236);
  EXPECT_EQ(cli::TextLine(r, {",", "."}),
            "2025-12-12T17:30:01.123Z  45,50 °  33132 counts  MT -3  status 0x4001 (Ext Magn "
            "Field, Accelerat Err)  Speed: 1.234.567  Temp: -25 °C  Signal level: 1000  "
            "Air gap: 1.236 (±20) µm");

  // Not read while the position is in error: empty, null, dashes.
  r.speed.reset();
  r.positionError = true;
  EXPECT_NE(cli::CsvLine(r).find(",1,0x4001,\"Ext Magn Field;Accelerat Err\",,-25,"),
            std::string::npos);
  EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(cli::JsonLine(r)))
                  .object()["speed_counts_per_s"]
                  .isNull());
  EXPECT_NE(cli::TextLine(r, {".", ","}).find("  -  -  -  -  -  33132 counts"), std::string::npos);
  EXPECT_NE(cli::TextLine(r, {".", ","}).find("Speed: - - - - -"), std::string::npos);
}

}  // namespace

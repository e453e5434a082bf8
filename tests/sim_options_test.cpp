// The simulator's command line.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/protocol/profile.h"
#include "sim/options.h"

namespace {

// Returns the parsed options, reporting any parse error as a test failure. The message after << is
// built only when the expectation fails, so the std::get<std::string> there runs only when the
// variant holds the error text.
sim::SimOptions Parse(const std::vector<std::string>& args) {
  auto parsed = sim::ParseSimOptions(args);
  EXPECT_TRUE(std::holds_alternative<sim::SimOptions>(parsed)) << std::get<std::string>(parsed);
  // After a failed parse this get throws std::bad_variant_access, which gtest reports as a failure
  // of the calling test.
  return std::get<sim::SimOptions>(parsed);
}

TEST(SimOptionsTest, DefaultsAndValues) {
  // With no arguments, every field keeps its default.
  const sim::SimOptions d = Parse({});
  EXPECT_EQ(d.baud, 115200u);
  EXPECT_EQ(d.name, "sim0");
  EXPECT_EQ(d.encoder.partNumber, "QRA03-1B18M-CC14");
  // Degrees per second come from revolutions per minute: 6 × 360 / 60 = 36.
  EXPECT_DOUBLE_EQ(d.encoder.degreesPerSecond, 36.0);  // 6 turns a minute
  EXPECT_EQ(d.unplugAfterSeconds, -1);
  EXPECT_EQ(d.encoder.keptFrames, 0u);  // the program keeps no record of its own

  // Nearly every option is given once here, each with a value away from its default, so each
  // expectation below can only pass through that option's own parsing.
  const sim::SimOptions o = Parse({"--baud",
                                   "921600",
                                   "--rpm",
                                   "1.5",
                                   "--direction",
                                   "ccw",
                                   "--status",
                                   "0x8300",
                                   "--temperature",
                                   "-25",
                                   "--signal-level",
                                   "65535",
                                   "--calibration",
                                   "no-correction",
                                   "--calibration-seconds",
                                   "0.5",
                                   "--firmware",
                                   "2.5.3.70000",
                                   "--silent-after",
                                   "12",
                                   "--part-number",
                                   "QRA05xxx16Mxxx41",
                                   "--serial",
                                   "B7",
                                   "--noise-at-other-rates",
                                   "--position-error",
                                   "--short",
                                   "1",
                                   "--unplug-after",
                                   "3",
                                   "--log",
                                   "/tmp/l",
                                   "--name",
                                   "bench"});
  EXPECT_EQ(o.baud, 921600u);
  // Rpm 1.5 gives 1.5 × 360 / 60 = 9 degrees per second, and ccw makes it negative.
  EXPECT_DOUBLE_EQ(o.encoder.degreesPerSecond, -9.0);
  EXPECT_EQ(o.encoder.status, 0x8300);
  EXPECT_EQ(o.encoder.temperature, -25);
  EXPECT_EQ(o.encoder.signalLevel, 65535);
  // The test fixes the status that "--calibration no-correction" maps to.
  EXPECT_EQ(o.encoder.calibrationStatus, 0x21);
  // Seconds become milliseconds: 0.5 → 500.
  EXPECT_EQ(o.encoder.calibrationMs, 500u);
  EXPECT_EQ(o.encoder.fwMajor, 2);
  // A revision above 65535 is accepted. The range in the error text is 0 to 4294967295.
  EXPECT_EQ(o.encoder.fwRevision, 70000u);
  EXPECT_EQ(o.encoder.silentAfter, 12);
  EXPECT_EQ(o.encoder.partNumber, "QRA05xxx16Mxxx41");
  EXPECT_EQ(o.encoder.serial, "B7");
  EXPECT_TRUE(o.noiseAtOtherRates);
  EXPECT_TRUE(o.encoder.positionError);
  EXPECT_EQ(o.encoder.shortBy, 1);
  EXPECT_EQ(o.unplugAfterSeconds, 3);
  EXPECT_EQ(o.log, "/tmp/l");
  EXPECT_EQ(o.name, "bench");
  // Calibration ends with "no-correction" but not with "never", as the next line shows.
  EXPECT_TRUE(o.encoder.calibrationEnds);
  EXPECT_FALSE(Parse({"--calibration", "never"}).encoder.calibrationEnds);
  // Help and version are flags that need no value.
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
}

TEST(SimOptionsTest, ErrorsNameTheOptionAndTheRange) {
  struct Row {
    std::vector<std::string> args;
    const char* error;
  };
  // Each error names the option, quotes the value as given and states the accepted range or form.
  // For a part number, characters 9 and 10 (counted from 1) must be a resolution from 16 to 20. In
  // "QRA03-1B21M-CC14" they are "21". In "QRA03-1B8 M-CC14" they are "8 ", quoted untrimmed. An
  // unknown option gives the same error with or without a value after it.
  const Row rows[] = {
      {{"--rpm", "x"}, "--rpm: \"x\" is not a number from 0 to 6000"},
      {{"--temperature", "200"}, "--temperature: \"200\" is not a whole number from -128 to 127"},
      {{"--status", "0x10000"}, "--status: \"0x10000\" is not a whole number from 0 to 65535"},
      {{"--baud"}, "--baud: a value is missing"},
      {{"--direction", "up"}, "--direction: \"up\" is not cw or ccw"},
      {{"--part-number", "QRA03"}, "--part-number: \"QRA03\" is not 16 characters"},
      {{"--part-number", "QRA03-1B21M-CC14"},
       "--part-number: \"QRA03-1B21M-CC14\" has the resolution code \"21\" at characters 9 and "
       "10, not 16 to 20"},
      {{"--part-number", "QRA03-1B15M-CC14"},
       "--part-number: \"QRA03-1B15M-CC14\" has the resolution code \"15\" at characters 9 and "
       "10, not 16 to 20"},
      {{"--part-number", "QRA03-1B8 M-CC14"},
       "--part-number: \"QRA03-1B8 M-CC14\" has the resolution code \"8 \" at characters 9 and "
       "10, not 16 to 20"},
      {{"--part-number", "QRA03-18B M-CC14"},
       "--part-number: \"QRA03-18B M-CC14\" has the resolution code \"B \" at characters 9 and "
       "10, not 16 to 20"},
      {{"--firmware", "1.2.3"},
       "--firmware: \"1.2.3\" is not MAJOR.MINOR.PROTOCOL.REVISION (0-255 each, revision "
       "0-4294967295)"},
      {{"--name", "a/b"}, "--name: \"a/b\" is not a name without blanks and slashes"},
      {{"--frobnicate", "1"}, "unknown option --frobnicate (see --help)"},
      {{"--frobnicate"}, "unknown option --frobnicate (see --help)"},
      {{"extra"}, "unexpected argument \"extra\""},
  };
  for (const Row& r : rows) {
    const auto parsed = sim::ParseSimOptions(r.args);
    // ASSERT stops at a row that parses successfully, before the std::get<std::string> on the next
    // line could throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << r.error;
    EXPECT_EQ(std::get<std::string>(parsed), r.error);
  }
}

TEST(SimOptionsTest, PartNumbersTakenAreThoseTheProfileResolves) {
  struct Row {
    const char* partNumber;
    int bits;
  };
  // "QS7xxxxx18xxxxxx" shows that only the length and characters 9 and 10 decide. Placeholder
  // letters elsewhere are accepted.
  const Row rows[] = {
      {"QRA01-1B16S-CC10", 16}, {"QRA03-1B17M-CC14", 17}, {"QS7xxxxx18xxxxxx", 18},
      {"QRA07-1B19M-CC10", 19}, {"QRA05-1B20S-CC10", 20},
  };
  for (const Row& r : rows) {
    const sim::SimOptions o = Parse({"--part-number", r.partNumber});
    EXPECT_EQ(o.encoder.partNumber, r.partNumber);
    // What the tool derives from the identification and what the encoder counts agree.
    EXPECT_EQ(protocol::DeriveProfile(r.partNumber, 0, 0).resolucija_bitov, r.bits);
    // The simulated engine built from the parsed config must count with the same number of bits
    // that the profile derives from the part number.
    EXPECT_EQ(sim::Engine(o.encoder).Resolution(), r.bits) << r.partNumber;
  }
}

TEST(SimOptionsTest, SilentAfterAnsweringNRequests) {
  sim::EncoderConfig config;
  // The engine answers two requests, then no more.
  config.silentAfter = 2;
  sim::Engine engine(config);
  EXPECT_FALSE(engine.Receive('v', 0).empty());
  EXPECT_FALSE(engine.Receive('1', 0).empty());
  // The third request gets an empty reply.
  EXPECT_TRUE(engine.Receive('1', 0).empty());
  // Three frames are kept, so requests that go unanswered are still recorded.
  EXPECT_EQ(engine.Frames().size(), 3u);  // still heard
}

TEST(SimOptionsTest, RingNoiseAndDrift) {
  const sim::SimOptions d = Parse({});
  // Without options, no eccentricity, level noise or drift is simulated.
  EXPECT_EQ(d.encoder.ringEccentricityUm, 0.0);
  EXPECT_EQ(d.encoder.ringEccentricityDegrees, 0.0);
  EXPECT_EQ(d.encoder.levelNoise, 0);
  EXPECT_EQ(d.encoder.temperatureDriftPerMinute, 0.0);

  struct Row {
    std::vector<std::string> args;
    double eccentricity, angle;
    int noise;
    double drift;
  };
  // A nonzero eccentricity on its own brings in a default level noise. An eccentricity of 0 does
  // not, and an explicit "--level-noise 0" turns it off. Exponent notation is read ("1e1" is 10),
  // and the limits 360 and ±100 are inclusive.
  const Row rows[] = {
      {{"--eccentricity", "40"}, 40, 0, sim::kRingLevelNoise, 0},
      {{"--eccentricity", "0.5", "--eccentricity-angle", "212.5"}, 0.5, 212.5, 3, 0},
      {{"--eccentricity", "1000", "--eccentricity-angle", "360"}, 1000, 360, 3, 0},
      {{"--eccentricity", "1e1", "--level-noise", "0"}, 10, 0, 0, 0},
      {{"--eccentricity", "0", "--eccentricity-angle", "90"}, 0, 90, 0, 0},
      {{"--level-noise", "7"}, 0, 0, 7, 0},
      {{"--level-noise", "1000", "--eccentricity", "3"}, 3, 0, 1000, 0},
      {{"--temperature-drift", "-0.25"}, 0, 0, 0, -0.25},
      {{"--temperature-drift", "100"}, 0, 0, 0, 100},
      {{"--temperature-drift", "-100"}, 0, 0, 0, -100},
  };
  for (const Row& r : rows) {
    const sim::SimOptions o = Parse(r.args);
    // The first option's value after << tells the rows apart in failure output.
    EXPECT_EQ(o.encoder.ringEccentricityUm, r.eccentricity) << r.args[1];
    EXPECT_EQ(o.encoder.ringEccentricityDegrees, r.angle) << r.args[1];
    EXPECT_EQ(o.encoder.levelNoise, r.noise) << r.args[1];
    EXPECT_EQ(o.encoder.temperatureDriftPerMinute, r.drift) << r.args[1];
  }
}

TEST(SimOptionsTest, RingNoiseAndDriftErrors) {
  struct Row {
    std::vector<std::string> args;
    const char* error;
  };
  // Decimal commas, unit suffixes, "nan", "inf", an empty string and values just past a limit are
  // all rejected with the range message. A missing value gets its own message.
  const Row rows[] = {
      {{"--eccentricity", "-1"}, "--eccentricity: \"-1\" is not a number from 0 to 1000"},
      {{"--eccentricity", "1000.5"}, "--eccentricity: \"1000.5\" is not a number from 0 to 1000"},
      {{"--eccentricity", "40,5"}, "--eccentricity: \"40,5\" is not a number from 0 to 1000"},
      {{"--eccentricity", "40um"}, "--eccentricity: \"40um\" is not a number from 0 to 1000"},
      {{"--eccentricity", "nan"}, "--eccentricity: \"nan\" is not a number from 0 to 1000"},
      {{"--eccentricity", ""}, "--eccentricity: \"\" is not a number from 0 to 1000"},
      {{"--eccentricity"}, "--eccentricity: a value is missing"},
      {{"--eccentricity-angle", "361"},
       "--eccentricity-angle: \"361\" is not a number from 0 to 360"},
      {{"--eccentricity-angle", "-0.1"},
       "--eccentricity-angle: \"-0.1\" is not a number from 0 to 360"},
      {{"--eccentricity-angle", "north"},
       "--eccentricity-angle: \"north\" is not a number from 0 to 360"},
      {{"--level-noise", "1.5"}, "--level-noise: \"1.5\" is not a whole number from 0 to 1000"},
      {{"--level-noise", "-1"}, "--level-noise: \"-1\" is not a whole number from 0 to 1000"},
      {{"--level-noise", "1001"}, "--level-noise: \"1001\" is not a whole number from 0 to 1000"},
      {{"--temperature-drift", "100.5"},
       "--temperature-drift: \"100.5\" is not a number from -100 to 100"},
      {{"--temperature-drift", "-1,5"},
       "--temperature-drift: \"-1,5\" is not a number from -100 to 100"},
      {{"--temperature-drift", "inf"},
       "--temperature-drift: \"inf\" is not a number from -100 to 100"},
  };
  for (const Row& r : rows) {
    const auto parsed = sim::ParseSimOptions(r.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << r.error;
    EXPECT_EQ(std::get<std::string>(parsed), r.error);
  }
}

TEST(SimOptionsTest, NumbersAreReadTheSameWhateverTheLocale) {
  // The current locale's name is copied into a std::string, because a later setlocale call may
  // overwrite the text that the returned pointer refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
    // setlocale returns null for a locale this system lacks, and that locale is skipped.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;  // not installed here
    SCOPED_TRACE(locale);
    const sim::SimOptions o = Parse({"--eccentricity", "40.5", "--eccentricity-angle", "212.25",
                                     "--temperature-drift", "-1.5"});
    EXPECT_EQ(o.encoder.ringEccentricityUm, 40.5);
    EXPECT_EQ(o.encoder.ringEccentricityDegrees, 212.25);
    EXPECT_EQ(o.encoder.temperatureDriftPerMinute, -1.5);
    // "40,5" stays an error even where the comma is the locale's decimal separator.
    const auto comma = sim::ParseSimOptions({"--eccentricity", "40,5"});
    EXPECT_TRUE(std::holds_alternative<std::string>(comma));
    const auto range = sim::ParseSimOptions({"--eccentricity-angle", "400"});
    ASSERT_TRUE(std::holds_alternative<std::string>(range));
    EXPECT_EQ(std::get<std::string>(range),
              "--eccentricity-angle: \"400\" is not a number from 0 to 360");
  }
  // Restores the locale so that later tests read numbers as before.
  std::setlocale(LC_ALL, before.c_str());
}

TEST(SimOptionsTest, CountedOnFromTheTrailingDigits) {
  struct Row {
    const char* first;
    int index;
    const char* text;
  };
  // Trailing digits are counted up by the index and keep their width with leading zeros ("P00099"
  // + 1 → "P00100"). They widen only on a carry ("A99" + 1 → "A100"). Without trailing digits,
  // index 0 keeps the text and index n appends n. The 30-digit rows show the counting is not
  // bounded by a 64-bit integer.
  const Row rows[] = {
      {"A12345", 0, "A12345"},
      {"A12345", 1, "A12346"},
      {"A12345", 15, "A12360"},
      {"sim0", 2, "sim2"},
      {"sim09", 1, "sim10"},  // as wide as it was
      {"P00099", 1, "P00100"},
      {"A99", 1, "A100"},      // wider where it must be
      {"99999", 3, "100002"},  // digits only
      {"A99999", 1, "A100000"},
      {"B7X", 0, "B7X"},  // digits inside are no number to count on
      {"B7X", 2, "B7X2"},
      {"bench", 0, "bench"},  // no trailing digits: as given, then 1, 2, ...
      {"bench", 1, "bench1"},
      {"bench", 15, "bench15"},
      {"x123456789012345678901234567890", 9, "x123456789012345678901234567899"},
      {"x99999999999999999999999999999", 1, "x100000000000000000000000000000"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(sim::CountedOn(r.first, r.index), r.text) << r.first << " + " << r.index;
}

TEST(SimOptionsTest, EachOfSeveralEncodersItsSerialPortAndLog) {
  EXPECT_EQ(Parse({}).count, 1);
  // Three encoders share one set of options. Only the serial, name and log differ per encoder.
  const sim::SimOptions o = Parse({"--count", "3", "--serial", "P10001", "--name", "bench", "--log",
                                   "/tmp/a.b/sim.log", "--rpm", "0"});
  EXPECT_EQ(o.count, 3);
  struct Row {
    const char *serial, *name, *log;
  };
  // Encoder i's serial and name are counted on by i. Its name is inserted before the log file's
  // suffix, and the dot in the directory "a.b" is not taken for a suffix.
  const Row rows[] = {{"P10001", "bench", "/tmp/a.b/sim.bench.log"},
                      {"P10002", "bench1", "/tmp/a.b/sim.bench1.log"},
                      {"P10003", "bench2", "/tmp/a.b/sim.bench2.log"}};
  for (int i = 0; i < 3; ++i) {
    const sim::SimOptions e = sim::EncoderOptions(o, i);
    EXPECT_EQ(e.encoder.serial, rows[i].serial);
    EXPECT_EQ(e.name, rows[i].name);
    EXPECT_EQ(e.log, rows[i].log);
    EXPECT_EQ(e.encoder.degreesPerSecond, 0.0);  // the other options all alike
  }
  // A log named without a suffix, or with a dot only before its name.
  struct LogRow {
    const char *log, *first;
  };
  // With no suffix, or only a leading dot in the file name, the name is appended after a dot:
  // ".log" → ".log.sim0".
  const LogRow logs[] = {{"sim", "sim.sim0"},
                         {"a.b/sim", "a.b/sim.sim0"},
                         {".log", ".log.sim0"},
                         {"d/.l", "d/.l.sim0"}};
  for (const LogRow& r : logs)
    EXPECT_EQ(sim::EncoderOptions(Parse({"--count", "2", "--log", r.log}), 0).log, r.first);
  // One encoder's options are those given, its log too.
  const sim::SimOptions one = sim::EncoderOptions(Parse({"--log", "sim.log", "--name", "b"}), 0);
  EXPECT_EQ(one.log, "sim.log");
  EXPECT_EQ(one.name, "b");
  EXPECT_EQ(one.encoder.serial, "A12345");
  // The most, the serial number of the last at the field's width.
  EXPECT_EQ(sim::EncoderOptions(Parse({"--count", "16", "--serial", "A99984"}), 15).encoder.serial,
            "A99999");
}

TEST(SimOptionsTest, CountErrors) {
  struct Row {
    std::vector<std::string> args;
    const char* error;
  };
  // The count must be 1 to 16. The last encoder's serial, at index count − 1, is checked: "ABCDEF"
  // with 3 reaches "ABCDEF2", and "A99999" with 2 reaches "A100000".
  const Row rows[] = {
      {{"--count", "0"}, "--count: \"0\" is not a whole number from 1 to 16"},
      {{"--count", "17"}, "--count: \"17\" is not a whole number from 1 to 16"},
      {{"--count", "three"}, "--count: \"three\" is not a whole number from 1 to 16"},
      {{"--count"}, "--count: a value is missing"},
      {{"--count", "2", "--serial", "A99999"},
       "--count 2: serial numbers counted on from \"A99999\" reach \"A100000\", more than 6 "
       "characters; give --serial room to count up"},
      {{"--serial", "ABCDEF", "--count", "3"},
       "--count 3: serial numbers counted on from \"ABCDEF\" reach \"ABCDEF2\", more than 6 "
       "characters; give --serial room to count up"},
  };
  for (const Row& r : rows) {
    const auto parsed = sim::ParseSimOptions(r.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << r.error;
    EXPECT_EQ(std::get<std::string>(parsed), r.error);
  }
}

TEST(SimOptionsTest, HelpListsTheRingOptions) {
  // The usage text must list each ring, noise and drift option together with its value
  // placeholder.
  const std::string usage = sim::SimUsage();
  for (const char* option : {"--eccentricity UM", "--eccentricity-angle DEG", "--level-noise N",
                             "--temperature-drift X"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace

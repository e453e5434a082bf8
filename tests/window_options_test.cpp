// tovra2's command line, read without a display, and the refusal of a serial number that more
// than one encoder has.
#include <gtest/gtest.h>

#include "core/link/survey.h"
#include "sim/memory_port.h"
#include "system/clock.h"
#include "window/options.h"

namespace {

// Each row either parses to a chosen port and serial or fails with exactly the message in `error`;
// an empty `error` selects the first kind.
TEST(WindowOptionsTest, ValidAndWrongCommandLines) {
  struct Row {
    std::vector<std::string> arguments;
    std::string port, serial;  // what is chosen
    std::string error;         // or what is wrong
  };
  // The rows cover spaced and "=" values, empty values, unknown options (one holding control
  // bytes, which the message shows escaped), bare arguments and repeated options.
  const Row rows[] = {
      {{}, "", "", ""},
      {{"--port", "sim0", "--serial", "P10001"}, "sim0", "P10001", ""},
      {{"--serial=P10001", "--port=/dev/ttyUSB0"}, "/dev/ttyUSB0", "P10001", ""},
      {{"--serial"}, "", "", "--serial: a value is missing"},
      {{"--port", ""}, "", "", "--port: \"\" is not a port"},
      {{"--serial="}, "", "", "--serial: \"\" is not a serial number"},
      {{"--baud", "115200"}, "", "", "unknown option --baud (see --help)"},
      {{"-platform", "offscreen"}, "", "", "unknown option -platform (see --help)"},
      {{"--\x1b]0;x\x07"}, "", "", "unknown option --\\x1b]0;x\\x07 (see --help)"},
      {{"sim0"}, "", "", "unexpected argument \"sim0\" (see --help)"},
      {{"--port", "sim0", "--port", "sim1"}, "", "", "--port is given twice"},
      {{"--serial=A", "--serial", "A"}, "", "", "--serial is given twice"},
      {{"--version=1"}, "", "", "--version takes no value"},
  };
  for (const Row& row : rows) {
    // ParseOptions yields a variant: WindowOptions on success, the error text otherwise.
    const auto parsed = ParseOptions(row.arguments);
    if (!row.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.error;
      EXPECT_EQ(std::get<std::string>(parsed), row.error);
      continue;
    }
    // The streamed text is evaluated only when the assertion fails, so it shows the parser's own
    // error.
    ASSERT_TRUE(std::holds_alternative<WindowOptions>(parsed)) << std::get<std::string>(parsed);
    const WindowOptions& o = std::get<WindowOptions>(parsed);
    EXPECT_EQ(o.choice.port, row.port);
    EXPECT_EQ(o.choice.serial, row.serial);
    // No row asks for help or version, so both flags must stay off.
    EXPECT_FALSE(o.help || o.version);
  }
  // --help and --version answered whatever else is there, --help first.
  const auto answered = [](std::vector<std::string> arguments) {
    // std::get throws if parsing failed, so each call below must succeed whatever else is given.
    return std::get<WindowOptions>(ParseOptions(arguments));
  };
  // "--bad" alone would be an error, yet --help still answers.
  EXPECT_TRUE(answered({"--bad", "--help"}).help);
  EXPECT_TRUE(answered({"-h"}).help);
  EXPECT_TRUE(answered({"--version", "--help"}).help);
  // "--version" is not taken as the value of "--serial".
  EXPECT_TRUE(answered({"--serial", "--version"}).version);
}

TEST(WindowOptionsTest, ASerialNumberOfMoreThanOneEncoderIsRefusedNamingTheirPorts) {
  platform::VirtualClock clock(100000);
  sim::MemoryBackend backend;
  sim::EncoderConfig clone, single;
  clone.serial = "P10001";
  single.serial = "P20002";
  // sim0 and sim2 share one configuration, so two ports report the same serial; sim1 has its own.
  backend.AddDevice("/ports/sim0", clone);
  backend.AddDevice("/ports/sim1", single);
  backend.AddDevice("/ports/sim2", clone);
  const StationSurvey survey = SurveyPorts(platform::ListSerialPorts(), kBaudRates);
  // Ports are named by their short names, in port order, each with its model in brackets.
  EXPECT_EQ(SerialAmbiguity(survey, "P10001"),
            "--serial P10001: more than one encoder has this serial number: on sim0 "
            "(QRA03-1B18M-CC14), on sim2 (QRA03-1B18M-CC14); name one with --port");
  // A serial held by one encoder, or by none, is not ambiguous.
  EXPECT_EQ(SerialAmbiguity(survey, "P20002"), std::nullopt);
  EXPECT_EQ(SerialAmbiguity(survey, "P30003"), std::nullopt);
}

}  // namespace

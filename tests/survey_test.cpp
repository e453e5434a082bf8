// Every encoder on the ports found at once, over in-memory ports on the virtual clock: silent
// ports cost one port's time and not their sum, and every port not used is named with why.
#include "core/link/survey.h"

#include <gtest/gtest.h>

#include "core/link/exchange.h"
#include "memory_units.h"
#include "sim/memory_port.h"
#include "system/clock.h"

using namespace platform;

namespace {

std::vector<std::string> Named(const StationSurvey& survey) {
  std::vector<std::string> named;
  for (const EncoderAt& e : survey.encoders)
    named.push_back(e.port.designation + " " + e.identity.serial + " " + std::to_string(e.rate));
  for (const PortNotUsed& p : survey.notUsed)
    named.push_back(p.port.designation + ": " + p.problem.reason);
  return named;
}

const std::vector<uint32_t> kRates(kBaudRates.begin(), kBaudRates.end());
// One silent port's time: every rate's collection running out.
constexpr uint32_t kOnePortMs = kBaudRates.size() * (kCollectLimitMs + 1);

TEST(SurveyTest, EightPortsTwoEncodersSixSilentInOnePortsTime) {
  VirtualClock clock(100000);
  sim::MemoryBackend backend;
  sim::EncoderConfig silent;
  silent.silent = true;
  for (int i = 0; i < 8; ++i) {
    const std::string path = "/dev/ttyUSB" + std::to_string(i);
    if (i == 2)
      backend.AddDevice(path, Unit("P10001"), At(921600));  // the last rate asked
    else if (i == 5)
      backend.AddDevice(path, Unit("P20002"), At(115200));
    else
      backend.AddDevice(path, silent);
  }
  const uint32_t start = clock.Now();
  const StationSurvey survey = SurveyPorts(ListSerialPorts(), kRates);
  const uint32_t took = clock.Now() - start;
  EXPECT_EQ(Named(survey),
            (std::vector<std::string>{"ttyUSB2 P10001 921600", "ttyUSB5 P20002 115200",
                                      "ttyUSB0: nothing answered at any rate tried",
                                      "ttyUSB1: nothing answered at any rate tried",
                                      "ttyUSB3: nothing answered at any rate tried",
                                      "ttyUSB4: nothing answered at any rate tried",
                                      "ttyUSB6: nothing answered at any rate tried",
                                      "ttyUSB7: nothing answered at any rate tried"}));
  EXPECT_FALSE(survey.stopped);
  // Side by side: about one silent port's time, where one after the other takes six.
  EXPECT_GE(took, kOnePortMs - kBaudRates.size());
  EXPECT_LE(took, kOnePortMs + 20);
  // Nothing left open.
  for (int i = 0; i < 8; ++i)
    EXPECT_FALSE(backend.Device("/dev/ttyUSB" + std::to_string(i))->IsOpen()) << i;
  // Each port asked at every rate in order until it answered.
  EXPECT_EQ(backend.Device("/dev/ttyUSB5")->activity().written, "v");
  EXPECT_EQ(backend.Device("/dev/ttyUSB2")->activity().written, std::string(7, 'v'));
}

TEST(SurveyTest, EveryPortNotUsedSaysWhyAndOneSerialTwiceIsFoundTwice) {
  VirtualClock clock(100000);
  sim::MemoryBackend backend;
  backend.AddDevice("/dev/ttyUSB0", Unit("A00001"), At(256000)).SetBusy(true);
  sim::EncoderConfig wrong = Unit("A00002");
  wrong.wrongHeader = true;
  backend.AddDevice("/dev/ttyUSB1", wrong, At(256000));
  // Gone on its third request: pulled while it was searched.
  sim::LinkOptions pulled = At(256000);
  pulled.writeFails = [](uint8_t, uint64_t index) { return index >= 2; };
  backend.AddDevice("/dev/ttyUSB2", Unit("A00003"), pulled);
  // Clones: one serial number on two ports, each found where it is.
  backend.AddDevice("/dev/ttyUSB3", Unit("C00007"), At(500000));
  backend.AddDevice("/dev/ttyUSB4", Unit("C00007"), At(128000));

  const StationSurvey survey = SurveyPorts(ListSerialPorts(), kRates);
  const std::vector<std::string> named = Named(survey);
  ASSERT_EQ(named.size(), 5u);
  EXPECT_EQ(named[0], "ttyUSB3 C00007 500000");
  EXPECT_EQ(named[1], "ttyUSB4 C00007 128000");
  EXPECT_EQ(named[2].rfind("ttyUSB0: ", 0), 0u) << named[2];
  EXPECT_NE(named[2], "ttyUSB0: ");  // the port layer's reason
  EXPECT_EQ(named[3], "ttyUSB1: " + kNotAnEncoder.reason);
  EXPECT_EQ(named[4], "ttyUSB2: " + kGoneWhileSearched.reason);
  EXPECT_EQ(survey.WithSerial("C00007").size(), 2u);
  EXPECT_TRUE(survey.WithSerial("A00002").empty());
}

TEST(SurveyTest, StoppedOnItsWayClosesEveryPortAndKeepsWhatWasFound) {
  VirtualClock clock(100000);
  sim::MemoryBackend backend;
  backend.AddDevice("/dev/ttyUSB0", Unit("P10001"), At(115200));
  sim::EncoderConfig silent;
  silent.silent = true;
  backend.AddDevice("/dev/ttyUSB1", silent);
  const uint32_t start = clock.Now();
  const StationSurvey survey =
      SurveyPorts(ListSerialPorts(), kRates, [&] { return clock.Now() - start > 300; });
  EXPECT_TRUE(survey.stopped);
  EXPECT_EQ(Named(survey), std::vector<std::string>{"ttyUSB0 P10001 115200"});
  EXPECT_FALSE(backend.Device("/dev/ttyUSB1")->IsOpen());
}

}  // namespace

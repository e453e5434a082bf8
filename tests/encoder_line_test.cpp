// The encoder on a line for the faces without a window, over in-memory ports on the virtual
// clock: found, polled, lost, and found again on its own port first.
#include "core/link/encoder_line.h"

#include <gtest/gtest.h>

#include "sim/memory_port.h"
#include "system/clock.h"

using namespace platform;

namespace {

struct Recorder : EncoderLine::Face {
  void Trying(const PortInfo& port) override { tried.push_back(port.designation); }
  void NotUsed(const PortInfo& port, const PortProblem&) override {
    notUsed.push_back(port.designation);
  }
  bool Stop() override { return false; }
  std::vector<std::string> tried, notUsed;
};

TEST(EncoderLineTest, FoundPolledLostAndFoundAgainOnItsOwnPortFirst) {
  VirtualClock clock(100000);
  Recorder face;
  EncoderLine line(face);
  const std::vector<uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
  {
    sim::MemoryBackend ports;
    sim::EncoderConfig silent;
    silent.silent = true;
    ports.AddDevice("/dev/ttyS0", silent);
    sim::EncoderConfig config;
    config.serial = "S00042";
    sim::LinkOptions link;
    link.listenBaud = 500000;
    ports.AddDevice("/dev/ttyUSB0", config, link).SetUsbSerial("FT4711");

    const SearchResult found = line.Search(ListSerialPorts(), rates);
    ASSERT_EQ(found.found, std::optional<size_t>(1));
    EXPECT_EQ(face.tried, (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
    EXPECT_EQ(line.Port().designation, "ttyUSB0");
    EXPECT_EQ(line.Rate(), 500000u);
    EXPECT_EQ(line.Identity().serial, "S00042");
    for (uint8_t index = 1; index <= 6; ++index)
      EXPECT_EQ(line.Poll(index, kAfterRequestMs), kReplyComplete) << int{index};

    ports.Device("/dev/ttyUSB0")->Unplug();
    const int result = line.Poll(1, kAfterRequestMs);
    EXPECT_NE(result, kReplyComplete);
    EXPECT_TRUE(line.Lose(ExchangeFailure(result, '1')));
    EXPECT_FALSE(line.Lose("again"));
    EXPECT_TRUE(line.Lost());
    EXPECT_EQ(line.Poll(2, kAfterRequestMs), kNoPort);
  }
  // The adapter back under another name, after other ports: tried first, at its rate first.
  sim::MemoryBackend ports;
  ports.AddDevice("/dev/ttyS0");
  sim::LinkOptions link;
  link.listenBaud = 500000;
  ports.AddDevice("/dev/ttyUSB1", {}, link).SetUsbSerial("FT4711");
  face.tried.clear();
  const uint32_t before = GetTickCount();
  const SearchResult again = line.SearchAgain(ListSerialPorts(), rates);
  ASSERT_EQ(again.found, std::optional<size_t>(0));
  EXPECT_EQ(face.tried, (std::vector<std::string>{"ttyUSB1"}));
  EXPECT_EQ(line.Port().designation, "ttyUSB1");
  EXPECT_FALSE(line.Lost());
  // One identification exchange: no rate before its own was tried.
  EXPECT_LT(GetTickCount() - before, 200u);
  EXPECT_EQ(line.Poll(1, kAfterRequestMs), kReplyComplete);
}

}  // namespace

// The simulated encoder's answers.
#include "sim/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>

#include "core/protocol/bytes.h"
#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/protocol/tovra_konstante.h"

using protocol::ReadSigned;
using protocol::ReadUnsigned;

namespace {

// Feeds the request to the engine one byte at a time, all at the same time `now`, and joins
// whatever each byte returns. A reply set off partway through a request therefore lands in order,
// and an empty result means no byte drew an answer. The cast keeps bytes above 0x7F from turning
// negative where char is signed.
ByteString Ask(sim::Engine& engine, const ByteString& request, uint32_t now = 0) {
  ByteString reply;
  for (char c : request) reply += engine.Receive(static_cast<uint8_t>(c), now);
  return reply;
}

// A configuration with only the part number set; every other field keeps its default, so the
// device kind and reply layout follow from the part number alone.
sim::EncoderConfig Profile(const char* partNumber) {
  sim::EncoderConfig config;
  config.partNumber = partNumber;
  return config;
}

// Runs both kinds, 0 for the single-turn part number and 1 for the multiturn one. It checks that
// IsMultiturn agrees and that each of polls 1 to 7 answers with exactly ReplyLength[kind][index]
// bytes.
TEST(EngineTest, PollRepliesHaveTheLengthsOfTheDeviceKind) {
  for (int multiturn = 0; multiturn <= 1; ++multiturn) {
    sim::Engine engine(Profile(multiturn ? "QRA03-1B18M-CC14" : "QRA01-1B20S-CC10"));
    EXPECT_EQ(engine.IsMultiturn(), multiturn == 1);
    for (int index = 1; index <= 7; ++index) {
      const ByteString reply = Ask(engine, ByteString(1, PollCommand[index]));
      EXPECT_EQ(static_cast<int>(reply.size()), ReplyLength[multiturn][index])
          << "multiturn " << multiturn << " index " << index;
      // Every reply but the one to index 2 must echo its command as its first byte; index 2 is
      // left out of that check.
      if (index != 2) {
        EXPECT_EQ(reply[0], PollCommand[index]);
      }
    }
  }
}

// The identification reply is 42 bytes: a nine-byte header, the serial from offset 9, the part
// number from offset 18, three single bytes at 36 to 38 and a four-byte firmware revision at 39.
TEST(EngineTest, IdentificationLayout) {
  sim::EncoderConfig config;
  config.serial = "S00042";
  config.partNumber = "QRA05-XY20M--X14";
  // All bits are set, so a revision cut to fewer than four bytes would read back as a different
  // number.
  config.fwRevision = 0xFFFFFFFF;
  sim::Engine engine(config);
  const ByteString reply = Ask(engine, "v");
  ASSERT_EQ(reply.size(), 42u);
  EXPECT_EQ(reply.substr(0, 9), "vTovra-2 ");
  EXPECT_EQ(reply.substr(9, 6), "S00042");
  EXPECT_EQ(reply.substr(18, 16), "QRA05-XY20M--X14");
  EXPECT_EQ(ReadUnsigned(reply, 36, 1), 1u);
  EXPECT_EQ(ReadUnsigned(reply, 37, 1), 4u);
  EXPECT_EQ(ReadUnsigned(reply, 38, 1), 2u);
  EXPECT_EQ(ReadUnsigned(reply, 39, 4), 0xFFFFFFFFu);
}

TEST(EngineTest, PositionFieldCarriesResolutionErrorBitAndPayloads) {
  sim::EncoderConfig config = Profile("QRA03-1B18M-CC14");
  config.startDegrees = 90.0;
  config.degreesPerSecond = 0;
  config.startTurns = -1;
  // The status, temperature and level come back unchanged at offset 7 of the "d", "t" and "a"
  // replies, the temperature as a signed byte.
  config.status = 0x8421;
  config.temperature = -25;
  config.signalLevel = 1000;
  sim::Engine engine(config);

  const ByteString one = Ask(engine, "1");
  EXPECT_EQ(ReadSigned(one, 2, 2), -1);             // multiturn counter
  EXPECT_EQ(ReadUnsigned(one, 4, 3) >> 6, 65536u);  // a quarter of 2^18, top bits
  EXPECT_EQ(ReadUnsigned(one, 4, 3) & 0x2, 0x2u);   // valid
  EXPECT_EQ(ReadUnsigned(Ask(engine, "d"), 7, 2), 0x8421u);
  EXPECT_EQ(ReadSigned(Ask(engine, "t"), 7, 1), -25);
  EXPECT_EQ(ReadUnsigned(Ask(engine, "a"), 7, 2), 1000u);

  // Config() hands back the live configuration, so positionError reaches the very next reply. The
  // "3" reply carries the position field at offset 3, one byte earlier than "1".
  engine.Config().positionError = true;
  EXPECT_EQ(ReadUnsigned(Ask(engine, "3"), 3, 3) & 0x2, 0u);
}

// A broken prefix before "v" must not swallow the request. Each whole configuration frame draws no
// reply but is recorded.
TEST(EngineTest, TakesConfigurationFramesAndRecoversFromABrokenOne) {
  sim::EncoderConfig config = Profile("QRA03-1B18M-CC14");
  config.startDegrees = 90.0;
  config.degreesPerSecond = 0;
  sim::Engine engine(config);

  // A prefix cut short by a request: the request is still answered.
  EXPECT_EQ(Ask(engine, ByteString("\x5A\xC3", 2) + "v").size(), 42u);
  for (const ByteString& frame : {protocol::WithValue(FrameZeroOffset, 65536), FrameMultiturnReset,
                                  FrameSave, FrameFactoryReset, FrameSelfCalStart}) {
    EXPECT_TRUE(Ask(engine, frame).empty());
  }
  // There are six frames: the cut-short prefix is kept first, ahead of the five whole frames in
  // their order.
  ASSERT_EQ(engine.Frames().size(), 6u);
  EXPECT_EQ(engine.Frames()[1].bytes, protocol::WithValue(FrameZeroOffset, 65536));
  EXPECT_EQ(engine.Frames()[5].bytes, FrameSelfCalStart);
}

// With the shaft held at 90 degrees the raw position is 65536, and an offset at 2 gives 65534.
// Sending that reading as the new offset brings the position to 0. A factory reset drops the
// offset, so 65536 comes back.
TEST(EngineTest, ZeroOffsetMakesTheCurrentPositionZero) {
  sim::EncoderConfig config = Profile("QRA03-1B18M-CC14");
  config.startDegrees = 90.0;
  config.degreesPerSecond = 0;
  sim::Engine engine(config);
  Ask(engine, FrameZeroOffset);  // the position reading 2 becomes zero
  const uint32_t reading = engine.Position(0);
  EXPECT_EQ(reading, 65536u - 2);
  Ask(engine, protocol::WithValue(FrameZeroOffset, reading));
  EXPECT_EQ(engine.Position(0), 0u);
  Ask(engine, FrameFactoryReset);
  EXPECT_EQ(engine.Position(0), 65536u);
}

// The counter starts at 5 turns at 0 ms and turns once a second. The reset at 500 ms sets it to 0
// and it counts on, so one turn later, at 1500 ms, it reads 1. Turns and the signed counter at
// offset 1 of the "3" reply agree.
TEST(EngineTest, MultiturnResetZeroesTheCounterUntilAFactoryReset) {
  sim::EncoderConfig config = Profile("QRA03-1B18M-CC14");
  config.startTurns = 5;
  config.degreesPerSecond = 360.0;  // a turn a second
  sim::Engine engine(config);
  EXPECT_EQ(engine.Turns(0), 5);
  Ask(engine, FrameMultiturnReset, 500);
  EXPECT_EQ(engine.Turns(500), 0);
  EXPECT_EQ(engine.Turns(1500), 1);  // counting on from zero
  EXPECT_EQ(ReadSigned(Ask(engine, "3", 1500), 1, 2), 1);
  // A zero offset and a save leave the counter at 1. Only the factory reset undoes the multiturn
  // reset, giving back the count it would have had without it, 6.
  Ask(engine, protocol::WithValue(FrameZeroOffset, 1000), 1500);
  Ask(engine, FrameSave, 1500);
  EXPECT_EQ(engine.Turns(1500), 1);
  Ask(engine, FrameFactoryReset, 1500);
  EXPECT_EQ(engine.Turns(1500), 6);
}

// A 1000 ms run is started at 0. The status reply is the same at 100 and 900 ms and changes at
// 1000 ms, when offsets 3 and 7 hold the 50 and −12 expected here.
TEST(EngineTest, CalibrationStatusChangesWhenTheRunEnds) {
  sim::EncoderConfig config;
  config.calibrationMs = 1000;
  sim::Engine engine(config);
  Ask(engine, FrameSelfCalStart, 0);
  const ByteString first = Ask(engine, "i", 100);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(Ask(engine, "i", 900), first);
  const ByteString done = Ask(engine, "i", 1000);
  EXPECT_NE(done, first);
  EXPECT_EQ(ReadUnsigned(done, 3, 2), 50u);
  EXPECT_EQ(ReadSigned(done, 7, 2), -12);

  // A calibration that never ends: the status reply stays as it was, however long.
  config.calibrationEnds = false;
  sim::Engine endless(config);
  Ask(endless, FrameSelfCalStart, 0);
  const ByteString start = Ask(endless, "i", 100);
  // 3600000 ms is an hour, far past calibrationMs, yet the reply has not moved.
  EXPECT_EQ(Ask(endless, "i", 3600000), start);
}

// Every request counts as a frame, polls included, each stamped with its time i. Only the newest
// keptFrames stay in Frames(), while FramesTaken and LastFrame cover all of them.
TEST(EngineTest, KeepsOnlyTheLatestFramesHoweverManyItTakes) {
  // Polls of every kind with a configuration frame now and then, each at its own time.
  auto serve = [](sim::Engine& engine, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      // Every 50th request is a save frame and the rest cycle through six one-byte polls, so only
      // the save must come back empty.
      const ByteString request = i % 50 == 49 ? FrameSave : ByteString(1, "13dsta"[i % 6]);
      const ByteString reply = Ask(engine, request, i);
      EXPECT_EQ(reply.empty(), request.size() > 1) << i;
    }
  };
  const size_t kept = sim::EncoderConfig{}.keptFrames;
  ASSERT_GT(kept, 0u);
  // The limits are the default, none, one and seven. count = 3·limit + 100 overfills the list
  // several times; for 7 that is 121 frames, and only those stamped 114 to 120 remain.
  for (const size_t limit : {kept, size_t{0}, size_t{1}, size_t{7}}) {
    sim::EncoderConfig config;
    config.keptFrames = limit;
    sim::Engine engine(config);
    const auto count = static_cast<uint32_t>(3 * limit + 100);
    serve(engine, count);
    EXPECT_EQ(engine.FramesTaken(), count);
    // LastFrame is checked apart from the list and must name the newest frame even with a limit of
    // 0.
    EXPECT_EQ(engine.LastFrame().at, count - 1);
    ASSERT_EQ(engine.Frames().size(), limit);
    for (size_t i = 0; i < limit; ++i)  // the latest, in the order they came
      EXPECT_EQ(engine.Frames()[i].at, count - limit + i);
    if (limit > 0) {
      EXPECT_EQ(engine.Frames().back().bytes, engine.LastFrame().bytes);
    }
  }

  // A smaller limit set while it runs holds from the next frame on.
  sim::Engine engine;
  serve(engine, 100);
  // The limit is lowered after 100 frames. The very next frame trims the list to 3, while the
  // total keeps counting to 101.
  engine.Config().keptFrames = 3;
  serve(engine, 1);
  EXPECT_EQ(engine.Frames().size(), 3u);
  EXPECT_EQ(engine.FramesTaken(), 101u);
}

// Each fault runs on a fresh engine with an otherwise default configuration. The faults are
// silence, a wrong header, a reply two bytes short, three extra bytes on the six-byte "1" reply,
// and noise that keeps the length but spoils the header.
TEST(EngineTest, Faults) {
  sim::EncoderConfig config;
  config.silent = true;
  EXPECT_TRUE(Ask(*std::make_unique<sim::Engine>(config), "v").empty());

  config = {};
  config.wrongHeader = true;
  EXPECT_NE(Ask(*std::make_unique<sim::Engine>(config), "v").substr(0, 9), "vTovra-2 ");

  config = {};
  config.shortBy = 2;
  EXPECT_EQ(Ask(*std::make_unique<sim::Engine>(config), "v").size(), 40u);

  config = {};
  config.extraBytes = 3;
  EXPECT_EQ(Ask(*std::make_unique<sim::Engine>(config), "1").size(), 9u);

  config = {};
  config.noise = true;
  const ByteString noise = Ask(*std::make_unique<sim::Engine>(config), "v");
  EXPECT_EQ(noise.size(), 42u);
  EXPECT_NE(noise.substr(0, 9), "vTovra-2 ");
}

// The reply to poll `index` at `now`, decoded as the tool decodes it.
protocol::Reading Poll(sim::Engine& engine, uint8_t index, uint32_t now) {
  // Decodes with the profile the tool derives from the same part number, the two numeric arguments
  // at 0, so values are seen through the real decoder.
  const protocol::DeviceProfile profile = protocol::DeriveProfile(engine.Config().partNumber, 0, 0);
  const auto reading =
      protocol::DecodeReply(Ask(engine, ByteString(1, PollCommand[index]), now), index, profile);
  // A rejected reply fails here and yields an empty Reading, so the caller's loop can go on.
  EXPECT_TRUE(reading.has_value()) << "index " << int{index} << " at " << now;
  return reading.value_or(protocol::Reading{});
}

TEST(EngineTest, WithoutEccentricityNoiseOrDriftTheReadingsStayAsSet) {
  // An angle without an eccentricity changes nothing; neither does time. A level of 0 or 65535
  // goes out as it is.
  for (const uint16_t level : {uint16_t{0}, uint16_t{1000}, uint16_t{65535}}) {
    sim::EncoderConfig config;
    config.signalLevel = level;
    // The angle is set but the eccentricity stays at its default, so the level must not swing.
    config.ringEccentricityDegrees = 123;
    config.temperature = -7;
    sim::Engine engine(config);
    // 160 samples, 125 ms apart over 20 s; the level and temperature must match at each one.
    for (uint32_t now = 0; now < 20000; now += 125) {
      EXPECT_EQ(ReadUnsigned(Ask(engine, "a", now), 7, 2), level) << now;
      EXPECT_EQ(ReadSigned(Ask(engine, "t", now), 7, 1), -7) << now;
    }
  }
}

// Samples the air gap over one full turn and checks that it follows gap0 + e·cos(θ − angle). It
// tests the first harmonic's size and phase, the sampled peak, and whether noise shows, on several
// part numbers and both directions.
TEST(EngineTest, AnEccentricRingSwingsTheAirGapOnceATurn) {
  struct Row {
    const char* partNumber;
    double eccentricity;  // µm
    double angle;         // degrees
    double degreesPerSecond;
    double startDegrees;
    uint16_t level;
    int noise;
  };
  const Row rows[] = {
      {"QRA03-1B18M-CC14", 40, 212.5, 360, 0, 1000, 3},
      {"QRA01-1B20S-CC10", 25, 0, -360, 30, 2500, 3},
      {"QS7xxxxx16xxxxxx", 100, 359, 360, 180, 1000, 0},
      {"QRA07-1B19M-CC10", 60, 90, 360, 0, 20000, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.partNumber);
    sim::EncoderConfig config = Profile(r.partNumber);
    config.ringEccentricityUm = r.eccentricity;
    config.ringEccentricityDegrees = r.angle;
    config.degreesPerSecond = r.degreesPerSecond;  // a turn a second
    config.startDegrees = r.startDegrees;
    config.signalLevel = r.level;
    config.levelNoise = r.noise;
    sim::Engine engine(config);
    const protocol::DeviceProfile profile = protocol::DeriveProfile(r.partNumber, 0, 0);
    const double k = profile.AirGapK;
    ASSERT_NE(k, 0.0);
    // This is the gap the decoder gives for the unswung level; max with 1 keeps the logarithm
    // defined for a level of 0.
    const double gap0 = std::log(std::max<double>(r.level, 1)) * k + profile.AirGapN;

    double maxGap = -1e9, maxAt = 0, cosSum = 0, sinSum = 0;
    bool noisy = false;
    const int samples = 1000;  // one a millisecond over a turn
    for (int i = 0; i < samples; ++i) {
      const protocol::Reading reading = Poll(engine, 6, static_cast<uint32_t>(i));
      ASSERT_TRUE(reading.signalLevel.has_value());
      const double level = *reading.signalLevel;
      const double theta = static_cast<double>(reading.degrees) * std::numbers::pi / 180;
      // θ comes from the decoded position, so the expectation follows the angle actually reported
      // rather than the elapsed time.
      const double expected =
          gap0 + r.eccentricity * std::cos(theta - r.angle * std::numbers::pi / 180);
      // The level is rounded and off by up to `noise` counts: the gap by as much as that moves
      // the logarithm.
      const double tolerance = std::abs(k) * std::log1p((r.noise + 0.5) / (level - r.noise - 0.5));
      const double gap = static_cast<double>(reading.airGap);
      EXPECT_NEAR(gap, expected, tolerance + 0.01) << "at " << reading.degrees << " degrees";
      // With noise 0 the gap may be off only by the half count of rounding: |k|·log1p(0.5/(level −
      // 0.5)), about 0.0005·|k| at level 1000. Passing that bound at least once must happen
      // exactly when noise is set.
      noisy =
          noisy || std::abs(gap - expected) > std::abs(k) * std::log1p(0.5 / (level - 0.5)) + 0.01;
      if (gap > maxGap) {
        maxGap = gap;
        maxAt = static_cast<double>(reading.degrees);
      }
      // These are projections on cos θ and sin θ. Over a whole turn of even samples the mean of
      // cos² is 1/2, so 2·hypot/samples is the swing's amplitude and atan2 gives its peak angle.
      cosSum += (gap - gap0) * std::cos(theta);
      sinSum += (gap - gap0) * std::sin(theta);
    }
    EXPECT_EQ(noisy, r.noise > 0);
    // Once a turn: the first harmonic carries the eccentricity, its peak at the angle set.
    EXPECT_NEAR(2 * std::hypot(cosSum, sinSum) / samples, r.eccentricity, 0.01 * r.eccentricity);
    const double peak = std::atan2(sinSum, cosSum) * 180 / std::numbers::pi;
    // remainder folds the difference into −180 to 180, so a peak near −1 degrees matches the 359
    // set in the third row.
    EXPECT_NEAR(std::remainder(peak - r.angle, 360.0), 0.0, 0.5);
    // The highest single sample sits on a flat top that noise shifts, hence 15 degrees of room
    // here against 0.5 for the fitted phase.
    EXPECT_NEAR(std::remainder(maxAt - r.angle, 360.0), 0.0, 15.0);
    EXPECT_NEAR(maxGap, gap0 + r.eccentricity, 1.0);
  }
}

TEST(EngineTest, LevelNoiseIsBoundedAndTheSameFromTheSameSeed) {
  sim::EncoderConfig config;
  config.levelNoise = 4;
  config.signalLevel = 1000;
  // Two engines from one configuration must give byte-identical level replies at each time. Over
  // 1000 samples a noise of 4 around 1000 must reach every value from 996 to 1004.
  sim::Engine first(config);
  sim::Engine second(config);
  std::set<uint16_t> seen;
  for (uint32_t now = 0; now < 2000; now += 2) {
    const ByteString reply = Ask(first, "a", now);
    EXPECT_EQ(Ask(second, "a", now), reply);
    seen.insert(static_cast<uint16_t>(ReadUnsigned(reply, 7, 2)));
  }
  EXPECT_EQ(seen.size(), 9u);  // 996 to 1004, each of them
  EXPECT_EQ(*seen.begin(), 996);
  EXPECT_EQ(*seen.rbegin(), 1004);

  config.levelNoiseSeed += 1;
  sim::Engine other(config);
  ByteString a, b;
  for (uint32_t now = 0; now < 20; ++now) {
    a += Ask(*std::make_unique<sim::Engine>(config), "a", now);
    b += Ask(other, "a", now);
  }
  EXPECT_NE(a, b);
}

// A 1000 µm swing drives the level into both ends, where it must stop: the smallest reading seen
// is 1, not 0, and the largest 65535.
TEST(EngineTest, TheLevelStaysWithinOneTo65535) {
  sim::EncoderConfig config;
  config.ringEccentricityUm = 1000;  // far beyond what the law's range holds
  config.levelNoise = 3;
  sim::Engine engine(config);
  std::set<uint16_t> seen;
  for (uint32_t now = 0; now < 10000; now += 10)  // a turn at 36 degrees a second
    seen.insert(static_cast<uint16_t>(ReadUnsigned(Ask(engine, "a", now), 7, 2)));
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 65535);
}

// Temperature is start plus perMinute times the minutes elapsed, rounded to the nearest degree and
// held to −128..127. For example, 20 + 0.5·0.5 = 20.25 gives 20, 20 + 0.5·1.5 = 20.75 gives 21,
// and 100 + 10·10 = 200 stops at 127. The engine and decoded poll 5 must agree.
TEST(EngineTest, TemperatureDriftsFromItsStartWithinTheReply) {
  struct Row {
    int8_t start;
    double perMinute;
    uint32_t now;  // ms
    int expected;
  };
  const Row rows[] = {
      {31, 0, 3600000, 31},      {20, 1.5, 0, 20},          {20, 1.5, 120000, 23},
      {20, -2, 90000, 17},       {20, 0.5, 30000, 20},      {20, 0.5, 90000, 21},
      {100, 10, 600000, 127},    {-100, -10, 600000, -128}, {-128, 100, 60000, -28},
      {127, -0.25, 240000, 126},
  };
  for (const Row& r : rows) {
    sim::EncoderConfig config;
    config.temperature = r.start;
    config.temperatureDriftPerMinute = r.perMinute;
    sim::Engine engine(config);
    EXPECT_EQ(engine.Temperature(r.now), r.expected) << int{r.start} << " " << r.perMinute;
    EXPECT_EQ(Poll(engine, 5, r.now).temperature, r.expected)
        << int{r.start} << " " << r.perMinute << " at " << r.now;
  }
}

}  // namespace

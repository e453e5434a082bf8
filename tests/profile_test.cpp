// The identification reply and the device profile.
#include "core/protocol/profile.h"

#include <gtest/gtest.h>

#include "sim/engine.h"

using namespace protocol;

namespace {

// Each row pairs a part number with the profile it gives from presets of 18 bits and 1048576
// counts. The ninth and tenth characters choose the resolution: for example, "18" gives 262144
// counts (2^18) and mask 0x3FFFF (2^18 − 1). The next character sets Multiturn only when it is an
// upper-case M. The code length picks the pair that AirGapCoefficients gives.
TEST(ProfileTest, DerivedFromThePartNumber) {
  struct Row {
    const char* partNumber;
    uint8_t bits;
    int32_t cpr;
    uint32_t mask;
    uint8_t multiturn;
    float diameter;
    int32_t codeLength;
    float k, n;
    // In these rows SelfCalTimeout is 40 only where the part number ends in "14", and 10
    // otherwise.
    int32_t timeout;
  };
  // The kept values stand for what detection preset: 18 bits, 2^20 counts.
  const Row rows[] = {
      {"QRA03-AB18M-CC14", 18, 262144, 0x3FFFF, 1, 33.4f, 7, -83.62f, 846.1f, 40},
      {"QRA03-AB18m-CC14", 18, 262144, 0x3FFFF, 0, 33.4f, 7, -83.62f, 846.1f, 40},
      {"QS7xxxxx20Sxxx10", 20, 1048576, 0xFFFFF, 0, 1.0e9f, 5, -120.1f, 1236.0f, 10},
      {"QRA05xxx16Mxxx41", 16, 65536, 0xFFFF, 1, 45.8f, 8, -71.04f, 682.0f, 10},
      {"QRA01xxx17xxxx14", 17, 131072, 0x1FFFF, 0, 18.3f, 6, -94.21f, 977.1f, 40},
      {"QRA02xxx19xxxx14", 19, 524288, 0x7FFFF, 0, 23.7f, 6, -94.21f, 977.1f, 40},
      {"QRA04xxx21xxxx14", 18, 1048576, 0x3FFFF, 0, 42.1f, 7, -83.62f, 846.1f, 40},
      {"QRA06xxx2 xxxx14", 18, 1048576, 0x3FFFF, 0, 57.3f, 8, -71.04f, 682.0f, 40},
      {"QRA07xxx20xxxx 4", 20, 1048576, 0xFFFFF, 0, 72.8f, 8, -71.04f, 682.0f, 10},
      {"qra03xxx20xxxx14", 20, 1048576, 0xFFFFF, 0, 1.0e9f, 8, -71.04f, 682.0f, 40},
      {"QRA0", 18, 1048576, 0x3FFFF, 0, 1.0e9f, 8, -71.04f, 682.0f, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.partNumber);
    // Where the resolution code is "21" or "2 ", the rows keep the preset bits and CPR, and the
    // mask still follows the preset 18 bits. Part numbers that are lower-case, begin "QS7" or are
    // too short get diameter 1.0e9.
    const DeviceProfile p = DeriveProfile(r.partNumber, 18, 1048576);
    EXPECT_EQ(p.resolucija_bitov, r.bits);
    EXPECT_EQ(p.Enkoder_CPR, r.cpr);
    EXPECT_EQ(p.Singleturn_maska, r.mask);
    EXPECT_EQ(p.Multiturn, r.multiturn);
    EXPECT_EQ(p.PremerKodeRinga, r.diameter);
    EXPECT_EQ(p.EncDolzinaKode, r.codeLength);
    EXPECT_EQ(p.AirGapK, r.k);
    EXPECT_EQ(p.AirGapN, r.n);
    EXPECT_EQ(p.SelfCalTimeout, r.timeout);
  }
  // A resolution code outside the table keeps whatever stood before.
  EXPECT_EQ(DeriveProfile("QRA03xxx21xxxxxx", 0, 1).Singleturn_maska, 0u);
}

// AirGapCoefficients fills k and n through references. Length 9 has its own pair, while 0, 4 and
// 10 zero both.
TEST(ProfileTest, AirGapCoefficientsOutsideTheTableAreZero) {
  float k = 1, n = 1;
  AirGapCoefficients(9, k, n);
  EXPECT_EQ(k, -69.44f);
  EXPECT_EQ(n, 718.84f);
  for (int32_t codeLength : {0, 4, 10}) {
    AirGapCoefficients(codeLength, k, n);
    EXPECT_EQ(k, 0.0f);
    EXPECT_EQ(n, 0.0f);
  }
}

// The reply comes from the simulator for request 'v'. It is accepted with trailing bytes, and
// rejected when cut to 41 bytes, when byte 8 is not a blank, or when the family digit at byte 7
// changes.
TEST(IdentityTest, AcceptanceAndFields) {
  sim::EncoderConfig config;
  config.serial = "S00042";
  config.partNumber = "QRA03-AB18M-CC14";
  // An all-ones revision shows as 4294967295, so the fourth part of FirmwareText is printed
  // unsigned.
  config.fwRevision = 0xFFFFFFFF;
  const ByteString good = sim::Engine(config).Receive('v', 0);

  EXPECT_TRUE(IsIdentificationReply(good));
  EXPECT_TRUE(IsIdentificationReply(good + "extra"));
  EXPECT_FALSE(IsIdentificationReply(good.substr(0, 41)));
  ByteString noBlank = good;
  noBlank[8] = '_';
  EXPECT_FALSE(IsIdentificationReply(noBlank));
  ByteString otherFamily = good;
  otherFamily[7] = '3';
  EXPECT_FALSE(IsIdentificationReply(otherFamily));

  const Identity id = ReadIdentity(good + "extra");
  EXPECT_EQ(id.header, "Tovra-2");
  EXPECT_EQ(id.serial, "S00042");
  EXPECT_EQ(id.partNumber, "QRA03-AB18M-CC14");
  EXPECT_EQ(FirmwareText(id), "1.4.2.4294967295");
}

// Presets given to Identify (12 bits, 4096 counts here) give way to a known resolution code and
// stay as given for an unknown one. Without presets, kPresetResolution and kPresetCpr fill in.
TEST(IdentityTest, IdentifyKeepsThePresetsForAnUnknownResolution) {
  const auto reply = [](const char* partNumber) {
    sim::EncoderConfig config;
    config.partNumber = partNumber;
    return sim::Engine(config).Receive('v', 0);
  };
  // "vTovra-3 " takes the place of the first nine bytes, so only the family digit differs from a
  // valid reply.
  EXPECT_FALSE(Identify("vTovra-3 " + reply("QRA03-AB18M-CC14").substr(9)));
  EXPECT_FALSE(Identify(""));

  const auto known = Identify(reply("QRA03-AB20M-CC14"), 12, 4096);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->identity.partNumber, "QRA03-AB20M-CC14");
  EXPECT_EQ(known->profile.resolucija_bitov, 20);
  EXPECT_EQ(known->profile.Enkoder_CPR, 1 << 20);

  const auto unknown = Identify(reply("QRA03-AB21M-CC14"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->profile.resolucija_bitov, kPresetResolution);
  EXPECT_EQ(unknown->profile.Enkoder_CPR, kPresetCpr);
  EXPECT_EQ(unknown->profile.Singleturn_maska, (1u << kPresetResolution) - 1);
  EXPECT_EQ(Identify(reply("QRA03-AB21M-CC14"), 12, 4096)->profile.Enkoder_CPR, 4096);
}

}  // namespace

/*
 * Recognises the identification reply, slices its fixed fields into an Identity, and derives a
 * DeviceProfile from the part number. The profile holds resolution and counts per revolution, the
 * multiturn flag, the singleturn mask, the ring diameter, the code length with its air gap
 * coefficients, and the calibration timeout. Identify chains these steps. The resolution and CPR
 * passed in survive only when the part number names none of the listed resolutions.
 */
#include "core/protocol/profile.h"

#include <array>

namespace protocol {

namespace {
// Characters `first`..`first + count - 1` (from 1), or fewer where the text ends.
ByteString Chars(const ByteString& s, size_t first, size_t count) {
  // A start past the end gives an empty string instead of the exception substr throws.
  return first - 1 < s.size() ? s.substr(first - 1, count) : ByteString();
}

bool BeginsWith(const ByteString& s, const char* prefix) {
  // Searching backwards from position 0 can only match at 0, so this is a prefix test.
  return s.rfind(prefix, 0) == 0;
}
}  // namespace

bool IsIdentificationReply(const ByteString& reply) {
  // Forty-two bytes cover the last field ReadIdentity reads, the revision at 39 to 42.
  return reply.size() >= 42 && BeginsWith(reply, kIdentificationPrefix.c_str());
}

Identity ReadIdentity(const ByteString& reply) {
  Identity id;
  id.header = Chars(reply, 2, 7);
  id.serial = Chars(reply, 10, 6);
  id.partNumber = Chars(reply, 19, 16);
  id.major = ByteAt(reply, 36);
  id.minor = ByteAt(reply, 37);
  id.protocol = ByteAt(reply, 38);
  id.revision = static_cast<uint32_t>(ReadUnsigned(reply, 39, 4));
  return id;
}

std::string FirmwareText(const Identity& id) {
  return std::to_string(id.major) + "." + std::to_string(id.minor) + "." +
         std::to_string(id.protocol) + "." + std::to_string(id.revision);
}

void AirGapCoefficients(int32_t codeLength, float& k, float& n) {
  struct Row {
    int32_t codeLength;
    float k, n;
  };
  static constexpr std::array<Row, 5> kTable{{{5, -120.1f, 1236.0f},
                                              {6, -94.21f, 977.1f},
                                              {7, -83.62f, 846.1f},
                                              {8, -71.04f, 682.0f},
                                              {9, -69.44f, 718.84f}}};
  // A code length missing from the table leaves k and n at 0, so AirGapOf then gives 0.
  k = n = 0.0f;
  for (const Row& row : kTable) {
    if (row.codeLength == codeLength) {
      k = row.k;
      n = row.n;
    }
  }
}

DeviceProfile DeriveProfile(const ByteString& pn, uint8_t resolution, int32_t cpr) {
  DeviceProfile p;
  p.resolucija_bitov = resolution;
  p.Enkoder_CPR = cpr;
  // Characters 9 and 10 give the resolution: "18" sets 18 bits and a CPR of 1 << 18 = 262144.
  const ByteString code = Chars(pn, 9, 2);
  for (uint8_t bits : {20, 19, 18, 17, 16}) {
    if (code == std::to_string(bits)) {
      p.resolucija_bitov = bits;
      p.Enkoder_CPR = int32_t{1} << bits;
      break;
    }
  }

  // Only an "M" at character 11 marks a multiturn device.
  p.Multiturn = Chars(pn, 11, 1) == "M" ? 1 : 0;

  p.Singleturn_maska = 0;
  // One bit per resolution bit: 18 bits give 0x3FFFF.
  for (int i = 0; i < p.resolucija_bitov; ++i) p.Singleturn_maska = (p.Singleturn_maska << 1) | 1;

  struct Ring {
    const char* prefix;
    float diameter;
  };
  static constexpr std::array<Ring, 7> kRings{{{"QRA01", 18.3f},
                                               {"QRA02", 23.7f},
                                               {"QRA03", 33.4f},
                                               {"QRA04", 42.1f},
                                               {"QRA05", 45.8f},
                                               {"QRA06", 57.3f},
                                               {"QRA07", 72.8f}}};
  // A part number with none of the listed prefixes keeps 1e9 mm.
  p.PremerKodeRinga = 1.0e9f;
  for (const Ring& ring : kRings) {
    if (BeginsWith(pn, ring.prefix)) {
      p.PremerKodeRinga = ring.diameter;
      break;
    }
  }

  // Checks run in order and a later match overrides an earlier one; no listed prefix is shared, so
  // at most one applies.
  p.EncDolzinaKode = 8;
  if (BeginsWith(pn, "QRA03") || BeginsWith(pn, "QRA04")) p.EncDolzinaKode = 7;
  if (BeginsWith(pn, "QRA02") || BeginsWith(pn, "QRA01")) p.EncDolzinaKode = 6;
  if (BeginsWith(pn, "QS7")) p.EncDolzinaKode = 5;

  // Characters 15 and 16 reading "14" give 40 s; anything else gives 10 s.
  p.SelfCalTimeout = Chars(pn, 15, 2) == "14" ? 40 : 10;
  AirGapCoefficients(p.EncDolzinaKode, p.AirGapK, p.AirGapN);
  return p;
}

std::optional<Identification> Identify(const ByteString& reply, uint8_t resolution, int32_t cpr) {
  if (!IsIdentificationReply(reply)) return std::nullopt;
  Identification found;
  found.identity = ReadIdentity(reply);
  found.profile = DeriveProfile(found.identity.partNumber, resolution, cpr);
  return found;
}

}  // namespace protocol

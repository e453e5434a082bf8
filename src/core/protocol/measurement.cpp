/*
 * Decodes a poll reply into the position field and the payload its index carries. It relies on the
 * device profile for the multiturn layout, resolution, counts per revolution and air gap
 * coefficients. TakeReply folds each decoded Reading into the cycle's CycleReading. AirGapOf turns
 * a signal level into micrometres, and the text functions format readings for the window.
 */
#include "core/protocol/measurement.h"

#include <cmath>

#include "core/protocol/tovra_konstante.h"

namespace protocol {

int32_t PollReplyLength(uint8_t multiturn, uint8_t index) {
  // Row 1 is the multiturn layout and row 0 the single-turn one; DecodeReply checks the index
  // before calling this.
  return ReplyLength[multiturn == 1 ? 1 : 0][index];
}

std::optional<Reading> DecodeReply(const ByteString& reply, uint8_t index,
                                   const DeviceProfile& profile) {
  if (index < 1 || index > 6) return std::nullopt;
  if (reply.size() < static_cast<size_t>(PollReplyLength(profile.Multiturn, index)))
    return std::nullopt;

  Reading r;
  size_t p = index == 2 ? 1 : 2;  // every reply but the one to "3" begins with the echo
  if (profile.Multiturn == 1) {
    // A multiturn field is 5 bytes and signed; a single-turn one is 3 bytes and unsigned.
    r.MTST_value = ReadSigned(reply, p, 5);
    p += 5;
  } else {
    r.MTST_value = static_cast<int64_t>(ReadUnsigned(reply, p, 3));
    p += 3;
  }
  const auto field = static_cast<uint64_t>(r.MTST_value);
  // A clear bit 1 marks the position as in error.
  r.Encoder_Error = (field & 0x2) == 0;
  // The shift drops the low bits below the resolution: at 18 bits, 24 - 18 = 6, then the mask
  // keeps 18 bits.
  const unsigned shift = profile.resolucija_bitov < 24 ? 24u - profile.resolucija_bitov : 0u;
  r.ST_value = static_cast<int32_t>((field >> shift) & profile.Singleturn_maska);
  // Bits 24 to 39 hold the turn count, so a 3-byte single-turn field always gives 0 here.
  r.MT_value = static_cast<int16_t>((field >> 24) & 0xFFFF);
  // A CPR of 0 leaves both angles at 0 rather than dividing by it.
  if (profile.Enkoder_CPR > 0) {
    // The product as a 32-bit integer, the quotient in floating point.
    const auto product = static_cast<int32_t>(static_cast<int64_t>(r.ST_value) * 360);
    // For example, 131072 counts at CPR 262144 give 47185920 / 262144 = 180°.
    r.kot = static_cast<float>(static_cast<double>(product) / profile.Enkoder_CPR);
    r.degrees = static_cast<long double>(r.ST_value) * 360.0L / profile.Enkoder_CPR;
  }

  switch (index) {
    case 3:
      r.status = static_cast<uint16_t>(ReadUnsigned(reply, p, 2));
      break;
    case 4:
      // While the position is in error the speed stays empty.
      if (!r.Encoder_Error) r.speed = static_cast<int32_t>(ReadSigned(reply, p, 3));
      break;
    case 5:
      r.temperature = static_cast<int8_t>(ReadSigned(reply, p, 1));
      break;
    case 6: {
      r.signalLevel = static_cast<uint16_t>(ReadUnsigned(reply, p, 2));
      r.airGap = AirGapOf(*r.signalLevel, profile.AirGapK, profile.AirGapN);
      break;
    }
    default:
      break;
  }
  return r;
}

Payload TakeReply(CycleReading& cycle, const Reading& reading, uint8_t index) {
  // Every reply overwrites the position fields; only the payload fields depend on the index.
  cycle.counts = reading.ST_value;
  cycle.degrees = reading.degrees;
  cycle.multiturn = reading.MT_value;
  cycle.positionError = reading.Encoder_Error;
  switch (index) {
    case 3:
      cycle.status = reading.status.value_or(0);
      return Payload::kStatus;
    case 4:
      // An empty speed is copied too, so a reply in error clears the speed shown before.
      cycle.speed = reading.speed;
      return Payload::kSpeed;
    case 5:
      cycle.temperature = reading.temperature.value_or(0);
      return Payload::kTemperature;
    case 6:
      cycle.signalLevel = reading.signalLevel.value_or(0);
      cycle.airGap = reading.airGap;
      return Payload::kSignal;
    default:
      return Payload::kNone;
  }
}

long double AirGapOf(uint16_t level, float k, float n) {
  // A level of 0 has no logarithm: it counts as 1, which leaves the offset alone.
  return std::log(static_cast<long double>(level == 0 ? 1 : level)) * k + n;
}

std::string DegreesText(long double degrees, const NumberSeparators& separators) {
  // Eight significant digits at most, always two decimals.
  return NumberText(degrees, 8, 2, separators) + " \u00B0";
}

std::string SpeedText(std::optional<int32_t> speed, const NumberSeparators& separators) {
  if (!speed) return "Speed: - - - - -";
  return "Speed: " + NumberText(*speed, 8, 0, separators);
}

std::string TemperatureText(int8_t celsius) {
  return "Temp: " + std::to_string(celsius) + " \u00B0C";
}

std::string SignalLevelText(uint16_t level) {
  return "Signal level: " + std::to_string(level);
}

std::string AirGapText(long double micrometres, const NumberSeparators& separators) {
  // Five significant digits and no decimals.
  return "Air gap: " + NumberText(micrometres, 5, 0, separators) + " (\u00B120) \u00B5m";
}

}  // namespace protocol

// Poll replies decoded into position, angle, error flag and the payload of each request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/protocol/bytes.h"
#include "core/protocol/number_text.h"
#include "core/protocol/profile.h"

namespace protocol {

// Bytes a reply to poll `index` (1 to 6) carries: any `multiturn` other than 1 is a
// single-turn device.
int32_t PollReplyLength(uint8_t multiturn, uint8_t index);

struct Reading {
  int64_t MTST_value = 0;  // the position field
  bool Encoder_Error = false;
  int32_t ST_value = 0;
  int16_t MT_value = 0;
  float kot = 0.0f;
  long double degrees = 0;  // the same angle in extended precision, for the text
  // The payload, present only for the index that carries it.
  std::optional<uint16_t> status;       // "d"
  std::optional<int32_t> speed;         // "s", not read while the position is in error
  std::optional<int8_t> temperature;    // "t"
  std::optional<uint16_t> signalLevel;  // "a"
  long double airGap = 0;               // "a"
};

// The reply to poll `index` for a device of `profile`. Nothing when the index is outside 1 to
// 6 or the reply is shorter than its layout; bytes beyond the layout are ignored.
std::optional<Reading> DecodeReply(const ByteString& reply, uint8_t index,
                                   const DeviceProfile& profile);

// What a whole poll cycle reads: the position of its latest reply, and each payload from the
// reply that carries it.
struct CycleReading {
  int32_t counts = 0;
  long double degrees = 0;
  int16_t multiturn = 0;
  bool positionError = false;
  uint16_t status = 0;
  std::optional<int32_t> speed;  // not read while the position is in error
  int8_t temperature = 0;
  uint16_t signalLevel = 0;
  long double airGap = 0;  // µm
};

// The air gap in µm a signal level gives by the coefficients `k` and `n` of its code length.
long double AirGapOf(uint16_t level, float k, float n);

// The payload the reply to a poll request carries besides the position.
enum class Payload { kNone, kStatus, kSpeed, kTemperature, kSignal };

// Takes `reading`, the reply to poll `index`, into `cycle`: the position, and the payload that
// reply carries (the speed also where it is not read). Returns that payload.
Payload TakeReply(CycleReading& cycle, const Reading& reading, uint8_t index);

// A flag of the status word ("d"), named as the window's panel for it is captioned; an error
// flag's panel turns red (or light red), a warning's orange.
struct StatusFlag {
  uint16_t mask;
  const char* name;
  bool error;
  const char* plain = nullptr;  // the flag in plain English, where the caption is no English word
  const char* PlainName() const { return plain ? plain : name; }
};
// Bits 15 to 0, without 7 and 2, which carry nothing.
inline constexpr StatusFlag kStatusFlags[] = {
    {0x8000, "Multiturn Err", true},
    {0x4000, "Ext Magn Field", true},
    {0x2000, "Signal High", false},
    {0x1000, "Sensor Init", true},
    {0x0800, "Sensor Err", true},
    {0x0400, "No Calibration", true},
    {0x0200, "Error", true},
    {0x0100, "Warning", false},
    {0x0040, "Signal Low", false},
    {0x0020, "Signal Lost", true},
    {0x0010, "Temerature", false, "Temperature"},
    {0x0008, "Supply Err", true},
    {0x0002, "Wrong Reading", true},
    {0x0001, "Accelerat Err", true, "Acceleration Err"},
};

// The window's texts for the readings.
std::string DegreesText(long double degrees, const NumberSeparators& separators);
std::string SpeedText(std::optional<int32_t> speed, const NumberSeparators& separators);
std::string TemperatureText(int8_t celsius);
std::string SignalLevelText(uint16_t level);
std::string AirGapText(long double micrometres, const NumberSeparators& separators);

}  // namespace protocol

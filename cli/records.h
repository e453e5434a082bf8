// What tovra2-cli writes: records of a polling cycle in text, CSV or JSON lines, and the
// pieces its other outputs share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/number_text.h"

namespace cli {

// One whole polling cycle of the six requests.
struct Record {
  std::chrono::system_clock::time_point utc;
  uint64_t elapsedMs = 0;  // since the command started
  // The position, from the cycle's last reply.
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

// Numbers for programs: a decimal point, no thousands separator, whatever the locale.
inline const protocol::NumberSeparators kMachineNumbers{".", ""};

// "2026-12-12T17:30:01.123Z".
std::string IsoUtc(std::chrono::system_clock::time_point at);

// The names of the flags set in a status word, in the order of its bits.
std::vector<std::string> FlagNames(uint16_t status);
// The status word as "0x0300".
std::string StatusHex(uint16_t status);

std::string CsvHeader();
std::string CsvLine(const Record& r);
std::string JsonLine(const Record& r);
// In the user's locale, as the window shows the numbers.
std::string TextLine(const Record& r, const protocol::NumberSeparators& separators);

// A number written by the window's rules (`significant` digits, `decimals`) for a program.
double MachineNumber(long double value, int significant, int decimals);
// A single-precision value as the double its shortest text reads as: 33.4, not 33.400001525.
double ShortestOf(float value);

}  // namespace cli

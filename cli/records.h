// What tovra2-cli writes: records of a polling cycle in text, CSV or JSON lines, and the
// pieces its other outputs share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/number_text.h"

namespace cli {

// One line on standard error: "tovra2-cli: " and the text.
void Say(const std::string& text);

// Where a command's results go: standard output, or the file --output names. Each record is
// written whole in one go and checked; the first failure is said on standard error with its
// cause, and nothing is written after it.
class Output {
 public:
  Output() = default;  // standard output
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The file at `path` instead, created where there is none and left as it is until Begin:
  // what is wrong when it cannot be opened for writing.
  std::optional<std::string> Open(const std::string& path);
  // Empties a file opened here, as the first record is due. False, said, when it cannot.
  bool Begin();
  // Writes `text` whole; false, said, when it could not. A file opened here loses again what
  // was written of a record that could not be written whole.
  bool Write(const std::string& text);
  bool Failed() const { return failed_; }

 private:
  bool Fail(int error, size_t written, size_t size, long long before);

  int fd_ = 1;
  bool own_ = false;  // a file opened here
  std::string name_ = "standard output";
  bool failed_ = false;
};

// Where commands other than read with --output write.
Output& StandardOutput();

// Standard input, output and error, where one is not open, opened on /dev/null for reading
// only: a file or port opened later cannot take its place, and writing to it fails.
void KeepStandardDescriptors();

// One whole polling cycle of the six requests, and when it was read.
struct Record : protocol::CycleReading {
  std::chrono::system_clock::time_point utc;
  uint64_t elapsedMs = 0;  // since the command started
};

// Numbers for programs: a decimal point, no thousands separator, whatever the locale.
inline const platform::NumberSeparators kMachineNumbers{".", ""};

// "2026-12-12T17:30:01.123Z".
std::string IsoUtc(std::chrono::system_clock::time_point at);

// A status flag's name for the command line and its records: its panel's caption, spelled in
// plain English where the caption is not ("Temperature" for the panel's "Temerature").
std::string FlagName(const protocol::StatusFlag& flag);
// The names of the flags set in a status word, in the order of its bits.
std::vector<std::string> FlagNames(uint16_t status);
// The status word as "0x0300".
std::string StatusHex(uint16_t status);

std::string CsvHeader();
std::string CsvLine(const Record& r);
std::string JsonLine(const Record& r);
// In the user's locale, as the window shows the numbers.
std::string TextLine(const Record& r, const platform::NumberSeparators& separators);

// A number written by the window's rules (`significant` digits, `decimals`) for a program.
double MachineNumber(long double value, int significant, int decimals);
// A single-precision value as the double its shortest text reads as: 33.4, not 33.400001525.
double ShortestOf(float value);

}  // namespace cli

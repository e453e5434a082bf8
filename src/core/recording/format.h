// How records are written for programs: times, status words and numbers as text, CSV and JSON
// lines. The same text whatever the locale.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/number_text.h"
#include "core/recording/record.h"

namespace recording {

// Numbers for programs: a decimal point, no thousands separator, whatever the locale.
inline const platform::NumberSeparators kMachineNumbers{".", ""};

// An identity field (serial number, part number) as records, events and faces show it: its 8-bit
// characters as Latin-1, without the blanks that pad it, control characters as \xNN.
std::string FieldText(const ByteString& field);

// "2026-12-12T17:30:01.123Z".
std::string IsoUtc(std::chrono::system_clock::time_point at);
// The time IsoUtc wrote as `text`, from 1970 to the system clock's end (2262); nothing for any
// other text.
std::optional<std::chrono::system_clock::time_point> ParseIsoUtc(std::string_view text);

// A status flag's name for the command line and its records: its panel's caption, spelled in
// plain English where the caption is not ("Temperature" for the panel's "Temerature").
std::string FlagName(const protocol::StatusFlag& flag);
// The names of the flags set in a status word, in the order of its bits.
std::vector<std::string> FlagNames(uint16_t status);
// The status word as "0x0300".
std::string StatusHex(uint16_t status);

// A number written by the window's rules (`significant` digits, `decimals`) for a program.
double MachineNumber(long double value, int significant, int decimals);
// A single-precision value as the double its shortest text reads as: 33.4, not 33.400001525.
double ShortestOf(float value);

// A CSV file: this header line, then a line a record (neither ends in a newline).
std::string CsvHeader();
std::string CsvLine(const Record& r);
// A JSON object on one line (no newline); with a `serial` (a file of several encoders), its
// "serial_number" too.
std::string JsonLine(const Record& r, const std::string& serial = {});
// A line of text (no newline), as tovra2-cli read writes it: the time as IsoUtc writes it, two
// blanks, then the readings as the window shows them, with `separators` (the user's locale), the
// air gap last.
std::string TextLine(const Record& r, const platform::NumberSeparators& separators);

// `r` as a file holds it once written and read back: the angle to 0.01° and the air gap to
// 1 µm, as CsvLine and JsonLine write them. What a program shows of a record it writes is then
// what the file shows when opened.
Record AsWritten(Record r);

}  // namespace recording

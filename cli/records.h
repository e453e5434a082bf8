// Where tovra2-cli writes: standard error, its outputs, records as text (CSV and JSON lines are
// the core's recording formats).
#pragma once

#include <QFile>
#include <optional>
#include <string>

#include "cli/options.h"
#include "core/protocol/number_text.h"
#include "core/recording/format.h"
#include "core/recording/reader.h"
#include "core/recording/record.h"

namespace cli {

// One line on standard error: "tovra2-cli: " and the text; after SayTheTime(true), "tovra2-cli: ",
// the time as the recordings write it ("2026-12-13T18:20:01.123Z"), a blank and the text.
void Say(const std::string& text);
// Whether Say gives the time: on for the commands that run for a while (read, watch, check,
// selfcal), whose lines tell when something happened.
void SayTheTime(bool on);

// Where a command's results go: standard output, or the file --output names. Each record is
// written whole in one go and checked; the first failure is said on standard error with its
// cause, and nothing is written after it. All its reading, writing and cutting goes through one
// unbuffered QFile: the core's rules for adding to a file read it there too.
class Output {
 public:
  Output();  // standard output
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The file at `path` instead, created where there is none and left as it is until Begin (or
  // BeginAppending, when `adding` to it): what is wrong when it cannot be opened for writing.
  std::optional<std::string> Open(const std::string& path, bool adding = false);
  // Whether lines of `format` may be added to a file opened here to add to, by the core's rules
  // (recording::HowToAppend): what is said, with the file's name, when not. Nothing is changed.
  std::optional<std::string> Appendable(recording::FileFormat format);
  // Empties a file opened here, as the first record is due. False, said, when it cannot.
  bool Begin();
  // Goes to the end of a file opened here, to add lines of the format Appendable was asked
  // about: a last line cut short taken off first (said, in bytes). False, said, when it cannot.
  bool BeginAppending();
  // Whether a CSV's header is to be written first: always, but for a file added to that has it.
  bool HeaderDue() const { return headerDue_; }
  // Writes `text` whole; false, said, when it could not. A file opened here loses again what
  // was written of a record that could not be written whole; one removed, replaced or moved
  // under its name is written no more. In a file added to whose lines end in "\r\n", each "\n"
  // of `text` is written as "\r\n".
  bool Write(const std::string& text);
  bool Failed() const { return failed_; }

 private:
  bool Fail(const std::string& error, size_t written, size_t size, qint64 before);
  bool Regular() const;

  QFile file_;        // on standard output, or on the file opened here
  bool own_ = false;  // a file opened here
  std::string name_ = "standard output";
  bool failed_ = false;
  recording::FileFormat format_ = recording::FileFormat::kUnknown;  // of the lines added
  bool headerDue_ = true;
  bool crlf_ = false;  // lines end in "\r\n"
};

// The command line's formats as the core's recordings know them: text as kUnknown, lines of
// neither kind.
recording::FileFormat FileFormatOf(Format format);
Format FormatOf(recording::FileFormat format);

// Where commands other than read with --output write.
Output& StandardOutput();

// Standard input, output and error, where one is not open, opened on /dev/null for reading
// only: a file or port opened later cannot take its place, and writing to it fails.
void KeepStandardDescriptors();

// The records and their files are the core's.
using recording::CsvHeader;
using recording::CsvLine;
using recording::FlagName;
using recording::FlagNames;
using recording::IsoUtc;
using recording::JsonLine;
using recording::kMachineNumbers;
using recording::MachineNumber;
using recording::Record;
using recording::ShortestOf;
using recording::StatusHex;

// A record in the user's locale, as the window shows the numbers.
using recording::TextLine;

}  // namespace cli

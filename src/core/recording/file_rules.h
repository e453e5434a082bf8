// What a recording's file is written as, the same for the command line and the scope: the format
// a file's name asks for, the format an output is written in, and a file made ready to have
// lines added at its end without spoiling what it holds.
#pragma once

#include <QFileDevice>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/recording/reader.h"

namespace recording {

// The format a file's name asks for: .csv for CSV, .jsonl or .json for JSON lines (any case);
// unknown for any other name.
FileFormat FormatOfName(const QString& path);

// What a format is called: "CSV", "JSON lines", and "text" for kUnknown: where a format is to be
// written, kUnknown stands for lines of neither kind (the command line's text).
std::string FormatName(FileFormat format);

// The format the file at `path` is written in: `asked`, where the user named one, else the one
// its name asks for (kUnknown where it asks for neither). Nothing where the name asks for one
// format and another was asked: that is the user's mistake, to be told.
std::optional<FileFormat> FormatToWrite(const QString& path, std::optional<FileFormat> asked);

// How lines are added to the end of a file.
struct Appending {
  int64_t cut = 0;      // bytes of a last line without its line end, taken off
  bool header = false;  // CSV with no line in it yet: the header goes first
  bool crlf = false;    // its lines end in "\r\n", as a spreadsheet saves a CSV: so do those added
  std::string_view LineEnd() const { return crlf ? "\r\n" : "\n"; }
};

// Whether lines of `format` may be added to the end of `file` (open for reading), and how; what
// is said when not ("its first line is not ..."; the caller names the file). Read as the reader
// reads it: a byte-order mark and blank lines passed over, "\r\n" or "\n" line ends. The first
// line that is not blank must be of `format`: CSV the program's header; JSON lines a record or an
// event the program writes; kUnknown (text) neither the CSV header nor a JSON object. A file
// with no such line (empty, blank lines) takes any format. A last line without its line end
// (cut short by a power loss) is to be cut off where it is blank, NUL bytes, or could begin a
// line of `format`: a file whose last line is the user's, not the program's, is refused rather
// than cut. A file that is not a regular one (a pipe, a terminal) is taken as it is.
std::variant<Appending, std::string> HowToAppend(QFileDevice& file, FileFormat format);

// The same, and `file` (open for reading and writing) made ready: a last line cut short taken
// off, nothing else of it changed. Lines are then to be added at its end.
std::variant<Appending, std::string> ReadyToAppend(QFileDevice& file, FileFormat format);

}  // namespace recording

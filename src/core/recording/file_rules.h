// What a recording's file is written as, the same for the command line and the scope: the format
// a file's name asks for, the format an output is written in, and a file made ready to have
// lines added at its end without spoiling what it holds.
#pragma once

#include <QFileDevice>
#include <QString>
#include <cstddef>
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

// Where a file of one encoder's records holds its serial number in its name: "{serial}".
inline constexpr std::string_view kSerialInName = "{serial}";
// Whether `path` names a file per encoder (holds kSerialInName).
bool NamesAFilePerEncoder(const std::string& path);
// `path` with each kSerialInName replaced by `serial`, made safe for a file's name: letters,
// digits, '-', '_' and '.' kept, anything else (a '/', a blank, a control character) as '_', and
// a serial number that is empty, "." or ".." as "_".
std::string PathForEncoder(const std::string& path, const std::string& serial);

// The longest line of `format` the program writes, in bytes without its line end: CSV its header
// or a record; JSON lines a record or an event; text (kUnknown) a record as tovra2-cli read writes
// it, in any locale. Worked out from the writers with every field at its longest.
size_t LongestLine(FileFormat format);

// How lines are added to the end of a file.
struct Appending {
  int64_t cut = 0;      // bytes at its end taken off: a last line cut short, or NUL bytes
  bool header = false;  // CSV with no line in it yet: the header goes first
  bool crlf = false;    // its lines end in "\r\n", as a spreadsheet saves a CSV: so do those added
  // Its last line, a whole one of the program's without its line end: what it is ("record",
  // "event", "CSV header") and the line end it is completed with, written before the lines added.
  std::string completed;
  std::string end;
  std::string_view LineEnd() const { return crlf ? "\r\n" : "\n"; }
};

// Whether lines of `format` may be added to the end of `file` (open for reading), and how; what
// is said when not ("its first line is not ..."; the caller names the file). Read as the reader
// reads it: a byte-order mark and blank lines passed over, "\r\n" or "\n" line ends. The first
// line that is not blank must be of `format`: CSV the program's header; JSON lines a record or an
// event the program writes; kUnknown (text) neither the CSV header nor a JSON object. A file
// with no such line (empty, blank lines) takes any format. A file that is not a regular one (a
// pipe, a terminal) is taken as it is.
//
// A last line without its line end is the program's own cut short (by a power loss) or the
// user's, and only the first is taken off:
// - blanks and NUL bytes are taken off;
// - a whole line of the program's (a record, an event, the CSV header) is completed with its line
//   end, NUL bytes after it taken off; a CSV record only where its last field, the air gap, is
//   the one its signal level gives: one cut short in that field still reads as a record;
// - a line cut short is taken off only where it could begin a line of `format` of the program's
//   and is no longer than its longest (LongestLine), and where the last line before it that is
//   not blank is one of the program's (the CSV header counts) or there is none: a line after the
//   user's own lines is the user's too. The file's only line must hold the beginning whole (the
//   CSV header's first column, a JSON line's first name, a text line's time), as a user's
//   "2024-05-01" does not;
// - anything else is refused, and the file left as it is.
std::variant<Appending, std::string> HowToAppend(QFileDevice& file, FileFormat format);

// The same, and `file` (open for reading and writing) made ready: a last line cut short taken
// off, or a whole one completed; nothing else of it changed. Lines are then to be added at its
// end.
std::variant<Appending, std::string> ReadyToAppend(QFileDevice& file, FileFormat format);

// What was done to a file's end, said after its name, `added` being what follows ("records",
// "events"): "its last line, a whole record without its line end, is completed"; "its last line
// is cut short (a power loss?): its 18 byte(s) are taken off; the records follow its last whole
// line". Empty where nothing was done.
std::string AppendingSaid(const Appending& appending, std::string_view added);

}  // namespace recording

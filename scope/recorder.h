// Recording to a file the user names, as records and events arrive: CSV (a header, then a
// record a line; events are left out) or JSON lines (records and events), the same lines
// tovra2-cli read writes. Lines are gathered and written out when asked (Flush) or when much has
// gathered, not a write a record. The first failure ends the recording and is kept to be told.
#pragma once

#include <QFile>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>

#include "core/recording/event.h"
#include "core/recording/reader.h"
#include "core/recording/record.h"

namespace scope {

// What has gathered before it is written without waiting for Flush.
inline constexpr size_t kRecorderBufferBytes = 256 * 1024;

// The format a file's name asks for: .csv for CSV, .jsonl or .json for JSON lines (any case);
// unknown for any other name.
recording::FileFormat FormatOfName(const QString& path);

// What is said of a file the scope could not write: "PATH: cannot be written: WHY".
std::string Unwritten(const QString& path, const QString& why);

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();  // flushes
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates or empties the file at `path` to record `format` (CSV or JSON lines) into; what is
  // wrong when it cannot be written.
  std::optional<std::string> Open(const QString& path, recording::FileFormat format);
  // Adds a line to be written; nothing once failed.
  void Add(const recording::Record& record);
  void Add(const recording::Event& event);  // JSON lines only
  // Writes what has gathered; false once a write has failed (see Error).
  bool Flush();
  // Flushes and closes the file; false when something could not be written.
  bool Close();

  bool Failed() const { return !error_.empty(); }
  // What failed: the file's name and the system's reason.
  const std::string& Error() const { return error_; }
  QString Path() const { return file_.fileName(); }
  recording::FileFormat Format() const { return format_; }
  // The records added since Open (written or about to be).
  size_t Records() const { return records_; }

 private:
  void Gather(std::string line);

  QFile file_;
  recording::FileFormat format_ = recording::FileFormat::kUnknown;
  std::string buffer_;
  std::string error_;
  size_t records_ = 0;
  qint64 kept_ = 0;  // the bytes written whole
};

}  // namespace scope

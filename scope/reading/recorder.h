// Recording to a file the user names, as records and events arrive: CSV (a header, then a
// record a line; events are left out) or JSON lines (records and events), the same lines
// tovra2-cli read writes. Lines are gathered and written out when asked (Flush) or when much has
// gathered, not a write a record. The first failure ends the recording and is kept to be told;
// so does the file removed, replaced or moved under its name, which Flush looks for.
// A file with something in it is replaced or added to only when the user says so.
#pragma once

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/recording/event.h"
#include "core/recording/file_rules.h"
#include "core/recording/reader.h"
#include "core/recording/record.h"

namespace scope {

// What has gathered before it is written without waiting for Flush.
inline constexpr size_t kRecorderBufferBytes = 256 * 1024;

// What is said of a file the scope could not write: "PATH: cannot be written: WHY".
std::string Unwritten(const QString& path, const QString& why);

// What becomes of a file to record into that is there already with something in it.
enum class Existing {
  kRefuse,   // nothing: it is left as it is, and said
  kReplace,  // emptied first
  kAppend,   // added to, by the core's rules (recording::ReadyToAppend)
};

// The bytes in the file at `path`, where there is one with something in it.
std::optional<qint64> BytesThere(const QString& path);

// Why a recording of `format` into `path` is not begun, `existing` as it says, without
// changing the file: one with something in it where nothing may be done with it; one to add to
// of another format (said as tovra2-cli read --append says it). Nothing: it may be begun.
std::optional<std::string> RecordRefused(const QString& path, recording::FileFormat format,
                                         Existing existing);

class Recorder {
 public:
  Recorder();
  ~Recorder();  // flushes
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Opens the file at `path` to record `format` (CSV or JSON lines) into: created where there is
  // none, one there already with something in it dealt with as `existing` says (added to: its
  // last line cut short taken off first, see Cut; the records added with its own line ends).
  // What is wrong when it cannot be written, or is refused (the file then left as it was).
  std::optional<std::string> Open(const QString& path, recording::FileFormat format,
                                  Existing existing = Existing::kRefuse);
  // Adds a line to be written; nothing once failed. With a `serial` (several encoders in one
  // file, JSON lines), the line carries the encoder's serial number.
  void Add(const recording::Record& record, const std::string& serial = {});
  void Add(const recording::Event& event, const std::string& serial = {});  // JSON lines only
  // Writes what has gathered, once the file at the path opened is seen to be still the one
  // written (two calls to the system): false once a write has failed, or the file was removed,
  // replaced or moved (Gone), which ends the recording (see Error).
  bool Flush();
  // Flushes and closes the file; false when something could not be written.
  bool Close();

  bool Failed() const { return !error_.empty(); }
  // The recording ended because its file is no longer at its name: removed, replaced or moved.
  bool Gone() const { return gone_; }
  // What failed: the file's name and the system's reason.
  const std::string& Error() const { return error_; }
  QString Path() const { return file_.fileName(); }
  recording::FileFormat Format() const { return format_; }
  // The records added since Open (written or about to be).
  size_t Records() const { return records_; }
  // The bytes of a last line cut short taken off the file added to.
  int64_t Cut() const { return appended_.end.empty() ? appended_.cut : 0; }
  // How the file was added to: its last line cut short taken off, or a whole one completed.
  const recording::Appending& Appended() const { return appended_; }

  // The recorder, of any window, recording into the file at `path`, whatever name it goes by
  // (a link, another path); none.
  static const Recorder* Into(const QString& path);

 private:
  void Gather(std::string line);

  QFile file_;
  std::string at_;  // the file's path when opened, as the system takes it
  bool gone_ = false;
  recording::FileFormat format_ = recording::FileFormat::kUnknown;
  std::string buffer_;
  std::string error_;
  size_t records_ = 0;
  qint64 kept_ = 0;  // the bytes written whole, or there before
  recording::Appending appended_;
  const char* lineEnd_ = "\n";
};

}  // namespace scope

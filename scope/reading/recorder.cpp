/*
 * Every Recorder enters a static list when made and leaves it when destroyed, so Into can find the
 * one writing a given file by the file's identity rather than its name. Open resets the recorder,
 * then either checks the file and seeks to its end to append, or refuses it or truncates it. Add
 * turns records and events into lines that Gather buffers, writing once the buffer grows large.
 * Flush first checks that the file is still at its path, and any failure keeps an error and closes
 * the file, after which Add does nothing. Close flushes, then closes.
 */
#include "scope/reading/recorder.h"

#include <QFileInfo>
#include <algorithm>
#include <variant>
#include <vector>

#include "core/recording/file_rules.h"
#include "core/recording/format.h"
#include "system/file_identity.h"
#include "system/printable.h"

namespace scope {

namespace {
// Every recorder there is, for Into: all on the window's thread.
std::vector<const Recorder*>& Recorders() {
  // A function-local static, so the list exists before the first Recorder is made; it holds
  // pointers it does not own.
  static std::vector<const Recorder*> recorders;
  return recorders;
}
}  // namespace

std::string Unwritten(const QString& path, const QString& why) {
  return path.toStdString() + ": cannot be written: " + why.toStdString();
}

std::optional<qint64> BytesThere(const QString& path) {
  const QFileInfo file(path);
  // An empty file counts as no file, so it is neither refused nor checked for appending.
  if (!file.exists() || file.size() <= 0) return std::nullopt;
  return file.size();
}

std::optional<std::string> RecordRefused(const QString& path, recording::FileFormat format,
                                         Existing existing) {
  const auto bytes = BytesThere(path);
  if (!bytes || existing == Existing::kReplace) return std::nullopt;
  if (existing == Existing::kRefuse)
    return platform::Printable(path.toStdString(), platform::kShownPathChars) +
           ": there is a file of " + std::to_string(*bytes) +
           " bytes there already: it is not replaced unasked (--append adds to it)";
  // Only the append case gets here; it is opened read-only, so this check leaves the file
  // unchanged.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return platform::Printable(path.toStdString(), platform::kShownPathChars) + ": " +
           file.errorString().toStdString();
  const auto how = recording::HowToAppend(file, format);
  if (const auto* refused = std::get_if<std::string>(&how))
    return platform::Printable(path.toStdString(), platform::kShownPathChars) + ": " + *refused;
  return std::nullopt;
}

Recorder::Recorder() {
  Recorders().push_back(this);
}

Recorder::~Recorder() {
  Close();
  std::erase(Recorders(), this);
}

const Recorder* Recorder::Into(const QString& path) {
  // A path that does not resolve to a file yields no identity, and so no recorder.
  const auto file = platform::IdentityOf(QFile::encodeName(path).toStdString());
  if (!file) return nullptr;
  for (const Recorder* recorder : Recorders())
    if (recorder->file_.isOpen() && platform::IdentityOf(recorder->file_.handle()) == file)
      return recorder;
  return nullptr;
}

std::optional<std::string> Recorder::Open(const QString& path, recording::FileFormat format,
                                          Existing existing) {
  // Closing first flushes any previous file, and every field is reset so that nothing from an
  // earlier recording carries over.
  Close();
  error_.clear();
  buffer_.clear();
  records_ = 0;
  kept_ = 0;
  appended_ = {};
  gone_ = false;
  lineEnd_ = "\n";
  format_ = format;
  file_.setFileName(path);
  at_ = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
  bool header = format_ == recording::FileFormat::kCsv;
  if (existing == Existing::kAppend) {
    // Unbuffered: every write goes to the file as Flush makes it, and fails there.
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
      return Unwritten(path, file_.errorString());
    const auto how = recording::ReadyToAppend(file_, format_);
    if (const auto* refused = std::get_if<std::string>(&how)) {
      file_.close();
      return platform::Printable(path.toStdString(), platform::kShownPathChars) + ": " + *refused;
    }
    const auto& appending = std::get<recording::Appending>(how);
    appended_ = appending;
    lineEnd_ = appending.crlf ? "\r\n" : "\n";
    // When appending, a CSV header is written only where ReadyToAppend's result asks for one.
    header = header && appending.header;
    // kept_ starts at the file's size, so a failed write can be cut back to it; a sequential
    // device has no size, so it gets 0 and no seek.
    kept_ = file_.isSequential() ? 0 : file_.size();
    if (!file_.isSequential() && !file_.seek(kept_)) {
      const std::string error = Unwritten(path, file_.errorString());
      file_.close();
      return error;
    }
  } else {
    if (const auto refused = RecordRefused(path, format_, existing)) return refused;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
      return Unwritten(path, file_.errorString());
  }
  // The header only enters the buffer and reaches the file with the first flush.
  if (header) Gather(recording::CsvHeader());
  return std::nullopt;
}

void Recorder::Add(const recording::Record& record, const std::string& serial) {
  if (!file_.isOpen() || Failed()) return;
  // Counts lines gathered, whether or not they have been written yet.
  ++records_;
  Gather(format_ == recording::FileFormat::kCsv ? recording::CsvLine(record)
                                                : recording::JsonLine(record, serial));
}

void Recorder::Add(const recording::Event& event, const std::string& serial) {
  if (!file_.isOpen() || Failed() || format_ != recording::FileFormat::kJsonLines) return;
  Gather(recording::EventJsonLine(event, serial));
}

void Recorder::Gather(std::string line) {
  buffer_ += line;
  buffer_ += lineEnd_;
  // For example, the line that takes the buffer to 262144 bytes or more triggers the write.
  if (buffer_.size() >= kRecorderBufferBytes) Flush();
}

bool Recorder::Flush() {
  // Only Open clears error_, so once failed the recorder stays failed.
  if (Failed()) return false;
  if (!file_.isOpen()) return true;
  // Written on into a file no longer at its name, the records would be in no file to be seen.
  if (const platform::Whereabouts where = platform::WhereaboutsOf(file_.handle(), at_);
      where != platform::Whereabouts::kThere) {
    error_ = file_.fileName().toStdString() + " " + platform::WhereaboutsText(where);
    gone_ = true;
    file_.close();
    return false;
  }
  // The whereabouts check runs even with nothing to write, so a timed flush still notices a moved
  // file.
  if (buffer_.empty()) return true;
  const qint64 written = file_.write(buffer_.data(), static_cast<qint64>(buffer_.size()));
  if (written != static_cast<qint64>(buffer_.size())) {
    error_ = file_.fileName().toStdString() + ": " + file_.errorString().toStdString();
    // Whole lines only: what was written of these is taken out again where it can be.
    if (written > 0) file_.resize(kept_);
    file_.close();
    return false;
  }
  kept_ += written;
  buffer_.clear();
  return true;
}

bool Recorder::Close() {
  // The file is already closed, so this only reports whether an earlier failure happened.
  if (!file_.isOpen()) return !Failed();
  const bool flushed = Flush();
  if (file_.isOpen()) file_.close();
  return flushed;
}

}  // namespace scope

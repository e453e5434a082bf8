/*
 * Writes records and events to a file as CSV or JSON lines through a buffer. Open truncates the
 * file and resets every count, Add gathers lines, Gather flushes once the buffer reaches
 * kRecorderBufferBytes, and Close flushes what is left. After the first failed write, error_ is
 * set and the file is closed, so every later Add and Flush does nothing.
 */
#include "scope/recorder.h"

#include <QFileInfo>

#include "core/recording/format.h"

namespace scope {

recording::FileFormat FormatOfName(const QString& path) {
  // suffix is the part after the last dot, lowered. So Run.JSONL is JSON lines, while data.csv.gz
  // has the suffix gz and is unknown.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "csv") return recording::FileFormat::kCsv;
  if (suffix == "jsonl" || suffix == "json") return recording::FileFormat::kJsonLines;
  return recording::FileFormat::kUnknown;
}

std::string Unwritten(const QString& path, const QString& why) {
  return path.toStdString() + ": cannot be written: " + why.toStdString();
}

Recorder::~Recorder() {
  Close();
}

std::optional<std::string> Recorder::Open(const QString& path, recording::FileFormat format) {
  // Any file still open is flushed and closed before the new one is set up.
  Close();
  error_.clear();
  buffer_.clear();
  records_ = 0;
  kept_ = 0;
  format_ = format;
  file_.setFileName(path);
  // Unbuffered: every write goes to the file as Flush makes it, and fails there.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    return Unwritten(path, file_.errorString());
  // The header is only gathered here; it reaches the file with the first flush.
  if (format_ == recording::FileFormat::kCsv) Gather(recording::CsvHeader());
  return std::nullopt;
}

void Recorder::Add(const recording::Record& record) {
  if (!file_.isOpen() || Failed()) return;
  // The record is counted when it is gathered, so the count includes lines not yet written.
  ++records_;
  Gather(format_ == recording::FileFormat::kCsv ? recording::CsvLine(record)
                                                : recording::JsonLine(record));
}

void Recorder::Add(const recording::Event& event) {
  // In CSV, events are dropped without a trace.
  if (!file_.isOpen() || Failed() || format_ != recording::FileFormat::kJsonLines) return;
  Gather(recording::EventJsonLine(event));
}

void Recorder::Gather(std::string line) {
  buffer_ += line;
  buffer_ += '\n';
  if (buffer_.size() >= kRecorderBufferBytes) Flush();
}

bool Recorder::Flush() {
  if (Failed()) return false;
  if (!file_.isOpen() || buffer_.empty()) return true;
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
  // If a failure has already closed the file, this reports false.
  if (!file_.isOpen()) return !Failed();
  const bool flushed = Flush();
  if (file_.isOpen()) file_.close();
  return flushed;
}

}  // namespace scope

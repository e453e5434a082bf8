#include "cli/operation_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <variant>

#include "cli/records.h"
#include "cli/session.h"
#include "core/recording/event.h"
#include "core/recording/file_rules.h"

namespace cli {

OperationLog::~OperationLog() {
  if (started_)
    Finished(session_ && session_->Lost() ? "the connection is lost: " + session_->LostWhat()
             : Interrupted()              ? "interrupted"
                                          : "ended");
}

std::string OperationLog::NameOf(const std::string& command) {
  if (command == "mt-reset") return "multiturn reset";
  if (command == "factory-reset") return "factory reset";
  if (command == "selfcal") return "self-calibration";
  return command;
}

bool OperationLog::Open(const std::string& path) {
  if (path.empty()) return true;
  // Each line goes to the file's end as it stands then, beside any other program adding to it.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    Say(path + ": cannot be written: " + std::strerror(errno));
    return false;
  }
  if (!file_.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    Say(path + ": cannot be written: " + file_.errorString().toStdString());
    return false;
  }
  path_ = path;
  return Ready(false);
}

bool OperationLog::Ready(bool cut) {
  // The core's rules: a recording of JSON lines, or a file with nothing in it yet.
  const auto how = cut ? recording::ReadyToAppend(file_, recording::FileFormat::kJsonLines)
                       : recording::HowToAppend(file_, recording::FileFormat::kJsonLines);
  if (const auto* refused = std::get_if<std::string>(&how)) {
    Say(path_ + ": " + *refused);
    return false;
  }
  const recording::Appending& appending = std::get<recording::Appending>(how);
  lineEnd_ = appending.LineEnd();
  if (const std::string done = recording::AppendingSaid(appending, "events"); cut && !done.empty())
    Say(path_ + ": " + done);
  return true;
}

bool OperationLog::Started(const std::string& name, const Session& session) {
  name_ = name;
  session_ = &session;
  // Looked at again: it may have changed while the encoder was searched for.
  if (file_.isOpen() && !Ready(true)) {
    failed_ = true;
    return false;
  }
  started_ = true;
  return Add(false, "");
}

bool OperationLog::Finished(const std::string& outcome) {
  if (!started_) return true;
  started_ = false;
  return Add(true, outcome);
}

bool OperationLog::Add(bool finished, const std::string& outcome) {
  if (!file_.isOpen()) return true;
  recording::Event event;
  const recording::TimeLine::Instant now = time_.Now();
  event.utc = now.utc;
  event.elapsedMs = now.elapsedMs;
  event.what = recording::Operation{
      name_,
      finished ? recording::Operation::Stage::kFinished : recording::Operation::Stage::kStarted,
      outcome};
  return Write(recording::EventJsonLine(event) + lineEnd_);
}

bool OperationLog::Write(const std::string& line) {
  if (failed_) return false;
  size_t written = 0;
  while (written < line.size()) {
    // An interrupted write is tried again by the QFile; one written in part goes on here. The
    // file is opened to add to (O_APPEND): each write lands at its end as it stands then.
    const qint64 n = file_.write(line.data() + written, static_cast<qint64>(line.size() - written));
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    failed_ = true;
    std::string text =
        path_ + ": " +
        (n < 0 ? file_.errorString().toStdString() : std::string(std::strerror(EIO)));
    // The part written, at the file's end, taken out again.
    const qint64 end = file_.size();
    if (written > 0 && end >= static_cast<qint64>(written) &&
        file_.resize(end - static_cast<qint64>(written)))
      text += "; the part of the line written is taken out again";
    else if (written > 0)
      text += "; the last line is cut short";
    Say(text);
    return false;
  }
  return true;
}

}  // namespace cli

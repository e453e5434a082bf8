// An operation's events added to a JSON-lines recording (--log FILE of zero, mt-reset,
// factory-reset and selfcal): "started", then "finished" with its outcome, as the scope marks
// them.
#pragma once

#include <QFile>
#include <string>

#include "core/recording/time_line.h"

namespace cli {

class Session;

class OperationLog {
 public:
  OperationLog() = default;
  // An operation started and not finished is finished as its session ended: lost, interrupted
  // (the program asked to end), or "ended".
  ~OperationLog();
  OperationLog(const OperationLog&) = delete;
  OperationLog& operator=(const OperationLog&) = delete;

  // The file at `path` to add to (an empty path: no log), before the port is opened: said on
  // standard error, false, when it cannot be written or is not to be added to by the core's
  // rules (recording::HowToAppend: another format).
  bool Open(const std::string& path);

  // The operation `name` ("zero", "multiturn reset", "factory reset", "self-calibration") on
  // `session` started, and finished with `outcome`: each a line written whole. False, said, when
  // it could not be; nothing is done without a file. The session outlives the log.
  bool Started(const std::string& name, const Session& session);
  bool Finished(const std::string& outcome);

  // The operation's name for a command: "zero", "multiturn reset", ...
  static std::string NameOf(const std::string& command);

 private:
  bool Add(bool finished, const std::string& outcome);
  // Whether the file may be added to; with `cut`, a last line cut short is taken off (said).
  bool Ready(bool cut);
  // `line` written whole at the file's end; false, said, when it could not be.
  bool Write(const std::string& line);

  recording::TimeLine time_;  // the events' times: one line that never runs back
  // The file, read by the core's rules and written through this one unbuffered QFile; closed: no
  // log.
  QFile file_;
  std::string path_;
  std::string lineEnd_ = "\n";  // as the file's lines end
  bool failed_ = false;
  std::string name_;
  const Session* session_ = nullptr;
  bool started_ = false;
};

}  // namespace cli

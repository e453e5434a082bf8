// Several encoders at once for the command line: chosen by --all, --port and --serial from one
// survey of the ports, each then worked on a thread of its own with a session of its own.
#pragma once

#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"
#include "core/link/survey.h"
#include "core/link/watched_ports.h"

namespace cli {

// The encoders `o` chooses (--all: every one found on the ports searched; each --port: the one
// on that port; each --serial: the one of that serial number, wherever it is), in the ports'
// order; or an exit status, said: kExitNoEncoder where one asked for is not there, kExitUsage
// where two have one serial number (a station tells its encoders by it).
std::variant<std::vector<EncoderAt>, int> StationEncoders(const Options& o);

// The options of one encoder of a station: only it, by its serial number, wherever it is.
Options EncoderOptions(const Options& o, const EncoderAt& encoder);

// The encoder's serial number as files and lines name it (printable).
std::string SerialOf(const EncoderAt& encoder);

class Station {
 public:
  Station(const Options& o, std::vector<EncoderAt> encoders);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Runs `work` for every encoder at once, each on a thread of its own with a session connected
  // to it where the survey found it (or searched for by its serial number where it is gone);
  // returns when every one has ended, with the statuses in the encoders' order (a session that
  // could not connect: its status, and `work` not run). `encoder`: its place in the station.
  using Work = std::function<int(Session& session, size_t encoder)>;
  std::vector<int> Run(const Work& work);
  // The same, and meanwhile each encoder plugged in on a port that appears, whose serial number
  // the station does not read: with --all read too (a place after the others'), else named on
  // standard error as not read.
  std::vector<int> RunTakingLater(const Work& work);
  // The encoder at `place`: from any thread, while the station runs or after.
  EncoderAt Encoder(size_t place);
  // Every session stops at its next step, as at the program's end; from any thread.
  void Halt();

 private:
  // Starts the encoder at `place` on a thread of its own.
  void Start(size_t place, const Work& work);
  void Join();
  // Surveys the ports that appeared, `watched` tells, for encoders the station does not read.
  void TakeLater(WatchedPorts& watched, const Work& work);

  const Options& options_;
  std::mutex mutex_;
  std::deque<EncoderAt> encoders_;  // by place; only added to
  std::deque<int> statuses_;
  std::vector<std::unique_ptr<QThread>> threads_;
  std::vector<Session*> sessions_;
  bool halted_ = false;
};

// `work` on the encoders `o` chooses: one, on a session of its own (connected as the options
// say); or a station's (Options::Station), each at once, their statuses made one by
// StationVerdict.
int OnEncoders(const Options& o, const Station::Work& work);

// A station's verdicts as one status: kExitFailed where any failed; else the first other
// failure (lost, output, no encoder); else kExitNotJudged where some were not judged; else
// kExitOk.
int StationVerdict(const std::vector<int>& statuses);

}  // namespace cli

// The encoder for the command line: found by the window's search (or at the port and rate
// given), identified, polled, and run through the operations' sequences.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/records.h"
#include "core/link/encoder_line.h"
#include "core/link/watched_ports.h"
#include "core/operations/sequences.h"
#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/recording/other_encoders.h"
#include "core/recording/time_line.h"
#include "system/clock.h"
#include "system/comm.h"

namespace cli {

// The command's clock: monotonic, and going on while the system is suspended, as the time line
// its records are stamped from (so --duration and the time without the encoder count it too).
using Clock = platform::BootClock;

// Makes Ctrl+C, a terminate and a hang-up signal stop the command after the exchange under
// way (see Interrupted); a second one of the same ends the program at once. A signal the
// program was started with ignored (nohup, a background job) stays ignored.
void CatchEndSignals();
// Whether the program has been asked to end.
bool Interrupted();

// Whether `command` acts on the encoder (zero, mt-reset, factory-reset, selfcal; check and ring,
// whose verdicts name the unit judged): without --port, only on the only one that could be there.
bool ActsOnTheEncoder(const std::string& command);
// Ends the program by the signal that asked it to end, if one did, as the signal's default
// action would have. Returns otherwise.
void EndBySignal();

// Why a port could not be used, as the command line says it: the reason and what to do; "no such
// device, or it is gone" where there is no reason.
std::string Problem(const platform::PortProblem& problem);

// Waits `ms`, or less when the program is asked to end or `until` comes.
void Pause(uint32_t ms, std::optional<Clock::time_point> until = std::nullopt);

// What Session::Cycle gives where the cycle was not completed: the program is to end, or the
// deadline came. No record.
inline constexpr int kCycleCut = -1;

// Between searches for an encoder that was lost, with --reconnect, where there are ports to
// search; with none, the search waits for one to appear.
inline constexpr uint32_t kSearchAgainWhileLostMs = 200;

// Whether a zero point took, from what is read back: the position `counts` of `cpr` counts per
// revolution (in error or not) and the speed the encoder reports, at most `seconds` after the
// position that became zero was read.
enum class ZeroReadBack {
  kTook,      // within 3 counts of 0
  kNotTaken,  // elsewhere, on a still shaft or farther than its turning explains
  kTurned,    // elsewhere, as far as the shaft's turning explains: cannot be confirmed
};
ZeroReadBack JudgeZero(int32_t counts, bool inError, std::optional<int32_t> speed, int32_t cpr,
                       double seconds);

class Session : public CalibrationFace {
 public:
  explicit Session(const Options& options) : options_(options) { steps_.halted = &halted_; }
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Finds the encoder and keeps its port open; an exit status other than kExitOk (said on
  // standard error) when it cannot, kCycleCut when the program is to end. A port that appears
  // meanwhile is searched next, before the ports not yet gone through. A command that acts
  // on the encoder (ActsOnTheEncoder) without --port searches every port and takes the encoder
  // only when it is the only one that could be there: else kExitUsage, the candidates named
  // (the encoders' ports, serial and part numbers; the ports that could not be searched, and
  // why).
  // With --serial only the encoder of that serial number is taken, wherever it is: every port is
  // surveyed at once (SurveyPorts); kExitNoEncoder where none has it, kExitUsage where more than
  // one has (both named). `at`: the encoder a station's survey found, taken where it was found
  // (when it no longer answers there, searched for as above).
  int Connect(const EncoderAt* at = nullptr);
  // Stops the session at the next step of its work (a station's other encoders ending), as the
  // program's end does; from any thread.
  void Halt();
  bool Halted() const;

  // After the connection was lost (Cycle gave kExitLost): searches again until the encoder is
  // found — a port that has just appeared first, at once, then its own port and rate, then
  // every port — or the program is to end, or `deadline` comes (kCycleCut). With no port to
  // search it waits for one to appear, without listing the ports again and again. kExitOk, said on
  // standard error, when it is found. Only the encoder lost is taken, unless --any-encoder; another
  // one is named on standard error once per port and encoder each time the encoder is lost, and
  // told to `tell` as seen when it first answers and as left when a whole search no longer meets
  // it (recording::OtherEncoders); `tell` saying false (its line could not be written) ends the
  // search with kExitOutput.
  using TellAnother = std::function<bool(const recording::Another&)>;
  int Reconnect(std::optional<Clock::time_point> deadline, const TellAnother& tell = {});
  // What was lost last: "no whole reply to "s" within 200 ms", ...
  const std::string& LostWhat() const { return line_.LostWhat(); }

  const platform::PortInfo& Port() const { return line_.Port(); }
  uint32_t Rate() const { return line_.Rate(); }
  const protocol::Identity& Identity() const { return line_.Identity(); }
  const protocol::DeviceProfile& Profile() const { return line_.Profile(); }
  // The encoder as a verdict names it: "encoder A12345, QRA03-1B18M-CC14, on sim0".
  std::string Unit() const;

  // One whole cycle of the six requests, `intervalMs` apart (0: each as soon as the last reply
  // is in), every request before `deadline`. kCycleCut, or an exit status other than kExitOk
  // when it could not be read.
  int Cycle(Record& record, uint32_t intervalMs, Clock::time_point start,
            std::optional<Clock::time_point> deadline = std::nullopt);
  // The run's one time line, started at `start` (the command's, as given to Cycle, which
  // stamps its records from it); started anew for another `start`.
  recording::TimeLine& TimeLineFrom(Clock::time_point start);

  // The outcome of an operation run through this session: set once the connection is lost.
  bool Lost() const { return line_.Lost(); }
  const std::vector<std::string>& Failures() const { return failures_; }

  // --- The operations' face.
  bool SendFrame(const ByteString& frame, const char* failure) override;
  void Pause(int32_t ms) override;
  void PollStep() override;
  int32_t Position() const override { return line_.Reading().ST_value; }
  bool PositionInError() const override { return line_.Reading().Encoder_Error; }
  void MultiturnReset() override { MultiturnResetSequence(*this); }
  void Report(const char* failure) override { failures_.push_back(failure); }
  int StatusRequest(ByteString& reply) override;
  ByteString& LoopReply() override { return loopReply_; }
  void Failed(int result) override;
  void Show(const CalibrationPass& pass) override;
  uint32_t Now() const override;
  bool Ending() const override { return Interrupted() || line_.Lost(); }

  // The last poll's reading, and the last self-calibration pass shown.
  const protocol::Reading& LastReading() const { return line_.Reading(); }
  const CalibrationPass& LastPass() const { return pass_; }
  // Starts the polling cycle over at its first request, as switching polling on does.
  void RestartCycle() { index_ = 1; }
  // Ends the progress bar's line on the terminal, where one is shown.
  void EndProgress();

 private:
  // Searches `ports` at `rates` and keeps the encoder's port open: kExitOk, kCycleCut, or
  // kExitNoEncoder (said, with why ports were not used).
  int Search(std::vector<platform::PortInfo> ports, std::span<const uint32_t> rates);
  // The same for the encoder of --serial (see Connect).
  int SearchSerial(std::vector<platform::PortInfo> ports, std::span<const uint32_t> rates);
  // The same through every port, for a command that acts on the only encoder (see Connect).
  int SearchSole(std::vector<platform::PortInfo> ports, std::span<const uint32_t> rates);
  // Waits before searching again for the encoder lost: until a port appears, `ms` pass (none:
  // no limit), the program is to end or `deadline` comes.
  void AwaitPorts(std::optional<uint32_t> ms, std::optional<Clock::time_point> deadline);
  // The ports to search after a port appeared during a search: those appeared first, then the
  // ones not gone through yet.
  std::vector<platform::PortInfo> PortsLeft();
  // Says that no encoder was found on `ports`, and why ports were not used.
  int NoEncoder(const std::vector<platform::PortInfo>& ports);
  // The connection lost at `what`: said once, the port closed.
  void Lose(const std::string& what);
  // Says how the connection was lost, ending a progress bar's line first.
  void SayLost();

  const Options& options_;
  // The line's steps, said on standard error with --verbose; why ports were not used always,
  // when none answered (searching again for a lost encoder, only with --verbose).
  struct Steps : EncoderLine::Face {
    explicit Steps(const Options& o) : options(o) {}
    void Trying(const platform::PortInfo& port) override;
    void NotUsed(const platform::PortInfo& port, const platform::PortProblem& problem) override;
    void Answered(const platform::PortInfo& port, uint32_t rate, Identified who, bool written,
                  bool replied) override;
    void Another(const platform::PortInfo& port, uint32_t rate, const protocol::Identity& another,
                 const protocol::Identity& wanted) override;
    // Stops for the program's end, for a port that has just appeared, and where another encoder
    // could not be told.
    bool Stop() override {
      return Interrupted() || (halted && *halted) || untold || (watched && watched->News());
    }
    const Options& options;
    std::vector<std::string> notUsed;
    std::set<std::string> told;  // the other encoders named since the encoder was lost
    recording::OtherEncoders others;
    const TellAnother* tell = nullptr;  // while searching again
    bool untold = false;                // `tell` said false
    WatchedPorts* watched = nullptr;
    const std::atomic<bool>* halted = nullptr;
    // The ports gone through at every one of `rates` rates (or not usable), and the one under way.
    std::set<std::string> done;
    std::string current;
    size_t rated = 0, rates = 0;
  } steps_{options_};
  // The ports as they come and go; made by the first search.
  std::unique_ptr<WatchedPorts> watched_;
  bool problemSaid_ = false;  // why ports are not watched, said once
  EncoderLine line_{steps_};
  std::atomic<bool> halted_{false};
  uint8_t index_ = 1;  // the next poll step's request, as the window's polling index
  ByteString reply_, loopReply_;
  CalibrationPass pass_;
  bool showing_ = false;  // a progress bar is on the terminal
  std::optional<recording::TimeLine> timeLine_;
  std::vector<std::string> failures_;
};

}  // namespace cli

#include "cli/session.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/link/exchange.h"
#include "core/link/search.h"
#include "core/protocol/tovra_konstante.h"
#include "system/clock.h"

namespace cli {

using platform::INVALID_HANDLE_VALUE;
using platform::PortInfo;
using platform::PortProblem;

namespace {
volatile std::sig_atomic_t g_endSignal = 0;

void OnEndSignal(int signal) {
  if (g_endSignal == 0) g_endSignal = signal;
}
}  // namespace

void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes under way go on: a record is written whole. The handler is used once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

bool Interrupted() {
  return g_endSignal != 0;
}

void EndBySignal() {
  const int signal = g_endSignal;
  if (signal == 0) return;
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal's default action ends the program
}

void Pause(uint32_t ms, std::optional<Clock::time_point> until) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  if (until && *until < end) end = *until;
  for (Clock::time_point now; !Interrupted() && (now = Clock::now()) < end;)
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), end - now));
}

ZeroReadBack JudgeZero(int32_t counts, bool inError, std::optional<int32_t> speed, int32_t cpr,
                       double seconds) {
  if (inError || cpr <= 0) return ZeroReadBack::kNotTaken;
  // Counts past zero either way round.
  const int64_t ahead = ((int64_t{counts} % cpr) + cpr) % cpr;
  const int64_t behind = (cpr - ahead) % cpr;
  if (std::min(ahead, behind) <= 3) return ZeroReadBack::kTook;
  if (!speed || *speed == 0) return ZeroReadBack::kNotTaken;
  // How far the shaft went, with room for a speed that changed meanwhile.
  const double travel = std::abs(static_cast<double>(*speed)) * seconds * 1.5 + 3;
  const int64_t moved = *speed > 0 ? ahead : behind;
  return travel >= cpr || static_cast<double>(moved) <= travel ? ZeroReadBack::kTurned
                                                               : ZeroReadBack::kNotTaken;
}

std::vector<PortInfo> PortsToSearch(const Options& o) {
  std::vector<PortInfo> listed = platform::ListSerialPorts();
  if (o.port.empty()) return listed;
  for (const PortInfo& port : listed)
    if (port.designation == o.port || port.path == o.port) return {port};
  // A device path, or a device's name below /dev.
  if (o.port.find('/') != std::string::npos)
    return {{o.port.substr(o.port.rfind('/') + 1), {}, o.port, {}}};
  return {{o.port, {}, "/dev/" + o.port, {}}};
}

Session::~Session() {
  if (showing_) std::fputs("\n", stderr);
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
}

namespace {
std::string Problem(const PortProblem& problem) {
  if (problem.reason.empty()) return "no such device, or it is gone";
  return problem.reason + (problem.fix.empty() ? "" : "; " + problem.fix);
}
}  // namespace

std::vector<uint32_t> Session::Rates() const {
  if (options_.baud) return {*options_.baud};
  return {kBaudRates.begin(), kBaudRates.end()};
}

int Session::Connect() {
  return Search(PortsToSearch(options_), Rates(), false);
}

int Session::Reconnect(std::optional<Clock::time_point> deadline) {
  const FoundAt last{port_, rate_};
  for (;;) {
    if (Interrupted() || (deadline && Clock::now() >= *deadline)) return kCycleCut;
    std::vector<PortInfo> ports = PortsToSearch(options_);
    std::vector<uint32_t> rates = Rates();
    SameEncoderFirst(ports, rates, last);
    const int status = Search(ports, rates, true);
    if (status != kExitNoEncoder) {
      if (status == kExitOk) {
        lost_ = false;
        index_ = 1;
        Say(port_.designation + " at " + std::to_string(rate_) + ": found again");
      }
      return status;
    }
    cli::Pause(kSearchAgainWhileLostMs, deadline);
  }
}

int Session::Search(const std::vector<PortInfo>& ports, std::span<const uint32_t> rates,
                    bool again) {
  // The search's steps, said on standard error with --verbose; why ports were not used
  // always, when none answered (searching again for a lost encoder, only with --verbose).
  struct CommandLineSearch : SearchSteps {
    CommandLineSearch(Session& s, const std::vector<PortInfo>& p) : session(s), ports(p) {}
    void Trying(size_t port) override {
      if (session.options_.verbose) Say("trying " + ports[port].designation);
    }
    void NotUsed(size_t port, const PortProblem& problem) override {
      notUsed.push_back(ports[port].designation + ": " + Problem(problem));
      if (session.options_.verbose) Say(notUsed.back());
    }
    void AtRate(size_t port, size_t, uint32_t baud) override {
      at = port;
      rate = baud;
    }
    Identified Identify(platform::THandle& handle) override {
      ByteString reply;
      const int result = Exchange(handle, RequestIdentification, IdentificationReplyLength, reply);
      const std::string where = ports[at].designation + " at " + std::to_string(rate);
      if (result == kWriteFailed) {
        platform::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        if (session.options_.verbose) Say(where + ": the request could not be written");
        return Identified::kNothing;
      }
      const auto found = result == kReplyComplete ? protocol::Identify(reply) : std::nullopt;
      if (found) {
        session.identity_ = found->identity;
        session.profile_ = found->profile;
        if (session.options_.verbose) Say(where + ": a Tovra-2 encoder");
        return Identified::kEncoder;
      }
      if (session.options_.verbose)
        Say(where + (reply.empty() ? ": no answer" : ": an answer, but not an encoder's"));
      return NotAnEncoder(true, reply);
    }
    bool Stop() override { return Interrupted(); }

    Session& session;
    const std::vector<PortInfo>& ports;
    size_t at = 0;
    uint32_t rate = 0;
    std::vector<std::string> notUsed;
  } steps(*this, ports);

  const SearchResult result = SearchPorts(ports, rates, handle_, steps);
  if (result.stopped) return kCycleCut;
  if (!result.found && again) return kExitNoEncoder;
  if (!result.found) {
    if (!options_.verbose)
      for (const std::string& line : steps.notUsed) Say(line);
    Say(ports.empty() ? "no encoder found: there is no serial port to search"
                      : "no encoder found on " + (options_.port.empty()
                                                      ? std::to_string(ports.size()) + " port(s)"
                                                      : ports.front().designation));
    return kExitNoEncoder;
  }
  port_ = ports[*result.found];
  rate_ = steps.rate;
  return kExitOk;
}

int Session::Poll(uint8_t index, uint32_t afterRequestMs) {
  const ByteString request(1, PollCommand[index]);
  const int result =
      Exchange(handle_, request, protocol::PollReplyLength(profile_.Multiturn, index), reply_,
               afterRequestMs);
  if (result != kReplyComplete) return result;
  reading_ = *protocol::DecodeReply(reply_, index, profile_);
  return kReplyComplete;
}

void Session::Lose(const std::string& what) {
  if (lost_) return;
  lost_ = true;
  lostWhat_ = what;
  if (showing_) std::fputs("\n", stderr);
  showing_ = false;
  Say(port_.designation + ": " + what + ": the connection is lost");
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

namespace {
std::string Failure(int result, char request) {
  const std::string quoted = std::string("\"") + request + "\"";
  if (result == kReplyMissing) return "no whole reply to " + quoted + " within 200 ms";
  return "the request " + quoted + " could not be written";
}
}  // namespace

int Session::Cycle(Record& record, uint32_t intervalMs, Clock::time_point start,
                   std::optional<Clock::time_point> deadline) {
  for (uint8_t index = 1; index <= 6; ++index) {
    if (intervalMs > 0) cli::Pause(intervalMs, deadline);
    if (Interrupted() || (deadline && Clock::now() >= *deadline)) return kCycleCut;
    const int result = Poll(index, intervalMs == 0 ? 0 : kAfterRequestMs);
    if (result != kReplyComplete) {
      Lose(Failure(result, PollCommand[index]));
      return kExitLost;
    }
    protocol::TakeReply(record, reading_, index);
  }
  record.utc = std::chrono::system_clock::now();
  record.elapsedMs = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return kExitOk;
}

bool Session::SendFrame(const ByteString& frame, const char* failure) {
  const int result = lost_ ? kNoPort : Exchange(handle_, frame, 0, reply_);
  if (result == kReplyComplete) return true;
  if (result == kWriteFailed) Lose("a configuration frame could not be written");
  if (failure) Report(failure);
  return false;
}

void Session::Pause(int32_t ms) {
  cli::Pause(ms > 0 ? static_cast<uint32_t>(ms) : 0);
}

void Session::PollStep() {
  if (lost_) return;
  const uint8_t index = index_;
  index_ = index_ % 6 + 1;
  const int result = Poll(index, kAfterRequestMs);
  if (result != kReplyComplete) Lose(Failure(result, PollCommand[index]));
}

int Session::StatusRequest(ByteString& reply) {
  if (lost_) return kNoPort;
  const int result = Exchange(handle_, RequestSelfCalStatus, SelfCalStatusReplyLength, reply);
  if (result == kWriteFailed) Lose("the request \"i\" could not be written");
  return result;
}

void Session::Failed(int result) {
  Lose(Failure(result, RequestSelfCalStatus[0]));
}

void Session::EndProgress() {
  if (showing_) std::fputs("\n", stderr);
  showing_ = false;
}

void Session::Show(const CalibrationPass& pass) {
  pass_ = pass;
  if (!::isatty(STDERR_FILENO) || options_.json) return;
  // Time against the encoder's limit.
  const int32_t limit = profile_.SelfCalTimeout * 10;
  const int32_t width = 30;
  const int32_t done = limit > 0 ? std::min(width, pass.progress * width / limit) : width;
  std::fprintf(stderr, "\rself-calibration [%s%s] %d.%d s of %d s ",
               std::string(static_cast<size_t>(done), '#').c_str(),
               std::string(static_cast<size_t>(width - done), '.').c_str(), pass.progress / 10,
               pass.progress % 10, profile_.SelfCalTimeout);
  std::fflush(stderr);
  showing_ = true;
}

uint32_t Session::Now() const {
  return platform::GetTickCount();
}

}  // namespace cli

/*
 * Keeps one connection to an encoder for a command: it finds the encoder on the watched serial
 * ports, cycles records off it and stamps them on a time line, and finds it again after the line
 * is lost. The search is chosen from the options: by serial number, one sole encoder for commands
 * that act on it, or the first one found. The file also holds the process-wide end-signal state,
 * which every Session and Pause polls through Interrupted(). Each Session's port watcher puts its
 * wake descriptor in a shared table, so an end signal cuts its waits short. Steps is the
 * searcher's callback object, and it collects what each port turned out to be.
 */
#include "cli/session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/link/exchange.h"
#include "core/link/search.h"
#include "core/link/survey.h"
#include "core/protocol/tovra_konstante.h"
#include "system/clock.h"

namespace cli {

using platform::INVALID_HANDLE_VALUE;
using platform::PortInfo;
using platform::PortProblem;

namespace {
// The first end signal received, written only by the handler; 0 while none has come.
volatile std::sig_atomic_t g_endSignal = 0;
// Where the sessions' waits for ports are woken when the program is asked to end, each as its
// descriptor + 1 (0: none). One a session, and a station has several.
constexpr size_t kWakeSlots = 64;
// Each slot holds a descriptor plus one, so descriptor 0 can be stored and 0 can still mean empty.
// The handler reads these, which is why they must be lock-free.
std::atomic<int> g_wakeDescriptors[kWakeSlots] = {};
static_assert(std::atomic<int>::is_always_lock_free);

// Only the first signal is kept. Each registered descriptor gets an 8-byte value of one written to
// it, to wake whatever waits on it. errno is saved and restored because write may change it under
// the interrupted code.
void OnEndSignal(int signal) {
  if (g_endSignal == 0) g_endSignal = signal;
  const int saved = errno;
  for (const std::atomic<int>& slot : g_wakeDescriptors) {
    const int descriptor = slot.load() - 1;
    if (descriptor < 0) continue;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
  }
  errno = saved;
}

// Claims the first empty slot with a compare-exchange, so sessions on several threads never take
// the same slot.
void WakeOnEnd(int descriptor) {
  for (std::atomic<int>& slot : g_wakeDescriptors) {
    int none = 0;
    if (slot.compare_exchange_strong(none, descriptor + 1)) return;
  }
}

// Clears every slot that holds this descriptor, leaving the other sessions' slots alone.
void NoLongerWakeOnEnd(int descriptor) {
  for (std::atomic<int>& slot : g_wakeDescriptors) {
    int was = descriptor + 1;
    slot.compare_exchange_strong(was, 0);
  }
}
}  // namespace

// Signals that were ignored when the program started stay ignored. With SA_RESETHAND, a second
// signal gets the default action and ends the program at once.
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

// Used when no --port is given: these commands need the encoder to be the only one found
// (SearchSole) rather than the first one.
bool ActsOnTheEncoder(const std::string& command) {
  return command == "zero" || command == "mt-reset" || command == "factory-reset" ||
         command == "selfcal" || command == "check" || command == "ring";
}

// Ends with the caught signal's own default action, so the parent sees the program ended by that
// signal. Buffered output is flushed first, and the signal is unblocked in case it was blocked.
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

// Sleeps at most 10 ms at a time, so an end signal cuts the pause short within about 10 ms. The
// end is the earlier of `ms` from now and `until`.
void Pause(uint32_t ms, std::optional<Clock::time_point> until) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  if (until && *until < end) end = *until;
  for (Clock::time_point now; !Interrupted() && (now = Clock::now()) < end;)
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), end - now));
}

// For a cpr of 4096 and counts of -2: ahead is ((-2 % 4096) + 4096) % 4096 = 4094 and behind is 2,
// and the smaller, 2, is within 3, so the zero took.
ZeroReadBack JudgeZero(int32_t counts, bool inError, std::optional<int32_t> speed, int32_t cpr,
                       double seconds) {
  if (inError || cpr <= 0) return ZeroReadBack::kNotTaken;
  // Counts past zero either way round.
  const int64_t ahead = ((int64_t{counts} % cpr) + cpr) % cpr;
  // The modulo makes an `ahead` of 0 give a `behind` of 0, not cpr.
  const int64_t behind = (cpr - ahead) % cpr;
  if (std::min(ahead, behind) <= 3) return ZeroReadBack::kTook;
  // Away from zero with no speed, or with a speed of 0, the offset cannot be put down to motion.
  if (!speed || *speed == 0) return ZeroReadBack::kNotTaken;
  // How far the shaft went, with room for a speed that changed meanwhile.
  const double travel = std::abs(static_cast<double>(*speed)) * seconds * 1.5 + 3;
  // Moving forward, the counts past zero are those ahead; moving backward, those behind.
  const int64_t moved = *speed > 0 ? ahead : behind;
  // A travel of a whole turn or more could have put the shaft anywhere, so any position counts as
  // turned.
  return travel >= cpr || static_cast<double>(moved) <= travel ? ZeroReadBack::kTurned
                                                               : ZeroReadBack::kNotTaken;
}

std::string Problem(const PortProblem& problem) {
  // A problem with no reason gives this generic text.
  if (problem.reason.empty()) return "no such device, or it is gone";
  return problem.reason + (problem.fix.empty() ? "" : "; " + problem.fix);
}

// The wake descriptor is taken out of the table in the body, before the member watched_ is
// destroyed, so the handler never writes to a closed descriptor. A progress line still showing is
// ended with a newline.
Session::~Session() {
  if (watched_) NoLongerWakeOnEnd(watched_->WakeDescriptor());
  if (showing_) std::fputs("\n", stderr);
}

namespace {
ShownEncoder Shown(const protocol::Identity& identity) {
  return {recording::FieldText(identity.serial), recording::FieldText(identity.partNumber)};
}

std::string Named(const protocol::Identity& identity) {
  return recording::FieldText(identity.serial) + ", " + recording::FieldText(identity.partNumber);
}
}  // namespace

// The first call creates the port watcher and registers its wake descriptor; a session halted
// before that ends its waits at once. An `at` given by a station is taken directly, and the search
// runs only when taking it fails.
int Session::Connect(const EncoderAt* at) {
  if (!watched_) {
    watched_ = std::make_unique<WatchedPorts>(options_.port);
    steps_.watched = watched_.get();
    WakeOnEnd(watched_->WakeDescriptor());
    if (Halted()) watched_->EndWaits();
  }
  if (at && line_.Take(*at)) return kExitOk;
  const std::vector<PortInfo> ports = watched_->Ports();
  const std::vector<uint32_t> rates = RatesToSearch(options_.baud);
  if (!options_.serial.empty()) return SearchSerial(ports, rates);
  if (options_.port.empty() && ActsOnTheEncoder(options_.command)) return SearchSole(ports, rates);
  return Search(ports, rates);
}

void Session::Halt() {
  halted_ = true;
  if (watched_) watched_->EndWaits();
}

bool Session::Halted() const {
  return Interrupted() || halted_;
}

// Surveys every port. A survey stopped by a new port is redone with that port first; one stopped
// by Halt gives kCycleCut.
int Session::SearchSerial(std::vector<PortInfo> ports, std::span<const uint32_t> rates) {
  for (int tries = 0;; ++tries) {
    steps_.notUsed.clear();
    const StationSurvey survey =
        SurveyPorts(ports, rates, [this] { return Halted() || watched_->News(); });
    if (survey.stopped) {
      if (Halted()) return kCycleCut;
      // A port appeared meanwhile: every port again, that one first.
      ports = watched_->Ports();
      platform::AppearedFirst(ports, watched_->TakeAppeared());
      continue;
    }
    const std::vector<EncoderAt> with = survey.WithSerial(options_.serial);
    // A serial number that matches on two ports is a usage error, not a choice between them.
    if (with.size() > 1) {
      Say(SerialAmbiguous(options_.serial, with));
      return kExitUsage;
    }
    if (!with.empty()) {
      if (line_.Take(with.front())) return kExitOk;
      // An encoder found but gone before it could be taken is surveyed for once more; a second
      // such failure ends as "no encoder".
      if (tries == 0) continue;  // gone between the survey and now: surveyed once more
    }
    // Without --verbose, only the problems that may hide an encoder are listed.
    for (const PortNotUsed& port : survey.notUsed)
      if (options_.verbose || MayHideAnEncoder(port.problem))
        Say(port.port.designation + ": " + Problem(port.problem));
    Say("no encoder with serial number " + options_.serial + " found on " +
        std::to_string(ports.size()) + " port(s)");
    return kExitNoEncoder;
  }
}

// The wait is capped at the time left to `deadline`, rounded up so the wait does not end just
// before the deadline; a deadline already passed gives 0. The watcher's problem is said once per
// session.
void Session::AwaitPorts(std::optional<uint32_t> ms, std::optional<Clock::time_point> deadline) {
  if (deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    const uint32_t until = static_cast<uint32_t>(std::max<decltype(left)>(left, 0));
    ms = ms ? std::min(*ms, until) : until;
  }
  if (!problemSaid_ && !watched_->Problem().empty()) Say(watched_->Problem());
  problemSaid_ = true;
  watched_->Wait(ms);
}

// `told` and `others` are cleared, so each loss reports the other encoders again.
int Session::Reconnect(std::optional<Clock::time_point> deadline, const TellAnother& tell) {
  const protocol::Identity lost = Identity();
  steps_.told.clear();
  steps_.others.Clear();
  // Telling points steps_.tell at `tell` only while this call runs, and its destructor clears it
  // on every return, so Steps::Another never calls a callback that has gone out of scope.
  struct Telling {
    Telling(Steps& s, const TellAnother& tell) : steps(s) {
      steps.tell = tell ? &tell : nullptr;
      steps.untold = false;
    }
    ~Telling() { steps.tell = nullptr; }
    Steps& steps;
  } telling(steps_, tell);
  const auto which = options_.anyEncoder ? EncoderLine::Which::kAny : EncoderLine::Which::kSame;
  for (;;) {
    if (Halted() || (deadline && Clock::now() >= *deadline)) return kCycleCut;
    steps_.notUsed.clear();
    // The ports as last read: listed again only when one came or went.
    const SearchResult result = line_.SearchAgain(watched_->Ports(), RatesToSearch(options_.baud),
                                                  which, watched_->TakeAppeared());
    // A callback that failed while the search ran (its output could not be written) ends the
    // reconnection with kExitOutput.
    if (steps_.untold) return kExitOutput;
    if (result.stopped) {
      if (Halted()) return kCycleCut;
      continue;  // a port appeared: searched at once
    }
    // When the search ends without a find, the other encoders seen are told as having left.
    if (!result.found)
      for (const recording::Found& left : steps_.others.SearchEnded())
        if (tell && !tell({left, recording::Another::Stage::kLeft})) return kExitOutput;
    if (result.found) {
      steps_.others.Clear();
      // Polling starts again from the first request of the cycle.
      index_ = 1;
      const std::string where = Port().designation + " at " + std::to_string(Rate());
      if (SameEncoder(Identity(), lost))
        Say(where + ": found again");
      else
        Say(where + ": another encoder, " + Named(Identity()) + ", taken in place of " +
            Named(lost) + " (--any-encoder)");
      return kExitOk;
    }
    // With no port present, the wait lasts until a port appears or the deadline; otherwise the
    // search is tried again after kSearchAgainWhileLostMs.
    AwaitPorts(watched_->Present().empty() ? std::nullopt
                                           : std::optional<uint32_t>(kSearchAgainWhileLostMs),
               deadline);
  }
}

std::string Session::Unit() const {
  return "encoder " + Named(Identity()) + ", on " + Port().designation;
}

// Starts counting anew the rates tried on this port.
void Session::Steps::Trying(const PortInfo& port) {
  current = port.designation;
  rated = 0;
  if (options.verbose) Say("trying " + port.designation);
}

void Session::Steps::NotUsed(const PortInfo& port, const PortProblem& problem) {
  done.insert(port.designation);
  notUsed.push_back(port.designation + ": " + Problem(problem));
  if (options.verbose) Say(notUsed.back());
}

void Session::Steps::Answered(const PortInfo& port, uint32_t rate, Identified who, bool written,
                              bool replied) {
  // A port counts as done once it has been tried at every rate of the search.
  if (++rated == rates) done.insert(current);
  if (!options.verbose) return;
  const std::string where = port.designation + " at " + std::to_string(rate);
  if (!written) return Say(where + ": the request could not be written");
  if (who == Identified::kEncoder) return Say(where + ": a Tovra-2 encoder");
  Say(where + (replied ? ": an answer, but not an encoder's" : ": no answer"));
}

// Each text is said only once per reconnection. When `others.Met` reports the encoder and the
// callback returns false, `untold` is set, which Reconnect turns into kExitOutput.
void Session::Steps::Another(const PortInfo& port, uint32_t rate, const protocol::Identity& another,
                             const protocol::Identity& wanted) {
  done.insert(port.designation);
  const std::string text = AnotherEncoderText(port.designation, Shown(another), Shown(wanted));
  if (told.insert(text).second) Say(text);
  const recording::Found found = recording::FoundOf(port.designation, rate, another);
  if (others.Met(found) && tell && !(*tell)({found, recording::Another::Stage::kSeen}))
    untold = true;
}

// Ports not yet done, plus any that appeared again since, which may now hold an encoder; those
// that appeared go first.
std::vector<PortInfo> Session::PortsLeft() {
  const std::vector<std::string> appeared = watched_->TakeAppeared();
  std::vector<PortInfo> left;
  for (const PortInfo& port : watched_->Ports())
    if (!steps_.done.count(port.designation) ||
        std::find(appeared.begin(), appeared.end(), port.designation) != appeared.end())
      left.push_back(port);
  platform::AppearedFirst(left, appeared);
  return left;
}

// `searched` gathers each port searched, once, across every round, so "no encoder found on N
// port(s)" counts all of them.
int Session::Search(std::vector<PortInfo> ports, std::span<const uint32_t> rates) {
  steps_.notUsed.clear();
  steps_.done.clear();
  steps_.rates = rates.size();
  std::vector<PortInfo> searched;  // every port the search went to, once
  for (;;) {
    for (const PortInfo& port : ports)
      if (std::none_of(searched.begin(), searched.end(),
                       [&](const PortInfo& p) { return p.designation == port.designation; }))
        searched.push_back(port);
    const SearchResult result = line_.Search(ports, rates);
    if (result.found) return kExitOk;
    if (!result.stopped) return NoEncoder(searched);
    if (Interrupted()) return kCycleCut;
    // A search stopped by a new port goes on with only the ports not yet done and those that
    // appeared.
    ports = PortsLeft();
  }
}

// Succeeds only when one encoder is found. Several found list each port and each port that could
// not be searched, and end with kExitUsage.
int Session::SearchSole(std::vector<PortInfo> ports, std::span<const uint32_t> rates) {
  steps_.notUsed.clear();
  Survey survey = line_.SearchAll(ports, rates);
  // A port that appeared meanwhile may hold the encoder too: every port again, that one first.
  while (survey.search.stopped && !Interrupted()) {
    steps_.notUsed.clear();
    ports = watched_->Ports();
    platform::AppearedFirst(ports, watched_->TakeAppeared());
    survey = line_.SearchAll(ports, rates);
  }
  if (survey.search.stopped) return kCycleCut;
  if (survey.encoders.empty()) return NoEncoder(ports);
  if (survey.Sole()) return kExitOk;
  Say(options_.command +
      ": not done: more than one port may hold the encoder to act on; name it with --port:");
  for (const EncoderAt& encoder : survey.encoders)
    Say("  " + encoder.port.designation + ": encoder " + Named(encoder.identity));
  for (const PortNotSearched& port : survey.notSearched)
    Say("  " + port.port.designation + ": could not be searched: " + Problem(port.problem));
  return kExitUsage;
}

// With --verbose, each port's problem was already said as it came, so the lines are repeated only
// without it. With --port, the port named is given instead of a count.
int Session::NoEncoder(const std::vector<PortInfo>& ports) {
  if (!options_.verbose)
    for (const std::string& line : steps_.notUsed) Say(line);
  Say(ports.empty() ? "no encoder found: there is no serial port to search"
                    : "no encoder found on " + (options_.port.empty()
                                                    ? std::to_string(ports.size()) + " port(s)"
                                                    : ports.front().designation));
  return kExitNoEncoder;
}

// line_.Lose tells whether the line was newly lost, so the loss is said only once.
void Session::Lose(const std::string& what) {
  if (line_.Lose(what)) SayLost();
}

void Session::SayLost() {
  if (showing_) std::fputs("\n", stderr);
  showing_ = false;
  Say(Port().designation + ": " + line_.LostWhat() + ": the connection is lost");
}

// `goOn` pauses for the interval, cut short by the deadline, then tells the line whether to carry
// on. A whole record is stamped on the time line of the run from `start`.
int Session::Cycle(Record& record, uint32_t intervalMs, Clock::time_point start,
                   std::optional<Clock::time_point> deadline) {
  const auto goOn = [&](uint32_t ms) {
    if (ms > 0) cli::Pause(ms, deadline);
    return !Halted() && !(deadline && Clock::now() >= *deadline);
  };
  switch (line_.Cycle(record, intervalMs, goOn)) {
    case EncoderLine::CycleEnd::kCut:
      return kCycleCut;
    case EncoderLine::CycleEnd::kLost:
      SayLost();
      return kExitLost;
    case EncoderLine::CycleEnd::kWhole:
      break;
  }
  TimeLineFrom(start).Stamp(record);
  return kExitOk;
}

// A new `start` builds a new time line. The same `start` keeps the one there, so the clock steps
// it has seen are kept until they are taken.
recording::TimeLine& Session::TimeLineFrom(Clock::time_point start) {
  if (!timeLine_ || timeLine_->Start() != start)
    timeLine_.emplace(recording::MachineClocks(), start);
  return *timeLine_;
}

// A frame that could not be written also loses the connection; `failure`, when given, is reported
// for any result short of a complete reply.
bool Session::SendFrame(const ByteString& frame, const char* failure) {
  const int result = line_.Exchange(frame, 0, reply_);
  if (result == kReplyComplete) return true;
  if (result == kWriteFailed) Lose("a configuration frame could not be written");
  if (failure) Report(failure);
  return false;
}

// A negative `ms` pauses for no time.
void Session::Pause(int32_t ms) {
  cli::Pause(ms > 0 ? static_cast<uint32_t>(ms) : 0);
}

void Session::PollStep() {
  if (line_.Lost()) return;
  // Polls with requests 1 to 6 in turn: index_ % 6 + 1 takes 6 back to 1.
  const uint8_t index = index_;
  index_ = index_ % 6 + 1;
  const int result = line_.Poll(index, kAfterRequestMs);
  if (result != kReplyComplete) Lose(ExchangeFailure(result, PollCommand[index]));
}

int Session::StatusRequest(ByteString& reply) {
  // On a lost line nothing is exchanged, and kNoPort is returned.
  if (line_.Lost()) return kNoPort;
  const int result = line_.Exchange(RequestSelfCalStatus, SelfCalStatusReplyLength, reply);
  if (result == kWriteFailed) Lose("the request \"i\" could not be written");
  return result;
}

void Session::Failed(int result) {
  Lose(ExchangeFailure(result, RequestSelfCalStatus[0]));
}

void Session::EndProgress() {
  if (showing_) std::fputs("\n", stderr);
  showing_ = false;
}

// The pass is always kept, but the bar is drawn only when standard error is a terminal and the
// output is not JSON. Progress is in tenths of a second: with a timeout of 60 and a progress of
// 150, the limit is 600 and done is 150 * 30 / 600 = 7, so the bar shows 7 '#' and 23 '.' with
// "15.0 s of 60 s".
void Session::Show(const CalibrationPass& pass) {
  pass_ = pass;
  if (!::isatty(STDERR_FILENO) || options_.json) return;
  // Time against the encoder's limit.
  const int32_t limit = Profile().SelfCalTimeout * 10;
  const int32_t width = 30;
  // A limit of 0 draws the bar full; std::min keeps it at 30 characters once the limit is passed.
  const int32_t done = limit > 0 ? std::min(width, pass.progress * width / limit) : width;
  std::fprintf(stderr, "\rself-calibration [%s%s] %d.%d s of %d s ",
               std::string(static_cast<size_t>(done), '#').c_str(),
               std::string(static_cast<size_t>(width - done), '.').c_str(), pass.progress / 10,
               pass.progress % 10, Profile().SelfCalTimeout);
  std::fflush(stderr);
  showing_ = true;
}

uint32_t Session::Now() const {
  return platform::GetTickCount();
}

}  // namespace cli

/*
 * Drives one encoder over a serial line for a face without a window. Find wraps SearchPorts with a
 * SearchSteps that identifies what answers on each port at each rate and reports it to the Face.
 * Keep records what was found, and Take reopens a port a survey found. Search, SearchAgain,
 * SearchAll and Take each close any open handle first, and on success leave handle_ open with the
 * identity and profile kept. Poll, Cycle and Exchange use that handle until Lose marks the line
 * lost and closes it. After that they return kNoPort until a search keeps an encoder again,
 * because Keep clears lost_.
 */
#include "core/link/encoder_line.h"

#include "core/link/survey.h"
#include "core/protocol/tovra_konstante.h"
#include "system/port_watch.h"

using platform::INVALID_HANDLE_VALUE;
using platform::PortInfo;

// Any result other than kReplyMissing, kNoPort included, reads as a failed write; for example
// result -1 with request 's' gives: no whole reply to "s" within 200 ms.
std::string ExchangeFailure(int result, char request) {
  const std::string quoted = std::string("\"") + request + "\"";
  if (result == kReplyMissing) return "no whole reply to " + quoted + " within 200 ms";
  return "the request " + quoted + " could not be written";
}

// An empty optional gives every rate of kBaudRates in that list's order; a given rate is tried
// alone, even one not in the list.
std::vector<uint32_t> RatesToSearch(std::optional<uint32_t> baud) {
  if (baud) return {*baud};
  return {kBaudRates.begin(), kBaudRates.end()};
}

EncoderLine::~EncoderLine() {
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
}

// No other field of Identity is compared.
bool SameEncoder(const protocol::Identity& a, const protocol::Identity& b) {
  return a.serial == b.serial && a.partNumber == b.partNumber;
}

// Only spaces and tabs at the two ends are cut; inner blanks stay. Example: "  AB 12\t" has its
// first kept character at 2 and its last at 6, giving 6-2+1 = 5 characters, "AB 12"; a field of
// blanks alone gives an empty string.
std::string SerialField(const std::string& field) {
  const size_t first = field.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

// An empty or all-blank `serial` never matches, not even an encoder whose serial field is blank
// too.
bool HasSerial(const protocol::Identity& identity, const std::string& serial) {
  return !SerialField(serial).empty() && SerialField(identity.serial) == SerialField(serial);
}

// The part number is added to both names only when the serial numbers are equal, because the
// serials alone would then not tell the two apart; an empty serial shows as "(no serial number)",
// and the fix is left empty.
platform::PortProblem AnotherEncoderProblem(const ShownEncoder& another,
                                            const ShownEncoder& wanted) {
  const bool bySerial = another.serial != wanted.serial;
  const auto name = [bySerial](const ShownEncoder& e) {
    const std::string serial = e.serial.empty() ? "(no serial number)" : e.serial;
    return bySerial ? serial : serial + " (" + e.partNumber + ")";
  };
  return {"another encoder, " + name(another) + ", not " + name(wanted) + ": still waiting for " +
              name(wanted),
          {}};
}

std::string AnotherEncoderText(const std::string& port, const ShownEncoder& another,
                               const ShownEncoder& wanted) {
  return port + ": " + AnotherEncoderProblem(another, wanted).reason;
}

SearchResult EncoderLine::Find(const std::vector<PortInfo>& ports, std::span<const uint32_t> rates,
                               const protocol::Identity* wanted, platform::THandle& handle,
                               Answer& answer, std::vector<PortNotSearched>* notSearched) {
  // Adapts SearchPorts' index-based steps: each index is turned back into its PortInfo for the
  // face. AtRate records the port and rate, so that Identify can report them and put them into
  // `answer`.
  struct Steps : SearchSteps {
    void Trying(size_t port) override { face.Trying(ports[port]); }
    void NotUsed(size_t port, const platform::PortProblem& problem) override {
      face.NotUsed(ports[port], problem);
      // Only problems that MayHideAnEncoder accepts are collected, and only when a vector is
      // given; Search and SearchAgain pass none.
      if (notSearched && MayHideAnEncoder(problem)) notSearched->push_back({ports[port], problem});
    }
    void AtRate(size_t port, size_t, uint32_t baud) override {
      at = port;
      rate = baud;
    }
    Identified Identify(platform::THandle& h) override {
      ByteString reply;
      // On a failed write the handle is closed and set invalid here, so SearchPorts sees the port
      // as lost and does not close it again; the face hears written false.
      const int result = ::Exchange(h, RequestIdentification, IdentificationReplyLength, reply);
      if (result == kWriteFailed) {
        platform::CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        face.Answered(ports[at], rate, Identified::kNothing, false, false);
        return Identified::kNothing;
      }
      // Only a complete reply is parsed; anything else, even a partial reply, is classed by
      // NotAnEncoder, and `replied` tells the face whether any byte came back.
      const auto found = result == kReplyComplete ? protocol::Identify(reply) : std::nullopt;
      const Identified who = found ? Identified::kEncoder : NotAnEncoder(true, reply);
      face.Answered(ports[at], rate, who, true, !reply.empty());
      if (!found) return who;
      // An encoder other than `wanted` gives kAnother, which makes SearchPorts skip this port's
      // remaining rates and move on; `answer` is left untouched.
      if (wanted && !SameEncoder(found->identity, *wanted)) {
        face.Another(ports[at], rate, found->identity, *wanted);
        return Identified::kAnother;
      }
      // `answer` is filled only for the encoder taken; the caller keeps it through Keep.
      answer = {rate, *found};
      return Identified::kEncoder;
    }
    bool Stop() override { return face.Stop(); }

    Steps(Face& f, const std::vector<PortInfo>& p, const protocol::Identity* w, Answer& a,
          std::vector<PortNotSearched>* n)
        : face(f), ports(p), wanted(w), answer(a), notSearched(n) {}
    Face& face;
    const std::vector<PortInfo>& ports;
    const protocol::Identity* wanted;
    Answer& answer;
    std::vector<PortNotSearched>* notSearched;
    size_t at = 0;
    uint32_t rate = 0;
  } steps(face_, ports, wanted, answer, notSearched);

  // The caller's handle is closed first, so SearchPorts starts with none open; on success `handle`
  // is left holding the found port open.
  if (handle != INVALID_HANDLE_VALUE) platform::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  return SearchPorts(ports, rates, handle, steps);
}

// Clearing lost_ lets Poll and Exchange work again, and setting known_ lets a later SearchAgain
// with kSame insist on this identity; handle_ is not touched here, so callers must have set it.
void EncoderLine::Keep(const PortInfo& port, const Answer& answer) {
  found_ = {port, answer.rate};
  identity_ = answer.who.identity;
  profile_ = answer.who.profile;
  lost_ = false;
  known_ = true;
}

// No wanted identity: the first encoder that answers is taken.
SearchResult EncoderLine::Search(const std::vector<PortInfo>& ports,
                                 std::span<const uint32_t> rates) {
  Answer answer;
  const SearchResult result = Find(ports, rates, nullptr, handle_, answer, nullptr);
  if (result.found) Keep(ports[*result.found], answer);
  return result;
}

// Order matters: SameEncoderFirst moves the last port and rate to the front, then AppearedFirst
// puts newly appeared ports ahead of those. Before any encoder was found (known_ false), kSame
// acts as kAny.
SearchResult EncoderLine::SearchAgain(std::vector<PortInfo> ports, std::vector<uint32_t> rates,
                                      Which which, const std::vector<std::string>& appeared) {
  SameEncoderFirst(ports, rates, found_);
  platform::AppearedFirst(ports, appeared);
  const protocol::Identity* wanted = which == Which::kSame && known_ ? &identity_ : nullptr;
  Answer answer;
  const SearchResult result = Find(ports, rates, wanted, handle_, answer, nullptr);
  if (result.found) Keep(ports[*result.found], answer);
  return result;
}

// Every port is told as tried up front, since SurveyPorts goes through them all at once rather
// than one by one.
Survey EncoderLine::SearchAll(const std::vector<PortInfo>& ports, std::span<const uint32_t> rates) {
  Survey survey;
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  for (const PortInfo& port : ports) face_.Trying(port);
  const StationSurvey station = SurveyPorts(ports, rates, [this] { return face_.Stop(); });
  for (const PortNotUsed& port : station.notUsed) {
    // A port that opened and stayed silent, or went, is no problem to tell.
    if (port.problem != kNothingAnswered && port.problem != kGoneWhileSearched)
      face_.NotUsed(port.port, port.problem);
    // Ports are added here whether or not they were told to the face above.
    if (MayHideAnEncoder(port.problem)) survey.notSearched.push_back({port.port, port.problem});
  }
  // A stopped survey keeps nothing open and returns no encoders.
  if (station.stopped) {
    survey.search = {std::nullopt, true};
    return survey;
  }
  survey.encoders = station.encoders;
  // The first that still answers where it was found is kept.
  for (const EncoderAt& encoder : survey.encoders) {
    // Each encoder is reopened in turn, and one that no longer answers there as itself is skipped;
    // its index is then found again in `ports` by designation.
    if (!Take(encoder)) continue;
    for (size_t i = 0; i < ports.size(); ++i)
      if (ports[i].designation == encoder.port.designation) survey.search.found = i;
    break;
  }
  return survey;
}

bool EncoderLine::Take(const EncoderAt& encoder) {
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  // Only the receive side is aborted here; Exchange clears both buffers again before it writes.
  const platform::THandle handle = platform::CreateFileW(encoder.port.path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  platform::DCB dcb;
  platform::GetCommState(handle, dcb);
  dcb.BaudRate = encoder.rate;
  dcb.ByteSize = 8;
  dcb.StopBits = platform::ONESTOPBIT;
  dcb.Parity = platform::NOPARITY;
  platform::SetCommState(handle, dcb);
  platform::PurgeComm(handle, platform::PURGE_RXABORT);
  ByteString reply;
  const int result = ::Exchange(handle, RequestIdentification, IdentificationReplyLength, reply);
  const auto who = result == kReplyComplete ? protocol::Identify(reply) : std::nullopt;
  // A missing reply or a different encoder closes the port, so handle_ stays invalid and found_
  // keeps its earlier value.
  if (!who || !SameEncoder(who->identity, encoder.identity)) {
    platform::CloseHandle(handle);
    return false;
  }
  handle_ = handle;
  Keep(encoder.port, {encoder.rate, *who});
  return true;
}

// The expected length depends on Multiturn and on `index`. Only a complete reply replaces
// reading_; after a failure, reading_ still holds the previous reading.
int EncoderLine::Poll(uint8_t index, uint32_t afterRequestMs) {
  if (lost_ || handle_ == INVALID_HANDLE_VALUE) return kNoPort;
  const ByteString request(1, PollCommand[index]);
  const int result =
      ::Exchange(handle_, request, protocol::PollReplyLength(profile_.Multiturn, index), reply_,
                 afterRequestMs);
  if (result != kReplyComplete) return result;
  reading_ = *protocol::DecodeReply(reply_, index, profile_);
  return kReplyComplete;
}

// Indexes go 1 to 6 in order, with goOn asked before each one, so a false before the first leaves
// `reading` untouched. After a kLost, a later cycle ends kLost again at once: Poll gives kNoPort
// and Lose keeps the first words.
EncoderLine::CycleEnd EncoderLine::Cycle(protocol::CycleReading& reading, uint32_t intervalMs,
                                         const std::function<bool(uint32_t)>& goOn) {
  for (uint8_t index = 1; index <= 6; ++index) {
    if (!goOn(intervalMs)) return CycleEnd::kCut;
    // With an interval of 0 no pause follows the request; otherwise the window's kAfterRequestMs.
    const int result = Poll(index, intervalMs == 0 ? 0 : kAfterRequestMs);
    if (result != kReplyComplete) {
      Lose(ExchangeFailure(result, PollCommand[index]));
      return CycleEnd::kLost;
    }
    protocol::TakeReply(reading, reading_, index);
  }
  return CycleEnd::kWhole;
}

// Uses Exchange's default pause after the request.
int EncoderLine::Exchange(const ByteString& request, int32_t expected, ByteString& reply) {
  if (lost_ || handle_ == INVALID_HANDLE_VALUE) return kNoPort;
  return ::Exchange(handle_, request, expected, reply);
}

// Only the first loss is recorded. The identity and found port stay, so that SearchAgain can look
// for the same encoder.
bool EncoderLine::Lose(const std::string& what) {
  if (lost_) return false;
  lost_ = true;
  lostWhat_ = what;
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return true;
}

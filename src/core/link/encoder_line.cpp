#include "core/link/encoder_line.h"

#include "core/protocol/tovra_konstante.h"

using platform::INVALID_HANDLE_VALUE;
using platform::PortInfo;

std::string ExchangeFailure(int result, char request) {
  const std::string quoted = std::string("\"") + request + "\"";
  if (result == kReplyMissing) return "no whole reply to " + quoted + " within 200 ms";
  return "the request " + quoted + " could not be written";
}

std::vector<uint32_t> RatesToSearch(std::optional<uint32_t> baud) {
  if (baud) return {*baud};
  return {kBaudRates.begin(), kBaudRates.end()};
}

EncoderLine::~EncoderLine() {
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
}

SearchResult EncoderLine::Search(const std::vector<PortInfo>& ports,
                                 std::span<const uint32_t> rates) {
  struct Steps : SearchSteps {
    Steps(EncoderLine& l, const std::vector<PortInfo>& p) : line(l), ports(p) {}
    void Trying(size_t port) override { line.face_.Trying(ports[port]); }
    void NotUsed(size_t port, const platform::PortProblem& problem) override {
      line.face_.NotUsed(ports[port], problem);
    }
    void AtRate(size_t port, size_t, uint32_t baud) override {
      at = port;
      rate = baud;
    }
    Identified Identify(platform::THandle& handle) override {
      ByteString reply;
      const int result =
          ::Exchange(handle, RequestIdentification, IdentificationReplyLength, reply);
      if (result == kWriteFailed) {
        platform::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        line.face_.Answered(ports[at], rate, Identified::kNothing, false, false);
        return Identified::kNothing;
      }
      const auto found = result == kReplyComplete ? protocol::Identify(reply) : std::nullopt;
      const Identified who = found ? Identified::kEncoder : NotAnEncoder(true, reply);
      if (found) {
        line.identity_ = found->identity;
        line.profile_ = found->profile;
      }
      line.face_.Answered(ports[at], rate, who, true, !reply.empty());
      return who;
    }
    bool Stop() override { return line.face_.Stop(); }

    EncoderLine& line;
    const std::vector<PortInfo>& ports;
    size_t at = 0;
    uint32_t rate = 0;
  } steps(*this, ports);

  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  const SearchResult result = SearchPorts(ports, rates, handle_, steps);
  if (result.found) {
    found_ = {ports[*result.found], steps.rate};
    lost_ = false;
  }
  return result;
}

SearchResult EncoderLine::SearchAgain(std::vector<PortInfo> ports, std::vector<uint32_t> rates) {
  SameEncoderFirst(ports, rates, found_);
  return Search(ports, rates);
}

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

EncoderLine::CycleEnd EncoderLine::Cycle(protocol::CycleReading& reading, uint32_t intervalMs,
                                         const std::function<bool(uint32_t)>& goOn) {
  for (uint8_t index = 1; index <= 6; ++index) {
    if (!goOn(intervalMs)) return CycleEnd::kCut;
    const int result = Poll(index, intervalMs == 0 ? 0 : kAfterRequestMs);
    if (result != kReplyComplete) {
      Lose(ExchangeFailure(result, PollCommand[index]));
      return CycleEnd::kLost;
    }
    protocol::TakeReply(reading, reading_, index);
  }
  return CycleEnd::kWhole;
}

int EncoderLine::Exchange(const ByteString& request, int32_t expected, ByteString& reply) {
  if (lost_ || handle_ == INVALID_HANDLE_VALUE) return kNoPort;
  return ::Exchange(handle_, request, expected, reply);
}

bool EncoderLine::Lose(const std::string& what) {
  if (lost_) return false;
  lost_ = true;
  lostWhat_ = what;
  if (handle_ != INVALID_HANDLE_VALUE) platform::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return true;
}

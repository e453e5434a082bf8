// The encoder on a serial line for a face without a window (the command line, the scope): found
// by the search, identified, polled a cycle at a time, and found again when it was lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/link/exchange.h"
#include "core/link/search.h"
#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "system/comm.h"

// What a poll request's failed exchange says: "no whole reply to "s" within 200 ms", "the
// request "s" could not be written".
std::string ExchangeFailure(int result, char request);

// The rates a search tries: `baud` alone where one is given, else every one.
std::vector<uint32_t> RatesToSearch(std::optional<uint32_t> baud);

class EncoderLine {
 public:
  // What the line tells its face as it searches, and asks it.
  class Face {
   public:
    virtual ~Face() = default;
    virtual void Trying(const platform::PortInfo& /*port*/) {}
    virtual void NotUsed(const platform::PortInfo& /*port*/,
                         const platform::PortProblem& /*problem*/) {}
    // What answered an identification request on `port` at `rate`; `written` false: the
    // request could not be written (the port is closed).
    virtual void Answered(const platform::PortInfo& /*port*/, uint32_t /*rate*/, Identified /*who*/,
                          bool /*written*/, bool /*replied*/) {}
    // Whether the search is to stop (the program is ending).
    virtual bool Stop() = 0;
  };

  explicit EncoderLine(Face& face) : face_(face) {}
  ~EncoderLine();
  EncoderLine(const EncoderLine&) = delete;
  EncoderLine& operator=(const EncoderLine&) = delete;

  // Searches `ports` at `rates` and keeps the encoder's port open; identity and profile read.
  SearchResult Search(const std::vector<platform::PortInfo>& ports,
                      std::span<const uint32_t> rates);
  // The same after the encoder was lost: its own port and rate first (SameEncoderFirst).
  SearchResult SearchAgain(std::vector<platform::PortInfo> ports, std::vector<uint32_t> rates);

  // Poll request `index` (1 to 6), the exchange pausing `afterRequestMs` after the request (see
  // Exchange): kReplyComplete and the reading decoded, or the exchange's failure.
  int Poll(uint8_t index, uint32_t afterRequestMs);
  // How a polling cycle ended.
  enum class CycleEnd { kWhole, kCut, kLost };
  // One whole cycle of the six poll requests taken into `reading` (protocol::TakeReply).
  // Before each request `goOn(intervalMs)` pauses (where the interval is above 0) and says
  // whether to go on: false cuts the cycle short. A request without a whole reply loses the
  // connection (Lose, with ExchangeFailure's words).
  CycleEnd Cycle(protocol::CycleReading& reading, uint32_t intervalMs,
                 const std::function<bool(uint32_t intervalMs)>& goOn);
  // Any other exchange on the open line (kNoPort once lost).
  int Exchange(const ByteString& request, int32_t expected, ByteString& reply);

  // The connection lost at `what`: the port closed. False when it was lost already.
  bool Lose(const std::string& what);
  bool Lost() const { return lost_; }
  const std::string& LostWhat() const { return lostWhat_; }

  const platform::PortInfo& Port() const { return found_.port; }
  uint32_t Rate() const { return found_.rate; }
  const protocol::Identity& Identity() const { return identity_; }
  const protocol::DeviceProfile& Profile() const { return profile_; }
  // The last poll's reading.
  const protocol::Reading& Reading() const { return reading_; }

 private:
  Face& face_;
  platform::THandle handle_ = platform::INVALID_HANDLE_VALUE;
  FoundAt found_;
  protocol::Identity identity_;
  protocol::DeviceProfile profile_;
  protocol::Reading reading_;
  ByteString reply_;
  bool lost_ = false;
  std::string lostWhat_;
};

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

// Whether `a` and `b` are one encoder: the same serial number and the same part number.
bool SameEncoder(const protocol::Identity& a, const protocol::Identity& b);
// A serial or part number's field without the blanks it is padded with.
std::string SerialField(const std::string& field);
// Whether `identity` is an encoder the serial number `serial` (as --serial gives it) names: the
// field without its padding.
bool HasSerial(const protocol::Identity& identity, const std::string& serial);

// An encoder as the user is told of it: its serial and part numbers as shown (printable).
struct ShownEncoder {
  std::string serial;
  std::string partNumber;
};
// What a face says of `another` encoder found on `port` while it waits for `wanted`: "ttyUSB0:
// another encoder, BBB222, not AAA111: still waiting for AAA111". Each is named by its serial
// number, and by its part number too where the serial numbers are the same.
std::string AnotherEncoderText(const std::string& port, const ShownEncoder& another,
                               const ShownEncoder& wanted);
// The same as a port's problem, for a face that tells it as it tells why a port is not used:
// the text without the port.
platform::PortProblem AnotherEncoderProblem(const ShownEncoder& another,
                                            const ShownEncoder& wanted);

// An encoder a search found: where, at what rate, and which one.
struct EncoderAt {
  platform::PortInfo port;
  uint32_t rate = 0;
  protocol::Identity identity;
};
// A port that may hide an encoder (MayHideAnEncoder), and why it could not be searched.
struct PortNotSearched {
  platform::PortInfo port;
  platform::PortProblem problem;
};
// What a search through every port found.
struct Survey {
  SearchResult search;                       // the first encoder found, kept open; or stopped
  std::vector<EncoderAt> encoders;           // every encoder found, in the ports' order
  std::vector<PortNotSearched> notSearched;  // where one may be that could not be searched
  // Whether the encoder kept is the only one that could be there.
  bool Sole() const { return encoders.size() == 1 && notSearched.empty(); }
};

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
    // An encoder answered on `port` at `rate` that is not the one searched for (`wanted`): its
    // port is closed again, and the search goes on at the next port.
    virtual void Another(const platform::PortInfo& /*port*/, uint32_t /*rate*/,
                         const protocol::Identity& /*another*/,
                         const protocol::Identity& /*wanted*/) {}
    // Whether the search is to stop (the program is ending).
    virtual bool Stop() = 0;
  };
  // Which encoder a search for one that was lost takes.
  enum class Which {
    kSame,  // only the one it lost (SameEncoder); another is told to the face and passed by
    kAny,   // the first that answers
  };

  explicit EncoderLine(Face& face) : face_(face) {}
  ~EncoderLine();
  EncoderLine(const EncoderLine&) = delete;
  EncoderLine& operator=(const EncoderLine&) = delete;

  // Searches `ports` at `rates` and keeps the encoder's port open; identity and profile read.
  SearchResult Search(const std::vector<platform::PortInfo>& ports,
                      std::span<const uint32_t> rates);
  // The same after the encoder was lost: the ports named in `appeared` first, the latest first
  // (platform::AppearedFirst), then its own port and rate (SameEncoderFirst), and only that
  // encoder taken (`which`; any where none was found before).
  SearchResult SearchAgain(std::vector<platform::PortInfo> ports, std::vector<uint32_t> rates,
                           Which which = Which::kSame,
                           const std::vector<std::string>& appeared = {});
  // Searches every one of `ports` at once (SurveyPorts) and keeps the first encoder found open,
  // as Search does; the others found are told with the ports that may hide one. Every port is
  // gone through: the search takes as long as the slowest port's.
  Survey SearchAll(const std::vector<platform::PortInfo>& ports, std::span<const uint32_t> rates);

  // Opens `encoder` where a survey found it, at its rate, and keeps it when it still answers
  // there as that encoder (identity and profile read); false, and nothing open, otherwise.
  bool Take(const EncoderAt& encoder);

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
  // What answered, where the search found an encoder.
  struct Answer {
    uint32_t rate = 0;
    protocol::Identification who;
  };
  // Searches `ports` at `rates` into `handle` (closed first where open); an encoder other than
  // `wanted` (where given) passed by, and the ports that may hide one added to `notSearched`
  // (where given).
  SearchResult Find(const std::vector<platform::PortInfo>& ports, std::span<const uint32_t> rates,
                    const protocol::Identity* wanted, platform::THandle& handle, Answer& answer,
                    std::vector<PortNotSearched>* notSearched);
  // The encoder `answer` names kept: found at `port`, its port open in handle_.
  void Keep(const platform::PortInfo& port, const Answer& answer);

  Face& face_;
  platform::THandle handle_ = platform::INVALID_HANDLE_VALUE;
  FoundAt found_;
  protocol::Identity identity_;
  protocol::DeviceProfile profile_;
  protocol::Reading reading_;
  ByteString reply_;
  bool lost_ = false;
  bool known_ = false;  // an encoder was found: identity_ says which
  std::string lostWhat_;
};

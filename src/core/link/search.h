// Finding the encoder without any window: every port at every rate, each step told to the
// face that runs the search (the window's list and rate group, or the command line).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol/bytes.h"
#include "system/comm.h"

// Line speeds by the baud-rate group's item index; 1000000 is tried before 921600.
inline constexpr std::array<uint32_t, 7> kBaudRates = {115200, 128000,  230400, 256000,
                                                       500000, 1000000, 921600};

// The ports a search tries, in order: every listed port, or the one `port` names (a listed
// port's name or path, else a device path, else a name below /dev).
std::vector<platform::PortInfo> PortsToSearch(const std::string& port);
// The same from the ports `listed` (as a port watch last read them).
std::vector<platform::PortInfo> PortsToSearch(const std::string& port,
                                              const std::vector<platform::PortInfo>& listed);

// Where the encoder was found: to look there first when it is lost.
struct FoundAt {
  platform::PortInfo port;
  uint32_t rate = 0;
};
// A search for the encoder last found at `last`: its own port first — the port of the same USB
// adapter (by its serial number) where that has one, else the port of the same name — then the
// others in their order; its rate first, then the others in theirs.
void SameEncoderFirst(std::vector<platform::PortInfo>& ports, std::vector<uint32_t>& rates,
                      const FoundAt& last);

// How long detection waits before each later search.
inline constexpr uint32_t kSearchAgainMs = 800;

// The port list's entry for a port: the designation, two blanks, at most 10 characters of the
// device's description.
std::string PortEntry(const platform::PortInfo& port);

// The designation an entry begins with: its text up to the first blank (all of it without one).
std::string EntryDesignation(const std::string& entry);

// A port that opened, where something answered at some rate but never as an encoder.
inline const platform::PortProblem kNotAnEncoder{
    "something answers, but not as a Tovra-2 encoder",
    "check which device is on this port, its cable and its power"};

// What the search tells the user about the ports it cannot use: each port's problem once per
// run of the program (told again only when it changes), and the last one as the entry's hint.
// What it told of a process holding a port it takes back once that no longer holds it.
class PortNotices {
 public:
  // The line that tells of `problem` on the port `designation`, or nothing: told already, or
  // nothing worth telling (an empty reason). The problem counts as the port's in this search.
  std::optional<std::string> Note(const std::string& designation,
                                  const platform::PortProblem& problem);
  // The entry's hint: the port's last problem; empty when it had none or has since been used.
  std::string Hint(const std::string& designation) const;
  void Clear(const std::string& designation) { hints_.erase(designation); }
  // A search is over that went through the ports `tried` (the others it did not reach, or they
  // are gone). The lines told of a process holding a port that this search found without that
  // problem, or of a process that `runs` says no longer runs: taken back (their hints too, and
  // they may be told again), and returned to be taken out of sight.
  std::vector<std::string> SearchOver(const std::vector<std::string>& tried,
                                      const std::function<bool(int64_t pid)>& runs);

 private:
  struct Told {
    std::string line;
    int64_t process = 0;  // the process it says holds the port; 0: none
  };
  std::map<std::pair<std::string, std::string>, Told> told_;  // by port and reason
  std::map<std::string, std::string> hints_;
  std::map<std::string, std::string> found_;  // each port's reason in the search under way
};

// Whether a port that could not be used may hold an encoder the search could not reach: another
// program holds it or its lock, or this user may not open it. Not a port that is gone, nor one
// left alone on purpose (the system's console, a terminal of logins or of a session, another
// user's terminal), nor one that opened and answered as something else.
bool MayHideAnEncoder(const platform::PortProblem& problem);

// How an identification went.
enum class Identified {
  kEncoder,        // the expected header
  kNothing,        // no reply, or the port was lost
  kSomethingElse,  // bytes came back, but not an encoder's
  kAnother,        // an encoder, but not the one searched for: its port is closed again
};
// What an identification request that found no encoder found: nothing when the request could
// not be `written` or no byte came back, else something that is not an encoder.
inline Identified NotAnEncoder(bool written, const ByteString& reply) {
  return written && !reply.empty() ? Identified::kSomethingElse : Identified::kNothing;
}

// What a search does step by step, for its face to show, to act on, or to stop it.
class SearchSteps {
 public:
  virtual ~SearchSteps() = default;
  // About to open port `port` (an index into the ports searched).
  virtual void Trying(size_t /*port*/) {}
  // Port `port` cannot be used, and why (an empty reason: nothing worth telling).
  virtual void NotUsed(size_t /*port*/, const platform::PortProblem& /*problem*/) {}
  // About to ask at `rate` (the `index`-th of the rates searched).
  virtual void AtRate(size_t /*port*/, size_t /*index*/, uint32_t /*rate*/) {}
  // Asks the device on `handle` who it is. A face that loses the port meanwhile closes it and
  // sets `handle` to INVALID_HANDLE_VALUE; the other rates then meet a closed port.
  virtual Identified Identify(platform::THandle& handle) = 0;
  // Port `port` answered at no rate and was closed again.
  virtual void Closed(size_t /*port*/) {}
  // Whether the search is to stop at once (the program ending), asked after every rate and port.
  virtual bool Stop() { return false; }
};

struct SearchResult {
  std::optional<size_t> found;  // the port that answered, left open in the handle
  bool stopped = false;         // Stop() said so: the handle is as it was then
};

// Searches `ports` in order, each at every one of `rates` in order, 8 data bits, no parity,
// one stop bit: the first that identifies as an encoder is kept open in `handle` at the rate
// that answered. Each port that opens and does not answer, or answers as another encoder than
// the one searched for (kAnother: no other rate is tried there), is closed again before the
// next is opened.
SearchResult SearchPorts(const std::vector<platform::PortInfo>& ports,
                         std::span<const uint32_t> rates, platform::THandle& handle,
                         SearchSteps& steps);

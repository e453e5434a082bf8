// Finding the encoder: every listed port at every rate.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/comm.h"

// Line speeds by the baud-rate group's item index; 1000000 is tried before 921600.
inline constexpr std::array<uint32_t, 7> kBaudRates = {115200, 128000,  230400, 256000,
                                                       500000, 1000000, 921600};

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
class PortNotices {
 public:
  // The line that tells of `problem` on the port `designation`, or nothing: told already, or
  // nothing worth telling (an empty reason).
  std::optional<std::string> Note(const std::string& designation,
                                  const platform::PortProblem& problem);
  // The entry's hint: the port's last problem; empty when it had none or has since been used.
  std::string Hint(const std::string& designation) const;
  void Clear(const std::string& designation) { hints_.erase(designation); }

 private:
  std::set<std::pair<std::string, std::string>> told_;  // port and reason
  std::map<std::string, std::string> hints_;
};

// Every encoder on the machine's ports found at once: each port opened and asked at every rate as
// a search asks, all of them side by side on one loop, so silent ports cost one port's time and
// not their sum.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/link/encoder_line.h"
#include "system/comm.h"

// A port where no encoder was found, and why.
struct PortNotUsed {
  platform::PortInfo port;
  platform::PortProblem problem;
};

// Why a port that opened was not used.
inline const platform::PortProblem kNothingAnswered{
    "nothing answered at any rate tried", "check the encoder's cable, its power and its rate"};
inline const platform::PortProblem kGoneWhileSearched{"gone while it was searched", ""};

struct StationSurvey {
  std::vector<EncoderAt> encoders;   // every encoder found, in the ports' order
  std::vector<PortNotUsed> notUsed;  // every other port, in the ports' order
  bool stopped = false;              // stop() said so: what was found so far
  // The encoders whose serial number is `serial` (HasSerial).
  std::vector<EncoderAt> WithSerial(const std::string& serial) const;
};

// What a face says when more than one encoder has the serial number asked for: "--serial
// P10001: more than one encoder has this serial number: on sim0 (QRA03-1B18M-CC14), on sim1
// (QRA03-1B18M-CC14); name one with --port".
std::string SerialAmbiguous(const std::string& serial, const std::vector<EncoderAt>& encoders);
// The same where more than one that `survey` found has `serial`; nothing where at most one has.
std::optional<std::string> SerialAmbiguity(const StationSurvey& survey, const std::string& serial);

// Opens every one of `ports` and asks each at `rates` in order (8 data bits, no parity, one stop
// bit) until it answers as an encoder, at another rate or as something else, or not at all. Every
// port is closed again at the end: what was found is named, not kept. `stop`, asked between
// waits, ends the survey early.
StationSurvey SurveyPorts(const std::vector<platform::PortInfo>& ports,
                          std::span<const uint32_t> rates, const std::function<bool()>& stop = {});

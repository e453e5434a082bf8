// The command line of tovra2-sim.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sim/engine.h"

namespace sim {

// The signal level's noise, in counts, of a ring off centre when no other is given.
inline constexpr int kRingLevelNoise = 3;

// The most encoders one program starts.
inline constexpr int kMaxEncoders = 16;

struct SimOptions {
  EncoderConfig encoder;
  uint32_t baud = 115200;
  std::string name = "sim0";  // the virtual port's name
  std::string log;            // request log file; empty: none
  int count = 1;              // encoders started, each on a port of its own
  bool noiseAtOtherRates = false;
  int unplugAfterSeconds = -1;  // -1: never
  bool help = false;
  bool version = false;
};

// The options in `args` (without the program name), or the error to show.
std::variant<SimOptions, std::string> ParseSimOptions(const std::vector<std::string>& args);

// The `index`-th (from 0) of texts counted on from `first`: its trailing decimal digits with
// `index` added, as wide as they were at least (A12345, A12346; sim09, sim10; A99, A100). A text
// without trailing digits is itself first, then has 1, 2, ... appended (bench, bench1, bench2).
std::string CountedOn(const std::string& first, int index);

// The options of the `index`-th (from 0) of the o.count encoders: serial number and port name
// counted on from those given; with several, each its own log, the port's name before the
// file's suffix (sim.log: sim.sim0.log, sim.sim1.log; sim: sim.sim0). One encoder's are `o`.
SimOptions EncoderOptions(const SimOptions& o, int index);

// What --help prints.
std::string SimUsage();

}  // namespace sim

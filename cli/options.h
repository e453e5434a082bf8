// The command line of tovra2-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

// Exit statuses. A command stopped by Ctrl+C, a terminate or a hang-up signal ends by that
// signal itself once its port is closed (128 + its number in the shell).
enum Exit : int {
  kExitOk = 0,           // success, or every check passed
  kExitFailed = 1,       // a check failed, or the device reported a failed operation
  kExitUsage = 2,        // the command line is wrong
  kExitNoEncoder = 3,    // no encoder found
  kExitLost = 4,         // the connection was lost while the command ran
  kExitOutput = 5,       // standard output or the --output file could not be written
  kExitUnconfirmed = 6,  // done, but the read-back cannot confirm it: the shaft turned
  kExitAnother = 7,      // read --any-encoder: another encoder taken, which a CSV cannot tell
  kExitNotJudged = 8,    // check, ring: the circle or the turns not read enough, nothing failed
};

enum class Format { kText, kCsv, kJsonLines };

struct Options {
  std::string command;
  // Common.
  std::string port;    // a listed port, a virtual port's name or a device path
  std::string serial;  // --serial: only the encoder of this serial number
  // Every --port and --serial given (read, check and ring take several: a station, where each
  // names an encoder), and --all: every encoder on the ports searched.
  std::vector<std::string> ports, serials;
  bool all = false;
  std::optional<uint32_t> baud;  // skips the rate search
  bool json = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  // read, watch, check.
  int64_t count = -1;      // records; -1: no limit
  double duration = -1;    // seconds; -1: no limit
  uint32_t interval = 50;  // ms between requests; 0: as fast as the line allows
  Format format = Format::kText;
  std::string output;      // file for read's records; empty: standard output
  bool append = false;     // add to the --output file
  bool reconnect = false;  // search again for a lost encoder and go on
  // --reconnect takes any encoder, not only the one lost.
  bool anyEncoder = false;
  // factory-reset.
  bool yes = false;
  // zero, mt-reset, factory-reset, selfcal: a JSON-lines file their events are added to.
  std::string log;
  // check.
  std::string part;  // a pattern for the part number (* and ?)
  std::optional<uint32_t> minSignal;
  std::optional<int32_t> maxTemperature;
  std::optional<std::pair<double, double>> airGap;  // µm
  std::vector<std::string> forbid;                  // flag names as given
  std::optional<uint16_t> forbidden;                // their bits; none: every error flag
  int64_t samples = 5;                              // full cycles read for the check
  double maxTime = 30;  // seconds the circle is read for at most, for its criteria
  // ring.
  int64_t turns = 3;                      // whole turns read at least
  std::optional<double> maxEccentricity;  // µm
  // Whom and what the report is for: --work-order, --customer, --machine, --operator.
  std::string workOrder, customer, machine, operatorName;
  // stats: the recording read, and the stretch of it as typed (recording::ParseTypedTime).
  std::string file;
  std::optional<std::string> from, to;

  // Whether the command acts on several encoders at once: --all, or more than one --port or
  // more than one --serial (one of each: the encoder of that serial number on that port).
  bool Station() const { return all || ports.size() > 1 || serials.size() > 1; }
};

// The options in `args` (without the program's name), or what is wrong with them.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

// What --help prints.
std::string Usage();

// The commands there are.
bool KnownCommand(const std::string& command);

// A flag name as typed ("ext-magn-field", "Ext Magn Field") in the form it is compared in.
std::string FlagKey(const std::string& name);

// The status word's bit a flag name stands for (its name or its panel's caption, in the form
// FlagKey compares); 0 for no flag.
uint16_t FlagMask(const std::string& name);

}  // namespace cli

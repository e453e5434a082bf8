/*
 * Turns the simulator's command line into SimOptions, or into the first error message to show.
 * Each argument is either a bare flag or an option from kValueOptions that consumes the next
 * argument, and Whole, Real or a fixed list checks that value against its range. Rate and
 * direction, the level noise and the serial's room for --count are settled only after the loop.
 * CountedOn and EncoderOptions then derive each encoder's serial, port name and log file when
 * several are started, and SimUsage is the matching help text.
 */
#include "sim/options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "core/protocol/profile.h"

namespace sim {

namespace {

// A whole number within [low, high], or an error naming the option and its range.
bool Whole(const std::string& option, const std::string& text, long long low, long long high,
           long long& value, std::string& error) {
  char* end = nullptr;
  // strtoll reports overflow only through errno, so it is reset first; a value beyond the long
  // long range fails with ERANGE.
  errno = 0;
  // Only a leading 0x or 0X selects hex; a sign in front keeps it decimal, so "-0x10" stops at the
  // x and fails.
  const int base = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 16 : 10;
  value = std::strtoll(text.c_str(), &end, base);
  // On empty text strtoll leaves end on the terminating zero, so the empty check is what rejects
  // it; trailing text such as "12a" fails on end.
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    error = option + ": \"" + text + "\" is not a whole number from " + std::to_string(low) +
            " to " + std::to_string(high);
    return false;
  }
  return true;
}

// A number as the C locale writes it, whatever the user's locale: "1.5", never "1,5".
std::string Shortest(double value) {
  char text[32];
  // to_chars with no format writes the shortest text that reads back to the same double,
  // independent of the locale: 6000 gives "6000" and 0.5 gives "0.5".
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

bool Real(const std::string& option, const std::string& text, double low, double high,
          double& value, std::string& error) {
  const char* end = text.data() + text.size();
  // from_chars ignores the locale and takes no leading blanks or '+', so "1,5" stops at the comma
  // and fails on stop != end.
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  // from_chars accepts inf and nan, which isfinite turns away; both ends of the range are allowed.
  if (text.empty() || problem != std::errc{} || stop != end || !std::isfinite(value) ||
      value < low || value > high) {
    error = option + ": \"" + text + "\" is not a number from " + Shortest(low) + " to " +
            Shortest(high);
    return false;
  }
  return true;
}

// The encoder's serial number field, in characters.
constexpr size_t kMaxSerial = 6;

// The options that take a value.
const std::set<std::string> kValueOptions = {"--part-number",
                                             "--serial",
                                             "--firmware",
                                             "--baud",
                                             "--rpm",
                                             "--direction",
                                             "--start-degrees",
                                             "--turns",
                                             "--status",
                                             "--temperature",
                                             "--signal-level",
                                             "--temperature-drift",
                                             "--eccentricity",
                                             "--eccentricity-angle",
                                             "--level-noise",
                                             "--calibration",
                                             "--calibration-seconds",
                                             "--silent-after",
                                             "--short",
                                             "--long",
                                             "--unplug-after",
                                             "--log",
                                             "--name",
                                             "--count"};

// Status bytes of the calibration outcomes (counter 1).
const std::map<std::string, uint8_t> kOutcomes = {
    {"success", 0x01},       {"timeout", 0x05},        {"out-of-range", 0x09}, {"arc-length", 0x11},
    {"no-correction", 0x21}, {"user-error-map", 0x41}, {"never", 0x00},
};

}  // namespace

std::variant<SimOptions, std::string> ParseSimOptions(const std::vector<std::string>& args) {
  SimOptions o;
  o.encoder.keptFrames = 0;  // the program's record is its log
  // Rate and direction stay apart until after the loop, so --rpm and --direction may come in
  // either order.
  double rpm = 6.0;
  int direction = 1;
  int levelNoise = -1;  // not given
  std::string error;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Help and version only set flags and parsing goes on, so a bad option after them still
    // returns its error.
    if (option == "--help" || option == "-h") {
      o.help = true;
      continue;
    }
    if (option == "--version") {
      o.version = true;
      continue;
    }
    // Flags.
    if (option == "--noise") {
      o.encoder.noise = true;
      continue;
    }
    if (option == "--noise-at-other-rates") {
      o.noiseAtOtherRates = true;
      continue;
    }
    if (option == "--position-error") {
      o.encoder.positionError = true;
      continue;
    }
    // Anything not starting with -- is refused here, including single-dash forms other than -h.
    if (option.rfind("--", 0) != 0) return "unexpected argument \"" + option + "\"";
    // Being in kValueOptions is what makes the next argument the value, whatever that argument
    // looks like.
    if (kValueOptions.count(option) == 0) return "unknown option " + option + " (see --help)";
    if (i + 1 >= args.size()) return option + ": a value is missing";
    const std::string& v = args[++i];
    long long n = 0;
    double x = 0;
    if (option == "--part-number") {
      // The length is checked first, so the substr(8, 2) in the message below always has both
      // characters.
      if (v.size() != 16) return option + ": \"" + v + "\" is not 16 characters";
      // A code the tool's profile does not know would leave it at whatever resolution it had.
      if (protocol::DeriveProfile(v, 0, 0).resolucija_bitov == 0)
        return option + ": \"" + v + "\" has the resolution code \"" + v.substr(8, 2) +
               "\" at characters 9 and 10, not 16 to 20";
      o.encoder.partNumber = v;
    } else if (option == "--serial") {
      if (v.empty() || v.size() > kMaxSerial)
        return option + ": \"" + v + "\" is not 1 to 6 characters";
      o.encoder.serial = v;
    } else if (option == "--firmware") {
      unsigned major = 0, minor = 0, protocol = 0;
      unsigned long revision = 0;
      char tail = 0;
      if (std::sscanf(v.c_str(), "%u.%u.%u.%lu%c", &major, &minor, &protocol, &revision, &tail) !=
              4 ||
          major > 255 || minor > 255 || protocol > 255 || revision > 0xFFFFFFFFul)
        return option + ": \"" + v + "\" is not MAJOR.MINOR.PROTOCOL.REVISION (0-255 each, " +
               "revision 0-4294967295)";
      o.encoder.fwMajor = static_cast<uint8_t>(major);
      o.encoder.fwMinor = static_cast<uint8_t>(minor);
      o.encoder.fwProtocol = static_cast<uint8_t>(protocol);
      o.encoder.fwRevision = static_cast<uint32_t>(revision);
    } else if (option == "--baud") {
      if (!Whole(option, v, 50, 4000000, n, error)) return error;
      o.baud = static_cast<uint32_t>(n);
    } else if (option == "--rpm") {
      // Read straight into the local rpm, which stays 6 when the option is not given.
      if (!Real(option, v, 0, 6000, rpm, error)) return error;
    } else if (option == "--direction") {
      if (v != "cw" && v != "ccw") return option + ": \"" + v + "\" is not cw or ccw";
      direction = v == "cw" ? 1 : -1;
    } else if (option == "--start-degrees") {
      if (!Real(option, v, 0, 360, x, error)) return error;
      o.encoder.startDegrees = x;
    } else if (option == "--turns") {
      if (!Whole(option, v, -32768, 32767, n, error)) return error;
      o.encoder.startTurns = static_cast<int16_t>(n);
    } else if (option == "--status") {
      if (!Whole(option, v, 0, 0xFFFF, n, error)) return error;
      o.encoder.status = static_cast<uint16_t>(n);
    } else if (option == "--temperature") {
      if (!Whole(option, v, -128, 127, n, error)) return error;
      o.encoder.temperature = static_cast<int8_t>(n);
    } else if (option == "--signal-level") {
      if (!Whole(option, v, 0, 0xFFFF, n, error)) return error;
      o.encoder.signalLevel = static_cast<uint16_t>(n);
    } else if (option == "--temperature-drift") {
      if (!Real(option, v, -100, 100, x, error)) return error;
      o.encoder.temperatureDriftPerMinute = x;
    } else if (option == "--eccentricity") {
      if (!Real(option, v, 0, 1000, x, error)) return error;
      o.encoder.ringEccentricityUm = x;
    } else if (option == "--eccentricity-angle") {
      if (!Real(option, v, 0, 360, x, error)) return error;
      o.encoder.ringEccentricityDegrees = x;
    } else if (option == "--level-noise") {
      if (!Whole(option, v, 0, 1000, n, error)) return error;
      levelNoise = static_cast<int>(n);
    } else if (option == "--calibration") {
      const auto it = kOutcomes.find(v);
      if (it == kOutcomes.end())
        return option + ": \"" + v +
               "\" is not success, timeout, out-of-range, arc-length, no-correction, " +
               "user-error-map or never";
      o.encoder.calibrationStatus = it->second;
      // "never" has status 0 and leaves the calibration running without end; every other outcome
      // ends with its own status byte.
      o.encoder.calibrationEnds = v != "never";
    } else if (option == "--calibration-seconds") {
      if (!Real(option, v, 0, 3600, x, error)) return error;
      // Rounded to whole milliseconds: 2.5 gives 2500, and 0.0004 gives 0.
      o.encoder.calibrationMs = static_cast<uint32_t>(std::lround(x * 1000));
    } else if (option == "--silent-after") {
      if (!Whole(option, v, 0, 1000000000, n, error)) return error;
      o.encoder.silentAfter = static_cast<int>(n);
    } else if (option == "--short") {
      if (!Whole(option, v, 0, 42, n, error)) return error;
      o.encoder.shortBy = static_cast<int>(n);
    } else if (option == "--long") {
      if (!Whole(option, v, 0, 256, n, error)) return error;
      o.encoder.extraBytes = static_cast<int>(n);
    } else if (option == "--unplug-after") {
      if (!Whole(option, v, 0, 86400, n, error)) return error;
      o.unplugAfterSeconds = static_cast<int>(n);
    } else if (option == "--log") {
      o.log = v;
    } else if (option == "--name") {
      if (v.empty() || v.find_first_of(" /") != std::string::npos)
        return option + ": \"" + v + "\" is not a name without blanks and slashes";
      o.name = v;
    } else if (option == "--count") {
      if (!Whole(option, v, 1, kMaxEncoders, n, error)) return error;
      o.count = static_cast<int>(n);
    } else {
      // Reached only by a name in kValueOptions that no branch above handles.
      return "unknown option " + option + " (see --help)";
    }
  }
  // One turn a minute is 360 degrees in 60 seconds, or 6 degrees a second, so 6 rpm ccw gives -36.
  o.encoder.degreesPerSecond = direction * rpm * 6.0;
  // A ring off centre comes with a little noise unless told otherwise.
  o.encoder.levelNoise = levelNoise >= 0                    ? levelNoise
                         : o.encoder.ringEccentricityUm > 0 ? kRingLevelNoise
                                                            : 0;
  // Only the last serial needs checking, since counting up never shortens the text: "A99999" with
  // --count 2 reaches "A100000", 7 characters, and fails.
  const std::string lastSerial = CountedOn(o.encoder.serial, o.count - 1);
  if (lastSerial.size() > kMaxSerial)
    return "--count " + std::to_string(o.count) + ": serial numbers counted on from \"" +
           o.encoder.serial + "\" reach \"" + lastSerial +
           "\", more than 6 characters; give --serial room to count up";
  return o;
}

std::string CountedOn(const std::string& first, int index) {
  // Index 0 or below gives the text unchanged.
  if (index <= 0) return first;
  size_t stem = first.size();
  while (stem > 0 && first[stem - 1] >= '0' && first[stem - 1] <= '9') --stem;
  // With no trailing digits the index is appended: "bench" with 2 gives "bench2".
  if (stem == first.size()) return first + std::to_string(index);
  // Added digit by digit, as on paper: any number of digits.
  std::string digits = first.substr(stem);
  unsigned carry = static_cast<unsigned>(index);
  // Adds from the last digit and stops once nothing carries: "sim09" with 1 turns the 9 into 0
  // carrying 1, then the 0 into 1, giving "sim10".
  for (size_t i = digits.size(); i-- > 0 && carry > 0;) {
    const unsigned sum = static_cast<unsigned>(digits[i] - '0') + carry;
    digits[i] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  // A carry left after the first digit goes in front as a number: "A99" with 1 gives "A" + "1" +
  // "00", which is "A100", and "A5" with 15 makes 20 at the last digit, which is "A20".
  return first.substr(0, stem) + (carry > 0 ? std::to_string(carry) : "") + digits;
}

SimOptions EncoderOptions(const SimOptions& o, int index) {
  SimOptions e = o;
  // A single encoder keeps its serial, name and log exactly as given.
  if (o.count <= 1) return e;
  e.count = 1;
  e.encoder.serial = CountedOn(o.encoder.serial, index);
  e.name = CountedOn(o.name, index);
  if (!o.log.empty()) {
    const size_t base = o.log.rfind('/') + 1;  // 0 without a folder
    const size_t dot = o.log.rfind('.');
    // A dot counts as the suffix only after the folder part and not as the file name's first
    // character: "out/sim.log" with sim1 gives "out/sim.sim1.log", "logs.d/run" gives
    // "logs.d/run.sim1", and ".log" gives ".log.sim1".
    const size_t at = dot != std::string::npos && dot > base ? dot : o.log.size();
    e.log = o.log.substr(0, at) + "." + e.name + o.log.substr(at);
  }
  return e;
}

std::string SimUsage() {
  // Ranges printed here repeat those ParseSimOptions checks (--count up to kMaxEncoders, the level
  // noise default kRingLevelNoise), so a change there needs the same change here.
  return R"(Usage: tovra2-sim [OPTION]...
A simulated Tovra-2 encoder on a pseudo-terminal, registered as a virtual serial port where
tovra2 finds it. Runs until stopped (Ctrl+C).

Device:
  --part-number TEXT     16 characters (QRA03-1B18M-CC14: multiturn, 18 bits, 40 s calibration),
                         characters 9 and 10 the resolution, 16 to 20
  --serial TEXT          1 to 6 characters (A12345)
  --firmware M.m.P.R     core version, protocol version, core revision (1.4.2.317)
  --baud N               the only rate it hears, 8N1 (115200)
Readings:
  --rpm X                turns per minute, 0 to 6000 (6)
  --direction cw|ccw     counting up or down (cw)
  --start-degrees X      angle at start, 0 to 360 (0)
  --turns N              multiturn counter at start, -32768 to 32767 (0)
  --status N             status word, 0 to 65535, decimal or 0x hex (0)
  --temperature N        degrees Celsius, -128 to 127 (31)
  --signal-level N       0 to 65535 (1000)
  --temperature-drift X  how fast the temperature rises, degrees Celsius a minute (below 0
                         it falls), -100 to 100 (0)
Ring:
  --eccentricity UM      the code ring's eccentricity in micrometres, 0 to 1000 (0): the air
                         gap, and the signal level with it, swings once a turn
  --eccentricity-angle DEG  the shaft angle of the widest air gap, 0 to 360 (0)
  --level-noise N        the signal level wanders by up to N counts either way, 0 to 1000
                         (3 with an eccentricity, else 0)
Self-calibration:
  --calibration OUTCOME  success, timeout, out-of-range, arc-length, no-correction,
                         user-error-map or never (success)
  --calibration-seconds X  how long it runs, 0 to 3600 (3)
Faults:
  --silent-after N       answer N requests, then nothing
  --noise                replies of the right length with random bytes
  --noise-at-other-rates a garbage byte for every byte heard at another rate
  --short N              every reply N bytes short
  --long N               every reply N bytes longer
  --position-error       the position's error bit set
  --unplug-after S       close the port after S seconds, as a pulled cable, and exit
Other:
  --name NAME            the virtual port's name (sim0)
  --log FILE             one line per request, frame and reply: ms, rate, rx|tx, bytes in hex
  --count N              N encoders, 1 to 16, each on a port of its own (1): serial numbers and
                         port names counted on from --serial and --name, their trailing
                         digits counted up (A12345, A12346; sim0, sim1), a text without
                         trailing digits first as given, then with 1, 2, ... appended (bench,
                         bench1, bench2); with --log one log each, the port's name before the
                         file's suffix (sim.log: sim.sim0.log, sim.sim1.log)
  --help                 this text
  --version              the program's version

Exit status: 0 stopped, 1 a port could not be opened or registered, 2 bad options.
)";
}

}  // namespace sim

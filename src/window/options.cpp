/*
 * Turns the arguments into WindowOptions or an error message. --help, -h and --version are looked
 * for anywhere first, and help wins over version. Every other argument must be --port or --serial,
 * each given at most once. The value comes after '=' or in the next argument, and it must not be
 * empty.
 */
#include "window/options.h"

#include <algorithm>
#include <optional>

#include "system/printable.h"

using platform::Printable;

std::variant<WindowOptions, std::string> ParseOptions(const std::vector<std::string>& arguments) {
  WindowOptions o;
  const auto given = [&](const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
  };
  o.help = given("--help") || given("-h");
  o.version = !o.help && given("--version");
  if (o.help || o.version) return o;

  bool port = false, serial = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    // A lone "-" or a plain word is an unexpected argument; "-x" is an unknown option.
    if (option.rfind("--", 0) != 0) {
      if (option.size() > 1 && option[0] == '-')
        return "unknown option " + Printable(option) + " (see --help)";
      return "unexpected argument \"" + Printable(option) + "\" (see --help)";
    }
    std::optional<std::string> value;
    // Splits at the first '=', so "--port=" gives an empty value, which is refused below, not a
    // missing one.
    if (const size_t equals = option.find('='); equals != std::string::npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }
    // Only the exact words count as --help or --version above; given with '=', they arrive here.
    if (option == "--help" || option == "--version") return option + " takes no value";
    bool* seen = option == "--port" ? &port : option == "--serial" ? &serial : nullptr;
    if (!seen) return "unknown option " + Printable(option) + " (see --help)";
    if (*seen) return option + " is given twice";
    *seen = true;
    if (!value) {
      if (i + 1 >= arguments.size()) return option + ": a value is missing";
      value = arguments[++i];
    }
    if (value->empty())
      return option + ": \"\" is not " + (option == "--port" ? "a port" : "a serial number");
    (option == "--port" ? o.choice.port : o.choice.serial) = *value;
  }
  return o;
}

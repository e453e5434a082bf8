// tovra2's command line, read without a window or a display.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "window/discovery.h"

struct WindowOptions {
  bool help = false;     // --help, -h: the usage on standard output
  bool version = false;  // --version
  EncoderChoice choice;  // --port NAME|PATH, --serial S
};

// The options of `arguments` (without the program's name), or what is wrong with them, shown
// back printable. --help or --version anywhere among them is answered whatever else is there.
std::variant<WindowOptions, std::string> ParseOptions(const std::vector<std::string>& arguments);

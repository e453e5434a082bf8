// The window's search for the encoder: every listed port at every rate, shown in its port
// list and rate group as it goes.
#pragma once

#include <string>

#include "core/link/search.h"

// Which encoder the search takes (tovra2's --port and --serial); empty: any.
struct EncoderChoice {
  std::string port;    // the only port searched (PortsToSearch); empty: every listed port
  std::string serial;  // the serial number of the only encoder taken (HasSerial); empty: any
};

// Simulated encoders on in-memory ports, as the link's tests add them: a unit by its serial and
// part numbers, and the rate it hears.
#pragma once

#include <cstdint>
#include <string>

#include "sim/memory_port.h"

inline sim::EncoderConfig Unit(const std::string& serial,
                               const std::string& partNumber = "QRA03-1B18M-CC14") {
  sim::EncoderConfig config;
  config.serial = serial;
  config.partNumber = partNumber;
  return config;
}

inline sim::LinkOptions At(uint32_t baud) {
  sim::LinkOptions link;
  link.listenBaud = baud;
  return link;
}

// What the benches of records over time print beside their figures: the process's memory and
// the machine's load.
#pragma once

#include <fstream>
#include <string>

// A line of /proc/self/status ("VmRSS", "VmHWM"), in MB; -1 where there is none.
inline double StatusMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  double kb = 0;
  while (status >> name) {
    if (name == key + ":") {
      status >> kb;
      return kb / 1000;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

// The load average over 1, 5 and 15 minutes.
inline std::string Load() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// What the benches of records over time print beside their figures: the process's memory and
// the machine's load; a figure's text and its row of a table.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

// A printf format of up to three numbers as text.
inline std::string Text(const char* format, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// A row of a table of figures: what, how much, the goal.
inline void FigureRow(const std::string& figure, const std::string& value,
                      const std::string& goal = "") {
  std::printf("| %s | %s | %s |\n", figure.c_str(), value.c_str(), goal.c_str());
  std::fflush(stdout);
}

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

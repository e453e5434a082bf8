// Why this user cannot open a terminal: its permissions, lock files, other processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/comm.h"

namespace platform {

// The process id a serial port's lock file names: its first line, blanks around it (the form of
// Qt's lock files and of UUCP's). 0 when it names none.
int64_t LockFilePid(const std::string& text);

// Where programs lock the device at `devicePath` (/dev/ttyUSB0): LCK..ttyUSB0 in each lock folder,
// the device's path below /dev with "/" as "_".
std::vector<std::string> LockFilePaths(const std::string& devicePath);

// Why opening the terminal at `devicePath` failed, as far as can be told: no permission (and
// the group that gives it), a lock file of a running process or of one that no longer runs,
// another process holding it. Otherwise "could not be opened" with `detail`.
PortProblem OpenFailure(const std::string& devicePath, const std::string& detail);

}  // namespace platform

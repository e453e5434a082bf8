// Why this user cannot open a terminal: its permissions, lock files, other processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/comm.h"

namespace platform {

// The highest process id this system gives (/proc/sys/kernel/pid_max; 4194304 where it cannot
// be read).
int64_t PidMax();

// The process id a serial port's lock file names: its first line, blanks around it (the form of
// Qt's lock files and of UUCP's). 0 when it names none: not a number, or outside 1..pidMax.
int64_t LockFilePid(const std::string& text, int64_t pidMax = PidMax());

// Where programs lock the device at `devicePath` (/dev/ttyUSB0): LCK..ttyUSB0 in each lock folder,
// the device's path below /dev with "/" as "_". Never a folder everybody may write to but root's
// lock folders.
std::vector<std::string> LockFilePaths(const std::string& devicePath);

// At most `most` bytes from the start of the regular file at `path`, read without following a
// link or waiting on it (a FIFO, a device, a link, a folder give nothing). `whole` (if given)
// tells whether that was all of the file.
std::optional<std::string> SmallFile(const std::string& path, size_t most, bool* whole = nullptr);

// "process 1234 (minicom)", the name as it can be shown; without it where it cannot be read.
std::string ProcessText(int64_t pid);

// A process whose controlling terminal is the terminal `device` (its device number): the leader
// of that session where it can be seen, otherwise any of its processes. 0 when none is seen.
int64_t SessionOf(uint64_t device);

// Why this user may not open the terminal at `devicePath`, owned by the group `group` (empty:
// root's, or one without a name): the group to join when it is one for serial ports; none for
// a terminal of logins; otherwise the administrator to ask.
PortProblem PermissionProblem(const std::string& devicePath, const std::string& group);

// Why opening the terminal at `devicePath` failed, as far as can be told: no permission (and
// the group that gives it), a lock file of a running process or of one that no longer runs,
// another process holding it. Otherwise "could not be opened" with `detail`.
PortProblem OpenFailure(const std::string& devicePath, const std::string& detail);

// Whether the process `pid` still runs, as far as this user can tell (another user's process
// that is there counts as running). Nothing outside 1..pid_max is a process.
bool ProcessRuns(int64_t pid);

// The lock file the serial library looks at before it opens the device at `devicePath` (/var/lock
// is world-writable: anybody may put anything there); empty when it would use none.
std::string LibraryLockPath(const std::string& devicePath);

// What stops the port from being opened safely when something other than a regular file stands
// at that path: the library would read a FIFO for ever, or follow a link. Empty when nothing.
PortProblem ForeignLockFile(const std::string& devicePath);

}  // namespace platform

// Where serial ports come from on Linux besides Qt's list: terminal checks and the user's
// registered virtual ports.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "system/comm.h"

struct stat;

namespace platform {

// Whether `path` (links followed) is a character device driven by a serial or pseudo-terminal
// (slave) tty driver: the only kind of device the program opens.
bool IsTerminalDevice(const std::string& path);

// The kind of tty driver the tty driver table (the text of /proc/tty/drivers) has for the device
// number: "serial", "pty:slave", or empty for any other.
std::string TtyDriverKind(const std::string& drivers, unsigned major, unsigned minor);

// Whether the tty driver table has a serial or pty-slave driver for the device number.
bool TtyDriversCover(const std::string& drivers, unsigned major, unsigned minor);

// Whether no user but this one or root can change what is in `folder`: every folder from / down
// to it (links resolved) is owned by one of them and writable by nobody else, a root-owned
// folder with the sticky bit (/tmp) excepted. Otherwise `why` (if given) says which folder
// stands in the way, in the words the port list uses (an empty reason: the folder is missing).
bool SafeFolder(const std::string& folder, PortProblem* why = nullptr);

// The device a port path leads to, when the program may open it: every link on the way kept in
// safe folders, ending at a serial or pseudo-terminal (slave) character device owned by this
// user or root. So never a file, folder, FIFO or missing path, nothing in a folder another user
// can change, and no other user's terminal. Nor a terminal that people use: one that is some
// session's controlling terminal (a login's, a shell's, an editor's), or a pseudo-terminal made
// after the link that names it (left behind by a program that ended: its number is another
// terminal's now).
// Otherwise nothing, and `why` (if given) tells why not.
struct TerminalNode {
  std::string path;     // with every link resolved
  uint64_t device = 0;  // its device number
};
std::optional<TerminalNode> OpenableTerminal(const std::string& path, PortProblem* why = nullptr);

// Whether the link at `link` was left behind by a program that ended without removing it: it
// leads to nothing, or to a pseudo-terminal made after it.
bool LeftBehind(const std::string& link);

// Whether the device at `devicePath` (/dev/ttyS0) is one of the active kernel consoles, which
// `active` names (the text of /sys/class/tty/console/active: "tty0 ttyS0").
bool IsActiveConsole(const std::string& active, const std::string& devicePath);

// The folder of the user's virtual ports: $XDG_RUNTIME_DIR/tovra2/ports, or without it
// /tmp/tovra2-<uid>/ports, the latter only while /tmp/tovra2-<uid> is a folder of the user's
// that nobody else may enter. Empty when there is none to use, and `why` (if given) says why.
std::string VirtualPortsDir(PortProblem* why = nullptr);

// The virtual ports registered in `dir`, a safe folder: its symbolic links to terminals the
// program may open, sorted by name; the designation is the link's name, the description the
// name of the link's target.
std::vector<PortInfo> VirtualPorts(const std::string& dir);

// Why a link named `name` is not searched: a name longer than 64 bytes, which cannot be shown
// whole; an empty reason: it is. A name of control characters or bytes that are not UTF-8 is
// searched, under its designation: the name made printable (see PortDesignation).
PortProblem PortNameProblem(const std::string& name);

// What a link named `name` is called in the list, notices and messages: the name, each byte that
// cannot be shown escaped, never cut (names longer than that are not searched).
std::string PortDesignation(const std::string& name);

// Every link registered in `dir` (at most 256), sorted by name, with why it is not searched; an
// empty reason: it is. Each is listed under its designation; one not searched is shown with its
// path made printable, and is never opened.
struct RegisteredPort {
  PortInfo port;
  PortProblem problem;
};
std::vector<RegisteredPort> RegisteredPorts(const std::string& dir);

// How the checks above see the system: the user they take as this one, and how they look at a
// path without following it. Tests put in a view of their own to check the rules as another
// user; nothing: the system's.
struct PathView {
  uid_t user = 0;
  std::function<int(const char* path, struct stat* st)> lstat;
};
void SetPathView(std::optional<PathView> view);

}  // namespace platform

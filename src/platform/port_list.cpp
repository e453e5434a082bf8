/*
 * Decides which device paths the program may open as serial ports, and lists the virtual ports the
 * user registers as links in a folder. OpenableTerminal resolves a path one name at a time through
 * SafeWalk. SafeChain and SafeEntry require that every folder on the way is owned by this user or
 * root and is writable by nobody else. The final node must then be a character device, and
 * IsTerminalDevice must find it in the tty driver table. RegisteredPorts runs each link in the
 * folder from VirtualPortsDir through that check and records the PortProblem. VirtualPorts keeps
 * only the entries with no problem.
 */
#include "platform/port_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

// Each line of the table is split on blanks, and its fields are counted from the end: type last,
// minors before it, major before that. For example, "serial /dev/ttyS 4 64-111 serial" covers
// major 4 with minors 64 to 111, so minor 65 gives true. A line with fewer than five fields is
// skipped.
bool TtyDriversCover(const std::string& drivers, unsigned major, unsigned minor) {
  std::istringstream lines(drivers);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.size() < 5) continue;
    // name, node, major, minors ("64" or "0-1048575"), type
    const std::string& type = f[f.size() - 1];
    if (type != "serial" && type != "pty:slave") continue;
    char* end = nullptr;
    // A major with trailing non-digits leaves `end` on them, and that line is skipped.
    if (std::strtoul(f[f.size() - 3].c_str(), &end, 10) != major || *end) continue;
    const std::string& minors = f[f.size() - 2];
    const auto dash = minors.find('-');
    // strtoul stops at the dash, so for "64-111" low is 64; a single number is both low and high.
    const unsigned long low = std::strtoul(minors.c_str(), nullptr, 10);
    const unsigned long high =
        dash == std::string::npos ? low : std::strtoul(minors.c_str() + dash + 1, nullptr, 10);
    if (minor >= low && minor <= high) return true;
  }
  return false;
}

bool IsActiveConsole(const std::string& active, const std::string& devicePath) {
  // Only /dev paths qualify. The rest of the name must equal a whole console name, so "/dev/tty"
  // does not match "tty0".
  if (devicePath.rfind("/dev/", 0) != 0) return false;
  const std::string name = devicePath.substr(5);
  std::istringstream names(active);
  for (std::string console; names >> console;)
    if (console == name) return true;
  return false;
}

bool IsTerminalDevice(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  std::ifstream file("/proc/tty/drivers");
  std::stringstream drivers;
  drivers << file.rdbuf();
  // If /proc/tty/drivers cannot be read, the text is empty and the answer is false.
  return TtyDriversCover(drivers.str(), ::major(st.st_rdev), ::minor(st.st_rdev));
}

namespace {
// A folder with mode 1777 owned by root passes thanks to the sticky bit. One of the user's own
// with mode 0775 fails, because the group may write to it.
bool SafeEntry(const struct stat& st) {
  const bool owner = st.st_uid == ::getuid() || st.st_uid == 0;
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return owner && (!othersWrite || (st.st_uid == 0 && (st.st_mode & S_ISVTX)));
}

// "/dev/ttyS0" gives "/dev", "/ttyS0" gives "/", and a bare name gives ".". So ".." at the root
// stays at the root.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

namespace {
// Whether no user but this one or root can change `real` (a path without links) or any folder
// above it.
bool SafeChain(const std::string& real) {
  // For "/home/u/p" this checks "/", "/home" and "/home/u", and then the path itself below. lstat
  // makes a link anywhere on the way count as not a folder, which fails the check.
  for (size_t end = 0; end != std::string::npos; end = real.find('/', end + 1)) {
    const std::string part = end == 0 ? "/" : real.substr(0, end);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !SafeEntry(st)) return false;
  }
  struct stat st {};
  return ::lstat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && SafeEntry(st);
}

// Where `path` leads, followed name by name as the kernel would, with every link on the way
// (in the middle of the path too) owned by this user or root and lying in a folder nobody
// else can change: another user can neither plant a link nor swap one. Nothing when the way is
// unsafe or broken, and `why` says what stands in the way (an empty reason: a path gone).
std::optional<std::string> SafeWalk(const std::string& path, PortProblem& why) {
  const auto no = [&why](std::string reason, std::string fix = {}) {
    why = {std::move(reason), std::move(fix)};
    return std::nullopt;
  };
  std::vector<std::string> ahead;  // the names still to walk, the next one last
  // Empty pieces from doubled or trailing slashes are dropped, so "a//b/" adds "b" then "a", and
  // "a" is walked next.
  const auto push = [&ahead](const std::string& names) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= names.size();) {
      const size_t slash = std::min(names.find('/', at), names.size());
      if (slash > at) parts.push_back(names.substr(at, slash - at));
      at = slash + 1;
    }
    ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
  };
  std::string at = "/";
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return no({});
    push(cwd);
  }
  push(path);
  for (int links = 0; !ahead.empty();) {
    const std::string name = ahead.back();
    ahead.pop_back();
    if (name == ".") continue;
    // `at` never holds a link, so ".." goes to the real parent, as the kernel does.
    if (name == "..") {
      at = FolderOf(at);
      continue;
    }
    const std::string next = at == "/" ? "/" + name : at + "/" + name;
    struct stat st {};
    // An empty reason tells callers that the path is gone, not that it is unsafe.
    if (::lstat(next.c_str(), &st) != 0) return no({});  // gone since it was listed
    // A folder or the end node only moves `at` on. Its ownership is checked by SafeChain when a
    // link is met, and by callers for the end.
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > 40) return no("a chain of more than 40 links");
    // The folder holding the link must be unchangeable by others all the way up; otherwise someone
    // could swap the link.
    if (!SafeChain(at))
      return no("the way to it passes through " + at + ", a folder other users can change",
                "keep the link in a folder only you or root can change");
    if (st.st_uid != ::getuid() && st.st_uid != 0)
      return no("the way to it passes through " + next + ", a link of another user",
                "only your own links and root's are followed");
    char target[4096];
    const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
    if (n <= 0) return no({});
    const std::string to(target, static_cast<size_t>(n));
    // A relative target is resolved from the link's own folder, which is still `at`. The target's
    // names go on top of the names left over, so for "/dev/serial/x" pointing to "../ttyUSB0" the
    // walk ends at "/dev/ttyUSB0".
    if (to[0] == '/') at = "/";
    push(to);
  }
  return at;
}
}  // namespace

bool SafeFolder(const std::string& folder) {
  PortProblem why;
  const std::optional<std::string> real = SafeWalk(folder, why);
  // SafeWalk checks only the folders that hold links, so the resolved folder is checked here in
  // full.
  return real && SafeChain(*real);
}

std::optional<TerminalNode> OpenableTerminal(const std::string& path, PortProblem* why) {
  PortProblem problem;
  const auto no = [&](std::string reason, std::string fix = {}) {
    problem = {std::move(reason), std::move(fix)};
    if (why) *why = problem;
    return std::nullopt;
  };
  const std::optional<std::string> real = SafeWalk(path, problem);
  if (!real) return no(problem.reason, problem.fix);
  const std::string folder = FolderOf(*real);
  // SafeWalk does not check the folder holding the final node unless a link lay in it, so it is
  // checked here.
  if (!SafeChain(folder))
    return no("the way to it passes through " + folder + ", a folder other users can change",
              "keep the link in a folder only you or root can change");
  TerminalNode node{*real, 0};
  struct stat st {};
  if (::stat(node.path.c_str(), &st) != 0) return no({});
  const std::string terminal = "only serial ports and pseudo-terminals are used";
  if (!S_ISCHR(st.st_mode)) return no(node.path + " is not a device", terminal);
  if (st.st_uid != ::getuid() && st.st_uid != 0)
    return no(node.path + " is a terminal of another user");
  if (!IsTerminalDevice(node.path))
    return no(node.path + " is not a serial port or pseudo-terminal", terminal);
  node.device = st.st_rdev;
  return node;
}

std::string VirtualPortsDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A set runtime folder is used as it is. The fallback is checked with lstat, so a link in its
  // place is refused, and its mode must be exactly 0700: a mode of 0750 gives an empty result.
  if (runtime && *runtime) return std::string(runtime) + "/tovra2/ports";
  const std::string base = "/tmp/tovra2-" + std::to_string(::getuid());
  struct stat st {};
  // In a folder everybody may write to: only one of the user's own, closed to others.
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0777) != 0700)
    return {};
  return base + "/ports";
}

std::vector<RegisteredPort> RegisteredPorts(const std::string& dir) {
  std::vector<RegisteredPort> ports;
  if (dir.empty() || !SafeFolder(dir)) return ports;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return ports;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    // A designation is taken back up to its first blank: names with blanks cannot be.
    if (name.empty() || name[0] == '.' || name.find(' ') != std::string::npos) continue;
    names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string link = dir + "/" + name;
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string targetName(target, static_cast<size_t>(n));
    // This takes only the text of the link, not the resolved path: "../ttyUSB0" gives "ttyUSB0",
    // and a target with no slash is kept whole.
    targetName = targetName.substr(targetName.find_last_of('/') + 1);
    RegisteredPort port{{name, targetName, link}, {}};
    // A missing or dangling target gets readable text, so every entry that cannot be used has a
    // reason and VirtualPorts drops it.
    if (!OpenableTerminal(link, &port.problem) && port.problem.reason.empty())
      port.problem.reason = "it leads to nothing (yet)";
    ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<PortInfo> VirtualPorts(const std::string& dir) {
  std::vector<PortInfo> ports;
  for (RegisteredPort& registered : RegisteredPorts(dir))
    if (registered.problem.reason.empty()) ports.push_back(std::move(registered.port));
  return ports;
}

}  // namespace platform

#include "system/port_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system/port_access.h"
#include "system/printable.h"

namespace platform {

namespace {
std::optional<PathView> g_view;

uid_t User() {
  return g_view ? g_view->user : ::getuid();
}

// lstat, as the view in force sees it.
int Look(const std::string& path, struct stat* st) {
  return g_view && g_view->lstat ? g_view->lstat(path.c_str(), st) : ::lstat(path.c_str(), st);
}

std::string DriverKind(dev_t device) {
  std::ifstream file("/proc/tty/drivers");
  std::stringstream drivers;
  drivers << file.rdbuf();
  return TtyDriverKind(drivers.str(), ::major(device), ::minor(device));
}

}  // namespace

std::string TtyDriverKind(const std::string& drivers, unsigned major, unsigned minor) {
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
    if (std::strtoul(f[f.size() - 3].c_str(), &end, 10) != major || *end) continue;
    const std::string& minors = f[f.size() - 2];
    const auto dash = minors.find('-');
    const unsigned long low = std::strtoul(minors.c_str(), nullptr, 10);
    const unsigned long high =
        dash == std::string::npos ? low : std::strtoul(minors.c_str() + dash + 1, nullptr, 10);
    if (minor >= low && minor <= high) return type;
  }
  return {};
}

bool TtyDriversCover(const std::string& drivers, unsigned major, unsigned minor) {
  return !TtyDriverKind(drivers, major, minor).empty();
}

bool IsActiveConsole(const std::string& active, const std::string& devicePath) {
  if (devicePath.rfind("/dev/", 0) != 0) return false;
  const std::string name = devicePath.substr(5);
  std::istringstream names(active);
  for (std::string console; names >> console;)
    if (console == name) return true;
  return false;
}

bool IsTerminalDevice(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && !DriverKind(st.st_rdev).empty();
}

void SetPathView(std::optional<PathView> view) {
  g_view = std::move(view);
}

namespace {
bool SafeEntry(const struct stat& st) {
  const bool owner = st.st_uid == User() || st.st_uid == 0;
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return owner && (!othersWrite || (st.st_uid == 0 && (st.st_mode & S_ISVTX)));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The first folder from / down to `real` (a folder's path without links, itself included) that
// a user but this one or root could change; empty when there is none.
std::string UnsafeFolderOn(const std::string& real) {
  for (size_t end = 0;;) {
    const std::string part = end == 0 ? "/" : real.substr(0, end);
    struct stat st {};
    if (Look(part, &st) != 0 || !S_ISDIR(st.st_mode) || !SafeEntry(st)) return part;
    if (end == std::string::npos) return {};
    end = real.find('/', end + 1);
  }
}

PortProblem UnsafeFolder(const std::string& folder) {
  return {"the way to it passes through " + Printable(folder, kShownPathChars) +
              ", a folder other users can change",
          "keep the link in a folder only you or root can change"};
}

// Where a path leads, and the link that named its last step (empty: the path itself did).
struct Walked {
  std::string real;
  std::string namer;
  struct timespec made {};  // when that link was made: its modification time
};

// Where `path` leads, followed name by name as the kernel would, with every link on the way
// (in the middle of the path too) owned by this user or root and lying in a folder nobody
// else can change: another user can neither plant a link nor swap one. Nothing when the way is
// unsafe or broken, and `why` says what stands in the way (an empty reason: a path gone).
std::optional<Walked> SafeWalk(const std::string& path, PortProblem& why) {
  const auto no = [&why](PortProblem problem) {
    why = std::move(problem);
    return std::nullopt;
  };
  struct Step {
    std::string name;
    int from;  // the link whose target holds it (an index in `links`); -1: the path itself
  };
  std::vector<Step> ahead;  // the names still to walk, the next one last
  std::vector<std::pair<std::string, struct timespec>> links;
  const auto push = [&ahead](const std::string& names, int from) {
    std::vector<Step> parts;
    for (size_t at = 0; at <= names.size();) {
      const size_t slash = std::min(names.find('/', at), names.size());
      if (slash > at) parts.push_back({names.substr(at, slash - at), from});
      at = slash + 1;
    }
    ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
  };
  std::string at = "/";
  int lastFrom = -1;
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return no({});
    push(cwd, -1);
  }
  push(path, -1);
  while (!ahead.empty()) {
    const Step step = std::move(ahead.back());
    ahead.pop_back();
    if (step.name == ".") continue;
    if (step.name == "..") {
      at = FolderOf(at);
      lastFrom = step.from;
      continue;
    }
    const std::string next = at == "/" ? "/" + step.name : at + "/" + step.name;
    struct stat st {};
    if (Look(next, &st) != 0) return no({});  // gone since it was listed
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      lastFrom = step.from;
      continue;
    }
    if (links.size() >= 40) return no({"a chain of more than 40 links", {}});
    if (const std::string unsafe = UnsafeFolderOn(at); !unsafe.empty())
      return no(UnsafeFolder(unsafe));
    if (st.st_uid != User() && st.st_uid != 0)
      return no({"the way to it passes through " + Printable(next, kShownPathChars) +
                     ", a link of another user",
                 "only your own links and root's are followed"});
    char target[4096];
    const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
    if (n <= 0) return no({});
    const std::string to(target, static_cast<size_t>(n));
    if (to[0] == '/') at = "/";
    links.emplace_back(next, st.st_mtim);
    push(to, static_cast<int>(links.size()) - 1);
  }
  Walked walked{at, {}, {}};
  if (lastFrom >= 0) {
    walked.namer = links[static_cast<size_t>(lastFrom)].first;
    walked.made = links[static_cast<size_t>(lastFrom)].second;
  }
  return walked;
}

// Whether a device changed at `device` (its status change time: when it was made, for a
// pseudo-terminal, whose times change with its use otherwise) came after a link made at `link`.
bool MadeAfter(const struct timespec& device, const struct timespec& link) {
  // A link on a file system that keeps whole seconds was made somewhen within its second.
  if (link.tv_nsec == 0 || device.tv_sec != link.tv_sec) return device.tv_sec > link.tv_sec;
  return device.tv_nsec > link.tv_nsec;
}

// Whether `device` is a pseudo-terminal made after a link made at `linkMade` that names it: its
// number has been given to another terminal since.
bool NumberGivenAgain(const struct stat& device, const struct timespec& linkMade) {
  return S_ISCHR(device.st_mode) && DriverKind(device.st_rdev) == "pty:slave" &&
         MadeAfter(device.st_ctim, linkMade);
}

// The terminal `path` leads to by a safe way, owned by this user or root: the checks of
// OpenableTerminal but for who uses the terminal.
std::optional<TerminalNode> Reach(const std::string& path, PortProblem& why,
                                  Walked* walked = nullptr, struct stat* device = nullptr) {
  const auto no = [&why](std::string reason, std::string fix = {}) {
    why = {std::move(reason), std::move(fix)};
    return std::nullopt;
  };
  std::optional<Walked> way = SafeWalk(path, why);
  if (!way) return std::nullopt;
  if (const std::string unsafe = UnsafeFolderOn(FolderOf(way->real)); !unsafe.empty()) {
    why = UnsafeFolder(unsafe);
    return std::nullopt;
  }
  TerminalNode node{way->real, 0};
  struct stat st {};
  if (Look(node.path, &st) != 0) return no({});
  const std::string terminal = "only serial ports and pseudo-terminals are used";
  if (!S_ISCHR(st.st_mode))
    return no(Printable(node.path, kShownPathChars) + " is not a device", terminal);
  if (st.st_uid != User() && st.st_uid != 0)
    return no(Printable(node.path, kShownPathChars) + " is a terminal of another user");
  if (DriverKind(st.st_rdev).empty())
    return no(Printable(node.path, kShownPathChars) + " is not a serial port or pseudo-terminal",
              terminal);
  node.device = st.st_rdev;
  if (walked) *walked = std::move(*way);
  if (device) *device = st;
  return node;
}
}  // namespace

bool SafeFolder(const std::string& folder, PortProblem* why) {
  PortProblem problem;
  const std::optional<Walked> way = SafeWalk(folder, problem);
  if (way) {
    const std::string unsafe = UnsafeFolderOn(way->real);
    if (unsafe.empty()) return true;
    problem = UnsafeFolder(unsafe);
  }
  if (why) *why = problem;
  return false;
}

std::optional<TerminalNode> OpenableTerminal(const std::string& path, PortProblem* why) {
  PortProblem problem;
  Walked way;
  struct stat st {};
  std::optional<TerminalNode> node = Reach(path, problem, &way, &st);
  if (node && !way.namer.empty() && NumberGivenAgain(st, way.made)) {
    // Its number was given to another terminal after the link was made: whoever holds it now
    // is not the one the link was made for.
    problem = {"a link left behind, to " + Printable(node->path, kShownPathChars) +
                   ", another terminal now",
               "remove " + Printable(way.namer, kShownPathChars)};
    node.reset();
  }
  if (node) {
    if (const int64_t pid = SessionOf(node->device)) {
      problem = {"the terminal of " + ProcessText(pid) + ", left alone", {}};
      node.reset();
    }
  }
  if (!node && why) *why = problem;
  return node;
}

bool LeftBehind(const std::string& link) {
  struct stat made {
  }, target{};
  if (Look(link, &made) != 0 || !S_ISLNK(made.st_mode)) return false;
  if (::stat(link.c_str(), &target) != 0) return true;
  return NumberGivenAgain(target, made.st_mtim);
}

std::string VirtualPortsDir(PortProblem* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/tovra2/ports";
  const std::string base = "/tmp/tovra2-" + std::to_string(User());
  struct stat st {};
  // In a folder everybody may write to: only one of the user's own, closed to others.
  if (Look(base, &st) != 0) return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != User() || (st.st_mode & 0777) != 0700) {
    if (why)
      *why = {Printable(base, kShownPathChars) + " is not a folder of yours closed to others",
              "set XDG_RUNTIME_DIR to a folder of yours"};
    return {};
  }
  return base + "/ports";
}

PortProblem PortNameProblem(const std::string& name) {
  if (name.size() <= kShownChars) return {};
  return {"a name longer than " + std::to_string(kShownChars) + " characters",
          "give the link a shorter name"};
}

std::string PortDesignation(const std::string& name) {
  // Each byte escaped is at most four characters: a name that is searched is never cut.
  return name.size() <= kShownChars ? Printable(name, 4 * kShownChars) : Printable(name);
}

std::vector<RegisteredPort> RegisteredPorts(const std::string& dir) {
  constexpr size_t kMostLinks = 256;
  std::vector<RegisteredPort> ports;
  if (dir.empty()) return ports;
  PortProblem folder;
  const bool safe = SafeFolder(dir, &folder);
  if (!safe && folder.reason.empty()) return ports;  // no such folder
  DIR* d = ::opendir(dir.c_str());
  if (!d) return ports;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    // A designation is taken back up to its first blank: names with blanks cannot be.
    if (name.empty() || name[0] == '.' || name.find(' ') != std::string::npos) continue;
    names.push_back(name);
    if (names.size() == kMostLinks) break;
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string link = dir + "/" + name;
    struct stat st {};
    if (Look(link, &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string targetName(target, static_cast<size_t>(n));
    targetName = targetName.substr(targetName.find_last_of('/') + 1);
    RegisteredPort port{{PortDesignation(name), Printable(targetName), link, {}},
                        safe ? PortNameProblem(name) : folder};
    if (port.problem.reason.empty() && !Reach(link, port.problem) && port.problem.reason.empty())
      port.problem.reason = "it leads to nothing (yet)";
    // Never opened: shown only.
    if (!port.problem.reason.empty()) port.port.path = Printable(link, kShownPathChars);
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

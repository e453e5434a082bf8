#include "system/port_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "system/printable.h"

namespace platform {

namespace {
// A lock file holds a process id and a line or two more: anything longer is not one.
constexpr size_t kLockFileBytes = 128;

// Shows `look` each process this user can see, by its id and its folder in /proc, until it says
// that is enough (true).
void EachProcess(const std::function<bool(int64_t pid, const std::string& folder)>& look) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    if (look(pid, "/proc/" + std::string(entry->d_name))) break;
  }
  ::closedir(proc);
}

// A process other than this one with the device open; 0 when none can be seen (other users'
// processes are hidden from an ordinary user).
int64_t Holder(const std::string& device) {
  int64_t holder = 0;
  EachProcess([&](int64_t pid, const std::string& folder) {
    if (pid == ::getpid()) return false;
    const std::string fds = folder + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return false;
    while (const dirent* fd = ::readdir(dir)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target);
      if (n > 0 && device == std::string(target, static_cast<size_t>(n))) {
        holder = pid;
        break;
      }
    }
    ::closedir(dir);
    return holder != 0;
  });
  return holder;
}

// "/LCK..ttyUSB0" for /dev/ttyUSB0: the device's path below /dev with "/" as "_", as every
// program names its lock file in a lock folder.
std::string LockFileName(const std::string& devicePath) {
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  std::replace(name.begin(), name.end(), '/', '_');
  return "/LCK.." + name;
}

// The lock file at `lock` as the user is told to remove it: the file as it was found (never
// what a link leads to), in its folder with the folder's links resolved (/var/lock is
// /run/lock on most systems).
std::string LockFileShown(const std::string& lock) {
  const size_t slash = lock.find_last_of('/');
  std::string folder = lock.substr(0, slash);
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  }
  return Printable(folder + lock.substr(slash), kShownPathChars);
}
}  // namespace

std::optional<std::string> SmallFile(const std::string& path, size_t most, bool* whole) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes(most + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (whole) *whole = got <= most;
    bytes.resize(std::min(got, most));
    text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

int64_t PidMax() {
  // Read once: every lock file and every process asked about would read it again.
  static const int64_t most = [] {
    constexpr int64_t kLinuxMost = 4194304;  // 2^22, the kernel's own limit
    const std::optional<std::string> text = SmallFile("/proc/sys/kernel/pid_max", 32);
    const int64_t read = text ? LockFilePid(*text, kLinuxMost) : 0;
    return read > 0 ? read : kLinuxMost;
  }();
  return most;
}

int64_t LockFilePid(const std::string& text, int64_t pidMax) {
  std::istringstream in(text.substr(0, text.find('\n')));
  int64_t pid = 0;
  if (!(in >> pid) || pid <= 0 || pid > pidMax) return 0;
  std::string rest;
  return in >> rest ? 0 : pid;
}

std::vector<std::string> LockFilePaths(const std::string& devicePath) {
  std::vector<std::string> paths;
  for (const char* folder :
       {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp"})
    paths.push_back(folder + LockFileName(devicePath));
  return paths;
}

std::string ProcessText(int64_t pid) {
  std::string name = SmallFile("/proc/" + std::to_string(pid) + "/comm", 64).value_or("");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + Printable(name) + ")");
}

int64_t SessionOf(uint64_t device) {
  if (device == 0) return 0;
  int64_t found = 0;
  EachProcess([&](int64_t pid, const std::string& folder) {
    // "pid (name) state ppid pgrp session tty_nr ...": the name may hold blanks and brackets.
    const std::optional<std::string> stat = SmallFile(folder + "/stat", 512);
    const size_t name = stat ? stat->rfind(')') : std::string::npos;
    if (name == std::string::npos) return false;
    std::istringstream fields(stat->substr(name + 1));
    std::string state;
    long ppid = 0, group = 0, session = 0, tty = 0;
    if (!(fields >> state >> ppid >> group >> session >> tty) || tty == 0) return false;
    const auto nr = static_cast<unsigned long>(tty);
    const unsigned major = (nr >> 8) & 0xFFF;
    const unsigned minor = (nr & 0xFF) | ((nr >> 12) & 0xFFF00);
    if (major != ::major(device) || minor != ::minor(device)) return false;
    if (!found || pid == session) found = pid;
    return pid == session;
  });
  return found;
}

PortProblem PermissionProblem(const std::string& devicePath, const std::string& group) {
  // Terminals of logins belong to group tty: joining it would give access to every user's
  // terminal, and an encoder is never there.
  if (group == "tty") return {"permission denied: a terminal of logins", {}};
  if (group == "dialout" || group == "uucp")
    return {"permission denied", "add yourself to the " + group + " group: sudo adduser $USER " +
                                     group + ", then log in again"};
  return {"permission denied",
          "ask the administrator for access to " + Printable(devicePath, kShownPathChars)};
}

PortProblem OpenFailure(const std::string& devicePath, const std::string& detail) {
  struct stat st {};
  if (::access(devicePath.c_str(), R_OK | W_OK) != 0 && errno == EACCES &&
      ::stat(devicePath.c_str(), &st) == 0) {
    const group* g = st.st_gid != 0 ? ::getgrgid(st.st_gid) : nullptr;
    return PermissionProblem(devicePath, g ? g->gr_name : "");
  }
  for (const std::string& lock : LockFilePaths(devicePath)) {
    // Anybody may put a file there: only a regular file is read, and only its start.
    bool whole = false;
    const std::optional<std::string> text = SmallFile(lock, kLockFileBytes, &whole);
    if (!text || (!whole && text->find('\n') == std::string::npos)) continue;
    const int64_t pid = LockFilePid(*text);
    if (pid == 0 || pid == ::getpid()) continue;
    if (ProcessRuns(pid)) return {"in use by " + ProcessText(pid), "close that program", pid};
    return {"locked by a process that no longer runs",
            "remove " + LockFileShown(lock) + " as root"};
  }
  if (const int64_t pid = Holder(devicePath))
    return {"in use by " + ProcessText(pid), "close that program", pid};
  return {"could not be opened (" + Printable(detail, kShownPathChars) + ")", {}};
}

bool ProcessRuns(int64_t pid) {
  // 0 and negative numbers name process groups, not a process.
  if (pid <= 0 || pid > PidMax()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string LibraryLockPath(const std::string& devicePath) {
  // The serial library's own choice: the first of its folders this user may read in which the
  // lock file is already, or which this user may write.
  for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                             "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
    if (::access(folder, R_OK) != 0) continue;
    const std::string path = folder + LockFileName(devicePath);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || ::access(folder, W_OK) == 0) return path;
  }
  return {};
}

PortProblem ForeignLockFile(const std::string& devicePath) {
  const std::string lock = LibraryLockPath(devicePath);
  struct stat st {};
  if (lock.empty() || ::lstat(lock.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return {"its lock file is not a file", "remove " + LockFileShown(lock) + " as root"};
}

}  // namespace platform

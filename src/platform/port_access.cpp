/*
 * Tells why a serial device would not open by checking, in this order: access permission, lock
 * files in the usual lock folders, and the fd links of other processes under /proc. The first
 * cause found is returned with a hint for the user. Files are only read; the only call on another
 * process is kill with signal 0, which sends nothing.
 */
#include "platform/port_access.h"

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

std::string FileText(const std::string& path) {
  // A file that cannot be opened reads as empty text, which LockFilePid takes as naming no
  // process.
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string RealPathOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  // A path that cannot be resolved is shown as given.
  if (!real) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// "process 1234 (minicom)"; without the name where it cannot be read.
std::string Process(int64_t pid) {
  std::string name = FileText("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

bool Running(int64_t pid) {
  // Signal 0 only checks that the process exists. EPERM means it exists but belongs to another
  // user. errno is read only after kill fails.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A process other than this one with the device open; 0 when none can be seen (other users'
// processes are hidden from an ordinary user).
int64_t Holder(const std::string& device) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  int64_t holder = 0;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only all-digit names are processes; for "self" or ".", end stops on a non-digit. This
    // process is skipped so that its own open descriptor is not reported.
    if (*end || pid <= 0 || pid == ::getpid()) continue;
    const std::string fds = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    // Another user's fd folder cannot be opened, so that process is passed over.
    if (!dir) continue;
    while (const dirent* fd = ::readdir(dir)) {
      char target[PATH_MAX];
      // readlink does not end the text with a NUL, so n bounds the comparison.
      const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target);
      if (n > 0 && device == std::string(target, static_cast<size_t>(n))) {
        holder = pid;
        break;
      }
    }
    ::closedir(dir);
    if (holder) break;
  }
  ::closedir(proc);
  return holder;
}

}  // namespace

int64_t LockFilePid(const std::string& text) {
  // Only the first line counts. "  1234  \n" gives 1234; "1234 x" gives 0, because something
  // follows the number.
  std::istringstream in(text.substr(0, text.find('\n')));
  int64_t pid = 0;
  if (!(in >> pid) || pid <= 0) return 0;
  std::string rest;
  return in >> rest ? 0 : pid;
}

std::vector<std::string> LockFilePaths(const std::string& devicePath) {
  // "/dev/ttyUSB0" becomes "ttyUSB0" and "/dev/serial/x" becomes "serial_x"; a path outside /dev
  // keeps its leading slash, as "_".
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  for (char& c : name)
    if (c == '/') c = '_';
  std::vector<std::string> paths;
  for (const char* folder :
       {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp"})
    paths.push_back(std::string(folder) + "/LCK.." + name);
  return paths;
}

PortProblem OpenFailure(const std::string& devicePath, const std::string& detail) {
  struct stat st {};
  // errno is read straight after access, before stat can change it. Permission is blamed only
  // where stat still works.
  if (::access(devicePath.c_str(), R_OK | W_OK) != 0 && errno == EACCES &&
      ::stat(devicePath.c_str(), &st) == 0) {
    // Group 0 and a gid with no group entry give the administrator hint instead of a group to
    // join.
    const group* g = st.st_gid != 0 ? ::getgrgid(st.st_gid) : nullptr;
    if (!g) return {"permission denied", "ask the administrator for access to " + devicePath};
    const std::string name = g->gr_name;
    return {"permission denied", "add yourself to the " + name + " group: sudo adduser $USER " +
                                     name + ", then log in again"};
  }
  // The first lock file naming another process decides the answer; a lock naming this process is
  // passed over.
  for (const std::string& lock : LockFilePaths(devicePath)) {
    const int64_t pid = LockFilePid(FileText(lock));
    if (pid == 0 || pid == ::getpid()) continue;
    if (Running(pid)) return {"in use by " + Process(pid), "close that program"};
    return {"locked by a process that no longer runs", "remove " + RealPathOf(lock) + " as root"};
  }
  // Checked last, as it walks every process under /proc.
  if (const int64_t pid = Holder(devicePath))
    return {"in use by " + Process(pid), "close that program"};
  // The hint is empty here.
  return {"could not be opened (" + detail + ")", {}};
}

}  // namespace platform

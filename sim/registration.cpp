#include "sim/registration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/port_list.h"
#include "system/printable.h"

namespace sim {

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error)
    *error = platform::Printable(what, platform::kShownPathChars) + ": " + std::strerror(errno);
  return false;
}

bool Refuse(std::string* error, const platform::PortProblem& why) {
  if (error) *error = why.reason + (why.fix.empty() ? "" : "; " + why.fix);
  return false;
}

// Creates each missing folder of `path` below `root` with mode 0700.
bool MakeFolders(const std::string& root, const std::string& path, std::string* error) {
  for (size_t at = root.size(); at != std::string::npos;) {
    at = path.find('/', at + 1);
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, part);
  }
  return true;
}

// The text of the link at `path`; empty when it is none.
std::string LinkText(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The ports folder held against other simulators registering or removing meanwhile.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};
}  // namespace

std::string RegisterVirtualPort(const std::string& name, const std::string& target,
                                std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string root = runtime && *runtime ? runtime : "/tmp";
  if (root == "/tmp") {
    const std::string base = root + "/tovra2-" + std::to_string(::getuid());
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, base), "";
    root = base;
  }
  platform::PortProblem why = platform::PortNameProblem(name);
  if (!why.reason.empty()) return Refuse(error, why), "";
  const std::string dir = platform::VirtualPortsDir(&why);
  if (dir.empty()) return Refuse(error, why), "";
  // Nothing is made in a folder the programs would not look into, nor registered below one.
  if (!platform::SafeFolder(root, &why) && !why.reason.empty()) return Refuse(error, why), "";
  if (!MakeFolders(root, dir, error)) return {};
  if (!platform::SafeFolder(dir, &why)) {
    if (why.reason.empty()) return Fail(error, dir), "";
    return Refuse(error, why), "";
  }
  const FolderLock lock(dir);
  const std::string link = dir + "/" + name;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::symlink(target.c_str(), link.c_str()) == 0) return link;
    if (errno != EEXIST) break;
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    const std::string taken = LinkText(link);
    // A link left behind is made again, even to the same path: one older than the terminal
    // it names is never followed.
    if (!platform::LeftBehind(link)) {
      if (taken == target) return link;  // registered already, by this one
      if (error)
        *error = platform::Printable(name) + " is registered already, to " +
                 platform::Printable(taken, platform::kShownPathChars) +
                 "; end what registered it, or choose another name with --name";
      return {};
    }
    ::unlink(link.c_str());
  }
  return Fail(error, link), "";
}

void UnregisterVirtualPort(const std::string& linkPath, const std::string& target) {
  const size_t slash = linkPath.find_last_of('/');
  const FolderLock lock(slash == std::string::npos ? "." : linkPath.substr(0, slash));
  struct stat st {};
  if (::lstat(linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && LinkText(linkPath) == target)
    ::unlink(linkPath.c_str());
}

}  // namespace sim

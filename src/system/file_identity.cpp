/*
 * Tells files apart by the device and inode that stat or fstat give, not by their names. SameFile
 * compares identities when either file exists, and compares resolved places when neither does.
 * WhereaboutsOf sets an open descriptor's identity against whatever its name holds now, and
 * WhereaboutsText turns that result into words.
 */
#include "system/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

FileIdentity Of(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// `path` with every link followed and no "." or ".."; nothing where it cannot be.
std::optional<std::string> Resolved(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Where `path` names a file, there or not: its folder resolved, and its name.
std::string Place(const std::string& path) {
  // A path that resolves whole is used as it is; otherwise only its folder is resolved. For
  // example, "link/new.log", where link leads to /data, gives "/data/new.log".
  if (const auto resolved = Resolved(path)) return *resolved;
  const size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto resolved = Resolved(folder);
  // If even the folder cannot be resolved, the raw path is compared.
  if (!resolved) return path;
  // The root resolves to "/", which already ends in a slash, so no second one is added.
  return (resolved->ends_with('/') ? *resolved : *resolved + "/") + name;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return Of(status);
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return Of(status);
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto first = IdentityOf(a), second = IdentityOf(b);
  // One file present and one missing compare unequal, since a value never equals nullopt.
  if (first || second) return first == second;
  return Place(a) == Place(b);
}

Whereabouts WhereaboutsOf(int fd, const std::string& path) {
  struct stat open {};
  if (::fstat(fd, &open) != 0) return Whereabouts::kThere;
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0) {
    if (Of(named) == Of(open)) return Whereabouts::kThere;
    return Whereabouts::kReplaced;
  }
  // Other errors, such as a folder that cannot be searched, are reported as kThere rather than
  // guessed.
  if (errno != ENOENT && errno != ENOTDIR) return Whereabouts::kThere;
  // A link count of 0 means no name is left anywhere; otherwise the file lives on under another
  // name.
  return open.st_nlink == 0 ? Whereabouts::kRemoved : Whereabouts::kMoved;
}

std::string WhereaboutsText(Whereabouts whereabouts) {
  switch (whereabouts) {
    case Whereabouts::kThere:
      break;
    case Whereabouts::kRemoved:
      return "was removed";
    case Whereabouts::kReplaced:
      return "was replaced by another file";
    case Whereabouts::kMoved:
      return "was moved or renamed";
  }
  // kThere yields empty text.
  return {};
}

}  // namespace platform

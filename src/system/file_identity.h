// Files told apart as the system tells them, not by their names: two names of one file (a link,
// another path to it), and a file open for writing that was removed or replaced under its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A file as the system knows it: the device it is on and its number there.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file at `path`, links followed; nothing where there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The file open as `fd`.
std::optional<FileIdentity> IdentityOf(int fd);

// Whether `a` and `b` name one file: where both are there, the same device and inode (a link, a
// hard link, another path to it); where neither is, the same place once the links of their
// folders are followed. One there and the other not are two.
bool SameFile(const std::string& a, const std::string& b);

// Where the file open as `fd` stands against `path`, the name it was opened by.
enum class Whereabouts {
  kThere,     // at `path`, or not to be told (the folder cannot be read)
  kRemoved,   // no name left to it, and none at `path`
  kReplaced,  // another file at `path`
  kMoved,     // nothing at `path`, the file under another name
};
// Two calls to the system, for a look now and then.
Whereabouts WhereaboutsOf(int fd, const std::string& path);
// What became of the file: "was removed", "was replaced by another file", "was moved or renamed";
// empty while it is there.
std::string WhereaboutsText(Whereabouts whereabouts);

}  // namespace platform

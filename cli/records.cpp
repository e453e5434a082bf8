#include "cli/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/protocol/measurement.h"

namespace cli {

void Say(const std::string& text) {
  std::fprintf(stderr, "tovra2-cli: %s\n", text.c_str());
  std::fflush(stderr);
}

Output::~Output() {
  if (own_) ::close(fd_);
}

std::optional<std::string> Output::Open(const std::string& path, bool adding) {
  // Adding to a file reads its first and last lines first.
  const int fd =
      ::open(path.c_str(), (adding ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return path + ": cannot be written: " + std::strerror(errno);
  if (own_) ::close(fd_);
  fd_ = fd;
  own_ = true;
  name_ = path;
  failed_ = false;
  return std::nullopt;
}

bool Output::Begin() {
  struct stat file {};
  if (!own_ || ::fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode)) return !failed_;
  if (::ftruncate(fd_, 0) != 0) return Fail(errno, 0, 0, -1);
  return true;
}

bool Output::BeginAppending() {
  struct stat file {};
  if (!own_ || ::fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode)) return !failed_;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return Fail(errno, 0, 0, -1);
  char last = '\n';
  if (end > 0 && ::pread(fd_, &last, 1, end - 1) != 1) return Fail(errno, 0, 0, -1);
  if (last == '\n') return true;
  Say(name_ + ": its last line is cut short: ended here, the records added after it");
  return Write("\n");
}

std::optional<std::string> Output::FirstLine(size_t most) const {
  struct stat file {};
  if (!own_ || ::fstat(fd_, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size == 0)
    return std::nullopt;
  std::string text(most, '\0');
  const ssize_t n = ::pread(fd_, text.data(), most, 0);
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

bool Output::Write(const std::string& text) {
  if (failed_) return false;
  struct stat file {};
  // Where the record begins, to take a part of it out again: a regular file of this program's.
  const long long before =
      own_ && ::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return Fail(errno, written, text.size(), before);
    } else if (n == 0) {
      return Fail(EIO, written, text.size(), before);
    }
  }
  return true;
}

bool Output::Fail(int error, size_t written, size_t size, long long before) {
  failed_ = true;
  std::string text = name_ + ": " + std::strerror(error);
  if (written > 0) {
    if (before >= 0 && ::ftruncate(fd_, static_cast<off_t>(before)) == 0)
      text += "; the part of the last record written is taken out again";
    else
      text += "; the last record is cut short after " + std::to_string(written) + " of " +
              std::to_string(size) + " bytes";
  }
  Say(text);
  return false;
}

Output& StandardOutput() {
  static Output output;
  return output;
}

void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

namespace {
std::string Joined(const std::vector<std::string>& names, const char* between) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : between) + name;
  return out;
}
}  // namespace

std::string TextLine(const Record& r, const platform::NumberSeparators& s) {
  const std::vector<std::string> flags = FlagNames(r.status);
  return IsoUtc(r.utc) + "  " +
         (r.positionError ? "-  -  -  -  -"
                          : protocol::NumberText(r.degrees, 8, 2, s) + " \u00B0") +
         "  " + std::to_string(r.counts) + " counts  MT " + std::to_string(r.multiturn) +
         "  status " + StatusHex(r.status) +
         (flags.empty() ? "" : " (" + Joined(flags, ", ") + ")") + "  " +
         protocol::SpeedText(r.speed, s) + "  " + protocol::TemperatureText(r.temperature) + "  " +
         protocol::SignalLevelText(r.signalLevel) + "  " + protocol::AirGapText(r.airGap, s);
}

}  // namespace cli

#include "cli/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace cli {

void Say(const std::string& text) {
  std::fprintf(stderr, "tovra2-cli: %s\n", text.c_str());
  std::fflush(stderr);
}

Output::~Output() {
  if (own_) ::close(fd_);
}

std::optional<std::string> Output::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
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

std::string IsoUtc(std::chrono::system_clock::time_point at) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

std::string FlagName(const protocol::StatusFlag& flag) {
  return flag.PlainName();
}

std::vector<std::string> FlagNames(uint16_t status) {
  std::vector<std::string> names;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
    if (status & flag.mask) names.push_back(FlagName(flag));
  return names;
}

std::string StatusHex(uint16_t status) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", status);
  return text;
}

double MachineNumber(long double value, int significant, int decimals) {
  const std::string text = protocol::NumberText(value, significant, decimals, kMachineNumbers);
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

double ShortestOf(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double number = 0;
  std::from_chars(text, end, number);
  return number;
}

namespace {
std::string Degrees(const Record& r, const platform::NumberSeparators& s) {
  return protocol::NumberText(r.degrees, 8, 2, s);
}
std::string AirGap(const Record& r, const platform::NumberSeparators& s) {
  return protocol::NumberText(r.airGap, 5, 0, s);
}
std::string Joined(const std::vector<std::string>& names, const char* between) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : between) + name;
  return out;
}
}  // namespace

std::string CsvHeader() {
  return "utc,elapsed_ms,counts,degrees_deg,multiturn,position_error,status_hex,status_flags,"
         "speed_counts_per_s,temperature_C,signal_level,air_gap_um";
}

std::string CsvLine(const Record& r) {
  return IsoUtc(r.utc) + "," + std::to_string(r.elapsedMs) + "," + std::to_string(r.counts) + "," +
         Degrees(r, kMachineNumbers) + "," + std::to_string(r.multiturn) + "," +
         (r.positionError ? "1" : "0") + "," + StatusHex(r.status) + ",\"" +
         Joined(FlagNames(r.status), ";") + "\"," + (r.speed ? std::to_string(*r.speed) : "") +
         "," + std::to_string(r.temperature) + "," + std::to_string(r.signalLevel) + "," +
         AirGap(r, kMachineNumbers);
}

std::string JsonLine(const Record& r) {
  QJsonArray flags;
  for (const std::string& name : FlagNames(r.status)) flags.append(QString::fromStdString(name));
  QJsonObject o;
  o["utc"] = QString::fromStdString(IsoUtc(r.utc));
  o["elapsed_ms"] = static_cast<qint64>(r.elapsedMs);
  o["counts"] = r.counts;
  o["degrees"] = MachineNumber(r.degrees, 8, 2);
  o["multiturn"] = r.multiturn;
  o["position_error"] = r.positionError;
  o["status"] = QString::fromStdString(StatusHex(r.status));
  o["status_flags"] = flags;
  o["speed_counts_per_s"] = r.speed ? QJsonValue(*r.speed) : QJsonValue();
  o["temperature_C"] = r.temperature;
  o["signal_level"] = r.signalLevel;
  o["air_gap_um"] = MachineNumber(r.airGap, 5, 0);
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::string TextLine(const Record& r, const platform::NumberSeparators& s) {
  const std::vector<std::string> flags = FlagNames(r.status);
  return IsoUtc(r.utc) + "  " + (r.positionError ? "-  -  -  -  -" : Degrees(r, s) + " \u00B0") +
         "  " + std::to_string(r.counts) + " counts  MT " + std::to_string(r.multiturn) +
         "  status " + StatusHex(r.status) +
         (flags.empty() ? "" : " (" + Joined(flags, ", ") + ")") + "  " +
         protocol::SpeedText(r.speed, s) + "  " + protocol::TemperatureText(r.temperature) + "  " +
         protocol::SignalLevelText(r.signalLevel) + "  " + protocol::AirGapText(r.airGap, s);
}

}  // namespace cli

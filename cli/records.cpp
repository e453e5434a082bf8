#include "cli/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/terminal_line.h"
#include "core/protocol/measurement.h"
#include "core/recording/file_rules.h"
#include "system/file_identity.h"

namespace cli {

namespace {
bool g_sayTheTime = false;
}  // namespace

void SayTheTime(bool on) {
  g_sayTheTime = on;
}

void Say(const std::string& text) {
  ClearProgress();
  const std::string time =
      g_sayTheTime ? IsoUtc(std::chrono::system_clock::now()) + " " : std::string();
  std::fprintf(stderr, "tovra2-cli: %s%s\n", time.c_str(), text.c_str());
  std::fflush(stderr);
}

Output::Output() {
  file_.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
             QFileDevice::DontCloseHandle);
}

Output::~Output() = default;  // a file opened here is closed with its QFile

std::optional<std::string> Output::Open(const std::string& path, bool adding) {
  // Adding to a file reads its first and last lines first. A file there is left as it is until
  // Begin: opened here, without O_TRUNC, and handed to the QFile to close.
  const int fd =
      ::open(path.c_str(), (adding ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return path + ": cannot be written: " + std::strerror(errno);
  file_.close();
  if (!file_.open(fd,
                  (adding ? QIODevice::ReadWrite : QIODevice::WriteOnly) | QIODevice::Unbuffered,
                  QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return path + ": cannot be written: " + file_.errorString().toStdString();
  }
  own_ = true;
  name_ = path;
  failed_ = false;
  return std::nullopt;
}

bool Output::Regular() const {
  struct stat file {};
  return own_ && ::fstat(file_.handle(), &file) == 0 && S_ISREG(file.st_mode);
}

std::optional<std::string> Output::Appendable(recording::FileFormat format) {
  format_ = format;
  if (!Regular()) return std::nullopt;
  const auto how = recording::HowToAppend(file_, format);
  if (const auto* refused = std::get_if<std::string>(&how)) return name_ + ": " + *refused;
  return std::nullopt;
}

bool Output::Begin() {
  headerDue_ = true;
  if (!Regular()) return !failed_;
  if (!file_.resize(0)) return Fail(file_.errorString().toStdString(), 0, 0, -1);
  return true;
}

bool Output::BeginAppending() {
  headerDue_ = true;
  if (!Regular()) return !failed_;
  // Looked at again: it may have changed while the encoder was searched for.
  const auto how = recording::ReadyToAppend(file_, format_);
  if (const auto* refused = std::get_if<std::string>(&how)) {
    Say(name_ + ": " + *refused);
    failed_ = true;
    return false;
  }
  const recording::Appending& appending = std::get<recording::Appending>(how);
  if (!file_.seek(file_.size())) return Fail(file_.errorString().toStdString(), 0, 0, -1);
  headerDue_ = appending.header;
  crlf_ = appending.crlf;
  if (const std::string done = recording::AppendingSaid(appending, "records"); !done.empty())
    Say(name_ + ": " + done);
  return true;
}

bool Output::Write(const std::string& given) {
  if (failed_) return false;
  // Written on into a file no longer at its name, the records would be in no file to be seen.
  if (own_) {
    if (const platform::Whereabouts where = platform::WhereaboutsOf(file_.handle(), name_);
        where != platform::Whereabouts::kThere) {
      failed_ = true;
      Say(name_ + " " + platform::WhereaboutsText(where) + ": nothing more is written to it");
      return false;
    }
  }
  std::string crlf;
  if (crlf_) {
    crlf.reserve(given.size() + 2);
    for (const char c : given)
      crlf += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
  }
  const std::string& text = crlf_ ? crlf : given;
  // Where the record begins, to take a part of it out again: a regular file of this program's.
  const qint64 before = Regular() ? file_.pos() : -1;
  size_t written = 0;
  while (written < text.size()) {
    // An interrupted write is tried again by the QFile; one written in part goes on here.
    const qint64 n = file_.write(text.data() + written, static_cast<qint64>(text.size() - written));
    if (n < 0) return Fail(file_.errorString().toStdString(), written, text.size(), before);
    if (n == 0) return Fail(std::strerror(EIO), written, text.size(), before);
    written += static_cast<size_t>(n);
  }
  return true;
}

bool Output::Fail(const std::string& error, size_t written, size_t size, qint64 before) {
  failed_ = true;
  std::string text = name_ + ": " + error;
  if (written > 0) {
    if (before >= 0 && file_.resize(before))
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

recording::FileFormat FileFormatOf(Format format) {
  switch (format) {
    case Format::kCsv:
      return recording::FileFormat::kCsv;
    case Format::kJsonLines:
      return recording::FileFormat::kJsonLines;
    case Format::kText:
      break;
  }
  return recording::FileFormat::kUnknown;
}

Format FormatOf(recording::FileFormat format) {
  switch (format) {
    case recording::FileFormat::kCsv:
      return Format::kCsv;
    case recording::FileFormat::kJsonLines:
      return Format::kJsonLines;
    case recording::FileFormat::kUnknown:
      break;
  }
  return Format::kText;
}

}  // namespace cli

#include "core/recording/file_rules.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/recording/format.h"

namespace recording {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNothingAdded = ": nothing is added to it";

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Blanks, or the NUL bytes a file system may leave at a file's end after a power loss.
bool IsFill(std::string_view bytes) {
  return bytes.find_first_not_of(std::string_view(" \t\r\0", 4)) == std::string_view::npos;
}

// Whether `text` could begin a UTC time as records write it ("2026-12-12T17:30:01.123Z").
bool BeginsLikeUtc(std::string_view text) {
  constexpr std::string_view shape = "0000-00-00T00:00:00.000Z";
  if (text.empty()) return false;
  for (size_t i = 0; i < std::min(text.size(), shape.size()); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

class Count : public RecordingSink {
 public:
  void Take(const Record&) override {}
  void Take(const Event&) override {}
};

// What keeps `line` from being a record or an event the program writes as JSON lines.
std::optional<std::string> NotOurs(std::string_view line) {
  QByteArray data(line.data(), static_cast<qsizetype>(line.size()));
  data += '\n';
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  Count count;
  const ReadOutcome outcome = ReadRecording(buffer, count);
  if (outcome.malformed) return outcome.malformed->what;
  if (outcome.records + outcome.events != 1) return "not a JSON object";
  return std::nullopt;
}

bool IsJsonObject(std::string_view text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
  return error.error == QJsonParseError::NoError && document.isObject();
}

// What a file's first line that is not blank says it holds.
FileFormat Holds(std::string_view line) {
  if (line == CsvHeader()) return FileFormat::kCsv;
  if (line.starts_with('{')) return FileFormat::kJsonLines;
  return FileFormat::kUnknown;
}

// Why lines of `format` are not added after a file's first line `line`.
std::optional<std::string> Refusal(std::string_view line, FileFormat format) {
  const FileFormat holds = Holds(line);
  if (holds != format && holds != FileFormat::kUnknown)
    return "it holds " + FormatName(holds) + ", not " + FormatName(format);
  if (holds != format && format == FileFormat::kCsv)
    return "its first line is not this program's CSV header (" + CsvHeaderDifference(line) + ")";
  if (holds != format) return "its first line is not a JSON object";
  if (format == FileFormat::kJsonLines)
    if (const auto problem = NotOurs(line))
      return "its first line is not a record or an event of this program's (" + *problem + ")";
  return std::nullopt;
}

// Whether `torn`, a last line without its line end, could be the beginning of a line of
// `format` as the program writes it (`first`: the file's only line).
bool CouldBegin(std::string_view torn, FileFormat format, bool first) {
  if (first && torn.starts_with(kByteOrderMark)) torn.remove_prefix(kByteOrderMark.size());
  switch (format) {
    case FileFormat::kCsv:
      return BeginsLikeUtc(torn) || (first && std::string_view(CsvHeader()).starts_with(torn));
    case FileFormat::kJsonLines:
      // A whole object of another program's is not a line of this one's cut short.
      return torn.starts_with('{') && !(IsJsonObject(torn) && NotOurs(torn));
    case FileFormat::kUnknown:
      break;
  }
  return BeginsLikeUtc(torn);
}

std::string Unreadable(const QFileDevice& file) {
  return "cannot be read: " + file.errorString().toStdString();
}

}  // namespace

FileFormat FormatOfName(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "csv") return FileFormat::kCsv;
  if (suffix == "jsonl" || suffix == "json") return FileFormat::kJsonLines;
  return FileFormat::kUnknown;
}

std::string FormatName(FileFormat format) {
  switch (format) {
    case FileFormat::kCsv:
      return "CSV";
    case FileFormat::kJsonLines:
      return "JSON lines";
    case FileFormat::kUnknown:
      break;
  }
  return "text";
}

std::optional<FileFormat> FormatToWrite(const QString& path, std::optional<FileFormat> asked) {
  const FileFormat named = FormatOfName(path);
  if (!asked) return named;
  if (named != FileFormat::kUnknown && named != *asked) return std::nullopt;
  return *asked;
}

std::variant<Appending, std::string> HowToAppend(QFileDevice& file, FileFormat format) {
  Appending out;
  out.header = format == FileFormat::kCsv;
  if (file.isSequential()) return out;
  const qint64 size = file.size();
  if (size == 0) return out;

  // The last line end, from the end back: what follows it is a line cut short.
  qint64 complete = 0;  // the bytes up to and with the last line end
  bool fill = true;     // what follows it is blanks or NUL bytes
  {
    QByteArray chunk(64 * 1024, '\0');
    for (qint64 at = size; at > 0;) {
      const qint64 n = std::min<qint64>(at, chunk.size());
      at -= n;
      if (!file.seek(at) || file.read(chunk.data(), n) != n) return Unreadable(file);
      const void* end = ::memrchr(chunk.constData(), '\n', static_cast<size_t>(n));
      const qint64 from = end ? static_cast<const char*>(end) - chunk.constData() + 1 : 0;
      fill = fill && IsFill({chunk.constData() + from, static_cast<size_t>(n - from)});
      if (end) {
        complete = at + from;
        break;
      }
    }
  }

  // The first line that is not blank says what the file holds.
  if (!file.seek(0)) return Unreadable(file);
  while (file.pos() < complete) {
    const qint64 at = file.pos();
    const QByteArray read = file.readLine(static_cast<qint64>(kMaxLineBytes) + 16);
    if (read.isEmpty()) return Unreadable(file);
    std::string_view line(read.constData(), static_cast<size_t>(read.size()));
    if (!line.ends_with('\n'))
      return "its first line is longer than " + std::to_string(kMaxLineBytes) + " bytes, " +
             "not a line of this program's" + std::string(kNothingAdded);
    line.remove_suffix(1);
    const bool crlf = line.ends_with('\r');
    if (crlf) line.remove_suffix(1);
    if (at == 0 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (IsBlank(line)) continue;
    if (const auto refusal = Refusal(line, format)) return *refusal + std::string(kNothingAdded);
    out.header = false;
    out.crlf = crlf;
    break;
  }

  if (complete < size) {
    const qint64 length = std::min<qint64>(size - complete, kMaxLineBytes + 16);
    QByteArray torn(length, '\0');
    if (!file.seek(complete) || file.read(torn.data(), length) != length) return Unreadable(file);
    if (!fill &&
        !CouldBegin({torn.constData(), static_cast<size_t>(length)}, format, complete == 0))
      return "its last line has no line end and is not the beginning of a line of " +
             FormatName(format) + " of this program's" + std::string(kNothingAdded);
    out.cut = size - complete;
  }
  return out;
}

std::variant<Appending, std::string> ReadyToAppend(QFileDevice& file, FileFormat format) {
  auto how = HowToAppend(file, format);
  const auto* appending = std::get_if<Appending>(&how);
  if (appending && appending->cut > 0 && !file.resize(file.size() - appending->cut))
    return "its last line, cut short, cannot be taken off: " + file.errorString().toStdString();
  return how;
}

}  // namespace recording

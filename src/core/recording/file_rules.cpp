#include "core/recording/file_rules.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <set>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/recording/event.h"
#include "core/recording/format.h"

namespace recording {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNothingAdded = ": nothing is added to it";

// --- The longest lines the program writes

// The code lengths a device's air-gap coefficients are of; 0: none, the air gap 0.
constexpr std::array<int32_t, 6> kCodeLengths = {0, 5, 6, 7, 8, 9};

// The air gap at either end of the signal level's range by each code length's coefficients: it
// rises or falls with the level, so its longest text is at an end.
std::vector<long double> EndAirGaps() {
  std::vector<long double> gaps;
  for (const int32_t length : kCodeLengths) {
    float k = 0, n = 0;
    protocol::AirGapCoefficients(length, k, n);
    for (const uint16_t level : {uint16_t{0}, std::numeric_limits<uint16_t>::max()})
      gaps.push_back(protocol::AirGapOf(level, k, n));
  }
  return gaps;
}

// The largest angle a record holds: counts times 360 over the counts of a turn, both 32-bit.
constexpr long double kLargestAngle = 360.0L * 2147483648.0L;

// Angles of either sign up to kLargestAngle, of each size with 8 significant digits and with as
// many nines as round up to one digit more: the longest text of any angle is among theirs.
std::vector<long double> Angles() {
  std::vector<long double> angles = {0, kLargestAngle, -kLargestAngle};
  for (long double power = 0.01L; power <= kLargestAngle; power *= 10)
    for (const long double mantissa : {1.2345678L, 9.99999999L})
      if (mantissa * power <= kLargestAngle)
        angles.insert(angles.end(), {mantissa * power, -mantissa * power});
  return angles;
}

// Each field of a record in turn set to the value, of those it can hold, that makes `write`'s
// line longest: a line is its fields' texts side by side, so their longest add up to its
// longest. The position error after the angle, whose place text writes it in.
template <typename Write>
size_t LongestRecordLine(Write write) {
  Record r;
  r.utc = std::chrono::system_clock::time_point::max();
  const auto widest = [&](auto& field, const auto& values) {
    auto best = field;
    size_t most = 0;
    for (const auto& value : values) {
      field = value;
      if (const size_t n = write(r).size(); n >= most) {
        most = n;
        best = value;
      }
    }
    field = best;
  };
  widest(r.elapsedMs, std::array<uint64_t, 3>{0, uint64_t{1} << 63, ~uint64_t{0}});
  widest(r.counts, std::array{std::numeric_limits<int32_t>::min(), int32_t{0}});
  widest(r.degrees, Angles());
  widest(r.positionError, std::array{false, true});
  widest(r.multiturn, std::array{std::numeric_limits<int16_t>::min(), int16_t{0}});
  widest(r.status, std::array<uint16_t, 2>{0, 0xFFFF});
  widest(r.speed,
         std::array<std::optional<int32_t>, 3>{std::nullopt, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()});
  widest(r.temperature, std::array{std::numeric_limits<int8_t>::min(), int8_t{0}});
  widest(r.signalLevel, std::array<uint16_t, 2>{0, std::numeric_limits<uint16_t>::max()});
  widest(r.airGap, EndAirGaps());
  return write(r).size();
}

// Every kind of event with its numbers and texts at their longest: the texts of bytes JSON
// writes longest (a control character as "\u0001", a byte that is not UTF-8 as U+FFFD).
std::vector<Event> LongestEvents() {
  static_assert(std::variant_size_v<decltype(Event::what)> == 6,
                "each kind of event is written below at its longest");
  using What = decltype(Event::what);
  std::vector<Event> events;
  const auto at = std::chrono::system_clock::time_point::max();
  const int64_t most = std::numeric_limits<int64_t>::min();
  for (const char byte : {'\x01', '\xFF', '"'}) {
    const std::string text(kEventTextBytes, byte);
    const std::vector<What> kinds = {
        Found{text, std::numeric_limits<int32_t>::min(), text, text},
        Lost{text},
        Gap{at, at},
        Operation{text, Operation::Stage::kFinished, text},
        ClockStep{most, most},
        Another{Found{text, std::numeric_limits<int32_t>::min(), text, text},
                Another::Stage::kSeen}};
    for (const What& what : kinds) events.push_back({at, uint64_t{1} << 63, what});
  }
  return events;
}

// The widest separators a locale has: a character each, 4 bytes of UTF-8 at most.
const platform::NumberSeparators kWidestSeparators{"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"};

// The names of the fields of the JSON lines the program writes.
const std::set<std::string, std::less<>>& JsonNames() {
  static const std::set<std::string, std::less<>> names = [] {
    std::vector<std::string> lines = {JsonLine(Record{})};
    for (const Event& event : LongestEvents()) lines.push_back(EventJsonLine(event));
    std::set<std::string, std::less<>> all;
    for (const std::string& line : lines)
      for (const QString& name :
           QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().keys())
        all.insert(name.toStdString());
    return all;
  }();
  return names;
}

// --- Lines of the program's, whole or cut short

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Blanks, or the NUL bytes a file system may leave at a file's end after a power loss.
bool IsFill(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\0';
}

// Whether `text` could begin `shape`, digits where it has '0'.
bool BeginsLike(std::string_view text, std::string_view shape) {
  if (text.empty()) return false;
  for (size_t i = 0; i < std::min(text.size(), shape.size()); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// A UTC time as records write it ("2026-12-12T17:30:01.123Z").
constexpr std::string_view kUtcShape = "0000-00-00T00:00:00.000Z";
constexpr size_t kUtcBytes = kUtcShape.size();
// A text line's time and the two blanks after it.
constexpr std::string_view kTextStart = "  ";

bool BeginsWithUtc(std::string_view text, std::string_view then) {
  return text.size() >= kUtcBytes + then.size() && ParseIsoUtc(text.substr(0, kUtcBytes)) &&
         text.substr(kUtcBytes, then.size()) == then;
}

// The text every text line of the program's ends in: the air gap's, after its number.
const std::string& TextEnd() {
  static const std::string end = [] {
    const std::string zero = protocol::AirGapText(0, kMachineNumbers);
    const std::string one = protocol::AirGapText(1, kMachineNumbers);
    size_t same = 0;
    while (same < zero.size() && same < one.size() &&
           zero[zero.size() - 1 - same] == one[one.size() - 1 - same])
      ++same;
    return zero.substr(zero.size() - same);
  }();
  return end;
}

// What a line read on its own holds.
class Kept : public RecordingSink {
 public:
  void Take(const Record& r) override { record = r; }
  void Take(const Event&) override { event = true; }
  std::optional<Record> record;
  bool event = false;
  std::optional<std::string> problem;  // what keeps it from being a record or an event
};

// `line`, whole and of `format` (CSV after the header, or JSON lines), read as the reader reads
// it.
Kept ReadLine(std::string_view line, FileFormat format) {
  QByteArray data;
  if (format == FileFormat::kCsv) data = QByteArray::fromStdString(CsvHeader() + "\n");
  data.append(line.data(), static_cast<qsizetype>(line.size()));
  data += '\n';
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  Kept kept;
  const ReadOutcome outcome = ReadRecording(buffer, kept);
  if (outcome.malformed)
    kept.problem = outcome.malformed->what;
  else if (outcome.records + outcome.events != 1)
    kept.problem = format == FileFormat::kCsv ? "not a record" : "not a JSON object";
  return kept;
}

// What keeps `line` from being a record or an event the program writes as JSON lines.
std::optional<std::string> NotOurs(std::string_view line) {
  return ReadLine(line, FileFormat::kJsonLines).problem;
}

// Whether `r`'s air gap is the one its signal level gives by a code length's coefficients, as
// every record's is.
bool AirGapAgrees(const Record& r) {
  for (const int32_t length : kCodeLengths) {
    float k = 0, n = 0;
    protocol::AirGapCoefficients(length, k, n);
    if (MachineNumber(protocol::AirGapOf(r.signalLevel, k, n), 5, 0) ==
        static_cast<double>(r.airGap))
      return true;
  }
  return false;
}

// What `line`, whole, is of the lines of `format` the program writes: "CSV header", "record",
// "event"; nothing for a line of another's. `lastField`: a CSV record only where its last field is
// whole as far as can be told, the air gap agreeing with the signal level (a line cut short in
// it still reads as a record).
std::optional<std::string> LineOfOurs(std::string_view line, FileFormat format, bool lastField) {
  if (line.size() > LongestLine(format)) return std::nullopt;
  switch (format) {
    case FileFormat::kCsv: {
      if (line == CsvHeader()) return "CSV header";
      const Kept kept = ReadLine(line, format);
      if (!kept.record || (lastField && !AirGapAgrees(*kept.record))) return std::nullopt;
      return "record";
    }
    case FileFormat::kJsonLines: {
      const Kept kept = ReadLine(line, format);
      if (kept.record) return "record";
      if (kept.event) return "event";
      return std::nullopt;
    }
    case FileFormat::kUnknown:
      break;
  }
  if (BeginsWithUtc(line, kTextStart) && line.ends_with(TextEnd())) return "record";
  return std::nullopt;
}

// Whether `torn`, a last line without its line end, could begin a JSON line of the program's:
// "{" and, as far as it goes, the name of a field the program writes; `whole`: with the name
// whole.
bool BeginsLikeJson(std::string_view torn, bool whole) {
  if (!torn.starts_with('{')) return false;
  torn.remove_prefix(1);
  if (torn.empty()) return !whole;
  if (torn.front() != '"') return false;
  torn.remove_prefix(1);
  const size_t close = torn.find('"');
  const auto& names = JsonNames();
  if (close != std::string_view::npos) return names.contains(torn.substr(0, close));
  return !whole && std::any_of(names.begin(), names.end(),
                               [torn](const std::string& name) { return name.starts_with(torn); });
}

// Whether `torn`, a last line without its line end, could begin a line of `format` as the
// program writes it. `only`: the file's only line, which must hold as much of the beginning as
// tells it from a user's line: the CSV header's first column, a JSON line's first name, a text
// line's time.
bool CouldBegin(std::string_view torn, FileFormat format, bool only) {
  switch (format) {
    case FileFormat::kCsv: {
      if (!only) return BeginsLike(torn, std::string(kUtcShape) + ",");
      const std::string header = CsvHeader();
      return torn.size() > header.find(',') && header.starts_with(torn);
    }
    case FileFormat::kJsonLines:
      return BeginsLikeJson(torn, only);
    case FileFormat::kUnknown:
      break;
  }
  if (only) return BeginsWithUtc(torn, kTextStart);
  return BeginsLike(torn, std::string(kUtcShape) + std::string(kTextStart));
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

std::string Unreadable(const QFileDevice& file) {
  return "cannot be read: " + file.errorString().toStdString();
}

// The last line before `end` (just past a line end) that is not blank, without its line end;
// nothing in `line` where it is longer than `longest` or cannot be read, `none` where there is no
// such line.
struct LineBefore {
  bool none = false;
  std::optional<std::string> line;
};
LineBefore LastLineBefore(QFileDevice& file, qint64 end, size_t longest) {
  const auto window = static_cast<qint64>(longest) + 2;  // the line, a "\r", and a "\n" before it
  for (qint64 stop = end - 1; stop > 0;) {               // `stop`: the line's "\n"
    const qint64 from = std::max<qint64>(0, stop - window);
    QByteArray bytes(stop - from, '\0');
    if (!file.seek(from) || file.read(bytes.data(), bytes.size()) != bytes.size()) return {};
    const qsizetype newline = bytes.lastIndexOf('\n');
    if (newline < 0 && from > 0) return {};  // longer than any line of the program's
    const qint64 begin = from + newline + 1;
    std::string_view line(bytes.constData() + newline + 1,
                          static_cast<size_t>(bytes.size() - newline - 1));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (begin == 0 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (!IsBlank(line)) return {false, std::string(line)};
    stop = begin - 1;
  }
  return {true, std::nullopt};
}

// What is said of a last line without its line end that is not taken off.
std::string TornRefused(const std::string& why) {
  return "its last line has no line end and " + why +
         "; end that line, or take it off, before adding to the file" + std::string(kNothingAdded);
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

size_t LongestLine(FileFormat format) {
  static const std::array<size_t, 3> longest = [] {
    const size_t csv =
        std::max(CsvHeader().size(), LongestRecordLine([](const Record& r) { return CsvLine(r); }));
    size_t json = LongestRecordLine([](const Record& r) { return JsonLine(r); });
    for (const Event& event : LongestEvents()) json = std::max(json, EventJsonLine(event).size());
    const size_t text =
        LongestRecordLine([](const Record& r) { return TextLine(r, kWidestSeparators); });
    return std::array<size_t, 3>{text, csv, json};
  }();
  switch (format) {
    case FileFormat::kCsv:
      return longest[1];
    case FileFormat::kJsonLines:
      return longest[2];
    case FileFormat::kUnknown:
      break;
  }
  return longest[0];
}

std::variant<Appending, std::string> HowToAppend(QFileDevice& file, FileFormat format) {
  Appending out;
  out.header = format == FileFormat::kCsv;
  if (file.isSequential()) return out;
  const qint64 size = file.size();
  if (size == 0) return out;
  const size_t longest = LongestLine(format);

  // From the end back to the last line end: NUL bytes a power loss left, and before them what
  // there is of a last line without its line end.
  qint64 complete = 0;   // the bytes up to and with the last line end
  qint64 nuls = 0;       // NUL bytes at the end
  bool fill = true;      // after the last line end nothing but blanks and NUL bytes
  bool tooLong = false;  // what there is of the last line, NUL bytes aside, is longer than the
                         // longest line of `format` (and a "\r"): `complete` not looked for
  {
    QByteArray chunk(64 * 1024, '\0');
    qint64 torn = 0;
    bool found = false;
    for (qint64 at = size; at > 0 && !found && !tooLong;) {
      const qint64 n = std::min<qint64>(at, chunk.size());
      at -= n;
      if (!file.seek(at) || file.read(chunk.data(), n) != n) return Unreadable(file);
      for (qint64 i = n - 1; i >= 0; --i) {
        const char byte = chunk[i];
        if (byte == '\n') {
          complete = at + i + 1;
          found = true;
          break;
        }
        if (byte == '\0' && torn == 0) {
          ++nuls;
          continue;
        }
        ++torn;
        fill = fill && IsFill(byte);
        if (!fill && torn > static_cast<qint64>(longest) + 1) {
          tooLong = true;
          break;
        }
      }
    }
  }

  if (tooLong)
    return TornRefused("is longer than any line of " + FormatName(format) +
                       " this program writes (at most " + std::to_string(longest) + " bytes)");

  // The first line that is not blank says what the file holds.
  bool first = false;  // a whole line that is not blank is there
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
    first = true;
    break;
  }

  if (complete == size) return out;
  if (fill) {
    out.cut = size - complete;
    return out;
  }

  const qint64 length = size - nuls - complete;
  QByteArray bytes(length, '\0');
  if (!file.seek(complete) || file.read(bytes.data(), length) != length) return Unreadable(file);
  std::string_view torn(bytes.constData(), static_cast<size_t>(length));
  if (complete == 0 && torn.starts_with(kByteOrderMark)) {
    torn.remove_prefix(kByteOrderMark.size());
    if (torn.empty() && nuls == 0) return out;  // a byte-order mark alone: the lines follow it
  }
  const bool cr = torn.ends_with('\r');
  if (cr) torn.remove_suffix(1);

  // A whole line of the program's: completed. The file's only one says what it holds.
  if (const auto whole = LineOfOurs(torn, format, true)) {
    if (!first) {
      if (const auto refusal = Refusal(torn, format)) return *refusal + std::string(kNothingAdded);
      out.header = false;
      out.crlf = cr;
    }
    out.completed = *whole;
    out.end = cr ? "\n" : std::string(out.LineEnd());
    out.cut = nuls;
    return out;
  }
  // Cut short: as a line of the program's begins, and after one.
  if (!CouldBegin(torn, format, !first))
    return TornRefused("is not the beginning of a line of " + FormatName(format) +
                       " of this program's" + (first ? "" : " (it is the file's only line)"));
  if (format == FileFormat::kJsonLines && IsJsonObject(torn))
    return TornRefused("is a whole JSON object, not a record or an event of this program's (" +
                       NotOurs(torn).value_or("") + ")");
  if (first) {
    const LineBefore before = LastLineBefore(file, complete, longest);
    if (!before.line || !LineOfOurs(*before.line, format, false))
      return TornRefused(
          "the line before it is not one of this program's: it is taken for the "
          "user's own, not a line cut short");
  }
  out.cut = size - complete;
  return out;
}

std::variant<Appending, std::string> ReadyToAppend(QFileDevice& file, FileFormat format) {
  auto how = HowToAppend(file, format);
  const auto* appending = std::get_if<Appending>(&how);
  if (!appending) return how;
  if (appending->cut > 0 && !file.resize(file.size() - appending->cut))
    return "its last line, cut short, cannot be taken off: " + file.errorString().toStdString();
  if (!appending->end.empty()) {
    const auto bytes = static_cast<qint64>(appending->end.size());
    if (!file.seek(file.size()) || file.write(appending->end.data(), bytes) != bytes ||
        !file.flush())
      return "its last line cannot be completed with its line end: " +
             file.errorString().toStdString();
  }
  return how;
}

std::string AppendingSaid(const Appending& appending, std::string_view added) {
  if (!appending.end.empty())
    return "its last line, a whole " + appending.completed + " without its line end, is completed" +
           (appending.cut > 0
                ? " (the " + std::to_string(appending.cut) + " NUL byte(s) after it taken off)"
                : "");
  if (appending.cut > 0)
    return "its last line is cut short (a power loss?): its " + std::to_string(appending.cut) +
           " byte(s) are taken off; the " + std::string(added) + " follow its last whole line";
  return {};
}

bool NamesAFilePerEncoder(const std::string& path) {
  return path.find(kSerialInName) != std::string::npos;
}

std::string PathForEncoder(const std::string& path, const std::string& serial) {
  std::string safe;
  for (const char c : serial) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    safe += kept ? c : '_';
  }
  if (safe.empty() || safe == "." || safe == "..") safe = "_";
  std::string out;
  for (size_t at = 0;;) {
    const size_t found = path.find(kSerialInName, at);
    out += path.substr(at, found - at);
    if (found == std::string::npos) return out;
    out += safe;
    at = found + kSerialInName.size();
  }
}

}  // namespace recording

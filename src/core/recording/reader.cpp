/*
 * Reads a recording line by line and hands each record or event to a RecordingSink, counting
 * malformed lines without stopping. Lines reads the device through one fixed buffer, so memory
 * stays bounded however long a line is. ReadRecording settles the format from the first usable
 * line: the CSV header, or a line starting with '{' for JSON lines. It then parses each later line
 * with FromCsv or FromJsonLine. Field helpers return a Problem and are chained with ||, so the
 * first failure names its field. Collect gathers everything into a Recording.
 */
#include "core/recording/reader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariant>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "core/protocol/measurement.h"
#include "core/recording/format.h"
#include "system/printable.h"

namespace recording {

namespace {

using Problem = std::optional<std::string>;  // what is wrong; nothing: all is well

// The lines of a device, read in chunks: never more than one chunk held.
class Lines {
 public:
  // kLine is a line ended by '\n'. kEnd means nothing is left. kUnended is final bytes with no
  // line end. kTooLong means the line outgrew the limit before its end was found. kError means the
  // device failed.
  enum class Got { kLine, kEnd, kUnended, kTooLong, kError };

  // The bytes read from the device so far.
  int64_t Consumed() const { return consumed_; }

  explicit Lines(QIODevice& device) : device_(device), buffer_(new char[kChunk]) {}

  // The next line, without its "\n".
  Got Next(std::string_view& line) {
    // Searches for '\n' only past scanned_, so bytes searched on an earlier pass are not searched
    // again. The returned view points into the buffer and holds only until the next call, which
    // may move or overwrite it.
    for (;;) {
      char* const data = buffer_.get();
      if (const void* found = std::memchr(data + scanned_, '\n', end_ - scanned_)) {
        const size_t end = static_cast<size_t>(static_cast<const char*>(found) - data);
        line = std::string_view(data + begin_, end - begin_);
        begin_ = scanned_ = end + 1;
        return Got::kLine;
      }
      scanned_ = end_;
      // Reached only when the buffer holds no '\n'. The line so far is already past the limit even
      // allowing a trailing '\r', so it is given up before more is read.
      if (end_ - begin_ > kMaxLineBytes + 1) return Got::kTooLong;  // + 1: a "\r"
      // Set only after a read returned no bytes. What remains forms the last line, which has no
      // '\n'.
      if (drained_) {
        if (begin_ == end_) return Got::kEnd;
        line = std::string_view(data + begin_, end_ - begin_);
        begin_ = scanned_ = end_;
        return Got::kUnended;
      }
      // Moves the unfinished line to the buffer's start, so the free space after it is as large as
      // possible, then fills that space.
      std::memmove(data, data + begin_, end_ - begin_);
      end_ -= begin_;
      scanned_ = end_;
      begin_ = 0;
      const qint64 n = device_.read(data + end_, static_cast<qint64>(kChunk - end_));
      if (n < 0) return Got::kError;
      // A read of zero bytes is taken as the device's end.
      drained_ = n == 0;
      end_ += static_cast<size_t>(n);
      consumed_ += n;
    }
  }

  // After kTooLong, the rest of that line dropped, a chunk at a time: kLine once its line end
  // is passed, kUnended where the device ends before one, kTooLong while the line goes on.
  Got Skip() {
    // Drops buffered bytes up to and including the next '\n'. Without one, the whole buffer is
    // thrown away and refilled, because the line being skipped is never returned.
    char* const data = buffer_.get();
    if (const void* found = std::memchr(data + begin_, '\n', end_ - begin_)) {
      begin_ = scanned_ = static_cast<size_t>(static_cast<const char*>(found) - data) + 1;
      return Got::kLine;
    }
    begin_ = scanned_ = end_ = 0;
    if (drained_) return Got::kUnended;
    const qint64 n = device_.read(data, static_cast<qint64>(kChunk));
    if (n < 0) return Got::kError;
    drained_ = n == 0;
    end_ = static_cast<size_t>(n);
    consumed_ += n;
    return Got::kTooLong;
  }

 private:
  // 1,048,576 bytes. Next keeps up to kMaxLineBytes + 1 bytes of a line here while it looks for
  // the line's end.
  static constexpr size_t kChunk = 1 << 20;  // more than a line
  QIODevice& device_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;    // of the line being found
  // Bytes in [begin_, scanned_) are known to hold no '\n'.
  size_t scanned_ = 0;  // where no line end was before
  // One past the last valid byte in the buffer.
  size_t end_ = 0;
  bool drained_ = false;
  int64_t consumed_ = 0;  // bytes read from the device
};

std::string Quoted(std::string_view text) {
  return "\"" + platform::Printable(text) + "\"";
}

std::string Said(std::string_view name, const std::string& problem) {
  return std::string(name) + ": " + problem;
}

// Names T's full range in the message, e.g. for uint16_t "is out of range (0 to 65535)".
template <typename T>
std::string OutOfRange(std::string_view name, const std::string& shown) {
  return Said(name, shown + " is out of range (" + std::to_string(+std::numeric_limits<T>::min()) +
                        " to " + std::to_string(+std::numeric_limits<T>::max()) + ")");
}

// A value kept as a float: one beyond a float's range would be kept as infinity.
Problem FitsFloat(std::string_view name, const std::string& shown, double value) {
  // fabs covers the negative side too. Callers pass a finite value, or HUGE_VAL to get this
  // message for a text too large for a double.
  if (std::fabs(value) <= std::numeric_limits<float>::max()) return std::nullopt;
  return Said(name, shown + " is out of range (-3.4e+38 to 3.4e+38)");
}

// An elapsed time no longer than the times a recording holds.
Problem FitsElapsed(std::string_view name, uint64_t value) {
  if (value <= static_cast<uint64_t>(kFarthestMs)) return std::nullopt;
  return Said(
      name, std::to_string(value) + " is out of range (0 to " + std::to_string(kFarthestMs) + ")");
}

// Whether `names` is what the records write for the flags of `status`: their names joined by
// ";".
bool FlagsAgree(std::string_view names, uint16_t status) {
  // Walks the flags set in `status` in kStatusFlags order and consumes each name from the front of
  // `names`, with one ';' before every name but the first. A name left over, a missing name or a
  // different order gives false. Example: flags A and B set need exactly "A;B"; "B;A" or "A;B;"
  // fail.
  bool first = true;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags) {
    if (!(status & flag.mask)) continue;
    if (!first && !names.starts_with(';')) return false;
    if (!first) names.remove_prefix(1);
    const std::string_view name = flag.PlainName();
    if (!names.starts_with(name)) return false;
    names.remove_prefix(name.size());
    first = false;
  }
  return names.empty();
}

Problem TakeUtc(std::string_view name, std::string_view text,
                std::chrono::system_clock::time_point& out) {
  const auto at = ParseIsoUtc(text);
  if (!at) return Said(name, Quoted(text) + " is not a time as \"2026-12-12T17:30:01.123Z\"");
  out = *at;
  return std::nullopt;
}

// Only "0x" followed by hex digits is taken. A missing prefix, "0x" alone or trailing text is not
// a status word. A well-formed number above 0xFFFF, even one beyond 32 bits, is reported as out of
// range rather than malformed.
Problem TakeStatus(std::string_view name, std::string_view text, uint16_t& out) {
  uint32_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = text.starts_with("0x")
                                 ? std::from_chars(text.data() + 2, end, value, 16)
                                 : std::from_chars_result{text.data(), std::errc::invalid_argument};
  // A digit run too long for 32 bits still consumes all its digits, so stop reaches the end; that
  // case is left for the range message below.
  if (stop != end || text.size() == 2 ||
      (error != std::errc() && error != std::errc::result_out_of_range))
    return Said(name, Quoted(text) + " is not a status word as \"0x4001\"");
  if (error != std::errc() || value > 0xFFFF)
    return OutOfRange<uint16_t>(name, platform::Printable(text));
  out = static_cast<uint16_t>(value);
  return std::nullopt;
}

// Fields of a CSV line.

template <typename T>
Problem TakeWhole(std::string_view name, std::string_view text, T& out) {
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, out);
  if (stop == end && error == std::errc::result_out_of_range)
    return OutOfRange<T>(name, platform::Printable(text));
  if (stop != end || error != std::errc() || text.empty())
    return Said(name, Quoted(text) + " is not a whole number");
  return std::nullopt;
}

// A number kept as a float.
Problem TakeReal(std::string_view name, std::string_view text, long double& out) {
  double value = 0;
  const char* const end = text.data() + text.size();
  // With the fixed format, "1e5" stops at the 'e' and is refused. "inf" and "nan" are refused by
  // the isfinite check. A value past a float's largest is refused even though a double holds it.
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (stop == end && error == std::errc::result_out_of_range)
    return FitsFloat(name, Quoted(text), HUGE_VAL);
  if (stop != end || error != std::errc() || text.empty() || !std::isfinite(value))
    return Said(name, Quoted(text) + " is not a number as \"12.34\"");
  if (Problem problem = FitsFloat(name, Quoted(text), value)) return problem;
  out = value;
  return std::nullopt;
}

Problem TakeElapsed(std::string_view name, std::string_view text, uint64_t& out) {
  // The whole-number check runs first, so a text that is not a number gets that message before the
  // elapsed bound is checked.
  if (Problem problem = TakeWhole(name, text, out)) return problem;
  return FitsElapsed(name, out);
}

constexpr size_t kColumns = 12;
using Row = std::array<std::string_view, kColumns>;

// Splits CsvHeader at its commas once, on first use, so messages name columns exactly as the
// header writes them. npos is clamped to the header's size, so the last name runs to the end.
const std::array<std::string, kColumns>& ColumnNames() {
  static const std::array<std::string, kColumns> names = [] {
    std::array<std::string, kColumns> split;
    const std::string header = CsvHeader();
    size_t at = 0;
    for (std::string& name : split) {
      const size_t comma = std::min(header.find(',', at), header.size());
      name = header.substr(at, comma - at);
      at = comma + 1;
    }
    return split;
  }();
  return names;
}

// The fields of a line, a quoted one without its quotes.
Problem Split(std::string_view line, Row& row) {
  size_t count = 0;
  size_t at = 0;
  for (;;) {
    std::string_view field;
    if (at < line.size() && line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return "a quote is not closed";
      field = line.substr(at + 1, close - at - 1);
      at = close + 1;
      if (at < line.size() && line[at] != ',') return "a field goes on after its closing quote";
    } else {
      const size_t comma = std::min(line.find(',', at), line.size());
      field = line.substr(at, comma - at);
      at = comma;
    }
    if (count < kColumns) row[count] = field;
    ++count;
    if (at == line.size()) break;
    ++at;
  }
  if (count != kColumns)
    return std::to_string(count) + " fields where " + std::to_string(kColumns) + " are expected";
  return std::nullopt;
}

// Fields are taken in column order, so the one named is the first bad one. position_error,
// status_flags and speed follow the chain because they are checked differently. Flags are compared
// with the parsed status, and an empty speed means none.
Problem FromCsv(std::string_view line, Record& r) {
  Row f;
  if (Problem problem = Split(line, f)) return problem;
  const auto& n = ColumnNames();
  Problem problem;
  (problem = TakeUtc(n[0], f[0], r.utc)) || (problem = TakeElapsed(n[1], f[1], r.elapsedMs)) ||
      (problem = TakeWhole(n[2], f[2], r.counts)) || (problem = TakeReal(n[3], f[3], r.degrees)) ||
      (problem = TakeWhole(n[4], f[4], r.multiturn)) ||
      (problem = TakeStatus(n[6], f[6], r.status)) ||
      (problem = TakeWhole(n[9], f[9], r.temperature)) ||
      (problem = TakeWhole(n[10], f[10], r.signalLevel)) ||
      (problem = TakeReal(n[11], f[11], r.airGap));
  if (problem) return problem;
  if (f[5] != "0" && f[5] != "1") return Said(n[5], Quoted(f[5]) + " is neither 0 nor 1");
  r.positionError = f[5] == "1";
  if (!FlagsAgree(f[7], r.status))
    return Said(n[7], Quoted(f[7]) + " does not agree with " + n[6] + " " + StatusHex(r.status));
  // Cleared first, so a reused Record does not keep an earlier speed when this field is empty.
  r.speed.reset();
  if (f[8].empty()) return std::nullopt;
  int32_t speed = 0;
  if ((problem = TakeWhole(n[8], f[8], speed))) return problem;
  r.speed = speed;
  return std::nullopt;
}

}  // namespace

// Names the first column that differs from the header. The loop runs while at ≤ size, so after a
// short line's last column at passes the end and the next column is reported missing. Example:
// "utc" alone gives column 2 missing. If all twelve match, only extra columns can remain.
std::string CsvHeaderDifference(std::string_view line) {
  const auto& names = ColumnNames();
  size_t column = 0;
  size_t at = 0;
  for (; column < kColumns && at <= line.size(); ++column) {
    const size_t comma = std::min(line.find(',', at), line.size());
    const std::string_view name = line.substr(at, comma - at);
    if (name != names[column])
      return "column " + std::to_string(column + 1) + " is " + Quoted(name) + " where \"" +
             names[column] + "\" is expected";
    at = comma + 1;
  }
  if (column < kColumns)
    return "column " + std::to_string(column + 1) + " (\"" + names[column] + "\") is missing";
  return "there are more than " + std::to_string(kColumns) + " columns";
}

namespace {

// Values of a JSON object.

QJsonValue ValueOf(const QJsonObject& o, std::string_view key) {
  // The key is read in place as Latin-1; the keys used here are ASCII.
  return o.value(QLatin1StringView(key.data(), static_cast<qsizetype>(key.size())));
}

// The significant digits of a number a problem names: all that tell it apart.
constexpr int kValueDigits = 17;

template <typename T>
Problem TakeWhole(const QJsonObject& o, std::string_view key, T& out) {
  const QJsonValue v = ValueOf(o, key);
  if (v.isUndefined()) return Said(key, "missing");
  // Exact where the file has an integer that fits 64 bits; a double beyond.
  const QVariant number = v.toVariant();
  if (number.typeId() == QMetaType::LongLong) {
    const qint64 whole = number.toLongLong();
    // std::in_range compares without conversion, so for example -1 for an unsigned field is
    // reported out of range rather than wrapped.
    if (!std::in_range<T>(whole)) return OutOfRange<T>(key, std::to_string(whole));
    out = static_cast<T>(whole);
    return std::nullopt;
  }
  const double d = v.toDouble();
  // Only a finite JSON number with no fraction is taken on this path: 3.5 and "3" are both refused
  // as not whole.
  if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d))
    return Said(key, platform::PrintableJson(v, kValueDigits) + " is not a whole number");
  const long double wide = d;
  if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max())
    return OutOfRange<T>(key, platform::PrintableJson(v, kValueDigits));
  out = static_cast<T>(d);
  return std::nullopt;
}

// A number kept as a float.
Problem TakeReal(const QJsonObject& o, std::string_view key, long double& out) {
  const QJsonValue v = ValueOf(o, key);
  if (v.isUndefined()) return Said(key, "missing");
  // Only a JSON number is taken, so a numeric text such as "12.5" is refused. It is then held to a
  // float's range, as in CSV.
  if (!v.isDouble() || !std::isfinite(v.toDouble()))
    return Said(key, platform::PrintableJson(v, kValueDigits) + " is not a number");
  if (Problem problem = FitsFloat(key, platform::PrintableJson(v, kValueDigits), v.toDouble()))
    return problem;
  out = v.toDouble();
  return std::nullopt;
}

Problem TakeElapsed(const QJsonObject& o, std::string_view key, uint64_t& out) {
  if (Problem problem = TakeWhole(o, key, out)) return problem;
  return FitsElapsed(key, out);
}

Problem TakeBool(const QJsonObject& o, std::string_view key, bool& out) {
  const QJsonValue v = ValueOf(o, key);
  if (v.isUndefined()) return Said(key, "missing");
  if (!v.isBool())
    return Said(key, platform::PrintableJson(v, kValueDigits) + " is neither true nor false");
  out = v.toBool();
  return std::nullopt;
}

// A text as the program writes it: no control characters, no halves of a UTF-16 pair.
Problem TakeText(const QJsonObject& o, std::string_view key, std::string& out) {
  const QJsonValue v = ValueOf(o, key);
  if (v.isUndefined()) return Said(key, "missing");
  if (!v.isString()) return Said(key, platform::PrintableJson(v, kValueDigits) + " is not a text");
  const QString text = v.toString();
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return Said(key, "a control character in the text");
  if (!text.isValidUtf16()) return Said(key, "a lone half of a UTF-16 pair in the text");
  out = text.toStdString();
  return std::nullopt;
}

Problem TakeUtc(const QJsonObject& o, std::string_view key,
                std::chrono::system_clock::time_point& out) {
  std::string text;
  if (Problem problem = TakeText(o, key, text)) return problem;
  return TakeUtc(key, text, out);
}

// The status is taken as a text and then parsed like the CSV field, so both formats accept the
// same "0x…" spellings. The flag names are joined with ';' into the CSV form, so FlagsAgree checks
// both formats alike.
Problem FromJson(const QJsonObject& o, Record& r) {
  std::string status;
  Problem problem;
  (problem = TakeUtc(o, "utc", r.utc)) || (problem = TakeElapsed(o, "elapsed_ms", r.elapsedMs)) ||
      (problem = TakeWhole(o, "counts", r.counts)) ||
      (problem = TakeReal(o, "degrees", r.degrees)) ||
      (problem = TakeWhole(o, "multiturn", r.multiturn)) ||
      (problem = TakeBool(o, "position_error", r.positionError)) ||
      (problem = TakeText(o, "status", status)) ||
      (problem = TakeStatus("status", status, r.status)) ||
      (problem = TakeWhole(o, "temperature_C", r.temperature)) ||
      (problem = TakeWhole(o, "signal_level", r.signalLevel)) ||
      (problem = TakeReal(o, "air_gap_um", r.airGap));
  if (problem) return problem;

  const QJsonValue flags = ValueOf(o, "status_flags");
  if (flags.isUndefined()) return Said("status_flags", "missing");
  if (!flags.isArray())
    return Said("status_flags", platform::PrintableJson(flags, kValueDigits) + " is not an array");
  std::string names;
  for (const QJsonValue& name : flags.toArray()) {
    if (!name.isString())
      return Said("status_flags",
                  platform::PrintableJson(name, kValueDigits) + " is not a flag's name");
    names += (names.empty() ? "" : ";") + name.toString().toStdString();
  }
  if (!FlagsAgree(names, r.status))
    return Said("status_flags", "do not agree with status " + StatusHex(r.status));

  r.speed.reset();
  // A null speed means no speed. A missing key is undefined rather than null, so it reaches
  // TakeWhole, which reports it missing.
  if (ValueOf(o, "speed_counts_per_s").isNull()) return std::nullopt;
  int32_t speed = 0;
  if ((problem = TakeWhole(o, "speed_counts_per_s", speed))) return problem;
  r.speed = speed;
  return std::nullopt;
}

// The kind is checked against the six known names before any other field, so an unknown kind is
// reported as such. elapsed_ms is optional: if absent it stays empty; if present it must be valid.
// The final else handles "operation", the only kind left.
Problem FromJson(const QJsonObject& o, Event& e) {
  std::string kind;
  if (Problem problem = TakeText(o, "event", kind)) return problem;
  if (kind != "found" && kind != "lost" && kind != "gap" && kind != "operation" &&
      kind != "clock" && kind != "another")
    return "unknown event " + Quoted(kind);
  Problem problem = TakeUtc(o, "utc", e.utc);
  if (problem) return problem;
  e.elapsedMs.reset();
  if (o.contains(QLatin1StringView("elapsed_ms"))) {
    uint64_t elapsed = 0;
    if ((problem = TakeElapsed(o, "elapsed_ms", elapsed))) return problem;
    e.elapsedMs = elapsed;
  }
  const auto encoder = [&o](Found& found) {
    Problem problem;
    (problem = TakeText(o, "port", found.port)) ||
        (problem = TakeWhole(o, "baud_rate", found.baudRate)) ||
        (problem = TakeText(o, "serial_number", found.serialNumber)) ||
        (problem = TakeText(o, "part_number", found.partNumber));
    return problem;
  };
  if (kind == "found") {
    Found found;
    problem = encoder(found);
    e.what = std::move(found);
  } else if (kind == "another") {
    Another another;
    std::string stage;
    (problem = TakeText(o, "stage", stage)) || (problem = encoder(another.encoder));
    // The stage is matched only after every field was taken. For "seen" the stage is left as
    // constructed.
    if (!problem && stage == "left")
      another.stage = Another::Stage::kLeft;
    else if (!problem && stage != "seen")
      problem = Said("stage", Quoted(stage) + " is neither \"seen\" nor \"left\"");
    e.what = std::move(another);
  } else if (kind == "lost") {
    Lost lost;
    problem = TakeText(o, "what", lost.what);
    e.what = std::move(lost);
  } else if (kind == "gap") {
    Gap gap;
    (problem = TakeUtc(o, "from", gap.from)) || (problem = TakeUtc(o, "to", gap.to));
    // Equal times are allowed; only a gap that ends before it starts is refused.
    if (!problem && gap.to < gap.from) problem = "gap: \"to\" is before \"from\"";
    e.what = gap;
  } else if (kind == "clock") {
    ClockStep step;
    (problem = TakeWhole(o, "old_offset_ms", step.oldOffsetMs)) ||
        (problem = TakeWhole(o, "new_offset_ms", step.newOffsetMs));
    e.what = step;
  } else {
    Operation operation;
    std::string stage;
    (problem = TakeText(o, "name", operation.name)) || (problem = TakeText(o, "stage", stage));
    // Only a finished operation has an outcome read; a started one has none.
    if (!problem && stage == "finished") {
      operation.stage = Operation::Stage::kFinished;
      problem = TakeText(o, "outcome", operation.outcome);
    } else if (!problem && stage != "started") {
      problem = Said("stage", Quoted(stage) + " is neither \"started\" nor \"finished\"");
    }
    e.what = std::move(operation);
  }
  // e.what is set even after a failed field, but FromJsonLine drops the event whenever a problem
  // comes back.
  return problem;
}

Problem FromJsonLine(std::string_view line, RecordingSink& out, ReadOutcome& outcome) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
  // error.offset counts from 0; the message counts bytes from 1.
  if (error.error != QJsonParseError::NoError)
    return "not JSON: " + error.errorString().toStdString() + " at byte " +
           std::to_string(error.offset + 1);
  if (!document.isObject()) return "not a JSON object";
  const QJsonObject o = document.object();
  const bool isEvent = o.contains(QLatin1StringView("event"));
  // Whose the line is, where it says: checked before anything is taken.
  std::optional<std::string> serial;
  // The serial number is checked before the record or event, so a bad one refuses the whole line.
  // An "another" event's serial_number belongs to the other encoder and is read only as part of
  // that event.
  if (o.contains(QLatin1StringView("serial_number")) &&
      !(isEvent && ValueOf(o, "event") == QJsonValue(QStringLiteral("another")))) {
    std::string text;
    if (Problem problem = TakeText(o, "serial_number", text)) return problem;
    // A "found" event's is the field of the encoder it found, read as it always was: beyond any
    // serial number's length it names no encoder of a station.
    const bool found = isEvent && ValueOf(o, "event") == QJsonValue(QStringLiteral("found"));
    if (text.size() > kMaxSerialBytes && !found)
      return Said("serial_number", "longer than a serial number");
    // A found event with a longer field is still accepted, but it does not change whose lines
    // follow.
    if (text.size() <= kMaxSerialBytes) serial = platform::Printable(text);
  }
  // Calls From only when the serial differs from the last one told, and only after the line has
  // parsed. So a refused line never switches owner, and a line with no serial keeps the previous
  // owner.
  const auto tell = [&] {
    if (serial && *serial != outcome.serial) {
      outcome.serial = *serial;
      out.From(*serial);
    }
  };
  if (isEvent) {
    Event event;
    if (Problem problem = FromJson(o, event)) return problem;
    tell();
    out.Take(event);
    ++outcome.events;
    return std::nullopt;
  }
  Record record;
  if (Problem problem = FromJson(o, record)) return problem;
  tell();
  out.Take(record);
  ++outcome.records;
  return std::nullopt;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string Unreadable(const QIODevice& device) {
  return "cannot be read: " + device.errorString().toStdString();
}

// Only spaces and tabs count; an empty line is blank.
bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

// Every malformed line is counted, but only the first is kept, with its line number. Reading stops
// at a device error, at an unended last line, or when the sink asks to stop.
ReadOutcome ReadRecording(QIODevice& device, RecordingSink& sink) {
  ReadOutcome out;
  const std::string header = CsvHeader();
  Lines lines(device);
  std::string_view line;
  for (int64_t number = 1;; ++number) {
    if ((number & 0x3FFF) == 0 && !sink.Going(lines.Consumed())) {
      out.cancelled = true;
      break;
    }
    Lines::Got got = lines.Next(line);
    if (got == Lines::Got::kEnd) break;
    const auto bad = [&](std::string what) {
      if (!out.malformed) out.malformed = Malformed{number, std::move(what)};
      ++out.malformedLines;
    };
    if (got == Lines::Got::kError) {
      bad(Unreadable(device));
      break;
    }
    if (got == Lines::Got::kTooLong) {
      // Passed over without being held.
      bad("longer than " + std::to_string(kMaxLineBytes) + " bytes");
      // A long line may span many chunks, and the sink is asked after each one, so cancelling is
      // not held up by one huge line.
      while ((got = lines.Skip()) == Lines::Got::kTooLong) {
        if (!sink.Going(lines.Consumed())) {
          out.cancelled = true;
          return out;
        }
      }
      if (got == Lines::Got::kError) {
        // bad has just set malformed, unless an earlier line was already kept. Only if this line
        // is the kept one is its message replaced by the read error.
        if (out.malformed->line == number) out.malformed->what = Unreadable(device);
        break;
      }
      // A long line ended by the device's end, kUnended, is passed over too; the next call to Next
      // then returns kEnd.
      continue;
    }
    if (number == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    // Strips one '\r', so "\r\n" files read like "\n" ones; Next allows one extra byte for it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines are skipped before the unended check, so a file ending in spaces without a
    // newline is not counted as cut short.
    if (IsBlank(line)) continue;
    // A last line with no line end is refused, not parsed, even if its text is whole.
    if (got == Lines::Got::kUnended) {
      bad("cut short: the last line has no line end");
      break;
    }
    // Next returns any line whose '\n' is already in the buffer, whatever its length, so the limit
    // is also enforced here.
    if (line.size() > kMaxLineBytes) {
      bad("longer than " + std::to_string(kMaxLineBytes) + " bytes");
      continue;
    }
    // The first line of the right length settles the format. A '{' line makes it JSON lines and is
    // parsed below; the CSV header makes it CSV and is consumed. Any other line before that is
    // malformed and leaves the format open, so a later header can still start a CSV.
    if (out.format == FileFormat::kUnknown && line.starts_with('{')) {
      out.format = FileFormat::kJsonLines;
    } else if (out.format == FileFormat::kUnknown) {
      if (line == header)
        out.format = FileFormat::kCsv;
      else
        bad("neither a JSON object nor the CSV header: " + CsvHeaderDifference(line));
      continue;
    }
    Problem problem;
    // Once the format is CSV, a later '{' line or a repeated header is parsed as a record and
    // refused.
    if (out.format == FileFormat::kCsv) {
      Record record;
      problem = FromCsv(line, record);
      if (!problem) {
        sink.Take(record);
        ++out.records;
      }
    } else {
      problem = FromJsonLine(line, sink, out);
    }
    if (problem) bad(std::move(*problem));
  }
  return out;
}

ReadOutcome ReadRecording(const QString& path, RecordingSink& sink) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    ReadOutcome out;
    out.malformed =
        Malformed{0, platform::Printable(path.toStdString(), platform::kShownPathChars) + ": " +
                         file.errorString().toStdString()};
    return out;
  }
  return ReadRecording(file, sink);
}

namespace {
// A reading held whole.
class Collect : public RecordingSink {
 public:
  explicit Collect(Recording& out) : out_(out) {}
  void Take(const Record& record) override { out_.records.push_back(record); }
  // Each event stores how many records came before it, so the two lists can be merged again in
  // file order.
  void Take(const Event& event) override {
    out_.events.push_back(event);
    out_.recordsBefore.push_back(out_.records.size());
  }

 private:
  Recording& out_;
};

// Copies the format and the malformed report from the outcome; the records and events are already
// in `out` through Collect.
Recording Collected(const std::function<ReadOutcome(RecordingSink&)>& read) {
  Recording out;
  Collect collect(out);
  const ReadOutcome outcome = read(collect);
  out.format = outcome.format;
  out.malformed = outcome.malformed;
  out.malformedLines = outcome.malformedLines;
  return out;
}
}  // namespace

Recording ReadRecording(QIODevice& device) {
  return Collected([&](RecordingSink& sink) { return ReadRecording(device, sink); });
}

Recording ReadRecording(const QString& path) {
  return Collected([&](RecordingSink& sink) { return ReadRecording(path, sink); });
}

}  // namespace recording

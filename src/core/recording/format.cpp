/*
 * Turns records into the text that programs read back, the same in every locale. IsoUtc and
 * ParseIsoUtc are a matched pair for millisecond UTC times. FlagNames and StatusHex give the
 * status word's two forms. CsvLine, JsonLine and TextLine each build one line from a Record,
 * without its line end. CSV and JSON numbers go through NumberText with kMachineNumbers.
 * MachineNumber and AsWritten round a value the same way those writers do, so a record kept in
 * memory matches the one read back from its file.
 */
#include "core/recording/format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace recording {

// Latin-1 maps each byte to one character, so no byte is dropped or refused. Trimming comes before
// escaping, so a control byte at an end stays and is escaped. Example: the bytes 'A', 0x07, ' '
// give A\x07.
std::string FieldText(const ByteString& field) {
  const QString text =
      QString::fromLatin1(field.data(), static_cast<qsizetype>(field.size())).trimmed();
  QString shown;
  for (const QChar c : text) {
    // C0 controls, DEL and the C1 range each become four characters, \xNN in uppercase hex, e.g.
    // 0x9B as \x9B.
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
      shown += QString::asprintf("\\x%02X", c.unicode());
    else
      shown += c;
  }
  return shown.toStdString();
}

// Splits the time into whole seconds for strftime and appends the millisecond remainder as three
// digits. Example: 1,500 ms past the epoch gives 1970-01-01T00:00:01.500Z.
std::string IsoUtc(std::chrono::system_clock::time_point at) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  // strftime returns the count of characters it wrote, so the fraction lands right after the
  // seconds. For a four-digit year the text is 24 characters plus its NUL.
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

// Accepts only the exact 24-character shape that IsoUtc writes. Each 'd' slot must be an ASCII
// digit and each other character must match literally. So "2026-1-02…" or a lowercase 'z' is
// refused before any number is read.
std::optional<std::chrono::system_clock::time_point> ParseIsoUtc(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ": digits where the pattern has 'd'.
  constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != kPattern.size()) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return std::nullopt;
  }
  // The digits were all checked above and a run is at most four long, so no sign or overflow can
  // arise.
  const auto number = [&](size_t at, size_t digits) {
    int n = 0;
    for (size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const int hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
  // year_month_day::ok refuses impossible dates such as February 30. A seconds value of 60, a leap
  // second, reads as nothing.
  if (!date.ok() || date.year() < std::chrono::year(1970) || hours > 23 || minutes > 59 ||
      seconds > 59)
    return std::nullopt;
  const std::chrono::sys_time<std::chrono::milliseconds> at =
      std::chrono::sys_days(date) + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
      std::chrono::seconds(seconds) + std::chrono::milliseconds(number(20, 3));
  using Clock = std::chrono::system_clock;
  // system_clock's duration may be finer than a millisecond and so reach less far. Times past its
  // last whole millisecond are refused, so the cast below stays in range.
  if (at > std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max()))
    return std::nullopt;
  return std::chrono::time_point_cast<Clock::duration>(at);
}

std::string FlagName(const protocol::StatusFlag& flag) {
  return flag.PlainName();
}

// Walks kStatusFlags in its own order and keeps each flag whose mask meets the word. A mask of
// several bits counts if any of its bits is set.
std::vector<std::string> FlagNames(uint16_t status) {
  std::vector<std::string> names;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
    if (status & flag.mask) names.push_back(FlagName(flag));
  return names;
}

// Always "0x" and four uppercase hex digits: 0x300 gives 0x0300. Eight bytes hold those six
// characters and the NUL.
std::string StatusHex(uint16_t status) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", status);
  return text;
}

// Rounds by writing the value as machine text and parsing it back, so the double is exactly what
// CsvLine writes for the same arguments. A text from_chars cannot read leaves 0.
double MachineNumber(long double value, int significant, int decimals) {
  const std::string text = protocol::NumberText(value, significant, decimals, kMachineNumbers);
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// to_chars without a precision gives the shortest text that reads back as the same float. Read as
// a double, that text gives 33.4 rather than the float's widened value.
double ShortestOf(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  double number = 0;
  std::from_chars(text, end, number);
  return number;
}

// The reader splits this same string for its column names and compares whole lines against it, so
// any change here also changes what files read.
std::string CsvHeader() {
  return "utc,elapsed_ms,counts,degrees_deg,multiturn,position_error,status_hex,status_flags,"
         "speed_counts_per_s,temperature_C,signal_level,air_gap_um";
}

// Fields follow the header's order. The flags are joined by ';' and always quoted, so an empty set
// is written as "". A missing speed is an empty field. Degrees keep 8 significant digits and 2
// decimals; the air gap keeps 5 and none.
std::string CsvLine(const Record& r) {
  std::string flags;
  for (const std::string& name : FlagNames(r.status)) flags += (flags.empty() ? "" : ";") + name;
  return IsoUtc(r.utc) + "," + std::to_string(r.elapsedMs) + "," + std::to_string(r.counts) + "," +
         protocol::NumberText(r.degrees, 8, 2, kMachineNumbers) + "," +
         std::to_string(r.multiturn) + "," + (r.positionError ? "1" : "0") + "," +
         StatusHex(r.status) + ",\"" + flags + "\"," + (r.speed ? std::to_string(*r.speed) : "") +
         "," + std::to_string(r.temperature) + "," + std::to_string(r.signalLevel) + "," +
         protocol::NumberText(r.airGap, 5, 0, kMachineNumbers);
}

// A missing speed is written as JSON null rather than left out; the reader tells null from a
// missing key. An empty serial leaves out "serial_number".
std::string JsonLine(const Record& r, const std::string& serial) {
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
  if (!serial.empty()) o["serial_number"] = QString::fromStdString(serial);
  // Compact output has no newline. QJsonObject keeps its keys sorted, so fields appear in
  // alphabetical order, not in the order they are set here.
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

namespace {
// Puts `between` only between names, so a single name comes back as it is and no names give an
// empty text.
std::string Joined(const std::vector<std::string>& names, const char* between) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : between) + name;
  return out;
}
}  // namespace

// A position error replaces the angle with dashes. The flag list in parentheses appears only when
// some flag is set. Numbers use the caller's separators, so unlike CsvLine this line depends on
// the locale.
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

// Applies the same rounding that CsvLine and JsonLine apply to these two fields; the integer
// fields already survive writing and reading back unchanged.
Record AsWritten(Record r) {
  r.degrees = MachineNumber(r.degrees, 8, 2);
  r.airGap = MachineNumber(r.airGap, 5, 0);
  return r;
}

}  // namespace recording

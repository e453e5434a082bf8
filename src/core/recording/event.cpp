/*
 * Turns a recording event into one compact JSON line: the time, the elapsed milliseconds where
 * known, then the fields of whichever kind the variant holds. Every text passes through Q, which
 * cuts it at a UTF-8 character to at most kEventTextBytes bytes. The file's serial number is added
 * last, and only when the kind has not written one of its own.
 */
#include "core/recording/event.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <string_view>

#include "core/recording/format.h"

namespace recording {

namespace {
// At most kEventTextBytes of `text`, cut at a character.
QString Q(const std::string& text) {
  if (text.size() <= kEventTextBytes) return QString::fromStdString(text);
  constexpr std::string_view kCut = "...";
  // With 256 bytes allowed and three kept for the dots, keep starts at 253; while the byte there
  // is a UTF-8 continuation byte (10xxxxxx) it steps back, so the cut never splits a character and
  // the result stays within 256 bytes.
  size_t keep = kEventTextBytes - kCut.size();
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return QString::fromStdString(text.substr(0, keep) + std::string(kCut));
}
QString Utc(std::chrono::system_clock::time_point at) {
  return Q(IsoUtc(at));
}
}  // namespace

Found FoundOf(const std::string& port, uint32_t rate, const protocol::Identity& identity) {
  return {port, static_cast<int32_t>(rate), FieldText(identity.serial),
          FieldText(identity.partNumber)};
}

std::string EventJsonLine(const Event& event, const std::string& serial) {
  QJsonObject o;
  o["utc"] = Utc(event.utc);
  if (event.elapsedMs) o["elapsed_ms"] = static_cast<qint64>(*event.elapsedMs);
  // Shared by found and another, so both write the same four encoder fields.
  const auto encoder = [&o](const Found& found) {
    o["port"] = Q(found.port);
    o["baud_rate"] = found.baudRate;
    o["serial_number"] = Q(found.serialNumber);
    o["part_number"] = Q(found.partNumber);
  };
  if (const auto* found = std::get_if<Found>(&event.what)) {
    o["event"] = "found";
    encoder(*found);
  } else if (const auto* lost = std::get_if<Lost>(&event.what)) {
    o["event"] = "lost";
    o["what"] = Q(lost->what);
  } else if (const auto* gap = std::get_if<Gap>(&event.what)) {
    o["event"] = "gap";
    o["from"] = Utc(gap->from);
    o["to"] = Utc(gap->to);
  } else if (const auto* operation = std::get_if<Operation>(&event.what)) {
    o["event"] = "operation";
    o["name"] = Q(operation->name);
    const bool finished = operation->stage == Operation::Stage::kFinished;
    o["stage"] = finished ? "finished" : "started";
    if (finished) o["outcome"] = Q(operation->outcome);
  } else if (const auto* step = std::get_if<ClockStep>(&event.what)) {
    o["event"] = "clock";
    o["old_offset_ms"] = static_cast<qint64>(step->oldOffsetMs);
    o["new_offset_ms"] = static_cast<qint64>(step->newOffsetMs);
  } else if (const auto* another = std::get_if<Another>(&event.what)) {
    o["event"] = "another";
    o["stage"] = another->stage == Another::Stage::kLeft ? "left" : "seen";
    encoder(another->encoder);
  }
  // Found and another have already set serial_number for their own encoder, and this check keeps
  // the file's serial from overwriting it.
  if (!serial.empty() && !o.contains(QLatin1StringView("serial_number")))
    o["serial_number"] = Q(serial);
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace recording

/*
 * Converts UTC instants to local QDateTime values and writes a local time's offset from UTC.
 */
#include "system/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

QDateTime LocalTime(int64_t msSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msSinceEpoch), Qt::LocalTime);
}

QDateTime LocalTime(std::chrono::system_clock::time_point at) {
  // Floor, not truncation: an instant half a millisecond before 1970 gives -1 ms.
  return LocalTime(
      int64_t{std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count()});
}

std::string UtcOffsetText(const QDateTime& at) {
  // Whole minutes: -12600 s gives -210, written "UTC-03:30".
  const int offset = at.offsetFromUtc() / 60;
  if (offset == 0) return "UTC";
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return text;
}

}  // namespace platform

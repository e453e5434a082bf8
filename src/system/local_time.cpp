#include "system/local_time.h"

namespace platform {

QDateTime LocalTime(int64_t msSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msSinceEpoch), Qt::LocalTime);
}

QDateTime LocalTime(std::chrono::system_clock::time_point at) {
  return LocalTime(
      int64_t{std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count()});
}

}  // namespace platform

// The local time of a UTC instant and its offset from UTC as written: floored to the millisecond
// before 1970 as after it, west of UTC by half hours, and on the nights the clocks go forward and
// back.
#include "system/local_time.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>

#include "tests/local_zone.h"

namespace {

TEST(LocalTimeTest, FlooredToTheMillisecondInTheZone) {
  using namespace std::chrono;
  const sys_days spring = year{2027} / March / 28, autumn = year{2027} / October / 31;
  struct Case {
    const char* zone;
    system_clock::time_point at;
    const char* local;   // yyyy-MM-dd hh:mm:ss.zzz
    const char* offset;  // from UTC, as written
  };
  const Case cases[] = {
      {"UTC", system_clock::time_point(-microseconds(1)), "1969-12-31 23:59:59.999", "UTC"},
      {"UTC", system_clock::time_point(-microseconds(1500)), "1969-12-31 23:59:59.998", "UTC"},
      {"UTC", system_clock::time_point(microseconds(1999)), "1970-01-01 00:00:00.001", "UTC"},
      {"Europe/Berlin", system_clock::time_point(-milliseconds(1)), "1970-01-01 00:59:59.999",
       "UTC+01:00"},
      // 02:00 is skipped: 01:59:59.999 is followed by 03:00.
      {"Europe/Berlin", spring + hours(1) - microseconds(1), "2027-03-28 01:59:59.999",
       "UTC+01:00"},
      {"Europe/Berlin", spring + hours(1), "2027-03-28 03:00:00.000", "UTC+02:00"},
      // 02:00 comes twice: once before 01:00 UTC, once after.
      {"Europe/Berlin", autumn + minutes(30), "2027-10-31 02:30:00.000", "UTC+02:00"},
      {"Europe/Berlin", autumn + minutes(90) + microseconds(999), "2027-10-31 02:30:00.000",
       "UTC+01:00"},
      // West of UTC, by hours and a half.
      {"America/St_Johns", system_clock::time_point(hours(24 * 365 * 30)),
       "1999-12-24 20:30:00.000", "UTC-03:30"},
  };
  for (const Case& c : cases) {
    const LocalZone zone(c.zone);
    const int64_t ms = floor<milliseconds>(c.at.time_since_epoch()).count();
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(ms));
    for (const QDateTime& local : {platform::LocalTime(c.at), platform::LocalTime(ms)}) {
      EXPECT_EQ(local.toString("yyyy-MM-dd hh:mm:ss.zzz").toStdString(), c.local);
      EXPECT_EQ(platform::UtcOffsetText(local), c.offset);
      EXPECT_EQ(local.toMSecsSinceEpoch(), ms);
    }
  }
}

}  // namespace

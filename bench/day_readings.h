// Readings for the benches of records over time: a shaft turning once a second, polled every
// 10 ms, cheap to make beside keeping them.
#pragma once

#include <QFile>
#include <QString>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/recording/format.h"
#include "core/recording/record.h"

// A reading of a shaft turning once a second, polled every 10 ms, with noise from a table and
// a xorshift so that making it costs little beside keeping it: the speed missing while the
// position is in error (a stretch now and then), the temperature drifting, a flag now and then.
class Readings {
 public:
  Readings() : normal_(1 << 16) {
    std::mt19937_64 random(1);
    std::normal_distribution<double> normal(0, 1);
    for (double& value : normal_) value = normal(random);
  }
  recording::Record Next(int64_t atMs) {
    angle_ += 3.6 + 0.002 * Noise();
    if (angle_ >= 360) {
      angle_ -= 360;
      ++r_.multiturn;
    }
    r_.degrees = angle_;
    r_.counts = static_cast<int32_t>(angle_ / 360 * 262144);
    if (errorLeft_ > 0)
      --errorLeft_;
    else if (Next() % 100'000 == 0)
      errorLeft_ = 50;
    r_.positionError = errorLeft_ > 0;
    r_.speed =
        r_.positionError ? std::nullopt : std::optional<int32_t>(6000 + std::lround(5 * Noise()));
    r_.temperature = static_cast<int8_t>(35 + (n_ / 360'000) % 10);
    r_.signalLevel = static_cast<uint16_t>(2000 + std::lround(20 * Noise()));
    r_.airGap = 800 + 2 * Noise();
    r_.status = r_.positionError ? 0x0200 : (Next() % 10'000 == 0 ? 0x0100 : 0);
    r_.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(atMs));
    r_.elapsedMs = static_cast<uint64_t>(n_++ * 10);
    return r_;
  }

 private:
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  double Noise() { return normal_[Next() & 0xFFFF]; }

  std::vector<double> normal_;
  uint64_t state_ = 88172645463325252u;
  recording::Record r_;
  double angle_ = 0;
  int errorLeft_ = 0;
  int64_t n_ = 0;
};

// A recording of `records` of these readings, every 10 ms, as tovra2-cli writes it, at `path`.
inline bool WriteCsv(const QString& path, int64_t records) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  Readings readings;
  std::string chunk = recording::CsvHeader() + "\n";
  for (int64_t i = 0; i < records; ++i) {
    chunk += recording::CsvLine(readings.Next(1'765'560'601'123 + i * 10)) + "\n";
    if (chunk.size() > (1 << 20) || i + 1 == records) {
      if (file.write(chunk.data(), static_cast<qint64>(chunk.size())) != qint64(chunk.size()))
        return false;
      chunk.clear();
    }
  }
  return true;
}

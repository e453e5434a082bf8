// Figures, not pass/fail: how long a recording takes to read back, as tovra2-cli writes it in
// CSV and in JSON lines (records of a turning shaft with its status changing now and then),
// from a file in a temporary folder (the page cache warm: each file is read once before).
//
// Usage: recording_bench [RECORDS]   (1000000)
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/recording/format.h"
#include "core/recording/reader.h"

namespace {

recording::Record Cycle(uint64_t i) {
  recording::Record r;
  r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765560601123 + i * 10));
  r.elapsedMs = i * 10;
  r.counts = static_cast<int32_t>((i * 4099) % 262144);
  r.degrees = r.counts * 360.0L / 262144;
  r.multiturn = static_cast<int16_t>(i / 262144 - 3);
  r.status = i % 5000 < 20 ? 0x0110 : 0x0000;
  if (i % 97 != 0) r.speed = static_cast<int32_t>(409900 + i % 13);
  r.temperature = static_cast<int8_t>(25 + i % 7);
  r.signalLevel = static_cast<uint16_t>(1000 + i % 50);
  r.airGap = 1236.4L + i % 9;
  return r;
}

// Writes `records` records to `path` as `line` writes each, after `header`.
bool Write(const QString& path, uint64_t records, const std::string& header,
           std::string (*line)(const recording::Record&)) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string chunk = header;
  for (uint64_t i = 0; i < records; ++i) {
    chunk += line(Cycle(i)) + "\n";
    if (chunk.size() > (1 << 20) || i + 1 == records) {
      if (file.write(chunk.data(), static_cast<qint64>(chunk.size())) != qint64(chunk.size()))
        return false;
      chunk.clear();
    }
  }
  return true;
}

void Measure(const char* format, const QString& path, uint64_t records) {
  double best = 1e300;
  size_t read = 0;
  for (int round = 0; round < 4; ++round) {  // the first only warms the page cache
    const auto start = std::chrono::steady_clock::now();
    const recording::Recording recording = recording::ReadRecording(path);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (recording.malformed)
      std::printf("%s: line %lld: %s\n", format, static_cast<long long>(recording.malformed->line),
                  recording.malformed->what.c_str());
    read = recording.records.size();
    if (round > 0) best = std::min(best, ms);
  }
  std::printf("%-10s %9llu records  %7.1f MB  read in %7.1f ms (best of 3)  %6.0f ns a record\n",
              format, static_cast<unsigned long long>(read), QFile(path).size() / 1e6, best,
              best * 1e6 / static_cast<double>(records));
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  QTemporaryDir dir;
  const QString csv = dir.filePath("recording.csv"), json = dir.filePath("recording.jsonl");
  if (!dir.isValid() || !Write(csv, records, recording::CsvHeader() + "\n", recording::CsvLine) ||
      !Write(json, records, "",
             [](const recording::Record& r) { return recording::JsonLine(r); })) {
    std::fprintf(stderr, "recording_bench: cannot write in %s\n", qPrintable(dir.path()));
    return 1;
  }
  Measure("CSV", csv, records);
  Measure("JSON lines", json, records);
  return 0;
}

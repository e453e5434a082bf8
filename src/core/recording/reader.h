// Recordings read back: the CSV and JSON lines files the program writes, into records and
// events; a line that is not what the program writes is counted and passed over.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recording/event.h"
#include "core/recording/record.h"

namespace recording {

enum class FileFormat {
  kUnknown,    // nothing but blank lines, or no line of either kind
  kCsv,        // CsvHeader, then a CsvLine a line
  kJsonLines,  // a JsonLine or EventJsonLine a line
};

// The first line not read: its number (from 1; 0 for the file as a whole) and what is wrong.
struct Malformed {
  int64_t line = 0;
  std::string what;
};

struct Recording {
  FileFormat format = FileFormat::kUnknown;
  std::vector<Record> records;  // in file order
  std::vector<Event> events;    // in file order
  // For each event, how many records come before it in the file.
  std::vector<size_t> recordsBefore;
  std::optional<Malformed> malformed;  // the first line not read
  int64_t malformedLines = 0;          // lines not read; the others are kept
};

// Where a reading goes as it is read: each record and event in file order.
class RecordingSink {
 public:
  virtual ~RecordingSink() = default;
  virtual void Take(const Record& record) = 0;
  virtual void Take(const Event& event) = 0;
  // The encoder the lines that follow are of, where a file of several encoders names it (their
  // "serial_number", made printable): told before a record or event whose serial number differs
  // from the last told. A "found" event tells the encoder it found; "another" tells none.
  virtual void From(const std::string& /*serial*/) {}
  // `bytes` of the device read so far, asked now and then; false stops the reading (cancelled).
  virtual bool Going(int64_t /*bytes*/) { return true; }
};

// How a reading into a sink went.
struct ReadOutcome {
  FileFormat format = FileFormat::kUnknown;
  int64_t records = 0;
  int64_t events = 0;
  std::optional<Malformed> malformed;  // the first line not read
  // Lines not read, the first among them; 0 where the file as a whole could not be (line 0).
  int64_t malformedLines = 0;
  bool cancelled = false;  // the sink said to stop
  std::string serial;      // the last encoder told to the sink (RecordingSink::From)
};

// The longest serial number a line may name, in bytes.
inline constexpr size_t kMaxSerialBytes = 64;

// Longest line read, without its line end; a longer one is malformed.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// Lines end in "\n" or "\r\n"; every line, the last too, ends in one (a last line without is cut
// short, and not read). The file may begin with a UTF-8 byte-order mark; blank lines are passed
// over wherever they are. The first line that is not blank says the format: the CSV header, or a
// JSON object. A line that is not what the program writes is not read, and the reading goes on
// after it; one longer than kMaxLineBytes is passed over without being held. Texts of events
// are refused with control characters in them, and numbers that are not finite or do not fit
// what keeps them: the angle and the air gap a float, an elapsed time 0 to kFarthestMs. Reads
// `device` from where it stands until read() gives no more (or fails: the reading ends there, said
// as the line it stopped in).
Recording ReadRecording(QIODevice& device);
// The file at `path`; one that cannot be opened is malformed at line 0.
Recording ReadRecording(const QString& path);
// The same into `sink`, a record or an event at a time: nothing held but a line.
ReadOutcome ReadRecording(QIODevice& device, RecordingSink& sink);
ReadOutcome ReadRecording(const QString& path, RecordingSink& sink);

// Where `line` differs from the CSV header the program writes: "column 4 is "degrees" where
// "degrees_deg" is expected".
std::string CsvHeaderDifference(std::string_view line);

}  // namespace recording

// Recordings written and read back: CSV and JSON lines, events among records, and files that are
// not what the program writes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/recording/event.h"
#include "core/recording/format.h"
#include "core/recording/reader.h"

namespace {

using recording::Event;
using recording::FileFormat;
using recording::Record;
using recording::Recording;

// The latest time the system clock holds to the millisecond: 2262-04-11T23:47:16.854Z.
constexpr int64_t kLatestMs = INT64_MAX / 1000000;

// Turns milliseconds since the epoch into a system_clock time point, so At(0) is the epoch itself.
// Records, events and the ISO round trips all build their times this way, which means every time
// in these tests is a whole millisecond.
std::chrono::system_clock::time_point At(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// One record's fields in Record's order, so each brace list in kRecords reads left to right as
// utc, elapsed, counts, degrees, multiturn, position error, status, speed, temperature, signal
// level and air gap. A std::nullopt speed gives a record with no speed.
struct Cycle {
  int64_t utcMs;
  uint64_t elapsedMs;
  int32_t counts;
  long double degrees;
  int16_t multiturn;
  bool positionError;
  uint16_t status;
  std::optional<int32_t> speed;
  int8_t temperature;
  uint16_t signalLevel;
  long double airGap;
};

// Copies a Cycle field by field into a Record. The utc milliseconds go through At, and the
// optional speed is carried over as it is, so an empty one stays empty.
Record Make(const Cycle& c) {
  Record r;
  r.utc = At(c.utcMs);
  r.elapsedMs = c.elapsedMs;
  r.counts = c.counts;
  r.degrees = c.degrees;
  r.multiturn = c.multiturn;
  r.positionError = c.positionError;
  r.status = c.status;
  r.speed = c.speed;
  r.temperature = c.temperature;
  r.signalLevel = c.signalLevel;
  r.airGap = c.airGap;
  return r;
}

// Typical, extreme and awkward records.
const std::vector<Record> kRecords = [] {
  std::vector<Record> records;
  // Later tests index these rows. Row 1 holds the lowest values and no speed, row 2 the highest
  // (latest time, kFarthestMs, INT32_MAX, status 0xFFFF), and row 3 has degrees and air gap with
  // more digits than the file keeps.
  for (const Cycle& c : std::vector<Cycle>{
           {1765560601123, 310, 33132, 45.4998779296875L, -3, false, 0x4001, 1234567, -25, 1000,
            1236.4L},
           {0, 0, INT32_MIN, 0, INT16_MIN, true, 0, std::nullopt, INT8_MIN, 0, 0},
           {kLatestMs, recording::kFarthestMs, INT32_MAX, 359.995L, INT16_MAX, false, 0xFFFF,
            INT32_MIN, INT8_MAX, UINT16_MAX, 99999.4L},
           {1765560601999, 1, -1, 123.456789L, -1, false, 0x0084, INT32_MAX, 0, 1, -12.6L},
           {1765560602000, 2, 7, 0.004L, 0, false, 0x2100, 0, 1, 2, 0.4L},
       })
    records.push_back(Make(c));
  return records;
}();

// The CSV header line, then one CsvLine per record, each ended by "\n". The last row therefore
// always has its line end, and a torn last line has to be built by hand. An empty vector gives the
// header alone.
std::string Csv(const std::vector<Record>& records) {
  std::string text = recording::CsvHeader() + "\n";
  for (const Record& r : records) text += recording::CsvLine(r) + "\n";
  return text;
}

// JSON lines have no header: one JsonLine per record, each ended by "\n". An empty vector gives an
// empty string, which is why events can be spliced between calls.
std::string JsonLines(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) text += recording::JsonLine(r) + "\n";
  return text;
}

// Wraps the bytes in a read-only QBuffer and reads them as a recording. The buffer points at
// `data`, and both stay alive until ReadRecording returns.
Recording Read(const std::string& bytes) {
  QByteArray data = QByteArray::fromStdString(bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return recording::ReadRecording(buffer);
}

// The records as written: the same CSV and JSON lines.
void ExpectSameRecords(const std::vector<Record>& read, const std::vector<Record>& written) {
  // Compares the records as text, through both writers, not field by field, so any difference the
  // file could show is caught. On a size mismatch the ASSERT returns from this helper only, and
  // the calling test goes on.
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(recording::CsvLine(read[i]), recording::CsvLine(written[i])) << i;
    EXPECT_EQ(recording::JsonLine(read[i]), recording::JsonLine(written[i])) << i;
  }
}

TEST(RecordingTest, TimesReadBackAsWritten) {
  // Each time, from the epoch up to kLatestMs, must survive being written as ISO text and parsed
  // back to the same millisecond.
  for (const int64_t ms : {int64_t{0}, int64_t{1765560601123}, int64_t{951782400999}, kLatestMs})
    EXPECT_EQ(recording::ParseIsoUtc(recording::IsoUtc(At(ms))), At(ms)) << ms;
  // Each text must fail to parse: a 29 February in a non-leap year, month 13, hour 24, minute 60,
  // second 60, a time before the epoch, no "Z", a space for the "T", four fraction digits, a
  // signed year, one millisecond past kLatestMs, a far later year, and empty text.
  for (const char* text :
       {"2025-02-29T00:00:00.000Z", "2025-13-01T00:00:00.000Z", "2025-12-12T24:00:00.000Z",
        "2025-12-12T17:60:00.000Z", "2025-12-12T17:30:60.000Z", "1969-12-31T23:59:59.999Z",
        "2025-12-12T17:30:01.123", "2025-12-12 17:30:01.123Z", "2025-12-12T17:30:01.1234Z",
        "+025-12-12T17:30:01.123Z", "2262-04-11T23:47:16.855Z", "9999-12-31T23:59:59.999Z", ""})
    EXPECT_FALSE(recording::ParseIsoUtc(text)) << text;
}

TEST(RecordingTest, CsvAndJsonLinesReadBackAsWritten) {
  const struct {
    std::string text;
    FileFormat format;
  } files[] = {
      {Csv(kRecords), FileFormat::kCsv},
      {JsonLines(kRecords), FileFormat::kJsonLines},
  };
  // Both texts carry the same five records. The format is told from the content alone, since no
  // name or extension is given.
  for (const auto& [text, format] : files) {
    const Recording read = Read(text);
    EXPECT_EQ(read.format, format);
    // The streamed message dereferences `malformed`. gtest evaluates it only when the expectation
    // fails, which is exactly when `malformed` holds a value.
    EXPECT_FALSE(read.malformed) << read.malformed->line << ": " << read.malformed->what;
    ExpectSameRecords(read.records, kRecords);
    EXPECT_TRUE(read.events.empty());
    // Every number as a record kept as written holds it.
    for (size_t i = 0; i < read.records.size(); ++i) {
      // AsWritten gives the record with its numbers as the file keeps them. A read record must
      // equal that exactly, and writing it must give the same CSV line as the original did.
      const Record kept = recording::AsWritten(kRecords[i]);
      EXPECT_EQ(read.records[i].degrees, kept.degrees) << i;
      EXPECT_EQ(read.records[i].airGap, kept.airGap) << i;
      EXPECT_EQ(recording::CsvLine(kept), recording::CsvLine(kRecords[i])) << i;
    }
  }
  // The numbers themselves, beside their text.
  const Recording read = Read(Csv(kRecords));
  ASSERT_EQ(read.records.size(), kRecords.size());
  EXPECT_EQ(read.records[1].counts, INT32_MIN);
  EXPECT_FALSE(read.records[1].speed);
  EXPECT_TRUE(read.records[1].positionError);
  // kFarthestMs is the longest elapsed time a record may hold, and it reads back whole.
  EXPECT_EQ(read.records[2].elapsedMs, uint64_t{recording::kFarthestMs});
  EXPECT_EQ(read.records[2].status, 0xFFFF);
  EXPECT_EQ(read.records[2].speed, INT32_MIN);
  EXPECT_EQ(read.records[2].temperature, INT8_MAX);
  EXPECT_EQ(read.records[2].signalLevel, UINT16_MAX);
  // The CSV keeps degrees to two decimals and the air gap as a whole number: record 3's 123.456789
  // reads back as 123.46 and its -12.6 as -13.
  EXPECT_DOUBLE_EQ(static_cast<double>(read.records[3].degrees), 123.46);
  EXPECT_DOUBLE_EQ(static_cast<double>(read.records[3].airGap), -13);
}

// Puts "\r\n" in place of every "\n", one character at a time. Text without "\n" comes back
// unchanged.
std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// As a spreadsheet or an editor saves a file: CRLF line ends, a UTF-8 byte-order mark, blank
// lines anywhere.
TEST(RecordingTest, CrLfAByteOrderMarkAndBlankLinesAreRead) {
  // The UTF-8 byte-order mark, as editors put it at the very start of a file.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string csv = Csv(kRecords), json = JsonLines(kRecords);
  const std::string twoRows = Csv({kRecords[0], kRecords[1]});
  // Drops the header and its line end from a three-record CSV, so that twoRows + rest is the five
  // records under a single header, with room to put blank lines between them.
  const std::string rest =
      Csv({kRecords[2], kRecords[3], kRecords[4]}).substr(recording::CsvHeader().size() + 1);
  const struct {
    const char* what;
    std::string text;
    FileFormat format;
  } cases[] = {
      {"CRLF, blank lines at the end", WithCrLf(csv) + "\r\n \n\n", FileFormat::kCsv},
      {"CRLF, a blank last line without its line end", WithCrLf(csv) + " ", FileFormat::kCsv},
      {"JSON lines, blank lines at the end", json + "\n\t\n", FileFormat::kJsonLines},
      {"a byte-order mark", bom + csv, FileFormat::kCsv},
      {"a byte-order mark and CRLF", bom + WithCrLf(csv), FileFormat::kCsv},
      {"a byte-order mark, JSON lines", bom + json, FileFormat::kJsonLines},
      {"blank lines first", "\n \r\n" + csv, FileFormat::kCsv},
      {"blank lines between", twoRows + "\n\t\r\n\n" + rest, FileFormat::kCsv},
      {"blank lines between JSON lines",
       JsonLines({kRecords[0]}) + "\n\n" +
           JsonLines({kRecords[1], kRecords[2], kRecords[3], kRecords[4]}),
       FileFormat::kJsonLines},
  };
  // Every case must read all five records in order, with no line counted as malformed, whatever
  // blank lines, CRLF or mark it carries.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Recording read = Read(c.text);
    EXPECT_EQ(read.format, c.format);
    EXPECT_FALSE(read.malformed) << read.malformed->line << ": " << read.malformed->what;
    EXPECT_EQ(read.malformedLines, 0);
    ExpectSameRecords(read.records, kRecords);
  }
  // Empty input has no format to detect. Only blank lines, or only a byte-order mark, are not
  // malformed either.
  EXPECT_EQ(Read("").format, FileFormat::kUnknown);
  EXPECT_FALSE(Read("\n\n").malformed);
  EXPECT_FALSE(Read(bom).malformed);
}

// One event of each kind. The first has no elapsed time (nullopt). Its serial number holds a
// quote, a backslash and non-ASCII letters, so that escaping is exercised on the way out and back.
const std::vector<Event> kEvents = {
    {At(1765560600000), std::nullopt,
     recording::Found{"/dev/ttyUSB0", 115200, "S/N \"4711\" \\ µΩ", "TOVRA2-R-16"}},
    {At(1765560601123), 310, recording::Lost{"no whole reply to \"s\" within 200 ms"}},
    {At(1765560605000), 4187, recording::Gap{At(1765560601123), At(1765560604999)}},
    {At(1765560606000), 5187,
     recording::Operation{"zero", recording::Operation::Stage::kStarted, ""}},
    {At(1765560606800), 5987,
     recording::Operation{"zero", recording::Operation::Stage::kFinished, "done"}},
};

TEST(RecordingTest, EventsAmongRecordsReadBackInFileOrder) {
  // event, record, record, event ×3, record ×3, event
  const std::string text =
      recording::EventJsonLine(kEvents[0]) + "\n" + JsonLines({kRecords[0], kRecords[1]}) +
      recording::EventJsonLine(kEvents[1]) + "\n" + recording::EventJsonLine(kEvents[2]) + "\n" +
      recording::EventJsonLine(kEvents[3]) + "\n" +
      JsonLines({kRecords[2], kRecords[3], kRecords[4]}) + recording::EventJsonLine(kEvents[4]) +
      "\n";
  // Events and records come back in separate lists. recordsBefore ties them together again: for
  // each event, it gives how many records came before it in the file.
  const Recording read = Read(text);
  EXPECT_EQ(read.format, FileFormat::kJsonLines);
  EXPECT_FALSE(read.malformed) << read.malformed->line << ": " << read.malformed->what;
  ExpectSameRecords(read.records, kRecords);
  EXPECT_EQ(read.events, kEvents);
  // The five events have 0, 2, 2, 2 and 5 records before them, matching the order written above:
  // event, two records, three events, three records, event.
  EXPECT_EQ(read.recordsBefore, (std::vector<size_t>{0, 2, 2, 2, 5}));

  // The exact line shows the keys in alphabetical order and every time as ISO text to the
  // millisecond, the same layout as the "another" line checked below.
  EXPECT_EQ(recording::EventJsonLine(kEvents[2]),
            "{\"elapsed_ms\":4187,\"event\":\"gap\",\"from\":\"2025-12-12T17:30:01.123Z\","
            "\"to\":\"2025-12-12T17:30:04.999Z\",\"utc\":\"2025-12-12T17:30:05.000Z\"}");
  // Texts from outside never raw: a line end or an escape in a port's name stays inside its
  // JSON string.
  const Event odd{At(0), std::nullopt, recording::Found{"a\nb\x1B[2J", 9600, "", ""}};
  // A port name with a newline and an ESC byte. Written raw, it would break the line in two or
  // reach a terminal.
  const std::string line = recording::EventJsonLine(odd);
  EXPECT_EQ(line.find_first_of("\n\x1B"), std::string::npos) << line;
  EXPECT_NE(line.find("\"port\":\"a\\nb\\u001b[2J\""), std::string::npos) << line;
}

// Another encoder met while the one lost was searched for: a line when it is seen (so that a
// crash loses nothing of it), and one when it left; each read back as written, its texts in
// their JSON strings.
TEST(RecordingTest, AnotherEncoderSeenAndLeftReadBackAsWritten) {
  using Stage = recording::Another::Stage;
  // A second encoder whose serial number holds a quote, a backslash and a non-ASCII letter.
  const recording::Found other{"sim1", 115200, "N2\"0\\µ", "QRA03-1B16M-CC14"};
  // A loss, the other encoder seen and then left, and the first encoder, taken from kEvents[0],
  // seen with no elapsed time.
  const std::vector<Event> events = {
      kEvents[1],
      {At(1765560601500), 687, recording::Another{other, Stage::kSeen}},
      {At(1765560603500), 2687, recording::Another{other, Stage::kLeft}},
      {At(1765560604000), std::nullopt,
       recording::Another{std::get<recording::Found>(kEvents[0].what), Stage::kSeen}},
  };
  std::string text;
  for (const Event& e : events) text += recording::EventJsonLine(e) + "\n";
  // A record follows the events, so the reader must go on past "another" lines and take the record
  // too.
  const Recording read = Read(text + JsonLines({kRecords[0]}));
  EXPECT_FALSE(read.malformed) << read.malformed->line << ": " << read.malformed->what;
  EXPECT_EQ(read.events, events);
  // The serial's quote and backslash come out escaped, and µ stays as UTF-8 within the string.
  EXPECT_EQ(recording::EventJsonLine(events[2]),
            "{\"baud_rate\":115200,\"elapsed_ms\":2687,\"event\":\"another\",\"part_number\":"
            "\"QRA03-1B16M-CC14\",\"port\":\"sim1\",\"serial_number\":\"N2\\\"0\\\\µ\","
            "\"stage\":\"left\",\"utc\":\"2025-12-12T17:30:03.500Z\"}");
}

// Puts `value` in place of the field at zero-based `column`. It skips `column` commas to find
// where the field begins and stops at the next comma or at the line's end. Example: Field("a,b,c",
// 1, "x") finds begin 2 and end 3, giving "a,x,c".
std::string Field(const std::string& csvLine, size_t column, const std::string& value) {
  size_t begin = 0;
  for (size_t i = 0; i < column; ++i) begin = csvLine.find(',', begin) + 1;
  const size_t end = std::min(csvLine.find(',', begin), csvLine.size());
  return csvLine.substr(0, begin) + value + csvLine.substr(end);
}

// A line not read is counted, the first said, and the reading goes on after it.
TEST(RecordingTest, MalformedLinesAreCountedAndTheOthersRead) {
  const std::vector<Record> two(kRecords.begin(), kRecords.begin() + 2);
  const std::string csv = Csv(two), json = JsonLines(two), row = recording::CsvLine(kRecords[2]);
  const std::string record = recording::JsonLine(kRecords[2]);
  const std::string jsonAfter = JsonLines({kRecords[2]});
  const std::string lost = recording::EventJsonLine(kEvents[1]);
  // Record 2's JSON line with the first occurrence of `from` replaced by `to`, plus a line end.
  // `from` must occur in it.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = record;
    return text.replace(text.find(from), from.size(), to) + "\n";
  };
  const struct {
    const char* what;
    std::string text;
    // Lines count from 1, and blank ones count too.
    int64_t line;   // the first not read
    size_t kept;    // records read: the first of kRecords
    int64_t count;  // lines not read
    std::string said;
  } cases[] = {
      // Nothing of the program's: no line of it read.
      {"another header",
       Field(recording::CsvHeader(), 3, "degrees") + "\n" + recording::CsvLine(kRecords[0]) + "\n",
       1, 0, 2, "column 4 is \"degrees\" where \"degrees_deg\" is expected"},
      {"a header cut short", "utc,elapsed_ms,counts\n", 1, 0, 1,
       "column 4 (\"degrees_deg\") is missing"},
      {"neither kind", "hello\n", 1, 0, 1, "neither a JSON object nor the CSV header"},
      {"a byte-order mark after the first line", "\n\xEF\xBB\xBF" + csv, 2, 0, 3,
       "neither a JSON object nor the CSV header"},
      // A bad line between good ones: those after it read too.
      {"a bad row in the middle", csv + Field(row, 2, "12a") + "\n" + row + "\n", 4, 3, 1,
       "counts: \"12a\" is not a whole number"},
      {"bad rows here and there",
       Csv({kRecords[0]}) + "x\n" + recording::CsvLine(kRecords[1]) + "\n,,\n" + row + "\n", 3, 3,
       2, "1 fields where 12 are expected"},
      {"a bad JSON line in the middle", json + "{\"utc\":1}\n" + jsonAfter, 3, 3, 1,
       "utc: 1 is not a text"},
      {"a torn line in the middle, ended by a later append",
       json + record.substr(0, 30) + "\n" + jsonAfter, 3, 3, 1, "not JSON: "},
      {"a torn last line", csv + row.substr(0, 40), 4, 2, 1, "cut short"},
      {"a torn last line, CRLF", WithCrLf(csv) + row.substr(0, 40), 4, 2, 1, "cut short"},
      {"an overlong last line without its line end", csv + std::string(70000, '9'), 4, 2, 1,
       "longer than 65536 bytes"},
      {"short row", csv + row.substr(0, row.rfind(',')) + "\n", 4, 2, 1,
       "11 fields where 12 are expected"},
      {"long row", csv + row + ",1\n" + row + "\n", 4, 3, 1, "13 fields where 12 are expected"},
      {"not a number", csv + Field(row, 2, "12a") + "\n", 4, 2, 1,
       "counts: \"12a\" is not a whole number"},
      {"not a time", csv + Field(row, 0, "2025-12-12T17:30:01Z") + "\n", 4, 2, 1, "utc: "},
      {"counts out of range", csv + Field(row, 2, "2147483648") + "\n", 4, 2, 1,
       "counts: 2147483648 is out of range (-2147483648 to 2147483647)"},
      {"multiturn out of range", csv + Field(row, 4, "-32769") + "\n", 4, 2, 1,
       "multiturn: -32769 is out of range (-32768 to 32767)"},
      {"status out of range", csv + Field(Field(row, 7, "\"\""), 6, "0x10000") + "\n", 4, 2, 1,
       "status_hex: 0x10000 is out of range (0 to 65535)"},
      {"temperature out of range", csv + Field(row, 9, "128") + "\n", 4, 2, 1,
       "temperature_C: 128 is out of range (-128 to 127)"},
      {"signal out of range", csv + Field(row, 10, "65536") + "\n", 4, 2, 1,
       "signal_level: 65536 is out of range (0 to 65535)"},
      {"negative elapsed time", csv + Field(row, 1, "-1") + "\n", 4, 2, 1, "elapsed_ms: "},
      {"speed not a number", csv + Field(row, 8, "1.5") + "\n", 4, 2, 1,
       "speed_counts_per_s: \"1.5\" is not a whole number"},
      {"no angle", csv + Field(row, 3, "nan") + "\n", 4, 2, 1,
       "degrees_deg: \"nan\" is not a number"},
      {"flags against the status", csv + Field(row, 7, "\"Warning\"") + "\n", 4, 2, 1,
       "status_flags: \"Warning\" does not agree with status_hex 0xFFFF"},
      {"position error neither 0 nor 1", csv + Field(row, 5, "2") + "\n", 4, 2, 1,
       "position_error: \"2\" is neither 0 nor 1"},
      {"a control character", csv + Field(row, 2, "1\x1B[2J") + "\n", 4, 2, 1,
       "counts: \"1\\x1b[2J\" is not a whole number"},
      {"overlong line", csv + std::string(70000, '9') + "\n" + row + "\n", 4, 3, 1,
       "longer than 65536 bytes"},
      {"cut short", csv + row.substr(0, row.size() - 1), 4, 2, 1, "cut short"},
      {"bad JSON", json + record.substr(0, 20) + "\n" + jsonAfter, 3, 3, 1, "not JSON: "},
      {"not UTF-8", json + replaced("\"utc\":\"", "\"utc\":\"\xFF") + jsonAfter, 3, 3, 1,
       "not JSON: "},
      {"a JSON array", json + "[1]\n", 3, 2, 1, "not a JSON object"},
      {"missing key", json + replaced("\"counts\"", "\"count\""), 3, 2, 1, "counts: missing"},
      {"JSON out of range", json + replaced("\"counts\":2147483647", "\"counts\":2147483648"), 3, 2,
       1, "counts: 2147483648 is out of range"},
      {"JSON fraction", json + replaced("\"temperature_C\":127", "\"temperature_C\":12.5"), 3, 2, 1,
       "temperature_C: 12.5 is not a whole number"},
      {"JSON flags", json + replaced("\"Multiturn Err\",", ""), 3, 2, 1,
       "status_flags: do not agree with status 0xFFFF"},
      {"unknown event", json + "{\"event\":\"reboot\",\"utc\":\"2025-12-12T17:30:01.123Z\"}\n", 3,
       2, 1, "unknown event \"reboot\""},
      {"event without its text",
       json + "{\"event\":\"lost\",\"utc\":\"2025-12-12T17:30:01.123Z\"}\n", 3, 2, 1,
       "what: missing"},
      {"control character in a text",
       json + lost.substr(0, lost.find("no whole")) + "\\u0007" +
           lost.substr(lost.find("no whole")) + "\n",
       3, 2, 1, "what: a control character in the text"},
      {"another encoder neither seen nor left",
       json + "{\"event\":\"another\",\"utc\":\"2025-12-12T17:30:05.000Z\",\"stage\":"
              "\"gone\",\"port\":\"sim1\",\"baud_rate\":9600,\"serial_number\":\"B\","
              "\"part_number\":\"P\"}\n",
       3, 2, 1, "stage: \"gone\" is neither \"seen\" nor \"left\""},
      {"another encoder without its stage",
       json + "{\"event\":\"another\",\"utc\":\"2025-12-12T17:30:05.000Z\",\"port\":"
              "\"sim1\",\"baud_rate\":9600,\"serial_number\":\"B\",\"part_number\":\"P\"}\n",
       3, 2, 1, "stage: missing"},
      {"another encoder without its serial number",
       json + "{\"event\":\"another\",\"utc\":\"2025-12-12T17:30:05.000Z\",\"stage\":"
              "\"seen\",\"port\":\"sim1\",\"baud_rate\":9600,\"part_number\":\"P\"}\n",
       3, 2, 1, "serial_number: missing"},
      {"another encoder at a rate in pieces",
       json + "{\"event\":\"another\",\"utc\":\"2025-12-12T17:30:05.000Z\",\"stage\":"
              "\"left\",\"port\":\"sim1\",\"baud_rate\":9600.5,\"serial_number\":\"B\","
              "\"part_number\":\"P\"}\n",
       3, 2, 1, "baud_rate: 9600.5 is not a whole number"},
      {"gap ending before it begins",
       json + "{\"event\":\"gap\",\"utc\":\"2025-12-12T17:30:05.000Z\",\"from\":"
              "\"2025-12-12T17:30:05.000Z\",\"to\":\"2025-12-12T17:30:04.000Z\"}\n",
       3, 2, 1, "\"to\" is before \"from\""},
      {"JSON cut short", json + record, 3, 2, 1, "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Recording read = Read(c.text);
    ASSERT_TRUE(read.malformed);
    EXPECT_EQ(read.malformed->line, c.line);
    EXPECT_EQ(read.malformedLines, c.count);
    EXPECT_NE(read.malformed->what.find(c.said), std::string::npos) << read.malformed->what;
    ExpectSameRecords(read.records,
                      std::vector<Record>(kRecords.begin(), kRecords.begin() + c.kept));
  }
  // An event after a line not read is taken too, in its place among the records.
  const Recording read = Read(json + "[1]\n" + lost + "\n" + jsonAfter);
  EXPECT_EQ(read.malformedLines, 1);
  EXPECT_EQ(read.events, std::vector<Event>{kEvents[1]});
  EXPECT_EQ(read.recordsBefore, std::vector<size_t>{2});
  ExpectSameRecords(read.records, std::vector<Record>(kRecords.begin(), kRecords.begin() + 3));
}

// A number its record cannot keep as written: beyond a float (the angle and the air gap, kept
// as floats, would be infinite and drawn as nothing), not finite, beyond its whole type, or an
// elapsed time longer than the times a recording holds. The line is not read, its reason said,
// and the lines after it are; the largest float and the longest elapsed time are read.
TEST(RecordingTest, NumbersThatDoNotFitTheirFieldsAreRefused) {
  // `row` and `record` are record 0 in each format. The cases below swap one of its fields for a
  // value that does not fit.
  const std::string row = recording::CsvLine(kRecords[0]),
                    record = recording::JsonLine(kRecords[0]);
  // Record 1 as a CSV row with no header, so it can follow a line already inside a CSV text.
  const std::string csvAfter = Csv({kRecords[1]}).substr(recording::CsvHeader().size() + 1),
                    jsonAfter = JsonLines({kRecords[1]});
  // `record` with `key`'s value written as `value`.
  const auto json = [&](const std::string& key, const std::string& value) {
    // `at` lands just past `"key":`, the key plus its two quotes and colon. The value runs to the
    // next comma or closing brace. Example: for "counts", everything between `"counts":` and the
    // following comma is replaced. The key must be present.
    const size_t at = record.find("\"" + key + "\":") + key.size() + 3;
    return record.substr(0, at) + value + record.substr(record.find_first_of(",}", at));
  };
  const std::string floatRange = "is out of range (-3.4e+38 to 3.4e+38)";
  const std::string elapsedRange =
      "is out of range (0 to " + std::to_string(recording::kFarthestMs) + ")";
  // 10^300 and 10^39 written out in digits. Both are past the largest float, about 3.4e38, yet the
  // second fits a double.
  const std::string tenTo300 = "1" + std::string(300, '0'), tenTo39 = "1" + std::string(39, '0');
  const struct {
    size_t column;  // in the CSV
    std::string key;
    std::string csv, json;  // the value as written in each
    std::string said, jsonSaid;
  } cases[] = {
      {3, "degrees", tenTo300, "1e300", floatRange, floatRange},
      {3, "degrees", tenTo39, "1e39", floatRange, floatRange},
      {3, "degrees", "-" + tenTo39, "-1e39", floatRange, floatRange},
      {3, "degrees", "1" + std::string(400, '0'), "1e400", floatRange, "illegal number"},
      {3, "degrees", "nan", "\"nan\"", "is not a number", "is not a number"},
      {3, "degrees", "-inf", "\"-inf\"", "is not a number", "is not a number"},
      {11, "air_gap_um", tenTo300, "1e300", floatRange, floatRange},
      {11, "air_gap_um", tenTo39 + ".5", "1.0e39", floatRange, floatRange},
      {11, "air_gap_um", "-" + tenTo39, "-1e39", floatRange, floatRange},
      {11, "air_gap_um", "inf", "\"inf\"", "is not a number", "is not a number"},
      {11, "air_gap_um", "NaN", "null", "is not a number", "is not a number"},
      {1, "elapsed_ms", std::to_string(recording::kFarthestMs + 1),
       std::to_string(recording::kFarthestMs + 1), elapsedRange, elapsedRange},
      {1, "elapsed_ms", "9223372036854775808", "9223372036854775808", elapsedRange, elapsedRange},
      {1, "elapsed_ms", "18446744073709551616", "18446744073709551616",
       "is out of range (0 to 18446744073709551615)", "is out of range (0 to "},
      {2, "counts", "-2147483649", "-2147483649", "is out of range (-2147483648 to 2147483647)",
       "is out of range (-2147483648 to 2147483647)"},
      {8, "speed_counts_per_s", "2147483648", "2147483648",
       "is out of range (-2147483648 to 2147483647)",
       "is out of range (-2147483648 to 2147483647)"},
      {9, "temperature_C", "-129", "-129", "is out of range (-128 to 127)",
       "is out of range (-128 to 127)"},
  };
  // Each case is tried in both formats. The bad line always sits after record 2 and before record
  // 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.json);
    for (const bool csv : {true, false}) {
      const std::string text =
          csv ? Csv({kRecords[2]}) + Field(row, c.column, c.csv) + "\n" + csvAfter
              : JsonLines({kRecords[2]}) + json(c.key, c.json) + "\n" + jsonAfter;
      const Recording read = Read(text);
      ASSERT_TRUE(read.malformed) << text;
      EXPECT_EQ(read.malformed->line, csv ? 3 : 2);
      EXPECT_EQ(read.malformedLines, 1);
      // The field named as its file names it.
      std::string name = c.key;
      // In the CSV the field is named by its header column, found by skipping `column` commas. In
      // JSON it is named by its key.
      if (csv) {
        const std::string header = recording::CsvHeader();
        size_t begin = 0;
        for (size_t i = 0; i < c.column; ++i) begin = header.find(',', begin) + 1;
        name = header.substr(begin, header.find(',', begin) - begin);
      }
      // 1e400 in JSON is refused with "illegal number" before any field is named, so that one case
      // is not held to the name prefix.
      if (csv || c.jsonSaid != "illegal number") {
        EXPECT_TRUE(read.malformed->what.starts_with(name + ": ")) << read.malformed->what;
      }
      EXPECT_NE(read.malformed->what.find(csv ? c.said : c.jsonSaid), std::string::npos)
          << read.malformed->what;
      // Only the refused line is lost: the records on both sides of it are read.
      ExpectSameRecords(read.records, {kRecords[2], kRecords[1]});
    }
  }
  // The largest a float holds is read as it is.
  constexpr float kLargest = std::numeric_limits<float>::max();
  // The largest float, written out in full digits in the CSV and as 17 significant digits in JSON,
  // must be read as exactly that float rather than refused as out of range.
  for (const std::string& text :
       {Csv({kRecords[2]}) + Field(row, 11, "340282346638528859811704183484516925440") + "\n",
        JsonLines({kRecords[2]}) + json("air_gap_um", "3.4028234663852886e38") + "\n"}) {
    const Recording read = Read(text);
    EXPECT_FALSE(read.malformed) << read.malformed->what;
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(static_cast<float>(read.records[1].airGap), kLargest);
  }
  // An event's elapsed time too.
  std::string lost = recording::EventJsonLine(kEvents[1]);
  // The first "310" in the line is its elapsed time. Putting kFarthestMs + 1 there must get the
  // whole event refused.
  lost.replace(lost.find("310"), 3, std::to_string(recording::kFarthestMs + 1));
  const Recording read = Read(lost + "\n" + jsonAfter);
  ASSERT_TRUE(read.malformed);
  EXPECT_EQ(read.malformed->what,
            "elapsed_ms: " + std::to_string(recording::kFarthestMs + 1) + " " + elapsedRange);
  // The event is not taken, but the record after it is.
  EXPECT_TRUE(read.events.empty());
  ExpectSameRecords(read.records, {kRecords[1]});
}

// A device that gives `before`, then a line of `length` bytes of "x" (endless where negative),
// then `after`, counting what it gave.
class LongLine : public QIODevice {
 public:
  // Opens itself read-only at once, so a reader can start reading without opening it first.
  LongLine(std::string before, int64_t length, std::string after)
      : before_(std::move(before)), length_(length), after_(std::move(after)) {
    open(QIODevice::ReadOnly);
  }
  // The bytes handed out so far. This is also the position the next read starts from, since the
  // device never seeks.
  qint64 given = 0;
  // Sequential, so the reader cannot ask for a size or seek, and has to stream through the line.
  bool isSequential() const override { return true; }

 protected:
  // Serves bytes by position across three regions: `before_`, then `line` bytes of 'x', then
  // `after_`, and 0 once `after_` is spent. Example: with 10 bytes before and a line of 5, a read
  // at position 12 gives min(size, 3) x's. When endless, the line is INT64_MAX long and `after_`
  // is never reached.
  qint64 readData(char* data, qint64 size) override {
    // Copies up to `size` bytes of `text` starting at `from`, and returns how many it copied.
    const auto part = [&](const std::string& text, int64_t from) {
      const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(text.size()) - from);
      std::copy_n(text.data() + from, n, data);
      return n;
    };
    int64_t n = 0;
    const int64_t at = given;
    const int64_t line = length_ < 0 ? INT64_MAX : length_;
    if (at < static_cast<int64_t>(before_.size())) {
      n = part(before_, at);
    } else if (at - static_cast<int64_t>(before_.size()) < line) {
      n = std::min<int64_t>(size, line - (at - static_cast<int64_t>(before_.size())));
      std::fill_n(data, n, 'x');
    } else {
      const int64_t from = at - static_cast<int64_t>(before_.size()) - line;
      if (from >= static_cast<int64_t>(after_.size())) return 0;
      n = part(after_, from);
    }
    given += n;
    return n;
  }
  // Writing is refused with -1: the device only gives bytes.
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::string before_;
  int64_t length_;
  std::string after_;
};

// A line far longer than a line may be is passed over a chunk at a time: the lines after it
// read, and the reading may be stopped while it goes on.
TEST(RecordingTest, AnOverlongLineIsPassedOverWithoutBeingHeld) {
  const std::string csv = Csv({kRecords[0], kRecords[1]});
  LongLine device(csv, 40 << 20, "\n" + recording::CsvLine(kRecords[2]) + "\n");
  const Recording read = recording::ReadRecording(device);
  ASSERT_TRUE(read.malformed);
  EXPECT_EQ(read.malformed->line, 4);
  EXPECT_EQ(read.malformedLines, 1);
  // Record 2 after the long line is still read, so the reader found the line's end and went on.
  ExpectSameRecords(read.records, {kRecords[0], kRecords[1], kRecords[2]});

  // An endless one: the sink asked on, and stopping it stops the reading.
  class StopAt : public recording::RecordingSink {
   public:
    void Take(const Record&) override {}
    void Take(const Event&) override {}
    // The reader asks Going with the bytes read so far. Refusing once 8 MiB have been read stops
    // the endless line.
    bool Going(int64_t bytes) override { return bytes < (8 << 20); }
  } sink;
  LongLine endless(csv, -1, "");
  const recording::ReadOutcome outcome = recording::ReadRecording(endless, sink);
  EXPECT_TRUE(outcome.cancelled);
  // The two rows before the endless line were read before the stop.
  EXPECT_EQ(outcome.records, 2);
  // Under 10 MiB handed out shows the reading stopped soon after the 8 MiB refusal, not at some
  // later point.
  EXPECT_LT(endless.given, 10 << 20);
}

TEST(RecordingTest, AFileIsReadByItsPath) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("recording.csv");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(Csv(kRecords)));
  file.close();
  // Read by path instead of from a device, giving the same records.
  const Recording read = recording::ReadRecording(path);
  EXPECT_FALSE(read.malformed);
  ExpectSameRecords(read.records, kRecords);

  const Recording missing = recording::ReadRecording(dir.filePath("missing.csv"));
  ASSERT_TRUE(missing.malformed);
  EXPECT_EQ(missing.malformed->line, 0);
  EXPECT_EQ(missing.malformedLines, 0);
  EXPECT_NE(missing.malformed->what.find("missing.csv: "), std::string::npos);
}

}  // namespace

namespace {
// Who each record and event is of, as a sink is told.
struct Whose : recording::RecordingSink {
  // Remembers the serial the reader last named. Each record or event that follows is written down
  // with it, so `lines` shows whose the reader says each one is.
  void From(const std::string& serial) override { now = serial; }
  void Take(const Record&) override { lines.push_back("record " + now); }
  void Take(const Event&) override { lines.push_back("event " + now); }
  std::string now;
  std::vector<std::string> lines;
};

// Like Read, but with a sink, and it returns the read's outcome (counts and whether it was
// cancelled) instead of a Recording.
recording::ReadOutcome ReadInto(const std::string& bytes, Whose& sink) {
  QByteArray data = QByteArray::fromStdString(bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return recording::ReadRecording(buffer, sink);
}
}  // namespace

// A file of several encoders: each line says whose it is, in any order; a "found" event names
// the encoder found, "another" one not read; a serial number from outside is shown printable,
// and one with a control character or beyond any serial number's length is not read.
TEST(RecordingTest, LinesOfSeveralEncodersSayWhoseTheyAre) {
  // Written with serial P10001, but a "found" event is of the encoder it found, P20002, as the
  // sink is told.
  const Event found{At(0), 0, recording::Found{"sim1", 115200, "P20002", "QRA"}};
  const Event another{At(1), 1,
                      recording::Another{recording::Found{"sim2", 115200, "P30003", "QRA"},
                                         recording::Another::Stage::kSeen}};
  const Event lost{At(2), 2, recording::Lost{"no whole reply"}};
  const std::string text = recording::JsonLine(kRecords[0], "P10001") + "\n" +
                           recording::JsonLine(kRecords[3], "P20002") + "\n" +
                           recording::JsonLine(kRecords[4], "P10001") + "\n" +
                           recording::EventJsonLine(lost, "P10001") + "\n" +
                           recording::EventJsonLine(found, "P10001") + "\n" +
                           recording::EventJsonLine(another, "P20002") + "\n" +
                           recording::JsonLine(kRecords[0], "<b>\u00e9") + "\n" +
                           recording::JsonLine(kRecords[0], "A\x1b") + "\n" +
                           recording::JsonLine(kRecords[0], std::string(65, 'S')) + "\n" +
                           recording::JsonLine(kRecords[1]) + "\n";
  Whose sink;
  const recording::ReadOutcome outcome = ReadInto(text, sink);
  // Ten lines give eight entries. The lines with serials "A\x1b" and 65 'S's are not read, and the
  // last line, written without a serial, keeps the serial named before it.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "record P10001", "record P20002", "record P10001", "event P10001",
                            "event P20002",  // found: the encoder it found
                            "event P20002",  // another: nobody new
                            "record <b>\u00e9", "record <b>\u00e9"}));
  // The two serials not read: one holds a control character, and the other is 65 bytes long.
  EXPECT_EQ(outcome.malformedLines, 2);
  // Written without a serial, a line is as it always was.
  EXPECT_EQ(recording::JsonLine(kRecords[1]).find("serial_number"), std::string::npos);
  // A "found" event's line is the same whether a serial is given or not.
  EXPECT_EQ(recording::EventJsonLine(found, "P10001"), recording::EventJsonLine(found));
}

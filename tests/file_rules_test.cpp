// What a recording's file is written as: the format its name asks for, against the one asked
// for, and a file made ready to have lines added without spoiling what it holds.
#include "core/recording/file_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/recording/event.h"
#include "core/recording/format.h"
#include "core/recording/reader.h"

namespace {

using recording::FileFormat;

constexpr FileFormat kCsv = FileFormat::kCsv;
constexpr FileFormat kJson = FileFormat::kJsonLines;
constexpr FileFormat kText = FileFormat::kUnknown;

TEST(FileRulesTest, TheFormatFollowsTheNameUnlessAskedAndANameAgainstTheAskedIsRefused) {
  const struct {
    const char* path;
    FileFormat named;
  } names[] = {
      {"run.csv", kCsv},      {"/tmp/x/RUN.Csv", kCsv}, {"night.jsonl", kJson},
      {"night.JSON", kJson},  {"run.txt", kText},       {"run", kText},
      {"run.csv.bak", kText}, {"dir.csv/run", kText},   {"run.jsonlines", kText},
  };
  for (const auto& c : names) EXPECT_EQ(recording::FormatOfName(c.path), c.named) << c.path;

  const struct {
    const char* path;
    std::optional<FileFormat> asked;
    std::optional<FileFormat> written;  // nothing: refused
  } cases[] = {
      {"run.csv", std::nullopt, kCsv},
      {"run.jsonl", std::nullopt, kJson},
      {"run", std::nullopt, kText},
      {"run.txt", kCsv, kCsv},
      {"run", kJson, kJson},
      {"run.csv", kCsv, kCsv},
      {"run.JSONL", kJson, kJson},
      {"run.csv", kJson, std::nullopt},
      {"run.csv", kText, std::nullopt},
      {"run.json", kCsv, std::nullopt},
      {"run.jsonl", kText, std::nullopt},
      {"run.log", kText, kText},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recording::FormatToWrite(c.path, c.asked), c.written)
        << c.path << " asked " << (c.asked ? recording::FormatName(*c.asked) : "nothing");
}

recording::Record RecordAt(int i) {
  recording::Record r;
  r.utc = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765560601123 + i));
  r.elapsedMs = static_cast<uint64_t>(i);
  r.counts = 1000 + i;
  r.degrees = 1.25L;
  r.signalLevel = 900;
  r.airGap = 250;
  return r;
}

std::string Line(FileFormat format, int i) {
  return format == kCsv ? recording::CsvLine(RecordAt(i)) : recording::JsonLine(RecordAt(i));
}

// A file of `format` with `records` records, each line ended by `end`.
std::string File(FileFormat format, int records, const std::string& end = "\n") {
  std::string text = format == kCsv ? recording::CsvHeader() + end : "";
  for (int i = 0; i < records; ++i) text += Line(format, i) + end;
  return text;
}

// Three records added as `appending` says, and the file read back: none of it malformed.
recording::Recording AddThree(QFile& file, const QString& path, FileFormat format,
                              const recording::Appending& appending) {
  std::string added = appending.header ? recording::CsvHeader() + "\n" : "";
  for (int i = 100; i < 103; ++i) added += Line(format, i) + std::string(appending.LineEnd());
  EXPECT_TRUE(file.seek(file.size()));
  file.write(added.data(), static_cast<qint64>(added.size()));
  file.close();
  recording::Recording read = recording::ReadRecording(path);
  EXPECT_FALSE(read.malformed) << read.malformed->line << ": " << read.malformed->what;
  return read;
}

class FileRulesFileTest : public ::testing::Test {
 protected:
  QString Write(const std::string& text) {
    const QString path = folder_.filePath(QString::number(++files_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }
  // Refused, saying `why`, and the file at `path` still `text`.
  static void ExpectRefused(const std::variant<recording::Appending, std::string>& how,
                            const std::string& why, const QString& path, const std::string& text) {
    const auto* said = std::get_if<std::string>(&how);
    ASSERT_TRUE(said);
    EXPECT_NE(said->find(why), std::string::npos) << *said;
    EXPECT_TRUE(said->ends_with(": nothing is added to it")) << *said;
    EXPECT_EQ(Text(path), text);
  }
  static std::string Text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(unreadable)";
  }

  QTemporaryDir folder_;
  int files_ = 0;
};

// A file added to: its last line cut short taken off (and said in bytes), a CSV's header
// written where it has none, its own line ends kept; then read whole, nothing malformed.
TEST_F(FileRulesFileTest, AFileIsMadeReadyAndReadsWholeOnceAddedTo) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string nuls(4096, '\0');
  const std::string csvTorn = Line(kCsv, 9).substr(0, 30);
  const std::string jsonTorn = Line(kJson, 9).substr(0, 30);
  const struct {
    const char* what;
    std::string text;
    FileFormat format;
    int records;  // whole records in it
    std::string cut;
    bool header;
    bool crlf;
  } cases[] = {
      {"empty, CSV", "", kCsv, 0, "", true, false},
      {"a byte-order mark alone, CSV", bom, kCsv, 0, "", true, false},
      {"empty, JSON lines", "", kJson, 0, "", false, false},
      {"blank lines, CSV", "\n \n", kCsv, 0, "", true, false},
      {"CSV", File(kCsv, 2), kCsv, 2, "", false, false},
      {"CSV, a row cut short", File(kCsv, 2) + csvTorn, kCsv, 2, csvTorn, false, false},
      {"CSV, its header cut short", "utc,elapsed_ms,cou", kCsv, 0, "utc,elapsed_ms,cou", true,
       false},
      {"CSV from a spreadsheet: a byte-order mark, CRLF", bom + File(kCsv, 2, "\r\n"), kCsv, 2, "",
       false, true},
      {"CSV with CRLF, a row cut short", File(kCsv, 3, "\r\n") + csvTorn, kCsv, 3, csvTorn, false,
       true},
      {"JSON lines, a line cut short", File(kJson, 2) + jsonTorn, kJson, 2, jsonTorn, false, false},
      {"JSON lines, its only line cut short", jsonTorn, kJson, 0, jsonTorn, false, false},
      {"JSON lines beginning with an event",
       recording::EventJsonLine({RecordAt(0).utc, 0, recording::Lost{"no reply"}}) + "\n" +
           File(kJson, 1),
       kJson, 1, "", false, false},
      {"JSON lines, NUL bytes after a power loss", File(kJson, 2) + nuls, kJson, 2, nuls, false,
       false},
      {"text, a line cut short",
       recording::TextLine(RecordAt(0), recording::kMachineNumbers) + "\n2025-12-1", kText, 0,
       "2025-12-1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Write(c.text);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const auto how = recording::ReadyToAppend(file, c.format);
    const auto* appending = std::get_if<recording::Appending>(&how);
    ASSERT_TRUE(appending) << std::get<std::string>(how);
    EXPECT_EQ(appending->cut, static_cast<int64_t>(c.cut.size()));
    EXPECT_EQ(appending->header, c.header);
    EXPECT_EQ(appending->crlf, c.crlf);
    // Nothing else of it changed.
    EXPECT_EQ(Text(path), c.text.substr(0, c.text.size() - c.cut.size()));
    if (c.format == kText) continue;

    const recording::Recording read = AddThree(file, path, c.format, *appending);
    EXPECT_EQ(read.format, c.format);
    EXPECT_EQ(read.records.size(), static_cast<size_t>(c.records + 3));
  }
}

// A file of another kind, or whose last line is not the program's, is refused and left as it
// was.
TEST_F(FileRulesFileTest, AFileOfAnotherKindIsRefusedAndLeftAsItWas) {
  const std::string textLine = "2025-12-12T17:30:01.123Z  1.25 \u00B0  1000 counts\n";
  const struct {
    const char* what;
    std::string text;
    FileFormat format;
    std::string said;
  } cases[] = {
      {"CSV onto JSON lines", File(kJson, 1), kCsv, "it holds JSON lines, not CSV"},
      {"CSV onto text", textLine, kCsv,
       "its first line is not this program's CSV header (column 1 is "},
      {"CSV onto another CSV", "time,value\n1,2\n", kCsv,
       "(column 1 is \"time\" where \"utc\" is expected)"},
      {"JSON lines onto CSV", File(kCsv, 1), kJson, "it holds CSV, not JSON lines"},
      {"JSON lines onto CSV with a byte-order mark and CRLF",
       "\xEF\xBB\xBF" + File(kCsv, 1, "\r\n"), kJson, "it holds CSV, not JSON lines"},
      {"JSON lines onto text", textLine, kJson, "its first line is not a JSON object"},
      {"JSON lines onto another program's JSON", "{\"name\":\"x\"}\n", kJson,
       "its first line is not a record or an event of this program's (utc: missing)"},
      {"text onto CSV", File(kCsv, 1), kText, "it holds CSV, not text"},
      {"text onto JSON lines", File(kJson, 1), kText, "it holds JSON lines, not text"},
      {"a CSV header after blank lines, text onto it", "\n\n" + File(kCsv, 0), kText,
       "it holds CSV, not text"},
      {"the user's last line, without its line end", "notes\nmy last words", kText,
       "its last line has no line end and is not the beginning of a line of text"},
      {"another program's JSON without its line end", "{\"a\":1}", kJson,
       "its last line has no line end and is not the beginning of a line of JSON lines"},
      {"a row of another kind cut short", File(kCsv, 1) + "hello", kCsv,
       "its last line has no line end"},
      {"an overlong first line", std::string(70000, 'x') + "\n", kText,
       "its first line is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Write(c.text);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const auto how = recording::ReadyToAppend(file, c.format);
    file.close();
    ExpectRefused(how, c.said, path, c.text);
  }
}

// A record as the program reads one: its air gap the one its signal level gives (a code ring of
// code length 7).
recording::Record ReadAt(int i) {
  recording::Record r = RecordAt(i);
  float k = 0, n = 0;
  protocol::AirGapCoefficients(7, k, n);
  r.signalLevel = static_cast<uint16_t>(1000 + i);
  r.airGap = protocol::AirGapOf(r.signalLevel, k, n);
  return recording::AsWritten(r);
}

// A file's last line without its line end: a whole line of the program's completed, one cut
// short taken off where it begins as the program's lines do, is no longer than the longest and
// follows one of the program's lines (or is the only line, its beginning whole); anything else
// refused, the file left as it was.
TEST_F(FileRulesFileTest, HowToAppend) {
  const std::string csv = File(kCsv, 2), json = File(kJson, 2);
  const std::string csvRecord = recording::CsvLine(ReadAt(5));
  const std::string jsonRecord = recording::JsonLine(ReadAt(5));
  const std::string event = recording::EventJsonLine(
      {RecordAt(5).utc, 5, recording::Lost{"no whole reply to \"s\" within 200 ms"}});
  const std::string text = recording::TextLine(ReadAt(5), recording::kMachineNumbers);
  const std::string texts = recording::TextLine(ReadAt(4), recording::kMachineNumbers) + "\n";
  const std::string object = "{\"note\":\"" + std::string(70000, 'x') + "\"}";  // 70,012 bytes
  const std::string nuls(4096, '\0');
  const struct {
    const char* what;
    std::string text;
    FileFormat format;
    std::string refused;  // said; empty where the file is added to
    size_t cut = 0;
    std::string completed = {};  // what the last line was, and the line end it is completed with
    std::string end = {};
    int records = 0;  // whole records once ready
  } cases[] = {
      {"a user's one-line JSON object of 70,012 bytes", object, kJson,
       "is longer than any line of JSON lines this program writes"},
      {"the same after records of the program's", json + object, kJson,
       "is longer than any line of JSON lines this program writes"},
      {"a whole CSV record without its line end", csv + csvRecord, kCsv, "", 0, "record", "\n", 3},
      {"a whole CSV record without its line end, CRLF", File(kCsv, 2, "\r\n") + csvRecord, kCsv, "",
       0, "record", "\r\n", 3},
      {"a whole CSV record without its \"\\n\", CRLF", File(kCsv, 2, "\r\n") + csvRecord + "\r",
       kCsv, "", 0, "record", "\n", 3},
      {"a whole CSV record, NUL bytes after it", csv + csvRecord + nuls, kCsv, "", nuls.size(),
       "record", "\n", 3},
      {"the CSV header alone without its line end", recording::CsvHeader(), kCsv, "", 0,
       "CSV header", "\n", 0},
      {"a whole JSON record without its line end", json + jsonRecord, kJson, "", 0, "record", "\n",
       3},
      {"a whole JSON record, the file's only line", jsonRecord, kJson, "", 0, "record", "\n", 1},
      {"a whole event without its line end", json + event, kJson, "", 0, "event", "\n", 2},
      {"a whole text record without its line end", texts + text, kText, "", 0, "record", "\n"},
      {"a CSV record cut short", csv + csvRecord.substr(0, 40), kCsv, "", 40, "", "", 2},
      {"a CSV record cut short in its air gap (it reads as a record)",
       csv + csvRecord.substr(0, csvRecord.size() - 1), kCsv, "", csvRecord.size() - 1, "", "", 2},
      {"a CSV record cut short, NUL bytes after it", csv + csvRecord.substr(0, 40) + nuls, kCsv, "",
       40 + nuls.size(), "", "", 2},
      {"the CSV header cut short", "utc,elapsed_ms", kCsv, "", 14},
      {"a JSON record cut short", json + jsonRecord.substr(0, 40), kJson, "", 40, "", "", 2},
      {"a JSON record cut short, the file's only line", jsonRecord.substr(0, 20), kJson, "", 20},
      {"an event cut short", json + event.substr(0, 50), kJson, "", 50, "", "", 2},
      {"a text record cut short", texts + text.substr(0, 30), kText, "", 30},
      // After a line of the program's, a date is the beginning of one: the user's line cannot be
      // told from it there.
      {"a text record cut short in its time", texts + "2024-05-01", kText, "", 10},
      {"the user's date after the user's line", "my notes\n2024-05-01", kText,
       "and the line before it is not one of this program's: it is taken for the user's own"},
      {"the user's date after the user's line and a blank one", "my notes\n \n2024-05-01", kText,
       "and the line before it is not one of this program's"},
      {"the user's date, the file's only line", "2024-05-01", kText,
       "is not the beginning of a line of text of this program's (it is the file's only line)"},
      {"a CSV row after the user's row",
       recording::CsvHeader() + "\nmy note\n" + csvRecord.substr(0, 40), kCsv,
       "and the line before it is not one of this program's"},
      {"a whole JSON object of another program's, named as the program's", json + "{\"utc\":1}",
       kJson, "is a whole JSON object, not a record or an event of this program's (utc: "},
      {"a JSON line of another program's cut short", json + "{\"note\":\"x", kJson,
       "is not the beginning of a line of JSON lines of this program's"},
      {"a JSON object of another program's cut short, the only line", "{\"a\":1", kJson,
       "is not the beginning of a line of JSON lines of this program's"},
      {"a CSV record without the header", csvRecord, kCsv,
       "its first line is not this program's CSV header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Write(c.text);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const auto how = recording::ReadyToAppend(file, c.format);
    if (!c.refused.empty()) {
      file.close();
      ExpectRefused(how, c.refused, path, c.text);
      continue;
    }
    const auto* appending = std::get_if<recording::Appending>(&how);
    ASSERT_TRUE(appending) << std::get<std::string>(how);
    EXPECT_EQ(appending->cut, static_cast<int64_t>(c.cut));
    EXPECT_EQ(appending->completed, c.completed);
    EXPECT_EQ(appending->end, c.end);
    EXPECT_EQ(Text(path), c.text.substr(0, c.text.size() - c.cut) + c.end);
    const std::string said = recording::AppendingSaid(*appending, "records");
    if (!c.completed.empty())
      EXPECT_EQ(
          said.rfind(
              "its last line, a whole " + c.completed + " without its line end, is completed", 0),
          0u)
          << said;
    else
      EXPECT_EQ(said, "its last line is cut short (a power loss?): its " + std::to_string(c.cut) +
                          " byte(s) are taken off; the records follow its last whole line");
    if (c.format == kText) continue;

    const recording::Recording read = AddThree(file, path, c.format, *appending);
    EXPECT_EQ(read.records.size(), static_cast<size_t>(c.records + 3));
  }
}

// No line the program writes is longer than the longest of its format, whatever its numbers and
// texts; the reader reads the longest; a record with every field at its widest comes near it.
TEST(FileRulesTest, NoLineOfTheProgramsIsLongerThanTheLongestOfItsFormat) {
  const size_t csv = recording::LongestLine(kCsv), json = recording::LongestLine(kJson),
               text = recording::LongestLine(kText);
  for (const size_t longest : {csv, json, text}) EXPECT_LE(longest, recording::kMaxLineBytes);

  const std::vector<platform::NumberSeparators> separators = {
      recording::kMachineNumbers, {",", "."}, {",", "\u202F"},
      {"\u066B", "\u066C"},       {".", "'"}, {"\U00010000", "\U00010000"}};
  const auto within = [&](const recording::Record& r) {
    EXPECT_LE(recording::CsvLine(r).size(), csv) << recording::CsvLine(r);
    EXPECT_LE(recording::JsonLine(r).size(), json) << recording::JsonLine(r);
    for (const auto& s : separators)
      EXPECT_LE(recording::TextLine(r, s).size(), text) << recording::TextLine(r, s);
  };

  // Every field at its widest: the counts, the angle, the numbers of either sign.
  recording::Record widest;
  widest.utc = std::chrono::system_clock::time_point::max();
  widest.elapsedMs = std::numeric_limits<uint64_t>::max();
  widest.counts = std::numeric_limits<int32_t>::min();
  widest.degrees = -360.0L * 2147483647.0L;
  widest.multiturn = std::numeric_limits<int16_t>::min();
  widest.status = 0xFFFF;
  widest.speed = std::numeric_limits<int32_t>::min();
  widest.temperature = std::numeric_limits<int8_t>::min();
  widest.signalLevel = std::numeric_limits<uint16_t>::max();
  float k = 0, n = 0;
  protocol::AirGapCoefficients(5, k, n);
  widest.airGap = protocol::AirGapOf(1, k, n);
  within(widest);
  EXPECT_GE(recording::CsvLine(widest).size() + 8, csv);
  EXPECT_GE(recording::TextLine(widest, separators.back()).size() + 8, text);

  // Records of every kind of number, as the decoder makes them: the angle a count of a turn of
  // any size, the air gap by any code length's coefficients.
  std::mt19937_64 random(41);
  const auto any = [&random](auto low, auto high) {
    return static_cast<decltype(low)>(std::uniform_int_distribution<int64_t>(
        static_cast<int64_t>(low), static_cast<int64_t>(high))(random));
  };
  for (int i = 0; i < 2000; ++i) {
    recording::Record r;
    r.utc = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(any(int64_t{0}, std::numeric_limits<int64_t>::max() / 1000000)));
    r.elapsedMs = std::uniform_int_distribution<uint64_t>()(random);
    r.counts = any(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    const int32_t turn = any(int32_t{1}, std::numeric_limits<int32_t>::max());
    r.degrees = static_cast<long double>(r.counts) * 360.0L / (i % 2 ? turn : -turn);
    r.positionError = i % 3 == 0;
    r.multiturn = any(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    r.status = any(uint16_t{0}, uint16_t{0xFFFF});
    if (i % 5)
      r.speed = any(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    r.temperature = any(std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max());
    r.signalLevel = any(uint16_t{0}, uint16_t{0xFFFF});
    protocol::AirGapCoefficients(any(4, 9), k, n);
    r.airGap = protocol::AirGapOf(r.signalLevel, k, n);
    within(r);
    within(recording::AsWritten(r));
  }
  // Angles of every size near a power of ten, where a text gains a digit.
  for (long double power = 0.001L; power < 1e12L; power *= 10)
    for (const long double mantissa : {1.0L, 9.9999999L, 9.99999995L, 9.999999949L, 1.23456789L})
      for (const long double sign : {1.0L, -1.0L}) {
        widest.degrees = sign * mantissa * power;
        if (std::fabs(widest.degrees) <= 360.0L * 2147483648.0L) within(widest);
      }

  // Events with texts of every kind, beyond the bytes written of a text.
  for (const std::string& piece :
       {std::string("\x01"), std::string("\""), std::string("\\"), std::string("\xFF"),
        std::string("\u00E9"), std::string("\U0001F600"), std::string("a")}) {
    std::string long_;
    while (long_.size() < 4 * recording::kEventTextBytes) long_ += piece;
    const auto at = std::chrono::system_clock::time_point::max();
    for (const decltype(recording::Event::what)& what :
         std::vector<decltype(recording::Event::what)>{
             recording::Found{long_, std::numeric_limits<int32_t>::min(), long_, long_},
             recording::Lost{long_}, recording::Gap{at, at},
             recording::Operation{long_, recording::Operation::Stage::kFinished, long_},
             recording::ClockStep{std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::min()}}) {
      const recording::Event e{at, std::numeric_limits<uint64_t>::max() / 2 + 1, what};
      EXPECT_LE(recording::EventJsonLine(e).size(), json) << recording::EventJsonLine(e);
    }
    // Cut at a character, said by "...".
    const QJsonObject lost =
        QJsonDocument::fromJson(QByteArray::fromStdString(recording::EventJsonLine(
                                    {at, std::nullopt, recording::Lost{long_}})))
            .object();
    const QString cut = lost["what"].toString();
    EXPECT_LE(static_cast<size_t>(cut.size()), recording::kEventTextBytes);
    EXPECT_TRUE(cut.endsWith("...")) << cut.toStdString();
    EXPECT_TRUE(cut.isValidUtf16()) << cut.toStdString();
  }
}

// Where there is no end to cut or first line to read (a device), the lines are added as they
// come.
TEST(FileRulesDeviceTest, ADeviceIsTakenAsItIs) {
  QFile null("/dev/null");
  ASSERT_TRUE(null.open(QIODevice::ReadWrite));
  for (const FileFormat format : {kCsv, kJson, kText}) {
    const auto how = recording::ReadyToAppend(null, format);
    ASSERT_TRUE(std::holds_alternative<recording::Appending>(how));
    EXPECT_EQ(std::get<recording::Appending>(how).header, format == kCsv);
    EXPECT_EQ(std::get<recording::Appending>(how).cut, 0);
  }
}

}  // namespace

// A file per encoder: its serial number in the name, never a way out of the folder.
TEST(FileRulesTest, AFilePerEncoderIsNamedByItsSerialNumberMadeSafe) {
  const struct {
    const char* path;
    const char* serial;
    const char* named;
  } rows[] = {
      {"run-{serial}.csv", "P10001", "run-P10001.csv"},
      {"out/{serial}/{serial}.txt", "A1", "out/A1/A1.txt"},
      {"run-{serial}.csv", "../x", "run-.._x.csv"},  // no '/' out of the name
      {"{serial}", "..", "_"},
      {"{serial}.jsonl", "", "_.jsonl"},
      {"{serial}.csv", "a b\x1b", "a_b_.csv"},
      {"plain.csv", "P1", "plain.csv"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(recording::NamesAFilePerEncoder(row.path), std::string(row.path) != "plain.csv");
    EXPECT_EQ(recording::PathForEncoder(row.path, row.serial), row.named);
  }
}

// What a recording's file is written as: the format its name asks for, against the one asked
// for, and a file made ready to have lines added without spoiling what it holds.
#include "core/recording/file_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <string>
#include <variant>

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

class FileRulesFileTest : public ::testing::Test {
 protected:
  QString Write(const std::string& text) {
    const QString path = folder_.filePath(QString::number(++files_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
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
      {"text, a line cut short", "2025-12-12T17:30:01.123Z  1.25 \u00B0\n2025-12-1", kText, 0,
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

    std::string added = appending->header ? recording::CsvHeader() + "\n" : "";
    for (int i = 100; i < 103; ++i) added += Line(c.format, i) + std::string(appending->LineEnd());
    ASSERT_TRUE(file.seek(file.size()));
    file.write(added.data(), static_cast<qint64>(added.size()));
    file.close();
    const recording::Recording read = recording::ReadRecording(path);
    EXPECT_FALSE(read.malformed) << read.malformed->line << ": " << read.malformed->what;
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
    const auto* said = std::get_if<std::string>(&how);
    ASSERT_TRUE(said);
    EXPECT_NE(said->find(c.said), std::string::npos) << *said;
    EXPECT_TRUE(said->ends_with(": nothing is added to it")) << *said;
    file.close();
    EXPECT_EQ(Text(path), c.text);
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

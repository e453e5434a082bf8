// tovra2-cli read's files: the format a file's name asks for, against --format; adding to a file
// whose last line was cut short, or that holds another format; a file named but no encoder.
#include <QFile>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "core/recording/format.h"
#include "core/recording/reader.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// The records written after a power loss cut a record short: the fragment taken off (said in
// bytes), the records added after the last whole line, the file then read whole; a CSV saved
// by a spreadsheet (a byte-order mark, CRLF) added to with its own line ends.
TEST_F(CliTest, AppendingAfterALineCutShortLeavesAFileReadWhole) {
  Encoder("sim0", AtRest(1000));
  const struct {
    const char* name;
    bool spreadsheet;  // the file as a spreadsheet saves it
    recording::FileFormat format;
  } cases[] = {
      {"torn.csv", false, recording::FileFormat::kCsv},
      {"torn.jsonl", false, recording::FileFormat::kJsonLines},
      {"sheet.csv", true, recording::FileFormat::kCsv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = runtime + "/" + c.name;
    const std::vector<std::string> read = {"read",       "--port", "sim0",     "--count", "2",
                                           "--interval", "0",      "--output", path};
    Run run = Cli(read);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string whole = FileText(path);
    const std::string last = Lines(whole).back();
    // A power loss in the middle of the next record: what was written of it.
    const std::string fragment = last.substr(0, last.size() / 2);
    WriteFile(path, (c.spreadsheet ? "\xEF\xBB\xBF" + WithCrLf(whole) : whole) + fragment);

    std::vector<std::string> append = read;
    append.push_back("--append");
    run = Cli(append);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(path + ": its last line is cut short (a power loss?): its " +
                           std::to_string(fragment.size()) + " byte(s) are taken off"),
              std::string::npos)
        << run.err;
    const std::string text = FileText(path);
    EXPECT_EQ(text.find(fragment + "\n"), std::string::npos);
    EXPECT_EQ(text.find(fragment + "\r\n"), std::string::npos);
    if (c.spreadsheet) {
      // Every line ends as the file's own do.
      size_t ends = 0;
      for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at, ++ends)
        EXPECT_EQ(text[at - 1], '\r') << at;
      EXPECT_EQ(ends, 5u);
    }
    const recording::Recording back = recording::ReadRecording(QString::fromStdString(path));
    EXPECT_FALSE(back.malformed) << back.malformed->line << ": " << back.malformed->what;
    EXPECT_EQ(back.format, c.format);
    EXPECT_EQ(back.records.size(), 4u);
  }
}

// A last line without its line end: a whole record of the program's is completed (by read
// --append and by an operation's --log alike); a user's line is refused, before the port is
// touched, with the file left as it was: a one-line JSON object longer than any line of the
// program's, a date after the user's notes.
TEST_F(CliTest, AppendingCompletesAWholeRecordAndRefusesAUsersLastLine) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  const std::vector<std::string> read = {"read",    "--port", "sim0",     "--interval", "0",
                                         "--count", "1",      "--append", "--output"};
  const struct {
    const char* name;
    std::vector<std::string> args;  // what adds to it, before its name
    size_t records, events;         // read back
  } whole[] = {
      {"whole.csv", read, 3, 0},
      {"whole.jsonl", read, 3, 0},
      {"log.jsonl", {"zero", "--port", "sim0", "--log"}, 2, 2},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.name);
    const std::string path = runtime + "/" + c.name;
    Run run = Cli({"read", "--port", "sim0", "--count", "2", "--interval", "0", "--output", path});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string text = FileText(path);
    ASSERT_TRUE(text.ends_with("\n"));
    text.pop_back();
    WriteFile(path, text);
    std::vector<std::string> args = c.args;
    args.push_back(path);
    run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(path + ": its last line, a whole record without its line end, is "
                                  "completed\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FileText(path).rfind(text + "\n", 0), 0u);
    const recording::Recording back = recording::ReadRecording(QString::fromStdString(path));
    EXPECT_FALSE(back.malformed) << back.malformed->line << ": " << back.malformed->what;
    EXPECT_EQ(back.records.size(), c.records);
    EXPECT_EQ(back.events.size(), c.events);
  }

  const size_t requests = host.Frames().size();
  const struct {
    const char* name;
    std::string holds;
    std::vector<std::string> args;
    std::string said;
  } refused[] = {
      {"object.jsonl",
       "{\"note\":\"" + std::string(70000, 'x') + "\"}",
       {"read", "--append", "--output"},
       "its last line has no line end and is longer than any line of JSON lines this program "
       "writes (at most "},
      {"notes.txt",
       "my notes\n2024-05-01",
       {"read", "--format", "text", "--append", "--output"},
       "its last line has no line end and the line before it is not one of this program's: it "
       "is taken for the user's own, not a line cut short; end that line, or take it off, "
       "before adding to the file: nothing is added to it"},
      {"log.json",
       "{\"a\":1",
       {"zero", "--log"},
       "its last line has no line end and is not the beginning of a line of JSON lines of this "
       "program's (it is the file's only line)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string path = runtime + "/" + c.name;
    WriteFile(path, c.holds);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--port", "sim0"});
    args.push_back(path);
    const Run run = Cli(args);
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.err.find(path + ": " + c.said), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(FileText(path), c.holds);
  }
  EXPECT_EQ(host.Frames().size(), requests);
}

// The file read --output writes to removed, saved over or moved away while the records go to it:
// reading stops there, said, with status 5; nothing is written to another file.
TEST_F(CliTest, ReadingStopsWhenItsFileIsRemovedReplacedOrMoved) {
  Encoder("sim0", AtRest(1000));
  const struct {
    const char* what;
    void (*change)(const std::string& path);
    const char* said;
    const char* left;  // at the path afterwards
  } cases[] = {
      {"removed", [](const std::string& path) { std::remove(path.c_str()); }, "was removed", ""},
      {"saved over",
       [](const std::string& path) {
         WriteFile(path + ".new", "other\n");
         std::rename((path + ".new").c_str(), path.c_str());
       },
       "was replaced by another file", "other\n"},
      {"moved", [](const std::string& path) { std::rename(path.c_str(), (path + ".old").c_str()); },
       "was moved or renamed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = runtime + "/run-" + std::to_string(&c - cases) + ".csv";
    const pid_t pid = Start({"read", "--port", "sim0", "--interval", "0", "--output", path});
    AwaitLines(path, 3);
    c.change(path);
    const Run run = Wait(pid);  // it ends by itself
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find(path + " " + c.said + ": nothing more is written to it\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FileText(path), c.left);
    if (std::string(c.what) == "moved") {
      const recording::Recording moved =
          recording::ReadRecording(QString::fromStdString(path + ".old"));
      EXPECT_FALSE(moved.malformed);
      EXPECT_GE(moved.records.size(), 2u);
    }
  }
}

// --append onto a file of another format is refused, whatever the format, before the port is
// touched; the file is left as it was.
TEST_F(CliTest, AppendingToAFileOfAnotherFormatIsRefused) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  const std::string csv = recording::CsvHeader() + "\n" + "2026-12-12T17:30:01.123Z,0\n";
  const std::string json =
      "{\"event\":\"lost\",\"utc\":\"2026-12-12T17:30:01.123Z\",\"what\":\"x\"}\n";
  const std::string text = "2026-12-12T17:30:01.123Z      45.50 \u00B0  33132 counts\n";
  const struct {
    const char* name;
    std::string holds;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"a.csv", json, {}, "it holds JSON lines, not CSV"},
      {"b.csv", text, {}, "its first line is not this program's CSV header (column 1 is "},
      {"c.log",
       "time,value\n1,2\n",
       {"--format", "csv"},
       "its first line is not this program's CSV header (column 1 is \"time\" where \"utc\" is "
       "expected)"},
      {"d.jsonl", csv, {}, "it holds CSV, not JSON lines"},
      {"e.json", text, {}, "its first line is not a JSON object"},
      {"f.jsonl", "{\"temperature\":21}\n", {}, "its first line is not a record or an event"},
      {"g.txt", csv, {}, "it holds CSV, not text"},
      {"h.txt", json, {}, "it holds JSON lines, not text"},
      {"i", json, {"--format", "text"}, "it holds JSON lines, not text"},
      {"j.txt",
       text + "my own note, without a line end",
       {},
       "its last line has no line end and is not the beginning of a line of text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = runtime + "/" + c.name;
    WriteFile(path, c.holds);
    std::vector<std::string> args = {"read", "--port",   "sim0", "--count",
                                     "1",    "--output", path,   "--append"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Run run = Cli(args);
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.err.find(path + ": " + c.said), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": nothing is added to it\n"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(FileText(path), c.holds);
  }
  EXPECT_TRUE(host.RatesSeen().empty());
}

// The format follows the file's name unless --format says otherwise; a name that asks for
// another format than --format is a mistake of the command line, said before anything is
// opened.
TEST_F(CliTest, TheOutputsFormatFollowsItsNameAndANameAgainstFormatIsRefused) {
  sim::PtyHost& host = Encoder("sim0", AtRest(1000));
  const struct {
    std::vector<std::string> args;
    const char* name;
    std::string said;
  } refused[] = {
      {{"--format", "text"},
       "x.csv",
       "\" is named as a CSV file: leave --format out, or give the file another name"},
      {{"--format", "jsonl"}, "x.CSV", "\" is named as a CSV file"},
      {{"--format", "csv"}, "x.jsonl", "\" is named as a JSON lines file"},
      {{"--format", "text"}, "x.json", "\" is named as a JSON lines file"},
      {{"--json"}, "x.csv", "\" is named as a CSV file: leave --json out"},
  };
  for (const auto& c : refused) {
    const std::string path = runtime + "/" + c.name;
    std::vector<std::string> args = {"read", "--port", "sim0", "--output", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Run run = Cli(args);
    EXPECT_EQ(run.status, 2);
    const std::string option = c.args.size() == 2 ? c.args[0] + " " + c.args[1] : c.args[0];
    EXPECT_EQ(run.err.rfind("tovra2-cli: " + option + ": \"" + path + c.said, 0), 0u) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  }
  EXPECT_TRUE(host.RatesSeen().empty());

  const struct {
    const char* name;
    std::vector<std::string> args;
    char first;  // of the first line
    size_t lines;
  } written[] = {
      {"run.csv", {}, 'u', 3},    // the header, two records
      {"run.jsonl", {}, '{', 2},  //
      {"run.JSON", {}, '{', 2},   //
      {"run.txt", {}, '2', 2},    // text, as on standard output
      {"run", {"--format", "csv"}, 'u', 3},
      {"run.dat", {"--json"}, '{', 2},
  };
  for (const auto& c : written) {
    SCOPED_TRACE(c.name);
    const std::string path = runtime + "/" + c.name;
    std::vector<std::string> args = {"read", "--port", "sim0", "--count", "2", "--output", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Run run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(FileText(path));
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines[0][0], c.first) << lines[0];
    if (c.first == 'u') {
      EXPECT_EQ(lines[0], recording::CsvHeader());
    } else if (c.first == '2') {
      EXPECT_NE(lines[0].find(" counts  MT "), std::string::npos) << lines[0];
    }
  }
}

// --output names a file to replace, but not before there are records for it: where no encoder
// is found, a file there already is left as it was.
TEST_F(CliTest, AFileNamedIsLeftAsItWasWhereNoEncoderIsFound) {
  const std::string path = runtime + "/keep.csv";
  const std::string kept = recording::CsvHeader() + "\n";
  for (const bool append : {false, true}) {
    WriteFile(path, kept + "2026-12-12T17:30:0");
    std::vector<std::string> args = {"read", "--port", "nothere", "--output", path};
    if (append) args.push_back("--append");
    const Run run = Cli(args);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(FileText(path), kept + "2026-12-12T17:30:0");
  }
}

}  // namespace

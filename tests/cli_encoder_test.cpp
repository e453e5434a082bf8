// Which encoder tovra2-cli reads and acts on: a read searching again takes only the encoder it
// lost, and names another one it meets (or takes it with --any-encoder, saying who); the
// commands that act on an encoder, without --port, refuse where more than one could be there,
// and every verdict names the unit it judged. Simulated encoders on pseudo-terminals, in real
// time.
#include <signal.h>

#include <cstdio>
#include <functional>
#include <set>

#include "cli_fixture.h"
#include "core/protocol/tovra_konstante.h"

namespace {

// Guards against a hang, not figures.
constexpr int kWaitMs = 30000;

// The two units of the tests: the one read, and another (16-bit).
constexpr const char* kPartA = "QRA03-1B18M-CC14";
constexpr const char* kPartB = "QRA03-1B16M-CC14";
// Where each stands still: every record says whose it is by its counts.
constexpr int kABefore = 1000, kAAfter = 2000, kB = 30000;

// Whether `predicate` came true within kWaitMs.
bool Await(const std::function<bool()>& predicate) {
  for (int i = 0; i < kWaitMs / 10; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return predicate();
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What a read wrote: its records' counts and its events, in file order.
struct Written {
  std::vector<int> counts;
  std::vector<QJsonObject> events;  // found and lost
  // The counts between the first "lost" and the "found" after it (JSON lines).
  std::vector<int> whileLost;
};
Written Read(const std::string& path, const std::string& format) {
  Written w;
  bool lost = false;
  for (const std::string& line : Lines(FileText(path))) {
    if (format == "csv") {
      if (line.rfind("utc,", 0) == 0) continue;  // the header
      w.counts.push_back(std::stoi(Fields(line).at(2)));
      continue;
    }
    const QJsonObject j = Json(line);
    const QString event = j["event"].toString();
    if (event == "found" || event == "lost") {
      w.events.push_back(j);
      if (event == "lost") lost = true;
      if (event == "found") lost = false;
    } else if (event.isEmpty()) {
      w.counts.push_back(j["counts"].toInt());
      if (lost) w.whileLost.push_back(w.counts.back());
    }
  }
  return w;
}

class CliEncoderTest : public CliTest {
 protected:
  // The unit `serial` of `part` at rest at `counts` of its resolution, registered as `name`.
  sim::PtyHost& Plug(const std::string& name, const std::string& serial, const std::string& part,
                     int counts) {
    sim::EncoderConfig config;
    config.serial = serial;
    config.partNumber = part;
    config.startDegrees = counts * 360.0 / (1 << std::stoi(part.substr(8, 2)));
    config.degreesPerSecond = 0;
    config.calibrationMs = 300;
    return Encoder(name, config);
  }
  std::string Err() const { return FileText(runtime + "/err"); }
  // Whether the file at `path` holds a record at `counts`.
  static bool Holds(const std::string& path, const std::string& format, int counts) {
    const std::vector<int> all = Read(path, format).counts;
    return std::find(all.begin(), all.end(), counts) != all.end();
  }
};

// AAA111 read with --reconnect and no --port, then pulled; meanwhile BBB222 answers beside it on
// another port, or in its place on its own port (a swapped unit). BBB222 is named once, never
// read; AAA111 plugged back is found again and read on in the same file.
TEST_F(CliEncoderTest, ReadSearchingAgainTakesOnlyTheEncoderItLostAndNamesAnother) {
  struct Case {
    const char* what;
    std::string format;
    std::string another;  // the port BBB222 answers on
  };
  const Case cases[] = {
      {"another encoder beside it", "jsonl", "sim1"},
      {"a swapped unit on its port", "csv", "sim0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plug("sim0", "AAA111", kPartA, kABefore);
    if (c.another != "sim0") Plug(c.another, "BBB222", kPartB, kB);
    const std::string file = runtime + "/run." + c.format;
    const pid_t program =
        Start({"read", "--reconnect", "--interval", "10", "--format", c.format, "--output", file});
    ASSERT_TRUE(Await([&] { return Holds(file, c.format, kABefore); })) << Err();
    Pull("sim0");
    if (c.another == "sim0") Plug("sim0", "BBB222", kPartB, kB);
    const std::string named = c.another +
                              ": another encoder, BBB222, not AAA111: still waiting "
                              "for AAA111";
    ASSERT_TRUE(Await([&] { return Err().find(named) != std::string::npos; })) << Err();
    // Searched again every 200 ms meanwhile: named once all the same.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sim::PtyHost& other = *hosts.back();
    EXPECT_EQ(PollRequests(other), 0u);
    for (const sim::ReceivedFrame& frame : other.Frames())
      EXPECT_EQ(frame.bytes, RequestIdentification);
    if (c.another == "sim0") Pull("sim0");
    Plug("sim0", "AAA111", kPartA, kAAfter);
    ASSERT_TRUE(Await([&] { return Holds(file, c.format, kAAfter); })) << Err();
    ::kill(program, SIGTERM);
    const Run run = Wait(program);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;

    EXPECT_EQ(Occurrences(run.err, named), 1u) << run.err;
    EXPECT_NE(run.err.find("sim0 at 115200: found again"), std::string::npos) << run.err;
    // AAA111's records alone: before it was pulled, then after it came back.
    const Written w = Read(file, c.format);
    ASSERT_FALSE(w.counts.empty());
    EXPECT_TRUE(std::is_sorted(w.counts.begin(), w.counts.end()));
    EXPECT_EQ(w.counts.front(), kABefore);
    EXPECT_EQ(w.counts.back(), kAAfter);
    EXPECT_EQ(std::count(w.counts.begin(), w.counts.end(), kB), 0);
    if (c.format == "jsonl") {
      ASSERT_EQ(w.events.size(), 2u);
      EXPECT_EQ(w.events[0]["event"], "lost");
      EXPECT_EQ(w.events[1]["event"], "found");
      EXPECT_EQ(w.events[1]["port"], "sim0");
      EXPECT_EQ(w.events[1]["serial_number"], "AAA111");
      EXPECT_EQ(w.events[1]["part_number"], kPartA);
      EXPECT_TRUE(w.whileLost.empty());
    }
    Unplug();
  }
}

// The encoder met in place of the one lost is written into JSON lines too: an "another" event
// when it is seen (its port, rate, serial and part numbers), and one when it left; the time
// without the encoder on standard error is the one stats finds in the file.
TEST_F(CliEncoderTest, ReadSearchingAgainWritesAnotherEncoderSeenAndLeft) {
  Plug("sim0", "AAA111", kPartA, kABefore);
  const std::string file = runtime + "/another.jsonl";
  const pid_t program =
      Start({"read", "--reconnect", "--interval", "10", "--format", "jsonl", "--output", file});
  ASSERT_TRUE(Await([&] { return Holds(file, "jsonl", kABefore); })) << Err();
  Pull("sim0");
  Plug("sim1", "BBB222", kPartB, kB);
  const auto written = [&](const std::string& stage) {
    return FileText(file).find("\"stage\":\"" + stage + "\"") != std::string::npos;
  };
  ASSERT_TRUE(Await([&] { return written("seen"); })) << Err();
  Pull("sim1");
  ASSERT_TRUE(Await([&] { return written("left"); })) << Err();
  Plug("sim0", "AAA111", kPartA, kAAfter);
  ASSERT_TRUE(Await([&] { return Holds(file, "jsonl", kAAfter); })) << Err();
  ::kill(program, SIGTERM);
  const Run run = Wait(program);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;

  std::vector<QJsonObject> events;
  for (const std::string& line : Lines(FileText(file)))
    if (Json(line).contains("event")) events.push_back(Json(line));
  ASSERT_EQ(events.size(), 4u) << FileText(file);
  EXPECT_EQ(events[0]["event"], "lost");
  for (const size_t i : {1, 2}) {
    EXPECT_EQ(events[i]["event"], "another");
    EXPECT_EQ(events[i]["port"], "sim1");
    EXPECT_EQ(events[i]["baud_rate"], 115200);
    EXPECT_EQ(events[i]["serial_number"], "BBB222");
    EXPECT_EQ(events[i]["part_number"], kPartB);
  }
  EXPECT_EQ(events[1]["stage"], "seen");
  EXPECT_EQ(events[2]["stage"], "left");
  EXPECT_EQ(events[3]["event"], "found");
  // In the order they happened, on the run's one time line.
  for (size_t i = 1; i < events.size(); ++i)
    EXPECT_LE(events[i - 1]["elapsed_ms"].toInteger(), events[i]["elapsed_ms"].toInteger());
  EXPECT_NE(run.err.find("sim1: another encoder, BBB222, not AAA111"), std::string::npos)
      << run.err;

  // The time without the encoder: the summary's, to the millisecond, is the file's.
  const std::string said = " s without the encoder";
  const size_t end = run.err.find(said);
  ASSERT_NE(end, std::string::npos) << run.err;
  const size_t begin = run.err.rfind(' ', end - 1) + 1;
  const std::string seconds = run.err.substr(begin, end - begin);
  const Run stats = Cli({"stats", file, "--json"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  const QJsonObject without = Json(stats.out)["without_encoder"].toObject();
  EXPECT_EQ(without["count"], 1);
  char expected[32];
  const long long ms = without["ms"].toInteger();
  std::snprintf(expected, sizeof expected, "%lld.%03lld", ms / 1000, ms % 1000);
  EXPECT_EQ(seconds, expected) << run.err;
  EXPECT_GT(ms, 0);
}

// With --any-encoder the read takes BBB222 when AAA111 is pulled: JSON lines say who with a
// "found" event and read on; a CSV, which cannot say whose a record is, ends there (status 7).
TEST_F(CliEncoderTest, AnyEncoderTakesAnotherAndSaysWhoOrEndsACsv) {
  for (const std::string format : {"jsonl", "csv"}) {
    SCOPED_TRACE(format);
    Plug("sim0", "AAA111", kPartA, kABefore);
    Plug("sim1", "BBB222", kPartB, kB);
    const std::string file = runtime + "/any." + format;
    const pid_t program = Start({"read", "--reconnect", "--any-encoder", "--interval", "10",
                                 "--format", format, "--output", file});
    ASSERT_TRUE(Await([&] { return Holds(file, format, kABefore); })) << Err();
    Pull("sim0");
    const std::string taken = "sim1 at 115200: another encoder, BBB222, " + std::string(kPartB) +
                              ", taken in place of AAA111, " + kPartA + " (--any-encoder)";
    Run run;
    if (format == "jsonl") {
      ASSERT_TRUE(Await([&] { return Holds(file, format, kB); })) << Err();
      ::kill(program, SIGTERM);
      run = Wait(program);
      EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
      const Written w = Read(file, format);
      ASSERT_EQ(w.events.size(), 2u);
      EXPECT_EQ(w.events[1]["event"], "found");
      EXPECT_EQ(w.events[1]["port"], "sim1");
      EXPECT_EQ(w.events[1]["serial_number"], "BBB222");
      EXPECT_EQ(w.events[1]["part_number"], kPartB);
      // AAA111's records, then BBB222's after the event that names it.
      EXPECT_EQ(w.counts.front(), kABefore);
      EXPECT_EQ(w.counts.back(), kB);
    } else {
      run = Wait(program);
      EXPECT_EQ(run.status, 7) << run.err;
      EXPECT_NE(run.err.find("the CSV ends here: its records cannot say which encoder they are "
                             "of (JSON lines can: --format jsonl)"),
                std::string::npos)
          << run.err;
      const Written w = Read(file, format);
      ASSERT_FALSE(w.counts.empty());
      EXPECT_EQ(std::count(w.counts.begin(), w.counts.end(), kB), 0);
    }
    EXPECT_NE(run.err.find(taken), std::string::npos) << run.err;
    Unplug();
  }
}

// zero, mt-reset, factory-reset, selfcal and check without --port, where more than one port may
// hold the encoder: a usage error naming the candidates, and nothing sent but identification.
TEST_F(CliEncoderTest, WithoutPortTheCommandsThatActRefuseWhereAnotherEncoderCouldBeThere) {
  const std::vector<std::vector<std::string>> commands = {
      {"zero"}, {"mt-reset"}, {"factory-reset", "--yes"}, {"selfcal"}, {"check", "--json"}};
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "an encoder and a port another program holds" : "two encoders");
    sim::PtyHost& a = Plug("sim0", "AAA111", kPartA, kABefore);
    sim::PtyHost& b = Plug("sim1", "BBB222", kPartB, kB);
    platform::THandle holding = platform::INVALID_HANDLE_VALUE;
    if (held) {
      holding = platform::SystemComm().Open(b.SlavePath());
      ASSERT_NE(holding, platform::INVALID_HANDLE_VALUE);
    }
    const std::vector<std::string> candidates = {
        "  sim0: encoder AAA111, " + std::string(kPartA),
        held ? "  sim1: could not be searched: in use by process " + std::to_string(::getpid())
             : "  sim1: encoder BBB222, " + std::string(kPartB)};
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command.front());
      const Run run = Cli(command);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(command.front() +
                             ": not done: more than one port may hold the encoder to act on; "
                             "name it with --port:"),
                std::string::npos)
          << run.err;
      for (const std::string& candidate : candidates)
        EXPECT_NE(run.err.find(candidate), std::string::npos) << run.err;
    }
    for (sim::PtyHost* host : {&a, &b})
      for (const sim::ReceivedFrame& frame : host->Frames())
        EXPECT_EQ(frame.bytes, RequestIdentification);
    if (held) platform::SystemComm().Close(holding);
    Unplug();
  }
}

// The encoder named by --port, or the only one there is: acted on, and named in the verdict's
// text and JSON.
TEST_F(CliEncoderTest, TheVerdictNamesTheUnitItJudged) {
  Plug("sim0", "AAA111", kPartA, kABefore);
  Plug("sim1", "BBB222", kPartB, kB);
  Run run = Cli({"mt-reset", "--port", "sim1", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  QJsonObject j = Json(run.out);
  EXPECT_EQ(j["port"], "sim1");
  EXPECT_EQ(j["serial"], "BBB222");
  EXPECT_EQ(j["part_number"], kPartB);

  Pull("sim1");
  // A silent port after it is searched too, and holds none.
  sim::EncoderConfig silent;
  silent.silent = true;
  Encoder("sim9", silent);
  run = Cli({"zero", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  j = Json(run.out);
  EXPECT_EQ(j["port"], "sim0");
  EXPECT_EQ(j["serial"], "AAA111");
  EXPECT_EQ(j["part_number"], kPartA);
  EXPECT_EQ(j["outcome"], "took");
  run = Cli({"mt-reset"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "encoder AAA111, " + std::string(kPartA) +
                         ", on sim0\nmt-reset: took: the multiturn counter reads 0\n");
  run = Cli({"selfcal", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  j = Json(run.out);
  EXPECT_EQ(j["port"], "sim0");
  EXPECT_EQ(j["serial"], "AAA111");
  EXPECT_EQ(j["part_number"], kPartA);
}

// Three silent ports, and the encoder plugged in once the search has begun: searched as soon as
// its port appears, before the ports not reached yet, and read.
TEST_F(CliEncoderTest, AnEncoderPluggedInDuringTheSearchIsSearchedNext) {
  sim::EncoderConfig silent;
  silent.silent = true;
  sim::PtyHost& first = Encoder("quiet0", silent);
  Encoder("quiet1", silent);
  sim::PtyHost& last = Encoder("quiet2", silent);
  const pid_t program = Start({"read", "--count", "1", "--format", "csv"});
  ASSERT_TRUE(Await([&] { return !first.Frames().empty(); })) << Err();
  Plug("sim0", "AAA111", kPartA, kABefore);
  const Run run = Wait(program);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(std::stoi(Fields(lines[1]).at(2)), kABefore);
  EXPECT_TRUE(last.Frames().empty());
}

// Read with --reconnect beside three silent ports, the encoder pulled and plugged in again on
// another port: searched the moment that port appears, the silent ports asked nothing more
// than the request under way, and read on in the same file.
TEST_F(CliEncoderTest, AReadWithReconnectTakesThePortThatAppears) {
  Plug("a-sim", "AAA111", kPartA, kABefore);
  sim::EncoderConfig silent;
  silent.silent = true;
  std::vector<sim::PtyHost*> quiet;
  for (const char* name : {"b-quiet", "c-quiet", "d-quiet"})
    quiet.push_back(&Encoder(name, silent));
  const auto asked = [&] {
    size_t n = 0;
    for (sim::PtyHost* host : quiet) n += host->Frames().size();
    return n;
  };
  const std::string file = runtime + "/run.jsonl";
  const pid_t program =
      Start({"read", "--reconnect", "--interval", "10", "--format", "jsonl", "--output", file});
  ASSERT_TRUE(Await([&] { return Holds(file, "jsonl", kABefore); })) << Err();
  Pull("a-sim");
  // Searching again over the silent ports.
  ASSERT_TRUE(Await([&] { return asked() > 0; })) << Err();
  const size_t before = asked();
  Plug("z-sim", "AAA111", kPartA, kAAfter);
  ASSERT_TRUE(Await([&] { return Holds(file, "jsonl", kAAfter); })) << Err();
  EXPECT_LE(asked(), before + 1);
  ::kill(program, SIGTERM);
  const Run run = Wait(program);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  EXPECT_NE(run.err.find("z-sim at 115200: found again"), std::string::npos) << run.err;
  const Written w = Read(file, "jsonl");
  ASSERT_EQ(w.events.size(), 2u);
  EXPECT_EQ(w.events[1]["port"], "z-sim");
  EXPECT_EQ(w.counts.front(), kABefore);
  EXPECT_EQ(w.counts.back(), kAAfter);
}

}  // namespace

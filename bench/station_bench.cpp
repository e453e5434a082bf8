// Figures, not pass/fail: a station of encoders for the command line. Eight simulated encoders at
// 115200 (wire time on) read at once by tovra2-cli read --all, each encoder's poll rate beside
// the rate one encoder gets alone, and the processor time beside reading one; the survey of
// eight ports (two encoders, six silent) by find --all, beside find going port by port through
// the six silent ones to the first encoder. Processor time is the child's (wait4), a short
// run's taken from a long run's, so that start-up and the survey do not count.
//
// Usage: station_bench BUILD_DIR
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "sim/pty_host.h"
#include "sim/registration.h"

namespace {

// Simulated encoders, each registered as a virtual port of its own.
struct Station {
  std::vector<std::unique_ptr<sim::PtyHost>> hosts;
  std::vector<std::pair<std::string, std::string>> links;
  bool Add(const std::string& name, sim::EncoderConfig config) {
    hosts.push_back(std::make_unique<sim::PtyHost>(config, 115200));
    hosts.back()->SetWireTime(true);
    if (!hosts.back()->Start()) return false;
    links.emplace_back(sim::RegisterVirtualPort(name, hosts.back()->SlavePath()),
                       hosts.back()->SlavePath());
    return !links.back().first.empty();
  }
  ~Station() {
    for (const auto& [link, target] : links) sim::UnregisterVirtualPort(link, target);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: station_bench BUILD_DIR\n");
    return 2;
  }
  const std::string cli = std::string(argv[1]) + "/tovra2-cli";
  RuntimeFolder runtime;
  if (!runtime.Ok()) return 1;
  const std::string out = runtime.Path() + "/out.jsonl";

  {
    Station station;
    for (int i = 0; i < 8; ++i) {
      sim::EncoderConfig config;
      config.serial = "S0000" + std::to_string(i);
      if (!station.Add("sim" + std::to_string(i), config)) return 1;
    }
    const auto read = [&](std::vector<std::string> which) {
      return [&cli, &out, which](int cycles) {
        std::vector<std::string> args = {cli, "read"};
        args.insert(args.end(), which.begin(), which.end());
        for (const std::string& a :
             {std::string("--interval"), std::string("0"), std::string("--count"),
              std::to_string(cycles), std::string("--output"), out})
          args.push_back(a);
        return args;
      };
    };
    const PerPoll one = ComparePolls(read({"--port", "sim0"}), 50, 550);
    const PerPoll all = ComparePolls(read({"--all"}), 50, 550);
    // Each encoder made the cycles asked: the station's rate per encoder is ComparePolls' rate,
    // and its processor time per poll of one encoder holds all eight encoders' polls.
    std::printf(
        "| eight encoders at 115200, read --interval 0 | one alone (--port) | each of eight "
        "(--all) | share | processor per cycle of all read: one | eight | eight / one | "
        "command |\n"
        "|---|---|---|---|---|---|---|---|\n"
        "| polls/s per encoder | %.0f%s | %.0f%s | %.0f %% | %.0f µs | %.0f µs | %.2f | bench/run "
        "station |\n\n",
        one.rate, one.ok ? "" : " (failed)", all.rate, all.ok ? "" : " (failed)",
        100.0 * all.rate / one.rate, one.cpuUs * 6, all.cpuUs * 6, all.cpuUs / one.cpuUs);
    // One of them pouring out bytes once read (a device gone mad), read on with --reconnect: the
    // others' records over the same time, beside a run where it behaves.
    const auto others = [&](bool flood) {
      std::thread mad([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        station.hosts.back()->SetFlood(flood);
      });
      RunToEnd({cli, "read", "--all", "--reconnect", "--interval", "0", "--duration", "4",
                "--output", out});
      mad.join();
      station.hosts.back()->SetFlood(false);
      std::ifstream in(out);
      size_t records = 0;
      for (std::string line; std::getline(in, line);)
        records += line.find("\"counts\"") != std::string::npos &&
                   line.find("\"S00007\"") == std::string::npos;
      return records;
    };
    const size_t calm = others(false), mad = others(true);
    std::printf(
        "| the other seven over 4 s, read --all --reconnect | all calm | the eighth pouring out "
        "bytes from 0.7 s | share | command |\n"
        "|---|---|---|---|---|\n"
        "| records | %zu | %zu | %.0f %% | bench/run station |\n\n",
        calm, mad, 100.0 * static_cast<double>(mad) / static_cast<double>(calm));
  }
  {
    Station station;
    sim::EncoderConfig silent;
    silent.silent = true;
    for (int i = 0; i < 6; ++i)
      if (!station.Add("sim" + std::to_string(i), silent)) return 1;
    sim::EncoderConfig a, b;
    a.serial = "P10001";
    b.serial = "P20002";
    if (!station.Add("sim6", a) || !station.Add("sim7", b)) return 1;
    const FinishedRun survey = RunToEnd({cli, "find", "--all"});
    const FinishedRun byPort = RunToEnd({cli, "find"});
    std::printf(
        "| eight ports, two encoders (the last two), six silent | find --all (every port at "
        "once) | find (port by port, to the first encoder) | command |\n"
        "|---|---|---|---|\n"
        "| wall time | %.2f s%s | %.2f s%s | bench/run station |\n",
        survey.wallMs / 1000, survey.ok ? "" : " (failed)", byPort.wallMs / 1000,
        byPort.ok ? "" : " (failed)");
  }
  return 0;
}

// Figures, not pass/fail: how fast tovra2-cli reads the encoder, and at what processor cost,
// beside the same polling written as a plain pySerial script (bench/pyserial_poll.py, what a
// user would write instead), as a bare C++ loop on the device (bare_poll, the floor), and
// beside the line itself: request and reply bits at the rate.
// The script runs in Debian's Python (/usr/bin/python3), where python3-serial puts pySerial.
// Both poll the simulator (wire time on) at 921600 and 115200 baud; processor time is the
// child's user + system time (wait4), a short run's taken from a long run's, so that start-up
// does not count.
//
// Usage: cli_bench BUILD_DIR   (from the source folder: it runs bench/pyserial_poll.py)
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sim/pty_host.h"
#include "sim/registration.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cli_bench BUILD_DIR\n");
    return 2;
  }
  const std::string cli = std::string(argv[1]) + "/tovra2-cli";
  RuntimeFolder runtime;
  if (!runtime.Ok()) return 1;
  std::printf(
      "| rate | line limit | tovra2-cli read --interval 0 | pySerial script | processor per "
      "poll: tovra2-cli | bare C++ loop | pySerial | cli / script | command |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  for (const uint32_t baud : {921600u, 115200u}) {
    sim::PtyHost host({}, baud);  // a multiturn encoder: replies of 6, 5, 8, 9, 7, 8 bytes
    host.SetWireTime(true);
    if (!host.Start()) return 1;
    const std::string link = sim::RegisterVirtualPort("sim0", host.SlavePath());
    const std::string rate = std::to_string(baud);
    const PerPoll ours = ComparePolls(
        [&](int cycles) {
          return std::vector<std::string>{
              cli,        "read",       "--port", "sim0",    "--baud",
              rate,       "--interval", "0",      "--count", std::to_string(cycles),
              "--format", "csv"};
        },
        100, 1100);
    const PerPoll bare = ComparePolls(
        [&](int cycles) {
          return std::vector<std::string>{std::string(argv[1]) + "/bare_poll", host.SlavePath(),
                                          rate, std::to_string(cycles)};
        },
        100, 1100);
    const PerPoll script = ComparePolls(
        [&](int cycles) {
          return std::vector<std::string>{"/usr/bin/python3", "bench/pyserial_poll.py",
                                          host.SlavePath(), rate, std::to_string(cycles)};
        },
        100, 1100);
    // Request and reply bits on the line, 10 a byte: (6 + 43) bytes a cycle of six polls.
    const double limit = baud / 10.0 / (49.0 / 6.0);
    std::printf(
        "| %u | %.0f polls/s | %.0f polls/s (%.0f %%)%s | %.0f polls/s%s | %.0f µs | %.0f µs%s | "
        "%.0f µs | %.2f | bench/run cli |\n",
        baud, limit, ours.rate, 100.0 * ours.rate / limit, ours.ok ? "" : " (failed)", script.rate,
        script.ok ? "" : " (failed)", ours.cpuUs, bare.cpuUs, bare.ok ? "" : " (failed)",
        script.cpuUs, ours.cpuUs / script.cpuUs);
    sim::UnregisterVirtualPort(link, host.SlavePath());
  }
  return 0;
}

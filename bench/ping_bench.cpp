// Figures, not pass/fail: how long the real window leaves the window manager waiting while it
// searches serial ports that never answer (a bench PC with several COM ports and no encoder).
// The window is pinged as a window manager pings it (_NET_WM_PING), one ping after the answer
// to the other, through one whole search; the longest wait for an answer is the longest time
// the desktop saw the window frozen. Run on an X display without a window manager (Xvfb), as
// bench/run does.
//
// Usage: ping_bench PROGRAM [PORTS]   (PORTS silent virtual ports: 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "tests/x_client.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ping_bench PROGRAM [PORTS]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 7;
  RuntimeFolder runtime;
  XClient pinger;
  if (!runtime.Ok() || !pinger.Ok()) return 1;

  // Ports that take every request and answer none.
  sim::EncoderConfig silent;
  silent.silent = true;
  std::vector<std::unique_ptr<sim::PtyHost>> ports;
  for (int i = 0; i < count; ++i) {
    ports.push_back(std::make_unique<sim::PtyHost>(silent, 115200));
    if (!ports.back()->Start()) return 1;
    sim::RegisterVirtualPort("quiet" + std::to_string(i), ports.back()->SlavePath());
  }
  const pid_t pid = Launch(program, true);
  if (pid <= 0) return 1;
  const std::string window = MainWindowOf(pid);
  // From the first request on the first port for one whole search, and as long again.
  const bool searching = WaitFor([&] { return !ports.front()->Frames().empty(); }, 10000);
  const double searchMs = count * 7 * 205.0;
  std::vector<double> waits;
  int unanswered = 0;
  const auto start = std::chrono::steady_clock::now();
  while (
      searching && !window.empty() &&
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() <
          2 * searchMs) {
    const double ms = pinger.Ping(static_cast<uint32_t>(std::stoul(window)), 30000);
    if (ms < 0)
      ++unanswered;
    else
      waits.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  End(pid);
  if (!searching || waits.empty()) {
    std::printf("  %s: %s\n", program.c_str(),
                !searching       ? "no search seen"
                : window.empty() ? "no window found"
                                 : "no ping answered");
    return 1;
  }
  std::sort(waits.begin(), waits.end());
  const std::string system = HideSystemPortsWith().empty() ? " and this machine's own ports" : "";
  std::printf(
      "| longest unanswered ping, searching %d silent ports%s | %.1f ms (median %.2f ms, %zu "
      "pings%s) | < 100 ms | bench/run ping |\n",
      count, system.c_str(), waits.back(), waits[waits.size() / 2], waits.size(),
      unanswered ? ", some never answered" : "");
  return 0;
}

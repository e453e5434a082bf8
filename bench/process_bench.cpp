// Figures, not pass/fail: the real tovra2 process against the simulated encoder on a
// pseudo-terminal, and beside it tovra2-spinning, the same program with the waits spinning as
// a literal reading of the algorithm has them. Processor time per wall second, the program's
// and its X server's (a user's machine pays both; run time of every thread from
// /proc/PID/task/*/schedstat), while searching, polling at 50 and 10 ms and inside a
// self-calibration's pauses, and per poll while polling; the poll rates; start-up to the first
// position, with the machine's serial ports (each said to be probed or not: a port the program
// leaves alone makes the figure look fast) and with them hidden; peak resident memory after
// long polling. The states are reached as a user would, with clicks and keys (xdotool), on an
// X server (Xvfb) of the benchmark's own.
//
// Usage: process_bench BUILD_DIR [MINUTES]   (MINUTES of polling before the peak memory: 10)
#include <sys/inotify.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "tests/proc_stats.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Processor time in ms per wall second: the program's and its X server's.
struct Load {
  double program = 0, x = 0;
};

Load CpuPerSecond(pid_t pid, pid_t x, double seconds) {
  const double p0 = RunTimeUs(pid), x0 = RunTimeUs(x);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wallS = std::chrono::duration<double>(Clock::now() - t0).count();
  return {(RunTimeUs(pid) - p0) / 1000.0 / wallS, (RunTimeUs(x) - x0) / 1000.0 / wallS};
}

struct Figures {
  Load searching, polling50, polling10, pauses;
  double rate50 = 0, rate10 = 0;
  long peakKb = 0;
  double pollingMinutes = 0;
};

// One program through the states, as a user would take it there.
bool Measure(const std::string& program, pid_t x, double seconds, double minutes, Figures& f) {
  std::fprintf(stderr, "process_bench: %s\n", program.c_str());
  sim::EncoderConfig silent;
  silent.silent = true;
  sim::PtyHost quiet(silent, 115200);
  sim::EncoderConfig config;
  config.calibrationMs = 600000;  // runs until the tool's 40 s limit
  sim::PtyHost encoder(config, 115200);
  encoder.SetWireTime(true);
  if (!quiet.Start() || !encoder.Start()) return false;
  const std::string quietLink = sim::RegisterVirtualPort("quiet0", quiet.SlavePath());

  const pid_t pid = Launch(program, true);
  if (pid <= 0) return false;
  // Searching: a port that never answers, tried at every rate, again and again.
  std::this_thread::sleep_for(1500ms);
  f.searching = CpuPerSecond(pid, x, seconds);

  sim::UnregisterVirtualPort(quietLink, quiet.SlavePath());
  const std::string link = sim::RegisterVirtualPort("sim0", encoder.SlavePath());
  if (!WaitFor([&] { return PollsSince(encoder, 0) > 6; }, 15000)) {
    std::printf("  %s: the encoder was not found\n", program.c_str());
    End(pid);
    return false;
  }
  const std::string window = MainWindowOf(pid);
  auto polling = [&](Load& cpu, double& rate) {
    std::this_thread::sleep_for(2000ms);  // settled
    const uint32_t from = encoder.Elapsed();
    cpu = CpuPerSecond(pid, x, seconds);
    rate = PollsSince(encoder, from) * 1000.0 / (encoder.Elapsed() - from);
  };
  polling(f.polling50, f.rate50);

  // The delay field: clicked, its text selected and replaced by 10.
  std::system(("xdotool windowfocus --sync " + window + " mousemove --window " + window +
               " 30 137 click 1 key ctrl+a type 10")
                  .c_str());
  polling(f.polling10, f.rate10);

  // "Start Self-Cal": its status requests 500 ms apart, the pauses between them.
  const uint32_t clicked = encoder.Elapsed();
  std::system(("xdotool mousemove --window " + window + " 515 102 click 1").c_str());
  WaitFor(
      [&] {
        for (const sim::ReceivedFrame& fr : encoder.Frames())
          if (fr.at > clicked && fr.bytes == "i") return true;
        return false;
      },
      3000);
  std::this_thread::sleep_for(500ms);
  f.pauses = CpuPerSecond(pid, x, seconds);

  if (minutes > 0) {
    // The calibration runs into its 40 s limit; polling at 10 ms then goes on.
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(minutes * 60))
      std::this_thread::sleep_for(1s);
    f.pollingMinutes = minutes;
    f.peakKb = proc::PeakResidentKb(pid);
  }
  End(pid);
  sim::UnregisterVirtualPort(link, encoder.SlavePath());
  return true;
}

// A serial port of the machine's and whether a start-up opened it.
struct Probe {
  std::string name, path;
  bool opened = false;
};

// Why the program may have left `p` alone.
std::string WhyNotOpened(const Probe& p) {
  std::ifstream console("/sys/class/tty/console/active");
  for (std::string active; console >> active;)
    if (active == p.name) return "the kernel console";
  for (const char* folder : {"/var/lock/LCK..", "/run/lock/LCK.."})
    if (::access((folder + p.name).c_str(), F_OK) == 0) return "locked by another program";
  if (::access(p.path.c_str(), R_OK | W_OK) != 0) return "no access";
  return "not opened";
}

// From process start to the first position reply: the poll "1" answered, plus its decoding.
// With the machine's ports, `probes` says which of them the program opened meanwhile.
double StartupMs(const std::string& program, bool hidePorts, std::vector<Probe>* probes = nullptr) {
  const int watch = probes ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
  std::vector<int> watches;
  if (probes)
    for (Probe& p : *probes)
      watches.push_back(watch >= 0 ? ::inotify_add_watch(watch, p.path.c_str(), IN_OPEN) : -1);
  sim::PtyHost encoder({}, 115200);
  encoder.SetWireTime(true);
  if (!encoder.Start()) return -1;
  const std::string link = sim::RegisterVirtualPort("sim0", encoder.SlavePath());
  const uint32_t t0 = encoder.Elapsed();
  const pid_t pid = Launch(program, hidePorts);
  double ms = -1;
  if (pid > 0 && WaitFor([&] { return PollsSince(encoder, t0) > 0; }, 20000)) {
    for (const sim::ReceivedFrame& f : encoder.Frames()) {
      if (f.bytes != "1") continue;
      ms = f.at - t0 + 0.6;  // and its reply: 6 bytes at 115200 baud, 0.52 ms on the wire
      break;
    }
  }
  if (pid > 0) End(pid);
  sim::UnregisterVirtualPort(link, encoder.SlavePath());
  if (watch >= 0) {
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        for (size_t i = 0; i < watches.size(); ++i)
          if (watches[i] == e->wd) (*probes)[i].opened = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    ::close(watch);
  }
  return ms;
}

// The serial ports the machine lists, as the program lists them.
std::vector<Probe> SystemPorts() {
  std::vector<Probe> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    ports.push_back({info.portName().toStdString(), info.systemLocation().toStdString()});
  return ports;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: process_bench BUILD_DIR [MINUTES]\n");
    return 2;
  }
  const std::string bin = argv[1];
  const double minutes = argc > 2 ? std::atof(argv[2]) : 10.0;
  RuntimeFolder runtime;
  if (!runtime.Ok()) return 1;
  XServer x;
  if (!x.Ok()) {
    std::fprintf(stderr, "process_bench: no X server (Xvfb)\n");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  const std::string ours = bin + "/tovra2", spinning = bin + "/tovra2-spinning";

  // Start-up, as this machine's ports are and with them hidden.
  std::vector<double> asIs, hidden;
  std::vector<Probe> ports = SystemPorts();
  for (int i = 0; i < 3; ++i) asIs.push_back(StartupMs(ours, false, &ports));
  if (!HideSystemPortsWith().empty())
    for (int i = 0; i < 3; ++i) hidden.push_back(StartupMs(ours, true));

  Figures mine, naive;
  const double seconds = 10.0;
  if (!Measure(ours, x.Pid(), seconds, minutes, mine) ||
      !Measure(spinning, x.Pid(), seconds, 0, naive))
    return 1;

  const std::string cmd = "bench/run process";
  // A share of a core, the program's and the X server's, and per poll where it polls.
  auto cell = [](const Load& l, double rate) {
    char text[160];
    const double together = l.program + l.x;
    int n = std::snprintf(text, sizeof text, "%.2f %% (program %.2f %% + X server %.2f %%)",
                          together / 10.0, l.program / 10.0, l.x / 10.0);
    if (rate > 0)
      std::snprintf(text + n, sizeof text - n, ", %.0f µs per poll", together * 1000.0 / rate);
    return std::string(text);
  };
  auto row = [&](const char* figure, const Load& a, const Load& b, double rateA, double rateB,
                 const char* goal) {
    const double ours = a.program + a.x, theirs = b.program + b.x;
    std::printf("| %s | %s | %s | %.1f× | %s | %s |\n", figure, cell(a, rateA).c_str(),
                cell(b, rateB).c_str(), ours > 0 ? theirs / ours : 0.0, goal, cmd.c_str());
  };
  std::printf("| figure | tovra2 | spinning baseline | baseline / ours | goal | command |\n");
  std::printf("|---|---|---|---|---|---|\n");
  row("processor, searching (a silent port)", mine.searching, naive.searching, 0, 0, "-");
  row("processor, polling at 50 ms", mine.polling50, naive.polling50, mine.rate50, naive.rate50,
      "< 2 %");
  row("processor, polling at 10 ms", mine.polling10, naive.polling10, mine.rate10, naive.rate10,
      "-");
  row("processor, in self-calibration's pauses", mine.pauses, naive.pauses, 0, 0, "< 1 %");
  std::printf("| poll rate at 50 ms | %.1f /s | %.1f /s | | | %s |\n", mine.rate50, naive.rate50,
              cmd.c_str());
  std::printf("| poll rate at 10 ms | %.1f /s | %.1f /s | | ≥ 95 /s | %s |\n", mine.rate10,
              naive.rate10, cmd.c_str());
  std::string probed;
  for (const Probe& p : ports)
    probed += (probed.empty() ? ": " : "; ") + p.name +
              (p.opened ? " probed" : " not probed (" + WhyNotOpened(p) + ")");
  if (ports.empty()) probed = ": none";
  std::printf(
      "| start-up to first position, this machine's ports%s | %.0f ms | | | < 600 ms | %s |\n",
      probed.c_str(), Median(asIs), cmd.c_str());
  if (!HideSystemPortsWith().empty())
    std::printf(
        "| start-up to first position, system ports hidden | %.0f ms | | | < 600 ms | %s |\n",
        Median(hidden), cmd.c_str());
  if (minutes > 0)
    std::printf("| peak resident memory after %.0f min of polling | %.1f MB | | | < 80 MB | %s |\n",
                mine.pollingMinutes, mine.peakKb / 1024.0, cmd.c_str());
  return 0;
}

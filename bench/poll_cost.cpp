// Figures, not pass/fail: what one poll of the real window costs, the X server's share with it,
// and how many allocations it makes. Each program runs under an X server (Xvfb) of its own
// against a simulated encoder of its own, its system ports hidden; the polling interval is set
// to 50 and then 10 ms by typing into the delay field (xdotool). Processor time is the run time
// of every thread (/proc/PID/task/*/schedstat), of the program and of its X server, over a
// window of polls counted by the simulator; allocations are counted by bench/alloc_count
// (preloaded). Three runs, the median of each figure. With a second program, the two are
// measured alternately, side by side, and compared. Beside them, in each run, the toolkit
// alone painting what a poll paints, as plain fills (paint_floor): what no window made of its
// widgets can go below, in processor time or allocations. Below them, the same polling at the same
// intervals over the same simulator without a window: a bare C++ loop on the device (bare_poll,
// the floor) and a plain pySerial script (what a user would write instead), their processor
// time per poll taken as a long run's less a short run's.
//
// Usage: poll_cost BUILD_DIR PROGRAM [BASELINE_PROGRAM] [SECONDS]
//        (from the source folder: it runs bench/pyserial_poll.py)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "sim/pty_host.h"
#include "sim/registration.h"

namespace {

using namespace std::chrono_literals;

struct Cost {
  double programUs = 0, xUs = 0, allocations = 0;
};

// One run of `program`: its cost per poll at 50 and at 10 ms.
bool Run(const std::string& build, const std::string& program, double seconds, Cost& at50,
         Cost& at10) {
  XServer x;
  if (!x.Ok()) return false;
  RuntimeFolder runtime;
  sim::PtyHost host({}, 115200);
  host.SetWireTime(true);
  const bool ready = runtime.Ok() && host.Start();
  if (ready) sim::RegisterVirtualPort("sim0", host.SlavePath());
  const std::string allocFile = std::string(::getenv("XDG_RUNTIME_DIR")) + "/allocations";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("TOVRA2_ALLOC_FILE", allocFile.c_str(), 1);
  ::setenv("LD_PRELOAD", (build + "/liballoc_count.so").c_str(), 1);
  const pid_t pid = ready ? Launch(program, true) : -1;
  ::unsetenv("LD_PRELOAD");
  bool ok = pid > 0 && WaitFor([&] { return PollsSince(host, 0) > 12; }, 20000);
  const std::string window = ok ? MainWindowOf(pid) : "";
  ok = ok && !window.empty();
  auto measure = [&](Cost& cost) {
    std::this_thread::sleep_for(2000ms);  // settled
    const uint32_t from = host.Elapsed();  // the simulator keeps its latest frames only
    const double run0 = RunTimeUs(pid), x0 = RunTimeUs(x.Pid());
    const long alloc0 = Allocations(pid, allocFile);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long alloc1 = Allocations(pid, allocFile);
    const double polls = static_cast<double>(PollsSince(host, from));
    cost.programUs = (RunTimeUs(pid) - run0) / polls;
    cost.xUs = (RunTimeUs(x.Pid()) - x0) / polls;
    cost.allocations = alloc0 >= 0 && alloc1 >= 0 ? (alloc1 - alloc0) / polls : -1;
  };
  if (ok) {
    measure(at50);
    std::system(("xdotool windowfocus --sync " + window + " mousemove --window " + window +
                 " 30 137 click 1 key ctrl+a type 10")
                    .c_str());
    measure(at10);
  }
  if (pid > 0) End(pid);
  return ok;
}

// The toolkit alone, painting what a poll paints (paint_floor) under an X server of its own:
// its cost per tick at 50 and at 10 ms.
bool RunFloor(const std::string& build, double seconds, Cost& at50, Cost& at10) {
  XServer x;
  RuntimeFolder runtime;
  if (!x.Ok() || !runtime.Ok()) return false;
  for (auto [ms, cost] : {std::pair{50, &at50}, std::pair{10, &at10}}) {
    const std::string line =
        Shell("LD_PRELOAD=" + build +
              "/liballoc_count.so TOVRA2_ALLOC_FILE=" + std::getenv("XDG_RUNTIME_DIR") +
              "/allocations QT_QPA_PLATFORM=xcb " + build + "/paint_floor " + std::to_string(ms) +
              " " + std::to_string(seconds) + " " + std::to_string(x.Pid()) + " 2>/dev/null");
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &cost->programUs, &cost->xUs,
                    &cost->allocations) != 3)
      return false;
  }
  return true;
}

struct Figures {
  std::vector<double> program50, x50, alloc50, program10, x10, alloc10;
  void Add(const Cost& a, const Cost& b) {
    program50.push_back(a.programUs);
    x50.push_back(a.xUs);
    alloc50.push_back(a.allocations);
    program10.push_back(b.programUs);
    x10.push_back(b.xUs);
    alloc10.push_back(b.allocations);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: poll_cost BUILD_DIR PROGRAM [BASELINE_PROGRAM] [SECONDS]\n");
    return 2;
  }
  const std::string build = argv[1];
  std::vector<std::string> programs = {argv[2]};
  if (argc > 3 && std::string(argv[3]) != "-") programs.push_back(argv[3]);
  const double seconds = argc > 4 ? std::atof(argv[4]) : 10.0;
  std::vector<Figures> figures(programs.size());
  Figures floorFigures;
  bool floorOk = true;
  for (int round = 0; round < 3; ++round) {
    for (size_t p = 0; p < programs.size(); ++p) {
      Cost a, b;
      if (!Run(build, programs[p], seconds, a, b)) {
        std::fprintf(stderr, "poll_cost: %s did not poll\n", programs[p].c_str());
        return 1;
      }
      figures[p].Add(a, b);
    }
    Cost a, b;
    floorOk = floorOk && RunFloor(build, seconds, a, b);
    floorFigures.Add(a, b);
  }
  std::printf(
      "| program | interval | program per poll | X server per poll | together | "
      "allocations per poll |%s\n|---|---|---|---|---|---|%s\n",
      programs.size() > 1 ? " together, to the baseline's |" : "",
      programs.size() > 1 ? "---|" : "");
  // Without a window, over a simulator of the same kind: the command for CYCLES at MS.
  sim::PtyHost host({}, 115200);
  host.SetWireTime(true);
  const bool hosted = host.Start();
  using Command = std::function<std::vector<std::string>(std::string cycles, std::string ms)>;
  const struct {
    const char* label;
    Command command;
  } floors[] = {
      {"bare C++ loop, no window (bench/bare_poll.cpp)",
       [&](std::string cycles, std::string ms) {
         return std::vector<std::string>{build + "/bare_poll", host.SlavePath(), "115200", cycles,
                                         ms};
       }},
      {"pySerial script, no window (bench/pyserial_poll.py)",
       [&](std::string cycles, std::string ms) {
         return std::vector<std::string>{
             "/usr/bin/python3", "bench/pyserial_poll.py", host.SlavePath(), "115200", cycles, ms};
       }},
  };
  for (const int interval : {10, 50}) {
    double baseline = 0;
    // A row of medians; the baseline's first, its ratio 1.
    auto row = [&](const std::string& label, const Figures& f) {
      const double program = Median(interval == 10 ? f.program10 : f.program50);
      const double x = Median(interval == 10 ? f.x10 : f.x50);
      const double alloc = Median(interval == 10 ? f.alloc10 : f.alloc50);
      std::printf("| %s | %d ms | %.0f µs | %.0f µs | %.0f µs | %.0f |", label.c_str(), interval,
                  program, x, program + x, alloc);
      if (programs.size() > 1) {
        if (baseline == 0) baseline = program + x;
        std::printf(" %.2f |", baseline > 0 ? (program + x) / baseline : 0);
      }
      std::printf("\n");
    };
    for (size_t p = programs.size(); p-- > 0;) row(programs[p], figures[p]);
    if (floorOk)
      row("toolkit alone, the five areas a poll paints as plain fills (bench/paint_floor.cpp)",
          floorFigures);
    else
      std::printf("| toolkit alone (bench/paint_floor.cpp) | %d ms | failed | | | |%s\n", interval,
                  programs.size() > 1 ? " |" : "");
    // Cycles of six polls: 0.6 s and 3.6 s at 10 ms, 1.8 s and 7.2 s at 50 ms.
    const int shortCycles = interval == 10 ? 10 : 6, longCycles = interval == 10 ? 60 : 24;
    for (const auto& f : floors) {
      const PerPoll p =
          hosted ? ComparePolls(
                       [&](int cycles) {
                         return f.command(std::to_string(cycles), std::to_string(interval));
                       },
                       shortCycles, longCycles)
                 : PerPoll{};
      std::printf("| %s | %d ms | %.0f µs%s | - | %.0f µs | - |", f.label, interval, p.cpuUs,
                  p.ok ? "" : " (failed)", p.cpuUs);
      if (programs.size() > 1) std::printf(" %.2f |", baseline > 0 ? p.cpuUs / baseline : 0);
      std::printf("\n");
    }
  }
  return 0;
}

// Figures, not pass/fail: serial ports that come and go, for each program, this build beside
// BASE (another build folder, the programs before they watched the ports), one after the other
// in one run.
//  - plug → first poll: the encoder (simulated, at 115200, on a pseudo-terminal registered as a
//    virtual port) plugged in while three silent ports are searched: 0.5 to 5.5 s after the
//    window or the scope started, or 1 to 3 s after tovra2-cli read --reconnect lost it. From
//    its port appearing to the first poll request it hears; ROUNDS times each.
//  - waiting with nothing plugged: each program's processor time over SECONDS, with its encoder
//    gone (the command line) or never there (the window, the scope). Once with the machine's own
//    ports hidden and no other port; once with the port named (--port sim0, the window has no
//    such option) beside the machine's ports, as reconnect_bench runs the command line.
//  - detection: the encoder at 921600 there from the start and no other port: from the
//    program's start to its first poll request; ROUNDS times each.
// The machine's own ports are hidden by a mount namespace of the program's own (see
// HideSystemPortsWith); the window and the scope draw offscreen.
//
// Usage: arrival_bench BUILD [BASE] [ROUNDS] [SECONDS]   (ROUNDS 5, SECONDS 20; BASE "-": none)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "sim/pty_host.h"
#include "sim/registration.h"

namespace {

constexpr uint32_t kGuardMs = 60000;

// A program of a build, as each figure runs it.
struct Face {
  const char* name;
  std::string program;
  std::vector<std::string> args;
};

std::vector<Face> Faces(const std::string& build, const std::string& runtime) {
  return {{"the window", build + "/tovra2", {}},
          {"tovra2-cli read --reconnect",
           build + "/tovra2-cli",
           {"read", "--reconnect", "--interval", "10", "--format", "csv", "--output",
            runtime + "/records.csv"}},
          {"the scope", build + "/tovra2-scope", {}}};
}

// Starts `program` with `args`, its output discarded; with `hide`, where the machine's own
// ports are hidden. The process id, or -1.
pid_t Start(const std::string& program, const std::vector<std::string>& args, bool hide) {
  std::vector<std::string> all;
  if (hide && !HideSystemPortsWith().empty())
    all = {"/usr/bin/unshare",
           HideSystemPortsWith(),
           "/bin/sh",
           "-c",
           "mount -t tmpfs none /sys/class/tty && exec \"$0\" \"$@\"",
           program};
  else
    all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Ends a program as the desktop does; killed when it has not ended within 10 s.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!WaitFor([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10000)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

bool IsPoll(const ByteString& frame) {
  return frame.size() == 1 && std::string("13dsta").find(frame[0]) != std::string::npos;
}

// A simulated encoder on a pseudo-terminal, registered as a virtual port while plugged in.
class Encoder {
 public:
  Encoder(sim::EncoderConfig config, uint32_t baud) : host_(std::move(config), baud) {
    host_.SetWireTime(true);
  }
  ~Encoder() { Pull(); }
  // Its terminal made, not yet registered.
  bool Ready() { return host_.Start(); }
  // Registered as `name`: its port appears. When, on the host's clock.
  uint32_t Plug(const std::string& name) {
    const uint32_t at = host_.Elapsed();
    link_ = sim::RegisterVirtualPort(name, host_.SlavePath());
    return at;
  }
  // Its port gone, then its terminal.
  void Pull() {
    if (!link_.empty()) sim::UnregisterVirtualPort(link_, host_.SlavePath());
    link_.clear();
    host_.Stop();
  }
  // The time of the first poll request at or after `since`, waiting at most `ms`; 0: none came.
  uint32_t FirstPoll(uint32_t since, uint32_t ms, pid_t program) {
    const uint32_t until = host_.Elapsed() + ms;
    while (host_.Elapsed() < until && ::waitpid(program, nullptr, WNOHANG) == 0) {
      for (const sim::ReceivedFrame& f : host_.Frames())
        if (f.at >= since && IsPoll(f.bytes)) return std::max<uint32_t>(f.at, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
  }
  uint32_t Elapsed() const { return host_.Elapsed(); }

 private:
  sim::PtyHost host_;
  std::string link_;
};

// Three silent ports, registered while this lives.
class SilentPorts {
 public:
  SilentPorts() {
    sim::EncoderConfig silent;
    silent.silent = true;
    for (const char* name : {"quiet0", "quiet1", "quiet2"}) {
      auto& port = ports_.emplace_back(std::make_unique<Encoder>(silent, 115200));
      if (port->Ready()) port->Plug(name);
    }
  }

 private:
  std::vector<std::unique_ptr<Encoder>> ports_;
};

struct Times {
  std::vector<double> ms;
  int missed = 0;
  std::string Text() const {
    if (ms.empty()) return "none came (" + std::to_string(missed) + " missed)";
    char text[96];
    std::snprintf(text, sizeof text, "median %.0f ms, worst %.0f ms", Median(ms),
                  *std::max_element(ms.begin(), ms.end()));
    return text + (missed ? " (" + std::to_string(missed) + " missed)" : std::string());
  }
};

// Plug → first poll for `face` over `rounds` rounds, three silent ports beside the encoder.
Times PlugToPoll(const Face& face, int rounds, std::mt19937& rng) {
  SilentPorts quiet;
  Times t;
  const bool reconnect = face.args.size() > 1 && face.args[1] == "--reconnect";
  if (reconnect) {
    // Found once, then pulled and plugged in again each round.
    Encoder encoder({}, 115200);
    if (!encoder.Ready()) return t;
    const uint32_t start = encoder.Plug("sim0");
    const pid_t pid = Start(face.program, face.args, true);
    if (!encoder.FirstPoll(start, kGuardMs, pid)) {
      Stop(pid);
      t.missed = rounds;
      return t;
    }
    for (int round = 0; round < rounds; ++round) {
      encoder.Pull();
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 + rng() % 2001));
      if (!encoder.Ready()) break;
      const uint32_t at = encoder.Plug("sim0");
      const uint32_t poll = encoder.FirstPoll(at, kGuardMs, pid);
      if (poll)
        t.ms.push_back(poll - at);
      else
        ++t.missed;
    }
    Stop(pid);
    return t;
  }
  for (int round = 0; round < rounds; ++round) {
    Encoder encoder({}, 115200);
    if (!encoder.Ready()) break;
    const pid_t pid = Start(face.program, face.args, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500 + rng() % 5001));
    const uint32_t at = encoder.Plug("sim0");
    const uint32_t poll = encoder.FirstPoll(at, kGuardMs, pid);
    if (poll)
      t.ms.push_back(poll - at);
    else
      ++t.missed;
    Stop(pid);
  }
  return t;
}

// Run time of the threads of `pid` named `name` so far, in µs (as RunTimeUs).
double ThreadsRunTimeUs(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  if (DIR* d = ::opendir(tasks.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string comm;
      std::getline(std::ifstream(tasks + "/" + e->d_name + "/comm"), comm);
      std::ifstream stat(tasks + "/" + e->d_name + "/schedstat");
      double run = 0;
      if (comm == name && stat >> run) ns += run;
    }
    ::closedir(d);
  }
  return ns / 1000.0;
}

// What a program took while it waited, in % of a core: all of it, and its thread that searches
// for the encoder where that is a thread of its own (the scope's live source); -1: not measured.
struct Taken {
  double all = -1, searching = -1;
};

// The processor time `face` takes over `seconds` while it waits with nothing plugged. With
// `named`, the port is named (--port sim0) and the machine's own ports are listed; else they
// are hidden.
Taken Waiting(Face face, int seconds, bool named) {
  const bool reconnect = face.args.size() > 1 && face.args[1] == "--reconnect";
  if (named) face.args.insert(face.args.end(), {"--port", "sim0"});
  Encoder encoder({}, 115200);
  pid_t pid = -1;
  if (reconnect) {
    // Found, then pulled.
    if (!encoder.Ready()) return {};
    const uint32_t start = encoder.Plug("sim0");
    pid = Start(face.program, face.args, !named);
    const bool found = encoder.FirstPoll(start, kGuardMs, pid) != 0;
    encoder.Pull();
    if (!found) {
      Stop(pid);
      return {};
    }
  } else {
    pid = Start(face.program, face.args, !named);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double before = RunTimeUs(pid), searchingBefore = ThreadsRunTimeUs(pid, "live source");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = RunTimeUs(pid) - before,
               searching = ThreadsRunTimeUs(pid, "live source") - searchingBefore;
  const bool alive = ::waitpid(pid, nullptr, WNOHANG) == 0;
  Stop(pid);
  if (!alive) return {};
  const double percent = 100.0 / 1000.0 / (seconds * 1000.0);
  return {used * percent,
          face.program.find("scope") != std::string::npos ? searching * percent : -1};
}

// From the start of `face` to its first poll, the encoder at 921600 there from the start.
Times Detection(const Face& face, int rounds) {
  Encoder encoder({}, 921600);
  Times t;
  if (!encoder.Ready()) return t;
  encoder.Plug("sim0");
  for (int round = 0; round < rounds; ++round) {
    const uint32_t at = encoder.Elapsed();
    const pid_t pid = Start(face.program, face.args, true);
    const uint32_t poll = encoder.FirstPoll(at, kGuardMs, pid);
    if (poll)
      t.ms.push_back(poll - at);
    else
      ++t.missed;
    Stop(pid);
  }
  return t;
}

std::string Percent(const Taken& t) {
  if (t.all < 0) return "not measured";
  char text[96];
  std::snprintf(text, sizeof text, "%.3f %%", t.all);
  if (t.searching < 0) return text;
  char thread[64];
  std::snprintf(thread, sizeof thread, " (its live-source thread %.3f %%)", t.searching);
  return text + std::string(thread);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: arrival_bench BUILD [BASE] [ROUNDS] [SECONDS]\n");
    return 2;
  }
  std::vector<std::string> builds;
  if (argc > 2 && std::string(argv[2]) != "-") builds.push_back(argv[2]);
  builds.push_back(argv[1]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int seconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
  RuntimeFolder runtime;
  if (!runtime.Ok()) return 1;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (HideSystemPortsWith().empty())
    std::fprintf(stderr, "arrival_bench: the machine's own ports cannot be hidden here\n");

  struct Row {
    std::string figure, goal;
    std::vector<std::string> cells;  // one a build
  };
  std::vector<Row> rows;
  const auto row = [&](const std::string& figure, const std::string& goal) -> Row& {
    for (Row& r : rows)
      if (r.figure == figure) return r;
    rows.push_back({figure, goal, {}});
    return rows.back();
  };
  std::mt19937 rng(1);
  for (const std::string& build : builds) {
    const std::vector<Face> faces = Faces(build, runtime.Path());
    for (const Face& face : faces)
      row("plug → first poll, three silent ports: " + std::string(face.name), "≤ 1 s")
          .cells.push_back(PlugToPoll(face, rounds, rng).Text());
    for (const Face& face : faces)
      row("waiting with nothing plugged, " + std::to_string(seconds) +
              " s, no port: " + std::string(face.name),
          "≤ 0.2 % of a core")
          .cells.push_back(Percent(Waiting(face, seconds, false)));
    for (const Face& face : faces)
      if (face.program.find("/tovra2-") != std::string::npos)
        row("waiting with nothing plugged, " + std::to_string(seconds) +
                " s, --port sim0 beside the machine's ports: " + std::string(face.name),
            "≤ 0.2 % of a core")
            .cells.push_back(Percent(Waiting(face, seconds, true)));
    for (const Face& face : faces)
      row("detection at 921600, the encoder there from the start: " + std::string(face.name),
          "unchanged")
          .cells.push_back(Detection(face, rounds).Text());
  }

  std::printf("udev %s here\n", ::access("/run/udev/control", F_OK) == 0 ? "runs" : "does not run");
  std::printf("| figure | goal |");
  for (const std::string& build : builds) std::printf(" %s |", build.c_str());
  std::printf(" command |\n|---|---|");
  for (size_t i = 0; i < builds.size(); ++i) std::printf("---|");
  std::printf("---|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %s |", r.figure.c_str(), r.goal.c_str());
    for (const std::string& cell : r.cells) std::printf(" %s |", cell.c_str());
    std::printf(" bench/run ports |\n");
  }
  return 0;
}

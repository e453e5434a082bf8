// What the benchmarks share: processor time, messages printed instead of shown, a runtime
// folder of their own for the simulator's virtual port, an X server of their own, programs run
// to their end.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_host.h"

// Processor time used so far, in ms: by the process (RUSAGE_SELF) or the calling thread
// (RUSAGE_THREAD).
inline double CpuMs(int who = RUSAGE_SELF) {
  rusage usage{};
  ::getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// XDG_RUNTIME_DIR points at a fresh folder while this lives.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    char folder[] = "/tmp/tovra2-bench-XXXXXX";
    if (::mkdtemp(folder)) path_ = folder;
    if (!path_.empty()) ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (path_.empty()) return;
    // Nothing to do if it fails: a bench's folder left in /tmp.
    [[maybe_unused]] const int status = std::system(("rm -rf '" + path_ + "'").c_str());
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// How to hide the system's serial ports from a program (see Launch): unshare's option for a
// mount namespace of its own, as root or else inside a user namespace; empty where neither can
// be had, and the ports stay.
inline const std::string& HideSystemPortsWith() {
  static const std::string with = [] {
    for (const char* option : {"-m", "-rm"}) {
      const std::string probe = "unshare " + std::string(option) +
                                " sh -c 'mount -t tmpfs none /sys/class/tty' 2>/dev/null";
      if (std::system(probe.c_str()) == 0) return std::string(option);
    }
    return std::string();
  }();
  return with;
}

// Starts `program`; with `hidePorts` (where HideSystemPortsWith can), in a mount namespace of
// its own where /sys/class/tty is empty, so that the pseudo-terminals registered as virtual
// ports are the only ports it finds. The process id, or -1.
inline pid_t Launch(const std::string& program, bool hidePorts) {
  std::vector<std::string> args;
  if (hidePorts && !HideSystemPortsWith().empty())
    args = {"/usr/bin/unshare",
            HideSystemPortsWith(),
            "/bin/sh",
            "-c",
            "mount -t tmpfs none /sys/class/tty && exec \"$0\"",
            program};
  else
    args = {program};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Ends a launched program as the desktop does at log-out, and waits for it.
inline void End(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Waits up to `ms` for `done`.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int i = 0; i < ms / 10 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// The first line a shell command prints.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.substr(0, out.find('\n'));
}

// The X window of the program `pid` (its main window, by its caption), as xdotool finds it.
inline std::string MainWindowOf(pid_t pid) {
  return Shell("xdotool search --sync --pid " + std::to_string(pid) +
               " --name 'Tovra-2 Asnychronous' 2>/dev/null");
}

// Run time of every thread of `pid` so far, in µs (/proc/PID/task/*/schedstat: nanoseconds,
// finer than the clock ticks of /proc/PID/stat).
inline double RunTimeUs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  if (DIR* d = ::opendir(tasks.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream stat(tasks + "/" + e->d_name + "/schedstat");
      double run = 0;
      if (stat >> run) ns += run;
    }
    ::closedir(d);
  }
  return ns / 1000.0;
}

// The allocations that bench/alloc_count, preloaded into `pid`, has counted so far (it writes
// them to `file` on SIGUSR2); -1 if none come within a second.
inline long Allocations(pid_t pid, const std::string& file) {
  ::unlink(file.c_str());
  ::kill(pid, SIGUSR2);
  long count = -1;
  for (int i = 0; i < 100 && count < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    if (!(in >> count)) count = -1;
  }
  return count;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// An X server (Xvfb) of the benchmark's own, DISPLAY pointing at it while this lives; its
// process, for its processor time.
class XServer {
 public:
  XServer() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ready[1], 3);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),         const_cast<char*>("-screen"),
                    const_cast<char*>("0"),         const_cast<char*>("1024x768x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                    const_cast<char*>("-noreset"),  nullptr};
    if (::posix_spawnp(&pid_, "Xvfb", &files, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    ::close(ready[1]);
    // The read end stays open while the server runs: it may write again, and a closed pipe
    // would end it.
    told_ = ready[0];
    char text[16] = {};
    if (pid_ <= 0 || ::read(told_, text, sizeof text - 1) <= 0) return;
    const std::string display = ":" + std::to_string(std::atoi(text));
    // Accepting clients once a client can ask it something.
    const std::string probe = "DISPLAY=" + display + " xdpyinfo > /dev/null 2>&1";
    for (int i = 0; i < 500 && !ok_; ++i) {
      ok_ = std::system(probe.c_str()) == 0;
      if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ok_) ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~XServer() {
    if (pid_ > 0) ::kill(pid_, SIGTERM), ::waitpid(pid_, nullptr, 0);
    if (told_ >= 0) ::close(told_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool Ok() const { return ok_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int told_ = -1;
  bool ok_ = false;
};

// A program run to its end, its output discarded: whether it succeeded, how long it took and
// its processor time (user + system, wait4).
struct FinishedRun {
  bool ok = false;
  double wallMs = 0, cpuMs = 0;
};

inline FinishedRun RunToEnd(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  FinishedRun run;
  if (::posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  }
  posix_spawn_file_actions_destroy(&files);
  return run;
}

struct PerPoll {
  bool ok = false;
  double rate = 0;  // polls a second
  double cpuUs = 0;
};

// A long and a short run of `command(cycles)` (cycles of six polls): what the difference
// costs per poll, so that start-up does not count.
template <class Command>
PerPoll ComparePolls(Command command, int shortCycles, int longCycles) {
  const FinishedRun a = RunToEnd(command(shortCycles));
  const FinishedRun b = RunToEnd(command(longCycles));
  PerPoll p;
  p.ok = a.ok && b.ok;
  const double polls = 6.0 * (longCycles - shortCycles);
  p.rate = polls / ((b.wallMs - a.wallMs) / 1000.0);
  p.cpuUs = (b.cpuMs - a.cpuMs) * 1000.0 / polls;
  return p;
}

// The simulator's poll requests (one of the six one-byte codes) that came after `since` ms.
inline size_t PollsSince(sim::PtyHost& host, uint32_t since) {
  size_t n = 0;
  for (const sim::ReceivedFrame& f : host.Frames())
    n += f.at > since && f.bytes.size() == 1 &&
         std::string("13dsta").find(f.bytes[0]) != std::string::npos;
  return n;
}
